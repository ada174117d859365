#include "update/appimage.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "data/ascii.h"
#include "data/durable.h"
#include "data/file_io.h"
#include "data/unique_fd.h"
#include "update/download.h"
#include "update/update_root.h"

namespace tovrin::update {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMagicOffset = 8;
constexpr std::array<char, 3> kAppImageMagic = {'A', 'I', '\x02'};
// A stat line is a few hundred bytes and a command line at most a few pages;
// what /proc hands out beyond that is not needed.
constexpr std::size_t kProcReadLimit = 1 << 20;
constexpr int kTempNameAttempts = 8;

std::string systemMessage(int err) {
    return std::generic_category().message(err);
}

using Fd = tn::UniqueFd;

// Reads at most `limit` bytes of a file; nullopt when it cannot be opened or read.
std::optional<std::string> readLimited(const fs::path& path, std::size_t limit) {
    Fd f(tn::openForReading(path));
    if (f.fd < 0)
        return std::nullopt;
    std::string out;
    char buf[4096];
    while (out.size() < limit) {
        const ssize_t n = ::read(f.fd, buf, std::min(sizeof buf, limit - out.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

const char* envValue(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
// -1 on a read error.
ssize_t readAt(int fd, char* out, std::size_t size, off_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Compares two open files from their starts; false on any read error.
bool sameContent(int a, int b) {
    std::vector<char> ba(65536), bb(65536);
    for (off_t at = 0;;) {
        const ssize_t na = readAt(a, ba.data(), ba.size(), at);
        const ssize_t nb = readAt(b, bb.data(), bb.size(), at);
        if (na < 0 || nb < 0 || na != nb)
            return false;
        if (!std::equal(ba.begin(), ba.begin() + na, bb.begin()))
            return false;
        if (na == 0)
            return true;
        at += static_cast<off_t>(na);
    }
}

// The magic test on an open file.
bool fdHasMagic(int fd) {
    std::array<char, kMagicOffset + kAppImageMagic.size()> head{};
    if (readAt(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
        return false;
    return std::equal(kAppImageMagic.begin(), kAppImageMagic.end(), head.begin() + kMagicOffset);
}

// Opens a file for reading without blocking and keeps it only when it is a
// regular file (status in *st when given); -1 otherwise.
int openRegular(const fs::path& path, struct stat* st = nullptr) {
    Fd f(tn::openForReading(path));
    struct stat own {};
    if (f.fd < 0 || !tn::statRegular(f.fd, own))
        return -1;
    if (st)
        *st = own;
    const int fd = f.fd;
    f.fd = -1;
    return fd;
}

std::string copyFromFd(int in, const fs::path& temp, unsigned mode);

std::string randomSuffix() {
    initUpdateLibraries();
    std::uint8_t bytes[8];
    randombytes_buf(bytes, sizeof bytes);
    std::string out;
    for (std::uint8_t b : bytes)
        out += fmt::format("{:02x}", b);
    return out;
}

}  // namespace

int parentPid(int pid) {
    const auto stat = readLimited(fmt::format("/proc/{}/stat", pid), kProcReadLimit);
    if (!stat)
        return 0;
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos)
        return 0;
    std::size_t i = close + 1;
    while (i < stat->size() && tn::isAsciiSpace((*stat)[i]))
        ++i;
    if (i >= stat->size())
        return 0;
    ++i;  // the process state
    while (i < stat->size() && tn::isAsciiSpace((*stat)[i]))
        ++i;
    long value = 0;
    std::size_t digits = 0;
    for (; i < stat->size() && tn::isAsciiDigit((*stat)[i]); ++i, ++digits) {
        value = value * 10 + ((*stat)[i] - '0');
        if (value > std::numeric_limits<int>::max())
            return 0;
    }
    return digits == 0 ? 0 : static_cast<int>(value);
}

bool hasAppImageMagic(const fs::path& path) {
    Fd f(openRegular(path));
    return f.fd >= 0 && fdHasMagic(f.fd);
}

fs::path findOriginAppImage(const fs::path& root) {
    std::set<int> ancestors;
    for (int pid = ::getpid(); pid > 1 && ancestors.insert(pid).second;)
        pid = parentPid(pid);

    std::error_code ec;
    fs::directory_iterator it("/proc", ec);
    if (ec)
        return {};
    const uid_t uid = ::getuid();
    // A listing that fails half-way ends the search with what was seen.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().native();
        if (name.empty() || !tn::isAsciiDigit(name[0]))
            continue;
        long value = 0;
        bool ok = true;
        for (char c : name) {
            if (!tn::isAsciiDigit(c) || value > (std::numeric_limits<int>::max() - (c - '0')) / 10) {
                ok = false;
                break;
            }
            value = value * 10 + (c - '0');
        }
        if (!ok)
            continue;
        const int pid = static_cast<int>(value);
        if (!ancestors.contains(parentPid(pid)))
            continue;
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != uid)
            continue;
        const auto cmdline = readLimited(it->path() / "cmdline", kProcReadLimit);
        if (!cmdline)
            continue;
        const std::string program = cmdline->substr(0, cmdline->find('\0'));
        if (program.empty() || program[0] != '/')
            continue;
        // One open serves the type test and the magic: no FIFO is waited on,
        // and what is tested is what is read.
        Fd file(openRegular(program));
        if (file.fd < 0)
            continue;
        if (isInside(program, root))
            continue;
        if (!fdHasMagic(file.fd))
            continue;
        return program;
    }
    return {};
}

fs::path originAppImage(const fs::path& root) {
    if (const char* origin = envValue("TOVRIN_ORIGIN_APPIMAGE"))
        return origin;
    if (const char* appImage = envValue("APPIMAGE"); appImage && !isInside(appImage, root))
        return appImage;
    if (std::getenv("TOVRIN_LAUNCHER_HANDOFF"))
        return findOriginAppImage(root);
    return {};
}

std::string readWholeFile(const fs::path& path) {
    Fd f(openRegular(path));
    if (f.fd < 0)
        return {};
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string writeExclusiveCopy(const fs::path& source, const fs::path& temp, unsigned mode) {
    Fd in(tn::openForReading(source));
    if (in.fd < 0)
        return systemMessage(errno);
    struct stat st {};
    if (!tn::statRegular(in.fd, st))
        return systemMessage(EINVAL);
    return copyFromFd(in.fd, temp, mode);
}

namespace {

std::string copyFromFd(int in, const fs::path& temp, unsigned mode) {
    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0)
        return systemMessage(errno);
    auto failed = [&](int err) {
        ::close(out.fd);
        out.fd = -1;
        ::unlink(temp.c_str());
        return systemMessage(err);
    };
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(errno);
        if (n == 0)
            break;
        if (!writeAll(out.fd, buf, static_cast<std::size_t>(n)))
            return failed(errno ? errno : EIO);
    }
    if (::fchmod(out.fd, static_cast<mode_t>(mode)) != 0)
        return failed(errno);
    if (!tn::syncFd(out.fd))
        return failed(errno);
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return systemMessage(err);
    }
    return {};
}

}  // namespace

std::expected<bool, std::string> replaceOriginAppImage(const fs::path& origin, const fs::path& replacement) {
    auto notAFile = [&] {
        return std::unexpected(fmt::format("{} or {} is not a file", origin.native(), replacement.native()));
    };
    std::error_code ec;
    const fs::path canonOrigin = fs::canonical(origin, ec);
    if (ec)
        return notAFile();
    const fs::path canonReplacement = fs::canonical(replacement, ec);
    if (ec)
        return notAFile();
    // Each file is opened once, without blocking, and everything below (the
    // type, the size, the content, the magic, the mode and the copy) comes from
    // that descriptor: nothing swapped in at the path afterwards is read.
    struct stat originSt {};
    struct stat replacementSt {};
    Fd originFd(openRegular(canonOrigin, &originSt));
    Fd replacementFd(openRegular(canonReplacement, &replacementSt));
    if (originFd.fd < 0 || replacementFd.fd < 0)
        return notAFile();
    if (originSt.st_dev == replacementSt.st_dev && originSt.st_ino == replacementSt.st_ino)
        return false;
    if (originSt.st_size == replacementSt.st_size && sameContent(originFd.fd, replacementFd.fd))
        return false;
    // Only an AppImage is ever replaced, and only by an AppImage: a wrong path
    // in the environment must not overwrite some other file of the user's.
    if (!fdHasMagic(originFd.fd))
        return std::unexpected(fmt::format("{} is not an AppImage", origin.native()));
    if (!fdHasMagic(replacementFd.fd))
        return std::unexpected(fmt::format("{} is not an AppImage", replacement.native()));
    const unsigned mode = originSt.st_mode & 07777;

    const fs::path folder = canonOrigin.parent_path();
    const std::string base = fmt::format(".{}.tovrin-{}", canonOrigin.filename().native(), ::getpid());
    fs::path temp;
    std::string err;
    // The name carries a random part, so nobody can plant something there in
    // advance; should the name exist anyway, another one is drawn.
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        temp = folder / fmt::format("{}-{}", base, randomSuffix());
        err = copyFromFd(replacementFd.fd, temp, mode);
        if (err.empty() || err != systemMessage(EEXIST))
            break;
        // copyFromFd read nothing when the name was taken.
    }
    if (!err.empty())
        return std::unexpected(fmt::format("cannot write {}: {}", temp.native(), err));
    if (::rename(temp.c_str(), canonOrigin.c_str()) != 0) {
        const int renameErr = errno;
        ::unlink(temp.c_str());
        return std::unexpected(
            fmt::format("cannot replace {}: {}", canonOrigin.native(), systemMessage(renameErr)));
    }
    tn::syncFolder(folder);
    return true;
}

}  // namespace tovrin::update
