// The import wizard's three pages and the function that runs them.
#include "app/import_wizard.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWizard>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <limits>
#include <utility>

#include "app/game_status.h"
#include "app/launcher.h"
#include "app/look.h"
#include "app/paths.h"
#include "data/folders.h"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

// Destination folders inside the launcher's data folder, by slot.
const std::array<const char*, 2> kCopyFolders = {"orl", "rk"};

// The full title for slot 0 or 1, taken from GAME_TITLES.
QString slotTitle(std::size_t slot) {
    return QString::fromUtf8(GAME_TITLES[slot]);
}

// An empty inspect function in the tools falls back to inspectGameFolder.
GameInspector inspectorOf(const ImportTools& tools) {
    if (tools.inspect)
        return tools.inspect;
    return [](const fs::path& folder) { return inspectGameFolder(folder); };
}

// An empty copy function falls back to copyGameData, with the same arguments passed through.
GameCopier copierOf(const ImportTools& tools) {
    if (tools.copy)
        return tools.copy;
    return [](const InstallReport& report, const fs::path& dest, const CopyProgress& progress,
              const std::atomic<bool>& cancel) { return copyGameData(report, dest, progress, cancel); };
}

// Roots of the in-place choice: each usable report's folder, else nothing.
std::array<fs::path, 2> inPlaceRoots(const std::array<InstallReport, 2>& reports) {
    // An unusable slot keeps an empty path, which runImportWizard treats as "leave this game's
    // setting unchanged".
    std::array<fs::path, 2> roots;
    for (std::size_t slot = 0; slot < 2; ++slot)
        if (usable(reports[slot], static_cast<int>(slot)))
            roots[slot] = reports[slot].folder;
    return roots;
}

}  // namespace

// ---------------------------------------------------------------------------
// Folders page

