#pragma once
// A blank second world whose tests spawn plain actors by entity kind: each
// kind gets a template of its own the first time it is asked for.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/rk/world.h"

namespace tn::test {

struct RkSpawnTest : ::testing::Test {
    game::RkWorld world{game::RkWorld::Blank{}};

    RkSpawnTest() { world.actorSerial = 10; }  // spawned actors after the players

    game::RkActor& spawn(std::int16_t kind, game::V3 at = {}) {
        const auto key = static_cast<std::uint16_t>(kind);
        if (!world.actorTemplates.count(key)) {
            game::RkActor t;
            t.entityId = kind;
            t.actorClass = 6;  // a class whose routine does nothing: stays put through ticks
            world.actorTemplates[key] = t;
        }
        game::RkActor* a = world.spawnActor(key, at, 0);
        EXPECT_NE(a, nullptr);
        return *a;
    }
};

}  // namespace tn::test
