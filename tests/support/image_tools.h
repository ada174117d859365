#pragma once
// Outside checks of image files: ImageMagick (convert, compare) and pngfix,
// all installed by the test command.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tn::test {

// Runs ImageMagick's convert with the given arguments (already shell-quoted);
// throws std::runtime_error when it fails.
void magickConvert(const std::string& arguments);

// The pixels of an image file as ImageMagick decodes them: 8-bit RGBA, rows
// from the top, alpha 255 where the file has none.
std::vector<std::uint8_t> magickRgba(const std::filesystem::path& file);

// The number of pixels in which two images differ ("compare -metric AE").
long magickDifferentPixels(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether pngfix finds the file a valid PNG (signature, chunk CRCs, zlib
// stream and its checksum).
bool pngfixAccepts(const std::filesystem::path& file);

// The fields of a PNG file's IHDR chunk, read from its fixed place after the
// signature (for checking what an outside tool wrote).
struct PngHeaderFields {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int interlace = 0;   // 1 for Adam7
};
PngHeaderFields pngHeaderFields(const std::filesystem::path& file);

}  // namespace tn::test
