#include "app/install_zip.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStatusBar>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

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

// Which bound an archive broke, if any.
enum class Excess { none, bytes, entries };

// Entries and bytes counted so far against the limits. `bytes` never passes
// the limit, so the test by subtraction below cannot wrap.
struct Tally {
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;

    Excess add(std::uint64_t size, const UnpackLimits& limits) {
        ++entries;
        if (entries > limits.maxEntries)
            return Excess::entries;
        if (size > limits.maxTotalBytes - bytes)
            return Excess::bytes;
        bytes += size;
        return Excess::none;
    }
};

QString excessMessage(Excess excess, const UnpackLimits& limits, const QString& archive) {
    if (excess == Excess::bytes) {
        constexpr std::uint64_t kMiB = 1 << 20;
        const QString bound = limits.maxTotalBytes % kMiB == 0
                                  ? QStringLiteral("%1 MiB").arg(limits.maxTotalBytes / kMiB)
                                  : QStringLiteral("%1 bytes").arg(limits.maxTotalBytes);
        return QStringLiteral("Not installed: the archive unpacks to more than ") + bound +
               QStringLiteral(": ") + archive;
    }
    return QStringLiteral("Not installed: the archive holds more than %1 files and folders: ")
               .arg(limits.maxEntries) +
           archive;
}

// Measures what the archiver has written so far, links not followed, and
// stops at the first bound passed. Entries come and go while it writes, so
// an entry that cannot be examined counts as empty and a walk that fails
// ends quietly: the next poll, and the full walk afterwards, look again.
Excess measureStaging(const fs::path& staging, const UnpackLimits& limits) {
    Tally tally;
    std::error_code error;
    fs::recursive_directory_iterator it(staging, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        std::uint64_t size = 0;
        if (it->symlink_status(entryError).type() == fs::file_type::regular) {
            size = fs::file_size(it->path(), entryError);
            if (entryError)
                size = 0;
        }
        if (const Excess excess = tally.add(size, limits); excess != Excess::none)
            return excess;
    }
    return Excess::none;
}

// What the walk of the unpacked archive found.
struct Unpacked {
    fs::path modFolder;     // the folder holding the first mod.json found
    bool oddEntry = false;  // a link, FIFO, socket or device
    bool walkFailed = false;
    Excess excess = Excess::none;
};

// Set-user-id, set-group-id and sticky bits an archive may carry (bsdtar run
// by root restores them): a mod's files never need them.
constexpr fs::perms kSpecialBits = fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit;

// Walks everything that was unpacked, links not followed. The mod.json
// search keeps the listing order and looks only at the top and one folder
// down; every entry, at any depth, must be a plain file or folder, counts
// against the limits, and loses its special permission bits.
Unpacked inspectStaging(const fs::path& staging, const UnpackLimits& limits) {
    Unpacked found;
    Tally tally;
    std::error_code error;
    fs::recursive_directory_iterator it(staging, error);
    if (error) {
        found.walkFailed = true;
        return found;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error) {
            found.walkFailed = true;
            return found;
        }
        const fs::file_type type = status.type();
        if (type != fs::file_type::directory && type != fs::file_type::regular) {
            found.oddEntry = true;
            return found;
        }
        const std::uint64_t size = type == fs::file_type::regular ? fs::file_size(it->path(), error) : 0;
        if (error) {
            found.walkFailed = true;
            return found;
        }
        found.excess = tally.add(size, limits);
        if (found.excess != Excess::none)
            return found;
        if ((status.permissions() & kSpecialBits) != fs::perms::none) {
            fs::permissions(it->path(), kSpecialBits, fs::perm_options::remove | fs::perm_options::nofollow,
                            error);
            if (error) {
                found.walkFailed = true;
                return found;
            }
        }
        if (type == fs::file_type::regular && found.modFolder.empty() && it.depth() <= 1 &&
            it->path().filename() == "mod.json")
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

// How often a running archiver is looked at (its output taken, the staging
// folder measured): the archiver can overshoot a bound by what it writes in
// this time, never by more than one file's limit.
constexpr int kPollMs = 100;

enum class Run { ok, failed, timedOut, stopped };

// Ends the archiver and anything it started: setsid made it the leader of
// its own process group.
void stopChild(QProcess& process) {
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.kill();
    process.waitForFinished(-1);
}

// Runs one archiver until it ends or `clock` reaches `timeoutMs`. Its
// standard output goes to `output` piece by piece when given (else to the
// null device); `output` or `poll` answering false stops it. `ok` needs a
// started process that ended normally with status 0: exitCode() reads 0
// after a failed start or a crash as well.
Run runArchiver(const QString& program, const QStringList& arguments, const QElapsedTimer& clock,
                int timeoutMs, const std::function<bool(const QByteArray&)>& output,
                const std::function<bool()>& poll) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Nothing may wait on a person: no input (an overwrite question or a
    // password prompt reads end-of-file), no terminal (setsid: the password
    // prompt's /dev/tty cannot be opened), and no output pipe left unread.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!output)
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
        return Run::failed;
    for (;;) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            stopChild(process);
            return Run::timedOut;
        }
        const bool finished = process.waitForFinished(static_cast<int>(std::min<qint64>(left, kPollMs)));
        if (output && !output(process.readAllStandardOutput())) {
            stopChild(process);
            return Run::stopped;
        }
        if (finished || process.state() == QProcess::NotRunning)
            break;
        if (poll && !poll()) {
            stopChild(process);
            return Run::stopped;
        }
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? Run::ok : Run::failed;
}

