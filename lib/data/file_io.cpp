/*
 * Reads whole files and replaces files atomically. A read opens without blocking, requires a
 * regular file through fstat, sizes the buffer from it and reads until the buffer is full.
 * AtomicFileWriter creates a temporary file beside the target, appends into it until the first
 * failure, and on commit flushes, closes and renames it over the target, then flushes the folder
 * or hands the target to a DeferredFlush. A writer destroyed before commit removes its temporary.
 */
#include "data/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "data/durable.h"
#include "data/unique_fd.h"

namespace tn {

namespace fs = std::filesystem;

namespace {

using Fd = UniqueFd;

// O_NONBLOCK keeps an open of a FIFO from waiting for a writer; the regular-file check then
// rejects it.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::vector<std::uint8_t> readWhole(const fs::path& path, std::uint64_t maxBytes) {
    Fd f(openForReading(path));
    if (f.fd < 0)
        throw std::runtime_error("cannot open " + path.native());
    struct stat st {};
    if (!statRegular(f.fd, st) || st.st_size < 0)
        throw std::runtime_error("cannot size " + path.native());
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxBytes || size > std::numeric_limits<std::size_t>::max())
        throw std::runtime_error("too large " + path.native());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t got = 0;
    // A read of 0 before the buffer is full, as when the file shrank after fstat, throws instead
    // of returning short data.
    while (got < bytes.size()) {
        ssize_t r = ::read(f.fd, bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            throw std::runtime_error("cannot read " + path.native());
        got += static_cast<std::size_t>(r);
    }
    return bytes;
}

}  // namespace

int openForReading(const fs::path& path, int extraFlags) {
    return ::open(path.c_str(), kReadFlags | extraFlags);
}

int openBelow(int folderFd, const fs::path& relative) {
    // Only relative paths without ".." are accepted; each refusal sets errno and returns -1 like a
    // failed open.
    if (relative.empty() || relative.has_root_path()) {
        errno = EINVAL;
        return -1;
    }
    std::vector<std::string> parts;
    for (const fs::path& part : relative) {
        if (part == "..") {
            errno = EINVAL;
            return -1;
        }
        // A trailing separator shows as an empty component; "." names the
        // folder itself.
        if (!part.empty() && part != ".")
            parts.push_back(part.native());
    }
    if (parts.empty()) {
        errno = EINVAL;
        return -1;
    }
    // Each folder is opened with O_NOFOLLOW relative to the one before, and the previous
    // descriptor is closed once the next is open: "a/./b/c" opens a, then b inside a, then c
    // inside b.
    int at = folderFd;
    Fd held(-1);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(at, parts[i].c_str(), kReadFlags | O_DIRECTORY | O_NOFOLLOW);
        if (next < 0)
            return -1;
        if (held.fd >= 0)
            ::close(held.fd);
        held.fd = next;
        at = next;
    }
    // The last component also refuses a link; the caller owns the returned descriptor.
    return ::openat(at, parts.back().c_str(), kReadFlags | O_NOFOLLOW);
}

bool statRegular(int fd, struct stat& st) {
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
    return readWhole(path, std::numeric_limits<std::uint64_t>::max());
}

std::vector<std::uint8_t> readFile(const fs::path& path, std::uint64_t maxBytes) {
    return readWhole(path, maxBytes);
}

fs::path atomicTempPath(const fs::path& target) {
    // The temporary sits in the target's folder, so the rename stays within one file system: with
    // process id 4242, "out/x.bin" is written as "out/x.bin.tmp4242".
    return fs::path(fmt::format("{}.tmp{}", target.native(), ::getpid()));
}

AtomicFileWriter::AtomicFileWriter(fs::path target)
    : target_(std::move(target)), tmp_(atomicTempPath(target_)) {
    std::error_code ec;
    // An error here is ignored; a missing folder shows up as the open's failure below.
    if (target_.has_parent_path())
        fs::create_directories(target_.parent_path(), ec);
    // A leftover of an earlier run with this process id, or a link planted at
    // the predictable name, goes first; the exclusive create then never
    // writes through a link.
    ::unlink(tmp_.c_str());
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0)
        noteError();
}

void AtomicFileWriter::noteError() {
    // Only the first failure is kept, so errors during cleanup do not hide its cause.
    if (!error_)
        error_ = std::error_code(errno, std::generic_category());
}

AtomicFileWriter::~AtomicFileWriter() {
    // Never committed: the temporary file goes, the target stays as it was.
    if (fd_ >= 0) {
        ::close(fd_);
        std::error_code ec;
        fs::remove(tmp_, ec);
    }
}

bool AtomicFileWriter::append(std::span<const std::uint8_t> bytes) {
    // After a failure, later appends write nothing and keep returning false.
    if (ok_ && fd_ >= 0 && !writeAll(fd_, bytes.data(), bytes.size())) {
        noteError();
        ok_ = false;
    }
    ok_ = ok_ && fd_ >= 0;
    return ok_;
}

bool AtomicFileWriter::append(std::string_view text) {
    return append(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string AtomicFileWriter::commit(DeferredFlush* deferred) {
    const std::string cannotWrite = "cannot write " + tmp_.native();
    if (fd_ < 0) {
        // Never opened, or committed before.
        if (!error_)
            error_ = std::make_error_code(std::errc::bad_file_descriptor);
        return cannotWrite;
    }
    // Taking the descriptor first makes a second commit fail and stops the destructor from closing
    // or removing anything.
    const int fd = std::exchange(fd_, -1);
    bool ok = ok_;
    // Without a DeferredFlush the data reaches the disk before the rename makes it visible under
    // the target's name; with one, the file's flush waits for the deferred flush.
    if (ok && deferred == nullptr && !syncFd(fd)) {
        noteError();
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        noteError();
        ok = false;
    }
    std::error_code ec;
    if (!ok) {
        fs::remove(tmp_, ec);
        return cannotWrite;
    }
    if (::rename(tmp_.c_str(), target_.c_str()) != 0) {
        noteError();
        fs::remove(tmp_, ec);
        return "cannot replace " + target_.native();
    }
    // The deferred flush syncs the file and its folders later; until then, success means only that
    // the rename took place.
    if (deferred != nullptr) {
        deferred->add(target_);
        return {};
    }
    // The rename is only done once the folder's entry is on disk.
    if (!syncFolder(target_.has_parent_path() ? target_.parent_path() : fs::path("."))) {
        noteError();
        return "cannot replace " + target_.native();
    }
    return {};
}

std::string writeFileAtomic(const fs::path& target, std::span<const std::uint8_t> bytes,
                            DeferredFlush* deferred) {
    AtomicFileWriter file(target);
    file.append(bytes);
    return file.commit(deferred);
}

std::string writeFileAtomic(const fs::path& target, std::string_view text, DeferredFlush* deferred) {
    return writeFileAtomic(
        target,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        deferred);
}

}  // namespace tn
