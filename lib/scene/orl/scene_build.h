#pragma once
// The tables of one first-game scene build, shared by the builder's steps
// (scene_builder.cpp: textures, assets, sprites, links; scene_entities.cpp:
// world models, actors, props, templates). Internal to the builder.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "data/endian.h"
#include "data/level_script.h"
#include "scene/orl/primitives.h"

namespace tn::orl_build {

// Level-script chunk types and tags that the builder reads.
inline constexpr std::uint8_t kChunkActorA = 0x07;
inline constexpr std::uint8_t kChunkActorB = 0x08;
inline constexpr std::uint8_t kChunkActorC = 0x0a;
inline constexpr std::uint8_t kChunkWorld = 0x20;
inline constexpr std::uint8_t kChunkAsset = 0x22;
inline constexpr std::uint8_t kChunkTextures = 0x29;
inline constexpr std::uint8_t kChunkLevel = 0x3b;

inline constexpr std::uint8_t kTagLink = 0x0b;
inline constexpr std::uint8_t kTagAssetKey = 0x0f;
inline constexpr std::uint8_t kTagClass = 0x13;
inline constexpr std::uint8_t kTagEntityFlags = 0x16;
inline constexpr std::uint8_t kTagTiming = 0x1c;
inline constexpr std::uint8_t kTagQuadGroup = 0x21;
inline constexpr std::uint8_t kTagModel = 0x24;
inline constexpr std::uint8_t kTagClip = 0x25;
inline constexpr std::uint8_t kTagRole = 0x27;
inline constexpr std::uint8_t kTagTexture = 0x2a;
inline constexpr std::uint8_t kTagStateValue = 0x30;
inline constexpr std::uint8_t kTagStateKey = 0x32;
inline constexpr std::uint8_t kTagStateValueB = 0x34;
inline constexpr std::uint8_t kTagLevelValue = 0x3d;
inline constexpr std::uint8_t kTagFlipbook = 0x3f;
inline constexpr std::uint8_t kTagSprite = 0x40;
inline constexpr std::uint8_t kTagTimingB = 0x42;
inline constexpr std::uint8_t kTagQuadOption = 0x43;
inline constexpr std::uint8_t kTagTemplate = 0x46;

inline constexpr std::uint16_t kRoleClip = 4;
inline constexpr std::uint16_t kRoleTemplate = 6;
inline constexpr std::uint16_t kRoleActor = 7;
inline constexpr std::uint16_t kRoleSprite = 8;
inline constexpr std::uint8_t kClassTimedLinks = 20;

struct EntityAsset {
    std::uint16_t role = 0;
    std::uint8_t assetTag = 0;  // 0x24, 0x40 or 0x25
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};
struct BlockRef {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};
struct SpriteList {
    std::uint16_t role = 0;
    std::vector<std::uint16_t> textureIds;
};
struct Flipbook {
    std::uint16_t role = 0;
    std::uint32_t list = 0;   // offset in section 4
    std::uint32_t bytes = 0;  // 2 x pair count
};

struct Build {
    Build(Scene& s, const LevelScript& ls, std::span<const std::uint8_t> s3, std::span<const std::uint8_t> s4)
        : scene(s), script(ls), section3(s3), section4(s4), ctx(s) {}

    Scene& scene;
    const LevelScript& script;
    std::span<const std::uint8_t> section3;
    std::span<const std::uint8_t> section4;
    OrlDecodeContext ctx;
    std::map<std::uint16_t, EntityAsset> entityAssets;
    std::map<std::uint16_t, BlockRef> modelBlocks;
    std::map<std::uint16_t, std::uint8_t> textureUse;
    std::map<std::uint16_t, SpriteList> spriteLists;
    std::map<std::uint16_t, Flipbook> flipbooks;
    std::map<std::vector<std::uint16_t>, std::int32_t> modelByIds;
    std::vector<std::uint16_t> defaultClips;  // per model index
    std::uint32_t cellCounter = 0;
    std::uint64_t missingFrames = 0;
    std::uint64_t flipbookSlots = 0;  // frame slots made from flipbook lists so far
    std::uint64_t decodedBytes = 0;   // section-4 bytes decoded so far (see chargeDecode)

    // Many chunks may name one block, and each names it anew: a prop model
    // placed a hundred times is decoded a hundred times. The section-4 bytes
    // that one build decodes (model and sprite blocks, TOD clips) are capped at
    // kDecodePasses times the section (at least kDecodeFloor bytes), so a small
    // level cannot ask for an unbounded scene.
    void chargeDecode(std::uint64_t bytes);
};

inline constexpr std::uint64_t kDecodePasses = 64;
inline constexpr std::uint64_t kDecodeFloor = 0x10000;

// Frame slots that flipbook lists may make over a whole build, per byte of
// section 4: a list of n pairs can ask for 255 x n slots, and many links can
// use one list.
inline constexpr std::uint64_t kFlipbookSlotsPerSectionByte = 16;

bool isEntityChunk(const LevelScriptEntry& e);
const LevelScriptTag* firstTag(const LevelScriptEntry& e, std::uint8_t tag);
// Little-endian fields of a tag value; a value too short reads as absent.
std::optional<std::uint16_t> valueU16(const LevelScriptTag& t, std::size_t at);
std::optional<std::uint32_t> valueU32(const LevelScriptTag& t, std::size_t at);
inline std::optional<std::int16_t> valueI16(const LevelScriptTag& t, std::size_t at) {
    if (auto v = valueU16(t, at))
        return static_cast<std::int16_t>(*v);
    return std::nullopt;
}
// The tag 0x0f keys of a chunk in order.
std::vector<std::uint16_t> assetKeys(const LevelScriptEntry& e);
// The state key: the second i16 of the first tag 0x32 whose first i16 is 2,
// else of the first whose first i16 is 1.
std::optional<std::int16_t> stateKey(const LevelScriptEntry& e);

// Steps that place things (scene_entities.cpp).
void placeEntities(Build& b);
void buildTemplates(Build& b);

}  // namespace tn::orl_build
