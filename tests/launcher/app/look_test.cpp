// The launcher's look: palette, borrowed pictures, icons and font from game
// folders made in the test (with the letter case of the originals mixed), the
// fallbacks when they are missing or broken, and the painted widgets.
#include "app/look.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>
#include <map>

#include "app/launcher.h"
#include "data/folders.h"
#include "support/tools.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using tn::test::IsolatedHome;
using tn::test::TempDir;
using tn::test::writeText;

TEST(LauncherLook, PaletteSetsDisabledTextsLast) {
    const QPalette p = launcherPalette();
    struct Case {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        QColor expected;
    };
    const Case cases[] = {
        {QPalette::Active, QPalette::Window, QColor(0, 8, 42)},
        {QPalette::Inactive, QPalette::Base, QColor(0, 10, 48)},
        {QPalette::Active, QPalette::AlternateBase, QColor(0, 16, 72)},
        {QPalette::Active, QPalette::Button, QColor(10, 26, 80)},
        {QPalette::Active, QPalette::ToolTipBase, QColor(0, 8, 42)},
        {QPalette::Active, QPalette::WindowText, QColor(255, 255, 255)},
        {QPalette::Inactive, QPalette::ButtonText, QColor(255, 255, 255)},
        {QPalette::Active, QPalette::HighlightedText, QColor(255, 255, 255)},
        {QPalette::Disabled, QPalette::ToolTipText, QColor(255, 255, 255)},
        {QPalette::Active, QPalette::Highlight, QColor(9, 128, 237)},
        {QPalette::Active, QPalette::Link, QColor(248, 230, 0)},
        {QPalette::Active, QPalette::PlaceholderText, QColor(128, 128, 150)},
        {QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 150)},
        {QPalette::Disabled, QPalette::Text, QColor(128, 128, 150)},
        {QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "group " << c.group << " role " << c.role);
        EXPECT_EQ(p.color(c.group, c.role), c.expected);
    }
}

// Solid-colour bitmaps; Qt's BMP writer is only the fixture maker here.
void writeBmp(const fs::path& path, QColor colour, int w = 8, int h = 6) {
    fs::create_directories(path.parent_path());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
}

const QColor kPc03(200, 100, 50);
const QColor kScreen(30, 160, 90);
const QColor kControls(250, 0, 0);
const QColor kControlsD(0, 0, 250);
const QColor kVideo(10, 200, 200);

