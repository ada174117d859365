#pragma once
// Writes PlayStation TIM images for tests: modes 0, 1 and 2 (or any stored
// mode number), with or without a CLUT block, every header field settable so
// that a test can break one of them.
//
//   auto tim = writeTim(tim4Bit(4, 1, {0, 1, 2, 3}, palette16));
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tn::test {

struct TimImage {
    std::uint32_t id = 0x10;
    std::uint32_t mode = 2;        // flags bits 0-2
    std::uint32_t extraFlags = 0;  // further flag bits (bit 3 is set from `clut`)
    bool clut = false;
    std::uint16_t clutX = 0, clutY = 0;
    std::uint16_t clutWidth = 0;              // colours per row
    std::uint16_t clutHeight = 1;             // rows
    std::vector<std::uint16_t> palette;       // written as given (normally width x height words)
    std::size_t clutPadding = 0;              // zero bytes written after the palette
    std::optional<std::uint32_t> clutLength;  // stored length; default: the block as written
    std::uint16_t x = 0, y = 0;
    std::uint16_t storedWidth = 0;  // in 16-bit units
    std::uint16_t height = 0;
    std::vector<std::uint8_t> pixels;          // image data as stored
    std::optional<std::uint32_t> imageLength;  // default: 12 + pixel bytes
};

// The TIM's bytes.
std::vector<std::uint8_t> writeTim(const TimImage& tim);

// Offsets inside a written TIM (from its start); the image block lies where
// the writer put it, whatever the stored CLUT length says.
inline constexpr std::size_t kTimFlagsAt = 4;
inline constexpr std::size_t kTimClutAt = 8;
std::size_t timImageBlockAt(const TimImage& tim);

// Images from logical pixels. Widths are in pixels and must be a multiple of
// 4 (4-bit), 2 (8-bit) or 1 (16-bit). Indexed images get a one-row CLUT of the
// palette given.
TimImage tim4Bit(int width, int height, const std::vector<std::uint8_t>& indices,
                 std::vector<std::uint16_t> palette);
TimImage tim8Bit(int width, int height, const std::vector<std::uint8_t>& indices,
                 std::vector<std::uint16_t> palette);
TimImage tim16Bit(int width, int height, const std::vector<std::uint16_t>& words);

// The 5-bit channels of a colour word.
constexpr std::uint16_t timColour(unsigned r, unsigned g, unsigned b, bool semi = false) {
    return static_cast<std::uint16_t>((r & 0x1f) | ((g & 0x1f) << 5) | ((b & 0x1f) << 10) |
                                      (semi ? 0x8000 : 0));
}

}  // namespace tn::test
