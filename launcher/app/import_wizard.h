#pragma once
// The import wizard: three pages that point the launcher at the original game
// folders. The folders page takes one folder per game, the validation page
// checks them in the background, and the last page either keeps them in place
// (read-only) or copies their Datas folders into the launcher's data folder.
// What comes back is the pair of game roots.
//
// Slot 0 is the first game (data folder "orl"), slot 1 the second ("rk").
// Every background task works on its own copies and hands one result back to
// the GUI thread; only the GUI thread writes the shared ImportState.
#include <QWizardPage>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gamefiles/game_copy.h"
#include "gamefiles/install_report.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QWidget;
template <typename T>
class QFutureWatcher;

namespace tovrin {

// The check of one folder and the copy of one game's data; the launcher
// passes inspectGameFolder and copyGameData, tests pass their own release
// table or a copy they can hold at a known file.
using GameInspector = std::function<InstallReport(const std::filesystem::path&)>;
using GameCopier = std::function<std::string(const InstallReport&, const std::filesystem::path&,
                                             const CopyProgress&, const std::atomic<bool>&)>;

struct ImportTools {
    GameInspector inspect;  // empty: inspectGameFolder
    GameCopier copy;        // empty: copyGameData
};

// What the three pages share while the wizard is open.
struct ImportState {
    std::array<QLineEdit*, 2> folderEdits{nullptr, nullptr};  // owned by the folders page
    std::array<InstallReport, 2> reports{};
    std::array<std::filesystem::path, 2> roots{};
    ImportTools tools;
};

// Runs the wizard modally over `parent`, the fields starting from the two
// roots. True when the user pressed Finish; only then are the roots changed,
// and only to non-empty values.
bool runImportWizard(QWidget* parent, std::filesystem::path& orlRoot, std::filesystem::path& rkRoot,
                     const ImportTools& tools = {});

// The result of one validation: the two reports, or the text of an exception
// that ended it (the reports are then empty).
struct ValidationResult {
    std::array<InstallReport, 2> reports{};
    std::string error;
};

// Reports on the two folders; an empty path gives an empty report.
ValidationResult validateFoldersTask(const std::array<std::filesystem::path, 2>& folders,
                                     const GameInspector& inspect);

// The text the validation page shows for a pair of reports.
QString validationText(const std::array<InstallReport, 2>& reports);

// The result of one copy: the first error (empty on success), and the roots and
// reports that the copy started from, with each copied game's root replaced by
// its destination.
struct CopyResult {
    std::string error;
    std::array<std::filesystem::path, 2> roots{};
    std::array<InstallReport, 2> reports{};
};

// Copies the usable games, the first before the second; a failure stops. The
// destinations are dataFolder/"orl" and dataFolder/"rk". `percent` receives
// the overall progress after each file.
CopyResult copyDataTask(const std::array<InstallReport, 2>& reports,
                        std::array<std::filesystem::path, 2> roots, const std::filesystem::path& dataFolder,
                        const GameCopier& copy, const std::function<void(int)>& percent,
                        const std::atomic<bool>& cancel);

// Overall percent of a copy: (earlier + done) * 100 / total in unsigned 64-bit
// arithmetic, 100 when the total is 0, never above 100 (a game folder may grow
// while it is copied).
int copyPercent(std::uint64_t earlier, std::uint64_t done, std::uint64_t total);

class FoldersPage : public QWizardPage {
    Q_OBJECT
  public:
    FoldersPage(ImportState& state, const std::array<std::filesystem::path, 2>& initial);
    ~FoldersPage() override;
    bool isComplete() const override;

  private:
    ImportState& state;
};

class ValidatePage : public QWizardPage {
    Q_OBJECT
  public:
    explicit ValidatePage(ImportState& state);
    ~ValidatePage() override;
    void initializePage() override;
    bool isComplete() const override;

    QPlainTextEdit* validationLog = nullptr;

  private:
    void showValidationReport(std::uint64_t run, QFutureWatcher<ValidationResult>* watcher);

    ImportState& state;
    bool validated = false;
    // Each entry to the page starts a numbered run; only the newest run's
    // result is stored, so folders changed since cannot be overwritten by an
    // older run that finishes last.
    std::uint64_t generation = 0;
};

class InstallPage : public QWizardPage {
    Q_OBJECT
  public:
    explicit InstallPage(ImportState& state);
    ~InstallPage() override;
    void initializePage() override;
    bool isComplete() const override;

    QRadioButton* useInPlaceRadio = nullptr;
    QRadioButton* copyRadio = nullptr;
    QPushButton* copyNowButton = nullptr;
    QProgressBar* copyProgressBar = nullptr;
    QLabel* copyStatus = nullptr;
    // Shared with the running copy, which may outlive nothing but is read on
    // a worker thread; closing the wizard sets it.
    std::shared_ptr<std::atomic<bool>> cancelCopy = std::make_shared<std::atomic<bool>>(false);
    bool copyBusy = false;
    bool copySucceeded = false;

  private:
    void copyRadioToggled(bool checked);
    void copyNowClicked();
    void copyFinished(QFutureWatcher<CopyResult>* watcher);

    ImportState& state;
};

}  // namespace tovrin
