#pragma once
// Completes a second-game scene with its skinned actors: one model per
// distinct appearance (the asset keys of a placed entity), a static model for
// a fixed set of entity templates, and one SceneActor per placed actor.
//
// Section 1 chunks read here:
//   0x22 asset entry   0x27: u16 role, u16 key; 0x24 actor mesh block; 0x25 packed clip block
//                      (role 13 mesh, 1 base pose, any other: a clip with that id)
//   0x08 template      0x27: u16 template type; every 0x0f; every 0x2f / 0x31
//   7, 10, 99 entity   0x10 position (i16 at 0, 4, 8); 0x11 angles (u16 at 0, 2, 4);
//                      0x12 scale (i16 at 0, 4, 8); 0x27 u16 entity id, u16 template type;
//                      every 0x0f asset key; every 0x2f {selector, clip id}, 0x31 {slot, selector}
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "data/bze.h"
#include "scene/rk/section1.h"
#include "scene/rk/section_cache.h"
#include "scene/scene.h"

namespace tn {

// What one call works on: section 1 with the bytes its tags point into, and
// the decoded sections that blocks lie in.
struct RkActorLoadContext {
    explicit RkActorLoadContext(const BzeFile& f) : file(f), cache(f) {}

    const BzeFile& file;
    std::vector<std::uint8_t> section1Bytes;
    RkSection1 section1;
    RkSectionCache cache;
};

// The block named by a {u32 offset, u32 size} tag value of a chunk. Throws
// "rk actors: section {} absent" or "rk actors: block 0x{:x}+0x{:x} outside section {}".
std::span<const std::uint8_t> rkActorBlock(RkActorLoadContext& ctx, const RkChunk& chunk,
                                           const std::uint8_t* value, std::uint64_t size);

// Appends the level's actor models, template models and placed actors to a
// scene that buildRkScene made from the same level.
void loadRkActors(Scene& scene, const BzeFile& file);

}  // namespace tn
