#pragma once
// Sprite models of the first game: a model block (scene/orl/models.h) whose
// primitive streams hold 0x64 groups, one 16-byte sprite entry per part:
//   +0 u16 count (first entry of the group), +2 u8 flags (bit 3 semi-transparent),
//   +3 u8 type 0x64, +4 u16 not read, +6 u16 tpage word (bits 5-6 semi-transparency
//   mode), +8 u8, +9 u8, +10 u16 texture id, +12 u16, +14 u16
#include <cstdint>
#include <vector>

namespace tn {

struct SpritePart {
    std::uint8_t flags = 0;  // entry +2; bit 3 semi-transparent
    std::int16_t tpage = 0;  // entry +6
    std::uint8_t entryByte8 = 0;
    std::uint8_t entryByte9 = 0;
    std::uint16_t textureId = 0;  // entry +10
    std::uint16_t entryWord12 = 0;
    std::uint16_t entryWord14 = 0;
};
static_assert(sizeof(SpritePart) == 12);

inline constexpr std::uint64_t kOrlSpriteEntrySize = 16;

// The parts of the sprite model at [offset, offset + length) of section 4, in
// stream order. Throws tn::FormatError "sprite model 0x{:x} outside section 4",
// "sprite model 0x{:x}: bad group 0x{:02x}" or the reader's past-end message.
std::vector<SpritePart> parseSpriteModel(const std::uint8_t* section, std::uint64_t sectionSize,
                                         std::uint64_t offset, std::uint64_t length);

}  // namespace tn
