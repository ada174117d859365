/*
 * Builds the byte images of a level's sound definition records and sound tables for fixtures,
 * appending fields in order to a ByteWriter and returning its bytes.
 */
#include "support/sound_table_writer.h"

#include "support/byte_writer.h"

namespace tn::test {

std::vector<std::uint8_t> soundDefRecord(const game::SoundDef& def, bool secondGame) {
    ByteWriter w;
    w.i16(def.id).u8(def.program).u8(def.entry).u16(def.flags);
    if (secondGame)
        w.u16(def.volume).u16(def.chance).u16(def.range);
    else
        w.u8(def.volume).u8(def.chance);
    return w.bytes;
}

std::vector<std::uint8_t> soundTable(std::span<const game::SoundTableEntry> entries,
                                     std::optional<std::uint32_t> count) {
    // Rounds up to whole records: with 16 entries a record, 20 entries give (20 + 15) / 16 = 2
    // records, and 12 zero entries pad the second; an empty span gives 0 records and no padding.
    const std::size_t records =
        (entries.size() + game::kSoundTableEntriesPerRecord - 1) / game::kSoundTableEntriesPerRecord;
    ByteWriter w;
    // An override changes only the stored number; the entries and padding still follow the
    // computed record count.
    w.u32(count.value_or(static_cast<std::uint32_t>(records)));
    for (const game::SoundTableEntry& e : entries)
        w.u16(e.sound).u16(e.unused2).u8(e.volume).u8(e.unused5).u8(e.note).u8(e.unused7);
    w.zeros((records * game::kSoundTableEntriesPerRecord - entries.size()) * game::kSoundTableEntrySize);
    return w.bytes;
}

}  // namespace tn::test
