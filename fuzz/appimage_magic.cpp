// Fuzzes the AppImage tests of the hand-off. The input is written as a file in
// a private temporary folder: the magic test must agree with the bytes at
// offsets 8 to 10, and reading the file whole must give the input back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "run_folder.h"
#include "update/appimage.h"

namespace {

const std::filesystem::path& file() {
    static const std::filesystem::path path =
        tn::fuzz::makeRunFolder("tovrin-fuzz-appimage") / "candidate.AppImage";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tn::fuzz::writeFile(file(), data, size);

    const bool expected = size >= 11 && std::memcmp(data + 8, "AI\x02", 3) == 0;
    if (tovrin::update::hasAppImageMagic(file()) != expected)
        std::abort();
    const std::string whole = tovrin::update::readWholeFile(file());
    if (whole.size() != size || (size > 0 && std::memcmp(whole.data(), data, size) != 0))
        std::abort();
    return 0;
}
