#pragma once
// Animation clips: the PlayStation TOD format of the first game (read here) and
// the packed variant of the second game (same record, `packed` set).
//
// Unpacked clip, little-endian, offsets from the clip's first byte:
//   +0 u8 file id 0x50, +1 u8 version 0, +2 u16 resolution (1/60 s), +4 u32 frame count
//   frames back to back:
//     +0 u16 frame size in words (header included), +2 u16 packet count, +4 u32 frame number
//     packets back to back:
//       +0 u16 object id, +2 u8 type (low nibble) | flags (high nibble),
//       +3 u8 length in words (header included), +4 data
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tn {

// Packet types that playback understands.
inline constexpr std::uint8_t kTodCoordinate = 1;
inline constexpr std::uint8_t kTodObjectId = 2;
inline constexpr std::uint8_t kTodParent = 3;
inline constexpr std::uint8_t kTodObjectControl = 8;
inline constexpr std::uint8_t kTodBox = 9;
inline constexpr std::uint8_t kTodMark = 10;

struct TodPacket {
    std::uint16_t objectId = 0;
    std::uint8_t type = 0;                 // low nibble of the type byte
    std::uint8_t flags = 0;                // high nibble of the type byte
    std::array<std::int32_t, 9> values{};  // by type; unused slots 0
};

struct Tod {
    std::uint16_t resolution = 0;  // 1/60 s per frame; playback steps every resolution >> 1 ticks
    // First packet of each frame, then the total packet count (frames + 1 entries).
    std::vector<std::uint32_t> frameStarts;
    std::vector<TodPacket> packets;
    bool packed = false;  // packets hold the raw 16-bit fields of a packed clip

    // Frames that the clip holds (one less than the frame-start entries).
    std::size_t frameCount() const { return frameStarts.empty() ? 0 : frameStarts.size() - 1; }
};

// A clip with its id, as an actor model holds it.
struct Animation {
    std::uint16_t id = 0;
    Tod tod;
};

// Reads the unpacked clip at `offset` of data[0, size) into `out` (replacing it).
// Throws tn::FormatError "TOD at 0x{offset:x}: ..." on any fault.
Tod& parseTod(Tod& out, const std::uint8_t* data, std::size_t size, std::size_t offset);

}  // namespace tn
