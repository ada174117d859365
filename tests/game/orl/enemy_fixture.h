#pragma once
// Worlds for the enemy tests: a hurtable player (tag 50, state 1 playing
// step 1, state 3 playing step 3) with a 40-wide, 100-high box, and enemies
// (actor type 14 in zone 0) made from tags, placed as actors 0, 1, ...
#include <memory>
#include <vector>

#include "game/orl/world.h"
#include "player_fixture.h"

namespace tn::test {

inline constexpr std::int16_t kEnemyPlayerTag = 50;

inline std::vector<OrlTag> hurtablePlayerTables() {
    return {orlTagId(kEnemyPlayerTag), orlPlayerState(1, {1}), orlPlayerState(3, {3}), playerStep(1, 0x4000),
            playerStep(3, 0x4000)};
}

// An enemy entity: type 14, zone 0, then `tags`.
inline OrlEntity enemyEntity(std::vector<OrlTag> tags, std::uint8_t chunk = 0x07) {
    std::vector<OrlTag> all = {orlClass(14), orlZone(0)};
    all.insert(all.end(), tags.begin(), tags.end());
    return orlEntity(chunk, std::move(all));
}

// One step record.
inline OrlTag enemyStep(std::uint16_t id, std::uint32_t flagsA, std::uint32_t flagsB = 0,
                        OrlStepSpec more = {}) {
    more.id = id;
    more.flagsA = flagsA;
    more.flagsB = flagsB;
    return orlStep(more);
}

// A world of the hurtable player at `start` and the given entities on
// `ground`; every actor is in this tick's update order.
inline std::unique_ptr<game::OrlWorld> enemyWorld(const std::vector<OrlEntity>& entities,
                                                  std::vector<std::uint8_t> ground = levelGround(0),
                                                  std::array<std::int32_t, 3> start = {160, 0, 160}) {
    OrlLevelWriter w = playerLevel(hurtablePlayerTables(), start, 0, std::move(ground));
    for (const OrlEntity& e : entities)
        w.entity(e);
    auto world = buildWorld(w);
    world->player.box = {-20, 0, -20, 20, -100, 20};
    world->player.boxRadius = 30;
    world->player.boxOverride = 1;
    world->contactMargin = 0;
    world->updateOrder.clear();
    for (std::size_t k = 0; k < world->actors.size(); ++k)
        world->updateOrder.push_back(k);
    return world;
}

// The id of the state record an actor is in (-1 none).
inline std::int32_t stateIdOf(const game::OrlWorld& w, const game::OrlActor& a) {
    const auto& states = w.templates[static_cast<std::size_t>(a.templateIndex)].states;
    if (a.state < 0 || static_cast<std::size_t>(a.state) >= states.size())
        return -1;
    return states[static_cast<std::size_t>(a.state)].id;
}

}  // namespace tn::test
