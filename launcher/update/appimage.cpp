#include "update/appimage.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "data/ascii.h"
#include "data/durable.h"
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
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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

// Streams both files and compares them; false on any read error.
bool sameContent(const fs::path& a, const fs::path& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        return false;
    std::array<char, 65536> ba{}, bb{};
    while (true) {
        fa.read(ba.data(), ba.size());
        fb.read(bb.data(), bb.size());
        if (fa.gcount() != fb.gcount())
            return false;
        if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
            return false;
        if (fa.gcount() == 0 || fa.eof() || fb.eof())
            return fa.eof() == fb.eof() && !fa.bad() && !fb.bad();
    }
}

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
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0)
        return false;
    std::array<char, kMagicOffset + kAppImageMagic.size()> head{};
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::read(f.fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return std::equal(kAppImageMagic.begin(), kAppImageMagic.end(), head.begin() + kMagicOffset);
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
        std::error_code fileEc;
        if (!fs::is_regular_file(program, fileEc))
            continue;
        if (isInside(program, root))
            continue;
        if (!hasAppImageMagic(program))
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
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string writeExclusiveCopy(const fs::path& source, const fs::path& temp, unsigned mode) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return systemMessage(errno);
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
        const ssize_t n = ::read(in.fd, buf, sizeof buf);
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

std::expected<bool, std::string> replaceOriginAppImage(const fs::path& origin, const fs::path& replacement) {
    std::error_code ec;
    fs::path canonOrigin = fs::canonical(origin, ec);
    if (ec)
        canonOrigin.clear();
    fs::path canonReplacement = fs::canonical(replacement, ec);
    if (ec)
        canonReplacement.clear();
    std::error_code e1, e2;
    if (canonOrigin.empty() || canonReplacement.empty() || !fs::is_regular_file(canonOrigin, e1) ||
        !fs::is_regular_file(canonReplacement, e2))
        return std::unexpected(fmt::format("{} or {} is not a file", origin.native(), replacement.native()));
    if (canonOrigin == canonReplacement)
        return false;
    const auto originSize = fs::file_size(canonOrigin, e1);
    const auto replacementSize = fs::file_size(canonReplacement, e2);
    if (!e1 && !e2 && originSize == replacementSize && sameContent(canonOrigin, canonReplacement))
        return false;
    // Only an AppImage is ever replaced, and only by an AppImage: a wrong path
    // in the environment must not overwrite some other file of the user's.
    if (!hasAppImageMagic(canonOrigin))
        return std::unexpected(fmt::format("{} is not an AppImage", origin.native()));
    if (!hasAppImageMagic(canonReplacement))
        return std::unexpected(fmt::format("{} is not an AppImage", replacement.native()));

    struct stat st {};
    if (::stat(canonOrigin.c_str(), &st) != 0)
        return std::unexpected(fmt::format("{} or {} is not a file", origin.native(), replacement.native()));
    const unsigned mode = st.st_mode & 07777;

    const fs::path folder = canonOrigin.parent_path();
    const std::string base = fmt::format(".{}.tovrin-{}", canonOrigin.filename().native(), ::getpid());
    fs::path temp;
    std::string err;
    // The name carries a random part, so nobody can plant something there in
    // advance; should the name exist anyway, another one is drawn.
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        temp = folder / fmt::format("{}-{}", base, randomSuffix());
        err = writeExclusiveCopy(canonReplacement, temp, mode);
        if (err.empty() || err != systemMessage(EEXIST))
            break;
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