FoldersPage::FoldersPage(ImportState& importState, const std::array<fs::path, 2>& initial)
    : state(importState) {
    setTitle(QStringLiteral("Original game folders"));
    setSubTitle(QStringLiteral(
        "Pick the disc mount, install folder or extracted ISO directory of each game (the folder that "
        "contains Datas/). It is only read, never modified. Leave a game empty to skip it."));
    // One row per slot. The line edits go into the shared state, where isComplete,
    // ValidatePage::initializePage and runImportWizard read them.
    auto* form = new QFormLayout(this);
    for (std::size_t slot = 0; slot < 2; ++slot) {
        auto* edit = new QLineEdit(toQString(initial[slot].native()));
        auto* browse = new QPushButton(QStringLiteral("Browse\u2026"));
        auto* row = new QHBoxLayout;
        row->addWidget(edit);
        row->addWidget(browse);
        // A plain label: the title holds an ampersand that must not become a
        // mnemonic.
        auto* label = new QLabel(slotTitle(slot));
        label->setTextFormat(Qt::PlainText);
        form->addRow(label, row);
        state.folderEdits[slot] = edit;
        // Each edit re-runs isComplete, so Next follows the text as it is typed.
        connect(edit, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
        connect(browse, &QPushButton::clicked, this, [this, edit] {
            // The dialog opens at the current text. Cancelling returns an empty string, which
            // keeps the old text.
            const QString chosen = QFileDialog::getExistingDirectory(
                this, QStringLiteral("Original game folder"), edit->text(), QFileDialog::ShowDirsOnly);
            if (!chosen.isEmpty())
                edit->setText(chosen);
        });
    }
    markFormKeys(form);
}

FoldersPage::~FoldersPage() = default;

// At least one slot must hold non-blank text; text made only of spaces counts as empty.
bool FoldersPage::isComplete() const {
    return !state.folderEdits[0]->text().trimmed().isEmpty() ||
           !state.folderEdits[1]->text().trimmed().isEmpty();
}

// ---------------------------------------------------------------------------
// Validation page

ValidationResult validateFoldersTask(const std::array<fs::path, 2>& folders, const GameInspector& inspect) {
    ValidationResult result;
    // Empty folders are never inspected and keep a default report. An exception from either slot
    // drops every report, including one already finished.
    try {
        for (std::size_t slot = 0; slot < 2; ++slot)
            if (!folders[slot].empty())
                result.reports[slot] = inspect(folders[slot]);
    } catch (const std::exception& e) {
        return ValidationResult{{}, e.what()};
    } catch (...) {
        return ValidationResult{{}, "unknown error"};
    }
    return result;
}

QString validationText(const std::array<InstallReport, 2>& reports) {
    QString text;
    for (std::size_t slot = 0; slot < 2; ++slot) {
        const InstallReport& report = reports[slot];
        // A report with no folder is shown as skipped; this is how an unfilled slot appears.
        if (report.folder.empty()) {
            text += QStringLiteral("%1: skipped\n\n").arg(slotTitle(slot));
            continue;
        }
        // The verdict uses the same usable() rule as the Games page.
        const QString verdict = usable(report, static_cast<int>(slot))
                                    ? QStringLiteral("OK")
                                    : QStringLiteral("NOT USABLE (ignored)");
        // One multi-argument step: a title or verdict cannot be read as a
        // placeholder of the other.
        text += QStringLiteral("%1: %2\n").arg(slotTitle(slot), verdict);
        text += QString::fromStdString(formatInstallReport(report)) + QStringLiteral("\n");
    }
    return text;
}

ValidatePage::ValidatePage(ImportState& importState) : state(importState) {
    setTitle(QStringLiteral("Validation"));
    setSubTitle(QStringLiteral("Executable version and hash, file inventory and BZE level decoding."));
    validationLog = new QPlainTextEdit;
    // Setting the font to the system fixed font keeps the columns of the formatted report aligned.
    validationLog->setReadOnly(true);  // a plain-text widget: folder names stay text
    validationLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* column = new QVBoxLayout(this);
    column->addWidget(validationLog);
}

ValidatePage::~ValidatePage() = default;

// QWizard calls this on each entry through Next. `validated` is cleared so that Next stays off
// until a result arrives. The generation count lets showValidationReport drop the result of any
// earlier scan.
void ValidatePage::initializePage() {
    validated = false;
    const std::uint64_t run = ++generation;
    validationLog->setPlainText(QStringLiteral("Scanning\u2026"));
    // The folders are read on the GUI thread and copied into the task, which never touches the
    // line edits.
    const std::array<fs::path, 2> folders = {toPath(state.folderEdits[0]->text()),
                                             toPath(state.folderEdits[1]->text())};
    auto* watcher = new QFutureWatcher<ValidationResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, run, watcher] { showValidationReport(run, watcher); });
    watcher->setFuture(QtConcurrent::run(
        [folders, inspect = inspectorOf(state.tools)] { return validateFoldersTask(folders, inspect); }));
    // Emitted now so that Next turns off while the scan runs.
    emit completeChanged();
}

void ValidatePage::showValidationReport(std::uint64_t run, QFutureWatcher<ValidationResult>* watcher) {
    // deleteLater comes first, so a stale watcher is released as well.
    watcher->deleteLater();
    if (run != generation)
        return;  // the page was entered again since: only the newest run counts
    ValidationResult result;
    try {
        result = watcher->result();
    } catch (const std::exception& e) {  // QUnhandledException included
        result = ValidationResult{{}, e.what()};
    } catch (...) {
        result = ValidationResult{{}, "unknown error"};
    }
    if (!result.error.empty()) {
        // Nothing of this run may be used: Next stays off, Back and Cancel
        // work as ever.
        state.reports = {};
        validationLog->setPlainText(QStringLiteral("Validation failed: ") +
                                    QString::fromStdString(result.error));
        emit completeChanged();
        return;
    }
    // InstallPage reads these reports when it is entered.
    state.reports = result.reports;
    validationLog->setPlainText(validationText(state.reports));
    validated = true;
    emit completeChanged();
}

bool ValidatePage::isComplete() const {
    // The page needs a finished run with at least one usable slot. For example, a usable first
    // game with the second skipped is enough.
    return validated && (usable(state.reports[0], 0) || usable(state.reports[1], 1));
}

// ---------------------------------------------------------------------------
// Use-or-copy page

