#pragma once
// Small world levels for the first world's tests: a player, one flat ground
// zone, and whatever a test adds through the level writer.
#include <memory>
#include <vector>

#include "game/orl/world.h"
#include "support/heightfield_writer.h"
#include "support/orl_level_writer.h"

namespace tn::test {

// One zone (id 0) of 8 x 8 floor cells at the origin.
inline std::vector<std::uint8_t> flatGround(std::uint16_t id = 0) {
    HeightfieldWriter h;
    h.zones.push_back(HeightfieldZoneSpec::grid(id, {{0, 0}, {0, 0}}));
    return h.write();
}

// A level writer that already holds the player entity and the ground.
inline OrlLevelWriter worldLevel(std::array<std::int32_t, 3> start = {}, std::int16_t angle = 0) {
    OrlLevelWriter w;
    w.entity(orlPlayerEntity(start, angle));
    w.ground(flatGround());
    return w;
}

inline std::unique_ptr<game::OrlWorld> buildWorld(const OrlLevelWriter& w, const Scene* scene = nullptr,
                                                  unsigned language = 0) {
    const BzeFile level = w.parse();
    return std::make_unique<game::OrlWorld>(level, scene, language);
}

// `n` solids (template class 2, kind flags `kind`) with the box x, z in
// -100..100, y in -100..0, reach 150, all at the origin, updated in the
// order 0..n-1.
inline std::unique_ptr<game::OrlWorld> solidsWorld(int n, std::uint32_t kind) {
    OrlLevelWriter w = worldLevel();
    for (int k = 0; k < n; ++k)
        w.entity(orlEntity(0x07, {orlTagId(static_cast<std::int16_t>(k + 1)), orlFlags(kind), orlClassByte(2),
                                  orlBoxLow(-100, 0, -100), orlBoxHigh(100, -100, 100, 150)}));
    auto world = buildWorld(w);
    world->updateOrder.clear();
    for (int k = 0; k < n; ++k)
        world->updateOrder.push_back(static_cast<std::uint64_t>(k));
    return world;
}

}  // namespace tn::test
