#pragma once
// Minimal PNG files for tests: 8-bit RGBA, no filtering, the image data in
// stored (uncompressed) deflate blocks, so no compression library is needed.
#include <cstdint>
#include <span>
#include <vector>

namespace tn::test {

// A PNG file of `width` x `height` RGBA pixels (4 bytes each, row by row).
std::vector<std::uint8_t> pngFile(std::uint32_t width, std::uint32_t height,
                                  std::span<const std::uint8_t> rgba);

// A PNG file that declares `width` x `height` RGBA pixels but holds no image
// data (signature, IHDR, an empty IDAT, IEND): enough for a reader's size
// check, which must refuse it before decoding anything.
std::vector<std::uint8_t> pngHeaderOnly(std::uint32_t width, std::uint32_t height);

}  // namespace tn::test
