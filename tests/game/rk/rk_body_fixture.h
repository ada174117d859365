#pragma once
// Bodies and rooms the second world's movement tests share.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/rk/actor.h"
#include "game/rk/body_registry.h"
#include "game/rk/part_transform.h"
#include "game/rk/world.h"
#include "game/v3.h"
#include "support/rk_collision_writer.h"

namespace tn::test {

// Tests that start and end with an empty process-wide body registry, so that
// no test sees the bodies of another.
class RkFreshRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { game::RkBodyRegistry::instance().reset(); }
    void TearDown() override { game::RkBodyRegistry::instance().reset(); }
};

// A sphere body (kind 0x10) of radius `r` at `at`: its box is r on each side
// of the centre (y grows downward: the top is at -r) and its bounding radius
// one more.
inline void makeSphere(game::RkActor& a, int r, game::V3 at) {
    a.kindFlags = 0x10;
    a.boxLow = {static_cast<std::int16_t>(-r), static_cast<std::int16_t>(r), static_cast<std::int16_t>(-r)};
    a.boxHigh = {static_cast<std::int16_t>(r - 1), static_cast<std::int16_t>(-(r - 1)),
                 static_cast<std::int16_t>(r - 1)};
    a.radius = static_cast<std::int16_t>(r + 1);
    a.position = at;
}

// The rotation rows of a quarter turn about y (yaw 1024).
inline constexpr game::RkMatrix3 kQuarterYaw{{{0, 0, 4096}, {0, 4096, 0}, {-4096, 0, 0}}};

// A room of half size `half` (walls at +-half, floor at y = +half) split
// once, so that every query finds its walls.
inline std::vector<std::uint8_t> roomBlock(int half = 400) {
    auto room = rkBoxRoom(static_cast<std::int16_t>(half));
    room.buildOctree(2, 1);
    return room.write();
}

// A blank world over a collision block, as the movement tests use it: two
// frames a tick and a small proxy pool.
inline void useCollisionBlock(game::RkWorld& w, const std::vector<std::uint8_t>& block) {
    w.collision.readTables(block.data(), block.size());
    w.frameStep = 2;
    w.proxyPoolSize = 8;
}

}  // namespace tn::test
