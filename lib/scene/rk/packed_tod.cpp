/*
 * Parses a packed TOD clip into a Tod. It checks the 8-byte header, then walks the frames back to
 * back, reading each packet's header word and as many u16 values as packedTodValueCount derives
 * from its type and flags. frameStarts gets the index of each frame's first packet plus one
 * closing entry, so frame f spans packets frameStarts[f] up to frameStarts[f + 1]. The block must
 * be consumed to its last byte, or the parse throws.
 */
#include "scene/rk/packed_tod.h"

#include <fmt/format.h>
#include <bit>

#include "data/byte_reader.h"
#include "data/error.h"
#include "scene/rk/actor_mesh.h"

namespace tn {
namespace {

constexpr std::uint64_t kHeaderSize = 8;
constexpr std::uint64_t kFrameHeaderSize = 8;
constexpr std::uint8_t kFileId = 0x50;

}  // namespace

unsigned packedTodValueCount(std::uint8_t type, std::uint8_t flags) {
    const bool b12 = flags & 1, b13 = flags & 2, b14 = flags & 4, b15 = flags & 8;
    switch (type) {
        case 1:
        case 13:
            // Bits 13..15 each add three values, and bit 12 adds two only when bit 15 is clear.
            // For example, flags 0b0101 (bits 12 and 14) give 3 * 1 + 2 = 5 values.
            return 3u * (b13 + b14 + b15) + ((b12 && !b15) ? 2u : 0u);
        case 2:
        case 3:
        case 12:
            return 1;
        case 4:
        case 7:
            return 4;
        case 6:
        case 14:
            return 2;
        case 9:
            return b12 ? 4 : 7;
        case 11: {
            // Only bits 13..15 are counted, with odd counts rounded up: flags 0xe gives k = 3 and
            // (9 + 1) / 2 = 5 values, k = 1 gives 2, and k = 0 gives none.
            const unsigned k = static_cast<unsigned>(std::popcount(static_cast<unsigned>(flags & 0xe)));
            return (3 * k + 1) / 2;
        }
        default:  // 0, 5, 8, 10, 15
            return 0;
    }
}

Tod parsePackedTod(const std::uint8_t* block, std::uint64_t size) {
    // The 16-bit fields fail as the actor readers do; the header has its own message.
    const ByteReader r = rkActorReader(block, size);
    // Byte 0 must be the file id and bytes 1 and 3 must be zero; byte 2 is kept as the resolution.
    if (!r.fits(0, kHeaderSize) || r.u8At(0) != kFileId || r.u8At(1) != 0 || r.u8At(3) != 0) {
        throw FormatError("packed TOD: bad header");
    }
    Tod tod;
    tod.packed = true;
    tod.resolution = r.u8At(2);
    const std::uint32_t frames = readActorU32(r, 4);

    // The frame header's size and number are not read, so the last frame
    // header may end past the block; the consumption check below reports it.
    std::uint64_t o = kHeaderSize;
    for (std::uint64_t f = 0; f < frames; ++f) {
        // The frame header is not bounds-checked as a whole; only this packet count is read, and
        // it fails through the actor reader if it lies past the block.
        const std::uint16_t packets = r.u16At(o + 2);
        tod.frameStarts.push_back(static_cast<std::uint32_t>(tod.packets.size()));
        o += kFrameHeaderSize;
        for (std::uint32_t k = 0; k < packets; ++k) {
            const std::uint16_t word = r.u16At(o);
            TodPacket p;
            // Word 0x3105 splits into object 5, type 1 and flags 3.
            p.objectId = static_cast<std::uint16_t>(word & 0xff);
            p.type = static_cast<std::uint8_t>((word >> 8) & 0xf);
            p.flags = static_cast<std::uint8_t>(word >> 12);
            const unsigned n = packedTodValueCount(p.type, p.flags);
            for (unsigned v = 0; v < n; ++v)
                p.values[v] = r.u16At(o + 2 + 2 * v);
            tod.packets.push_back(p);
            // Each packet advances past its 2-byte header word and its n values, so the next
            // header word follows directly.
            o += 2 + 2 * static_cast<std::uint64_t>(n);
        }
    }
    // A frame count or packet count that does not match the block shows up here as leftover or
    // overrun bytes.
    if (o != size)
        throw FormatError(fmt::format("packed TOD: parsed 0x{:x} of 0x{:x} bytes", o, size));
    // This closing entry lets the last frame's range be found the same way as every other frame's.
    tod.frameStarts.push_back(static_cast<std::uint32_t>(tod.packets.size()));
    return tod;
}

}  // namespace tn