QColor centreOf(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

QColor iconColour(const QIcon& icon, QIcon::Mode mode, QIcon::State state) {
    return centreOf(icon.pixmap(QSize(8, 6), mode, state));
}

struct Games {
    fs::path orl;  // empty: not configured
    fs::path rk;
};

void writeSettings(const Games& games) {
    std::string text;
    if (!games.orl.empty())
        text += "orl_root = " + games.orl.string() + "\n";
    if (!games.rk.empty())
        text += "rk_root = " + games.rk.string() + "\n";
    writeText(tn::configDir() / "settings.ini", text);
}

QToolButton* navButtonNamed(Launcher& window, const QString& text) {
    for (QToolButton* b : window.findChildren<QToolButton*>(QStringLiteral("nav")))
        if (b->text() == text)
            return b;
    return nullptr;
}

TEST(LauncherLook, BorrowsAssetsFromGameFoldersAndFallsBack) {
    TempDir dir;
    // First game: only its title screen.
    const fs::path orl = dir / "orl";
    writeBmp(orl / "DATAS" / "SCRNBGEN.BMP", kScreen);
    // Second game: mixed-case names as they come from discs.
    const fs::path rk = dir / "rk";
    const fs::path data = rk / "DATAS" / "Data";
    writeBmp(data / "PC03.BMP", kPc03);
    writeBmp(data / "CONTROLS.BMP", kControls);
    writeBmp(data / "CONTROLSD.BMP", kControlsD);
    writeBmp(data / "video.bmp", kVideo);          // no highlighted one
    writeBmp(data / "LoadGameD.bmp", kControlsD);  // highlighted one only
    writeBmp(data / "PLAY1D.BMP", kVideo);
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", data / "QuilText.TTF");
    // A second game whose font and backdrop are garbage.
    const fs::path broken = dir / "broken";
    writeText(broken / "Datas" / "data" / "quiltext.ttf", "not a font");
    writeText(broken / "Datas" / "data" / "pc03.bmp", "BM not a bitmap");

    struct Case {
        const char* what;
        Games games;
        QString family;
        std::optional<QColor> backdrop;  // centre colour of the picture; none: gradient
        int dim;
        bool icons;
    };
    const Case cases[] = {
        {"no game folder", {}, "sans-serif", std::nullopt, 150, false},
        {"first game only", {orl, {}}, "sans-serif", kScreen, 150, false},
        {"second game", {{}, rk}, "\"DejaVu Sans\"", kPc03, 0, true},
        {"both games", {orl, rk}, "\"DejaVu Sans\"", kPc03, 0, true},
        {"broken font and backdrop", {orl, broken}, "sans-serif", kScreen, 150, false},
        {"folders that do not exist", {dir / "none", dir / "none2"}, "sans-serif", std::nullopt, 150, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IsolatedHome home;
        writeSettings(c.games);
        Launcher window;

        EXPECT_TRUE(qApp->styleSheet().contains(
            QStringLiteral("* { font-family: %1; font-size: 16px; }").arg(c.family)))
            << qApp->styleSheet().left(60).toStdString();

        auto* backdrop = qobject_cast<Backdrop*>(window.centralWidget());
        ASSERT_NE(backdrop, nullptr);
        EXPECT_EQ(backdrop->picture.isNull(), !c.backdrop.has_value());
        if (c.backdrop) {
            EXPECT_EQ(centreOf(backdrop->picture), *c.backdrop);
            EXPECT_EQ(backdrop->dim, c.dim);
        }

        QToolButton* controls = navButtonNamed(window, "Controls");
        QToolButton* video = navButtonNamed(window, "Graphics && audio");
        QToolButton* saves = navButtonNamed(window, "Saves");
        QToolButton* quit = navButtonNamed(window, "Quit");
        ASSERT_TRUE(controls && video && saves && quit);
        // A highlighted bitmap without its normal one gives no icon.
        EXPECT_TRUE(saves->icon().isNull());
        EXPECT_EQ(saves->toolButtonStyle(), Qt::ToolButtonTextOnly);
        EXPECT_TRUE(quit->icon().isNull());
        auto* play = window.findChild<QPushButton*>(QStringLiteral("play"));
        ASSERT_NE(play, nullptr);
        EXPECT_EQ(play->iconSize(), QSize(46, 42));
        if (!c.icons) {
            EXPECT_TRUE(controls->icon().isNull());
            EXPECT_EQ(controls->toolButtonStyle(), Qt::ToolButtonTextOnly);
            EXPECT_TRUE(play->icon().isNull());
            continue;
        }
        EXPECT_EQ(controls->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_EQ(iconColour(controls->icon(), QIcon::Normal, QIcon::Off), kControls);
        EXPECT_EQ(iconColour(controls->icon(), QIcon::Active, QIcon::Off), kControlsD);
        EXPECT_EQ(iconColour(controls->icon(), QIcon::Normal, QIcon::On), kControlsD);
        EXPECT_EQ(iconColour(controls->icon(), QIcon::Active, QIcon::On), kControlsD);
        for (auto [mode, state] : {std::pair{QIcon::Normal, QIcon::Off},
                                   {QIcon::Active, QIcon::Off},
                                   {QIcon::Normal, QIcon::On},
                                   {QIcon::Active, QIcon::On}})
            EXPECT_EQ(iconColour(video->icon(), mode, state), kVideo);
        EXPECT_EQ(centreOf(play->icon().pixmap(QSize(8, 6))), kVideo);
    }
}

TEST(LauncherLook, RegisteringTheFontAgainDropsTheEarlierOne) {
    TempDir dir;
    const fs::path data = dir / "rk" / "Datas" / "data";
    fs::create_directories(data);
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", data / "quiltext.ttf");
    int id = -1;
    EXPECT_EQ(registerLookFont(dir / "rk", id), "\"DejaVu Sans\"");
    const int first = id;
    ASSERT_GE(first, 0);
    // The font database hands out the lowest free slot: when each call drops
    // its predecessor, every registration lands in the same one.
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(registerLookFont(dir / "rk", id), "\"DejaVu Sans\"");
        EXPECT_EQ(id, first);
    }
    EXPECT_EQ(registerLookFont(dir / "none", id), "sans-serif");
    EXPECT_EQ(id, -1);
    EXPECT_TRUE(QFontDatabase::applicationFontFamilies(first).isEmpty());
}

TEST(LauncherLook, AFifoUnderAGameFileNameIsNotRead) {
    TempDir dir;
    const fs::path data = dir / "rk" / "Datas" / "data";
    fs::create_directories(data);
    ASSERT_EQ(::mkfifo((data / "pc03.bmp").c_str(), 0600), 0);
    EXPECT_TRUE(loadGamePixmap(dir / "rk", {"Datas", "data", "pc03.bmp"}).isNull());
}

TEST(LauncherLook, AHugeOrBrokenBitmapCountsAsMissing) {
    TempDir dir;
    const fs::path data = dir / "rk" / "Datas" / "data";
    writeBmp(data / "pc03.bmp", kPc03);
    ASSERT_FALSE(loadGamePixmap(dir / "rk", {"Datas", "data", "pc03.bmp"}).isNull());
    // The same file claiming 16000 x 16000 pixels (the info header's width and
    // height at offsets 18 and 22): 1 GB of pixels is over the image reader's
    // allocation limit, so nothing is allocated or shown.
    std::vector<std::uint8_t> bytes = tn::test::readBytes(data / "pc03.bmp");
    for (std::size_t field : {18u, 22u}) {
        bytes[field] = 0x80;
        bytes[field + 1] = 0x3e;
        bytes[field + 2] = 0;
        bytes[field + 3] = 0;
    }
    tn::test::writeBytes(data / "huge.bmp", bytes);
    EXPECT_TRUE(loadGamePixmap(dir / "rk", {"Datas", "data", "huge.bmp"}).isNull());
    writeText(data / "cut.bmp", "BM");
    EXPECT_TRUE(loadGamePixmap(dir / "rk", {"Datas", "data", "cut.bmp"}).isNull());
}

TEST(LauncherLook, MarksFormLabels) {
    QWidget page;
    auto* form = new QFormLayout(&page);
    auto* label = new QLabel(QStringLiteral("Width"));
    form->addRow(label, new QLineEdit);
    form->addRow(new QLineEdit);  // a row without a label cell
    auto* field = new QLineEdit;
    form->addRow(QStringLiteral("Height"), field);
    markFormKeys(form);
    EXPECT_EQ(label->objectName(), "key");
    EXPECT_EQ(form->itemAt(2, QFormLayout::LabelRole)->widget()->objectName(), "key");
    EXPECT_EQ(field->objectName(), "");
}

QImage render(QWidget& widget, QSize size) {
    widget.resize(size);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(LauncherLook, PanelDrawsTwoOutlinesOnATranslucentFill) {
    Panel panel;
    const QImage image = render(panel, QSize(100, 50));
    const QColor outer(184, 144, 54);
    const QColor inner(158, 113, 43);
    const QColor fill(0, 0, 14, 205);
    struct Probe {
        int x, y;
        QColor expected;
    };
    // A pen of width 2 on the rectangle (1, 1, 98, 48) covers the columns 0-1
    // and 98-99 and the rows 0-1 and 48-49; on (6, 6, 88, 38) it covers the
    // columns 5-6 and 93-94 and the rows 5-6 and 43-44.
    const Probe probes[] = {
        {0, 25, outer}, {1, 25, outer},  {99, 25, outer}, {98, 25, outer}, {50, 0, outer},  {50, 49, outer},
        {2, 25, fill},  {4, 25, fill},   {5, 25, inner},  {6, 25, inner},  {94, 25, inner}, {93, 25, inner},
        {50, 5, inner}, {50, 44, inner}, {7, 25, fill},   {50, 25, fill},  {95, 25, fill},  {50, 46, fill},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(image.pixelColor(p.x, p.y), p.expected);
    }
}

void expectNear(QColor got, QColor expected) {
    EXPECT_NEAR(got.red(), expected.red(), 1);
    EXPECT_NEAR(got.green(), expected.green(), 1);
    EXPECT_NEAR(got.blue(), expected.blue(), 1);
    EXPECT_EQ(got.alpha(), 255);
}

TEST(LauncherLook, BackdropPaintsGradientOrCoveringPictureUnderItsVeil) {
    Backdrop backdrop;
    // No picture: the gradient's inner colour at the centre, the outer one
    // beyond its radius of 70 pixels.
    QImage image = render(backdrop, QSize(400, 300));
    expectNear(image.pixelColor(200, 150), QColor(3, 12, 70));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(20, 74, 175));
    EXPECT_EQ(image.pixelColor(399, 299), QColor(20, 74, 175));

    // A 2 x 1 picture, red then blue, covers 100 x 100 at 200 x 100, drawn 50
    // to the left. Smooth scaling blends linearly between the two source
    // pixels' centres at x 50 and 150 of the scaled picture, so widget pixel
    // x samples at x + 50.5: weight of blue t = (x + 0.5) / 100.
    QImage twoTone(2, 1, QImage::Format_RGB32);
    twoTone.setPixelColor(0, 0, QColor(255, 0, 0));
    twoTone.setPixelColor(1, 0, QColor(0, 0, 255));
    backdrop.picture = QPixmap::fromImage(twoTone);
    backdrop.dim = 0;
    image = render(backdrop, QSize(100, 100));
    expectNear(image.pixelColor(5, 50), QColor(241, 0, 14));    // t = 0.055
    expectNear(image.pixelColor(50, 50), QColor(126, 0, 129));  // t = 0.505
    expectNear(image.pixelColor(95, 50), QColor(11, 0, 244));   // t = 0.955

    // Veil 150 over rgb(200, 100, 50): each channel times 105/255.
    QImage solid(4, 4, QImage::Format_RGB32);
    solid.fill(kPc03);
    backdrop.picture = QPixmap::fromImage(solid);
    backdrop.dim = 150;
    image = render(backdrop, QSize(40, 40));
    expectNear(image.pixelColor(20, 20), QColor(82, 41, 21));
}

}  // namespace
}  // namespace tovrin
