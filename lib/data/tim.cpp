// TIM decoder. Layout in tim.h.
#include "data/tim.h"

#include <array>

#include <fmt/format.h>

#include "data/byte_reader.h"
#include "data/error.h"

namespace tn {
namespace {

constexpr std::uint32_t kModeMask = 0x7;
constexpr std::uint32_t kHasClut = 0x8;
constexpr std::uint32_t kMode4Bit = 0;
constexpr std::uint32_t kMode8Bit = 1;
constexpr std::uint32_t kMode16Bit = 2;
constexpr std::uint64_t kHeaderSize = 8;        // id and flags
constexpr std::uint64_t kBlockHeaderSize = 12;  // length, x, y, width, height
constexpr std::uint64_t kClutWidthAt = 8;
constexpr std::uint64_t kClutRowsAt = 10;
constexpr std::uint64_t kImageWidthAt = 8;
constexpr std::uint64_t kImageHeightAt = 10;

using Rgba = std::array<std::uint8_t, 4>;

Rgba convert(std::uint16_t c) {
    // 5-bit channels widened by a plain shift (full intensity is 248); bit 15
    // takes no part, only the word 0x0000 is transparent.
    return {static_cast<std::uint8_t>((c & 0x1f) << 3), static_cast<std::uint8_t>(((c >> 5) & 0x1f) << 3),
            static_cast<std::uint8_t>(((c >> 10) & 0x1f) << 3), static_cast<std::uint8_t>(c == 0 ? 0 : 255)};
}

// Colours of the first palette row, converted once.
struct Palette {
    std::array<Rgba, 256> rgba{};
    std::array<bool, 256> transparent{};
};

Palette readPalette(const ByteReader& r, std::uint64_t at, std::size_t count) {
    Palette p;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint16_t c = r.u16At(at + 2 * k);
        p.rgba[k] = convert(c);
        p.transparent[k] = c == 0;
    }
    return p;
}

[[noreturn]] void clutTooSmall(std::uint32_t length, std::uint64_t c) {
    throw FormatError(fmt::format("tim: CLUT block size {} too small at offset 0x{:x}", length, c));
}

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

    std::uint64_t image = p + kHeaderSize;
    std::uint64_t palette = 0;
    if ((flags & kHasClut) == 0) {
        if (mode != kMode16Bit)
            needsColours(mode, colours, 0, p);
    } else {
        const std::uint64_t c = p + kHeaderSize;
        const std::uint32_t length = r.u32At(c);
        const std::uint16_t w = r.u16At(c + kClutWidthAt);
        if (length < 2 * std::uint64_t{w} + kBlockHeaderSize)
            clutTooSmall(length, c);
        if (r.u16At(c + kClutRowsAt) == 0)
            clutTooSmall(length, c);
        r.need(c, length);
        if (mode != kMode16Bit && w < colours)
            needsColours(mode, colours, w, p);
        palette = c + kBlockHeaderSize;
        image = c + length;
    }

    const std::uint16_t storedWidth = r.u16At(image + kImageWidthAt);
    const std::uint16_t height = r.u16At(image + kImageHeightAt);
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
    bool transparent = false;

    if (mode == kMode16Bit) {
        for (std::uint64_t i = 0; i < dataSize; i += 2, out += 4) {
            const auto c = static_cast<std::uint16_t>(in[i] | (in[i + 1] << 8));
            const Rgba px = convert(c);
            out[0] = px[0];
            out[1] = px[1];
            out[2] = px[2];
            out[3] = px[3];
            transparent |= c == 0;
        }
    } else {
        // The CLUT check proved that the first row holds every colour an index
        // can reach, inside the buffer.
        const Palette pal = readPalette(r, palette, colours);
        auto put = [&](unsigned k) {
            const Rgba& px = pal.rgba[k];
            out[0] = px[0];
            out[1] = px[1];
            out[2] = px[2];
            out[3] = px[3];
            out += 4;
            transparent |= pal.transparent[k];
        };
        if (mode == kMode8Bit) {
            for (std::uint64_t i = 0; i < dataSize; ++i)
                put(in[i]);
        } else {
            for (std::uint64_t i = 0; i < dataSize; ++i) {
                put(in[i] & 0x0fu);  // left pixel
                put(in[i] >> 4);
            }
        }
    }
    t.hasTransparent = transparent;
    return t;
}

}  // namespace tn