int copyPercent(std::uint64_t earlier, std::uint64_t done, std::uint64_t total) {
    // A total of 0 reports 100, which avoids dividing by zero.
    if (total == 0)
        return 100;
    // Totals are byte counts of real folders, far below 2^64 / 100.
    const std::uint64_t percent = (earlier + done) * 100 / total;
    return percent > 100 ? 100 : static_cast<int>(percent);
}

CopyResult copyDataTask(const std::array<InstallReport, 2>& reports, std::array<fs::path, 2> roots,
                        const fs::path& dataFolder, const GameCopier& copy,
                        const std::function<void(int)>& percent, const std::atomic<bool>& cancel) {
    // The result starts with the given roots and reports and no error; a slot that is not copied
    // keeps its root.
    CopyResult result{{}, std::move(roots), reports};
    std::uint64_t total = 0;
    // The total counts only usable slots, so skipped games do not hold back the percentage.
    for (std::size_t slot = 0; slot < 2; ++slot)
        if (usable(reports[slot], static_cast<int>(slot)))
            total += reports[slot].totalBytes;
    std::uint64_t earlier = 0;
    // The loop stops at the first error; any later slot is neither copied nor re-rooted.
    for (std::size_t slot = 0; slot < 2 && result.error.empty(); ++slot) {
        if (!usable(reports[slot], static_cast<int>(slot)))
            continue;
        const fs::path dest = dataFolder / kCopyFolders[slot];
        // `earlier` is captured by reference and holds the bytes of the slots already copied. The
        // copier's second argument is ignored, because the percentage is taken over both games.
        const CopyProgress progress = [&](std::uint64_t done, std::uint64_t) {
            percent(copyPercent(earlier, done, total));
        };
        try {
            // The copier returns error text, empty on success. An exception not derived from
            // std::exception leaves the task and comes back through result() in copyFinished.
            result.error = copy(reports[slot], dest, progress, cancel);
        } catch (const std::exception& e) {
            result.error = e.what();
        }
        // Only a successful copy moves the slot's root to the destination folder.
        if (result.error.empty())
            result.roots[slot] = dest;
        // A later slot's percentages start from this slot's full size.
        earlier += reports[slot].totalBytes;
    }
    return result;
}

InstallPage::InstallPage(ImportState& importState) : state(importState) {
    setTitle(QStringLiteral("Use or copy"));
    useInPlaceRadio = new QRadioButton(QStringLiteral("Use the original folders in place (read-only)"));
    // In place is the default, so the page is complete on entry without copying anything.
    useInPlaceRadio->setChecked(true);
    copyRadio = new QRadioButton(
        QStringLiteral("Copy Datas/ into %1/<game>/ (\u2248500 MB per game; disc can be removed)")
            .arg(toQString(tn::dataDir().native())));
    copyNowButton = new QPushButton(QStringLiteral("Copy now"));
    // Copy now stays disabled until the copy radio button is chosen.
    copyNowButton->setEnabled(false);
    copyProgressBar = new QProgressBar;
    copyProgressBar->setRange(0, 100);
    // reset() leaves the bar blank until the first progress value arrives.
    copyProgressBar->reset();
    copyStatus = new QLabel;
    copyStatus->setTextFormat(Qt::PlainText);  // error texts carry folder names
    copyStatus->setWordWrap(true);

    auto* column = new QVBoxLayout(this);
    column->addWidget(useInPlaceRadio);
    column->addWidget(copyRadio);
    column->addWidget(copyNowButton);
    column->addWidget(copyProgressBar);
    column->addWidget(copyStatus);
    column->addStretch();

    connect(copyRadio, &QRadioButton::toggled, this, &InstallPage::copyRadioToggled);
    connect(copyNowButton, &QPushButton::clicked, this, &InstallPage::copyNowClicked);
}

InstallPage::~InstallPage() = default;

// Each entry sets the roots back to the usable in-place folders from the latest validation.
void InstallPage::initializePage() {
    state.roots = inPlaceRoots(state.reports);
}

bool InstallPage::isComplete() const {
    // Neither Next nor Finish is available while a copy runs.
    if (copyBusy)
        return false;
    return useInPlaceRadio->isChecked() || copySucceeded;
}

// toggled fires on both select and deselect. Completion depends on which radio button is checked,
// so it is re-evaluated every time.
void InstallPage::copyRadioToggled(bool checked) {
    copyNowButton->setEnabled(checked && !copyBusy);
    emit completeChanged();
}

