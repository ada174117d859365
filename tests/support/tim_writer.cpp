/*
 * Serialises a TimImage field by field into TIM bytes and builds TimImages from logical pixels;
 * the builders fill the fields that writeTim then emits, and timImageBlockAt repeats writeTim's
 * layout so that tests can find the image block.
 */
#include "support/tim_writer.h"

#include <stdexcept>

#include "support/byte_writer.h"

namespace tn::test {

namespace {
std::size_t clutBlockSize(const TimImage& tim) {
    // The 12 bytes of length, x, y, width and height, two bytes a colour, then the padding: a
    // 16-colour palette with no padding gives 44 bytes.
    return 12 + 2 * tim.palette.size() + tim.clutPadding;
}
}  // namespace

std::size_t timImageBlockAt(const TimImage& tim) {
    return tim.clut ? kTimClutAt + clutBlockSize(tim) : kTimClutAt;
}

std::vector<std::uint8_t> writeTim(const TimImage& tim) {
    ByteWriter w;
    // Bits above 2 of mode are dropped, and bit 3 is set whenever clut is, whatever extraFlags
    // holds.
    w.u32(tim.id).u32((tim.mode & 7u) | tim.extraFlags | (tim.clut ? 8u : 0u));
    if (tim.clut) {
        w.u32(tim.clutLength.value_or(static_cast<std::uint32_t>(clutBlockSize(tim))));
        w.u16(tim.clutX).u16(tim.clutY).u16(tim.clutWidth).u16(tim.clutHeight);
        for (std::uint16_t c : tim.palette)
            w.u16(c);
        w.zeros(tim.clutPadding);
    }
    w.u32(tim.imageLength.value_or(static_cast<std::uint32_t>(12 + tim.pixels.size())));
    w.u16(tim.x).u16(tim.y).u16(tim.storedWidth).u16(tim.height);
    w.raw(tim.pixels);
    return w.bytes;
}

namespace {

TimImage indexed(std::uint32_t mode, int width, int height, int perUnit, std::vector<std::uint16_t> palette) {
    if (width % perUnit != 0)
        throw std::invalid_argument("TIM width not a multiple of the pixels per unit");
    TimImage t;
    t.mode = mode;
    t.clut = true;
    t.clutWidth = static_cast<std::uint16_t>(palette.size());
    t.clutHeight = 1;
    t.palette = std::move(palette);
    // Worked: a 4-bit image 8 pixels wide stores width 2, as each 16-bit unit holds four pixels.
    t.storedWidth = static_cast<std::uint16_t>(width / perUnit);
    t.height = static_cast<std::uint16_t>(height);
    return t;
}

}  // namespace

TimImage tim4Bit(int width, int height, const std::vector<std::uint8_t>& indices,
                 std::vector<std::uint16_t> palette) {
    TimImage t = indexed(0, width, height, 4, std::move(palette));
    // Indices pair up low nibble first, so {1, 2} packs to 0x21; an odd trailing index is dropped.
    for (std::size_t i = 0; i + 1 < indices.size(); i += 2)
        t.pixels.push_back(static_cast<std::uint8_t>((indices[i] & 0xf) | ((indices[i + 1] & 0xf) << 4)));
    return t;
}

TimImage tim8Bit(int width, int height, const std::vector<std::uint8_t>& indices,
                 std::vector<std::uint16_t> palette) {
    TimImage t = indexed(1, width, height, 2, std::move(palette));
    t.pixels = indices;
    return t;
}

TimImage tim16Bit(int width, int height, const std::vector<std::uint16_t>& words) {
    TimImage t;
    t.mode = 2;
    t.storedWidth = static_cast<std::uint16_t>(width);
    t.height = static_cast<std::uint16_t>(height);
    ByteWriter w;
    for (std::uint16_t c : words)
        w.u16(c);
    t.pixels = std::move(w.bytes);
    return t;
}

}  // namespace tn::test
