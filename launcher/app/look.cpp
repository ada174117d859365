/*
 * Builds the launcher's appearance: a fixed palette, a style sheet template, and pictures, icons
 * and a font taken from the game folders when they are there. Each game asset goes through the
 * same path: resolveCaseInsensitive finds it, readSmallRegularFile reads it with a size cap, and
 * then QImageReader or QFontDatabase decodes it. registerLookFont keeps the caller's fontId
 * between calls so that each call replaces the font registered by the call before it. The family
 * it returns fills the %1 of STYLE_SHEET. Backdrop and Panel paint themselves and do not use the
 * style sheet.
 */
#include "app/look.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFormLayout>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QRadialGradient>

#include "app/paths.h"

namespace tovrin {

namespace {

// A game's bitmaps are a few hundred kilobytes and its font well below a
// megabyte; anything far larger is not one of them.
constexpr qint64 kMaxPictureBytes = 64 * 1024 * 1024;
// kMaxPictureBytes caps loadGamePixmap and kMaxFontBytes caps registerLookFont;
// readSmallRegularFile checks each cap against both the stat size and the bytes it actually reads.
constexpr qint64 kMaxFontBytes = 16 * 1024 * 1024;

// For example, bitmapName("Foo", "D") gives "FooD.bmp", and an empty suffix gives "Foo.bmp".
QString bitmapName(const QString& baseName, const char* suffix) {
    return baseName + QString::fromLatin1(suffix) + QStringLiteral(".bmp");
}

}  // namespace

// setColor without a colour group sets every group. The Disabled-only calls at the end therefore
// override just that group and leave the active and inactive text white.
QPalette launcherPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0, 8, 42));
    p.setColor(QPalette::Base, QColor(0, 10, 48));
    p.setColor(QPalette::AlternateBase, QColor(0, 16, 72));
    p.setColor(QPalette::Button, QColor(10, 26, 80));
    p.setColor(QPalette::ToolTipBase, QColor(0, 8, 42));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText,
                      QPalette::HighlightedText})
        p.setColor(role, Qt::white);
    p.setColor(QPalette::Highlight, QColor(9, 128, 237));
    p.setColor(QPalette::Link, QColor(248, 230, 0));
    p.setColor(QPalette::PlaceholderText, QColor(128, 128, 150));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(128, 128, 150));
    return p;
}

// The selectors match the object names that widgets set: "nav", "card", "heading", "key", "status"
// and "play". The later monospace and sans-serif rules override the %1 family for those widgets.
const char STYLE_SHEET[] =
    "\n* { font-family: %1; font-size: 16px; }\n"
    "QToolButton#nav { color: #f21f10; background: transparent; border: none; font-size: 17px; padding: 0px; "
    "}\n"
    "QToolButton#nav:checked, QToolButton#nav:hover { color: #f8e600; }\n"
    "QToolButton#card { color: #f21f10; background: transparent; border: 3px solid transparent; font-size: "
    "22px; }\n"
    "QToolButton#card:hover { border-color: #b89036; }\n"
    "QToolButton#card:checked { border-color: #f8e600; }\n"
    "QLabel#heading { color: #f21f10; font-size: 38px; }\n"
    "QLabel#key { color: #f7b048; font-size: 19px; }\n"
    "QLabel#status, QPlainTextEdit, QListWidget, QTableWidget { font-family: monospace; font-size: 13px; }\n"
    "QTextBrowser { font-family: sans-serif; font-size: 14px; }\n"
    "QPushButton { color: #f21f10; background: rgba(0, 0, 14, 220); border: 2px solid #b89036; "
    "border-radius: 8px;\n"
    "              padding: 3px 14px; font-size: 20px; }\n"
    "QPushButton:hover, QPushButton:focus { color: #f8e600; border-color: #f8e600; }\n"
    "QPushButton:disabled { color: #808096; border-color: #4a4e66; }\n"
    "QPushButton#play { font-size: 30px; padding: 2px 20px; }\n"
    "QGroupBox { color: #f7b048; font-size: 20px; border: 1px solid #9e712b; border-radius: 4px; margin-top: "
    "14px; padding-top: 8px; }\n"
    "QGroupBox::title { subcontrol-origin: margin; left: 10px; }\n"
    "QProgressBar { border: 1px solid #b89036; background: black; color: white; text-align: center; }\n"
    "QProgressBar::chunk { background: #f21f10; }\n"
    "QStatusBar { color: #f7b048; }\n";

