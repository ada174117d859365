#pragma once
// The launcher's main window: a navigation column of picture buttons, a
// translucent panel with the page heading and the page stack, and a bottom
// bar with the settings file's path, what Play starts, "Save settings" and
// "Play", all on a painted backdrop. It owns the settings record every page
// edits.
#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/updates_page.h"
#include "data/settings.h"
#include "gamefiles/install_report.h"
#include "mods/info.h"
#include "mods/validate.h"
#include "update/manifest.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDoubleSpinBox;
class QFile;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QProcess;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTableWidgetItem;
class QTextBrowser;
class QToolButton;
class QVBoxLayout;
template <typename T>
class QFutureWatcher;

namespace tovrin {

class Backdrop;
class ModelView;
struct GameCheck;
struct ModDetailsRun;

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
    // "New mod…" and "Install from .zip…" (new_mod.cpp, install_zip.cpp).
    void newModClicked();
    void installZipClicked();

    // The "3-D model viewer" tab (model_viewer.cpp): rebuilds the list of the
    // selected mod's models and the level's cached originals; makes the
    // model row whose full path is `keep` current (and so previewed).
    void refreshModels(const QString& keep = QString());
    // The cache folder of the viewer's game and level originals, or why the
    // level text cannot name one (see originalsCacheFolder).
    std::expected<std::filesystem::path, std::string> originalsCacheDir() const;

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

    // Copies every page's widgets into `settings`.
    void collectSettings();
    // Collects, then writes settings.ini; says so (or why not) in the status
    // bar. True when the file was written.
    bool saveSettings();
    // Checks the configured game folders in the background; each result lands
    // in its game's status text.
    void refreshGames();
    // The Games page's "Import original games…": runs the import wizard and,
    // when it was finished, saves, re-applies the look and re-checks the games.
    void importGamesClicked();

    // "Export assets…" and the viewer's "Show originals" (modkit_run.cpp);
    // the viewer's "Replace model…" and "Remove replacement"
    // (model_replace.cpp).
    void exportAssetsClicked();
    void showOriginalsClicked();
    void replaceModel();
    void removeReplacement();

  protected:
    // Collects and saves silently; closing is never refused.
    void closeEvent(QCloseEvent* event) override;

  private:
    friend struct LauncherTest;     // the tests' view of the members
    friend struct ModkitRunAccess;  // the mod kit runs and model actions fill the viewer

    // Creates `folder` when missing and asks the desktop to open it; a folder
    // that cannot be created is named in the status bar and nothing opens.
    void openFolder(const std::filesystem::path& folder);

    QWidget* gamesPage();
    QWidget* graphicsPage();
    QWidget* controlsPage();
    QWidget* savesPage();
    QWidget* modsTab();
    QWidget* modelViewerTab();
    void addModelSection(const QString& title, const std::filesystem::path& folder,
                         const std::vector<std::string>& subFolders, std::set<std::string>& modKeys,
                         bool originals);
    void showPreview(QListWidgetItem* current);
    QWidget* logsPage();
    QWidget* updatesTab();
    QWidget* aboutPage();
    QToolButton* navButton(const QString& text);

    // Games page: a card click chooses its game for Play (a second click goes
    // back to the collection menu); the cards follow playCombo.
    void gameCardClicked(int game);
    void updateGameCards();
    // A finished check; dropped when a newer one of the game has started.
    void refreshGamesFinished(int game, std::uint64_t generation, QFutureWatcher<GameCheck>* watcher);
    // Graphics & audio: a chosen resolution preset fills width and height.
    void applyResolutionPreset(int index);
    // Controls: all 14 binding cells back to the default keys (the record
    // takes them at the next collect); the controller list from SDL.
    void restoreDefaultBindings();
    void refreshGamepads();

    // Updates page (updates_page.cpp).
    void checkForUpdates(QPushButton* checkButton);
    void checkFinished(QFutureWatcher<CheckResult>* watcher, QPushButton* checkButton);
    void installUpdate();
    void installFinished(QFutureWatcher<InstallResult>* watcher);
    void rollBackClicked();

