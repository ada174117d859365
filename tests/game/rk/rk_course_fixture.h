#pragma once
// A play course floor without walls or walkers, both players on it as bodies
// that collide with other bodies, for scenarios that tick the whole world;
// `place` spawns a present actor from a template of the test's own. Ticks
// taken through tickRecorded(world, stateRun, ...) are the scenario's
// recorded run.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/pad_input.h"
#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "support/rk_play_course.h"
#include "support/rk_state_hash.h"
#include "support/state_hash_record.h"

namespace tn::test {

struct RkCourseTest : ::testing::Test {
    game::RkWorld world{game::RkWorld::Blank{}};
    std::vector<std::uint8_t> block;
    game::PadInput idle;
    // The scenario's ticks (through tickRecorded), compared with its record.
    RecordedRun stateRun{currentTestRunName()};

    explicit RkCourseTest(std::size_t floorTriangles) {
        game::RkBodyRegistry::instance().reset();
        RkPlayCourseOptions o;
        o.floorTriangles = floorTriangles;
        o.actors = 0;
        o.walls = false;
        block = buildRkPlayCourse(world, o);
        for (game::RkActor& p : world.players)
            p.kindFlags |= 0x100;  // bodies that collide with other bodies
    }
    ~RkCourseTest() override { game::RkBodyRegistry::instance().reset(); }

    game::RkActor& place(std::uint16_t key, const game::RkActor& t, game::V3 at, std::int16_t yaw = 0) {
        world.actorTemplates[key] = t;
        game::RkActor* a = world.spawnActor(key, at, yaw);
        EXPECT_NE(a, nullptr);
        a->present = 1;
        return *a;
    }
};

}  // namespace tn::test
