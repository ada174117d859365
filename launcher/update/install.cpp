#include "update/install.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "data/durable.h"
#include "update/download.h"
#include "update/update_root.h"
#include "update/version.h"

namespace tovrin::update {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kExecutableMode = 0755;
constexpr mode_t kPlainMode = 0644;
constexpr mode_t kCreateMode = 0600;

// What verifyManifest proved, proved again: a Manifest built by hand must not
// write outside the staging folder or fetch over plain http.
std::string checkManifest(const Manifest& manifest) {
    if (manifest.artifacts.empty())
        return "manifest has no artifacts";
    std::set<std::string_view> seen;
    for (const Artifact& a : manifest.artifacts) {
        if (!isValidArtifactPath(a.path) || !seen.insert(a.path).second)
            return "bad artifact path: " + a.path;
        if (!a.url.starts_with("https://"))
            return "non-https artifact URL: " + a.url;
        if (!isValidSha256Text(a.sha256))
            return "bad sha256 for " + a.path;
    }
    return {};
}

// Creates the file exclusively (never through a planted link) and returns it
// as a C stream, or null.
std::FILE* createExclusive(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCreateMode);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f)
        ::close(fd);
    return f;
}

// Flushes the stream's buffer and the file's data to disk, then closes it.
bool closeDurably(std::FILE* f) {
    bool ok = std::fflush(f) == 0;
    ok = ok && tn::syncFd(::fileno(f));
    return std::fclose(f) == 0 && ok;
}

std::string hex(const unsigned char* bytes, std::size_t n) {
    std::vector<char> text(n * 2 + 1);
    sodium_bin2hex(text.data(), text.size(), bytes, n);
    return std::string(text.data(), n * 2);
}

// Downloads and checks one artifact into `dest`. Returns "" or the error text.
std::string fetchArtifact(const Artifact& a, const fs::path& dest, const UpdateOptions& options,
                          std::uint64_t done, std::uint64_t total) {
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);  // a failure shows when the file is created
    std::FILE* file = createExclusive(dest);
    if (!file)
        return fmt::format("cannot create {}", dest.native());
    crypto_hash_sha256_state sha;
    crypto_hash_sha256_init(&sha);
    DownloadSink sink;
    sink.file = file;
    sink.sha = &sha;
    sink.limit = a.size;
    sink.base = done;
    sink.total = total;
    sink.options = &options;
    std::string err = download(a.url, options, sink);
    if (!closeDurably(file) && err.empty())
        err = fmt::format("cannot write {}", dest.native());
    if (!err.empty())
        return err;
    if (sink.received != a.size)
        return fmt::format("{}: size {} != {}", a.path, sink.received, a.size);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&sha, digest);
    if (hex(digest, sizeof digest) != a.sha256)
        return fmt::format("{}: SHA-256 mismatch", a.path);
    // The mode replaces whatever the file was created with, whatever the umask;
    // a release whose programs cannot run is not installed.
    if (::chmod(dest.c_str(), a.executable ? kExecutableMode : kPlainMode) != 0)
        return fmt::format("cannot set mode of {}: {}", dest.native(),
                           std::generic_category().message(errno));
    return {};
}

// Moves the staging folder to `final`. An earlier folder of the same version
// is first moved aside under a dot name and only removed once the new one is in
// place, so a failed rename leaves it where it was.
std::string moveIntoPlace(const fs::path& staging, const fs::path& final, const fs::path& aside) {
    std::error_code ec;
    fs::remove_all(aside, ec);
    bool movedAside = false;
    if (fs::exists(fs::symlink_status(final, ec))) {
        fs::rename(final, aside, ec);
        if (ec)
            return fmt::format("cannot move {} into place: {}", final.native(), ec.message());
        movedAside = true;
    }
    fs::rename(staging, final, ec);
    if (ec) {
        std::error_code ignored;
        if (movedAside)
            fs::rename(aside, final, ignored);
        return fmt::format("cannot move {} into place: {}", final.native(), ec.message());
    }
    tn::syncFolder(final.parent_path());
    if (movedAside)
        fs::remove_all(aside, ec);
    return {};
}

}  // namespace