// A decimal number of at most 20 digits; nullopt for anything else, and the
// largest value for one that does not fit (it passes every bound).
std::optional<std::uint64_t> decimal(QByteArrayView text) {
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// The words of one line, split at spaces.
std::vector<QByteArrayView> words(QByteArrayView line) {
    std::vector<QByteArrayView> out;
    qsizetype at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const qsizetype start = at;
        while (at < line.size() && line[at] != ' ')
            ++at;
        if (at > start)
            out.push_back(line.sliced(start, at - start));
    }
    return out;
}

// Longest listing text kept: unzip's summary is one short line; one line of
// bsdtar's listing holds one (escaped) entry name.
constexpr qsizetype kMaxListingLine = 64 * 1024;

// What an archiver's listing says the archive unpacks to: readable, and the
// bound it passes.
struct Listing {
    bool readable = true;
    Excess excess = Excess::none;
};

// unzip -Z -t prints one summary line:
//   "3 files, 1234 bytes uncompressed, 567 bytes compressed:  54.0%"
// ("1 file" for one entry; sizes from the central directory).
void readZipSummary(QByteArrayView text, const UnpackLimits& limits, Listing& listing) {
    const QByteArrayView line = text.trimmed();
    const std::vector<QByteArrayView> w = words(line.sliced(line.lastIndexOf('\n') + 1));
    const auto entries = w.size() >= 5 ? decimal(w[0]) : std::nullopt;
    const auto bytes = w.size() >= 5 ? decimal(w[2]) : std::nullopt;
    if (!entries || !bytes || (w[1] != "file," && w[1] != "files,") || w[3] != "bytes" ||
        w[4] != "uncompressed,") {
        listing.readable = false;
        return;
    }
    if (*entries > limits.maxEntries)
        listing.excess = Excess::entries;
    else if (*bytes > limits.maxTotalBytes)
        listing.excess = Excess::bytes;
}

// bsdtar --numeric-owner -tv prints one line per entry, names escaped:
//   "-rw-r--r--  0 0      0        1234 Dec 14 06:06 name"
// the size fifth ("major,minor" for a device, which holds no data).
bool readTarLine(QByteArrayView line, Tally& tally, const UnpackLimits& limits, Listing& listing) {
    const std::vector<QByteArrayView> w = words(line);
    if (w.size() < 6) {
        listing.readable = false;
        return false;
    }
    std::optional<std::uint64_t> size = decimal(w[4]);
    if (!size && w[4].contains(','))
        size = 0;
    if (!size) {
        listing.readable = false;
        return false;
    }
    listing.excess = tally.add(*size, limits);
    return listing.excess == Excess::none;
}

