#include "data/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <fmt/format.h>

#include "data/unique_fd.h"

namespace tn {

namespace {

using Fd = UniqueFd;

bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) throw std::runtime_error("cannot open " + path.native());
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        throw std::runtime_error("cannot size " + path.native());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t r = ::read(f.fd, bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) throw std::runtime_error("cannot read " + path.native());
        got += static_cast<std::size_t>(r);
    }
    return bytes;
}

std::filesystem::path atomicTempPath(const std::filesystem::path& target) {
    return std::filesystem::path(fmt::format("{}.tmp{}", target.native(), ::getpid()));
}

std::string writeFileAtomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    const std::filesystem::path tmp = atomicTempPath(target);
    {
        Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (f.fd < 0 || !writeAll(f.fd, bytes.data(), bytes.size()) || ::fsync(f.fd) != 0) {
            if (f.fd >= 0) std::filesystem::remove(tmp, ec);
            return "cannot write " + tmp.native();
        }
        if (::close(f.fd) != 0) {
            f.fd = -1;
            std::filesystem::remove(tmp, ec);
            return "cannot write " + tmp.native();
        }
        f.fd = -1;
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        std::filesystem::remove(tmp, ec);
        return "cannot replace " + target.native();
    }
    // Make the rename itself durable.
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd >= 0) ::fsync(d.fd);
    return {};
}

std::string writeFileAtomic(const std::filesystem::path& target, std::string_view text) {
    return writeFileAtomic(
        target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace tn
