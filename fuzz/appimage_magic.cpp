// Fuzzes the AppImage tests of the hand-off. The input is written as a file in
// a private temporary folder: the magic test must agree with the bytes at
// offsets 8 to 10, and reading the file whole must give the input back.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "update/appimage.h"

namespace {

namespace fs = std::filesystem;

const fs::path& file() {
    static const fs::path path = [] {
        std::string pattern = (fs::temp_directory_path() / "tovrin-fuzz-appimage-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        // The folder goes when the run ends.
        static std::string made;
        made = pattern;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(made, ec);
        });
        return fs::path(pattern) / "candidate.AppImage";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(file().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);

    const bool expected = size >= 11 && std::memcmp(data + 8, "AI\x02", 3) == 0;
    if (tovrin::update::hasAppImageMagic(file()) != expected)
        std::abort();
    const std::string whole = tovrin::update::readWholeFile(file());
    if (whole.size() != size || (size > 0 && std::memcmp(whole.data(), data, size) != 0))
        std::abort();
    return 0;
}
