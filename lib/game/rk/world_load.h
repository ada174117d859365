#pragma once
// What the world's constructor holds while it reads a level: the decoded
// sections, the parsed section-1 stream (tags are views into its bytes) and
// the chunk indexes that actor loading reads. Everything here is dropped when construction
// ends; nothing the world keeps may point into it.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "data/bze.h"
#include "game/rk/actor_load.h"
#include "game/rk/section_ref.h"
#include "scene/actor_model.h"
#include "scene/rk/section1.h"
#include "scene/rk/section_cache.h"
#include "scene/scene.h"

namespace tn::game {

// Tag bytes the construction reads beside those of the scene's chunk reader
// (chunk types in brackets).
inline constexpr std::uint8_t kRkTagSoundTable = 1;      // [0] section-4 reference
inline constexpr std::uint8_t kRkTagSoundBank = 2;       // [0] section-3 reference
inline constexpr std::uint8_t kRkTagSoundDef = 4;        // [0] one sound definition record
inline constexpr std::uint8_t kRkTagSpeechTable = 75;    // [0] per-language references
inline constexpr std::uint8_t kRkTagSpeechBank = 76;     // [0] per-language references
inline constexpr std::uint8_t kRkTagFlags = 22;          // [actors] flag words
inline constexpr std::uint8_t kRkTagBoxHigh = 28;        // [9] three i16
inline constexpr std::uint8_t kRkTagZone = 33;           // [32] u16 zone number
inline constexpr std::uint8_t kRkTagHeaderWords = 60;    // [58] u16 at 0, 10, 12
inline constexpr std::uint8_t kRkTagHeaderLimits = 61;   // [58] u16 at 6, 12, 28, 30, 32
inline constexpr std::uint8_t kRkTagFramePairs = 62;     // [34] u16 count, asset reference at 4
inline constexpr std::uint8_t kRkTagMessageText = 73;    // [72] per-language references
inline constexpr std::uint8_t kRkTagMessageTextB = 104;  // [72] used when 73 is absent
// Also read: tn::kRkTagAssetId (39: entity id and base id, or resource kind
// and id), kRkTagModel (36: mesh or zone model), kRkTagClip (37: clip data),
// kRkTagSprite (63: frame table), kRkTagPosition (16), kRkTagAngles (17).

inline constexpr std::uint8_t kRkChunkSound = 0;
inline constexpr std::uint8_t kRkChunkPoint = 9;
inline constexpr std::uint8_t kRkChunkMessage = 72;
// Also: tn::kRkChunkWorld (32, zones), kRkChunkAsset (34, resources),
// kRkChunkLevelHeader (58), the actor chunks 7, 8, 10 and 99.

struct RkWorldLoad {
    RkWorldLoad(const BzeFile& level, const Scene* levelScene)
        : file(level), scene(levelScene), cache(level) {}
    RkWorldLoad(const RkWorldLoad&) = delete;
    RkWorldLoad& operator=(const RkWorldLoad&) = delete;

    const BzeFile& file;
    const Scene* scene;
    std::uint8_t language = 0;  // effective language 0..6

    // Every section is decoded once, into the cache: section 1 (the parsed
    // stream's tags point into it), the sound sections and asset sections.
    RkSectionCache cache;
    RkSection1 section1;
    std::span<const std::uint8_t> section3, section4, languageSection;  // empty when absent

    RkChunkIndex templateChunks;  // type 8 by entity id, first wins
    RkChunkIndex placedChunks;    // types 7, 10, 99 by entity id, first wins
    RkResourceIndex resources;    // type 34 by resource id, last wins

    // The bytes an asset reference names in the section of the chunk's mode.
    // Throws "rk world: section {} absent" and "rk world: asset outside its
    // section"; a reference shorter than 2 bytes gives the section start and
    // size 0.
    ByteView assetBytes(const RkChunk& chunk, const RkTagValue& ref);
};

}  // namespace tn::game
