#pragma once
// Working state of one buildRkScene call, shared by its steps.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "data/bze.h"
#include "scene/rk/models.h"
#include "scene/rk/section1.h"
#include "scene/rk/section_cache.h"

namespace tn::rkbuild {

struct ClipAsset {
    std::int16_t role = 0;
    std::span<const std::uint8_t> block;
};

struct SpriteAsset {
    std::int16_t role = 0;
    std::vector<std::uint32_t> ids;  // texture ids of the sequence's records
};

struct ModelAsset {
    std::span<const std::uint8_t> block;
    bool sky = false;   // an octree drawn as a sky dome
    bool held = false;  // a placed entity names it
};

// Asset roles and template types that the builder gives a meaning.
inline constexpr std::int16_t kRoleSprite = 23;
inline constexpr std::int16_t kRoleBaseClip = 1;
inline constexpr std::int16_t kRoleSkyClip = 11;

struct Builder {
    const BzeFile& file;
    RkSectionCache cache;
    RkBuildContext ctx;
    std::vector<std::uint8_t> section1Bytes;  // the tags of `section1` point here
    RkSection1 section1;
    std::map<std::uint16_t, ClipAsset> clipAssets;
    std::map<std::uint16_t, SpriteAsset> spriteAssets;
    std::vector<ModelAsset> modelAssets;
    std::map<std::uint16_t, std::size_t> modelByKey;
    std::uint64_t linkFramesWithoutTim = 0;
    std::uint64_t linkEntries = 0;  // entries of all links made or replaced so far
    std::uint64_t linkEntryCap = 0;
    std::string players;
    std::vector<std::string> timFailures;

    explicit Builder(const BzeFile& f) : file(f), cache(f) {}

    // The block that a {u32 offset, u32 size} tag value of a chunk names.
    std::span<const std::uint8_t> block(const RkChunk& chunk, const RkTagValue& ref);
};

// Steps of buildRkScene (scene_builder.cpp, scene_placement.cpp).
void placeModels(Builder& b);
void drawUnheldSkyDomes(Builder& b, int& count);

}  // namespace tn::rkbuild
