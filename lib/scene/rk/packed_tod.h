#pragma once
// The second game's packed TOD clips: a TOD file header and frame headers,
// but each packet is one u16 header word (bits 0..7 object id, 8..11 type,
// 12..15 flags) followed by as many u16 values as the type and flags call for.
//
//   +0 u8 0x50, +1 u8 0, +2 u8 resolution, +3 u8 0, +4 u32 frame count
//   frames back to back: +0 u16 not read, +2 u16 packet count, +4 u32 not read, packets
#include <cstdint>

#include "scene/tod.h"

namespace tn {

// The number of u16 values that follow a packed packet's header word.
unsigned packedTodValueCount(std::uint8_t type, std::uint8_t flags);

// Parses one packed clip of exactly `size` bytes. Throws tn::FormatError
// "packed TOD: ..." or the actor readers' "rk actor: read at ..." message.
Tod parsePackedTod(const std::uint8_t* block, std::uint64_t size);

}  // namespace tn
