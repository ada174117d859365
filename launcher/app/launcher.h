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
#include <string>
#include <utility>
#include <vector>

#include "data/settings.h"

class QComboBox;
class QFile;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProcess;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTableWidgetItem;
class QTextBrowser;
class QToolButton;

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

    // The Mods page's table: the ticked rows, top to bottom, are the load
    // order (settings.mods).
    void refreshMods();
    std::string selectedModId() const;
    void collectEnabledMods();
    void moveModUp();
    void moveModDown();
    void removeMod();
    void openModFolder();
    void modItemChanged(QTableWidgetItem* item);
    void modSelectionChanged();
    void showModInfo();

    // The Saves page: backups of the engine's saves folder.
    void refreshBackups();
    void backUpNow();
    void restoreSelectedBackup();
    void openBackupsFolder();

    // Play and the Logs page: one engine run at a time, one log file per run.
    void startGame();
    void refreshLogs();
    void showLog(const QString& name);

    // The record the pages edit (read only, for callers that report on it).
    const tn::Settings& settingsRecord() const { return settings; }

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

    tn::Settings settings;
    QComboBox* playCombo = nullptr;
    QPushButton* playButton = nullptr;
    QStackedWidget* pages = nullptr;
    QLabel* pageHeading = nullptr;
    Backdrop* backdrop = nullptr;
    std::vector<std::pair<QToolButton*, QString>> navButtons;
    std::array<QToolButton*, 2> gameCards{nullptr, nullptr};
    QProcess* gameProcess = nullptr;  // the running engine, null when none runs
    QListWidget* backupList = nullptr;
    QListWidget* logList = nullptr;
    QPlainTextEdit* logView = nullptr;
    QTableWidget* modsTable = nullptr;
    QTextBrowser* modDetails = nullptr;
    int lookFontId = -1;  // the registered game font, dropped by the next applyStyle

    // The engine run in progress beside gameProcess (its log file, log name,
    // program and output decoder), and the handlers of its process; see
    // play_logs.cpp.
    struct GameRun;
    std::shared_ptr<GameRun> gameRun;
    void gameOutput();
    void gameFinished(int exitCode, bool crashed);
    void gameFailedToStart();
    void releaseGame();
    void endGameAtClose();
};

}  // namespace tovrin
