#pragma once
// Staged install of a verified release into the update root:
//
//   versions/.staging-<version>-<pid>/<artifact paths>   downloaded and checked
//   -> renamed to versions/<version>, `current` re-pointed at it, `previous` at
//      the release that was active, other releases removed.
//
// Nothing outside the staging folder changes until every file has arrived with
// its declared size and SHA-256 and has been flushed to disk.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "update/manifest.h"
#include "update/options.h"

namespace tovrin::update {

// Returns <root>/versions/<version> or an error text. The manifest's artifacts
// are checked again here (paths, URLs, digests), since this function cannot
// know that the manifest came from verifyManifest.
std::expected<std::filesystem::path, std::string> installRelease(const Manifest& manifest,
                                                                 const UpdateOptions& options,
                                                                 std::string_view runningVersion);

// The clean-up after an install: removes from <root>/versions every release
// that is neither `keep` nor named by `current` or `previous` as they are now,
// and the ".replaced-<version>-<pid>" folders that crashed installs left;
// other dot names stay. Errors are not reported.
void removeOldReleases(const std::filesystem::path& root, std::string_view keep);

}  // namespace tovrin::update
