#pragma once
// The Updates page's pieces outside the window class: the manifest address
// rule, the two background tasks, the progress relay from an install's worker
// to the progress bar, and the trust (public key, CA store) the page hands to
// the update core. The page itself is Launcher::updatesTab.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "update/manifest.h"
#include "update/options.h"

class QProgressBar;

namespace tovrin {

// The built-in manifest address (the build setting TOVRIN_UPDATE_MANIFEST_URL):
// https, 89 characters, naming the newest release's manifest on the release
// host. Its first kReleasePrefixLength characters are shared by the addresses
// of every release the project publishes there.
extern const char DEFAULT_MANIFEST_URL[];
inline constexpr std::size_t kReleasePrefixLength = 60;

// The address a check uses for the configured `update_url`: the configured one
// unless it is empty or begins with the release prefix, the default otherwise
// (an address inside the project's own releases area, such as one release's
// manifest, never pins the launcher to that release).
std::string manifestUrl(std::string_view configured);

// "newer" when the manifest's version parses and is strictly above the larger
// of the running and the installed version (either counts as 0.0.0 when it is
// absent or does not parse); "not newer than installed" otherwise.
const char* releaseVerdict(std::string_view manifestVersion, const std::optional<std::string>& installed,
                           std::string_view running);

using CheckResult = std::expected<update::Manifest, std::string>;
using InstallResult = std::expected<std::filesystem::path, std::string>;

// The check and the install as run on the global thread pool. Each works only
// on the values copied into it.
CheckResult fetchManifestTask(const std::string& url, const update::UpdateOptions& options);
InstallResult installReleaseTask(const update::Manifest& manifest, const update::UpdateOptions& options);

// Where an install's progress goes. The window clears `bar` (under the lock)
// before its widgets are destroyed, so a worker that outlives the window posts
// nothing.
struct ProgressTarget {
    std::mutex lock;
    QProgressBar* bar = nullptr;
};

// done * 100 / total rounded down (exact for any 64-bit counts), 100 for a
// total of 0, never above 100.
int progressPercent(std::uint64_t done, std::uint64_t total);

// The install's progress callback, called on the worker: posts the percentage
// to the bar's thread with the bar as context object (a post still queued when
// the bar goes is dropped with it). Never stops the download.
update::Progress downloadProgress(ProgressTarget& target, std::uint64_t done, std::uint64_t total);

// What only tests set: the shipped program trusts builtinPublicKey and the
// system's CA store, and has no other way to change that.
struct UpdatesTestSeam {
    std::optional<update::PublicKey> publicKey;  // instead of builtinPublicKey
    std::string caFile;                          // instead of libcurl's default store
    std::function<void()> beforeInstall;         // run first on each install's worker
};
extern UpdatesTestSeam updatesTestSeam;

}  // namespace tovrin
