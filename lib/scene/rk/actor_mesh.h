#pragma once
// The second game's actor mesh block: a skinned actor's point groups and its
// textured primitives, all little-endian, offsets from the block start.
//
//   +0  u16 not read        +2 u16 object count        +4 u32 primitive header offset P
//   +8  object table, 8 bytes an object: u32 points offset (from byte 8), u32 point count
//       point (8 bytes): i16 x, y, z, u16 slot word (bits 0..14 slot, bit 15 shared)
//   P   primitive header (12 bytes): u16 count of group 3, u16 count of group 4,
//       u8 count of group 1, u8 count of group 2, u16 start of groups 2, 3, 4 (from P)
//   groups 1 and 2 (triangles, quads) of 36-byte records from P+12 and P+start2,
//   groups 3 and 4 (triangles, quads) of 40-byte records from P+start3 and P+start4
//   record: u8 flags A, u8 flags B, u16 texture word, 4 x RGB(x) colours at +4,
//           u, v at +20, +24, +28, +30, texture page word at +26,
//           point indices at +32 (4 bytes, or 4 x u16 when flags B bit 7 is set)
#include <cstddef>
#include <cstdint>

#include "data/byte_reader.h"
#include "scene/scene.h"

namespace tn {

// A cursor over an actor block whose reads past the end fail with
// "rk actor: read at 0x{offset:x} past end 0x{size:x}" (offset of the field).
ByteReader rkActorReader(const std::uint8_t* bytes, std::uint64_t size);
// Two u16 halves at offset and offset + 2, low half first, each checked: a
// value whose high half lies past the end is reported at offset + 2.
std::uint32_t readActorU32(const ByteReader& r, std::uint64_t offset);

// The u16 at `offset` of a block of `size` bytes; throws tn::FormatError
// "rk actor: read at 0x{offset:x} past end 0x{size:x}" unless offset + 2 <= size.
std::uint16_t readActorU16(const std::uint8_t* bytes, std::uint64_t size, std::uint64_t offset);
// The u16 at offset 0.
std::uint16_t readActorU16(const std::uint8_t* bytes, std::uint64_t size);
// Two u16 halves at offset and offset + 2, low half first.
std::uint32_t readActorU32(const std::uint8_t* bytes, std::uint64_t size, std::uint64_t offset);

// Decodes one actor mesh block into a model (objects, point slots, meshes)
// with its texture references resolved against the scene's textures and
// texture links; id, base pose and clips stay empty.
ActorModel buildRkActorMesh(const Scene& scene, const std::uint8_t* block, std::uint64_t size);

}  // namespace tn