namespace {

constexpr std::string_view kReplacedPrefix = ".replaced-";

// ".replaced-<version>-<pid>": the folder an install moved aside while it
// replaced a release folder of the same version, normally removed at once. One
// whose process is gone (or is this one, whose install is over by the
// clean-up) was left by a crash.
bool isStaleReplaced(std::string_view name) {
    if (!name.starts_with(kReplacedPrefix))
        return false;
    const std::size_t dash = name.rfind('-');
    const std::string_view digits = name.substr(dash + 1);
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    int pid = 0;
    for (char c : digits)
        pid = pid * 10 + (c - '0');
    if (pid == ::getpid())
        return true;
    return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH);
}

}  // namespace

void removeOldReleases(const fs::path& root, std::string_view keep) {
    const fs::path versions = root / "versions";
    // Both links are read now: a rollback may have moved `current` since the
    // install switched it.
    const auto current = currentVersion(root);
    const auto previous = previousVersion(root);
    std::error_code ec;
    std::vector<fs::path> doomed;
    fs::directory_iterator it(versions, ec);
    if (ec)
        return;
    // A listing that fails half-way removes only what it has already seen.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().native();
        if (name == keep || (current && name == *current) || (previous && name == *previous))
            continue;
        // Dot names (other processes' staging folders, .keep) stay, except
        // folders left aside by a crashed install.
        if (name.starts_with(".") && !isStaleReplaced(name))
            continue;
        doomed.push_back(it->path());
    }
    for (const fs::path& p : doomed)
        fs::remove_all(p, ec);
    tn::syncFolder(versions);
}

std::expected<fs::path, std::string> installRelease(const Manifest& manifest, const UpdateOptions& options,
                                                    std::string_view runningVersion) {
    const auto version = parseVersion(manifest.version);
    if (!version)
        return std::unexpected("bad manifest version");
    if (std::string err = checkManifest(manifest); !err.empty())
        return std::unexpected(err);

    const fs::path& root = options.root;
    const auto installedText = currentVersion(root);
    const Version running = parseVersion(runningVersion).value_or(Version{});
    const Version installed = parseVersion(installedText.value_or("")).value_or(Version{});
    const Version baseline = std::max(running, installed);
    if (installedText && *installedText == manifest.version)
        return std::unexpected(fmt::format("{} is already installed", manifest.version));
    if (!options.force && *version <= baseline) {
        return std::unexpected(fmt::format("refusing {} {}: installed is {}.{}.{} (use force)",
                                           *version == baseline ? "reinstall of" : "downgrade to",
                                           manifest.version, baseline.major, baseline.minor, baseline.patch));
    }

    const fs::path versions = root / "versions";
    const fs::path staging = versions / fmt::format(".staging-{}-{}", manifest.version, ::getpid());
    std::error_code ec;
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    if (ec)
        return std::unexpected(fmt::format("cannot create {}: {}", staging.native(), ec.message()));

    auto fail = [&](std::string err) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return std::unexpected(std::move(err));
    };

    std::uint64_t total = 0;
    for (const Artifact& a : manifest.artifacts)
        total = a.size > std::numeric_limits<std::uint64_t>::max() - total
                    ? std::numeric_limits<std::uint64_t>::max()
                    : total + a.size;
    std::uint64_t done = 0;
    for (const Artifact& a : manifest.artifacts) {
        if (std::string err = fetchArtifact(a, staging / a.path, options, done, total); !err.empty())
            return fail(std::move(err));
        done = a.size > std::numeric_limits<std::uint64_t>::max() - done
                   ? std::numeric_limits<std::uint64_t>::max()
                   : done + a.size;
    }
    // Every file and folder entry of the release reaches the disk before the
    // rename makes the release visible.
    if (!tn::syncTree(staging))
        return fail(fmt::format("cannot write {}", staging.native()));

    const fs::path final = versions / manifest.version;
    const fs::path aside = versions / fmt::format(".replaced-{}-{}", manifest.version, ::getpid());
    if (std::string err = moveIntoPlace(staging, final, aside); !err.empty())
        return fail(std::move(err));

    if (std::string err = switchLink(root / "current", fs::path("versions") / manifest.version); !err.empty())
        return std::unexpected(err);
    if (installedText) {
        // If `previous` could not be moved to the release that was active, that
        // release is the only way back: delete nothing.
        if (!switchLink(root / "previous", fs::path("versions") / *installedText).empty())
            return final;
    }
    removeOldReleases(root, manifest.version);
    return final;
}

}  // namespace tovrin::update
