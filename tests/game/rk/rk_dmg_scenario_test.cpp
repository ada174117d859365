// Damage, carrying and platform routines inside whole ticks of a small
// course: the routines run from the class dispatch, in the tick's order.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/pad_input.h"
#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_course_fixture.h"
#include "support/rk_play_course.h"
#include "support/rk_state_hash.h"

namespace tn::game {
namespace {

struct RkDmgScenario : test::RkCourseTest {
    RkDmgScenario() : RkCourseTest(200) {}
};

TEST_F(RkDmgScenario, ThrowersProjectileHurtsThePlayer) {
    RkActor& lepo = world.players[0];
    lepo.kindFlags |= 0x80;
    lepo.health = 6;
    lepo.states[0].stateFlags |= 0x8;  // other actors can hurt it
    RkStateRec hurt = lepo.states[0];
    hurt.id = 101;
    lepo.states.push_back(hurt);
    lepo.transitions = {StateTransition{3, {101, 0, 0, 0, 0}}};

    // A projectile flying along +z a little beside Lepo's centre, with
    // damage 2 and hurt reaction 3.
    RkActor shot;
    shot.actorClass = 30;
    shot.params[0] = 40;
    shot.health = 2;
    shot.turnStep = 3;
    const V3 start{lepo.position.x + 8, lepo.position.y, lepo.position.z - 300};
    RkActor* p = &place(70, shot, start);
    const std::int32_t shotId = p->id;
    int ticks = 0;
    while (world.findActor(shotId) != nullptr && ticks < 30) {
        test::tickRecorded(world, stateRun, idle, idle);
        ++ticks;
    }
    EXPECT_EQ(world.findActor(shotId), nullptr) << "the projectile ends on its hit";
    EXPECT_LT(ticks, 30);
    // The hit is applied on Lepo's next tick.
    test::tickRecorded(world, stateRun, idle, idle);
    EXPECT_EQ(lepo.health, 4);
    EXPECT_EQ(lepo.states[static_cast<std::size_t>(lepo.stateIndex)].id, 101);
    EXPECT_NE(lepo.flagsC & 0x200u, 0u);  // recovering
    EXPECT_EQ(lepo.lastContactId, shotId);
}

TEST_F(RkDmgScenario, PlayerLandsOnTheSeeSawAndTiltsIt) {
    RkActor saw;
    saw.actorClass = 18;
    saw.kindFlags = 0x40000 | 0x100 | 0x8;  // a box body others stand on
    saw.boxLow = {-200, 0, -60};
    saw.boxHigh = {200, -20, 60};
    saw.radius = 220;
    saw.health = 32;
    RkActor& s = place(71, saw, V3{0, 0, 300});
    s.marked = 1;  // a solid body for the moves (the actor pass marks such bodies)
    RkActor& lepo = world.players[0];
    lepo.weight = 4096;
    lepo.position = {120, -120, 300};  // above the positive arm
    int ticks = 0;
    while (lepo.parentId != s.id && ticks < 60) {
        test::tickRecorded(world, stateRun, idle, idle);
        ++ticks;
    }
    ASSERT_EQ(lepo.parentId, s.id) << "Lepo stands on the see-saw";
    EXPECT_NE(lepo.flagsA & 0x8u, 0u);
    for (int i = 0; i < 10; ++i)
        test::tickRecorded(world, stateRun, idle, idle);
    EXPECT_GT(s.angles[2], 0) << "the positive arm goes down";
    EXPECT_EQ(s.routineTicks, 1u) << "riders reset the tick count";
}

}  // namespace
}  // namespace tn::game
