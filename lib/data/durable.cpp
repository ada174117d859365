#include "data/durable.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace tn {

namespace fs = std::filesystem;

bool syncFd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EINVAL || errno == ENOTSUP || errno == ENOSYS;
    }
    return true;
}

namespace {

// O_NONBLOCK: should a FIFO take a flushed file's place, opening it must not
// wait for a writer.
bool syncPath(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = syncFd(fd);
    return ::close(fd) == 0 && ok;
}

}  // namespace

// The folder may be reached through a link (an update root that the user
// moved to another disk and linked back): flushing the folder it names is
// what is wanted.
bool syncFolder(const fs::path& folder) {
    return syncPath(folder, O_DIRECTORY);
}

bool syncTree(const fs::path& folder) {
    std::error_code ec;
    bool ok = true;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec)
        return false;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return false;
        const auto status = it->symlink_status(ec);
        if (ec)
            return false;
        // The walk does not enter links, and neither does the flush.
        if (fs::is_directory(status))
            ok = syncPath(it->path(), O_DIRECTORY | O_NOFOLLOW) && ok;
        else if (fs::is_regular_file(status))
            ok = syncPath(it->path(), O_NOFOLLOW) && ok;
    }
    if (ec)
        return false;
    return syncFolder(folder) && ok;
}

bool DeferredFlush::syncToDisk(const fs::path& path, bool folder) {
    return folder ? syncFolder(path) : syncPath(path, O_NOFOLLOW);
}

DeferredFlush::DeferredFlush(fs::path root) : DeferredFlush(std::move(root), &DeferredFlush::syncToDisk) {}

DeferredFlush::DeferredFlush(fs::path root, Sync sync)
    : root_(std::move(root).lexically_normal()), sync_(std::move(sync)) {
    // "out/" names the folder "out".
    if (!root_.has_filename() && root_.has_relative_path())
        root_ = root_.parent_path();
    if (root_.empty())
        root_ = ".";
}

void DeferredFlush::add(const fs::path& file) {
    if (noted_.insert(file).second)
        files_.push_back(file);
}

std::vector<fs::path> DeferredFlush::flush() {
    std::vector<fs::path> failed;
    std::set<fs::path> folders;
    for (const fs::path& file : files_) {
        if (!sync_(file, false))
            failed.push_back(file);
        fs::path folder = file.parent_path().lexically_normal();
        if (folder.empty())
            folder = ".";
        folders.insert(folder);
        // Up to the root when the folder lies below it (a file elsewhere
        // flushes its own folder only); one step per component.
        const bool below =
            root_ == "." ? folder.is_relative()
                         : std::mismatch(root_.begin(), root_.end(), folder.begin(), folder.end()).first ==
                               root_.end();
        for (auto steps = std::distance(folder.begin(), folder.end()); below && folder != root_ && steps > 0;
             --steps) {
            folder = folder.has_relative_path() && folder.relative_path().has_parent_path()
                         ? folder.parent_path()
                     : folder.has_root_path() ? folder.root_path()
                                              : fs::path(".");
            folders.insert(folder);
        }
    }
    // Deepest first: an entry that names a new folder reaches the disk after
    // the folder's own entries.
    std::vector<fs::path> ordered(folders.begin(), folders.end());
    std::stable_sort(ordered.begin(), ordered.end(), [](const fs::path& a, const fs::path& b) {
        return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    for (const fs::path& folder : ordered)
        if (!sync_(folder, true))
            failed.push_back(folder);
    files_.clear();
    noted_.clear();
    return failed;
}

}  // namespace tn
