/*
 * Reads a level's sound table into a flat list, 16 entries per stored record, in record order.
 */
#include "game/audio/sound_table.h"

#include <algorithm>

#include "data/byte_reader.h"

namespace tn::game {

std::vector<SoundTableEntry> readSoundTable(const std::uint8_t* data, std::size_t size) {
    std::vector<SoundTableEntry> table;
    // The count needs 4 bytes; a null pointer also gives an empty table.
    if (data == nullptr || size <= 3)
        return table;
    ByteReader r(data, size, "sound table");
    const std::uint64_t count = r.u32();
    // Only whole records that are really there: the count cannot ask for more.
    const std::uint64_t records = std::min<std::uint64_t>(count, r.remaining() / kSoundTableRecordSize);
    table.reserve(static_cast<std::size_t>(records * kSoundTableEntriesPerRecord));
    for (std::uint64_t i = 0; i < records * kSoundTableEntriesPerRecord; ++i) {
        SoundTableEntry e;
        e.sound = r.u16();
        e.unused2 = r.u16();
        e.volume = r.u8();
        e.unused5 = r.u8();
        e.note = r.u8();
        e.unused7 = r.u8();
        table.push_back(e);
    }
    return table;
}

}  // namespace tn::game
