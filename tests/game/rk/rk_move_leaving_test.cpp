// The rest of a motion left when the solver's passes run out is swept
// against the level alone. A walker touching a pillar's vertical edge and
// moving away from it meets the edge at time 0 in every pass (the game meets
// a polygon it touches whichever way the shape moves, and the motion, leaving
// the contact, is never turned): the passes run out with the whole motion
// left. In the rest's pass the edge was again the contact at distance 0,
// which no later polygon can replace, so the floor under the walker was
// never tested, and the rest, leaving its only contact, was taken whole,
// the fall included. That pass now sets such a contact aside.
#include <gtest/gtest.h>

#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_body_fixture.h"
#include "rk_play_replay.h"
#include "support/rk_play_course.h"

namespace tn::game {
namespace {

using RkMoveLeavingTest = test::RkFreshRegistryTest;

// The soak's walker 54 of pad seed 12 on the course with narrow leaves, at
// tick 9291: on the floor grid (floor at y = 0, the walker's centre 24 or 25
// above it) at (-576, -25, 563), 24 from the pillar's -x face (x = -552,
// z 552..600) and near its corner edge at z = 552. Its motion is the step
// (-2, 0, 8) and the fall of 10. In the first pass the walker at
// (-584, 606), 44 away, pushes it (1, 0, -6) to (-575, -25, 557), 23.5
// from the edge, which it then meets at time 0 (normal (-15701, 0, 3413));
// the motion leaves the edge (n·motion = 2·15701 +
// 8·3413 > 0), so the ten passes after it meet the edge at time 0 again and
// change nothing. The rest (-2, 10, 8) was then taken whole: the walker
// ended at (-577, -15, 565), its centre 15 above the floor, 9 units into it.
// Now the rest's pass sets the edge aside and meets the floor a unit below,
// which it moves into: the walker comes down onto it at (-575, -24, 557)
// and stops there, clear of the pillar.
TEST_F(RkMoveLeavingTest, RestLeavingAnEdgeItTouchesStopsAtTheFloorBelow) {
    RkWorld w(RkWorld::Blank{});
    test::buildReplayCourse(w, true, 32);
    RkActor& mover = test::placeCourseWalker(w, 54, {-576, -25, 563}, {0, -16, -16}, 0x6);
    // The walkers near it as it moved; the one at (-584, 606), 44 away,
    // overlaps it and pushes it toward the edge.
    test::placeCourseWalker(w, 101, {-494, -24, 623}, {16, 0, 0}, 0x2);
    test::placeCourseWalker(w, 102, {-584, -24, 606}, {16, 0, 0}, 0x2);
    test::placeCourseWalker(w, 103, {-539, -25, 625}, {0, -16, -16}, 0x6);
    test::placeCourseWalker(w, 104, {-566, -24, 666}, {0, 0, -16}, 0x2);
    test::placeCourseWalker(w, 105, {-619, -24, 642}, {0, 0, 0}, 0x2);
    const RkStateRec wander = test::courseWanderState();
    std::vector<RkActor*> touched;
    const RkMoveResult r = w.move(mover, {-2, 0, 8}, touched, &wander, {});
    EXPECT_EQ(r.moved.x, 1);
    EXPECT_EQ(r.moved.y, 1);
    EXPECT_EQ(r.moved.z, -6);
    const V3 end{mover.position.x + r.moved.x, mover.position.y + r.moved.y, mover.position.z + r.moved.z};
    const test::PlayBox pillar{{-552, -test::kPlayWallHeight, 552}, {-504, 0, 600}};
    EXPECT_LE(test::playDepth(pillar, end, test::kRkCourseRadius), 1.0);
}

}  // namespace
}  // namespace tn::game