    // Background validation of the selected mod (mod_validation.cpp).
    void startModValidation(ModDetailsRun run, const tn::mods::Info& info);
    void validateModFinished(QFutureWatcher<std::vector<tn::mods::Issue>>* watcher, const ModDetailsRun& run);
    void showValidationIssues(const ModDetailsRun& run, const std::vector<tn::mods::Issue>& issues);
    void showValidationFailure(const ModDetailsRun& run, const QString& failure);

    tn::Settings settings;
    QComboBox* playCombo = nullptr;
    QPushButton* playButton = nullptr;
    QStackedWidget* pages = nullptr;
    QLabel* pageHeading = nullptr;
    Backdrop* backdrop = nullptr;
    std::vector<std::pair<QToolButton*, QString>> navButtons;
    std::array<QToolButton*, 2> gameCards{nullptr, nullptr};
    QProcess* gameProcess = nullptr;  // the running engine, null when none runs
    std::array<QLabel*, 2> gameStatus{nullptr, nullptr};
    // Graphics & audio and Controls pages, grouped by kind.
    QComboBox* rendererCombo = nullptr;
    QComboBox* fidelityCombo = nullptr;
    QComboBox* msaaCombo = nullptr;
    QComboBox* shadowsCombo = nullptr;
    QComboBox* upscalingCombo = nullptr;
    QComboBox* waterCombo = nullptr;
    QSpinBox* widthSpin = nullptr;
    QSpinBox* heightSpin = nullptr;
    QSpinBox* cameraSpeedSpin = nullptr;
    QSpinBox* jumpBufferSpin = nullptr;
    QSpinBox* hazeSpin = nullptr;
    QSpinBox* titleLogoSpin = nullptr;
    QSpinBox* pushSpin = nullptr;
    QDoubleSpinBox* fovSpin = nullptr;
    QCheckBox* fullscreenCheck = nullptr;
    QCheckBox* vsyncCheck = nullptr;
    QCheckBox* reflectionsCheck = nullptr;
    QCheckBox* frameGenerationCheck = nullptr;
    QCheckBox* hudEdgesCheck = nullptr;
    QCheckBox* stickCameraCheck = nullptr;
    QCheckBox* cameraInvertCheck = nullptr;
    QSlider* musicSlider = nullptr;
    QSlider* effectsSlider = nullptr;
    QTableWidget* bindingsTable = nullptr;
    QListWidget* gamepadList = nullptr;
    QListWidget* backupList = nullptr;
    QListWidget* logList = nullptr;
    QPlainTextEdit* logView = nullptr;
    QTableWidget* modsTable = nullptr;
    QTextBrowser* modDetails = nullptr;
    // The model viewer tab; modelView is made by the first preview that finds
    // OpenGL.
    QListWidget* modelList = nullptr;
    QComboBox* viewerGameCombo = nullptr;
    QComboBox* viewerLevelCombo = nullptr;
    QVBoxLayout* previewLayout = nullptr;
    QLabel* viewerStatus = nullptr;
    ModelView* modelView = nullptr;
    // The number of the newest details run: only its validation may show.
    std::uint64_t modInfoGeneration = 0;
    // The validation task (validateModTask when empty; tests hold runs with
    // their own).
    std::function<std::vector<tn::mods::Issue>(tn::mods::Info, tn::Settings)> modValidator;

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

    // The loader warned that settings.ini exists but could not be read: the
    // window then holds defaults, not the user's values, and closing must not
    // write them over the file. An explicit save clears it.
    bool settingsUnreadable = false;

    // Games page: the number of the latest check per game (results of older
    // ones are dropped), and the check itself (refreshGamesTask; tests put a
    // function with their own release table or a latch in its place).
    std::array<std::uint64_t, 2> gamesGeneration{0, 0};
    std::function<InstallReport(const std::filesystem::path&)> gameInspector;
    QComboBox* presetsCombo = nullptr;  // the resolution presets; reads "Presets…" at rest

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

    // The originals cache folders whose export is running: one export per
    // folder, or a failure would delete what the other writes.
    std::set<std::filesystem::path> originalsExports;
};

}  // namespace tovrin
