/*
 * Runs the mod kit as a child process for two jobs: the Export assets dialog, which writes to a
 * chosen folder and reports in the mod details view, and the viewer's Show originals, which
 * exports one level's models into its cache folder. Both jobs go through modkitProcess. It merges
 * the output channels and keeps the last kMaxKeptOutput bytes in a buffer shared by the read
 * handler and the finished handler. It also frees a process that fails to start. For originals,
 * the window's originalsExports set records the cache folders being exported. An entry is inserted
 * before start and erased by the finished or failed-start handler, so a second click does not
 * start a second export into the same folder. originalsCacheProblem guards that folder both before
 * the export writes it and before a failed export deletes it.
 */
#include "app/modkit_run.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <functional>
#include <memory>
#include <system_error>

#include "app/launcher.h"
#include "app/model_viewer.h"
#include "app/paths.h"
#include "app/text.h"
#include "data/folders.h"

namespace tovrin {

namespace fs = std::filesystem;

// Each accessor hands the free functions here one of the window's members, through the friendship
// the window grants this struct.
QTextBrowser* ModkitRunAccess::modDetails(Launcher& window) {
    return window.modDetails;
}
QLabel* ModkitRunAccess::viewerStatus(Launcher& window) {
    return window.viewerStatus;
}
QComboBox* ModkitRunAccess::viewerGameCombo(Launcher& window) {
    return window.viewerGameCombo;
}
QComboBox* ModkitRunAccess::viewerLevelCombo(Launcher& window) {
    return window.viewerLevelCombo;
}
QListWidget* ModkitRunAccess::modelList(Launcher& window) {
    return window.modelList;
}
std::set<fs::path>& ModkitRunAccess::originalsExports(Launcher& window) {
    return window.originalsExports;
}

namespace {

// The kinds the dialog offers, in its order; the first is current.
constexpr const char* kKinds[] = {"all", "textures", "models", "sounds", "music"};

// native() keeps the platform's own separators and spelling of the path.
QString pathText(const fs::path& path) {
    return toQString(path.native());
}

// Maps the game combo's item data the same way as the viewer: anything but 1 is game 0.
int gameOf(const QComboBox* combo) {
    return combo->currentData().toInt() == 1 ? 1 : 0;
}

// An unset root gives an empty text, which is still passed as --root.
QString rootText(const Launcher& window, int game) {
    const tn::Settings& settings = window.settingsRecord();
    return pathText(game == 1 ? settings.rkRoot : settings.orlRoot);
}

// The output of one run, its end kept: appended as it comes.
using Output = std::shared_ptr<QByteArray>;

// Trims from the front, so the newest output survives. Example: 1 MiB plus 10 bytes after an
// append drops the first 10 bytes.
void keep(const Output& output, const QByteArray& piece) {
    output->append(piece);
    if (output->size() > kMaxKeptOutput)
        output->remove(0, output->size() - kMaxKeptOutput);
}

// A mod kit process, parented to the window, with merged channels and its
// output collected into `output`. `failedToStart` runs (instead of any
// finished handler, which Qt does not call then) when the program cannot be
// started.
QProcess* modkitProcess(Launcher& window, const Output& output,
                        std::function<void(QProcess*)> failedToStart) {
    // Parented to the window, so it lives until a handler calls deleteLater or the window is
    // destroyed.
    auto* process = new QProcess(&window);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // The process itself is the connection's context, so the connection ends when the process is
    // deleted.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process, output] { keep(output, process->readAllStandardOutput()); });
    QObject::connect(process, &QProcess::errorOccurred, &window,
                     [process, failed = std::move(failedToStart)](QProcess::ProcessError error) {
                         // Only a failed start is handled here; a run that starts and later fails
                         // ends through the finished handler.
                         if (error == QProcess::FailedToStart) {
                             failed(process);
                             process->deleteLater();
                         }
                     });
    return process;
}

// Ended with status 0, and not by a signal (exitCode() reads 0 after a
// crash as well).
bool succeeded(int exitCode, QProcess::ExitStatus status) {
    return status == QProcess::NormalExit && exitCode == 0;
}

void exportFinished(Launcher& window, QProcess* process, const QString& outText, const Output& output,
                    bool ok) {
    // Output still unread when finished arrives is collected before the text is built.
    keep(output, process->readAllStandardOutput());
    const QString text = QString::fromUtf8(*output);
    // The link's target with every character but '/' and the unreserved
    // ones percent-encoded: no quote, ampersand or bracket of a folder name
    // reaches the attribute, whose value the rich-text reader would cut
    // short at an apostrophe even when escaped.
    const QString url = QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(
                                                        QFileInfo(outText).absoluteFilePath(), "/"));
    // One multi-argument fill: a "%1" in the output stays text.
    ModkitRunAccess::modDetails(window)->setHtml(
        QStringLiteral("<h3>Export %1</h3><pre>%2</pre><p><a href=\"%3\">%4</a></p>")
            .arg(ok ? QStringLiteral("done") : QStringLiteral("failed"), htmlEscape(text), htmlEscape(url),
                 htmlEscape(outText)));
    // Deferred, because this runs inside one of the process's own signals.
    process->deleteLater();
}

void exportOriginalsFinished(Launcher& window, QProcess* process, const fs::path& cacheFolder,
                             const Output& output, bool ok) {
    // Erased first, so a click during or after the report can start a new export of this folder.
    ModkitRunAccess::originalsExports(window).erase(cacheFolder);
    keep(output, process->readAllStandardOutput());
    QLabel* status = ModkitRunAccess::viewerStatus(window);
    if (!ok) {
        const QString text = QString::fromUtf8(*output).trimmed();
        // The output is trimmed, and only its last kFailureTail characters are shown; for example,
        // 1000 characters of output show the final 300.
        QString message = QStringLiteral("Export failed: ") + text.right(kFailureTail);
        // A later click tries again; a folder that is not exactly ours stays.
        if (const std::string problem = removeOriginalsCache(cacheFolder); !problem.empty())
            message += QStringLiteral("\n") + toQString(problem);
        status->setText(message);
    } else {
        status->setText(QStringLiteral("Originals exported to ") + pathText(cacheFolder));
    }
    // The list is refreshed after success or failure, so it shows the new originals or drops a
    // removed folder's section.
    window.refreshModels();
    process->deleteLater();
}

}  // namespace

