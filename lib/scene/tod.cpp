// Reader of one unpacked TOD clip. Layout (little-endian, offsets from the clip):
//   header   +0 u8 0x50 | +1 u8 0 | +2 u16 resolution | +4 u32 frame count
//   frame    +0 u16 size in words (header included) | +2 u16 packets | +4 u32 number (unread)
//   packet   +0 u16 object id | +2 u8 type (low nibble), flags (high nibble) | +3 u8 length in words
//   type 1   groups by flag: rotation (0x2) 3 x i16 + 2 pad | scale (0x4) 3 x i16 + 2 pad |
//            translation (0x8) 3 x i32
//   type 2   u16 object number       type 3   u32 parent object id
//   type 9   6 x i16, u16            types 8, 10  no data
// All reads go through the byte cursor. The clip's cursor is cut from the
// buffer at the clip offset, so its base is the clip offset and a read past
// the end reports the absolute offset and the buffer's size; each packet gets
// a child cursor over its own length, against which the groups that its type
// announces are measured.
#include <fmt/format.h>

#include "data/byte_reader.h"
#include "data/error.h"
#include "scene/tod.h"

namespace tn {

namespace {

constexpr std::uint8_t kTodFileId = 0x50;
constexpr std::uint64_t kClipHeaderSize = 8;
constexpr std::uint64_t kFrameHeaderSize = 8;
constexpr std::uint64_t kPacketHeaderSize = 4;
constexpr std::uint64_t kRotationGroup = 8;
constexpr std::uint64_t kScaleGroup = 8;
constexpr std::uint64_t kTranslationGroup = 12;
constexpr std::uint64_t kIdPacketSize = 8;
constexpr std::uint64_t kBoxPacketSize = 18;

// Coordinate packet flags: which groups follow the header, in this order.
constexpr std::uint8_t kHasRotation = 0x2;
constexpr std::uint8_t kHasScale = 0x4;
constexpr std::uint8_t kHasTranslation = 0x8;

// The cursors' label is "TOD at 0x{clip offset:x}"; offsets in messages are
// absolute in the buffer, and the end is the buffer's size.
std::string todPastEnd(const ByteReader& r, std::uint64_t offset, std::uint64_t n) {
    return fmt::format("{}: {} bytes at 0x{:x} past end (0x{:x})", r.label(), n, r.base() + offset,
                       r.base() + r.size());
}

[[noreturn]] void shortPacket(const ByteReader& clip, unsigned type, std::uint64_t at) {
    throw FormatError(
        fmt::format("{}: short type-{} packet at 0x{:x}", clip.label(), type, clip.base() + at));
}

// The packet's values by type; false for the types that are not stored.
bool readPacket(const ByteReader& clip, std::uint64_t at, const ByteReader& packet, TodPacket& out) {
    switch (out.type) {
        case kTodCoordinate: {
            std::uint64_t used = kPacketHeaderSize;
            if (out.flags & kHasRotation) {
                if (!packet.fits(used, kRotationGroup))
                    shortPacket(clip, out.type, at);
                for (std::uint64_t k = 0; k < 3; ++k)
                    out.values[k] = packet.i16At(used + 2 * k);
                used += kRotationGroup;
            }
            if (out.flags & kHasScale) {
                if (!packet.fits(used, kScaleGroup))
                    shortPacket(clip, out.type, at);
                for (std::uint64_t k = 0; k < 3; ++k)
                    out.values[3 + k] = packet.i16At(used + 2 * k);
                used += kScaleGroup;
            }
            if (out.flags & kHasTranslation) {
                if (!packet.fits(used, kTranslationGroup))
                    shortPacket(clip, out.type, at);
                for (std::uint64_t k = 0; k < 3; ++k)
                    out.values[6 + k] = packet.i32At(used + 4 * k);
            }
            return true;
        }
        case kTodObjectId:
            if (!packet.fits(0, kIdPacketSize))
                shortPacket(clip, out.type, at);
            out.values[0] = packet.u16At(4);
            return true;
        case kTodParent:
            if (!packet.fits(0, kIdPacketSize))
                shortPacket(clip, out.type, at);
            out.values[0] = packet.i32At(4);
            return true;
        case kTodBox:
            if (!packet.fits(0, kBoxPacketSize))
                shortPacket(clip, out.type, at);
            for (std::uint64_t k = 0; k < 6; ++k)
                out.values[k] = packet.i16At(4 + 2 * k);
            out.values[6] = packet.u16At(16);
            return true;
        case kTodObjectControl:
        case kTodMark:
            return true;
        default:  // types 0, 4-7, 11-15 are not stored
            return false;
    }
}

}  // namespace

Tod& parseTod(Tod& out, const std::uint8_t* data, std::size_t size, std::size_t offset) {
    const ByteReader buffer(std::span<const std::uint8_t>(data, size), fmt::format("TOD at 0x{:x}", offset),
                            todPastEnd);
    buffer.need(offset, kClipHeaderSize);
    // From here on positions are relative to the clip.
    const ByteReader clip = buffer.subAt(offset, size - offset);
    const std::uint8_t id = clip.u8At(0);
    const std::uint8_t version = clip.u8At(1);
    if (id != kTodFileId || version != 0) {
        throw FormatError(fmt::format("{}: bad id {:02x} {:02x}", clip.label(), id, version));
    }

    // The clip is built aside and moved into `out` at the end: a failure leaves
    // `out` cleared and frees what was read.
    out = Tod{};
    Tod tod;
    tod.resolution = clip.u16At(2);
    const std::uint32_t frameCount = clip.u32At(4);

    // Positions are walked by hand rather than with the cursor's own offset:
    // a frame's unread frame number may lie past the buffer's end, and only
    // the fields that are read must fit.
    std::uint64_t framePos = kClipHeaderSize;
    for (std::uint32_t i = 0; i < frameCount; ++i) {
        const std::uint16_t frameWords = clip.u16At(framePos);
        const std::uint16_t packetCount = clip.u16At(framePos + 2);
        tod.frameStarts.push_back(static_cast<std::uint32_t>(tod.packets.size()));

        std::uint64_t pos = framePos + kFrameHeaderSize;
        for (std::uint32_t p = 0; p < packetCount; ++p) {
            TodPacket packet;
            packet.objectId = clip.u16At(pos);
            // The type and length bytes are read as one 16-bit field.
            const std::uint16_t typeLength = clip.u16At(pos + 2);
            const auto typeByte = static_cast<std::uint8_t>(typeLength & 0xff);
            const std::uint64_t length = static_cast<std::uint64_t>(typeLength >> 8) * 4;
            if (length == 0) {
                throw FormatError(
                    fmt::format("{}: zero-length packet at 0x{:x}", clip.label(), clip.base() + pos));
            }
            const ByteReader body = clip.subAt(pos, length);
            packet.type = typeByte & 0x0f;
            packet.flags = static_cast<std::uint8_t>(typeByte >> 4);
            if (readPacket(clip, pos, body, packet))
                tod.packets.push_back(packet);
            pos += length;
        }

        if (pos - framePos != static_cast<std::uint64_t>(frameWords) * 4) {
            throw FormatError(fmt::format("{}: frame {} size mismatch", clip.label(), i));
        }
        framePos = pos;
    }
    tod.frameStarts.push_back(static_cast<std::uint32_t>(tod.packets.size()));
    out = std::move(tod);
    return out;
}

}  // namespace tn
