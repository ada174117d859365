#pragma once
// A private temporary folder for the fuzz targets that feed their input to a
// reader as a file, and the write of the input into it.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tn::fuzz {

// Makes "<temp>/<prefix>-XXXXXX" (mode 0700, through mkdtemp) and removes it
// with all it holds when the run ends; aborts when it cannot be made.
inline std::filesystem::path makeRunFolder(const std::string& prefix) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    // Complete before the handler is registered, so it is destroyed after
    // the handler has run at exit.
    static std::vector<std::string> made;
    static const bool registered = [] {
        std::atexit([] {
            for (const std::string& folder : made) {
                std::error_code ec;
                fs::remove_all(folder, ec);
            }
        });
        return true;
    }();
    (void)registered;
    made.push_back(pattern);
    return fs::path(pattern);
}

// Writes `size` bytes to `path`, replacing what was there; aborts on any
// failure, since a target that reads a short file would test nothing.
inline void writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        std::abort();
}

}  // namespace tn::fuzz
