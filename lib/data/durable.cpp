#include "data/durable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace tn
