/*
 * fsync helpers: syncPath opens a path without following a final link and syncs it, and syncTree
 * walks a folder, syncing each regular file and subfolder before the folder itself.
 */
#include "update/durable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tovrin::update {

namespace fs = std::filesystem;

bool syncFd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

namespace {

bool syncPath(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool ok = syncFd(fd);
    // Closes even after a failed sync; true only if both succeeded.
    return ::close(fd) == 0 && ok;
}

}  // namespace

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
        // A failure does not stop the walk, so every remaining entry is still synced; links are
        // skipped.
        if (fs::is_directory(status))
            ok = syncFolder(it->path()) && ok;
        else if (fs::is_regular_file(status))
            ok = syncPath(it->path(), 0) && ok;
    }
    if (ec)
        return false;
    return syncFolder(folder) && ok;
}

}  // namespace tovrin::update
