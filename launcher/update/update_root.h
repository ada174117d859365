#pragma once
// The update root: where the launcher installs releases of itself and its
// companion programs, and the two links that pick one of them.
//
//   <root>/versions/<version>/...        one folder per installed release
//   <root>/versions/.staging-<v>-<pid>/  an install in progress
//   <root>/current  -> versions/<version>  the active release
//   <root>/previous -> versions/<version>  what rollback returns to
//
// A link names a release only through the last component of its target text,
// which must be a valid version text. Reading operations never fail: any
// file-system error reads as "nothing installed".
//
// How the update core (everything in update/) reports failures: it never
// throws for bad input, network or file-system failures. An operation that can
// fail returns std::expected<T, std::string> (rollback, installRelease,
// verifyManifest, fetchManifest, downloadToString, replaceOriginAppImage) or a
// text that is empty on success (switchLink, download, writeExclusiveCopy);
// each text is short, lower-case and names the file, path or URL concerned.
// Reading operations answer "nothing" instead (an empty optional, path or
// text). Third-party exceptions (JSON, file system) are turned into texts where
// they arise, and a caller's progress callback that throws ends its download
// with the message. Running out of memory is not turned into text.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::update {

// True when `path` lies at or below `root`, compared component by component
// after both are made weakly canonical. An empty canonical root gives false.
bool isInside(const std::filesystem::path& path, const std::filesystem::path& root);

// The file name of the link's target when it is a valid version text.
std::optional<std::string> readLinkVersion(const std::filesystem::path& link);
std::optional<std::string> currentVersion(const std::filesystem::path& root);
std::optional<std::string> previousVersion(const std::filesystem::path& root);

// <root>/current/<name> when `current` names a version not older than the
// running one (any, when the running text does not parse) and the file is
// executable by this process; otherwise an empty path.
std::filesystem::path installedBinary(const std::filesystem::path& root, std::string_view runningVersion,
                                      std::string_view name);
// <root>/current/tovrin-launcher when it is strictly newer than the running
// launcher (any valid version when the running text does not parse).
std::filesystem::path newerInstalledLauncher(const std::filesystem::path& root,
                                             std::string_view runningVersion);

// Re-points `link` at `target` (kept as given) in one atomic rename of a
// temporary link "<link>.tmp<pid>-<n>" (n counts this process's calls, so two
// threads never share one), flushed to disk before and after the rename.
// Returns "" or "cannot update <link>".
std::string switchLink(const std::filesystem::path& link, const std::filesystem::path& target);

// Swaps `current` and `previous`. Returns the version now active, or
// "no previous version to roll back to" / "versions/<v> is missing" /
// the error of switchLink.
std::expected<std::string, std::string> rollback(const std::filesystem::path& root);

}  // namespace tovrin::update