// Runs the archiver's listing of `archive`; `run` tells how it ended.
Listing readListing(const QString& program, bool unzip, const QString& archive, const QElapsedTimer& clock,
                    const UnpackLimits& limits, Run& run) {
    Listing listing;
    Tally tally;
    QByteArray pending;  // the text not yet taken (unzip: all of it)
    auto take = [&](const QByteArray& piece) {
        pending += piece;
        if (!unzip) {
            qsizetype end = 0;
            while ((end = pending.indexOf('\n')) >= 0) {
                const bool more = readTarLine(QByteArrayView(pending).first(end), tally, limits, listing);
                pending.remove(0, end + 1);
                if (!more)
                    return false;
            }
        }
        if (pending.size() > kMaxListingLine) {
            listing.readable = false;
            return false;
        }
        return true;
    };
    const QStringList arguments =
        unzip ? QStringList{QStringLiteral("-Z"), QStringLiteral("-t"), archive}
              : QStringList{QStringLiteral("--numeric-owner"), QStringLiteral("-tvf"), archive};
    run = runArchiver(program, arguments, clock, limits.timeoutMs, take, {});
    if (run != Run::ok)
        return listing;
    if (unzip)
        readZipSummary(QByteArrayView(pending), limits, listing);
    else if (!pending.isEmpty())
        readTarLine(QByteArrayView(pending), tally, limits, listing);
    return listing;
}

QString installLocked(const QString& archive, const fs::path& modsRoot, const fs::path& staging,
                      const QByteArray& pathVariable, const UnpackLimits& limits) {
    const QString notMod = QStringLiteral("Not a mod archive (no mod.json): ") + archive;
    const QString tooLong = QStringLiteral("Not installed: unpacking took too long: ") + archive;
    std::error_code error;
    fs::remove_all(staging, error);
    if (!error)
        fs::create_directory(staging, error);
    if (error)
        return QStringLiteral("Install failed: ") + toQString(error.message());

    // An archive path is given absolute so that a name starting with "-"
    // cannot be read as an option. A FIFO or device would hold the archiver
    // until the time limit: only a regular file is handed to it.
    const QFileInfo archiveInfo(archive);
    if (!archiveInfo.isFile())
        return notMod;
    const QString archivePath = archiveInfo.absoluteFilePath();
    QString program = findProgramOnPath(pathVariable, QStringLiteral("unzip"));
    const bool unzip = !program.isEmpty();
    QStringList arguments;
    if (unzip) {
        // -n: a name that comes twice is not overwritten, and not asked about.
        arguments = {QStringLiteral("-q"), QStringLiteral("-n"), archivePath, QStringLiteral("-d"),
                     pathText(staging)};
    } else {
        program = findProgramOnPath(pathVariable, QStringLiteral("bsdtar"));
        arguments = {QStringLiteral("-xf"), archivePath, QStringLiteral("-C"), pathText(staging)};
    }
    if (program.isEmpty())
        return notMod;

    // The listing first: an archive that says it is too large is refused
    // before anything is written. One time limit covers both runs.
    QElapsedTimer clock;
    clock.start();
    Run run = Run::ok;
    const Listing listing = readListing(program, unzip, archivePath, clock, limits, run);
    if (run == Run::timedOut)
        return tooLong;
    if (listing.excess != Excess::none)
        return excessMessage(listing.excess, limits, archive);
    if (run != Run::ok || !listing.readable)
        return notMod;

    // Then the archiver itself, with the staging folder measured as it
    // writes: the sizes of a listing can lie.
    Excess live = Excess::none;
    run = runArchiver(program, arguments, clock, limits.timeoutMs, {}, [&] {
        live = measureStaging(staging, limits);
        return live == Excess::none;
    });
    if (run == Run::stopped)
        return excessMessage(live, limits, archive);
    if (run == Run::timedOut)
        return tooLong;

    // A bound passed is named even when the archiver failed afterwards: the
    // listing lied.
    const Unpacked unpacked = inspectStaging(staging, limits);
    if (unpacked.excess != Excess::none)
        return excessMessage(unpacked.excess, limits, archive);
    if (run != Run::ok)
        return notMod;
    if (unpacked.oddEntry)
        return QStringLiteral("Not installed: the archive holds links, FIFOs or devices: ") + archive;
    if (unpacked.walkFailed || unpacked.modFolder.empty())
        return notMod;

    QString id = idFromModJson(unpacked.modFolder / "mod.json");
    if (id.isNull())
        id = unpacked.modFolder == staging ? archiveInfo.completeBaseName()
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
                       const UnpackLimits& limits) {
    std::error_code error;
    fs::create_directories(modsRoot, error);
    if (error)
        return QStringLiteral("Install failed: cannot create %1: %2")
            .arg(pathText(modsRoot), toQString(error.message()));
    const FolderLock lock(modsRoot);
    if (!lock.held())
        return QStringLiteral("Install failed: another install is running in ") + pathText(modsRoot);
    const fs::path staging = modsRoot / kStagingName;
    const QString message = installLocked(archive, modsRoot, staging, pathVariable, limits);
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
