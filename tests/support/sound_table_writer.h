#pragma once
// Fixture writer for a level's sound definition records (8 bytes in the
// first game, 12 in the second) and its sound tables (u32 count, then
// records of 16 eight-byte entries).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/audio/sound_def.h"
#include "game/audio/sound_table.h"

namespace tn::test {

// One level record in the game's form; the first game's form keeps only the
// low bytes of volume and chance and has no range.
std::vector<std::uint8_t> soundDefRecord(const game::SoundDef& def, bool secondGame);

// A sound table holding the entries, padded with zero entries to whole
// records; count overrides the stored record count.
std::vector<std::uint8_t> soundTable(std::span<const game::SoundTableEntry> entries,
                                     std::optional<std::uint32_t> count = std::nullopt);

}  // namespace tn::test
