#pragma once
// PlayStation TIM images, as both games store their textures.
//
// Layout (little-endian, offsets from the image start P):
//   P+0   u32 id 0x10
//   P+4   u32 flags: bits 0-2 pixel mode (0 4-bit indexed, 1 8-bit indexed,
//         2 16-bit direct), bit 3 a CLUT block follows
//   CLUT block (when bit 3 is set), at C = P+8:
//         u32 block length (from C, header included), u16 x, u16 y,
//         u16 colours per row, u16 rows, colour words from C+12
//   image block, at I = C + block length (or P+8 without a CLUT):
//         u32 length, u16 x, u16 y, u16 width in 16-bit units, u16 height,
//         pixel data from I+12 (4-bit: two pixels a byte, low nibble first)
// A colour word holds 5 bits each of red, green and blue (bits 0-4, 5-9,
// 10-14) and the semi-transparency bit 15; the word 0x0000 is transparent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/texture.h"

namespace tn {

inline constexpr std::uint32_t kTimId = 0x10;

// Decodes the TIM at `offset` of the buffer into 8-bit RGBA (channels x << 3,
// alpha 0 for the word 0x0000, 255 otherwise; only the first palette row is
// used). `name` is moved into the result only on success. Throws
// tn::FormatError "tim: ...".
Texture decodeTim(const std::uint8_t* data, std::size_t size, std::size_t offset, std::string&& name);

}  // namespace tn
