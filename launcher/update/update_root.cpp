#include "update/update_root.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>

#include <fmt/format.h>

#include "data/paths.h"

#include "data/durable.h"
#include "update/version.h"

namespace tovrin::update {

namespace fs = std::filesystem;

// Both sides are made weakly canonical (errors leave an empty path, and an
// empty root contains nothing), then compared component by component.
bool isInside(const fs::path& path, const fs::path& root) {
    return tn::staysInside(path, root);
}

std::optional<std::string> readLinkVersion(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec)
        return std::nullopt;
    const std::string& text = target.native();
    const std::size_t slash = text.rfind('/');
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (!parseVersion(name))
        return std::nullopt;
    return name;
}

std::optional<std::string> currentVersion(const fs::path& root) {
    return readLinkVersion(root / "current");
}
std::optional<std::string> previousVersion(const fs::path& root) {
    return readLinkVersion(root / "previous");
}

namespace {

fs::path installedCandidate(const fs::path& root, std::string_view runningVersion, std::string_view name,
                            bool strictlyNewer) {
    const auto installed = parseVersion(currentVersion(root).value_or(""));
    const auto running = parseVersion(runningVersion);
    fs::path candidate = root / "current" / name;
    if (!installed)
        return {};
    if (running) {
        if (*installed < *running)
            return {};
        if (strictlyNewer && *installed == *running)
            return {};
    }
    if (::access(candidate.c_str(), X_OK) != 0)
        return {};
    return candidate;
}

}  // namespace

fs::path installedBinary(const fs::path& root, std::string_view runningVersion, std::string_view name) {
    return installedCandidate(root, runningVersion, name, false);
}

fs::path newerInstalledLauncher(const fs::path& root, std::string_view runningVersion) {
    return installedCandidate(root, runningVersion, "tovrin-launcher", true);
}

namespace {

// Calls of this process so far: with the process id it makes each temporary
// link name unique, also between two threads (a rollback on the GUI thread
// while an install runs on a worker).
std::atomic<std::uint64_t> switchCalls{0};

}  // namespace

std::string switchLink(const fs::path& link, const fs::path& target) {
    const fs::path tmp(fmt::format("{}.tmp{}-{}", link.native(), ::getpid(), ++switchCalls));
    std::error_code ec;
    fs::remove(tmp, ec);
    fs::path folder = link.parent_path();
    if (folder.empty())
        folder = ".";
    fs::create_symlink(target, tmp, ec);
    // The new link's entry reaches the disk before the rename publishes it, and
    // the rename itself before we report success.
    if (!ec && !tn::syncFolder(folder))
        ec = std::make_error_code(std::errc::io_error);
    if (!ec)
        fs::rename(tmp, link, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return fmt::format("cannot update {}", link.native());
    }
    tn::syncFolder(folder);
    return {};
}

std::expected<std::string, std::string> rollback(const fs::path& root) {
    const auto current = currentVersion(root);
    const auto previous = previousVersion(root);
    if (!current || !previous)
        return std::unexpected("no previous version to roll back to");
    std::error_code ec;
    // A folder whose state cannot be read (a permission error on the way) counts
    // as missing: we never point `current` at something we could not check.
    if (!fs::is_directory(root / "versions" / *previous, ec) || ec)
        return std::unexpected(fmt::format("versions/{} is missing", *previous));
    if (std::string err = switchLink(root / "current", fs::path("versions") / *previous); !err.empty())
        return std::unexpected(err);
    switchLink(root / "previous", fs::path("versions") / *current);
    return *previous;
}

}  // namespace tovrin::update
