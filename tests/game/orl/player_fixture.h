#pragma once
// Worlds for the player's tests: the player with its own behaviour tables on
// ground the test chooses (one flat zone by default).
#include <memory>
#include <vector>

#include "game/orl/world.h"
#include "world_fixture.h"

namespace tn::test {

// One zone (id 0) of `columns` x 8 cells of value v at the origin (step 1:
// the ground lies at -|v|).
inline std::vector<std::uint8_t> levelGround(std::int8_t v, int columns = 8) {
    HeightfieldWriter h;
    h.zones.push_back(
        HeightfieldZoneSpec::grid(0, std::vector<std::vector<std::int8_t>>(
                                         8, std::vector<std::int8_t>(static_cast<std::size_t>(columns), v))));
    return h.write();
}

// A level with the player at `start` playing the given tables, on `ground`.
inline OrlLevelWriter playerLevel(std::vector<OrlTag> tables,
                                  std::array<std::int32_t, 3> start = {160, 0, 160}, std::int16_t angle = 0,
                                  std::vector<std::uint8_t> ground = levelGround(0)) {
    OrlLevelWriter w;
    w.entity(orlPlayerEntity(start, angle, std::move(tables)));
    w.ground(ground);
    return w;
}

// One step record with the fields the player tests vary.
inline OrlTag playerStep(std::int16_t id, std::uint32_t moveFlags, std::uint32_t modeFlags = 0,
                         std::int16_t speed = 0, std::int16_t moves = 0, std::int16_t animation = 0) {
    OrlPlayerStepSpec s;
    s.id = id;
    s.animation = animation;
    s.moveFlags = moveFlags;
    s.modeFlags = modeFlags;
    s.speed = speed;
    s.moves = moves;
    return orlPlayerStep(s);
}

}  // namespace tn::test