QStringList modkitExportArguments(int game, const QString& level, const QString& kind, const QString& out,
                                  const QString& root) {
    // Example: game 1, level "ARCA01", kind "models" gives export --game rk --level ARCA01 --what
    // models --out O --root R.
    return {QStringLiteral("export"),
            QStringLiteral("--game"),
            QString::fromLatin1(viewerGameId(game)),
            QStringLiteral("--level"),
            level,
            QStringLiteral("--what"),
            kind,
            QStringLiteral("--out"),
            out,
            QStringLiteral("--root"),
            root};
}

void exportAssetsDialog(Launcher& window) {
    // The dialog is modal and lives on the stack; its fields are read after exec returns, while it
    // still exists.
    QDialog dialog(&window);
    dialog.setWindowTitle(QStringLiteral("Export assets"));
    auto* form = new QFormLayout(&dialog);

    auto* game = new QComboBox;
    game->setObjectName(QStringLiteral("exportGame"));
    for (int g = 0; g < static_cast<int>(GAME_TITLES.size()); ++g)
        game->addItem(QString::fromUtf8(GAME_TITLES[static_cast<std::size_t>(g)]), g);
    auto* level = new QComboBox;
    level->setObjectName(QStringLiteral("exportLevel"));
    level->setEditable(true);
    // Game 0 matches the game combo's first item, which is current when the dialog opens.
    fillLevelCombo(level, window, 0);
    auto* kind = new QComboBox;
    kind->setObjectName(QStringLiteral("exportWhat"));
    for (const char* k : kKinds)
        kind->addItem(QString::fromLatin1(k));
    auto* out = new QLineEdit(pathText(tn::dataDir() / "modkit-export"));
    out->setObjectName(QStringLiteral("exportOut"));
    // The dialog is the connection's context, so the lambda's captured widget pointers are never
    // used after the dialog is gone.
    QObject::connect(game, &QComboBox::currentIndexChanged, &dialog,
                     [&window, game, level] { fillLevelCombo(level, window, gameOf(game)); });

    const std::pair<const char*, QWidget*> rows[] = {
        {"Game", game}, {"Level", level}, {"What", kind}, {"Output folder", out}};
    for (const auto& [label, widget] : rows) {
        auto* key = new QLabel(QString::fromUtf8(label));
        key->setObjectName(QStringLiteral("key"));
        form->addRow(key, widget);
    }
    form->addRow(
        new QLabel(QStringLiteral("Textures → PNG, models + animations → glTF, sounds/music → WAV, in "
                                  "the mod layout.\nEdit them, then copy the files you changed into a "
                                  "mod folder.")));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);

    if (dialog.exec() != QDialog::Accepted)
        return;
    // The level and output folder go to the mod kit as typed; this export deletes nothing, so
    // unlike Show originals it does not validate them.
    startAssetsExport(window, gameOf(game), level->currentText(), kind->currentText(), out->text());
}