// The maxBytes + 1 read catches a file that grew after fstat. With a 16 MiB cap and a file that is
// now 17 MiB, 16 MiB + 1 bytes come back and the result is nothing.
std::optional<QByteArray> readSmallRegularFile(const QString& path, qint64 maxBytes) {
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: a FIFO planted under a game file's name must not hang the
    // window; the type is checked on the descriptor that is then read.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    // Once this open succeeds, AutoCloseHandle gives the descriptor to QFile, so the later return
    // paths do not close it themselves. Only a failed open leaves the close to this function.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QPixmap loadGamePixmap(const std::filesystem::path& root, const QStringList& components) {
    const QString path = resolveCaseInsensitive(root, components);
    if (path.isNull())
        return QPixmap();
    std::optional<QByteArray> bytes = readSmallRegularFile(path, kMaxPictureBytes);
    if (!bytes)
        return QPixmap();
    // The reader detects the format from the bytes themselves, so a file's content decides how it
    // decodes, not its .bmp name.
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QImage image = reader.read();
    if (image.isNull())
        return QPixmap();
    return QPixmap::fromImage(image);
}

// The icon has four states: Normal/Off shows the plain bitmap, while hover (Active) and checked
// (On) show the "D" bitmap.
QIcon navigationIcon(const std::filesystem::path& rkRoot, const QString& baseName) {
    const QPixmap normal = loadGamePixmap(rkRoot, {"Datas", "data", bitmapName(baseName, "")});
    QIcon icon;
    if (normal.isNull())
        return icon;
    QPixmap highlighted = loadGamePixmap(rkRoot, {"Datas", "data", bitmapName(baseName, "D")});
    if (highlighted.isNull())
        highlighted = normal;
    icon.addPixmap(normal, QIcon::Normal, QIcon::Off);
    icon.addPixmap(highlighted, QIcon::Active, QIcon::Off);
    icon.addPixmap(highlighted, QIcon::Normal, QIcon::On);
    icon.addPixmap(highlighted, QIcon::Active, QIcon::On);
    return icon;
}

// fontId is -1 for none. It is reset before any failure path, so a failed call leaves -1 and the
// next call removes nothing.
QString registerLookFont(const std::filesystem::path& rkRoot, int& fontId) {
    // applyStyle runs again after every import: drop the previous font first,
    // or each call would add one more copy to the font database.
    if (fontId >= 0) {
        QFontDatabase::removeApplicationFont(fontId);
        fontId = -1;
    }
    QString family = QStringLiteral("sans-serif");
    const QString path = resolveCaseInsensitive(rkRoot, {"Datas", "data", "quiltext.ttf"});
    if (path.isNull())
        return family;
    const std::optional<QByteArray> bytes = readSmallRegularFile(path, kMaxFontBytes);
    if (!bytes)
        return family;
    // A font the database rejects gives -1, which is stored as it is and leads to the sans-serif
    // fallback.
    fontId = QFontDatabase::addApplicationFontFromData(*bytes);
    if (fontId < 0)
        return family;
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    // The family is quoted so that a name with spaces stays one value in the style sheet's
    // font-family. For example, My Font becomes "My Font".
    if (!families.isEmpty())
        family = u'"' + families.first() + u'"';
    return family;
}

// Rows without a label widget, such as spanning rows, are skipped.
void markFormKeys(QFormLayout* form) {
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
        if (item != nullptr && item->widget() != nullptr)
            item->widget()->setObjectName(QStringLiteral("key"));
    }
}

Backdrop::Backdrop(QWidget* parent) : QWidget(parent) {}
Backdrop::~Backdrop() = default;

// With no picture, a gradient of fixed radius 70 is centred on the widget, and everything beyond
// that radius takes the outer colour. A picture is scaled to cover the widget and centred. For
// example, 640×400 in an 800×600 widget scales to 960×600 and is drawn at x = -80.
void Backdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    if (picture.isNull()) {
        QRadialGradient gradient(w * 0.5, h * 0.5, 70);
        gradient.setColorAt(0, QColor(3, 12, 70));
        gradient.setColorAt(1, QColor(20, 74, 175));
        painter.fillRect(rect(), gradient);
        return;
    }
    const QPixmap scaled = picture.scaled(w, h, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    painter.drawPixmap((w - scaled.width()) / 2, (h - scaled.height()) / 2, scaled);
    // dim is an alpha value: 0 leaves the picture as it is and 255 hides it in black.
    painter.fillRect(rect(), QColor(0, 0, 0, dim));
}

Panel::Panel(QWidget* parent) : QFrame(parent) {}
Panel::~Panel() = default;

// The 2-pixel outer line is drawn 1 pixel in, so all of it stays inside the widget; the inner line
// is 6 pixels in.
void Panel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(rect(), QColor(0, 0, 14, 205));
    painter.setPen(QPen(QColor(184, 144, 54), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(QRect(1, 1, w - 2, h - 2));
    painter.setPen(QPen(QColor(158, 113, 43), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(QRect(6, 6, w - 12, h - 12));
}

}  // namespace tovrin
