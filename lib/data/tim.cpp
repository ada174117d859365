// TIM decoder. Layout in tim.h.
#include "data/tim.h"

#include <array>

#include <fmt/format.h>

#include "data/byte_reader.h"
#include "data/error.h"
#include "data/tim_pixels.h"

namespace tn {
namespace {

constexpr std::uint32_t kModeMask = 0x7;
constexpr std::uint32_t kHasClut = 0x8;
constexpr std::uint32_t kMode4Bit = 0;
constexpr std::uint32_t kMode8Bit = 1;
constexpr std::uint32_t kMode16Bit = 2;
constexpr std::uint64_t kTimHeaderSize = 8;     // id and flags
constexpr std::uint64_t kBlockHeaderSize = 12;  // length, x, y, width, height
// Field offsets inside a block, counted from the block's start: the colour count or image width
// sits at +8 and the row count or height at +10, after the u32 length and the u16 x and y.
constexpr std::uint64_t kClutWidthAt = 8;
constexpr std::uint64_t kClutRowsAt = 10;
constexpr std::uint64_t kImageWidthAt = 8;
constexpr std::uint64_t kImageHeightAt = 10;

// Thrown when the stated length cannot hold the 12-byte header and one row of w colours, or when
// the CLUT claims zero rows.
[[noreturn]] void clutTooSmall(std::uint32_t length, std::uint64_t c) {
    throw FormatError(fmt::format("tim: CLUT block size {} too small at offset 0x{:x}", length, c));
}

// Thrown for an indexed mode with no CLUT (has 0) or with fewer colours per row than its indices
// can reach.
[[noreturn]] void needsColours(std::uint32_t mode, unsigned needed, unsigned has, std::uint64_t p) {
    throw FormatError(
        fmt::format("tim: mode {} needs {} CLUT colours, has {} (offset 0x{:x})", mode, needed, has, p));
}

}  // namespace

Texture decodeTim(const std::uint8_t* data, std::size_t size, std::size_t offset, std::string&& name) {
    // Every need() below is a 64-bit test against the buffer's end; each
    // offset is formed only from values already proven to lie inside it.
    const ByteReader r(data, size, "tim");
    const std::uint64_t p = offset;
    if (r.u32At(p) != kTimId)
        throw FormatError(fmt::format("tim: no TIM id at offset 0x{:x}", p));
    const std::uint32_t flags = r.u32At(p + 4);
    const std::uint32_t mode = flags & kModeMask;
    if (mode > kMode16Bit) {
        throw FormatError(fmt::format("tim: unsupported pixel mode {} at offset 0x{:x}", mode, p));
    }
    const unsigned colours = mode == kMode4Bit ? 16 : 256;  // colours an index can reach

    std::uint64_t image = p + kTimHeaderSize;
    std::uint64_t palette = 0;
    if ((flags & kHasClut) == 0) {
        if (mode != kMode16Bit)
            needsColours(mode, colours, 0, p);
    } else {
        const std::uint64_t c = p + kTimHeaderSize;
        const std::uint32_t length = r.u32At(c);
        const std::uint16_t w = r.u16At(c + kClutWidthAt);
        // The sum is done in 64 bits. For example, w = 16 needs a length of at least 2 * 16 + 12 =
        // 44 bytes.
        if (length < 2 * std::uint64_t{w} + kBlockHeaderSize)
            clutTooSmall(length, c);
        if (r.u16At(c + kClutRowsAt) == 0)
            clutTooSmall(length, c);
        // The whole block must lie inside the buffer before `length` is used to place the image
        // block.
        r.need(c, length);
        // A 16-bit image may carry a CLUT; it is skipped without a colour-count check.
        if (mode != kMode16Bit && w < colours)
            needsColours(mode, colours, w, p);
        palette = c + kBlockHeaderSize;
        image = c + length;
    }

    const std::uint16_t storedWidth = r.u16At(image + kImageWidthAt);
    const std::uint16_t height = r.u16At(image + kImageHeightAt);
    // The stored width counts 16-bit units. For example, storedWidth 32 gives 128 pixels in 4-bit
    // mode, 64 in 8-bit mode and 32 in 16-bit mode.
    const std::uint32_t width = std::uint32_t{storedWidth} * (mode == kMode4Bit   ? 4u
                                                              : mode == kMode8Bit ? 2u
                                                                                  : 1u);
    if (width == 0 || height == 0)
        throw FormatError(fmt::format("tim: empty image at offset 0x{:x}", image));
    // 65535 x 65535 x 2 does not fit 32 bits.
    const std::uint64_t dataSize = std::uint64_t{storedWidth} * height * 2;
    const std::uint64_t pixelsAt = image + kBlockHeaderSize;
    r.need(pixelsAt, dataSize);
    const std::uint8_t* in = data + pixelsAt;

    Texture t;
    t.name = std::move(name);
    t.width = static_cast<std::int32_t>(width);
    t.height = height;
    t.rgba.resize(std::size_t{width} * height * 4);
    std::uint8_t* out = t.rgba.data();
    // The vector form lets timpixels pick an AVX2 or AVX-512 loop when the CPU has it, and the
    // plain loop otherwise.
    constexpr LoopForm form = LoopForm::vector;
    if (mode == kMode16Bit) {
        t.hasTransparent = timpixels::convertWords(in, std::size_t{width} * height, out, form);
    } else {
        // Colours of the first palette row, converted once. The CLUT check
        // proved that the row holds every colour an index can reach, inside
        // the buffer.
        std::array<std::uint32_t, 256> pal{};
        // Only the reachable entries are filled. The rest stay zero, and no index can select them.
        for (unsigned k = 0; k < colours; ++k)
            pal[k] = timpixels::convert(r.u16At(palette + 2 * k));
        if (mode == kMode8Bit)
            t.hasTransparent =
                timpixels::convertIndices8(in, std::size_t{width} * height, pal.data(), out, form);
        else
            t.hasTransparent = timpixels::convertIndices4(in, dataSize, pal.data(), out, form);
    }
    return t;
}

}  // namespace tn
