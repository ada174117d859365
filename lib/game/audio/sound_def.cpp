/*
 * Decodes one level sound definition, choosing the 12- or 8-byte layout by secondGame. The reader
 * spans exactly one record; first-game volume and chance are single bytes widened to 16 bits, and
 * range stays 0.
 */
#include "game/audio/sound_def.h"

#include "data/byte_reader.h"

namespace tn::game {

std::optional<SoundDef> decodeSoundDef(const std::uint8_t* data, std::size_t size, bool secondGame) {
    const std::size_t recordSize = secondGame ? kRkSoundDefSize : kOrlSoundDefSize;
    if (data == nullptr || size < recordSize)
        return std::nullopt;
    ByteReader r(data, recordSize, "sound def");
    SoundDef def;
    def.id = r.i16();
    def.program = r.u8();
    def.entry = r.u8();
    def.flags = r.u16();
    if (secondGame) {
        def.volume = r.u16();
        def.chance = r.u16();
        def.range = r.u16();
    } else {
        def.volume = r.u8();
        def.chance = r.u8();
    }
    return def;
}

}  // namespace tn::game