// A second click while busy is ignored; copyBusy also keeps isComplete false until copyFinished.
void InstallPage::copyNowClicked() {
    if (copyBusy)
        return;
    copyNowButton->setEnabled(false);
    copyBusy = true;
    emit completeChanged();
    // The flag is cleared before the task is queued, so a value left set earlier does not reach
    // the new copy.
    cancelCopy->exchange(false);

    auto* watcher = new QFutureWatcher<CopyResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { copyFinished(watcher); });
    // The task gets its own copies of the reports and roots, so that Back and
    // Next, which rewrite the shared ones, cannot race it; its roots come back
    // with its result. Progress is posted with the bar as context object: the
    // worker never touches a widget.
    QProgressBar* bar = copyProgressBar;
    // The worker thread only queues a call onto the bar's thread. If the bar is destroyed first,
    // Qt drops the queued call.
    const std::function<void(int)> post = [bar](int value) {
        QMetaObject::invokeMethod(
            bar, [bar, value] { bar->setValue(value); }, Qt::QueuedConnection);
    };
    // The captured tn::dataDir(), copier and cancel handle belong to this task alone.
    watcher->setFuture(QtConcurrent::run(
        [reports = state.reports, roots = state.roots, data = tn::dataDir(), copy = copierOf(state.tools),
         post, cancel = cancelCopy] { return copyDataTask(reports, roots, data, copy, post, *cancel); }));
}

void InstallPage::copyFinished(QFutureWatcher<CopyResult>* watcher) {
    // On an exception from result(), the shared roots and reports are kept as they were, and only
    // the error text is new.
    watcher->deleteLater();
    CopyResult result;
    try {
        result = watcher->result();
    } catch (const std::exception& e) {
        result.error = e.what();
        result.roots = state.roots;
        result.reports = state.reports;
    }
    state.roots = result.roots;
    state.reports = result.reports;
    copyBusy = false;
    copySucceeded = result.error.empty();
    // The bar ends at 100 or 0, whatever the last progress value posted was.
    copyProgressBar->setValue(copySucceeded ? 100 : 0);
    copyStatus->setText(copySucceeded
                            ? QStringLiteral("Copied.")
                            : QStringLiteral("Copy failed: ") + QString::fromStdString(result.error));
    // Copy now becomes available again only while the copy radio button is checked, which allows a
    // retry after a failure.
    copyNowButton->setEnabled(copyRadio->isChecked());
    emit completeChanged();
}

// ---------------------------------------------------------------------------
// The wizard

bool runImportWizard(QWidget* parent, fs::path& orlRoot, fs::path& rkRoot, const ImportTools& tools) {
    // The pages hold references to this state. The wizard is declared after it, so the wizard and
    // its pages are destroyed first.
    ImportState state;
    state.tools = tools;
    QWizard wizard(parent);
    wizard.setWindowTitle(QStringLiteral("Import original games"));
    wizard.addPage(new FoldersPage(state, {orlRoot, rkRoot}));
    wizard.addPage(new ValidatePage(state));
    auto* install = new InstallPage(state);
    wizard.addPage(install);
    wizard.resize(760, 520);
    // exec() runs the wizard modally until it is finished or cancelled.
    const int result = wizard.exec();

    // The copy stops at its next entry; then every task of the pool ends
    // (the wizard's own results are never delivered: their watchers go with
    // the pages).
    install->cancelCopy->exchange(true);
    // This blocks until every task in the global pool has ended, including checks started by the
    // Games page.
    QThreadPool::globalInstance()->waitForDone(-1);
    // Choosing in place discards any copy destinations and goes back to the usable original
    // folders.
    if (install->useInPlaceRadio->isChecked())
        state.roots = inPlaceRoots(state.reports);
    if (result != QDialog::Accepted)
        return false;
    // An empty root leaves the caller's path as it was. For example, when only the second game is
    // usable, orlRoot keeps its old value.
    if (!state.roots[0].empty())
        orlRoot = state.roots[0];
    if (!state.roots[1].empty())
        rkRoot = state.roots[1];
    return true;
}

}  // namespace tovrin
