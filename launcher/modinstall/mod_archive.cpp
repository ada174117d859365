#include "modinstall/mod_archive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "modinstall/archive_listing.h"
#include "modinstall/archiver.h"
#include "mods/info.h"

namespace tovrin {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kStagingName = ".install";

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

std::string excessMessage(Excess excess, const UnpackLimits& limits, std::string_view archive) {
    if (excess == Excess::bytes) {
        constexpr std::uint64_t kMiB = 1 << 20;
        const std::string bound = limits.maxTotalBytes % kMiB == 0
                                      ? std::to_string(limits.maxTotalBytes / kMiB) + " MiB"
                                      : std::to_string(limits.maxTotalBytes) + " bytes";
        return "Not installed: the archive unpacks to more than " + bound + ": " + std::string(archive);
    }
    return "Not installed: the archive holds more than " + std::to_string(limits.maxEntries) +
           " files and folders: " + std::string(archive);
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

// The "id" of mod.json when it is a non-empty string. The walk found the
// file a regular one; it is read only up to the size a mod.json may have.
std::optional<std::string> idFromModJson(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size > tn::mods::kMaxModJsonSize)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    const auto id = document.find("id");
    if (id == document.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
        return std::nullopt;
    return id->get<std::string>();
}

// The id names one folder inside the mods folder once trimmed: not empty, no
// separator or NUL, no leading dot (so never "." or "..").
bool usableId(std::string_view trimmed) {
    return !trimmed.empty() && trimmed.find('/') == std::string_view::npos &&
           trimmed.find('\0') == std::string_view::npos && trimmed.front() != '.';
}

// The length of the white-space character that starts `text`, or 0.
std::size_t spaceAtStart(std::string_view text) {
    if (text.empty())
        return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (b(0) == 0x20 || (b(0) >= 0x09 && b(0) <= 0x0d))
        return 1;
    // U+0085, U+00A0
    if (text.size() >= 2 && b(0) == 0xc2 && (b(1) == 0x85 || b(1) == 0xa0))
        return 2;
    if (text.size() < 3)
        return 0;
    const std::uint32_t c = (std::uint32_t{b(0)} << 16) | (std::uint32_t{b(1)} << 8) | b(2);
    // U+1680, U+2000-200A, U+2028, U+2029, U+202F, U+205F, U+3000
    const bool space = c == 0xe19a80 || (c >= 0xe28080 && c <= 0xe2808a) || c == 0xe280a8 || c == 0xe280a9 ||
                       c == 0xe280af || c == 0xe2819f || c == 0xe38080;
    return space ? 3 : 0;
}

// The length of the white-space character that ends `text`, or 0.
std::size_t spaceAtEnd(std::string_view text) {
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n)
        if (spaceAtStart(text.substr(text.size() - n)) == n)
            return n;
    return 0;
}

std::string installLocked(std::string_view archive, const fs::path& modsRoot, const fs::path& staging,
                          std::string_view pathVariable, const UnpackLimits& limits) {
    const std::string notMod = "Not a mod archive (no mod.json): " + std::string(archive);
    const std::string tooLong = "Not installed: unpacking took too long: " + std::string(archive);
    std::error_code error;
    fs::remove_all(staging, error);
    if (!error)
        fs::create_directory(staging, error);
    if (error)
        return "Install failed: " + error.message();

    // An archive path is given absolute so that a name starting with "-"
    // cannot be read as an option. A FIFO or device would hold the archiver
    // until the time limit: only a regular file is handed to it.
    const fs::path archiveFile{std::string(archive)};
    if (archive.empty() || !fs::is_regular_file(fs::status(archiveFile, error)))
        return notMod;
    const fs::path absolute = fs::absolute(archiveFile, error).lexically_normal();
    if (error)
        return notMod;
    const std::string archivePath = absolute.native();
    fs::path program = findProgramOnPath(pathVariable, "unzip");
    const bool unzip = !program.empty();
    std::vector<std::string> arguments;
    if (unzip) {
        // -n: a name that comes twice is not overwritten, and not asked about.
        arguments = {"-q", "-n", archivePath, "-d", staging.native()};
    } else {
        program = findProgramOnPath(pathVariable, "bsdtar");
        arguments = {"-xf", archivePath, "-C", staging.native()};
    }
    if (program.empty())
        return notMod;

    // The listing first: an archive that says it is too large is refused
    // before anything is written. One time limit covers both runs.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.timeoutMs);
    ListingReader listing(unzip, limits);
    const std::vector<std::string> listArguments =
        unzip ? std::vector<std::string>{"-Z", "-t", archivePath}
              : std::vector<std::string>{"--numeric-owner", "-tvf", archivePath};
    ArchiverRun run = runArchiver(program, listArguments, deadline,
                                  [&](std::string_view piece) { return listing.take(piece); }, {});
    if (run == ArchiverRun::ok)
        listing.finish();
    if (run == ArchiverRun::timedOut)
        return tooLong;
    if (listing.excess() != Excess::none)
        return excessMessage(listing.excess(), limits, archive);
    if (run != ArchiverRun::ok || !listing.readable())
        return notMod;

    // Then the archiver itself, with the staging folder measured as it
    // writes: the sizes of a listing can lie.
    Excess live = Excess::none;
    run = runArchiver(program, arguments, deadline, {}, [&] {
        live = measureStaging(staging, limits);
        return live == Excess::none;
    });
    if (run == ArchiverRun::stopped)
        return excessMessage(live, limits, archive);
    if (run == ArchiverRun::timedOut)
        return tooLong;

    // A bound passed is named even when the archiver failed afterwards: the
    // listing lied.
    const Unpacked unpacked = inspectStaging(staging, limits);
    if (unpacked.excess != Excess::none)
        return excessMessage(unpacked.excess, limits, archive);
    if (run != ArchiverRun::ok)
        return notMod;
    if (unpacked.oddEntry)
        return "Not installed: the archive holds links, FIFOs or devices: " + std::string(archive);
    if (unpacked.walkFailed || unpacked.modFolder.empty())
        return notMod;

    std::string id;
    if (const std::optional<std::string> fromJson = idFromModJson(unpacked.modFolder / "mod.json"))
        id = *fromJson;
    else
        id =
            unpacked.modFolder == staging ? archiveBaseName(archive) : unpacked.modFolder.filename().native();
    const std::string trimmed = trimModId(id);
    if (!usableId(trimmed))
        return "Bad mod id in mod.json: " + id;
    const fs::path destination = modsRoot / trimmed;
    const fs::file_type there = fs::symlink_status(destination, error).type();
    if (error && there != fs::file_type::not_found)
        return "Install failed: " + error.message();
    if (there != fs::file_type::not_found)
        return "A mod with the id " + id + " is installed; remove it first.";
    fs::rename(unpacked.modFolder, destination, error);
    if (error)
        return "Install failed: " + error.message();
    return "Installed " + destination.native();
}

}  // namespace

std::string archiveBaseName(std::string_view archive) {
    const std::size_t slash = archive.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? archive : archive.substr(slash + 1);
    return std::string(name.substr(0, name.rfind('.')));
}

std::string trimModId(std::string_view id) {
    while (const std::size_t n = spaceAtStart(id))
        id.remove_prefix(n);
    while (const std::size_t n = spaceAtEnd(id))
        id.remove_suffix(n);
    return std::string(id);
}

std::string installModArchive(std::string_view archive, const fs::path& modsRoot,
                              std::string_view pathVariable, const UnpackLimits& limits) {
    std::error_code error;
    fs::create_directories(modsRoot, error);
    if (error)
        return "Install failed: cannot create " + modsRoot.native() + ": " + error.message();
    const FolderLock lock(modsRoot);
    if (!lock.held())
        return "Install failed: another install is running in " + modsRoot.native();
    const fs::path staging = modsRoot / kStagingName;
    const std::string message = installLocked(archive, modsRoot, staging, pathVariable, limits);
    fs::remove_all(staging, error);
    return message;
}

}  // namespace tovrin
