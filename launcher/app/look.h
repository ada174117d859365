#pragma once
// The launcher's look: a dark blue palette, one style sheet, and pictures,
// icons and a font borrowed at run time from the user's game folders. Every
// borrowed asset is optional; without it the launcher falls back to a plain
// font, a painted gradient and text-only buttons, and says nothing.
#include <QFrame>
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <optional>

class QFormLayout;
class QIcon;
class QPalette;

namespace tovrin {

// The application palette; the Disabled texts are set last, over the rest.
QPalette launcherPalette();

// The application style sheet; %1 is the font family (quoted when it comes
// from a font file, plain sans-serif otherwise).
extern const char STYLE_SHEET[];

// Reads a regular file of at most `maxBytes` without following a FIFO or
// device into a blocking read; nothing when it is anything else or too big.
std::optional<QByteArray> readSmallRegularFile(const QString& path, qint64 maxBytes);

// The picture that resolveCaseInsensitive finds below `root`; null when there
// is none or it does not decode (Qt's image allocation limit stays in force).
QPixmap loadGamePixmap(const std::filesystem::path& root, const QStringList& components);

// The icon of a navigation button from "<base>.bmp" and "<base>D.bmp" in the
// second game's data folder: empty without the normal bitmap (even when the
// highlighted one exists); the normal one stands in for a missing highlight.
QIcon navigationIcon(const std::filesystem::path& rkRoot, const QString& baseName);

// Registers the second game's font, first dropping the registration that
// `fontId` holds from an earlier call (-1 for none); stores the new id.
// Returns the quoted family, or sans-serif when there is no usable font.
QString registerLookFont(const std::filesystem::path& rkRoot, int& fontId);

// Gives every label widget of the form the object name "key".
void markFormKeys(QFormLayout* form);

// The window's painted background: a picture scaled to cover the widget under
// a black veil of alpha `dim`, or a radial gradient without a picture.
class Backdrop : public QWidget {
    Q_OBJECT
  public:
    explicit Backdrop(QWidget* parent = nullptr);
    ~Backdrop() override;

    QPixmap picture;
    int dim = 0;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The translucent panel behind the page stack, with two golden outlines.
class Panel : public QFrame {
    Q_OBJECT
  public:
    explicit Panel(QWidget* parent = nullptr);
    ~Panel() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovrin
