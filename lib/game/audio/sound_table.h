#pragma once
// A level's sound table (effects or speech):
//   0    u32 count (little-endian)
//   4    count records of 128 bytes, each 16 entries of 8 bytes:
//          u16 sound (1-based in its bank, 0 = none), u16 -, u8 volume, u8 -, u8 note, u8 -
// A count larger than the data is cut to the whole records present.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tn::game {

inline constexpr std::size_t kSoundTableEntrySize = 8;
inline constexpr std::size_t kSoundTableEntriesPerRecord = 16;
inline constexpr std::size_t kSoundTableRecordSize = kSoundTableEntrySize * kSoundTableEntriesPerRecord;

// One table entry, every byte kept as stored.
struct SoundTableEntry {
    std::uint16_t sound = 0;    // sound number within its bank, from 1; 0 = none
    std::uint16_t unused2 = 0;  // bytes 2..3, not read
    std::uint8_t volume = 0;    // table volume
    std::uint8_t unused5 = 0;
    std::uint8_t note = 0;  // root note of the sample; 60 = the sample's own rate
    std::uint8_t unused7 = 0;

    bool operator==(const SoundTableEntry&) const = default;
};
static_assert(sizeof(SoundTableEntry) == kSoundTableEntrySize);

// Reads a table; 3 bytes or less give an empty table. Never throws for bad data.
std::vector<SoundTableEntry> readSoundTable(const std::uint8_t* data, std::size_t size);

}  // namespace tn::game
