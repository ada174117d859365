/*
 * Copies files out of folder trees by descriptor rather than by name, so that a link swapped in
 * after a path was checked cannot change what is read. Each tree's canonical root is opened once
 * as a directory descriptor (OpenTree). openTreeFile resolves a source name with fs::canonical,
 * picks the first open tree whose root holds it, and reopens it below that tree's descriptor.
 * copyTreeFile streams the result into a newly created file and sets its mode last.
 * replaceWithTreeFile streams it into tn::AtomicFileWriter and commits it.
 */
#include "gamefiles/tree_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "data/file_io.h"
#include "data/paths.h"
#include "data/unique_fd.h"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

// 65536 bytes per read, the buffer size of both copies.
constexpr std::size_t kCopyChunk = std::size_t{1} << 16;
// Permission, set-id and sticky bits of st_mode without the file-type bits, so fchmod is given
// mode bits only.
constexpr mode_t kModeBits = 07777;

// Must run straight after the failing call, before anything else can overwrite errno.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// write may take fewer bytes than asked, so it loops: 65536 bytes may go as 40000 and then 25536.
// A return of 0 would repeat forever, so it becomes EIO for lastError to report.
bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

// fs::canonical fails on a dangling or looping link, which gives the empty path; containment is
// left to tn::isWithin.
fs::path linkTargetWithin(const fs::path& link, const fs::path& canonicalRoot) {
    std::error_code ec;
    fs::path target = fs::canonical(link, ec);
    if (ec || !tn::isWithin(target, canonicalRoot))
        return {};
    return target;
}

// On failure fd_ stays negative, so ok() is false and error_ holds the open's errno.
OpenTree::OpenTree(fs::path canonicalRoot) : root_(std::move(canonicalRoot)) {
    fd_ = tn::openForReading(root_, O_DIRECTORY);
    if (fd_ < 0)
        error_ = lastError();
}

OpenTree::~OpenTree() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// Opens the regular file that `from` leads to below the first tree that holds
// its resolved path, without following links; `st` gets its status.
std::error_code openTreeFile(std::span<const OpenTree* const> trees, const fs::path& from, tn::UniqueFd& in,
                             struct stat& st) {
    std::error_code ec;
    const fs::path target = fs::canonical(from, ec);
    if (ec)
        return ec;
    const OpenTree* tree = nullptr;
    // Trees that failed to open are skipped, and the span's order decides which tree is used when
    // several roots hold the target.
    for (const OpenTree* t : trees) {
        if (t->ok() && tn::isBelow(target, t->root())) {
            tree = t;
            break;
        }
    }
    if (!tree)
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    // The path relative to the chosen root, e.g. root /g and target /g/a/b give a/b.
    in.fd = tn::openBelow(tree->fd(), target.lexically_relative(tree->root()));
    if (in.fd < 0)
        return lastError();
    if (!tn::statRegular(in.fd, st))
        return std::make_error_code(std::errc::invalid_argument);
    return {};
}

}  // namespace

std::error_code copyTreeFile(std::span<const OpenTree* const> trees, const fs::path& from, const fs::path& to,
                             mode_t addMode, std::uint64_t* copied) {
    tn::UniqueFd in(-1);
    struct stat st {};
    if (const std::error_code ec = openTreeFile(trees, from, in, st))
        return ec;

    // O_EXCL with O_NOFOLLOW fails when anything, a link included, already sits at `to`. The copy
    // is owner-only until the fchmod below.
    tn::UniqueFd out(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (out.fd < 0)
        return lastError();
    std::uint64_t total = 0;
    std::vector<char> buffer(kCopyChunk);
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return lastError();
        if (n == 0)
            break;
        if (!writeAll(out.fd, buffer.data(), static_cast<std::size_t>(n)))
            return lastError();
        total += static_cast<std::uint64_t>(n);
    }
    // E.g. a source with mode 0444 and addMode 0200 gives 0644.
    if (::fchmod(out.fd, (st.st_mode & kModeBits) | addMode) != 0)
        return lastError();
    // The descriptor is taken from `out` before closing, so UniqueFd does not close it again and
    // close's own error can be returned.
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0)
        return lastError();
    if (copied)
        *copied = total;
    return {};
}

std::error_code replaceWithTreeFile(std::span<const OpenTree* const> trees, const fs::path& from,
                                    const fs::path& target) {
    tn::UniqueFd in(-1);
    struct stat st {};
    if (const std::error_code ec = openTreeFile(trees, from, in, st))
        return ec;
    tn::AtomicFileWriter out(target);
    std::vector<std::uint8_t> buffer(kCopyChunk);
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return lastError();  // the writer removes its temporary file
        if (n == 0)
            break;
        if (!out.append(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n))))
            break;  // commit reports it
    }
    // commit gives an empty text on success; otherwise the writer's code, or io_error when it
    // holds none.
    if (out.commit().empty())
        return {};
    return out.error() ? out.error() : std::make_error_code(std::errc::io_error);
}

}  // namespace tovrin
