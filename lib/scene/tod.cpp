// Reader of one unpacked TOD clip. Layout (little-endian, offsets from the clip):
//   header   +0 u8 0x50 | +1 u8 0 | +2 u16 resolution | +4 u32 frame count
//   frame    +0 u16 size in words (header included) | +2 u16 packets | +4 u32 number (unread)
//   packet   +0 u16 object id | +2 u8 type (low nibble), flags (high nibble) | +3 u8 length in words
//   type 1   groups by flag: rotation (0x2) 3 x i16 + 2 pad | scale (0x4) 3 x i16 + 2 pad |
//            translation (0x8) 3 x i32
//   type 2   u16 object number       type 3   u32 parent object id
//   type 9   6 x i16, u16            types 8, 10  no data
// Every field is assembled from single bytes; positions are 64-bit and every
// read is checked against the buffer by subtraction.
#include <fmt/format.h>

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

class TodReader {
  public:
    TodReader(const std::uint8_t* data, std::size_t size, std::uint64_t clip)
        : data_(data), size_(size), clip_(clip) {}

    [[noreturn]] void pastEnd(std::uint64_t n, std::uint64_t at) const {
        throw FormatError(
            fmt::format("TOD at 0x{:x}: {} bytes at 0x{:x} past end (0x{:x})", clip_, n, at, size_));
    }
    [[noreturn]] void shortPacket(unsigned type, std::uint64_t at) const {
        throw FormatError(fmt::format("TOD at 0x{:x}: short type-{} packet at 0x{:x}", clip_, type, at));
    }
    bool fits(std::uint64_t at, std::uint64_t n) const { return at <= size_ && size_ - at >= n; }

    std::uint8_t u8(std::uint64_t at) const {
        if (!fits(at, 1))
            pastEnd(1, at);
        return data_[at];
    }
    std::uint16_t u16(std::uint64_t at) const {
        if (!fits(at, 2))
            pastEnd(2, at);
        return static_cast<std::uint16_t>(data_[at] | (data_[at + 1] << 8));
    }
    // Read as two 16-bit halves, low first.
    std::uint32_t u32(std::uint64_t at) const {
        const std::uint32_t lo = u16(at);
        const std::uint32_t hi = u16(at + 2);
        return lo | (hi << 16);
    }
    std::int32_t s16(std::uint64_t at) const { return static_cast<std::int16_t>(u16(at)); }

    std::uint64_t clip() const { return clip_; }

  private:
    const std::uint8_t* data_;
    std::uint64_t size_;
    std::uint64_t clip_;
};

}  // namespace

Tod& parseTod(Tod& out, const std::uint8_t* data, std::size_t size, std::size_t offset) {
    const TodReader r(data, size, offset);
    if (!r.fits(offset, kClipHeaderSize))
        r.pastEnd(kClipHeaderSize, offset);
    const std::uint8_t id = r.u8(offset);
    const std::uint8_t version = r.u8(offset + 1);
    if (id != kTodFileId || version != 0) {
        throw FormatError(fmt::format("TOD at 0x{:x}: bad id {:02x} {:02x}", r.clip(), id, version));
    }

    // The clip is built aside and moved into `out` at the end: a failure leaves
    // `out` cleared and frees what was read.
    out = Tod{};
    Tod tod;
    tod.resolution = r.u16(offset + 2);
    const std::uint32_t frameCount = r.u32(offset + 4);

    std::uint64_t framePos = offset + kClipHeaderSize;
    for (std::uint32_t i = 0; i < frameCount; ++i) {
        const std::uint16_t frameWords = r.u16(framePos);
        const std::uint16_t packetCount = r.u16(framePos + 2);
        tod.frameStarts.push_back(static_cast<std::uint32_t>(tod.packets.size()));

        std::uint64_t pos = framePos + kFrameHeaderSize;
        for (std::uint32_t p = 0; p < packetCount; ++p) {
            const std::uint16_t objectId = r.u16(pos);
            const std::uint16_t typeLen = r.u16(pos + 2);
            const std::uint8_t typeByte = static_cast<std::uint8_t>(typeLen & 0xff);
            const std::uint64_t length = static_cast<std::uint64_t>(typeLen >> 8) * 4;
            if (length == 0) {
                throw FormatError(fmt::format("TOD at 0x{:x}: zero-length packet at 0x{:x}", r.clip(), pos));
            }
            if (!r.fits(pos, length))
                r.pastEnd(length, pos);

            TodPacket packet;
            packet.objectId = objectId;
            packet.type = typeByte & 0x0f;
            packet.flags = static_cast<std::uint8_t>(typeByte >> 4);
            bool keep = true;
            switch (packet.type) {
                case kTodCoordinate: {
                    std::uint64_t used = kPacketHeaderSize;
                    if (packet.flags & 0x2) {
                        if (length - used < kRotationGroup)
                            r.shortPacket(packet.type, pos);
                        for (int k = 0; k < 3; ++k)
                            packet.values[k] = r.s16(pos + used + 2 * k);
                        used += kRotationGroup;
                    }
                    if (packet.flags & 0x4) {
                        if (length - used < kScaleGroup)
                            r.shortPacket(packet.type, pos);
                        for (int k = 0; k < 3; ++k)
                            packet.values[3 + k] = r.s16(pos + used + 2 * k);
                        used += kScaleGroup;
                    }
                    if (packet.flags & 0x8) {
                        if (length - used < kTranslationGroup)
                            r.shortPacket(packet.type, pos);
                        for (int k = 0; k < 3; ++k) {
                            packet.values[6 + k] = static_cast<std::int32_t>(r.u32(pos + used + 4 * k));
                        }
                    }
                    break;
                }
                case kTodObjectId:
                    if (length < kIdPacketSize)
                        r.shortPacket(packet.type, pos);
                    packet.values[0] = r.u16(pos + 4);
                    break;
                case kTodParent:
                    if (length < kIdPacketSize)
                        r.shortPacket(packet.type, pos);
                    packet.values[0] = static_cast<std::int32_t>(r.u32(pos + 4));
                    break;
                case kTodBox:
                    if (length < kBoxPacketSize)
                        r.shortPacket(packet.type, pos);
                    for (int k = 0; k < 6; ++k)
                        packet.values[k] = r.s16(pos + 4 + 2 * k);
                    packet.values[6] = r.u16(pos + 16);
                    break;
                case kTodObjectControl:
                case kTodMark:
                    break;
                default:
                    keep = false;  // types 0, 4-7, 11-15 are not stored
                    break;
            }
            if (keep)
                tod.packets.push_back(packet);
            pos += length;
        }

        if (pos - framePos != static_cast<std::uint64_t>(frameWords) * 4) {
            throw FormatError(fmt::format("TOD at 0x{:x}: frame {} size mismatch", r.clip(), i));
        }
        framePos = pos;
    }
    tod.frameStarts.push_back(static_cast<std::uint32_t>(tod.packets.size()));
    out = std::move(tod);
    return out;
}

}  // namespace tn
