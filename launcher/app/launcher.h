#pragma once
// The launcher's main window: a navigation column of picture buttons, a
// translucent panel with the page heading and the page stack, and a bottom
// bar with the settings file's path, what Play starts, "Save settings" and
// "Play", all on a painted backdrop. It owns the settings record every page
// edits.
#include <QMainWindow>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/updates_page.h"
#include "data/settings.h"
#include "update/manifest.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextBrowser;
class QToolButton;
template <typename T>
class QFutureWatcher;

namespace tovrin {

class Backdrop;

// The games' titles; index = game (0 the first, 1 the second).
extern const std::array<const char*, 2> GAME_TITLES;

class Launcher : public QMainWindow {
  public:
    Launcher();
    ~Launcher() override;

    // One row of the navigation column: the page's builder, the base name of
    // its bitmaps in the second game's data, and its title.
    struct NavPage {
        QWidget* (Launcher::*build)();
        const char* iconBase;
        const char* title;
    };
    static const std::array<NavPage, 8> NAV_PAGES;

    // Font, style sheet, backdrop picture, navigation icons, card pictures and
    // the Play icon from the game folders of the current settings.
    void applyStyle();

  private:
    QWidget* gamesPage();
    QWidget* graphicsPage();
    QWidget* controlsPage();
    QWidget* savesPage();
    QWidget* modsTab();
    QWidget* logsPage();
    QWidget* updatesTab();
    QWidget* aboutPage();
    QToolButton* navButton(const QString& text);

    // Updates page (updates_page.cpp).
    void checkForUpdates(QPushButton* checkButton);
    void checkFinished(QFutureWatcher<CheckResult>* watcher, QPushButton* checkButton);
    void installUpdate();
    void installFinished(QFutureWatcher<InstallResult>* watcher);
    void rollBackClicked();

    tn::Settings settings;
    QComboBox* playCombo = nullptr;
    QPushButton* playButton = nullptr;
    QStackedWidget* pages = nullptr;
    QLabel* pageHeading = nullptr;
    Backdrop* backdrop = nullptr;
    std::vector<std::pair<QToolButton*, QString>> navButtons;
    std::array<QToolButton*, 2> gameCards{nullptr, nullptr};

    // Updates page.
    QLabel* updateStatus = nullptr;
    QTextBrowser* notesView = nullptr;
    QPushButton* installButton = nullptr;
    QPushButton* rollBackButton = nullptr;
    QCheckBox* forceCheck = nullptr;
    QProgressBar* updateProgress = nullptr;
    std::optional<update::Manifest> foundRelease;
    bool installRunning = false;  // one install at a time, no rollback meanwhile
    // The install's worker posts progress through this; it lets go of the bar
    // when the window goes, before the widgets do.
    struct ProgressRelay {
        std::shared_ptr<ProgressTarget> target = std::make_shared<ProgressTarget>();
        ProgressRelay() = default;
        ProgressRelay(const ProgressRelay&) = delete;
        ProgressRelay& operator=(const ProgressRelay&) = delete;
        ~ProgressRelay();
    } progressRelay;

    int lookFontId = -1;  // the registered game font, dropped by the next applyStyle
};

}  // namespace tovrin
