#pragma once
// The level's sound definitions: which table entry a world's sound id plays
// and how its volume is found.
//
// Level records, little-endian:
//   first game, 8 bytes:   i16 id, u8 program, u8 entry, u16 flags, u8 volume, u8 chance
//   second game, 12 bytes: i16 id, u8 program, u8 entry, u16 flags, u16 volume, u16 chance,
//                          u16 range
// The table index of a definition is program * 16 + entry.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tn::game {

// Flag bits of SoundDef::flags. The whole word also reaches the world's
// emitter callback, which reads bits of its own (0x0100: add a model part's
// offset in the first game).
inline constexpr std::uint16_t kSoundFixedVolume = 0x0002;   // volume pair = low byte of volume; no emitter
inline constexpr std::uint16_t kSoundOwnerRelease = 0x0010;  // stopped by WorldAudio::releaseOwner
inline constexpr std::uint16_t kSoundFollowEmitter =
    0x0020;                                                // looping sound whose volume follows its emitter
inline constexpr std::uint16_t kSoundChance = 0x0080;      // start requests dropped at random
inline constexpr std::uint16_t kSoundPartOffset = 0x0100;  // read by the first world's emitter callback
inline constexpr std::uint16_t kSoundAddVolume = 0x0200;   // volume added to a positional pair
inline constexpr std::uint16_t kSoundSpeech = 0x0400;      // entry of the speech table and bank
inline constexpr std::uint16_t kSoundRange = 0x4000;       // second game: range replaces 4096

inline constexpr std::size_t kOrlSoundDefSize = 8;
inline constexpr std::size_t kRkSoundDefSize = 12;
// How many definitions a world keeps; later records are ignored.
inline constexpr std::size_t kOrlMaxSoundDefs = 128;
inline constexpr std::size_t kRkMaxSoundDefs = 162;

struct SoundDef {
    std::int16_t id = 0;       // the id that the world's requests name
    std::uint8_t program = 0;  // table record (16 entries each)
    std::uint8_t entry = 0;    // entry within the record
    std::uint16_t flags = 0;   // kSound... bits
    std::uint16_t volume = 0;  // fixed volume (low byte) or added volume
    std::uint16_t chance = 0;  // 256ths of the start requests that are skipped
    std::uint16_t range = 0;   // second game with kSoundRange: silent from this distance

    std::uint32_t tableIndex() const { return std::uint32_t{program} * 16u + entry; }
    bool operator==(const SoundDef&) const = default;
};

// Converts one level record of the given game; nullopt when the record is
// shorter than that game's record size.
std::optional<SoundDef> decodeSoundDef(const std::uint8_t* data, std::size_t size, bool secondGame);

}  // namespace tn::game