void startAssetsExport(Launcher& window, int game, const QString& level, const QString& kind,
                       const QString& outText) {
    const QString program = findCompanionExecutable(kModkitName, kModkitRelativePath);
    if (program.isEmpty()) {
        QMessageBox::warning(&window, QStringLiteral("Export"), QStringLiteral("Cannot find tovrin-modkit."),
                             QMessageBox::Ok);
        return;
    }
    const Output output = std::make_shared<QByteArray>();
    QProcess* process = modkitProcess(window, output, [&window, program](QProcess* failed) {
        ModkitRunAccess::modDetails(window)->setHtml(
            QStringLiteral("<h3>Export failed</h3><p>Cannot start %1: %2</p>")
                .arg(htmlEscape(program), htmlEscape(failed->errorString())));
    });
    // Set before start, so a failed-start message replaces this text instead of being hidden by
    // it.
    ModkitRunAccess::modDetails(window)->setHtml(QStringLiteral("<p>Exporting…</p>"));
    QObject::connect(process, &QProcess::finished, &window,
                     [&window, process, outText, output](int exitCode, QProcess::ExitStatus status) {
                         exportFinished(window, process, outText, output, succeeded(exitCode, status));
                     });
    // The arguments are passed as a list, so spaces in the level or the folder are not split.
    process->start(program, modkitExportArguments(game, level, kind, outText, rootText(window, game)),
                   QIODevice::ReadWrite);
}

