#include "app/install_zip.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStatusBar>
#include <QStringList>
#include <system_error>

#include "app/launcher.h"
#include "app/paths.h"
#include "mods/info.h"
#include "mods/mods_folder.h"

namespace tovrin {

namespace {

namespace fs = std::filesystem;

constexpr int kStatusMs = 10000;
constexpr const char* kStagingName = ".install";

QString pathText(const fs::path& path) {
    return toQString(path.native());
}

// Holds an exclusive lock on the mods folder for one install: two launchers
// share the one staging folder, and one must not empty it under the other.
class FolderLock {
  public:
    explicit FolderLock(const fs::path& folder) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FolderLock() {
        if (fd_ >= 0)
            ::close(fd_);  // closing drops the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// What the walk of the unpacked archive found.
struct Unpacked {
    fs::path modFolder;     // the folder holding the first mod.json found
    bool oddEntry = false;  // a link, FIFO, socket or device
    bool walkFailed = false;
};

// Walks everything that was unpacked, links not followed. The mod.json
// search keeps the listing order and looks only at the top and one folder
// down; every entry, at any depth, must be a plain file or folder.
Unpacked inspectStaging(const fs::path& staging) {
    Unpacked found;
    std::error_code error;
    fs::recursive_directory_iterator it(staging, error);
    if (error) {
        found.walkFailed = true;
        return found;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::file_type type = it->symlink_status(error).type();
        if (error) {
            found.walkFailed = true;
            return found;
        }
        if (type == fs::file_type::directory)
            continue;
        if (type != fs::file_type::regular) {
            found.oddEntry = true;
            return found;
        }
        if (found.modFolder.empty() && it.depth() <= 1 && it->path().filename() == "mod.json")
            found.modFolder = it->path().parent_path();
    }
    if (error)
        found.walkFailed = true;
    return found;
}

// The "id" of mod.json when it is a non-empty string, else a null text.
QString idFromModJson(const fs::path& file) {
    QFile in(pathText(file));
    if (in.size() > static_cast<qint64>(tn::mods::kMaxModJsonSize) || !in.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(in.read(tn::mods::kMaxModJsonSize));
    const QJsonValue id = document.object().value(QStringLiteral("id"));
    if (!id.isString() || id.toString().isEmpty())
        return {};
    return id.toString();
}

// The id names one folder inside the mods folder once trimmed: not empty, no
// separator or NUL, no leading dot (so never "." or "..").
bool usableId(const QString& trimmed) {
    return !trimmed.isEmpty() && !trimmed.contains(u'/') && !trimmed.contains(QChar(u'\0')) &&
           !trimmed.startsWith(u'.');
}

// Runs the archiver; the empty text when it started, ended normally within
// the limit and with status 0, else why not.
enum class Unpack { ok, failed, timedOut };
Unpack runArchiver(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Nothing may wait on a person: no input (an overwrite question or a
    // password prompt reads end-of-file), no terminal (setsid: the password
    // prompt's /dev/tty cannot be opened), and no output pipe left unread.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([] {
        ::setsid();
        // A file larger than this ends the archiver with SIGXFSZ.
        const rlimit limit{static_cast<rlim_t>(kMaxUnpackedFileBytes),
                           static_cast<rlim_t>(kMaxUnpackedFileBytes)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        return Unpack::failed;
    if (!process.waitForFinished(timeoutMs)) {
        if (process.state() == QProcess::NotRunning)
            return Unpack::failed;
        process.kill();
        process.waitForFinished(-1);
        return Unpack::timedOut;
    }
    // exitCode() reads 0 after a crash as well: the exit must be normal.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? Unpack::ok
                                                                                   : Unpack::failed;
}

QString installLocked(const QString& archive, const fs::path& modsRoot, const fs::path& staging,
                      const QByteArray& pathVariable, int timeoutMs) {
    const QString notMod = QStringLiteral("Not a mod archive (no mod.json): ") + archive;
    std::error_code error;
    fs::remove_all(staging, error);
    if (!error)
        fs::create_directory(staging, error);
    if (error)
        return QStringLiteral("Install failed: ") + toQString(error.message());

    // An archive path is given absolute so that a name starting with "-"
    // cannot be read as an option.
    const QString archivePath = QFileInfo(archive).absoluteFilePath();
    QString program = findProgramOnPath(pathVariable, QStringLiteral("unzip"));
    QStringList arguments;
    if (!program.isEmpty()) {
        // -n: a name that comes twice is not overwritten, and not asked about.
        arguments = {QStringLiteral("-q"), QStringLiteral("-n"), archivePath, QStringLiteral("-d"),
                     pathText(staging)};
    } else {
        program = findProgramOnPath(pathVariable, QStringLiteral("bsdtar"));
        arguments = {QStringLiteral("-xf"), archivePath, QStringLiteral("-C"), pathText(staging)};
    }
    if (program.isEmpty())
        return notMod;
    switch (runArchiver(program, arguments, timeoutMs)) {
        case Unpack::timedOut:
            return QStringLiteral("Not installed: unpacking took too long: ") + archive;
        case Unpack::failed:
            return notMod;
        case Unpack::ok:
            break;
    }

    const Unpacked unpacked = inspectStaging(staging);
    if (unpacked.oddEntry)
        return QStringLiteral("Not installed: the archive holds links, FIFOs or devices: ") + archive;
    if (unpacked.walkFailed || unpacked.modFolder.empty())
        return notMod;

    QString id = idFromModJson(unpacked.modFolder / "mod.json");
    if (id.isNull())
        id = unpacked.modFolder == staging ? QFileInfo(archive).completeBaseName()
                                           : pathText(unpacked.modFolder.filename());
    const QString trimmed = id.trimmed();
    if (!usableId(trimmed))
        return QStringLiteral("Bad mod id in mod.json: ") + id;
    const fs::path destination = modsRoot / toPath(trimmed);
    const fs::file_type there = fs::symlink_status(destination, error).type();
    if (error && there != fs::file_type::not_found)
        return QStringLiteral("Install failed: ") + toQString(error.message());
    if (there != fs::file_type::not_found)
        return QStringLiteral("A mod with the id ") + id + QStringLiteral(" is installed; remove it first.");
    fs::rename(unpacked.modFolder, destination, error);
    if (error)
        return QStringLiteral("Install failed: ") + toQString(error.message());
    return QStringLiteral("Installed ") + pathText(destination);
}

}  // namespace

QString findProgramOnPath(const QByteArray& pathVariable, const QString& name) {
    // Only absolute entries: an empty or relative one would start whatever
    // lies in the current folder under that name.
    for (const QByteArray& entry : pathVariable.split(':')) {
        if (!entry.startsWith('/'))
            continue;
        const QString candidate = QString::fromLocal8Bit(entry) + u'/' + name;
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return {};
}

QString installArchive(const QString& archive, const fs::path& modsRoot, const QByteArray& pathVariable,
                       int timeoutMs) {
    std::error_code error;
    fs::create_directories(modsRoot, error);
    if (error)
        return QStringLiteral("Install failed: cannot create %1: %2")
            .arg(pathText(modsRoot), toQString(error.message()));
    const FolderLock lock(modsRoot);
    if (!lock.held())
        return QStringLiteral("Install failed: another install is running in ") + pathText(modsRoot);
    const fs::path staging = modsRoot / kStagingName;
    const QString message = installLocked(archive, modsRoot, staging, pathVariable, timeoutMs);
    fs::remove_all(staging, error);
    return message;
}

void installModZipFrom(Launcher& window, const QString& archive) {
    const QString message = installArchive(archive, tn::mods::modsRoot(), qgetenv("PATH"));
    window.statusBar()->showMessage(message, kStatusMs);
    window.refreshMods();
}

void installModZip(Launcher& window) {
    const QString archive = QFileDialog::getOpenFileName(
        &window, QStringLiteral("Install mod"), QDir::homePath(), QStringLiteral("Mod archives (*.zip)"));
    if (archive.isEmpty())
        return;
    installModZipFrom(window, archive);
}

void Launcher::installZipClicked() {
    installModZip(*this);
}

}  // namespace tovrin