void exportOriginals(Launcher& window) {
    QLabel* status = ModkitRunAccess::viewerStatus(window);
    QComboBox* levelCombo = ModkitRunAccess::viewerLevelCombo(window);
    // An empty level text does nothing and leaves the status unchanged.
    if (levelCombo->currentText().trimmed().isEmpty())
        return;
    // The level text names the cache folder, which a failed export deletes:
    // only the strict level form makes one.
    const auto cache = window.originalsCacheDir();
    if (!cache) {
        status->setText(QStringLiteral("Cannot show originals: ") + toQString(cache.error()));
        return;
    }
    const fs::path& folder = *cache;
    // A second click on the same level only repeats the status; the running export's handler will
    // refresh the list.
    if (ModkitRunAccess::originalsExports(window).contains(folder)) {
        status->setText(QStringLiteral("Exporting the original models…"));
        return;
    }
    // The folders down to the level's own must be ours, not links that send
    // the export (and a failure's deletion) elsewhere.
    if (const std::string problem = originalsCacheProblem(folder); !problem.empty()) {
        status->setText(QStringLiteral("Cannot show originals: ") + toQString(problem));
        return;
    }
    std::error_code error;
    // Checked only after the link check, so the existence test does not go through a link.
    const bool cached = fs::exists(folder / "models", error);
    if (error && error != std::errc::no_such_file_or_directory) {
        status->setText(QStringLiteral("Cannot read %1: %2")
                            .arg(pathText(folder / "models"), toQString(error.message())));
        return;
    }
    // Originals already exported are listed again without running the mod kit.
    if (cached) {
        window.refreshModels();
        return;
    }
    const QString program = findCompanionExecutable(kModkitName, kModkitRelativePath);
    if (program.isEmpty()) {
        status->setText(QStringLiteral("Cannot find tovrin-modkit."));
        return;
    }

    const int game = gameOf(ModkitRunAccess::viewerGameCombo(window));
    const Output output = std::make_shared<QByteArray>();
    // A failed start removes the folder from the running set, so a later click can try again.
    QProcess* process = modkitProcess(window, output, [&window, folder, program](QProcess* failed) {
        ModkitRunAccess::originalsExports(window).erase(folder);
        ModkitRunAccess::viewerStatus(window)->setText(
            QStringLiteral("Export failed: cannot start %1: %2").arg(program, failed->errorString()));
    });
    // Inserted before start, so the failed-start handler's erase can never come before this
    // insert.
    ModkitRunAccess::originalsExports(window).insert(folder);
    status->setText(QStringLiteral("Exporting the original models…"));
    QObject::connect(process, &QProcess::finished, &window,
                     [&window, process, folder, output](int exitCode, QProcess::ExitStatus exitStatus) {
                         exportOriginalsFinished(window, process, folder, output,
                                                 succeeded(exitCode, exitStatus));
                     });
    process->start(program,
                   modkitExportArguments(game, levelCombo->currentText(), QStringLiteral("models"),
                                         pathText(folder), rootText(window, game)),
                   QIODevice::ReadWrite);
}

std::string originalsCacheProblem(const fs::path& folder) {
    // folder = <location>/tovrin/viewer/<game>/<LEVEL>
    const fs::path parent = folder.parent_path();
    const fs::path viewer = parent.parent_path();
    const fs::path location = viewer.parent_path().parent_path();
    if (!folder.is_absolute() || viewer.filename() != "viewer" ||
        viewer.parent_path().filename() != "tovrin" ||
        !viewerLevelProblem(pathText(folder.filename())).empty())
        return "not an originals cache folder: " + folder.string();
    // Resolved, the game folder must be the resolved cache location joined
    // with tovrin/viewer/<game>: none of those three is a link.
    std::error_code error;
    // weakly_canonical accepts trailing parts that do not exist yet, so a fresh cache with no
    // tovrin folder still passes.
    const fs::path real = fs::weakly_canonical(parent, error);
    if (error)
        return "cannot resolve " + parent.string() + ": " + error.message();
    const fs::path base = fs::weakly_canonical(location, error);
    if (error)
        return "cannot resolve " + location.string() + ": " + error.message();
    // Example: location "/c" resolving to "/d" requires "/d/tovrin/viewer/rk". If tovrin is a link
    // to "/x", the game folder resolves to "/x/viewer/rk" and is refused.
    if (real != base / parent.lexically_relative(location))
        return parent.string() + " leads through a link";
    // symlink_status does not follow a link at the level folder itself, so a link there is refused
    // as "not a folder".
    const fs::file_type type = fs::symlink_status(folder, error).type();
    // not_found is tested before the error code, so a folder not made yet counts as acceptable
    // whatever the code holds.
    if (type == fs::file_type::not_found)
        return {};
    if (error)
        return "cannot examine " + folder.string() + ": " + error.message();
    if (type != fs::file_type::directory)
        return folder.string() + " is not a folder";
    return {};
}

std::string removeOriginalsCache(const fs::path& folder) {
    // The check runs again at deletion time, rather than relying on the check made before the
    // export started.
    if (std::string problem = originalsCacheProblem(folder); !problem.empty())
        return "not removed: " + problem;
    std::error_code error;
    fs::remove_all(folder, error);
    if (error)
        return "cannot remove " + folder.string() + ": " + error.message();
    return {};
}

// Both slots only pass the window on to the free functions above.
void Launcher::exportAssetsClicked() {
    exportAssetsDialog(*this);
}

void Launcher::showOriginalsClicked() {
    exportOriginals(*this);
}

}  // namespace tovrin
