// A sphere that slides into a wall while another sphere grazes its side:
// the contact solver meets the grazing sphere at time 0 on every pass (a
// motion at right angles to the line between the centres neither enters nor
// leaves it), the wall at the same time 0 cannot displace that contact
// (only a strictly nearer contact replaces the best one, and no further pair
// test runs once the best contact lies at distance 0), so the passes run out
// with the motion still left. Taken whole, that rest went into the wall, and
// with a moving partner's share in it (below) through it; the sweep now
// tests it against the level alone and stops at the first contact.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_body_fixture.h"
#include "rk_play_replay.h"
#include "support/rk_play_course.h"

namespace tn::game {
namespace {

using RkMoveGrazeTest = test::RkFreshRegistryTest;

void makeGrazeSphere(RkActor& a, V3 at) {
    test::makeSphere(a, 24, at);
    a.kindFlags |= 0x100;  // collides with bodies
    a.marked = 1;
    a.present = 1;
}

TEST_F(RkMoveGrazeTest, WallStopsTheRestAGrazingNeighbourLeavesAfterTheLastPass) {
    // Room of half size 400: floor at y = 400, wall at z = -400. Both
    // spheres (radius 24) stand on the floor touching the wall (z = -376)
    // and each other (48 apart along x).
    const std::vector<std::uint8_t> block = test::roomBlock(400);
    RkWorld w(RkWorld::Blank{});
    w.collision.readTables(block.data(), block.size());
    w.frameStep = 2;
    RkActor& mover = w.players[0];
    RkActor& neighbour = w.players[1];
    RkStateRec follow;
    follow.stateFlags = 0x20000;  // the sweep follows the step at once
    follow.param30 = 4096;
    struct Case {
        const char* name;
        std::int32_t neighbourX;  // relative to the mover
        std::int32_t endZ;        // after the step (0, 0, -5) into the wall
    };
    // Grazing: the rest (0, 0, -5) left after the last pass meets the wall
    // at once (the sphere touches it), so the sphere stays at -376, where it
    // went 5 units into the wall before. A neighbour one unit further off is
    // not met at time 0 and the wall holds in the passes themselves.
    const Case cases[] = {{"grazing", 48, -376}, {"apart", 49, -376}, {"none", 400, -376}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkBodyRegistry::instance().reset();
        makeGrazeSphere(mover, {0, 376, -376});
        makeGrazeSphere(neighbour, {c.neighbourX, 376, -376});
        mover.flagsA = 0x2;            // standing, as after earlier ticks
        mover.groundPolygonIndex = 0;  // on the room's floor, its first polygon
        mover.velocity = {};
        std::vector<RkActor*> touched;
        RkMoveResult r = w.move(mover, {0, 0, -5}, touched, &follow, {});
        EXPECT_EQ(r.moved.x, 0);
        EXPECT_EQ(r.moved.y, 0);
        EXPECT_EQ(mover.position.z + r.moved.z, c.endZ);
        mover.position = {mover.position.x + r.moved.x, mover.position.y + r.moved.y,
                          mover.position.z + r.moved.z};
        // The next move, with no step, keeps it out of the wall.
        r = w.move(mover, {0, 0, 0}, touched, &follow, {});
        EXPECT_GE(mover.position.z + r.moved.z, -376);
        EXPECT_EQ(mover.position.y + r.moved.y, 376);
    }
}

// A neighbour that moves into the mover while grazing it. A moving contact
// partner's velocity is taken out of the motion the solver slides (the
// mover moves in the partner's frame while they touch) and added back to
// the velocity only after the last pass. After the graze above the rest is
// the motion relative to the neighbour, not the mover's own. The bodies are
// those of the play course (room of half size 736, seed 1) just before a
// walker ended 15 units inside the +z wall, as it did before the rest was
// tested against the level:
// - first pass: the floor is met at time 0 (the mover stands on it) and the
//   wall pushes the sphere out of it: 736 - 719 = 17 < 24, push 24 - 17 + 1
//   = 8, z = 711; the floor slide leaves the motion (-4, 0, 7);
// - second pass: the walker at (-638, 669) overlaps (rel (22, 0, 42),
//   length 47 with four fraction bits): push rel × 2 / 47 = (0, 0, 1), z =
//   712, exactly 24 from the wall, so the wall pushes no more; the grazing
//   neighbour at (-664, 712) is met at time 0 (rel (48, 0, 0)) and, that
//   contact being at distance 0, the wall's swept test never runs. The
//   neighbour moves into the mover (n·vp = 2 × 0x4000 > 0 while n·motion
//   < 0) and its whole velocity (2, 0, -8) is the mover's share: motion
//   (-4, 0, 7) - (2, 0, -8) = (-6, 0, 15), less its part along n: (0, 0, 15);
// - passes three to eleven: the same graze at time 0, the motion at right
//   angles to it;
// - the rest (0, 0, 15) from z = 712 meets the wall at once (712 + 24 =
//   736): the sphere stays at 712 (moved 712 - 719 = -7; it ended at 727
//   before), and the velocity is (0, 0, 15) + (2, 0, -8) = (2, 0, 7).
// With the neighbour standing still the motion stays (0, 0, 7) and the rest
// stops at the wall the same way (719 before).
TEST_F(RkMoveGrazeTest, NeighbourMovingIntoTheMoverSlidesItsRelativeMotionUpToTheWall) {
    struct Case {
        const char* name;
        std::array<std::int32_t, 3> neighbourVelocity;
        std::int32_t movedZ;
        std::array<std::int32_t, 3> velocity;
    };
    const Case cases[] = {{"moving", {32, 0, -128}, -7, {32, 0, 112}}, {"still", {0, 0, 0}, -7, {0, 0, 112}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        const test::RkPlayCourseOptions o = test::buildReplayCourse(w, false);
        ASSERT_EQ(test::rkPlayCourseHalf(o), 736);
        RkActor& mover = test::placeCourseWalker(w, 85, {-616, 712, 719}, {0, 0, 112}, 0x2);
        mover.groundPolygonIndex = 0;  // the room's floor
        // In the course's order: the walker that pushes comes first among
        // the candidates, so the grazing one is met after the push.
        test::placeCourseWalker(w, 61, {-638, 712, 669}, {48, 0, -64}, 0x2);
        test::placeCourseWalker(w, 82, {-664, 712, 712}, c.neighbourVelocity, 0x2);
        const RkStateRec wander = test::courseWanderState();
        std::vector<RkActor*> touched;
        const RkMoveResult r = w.move(mover, {-4, 0, 7}, touched, &wander, {});
        EXPECT_EQ(r.moved.x, 0);
        EXPECT_EQ(r.moved.y, 0);
        EXPECT_EQ(r.moved.z, c.movedZ);
        EXPECT_EQ(mover.velocity, c.velocity);
    }
}

// The share of a moving partner is its whole velocity whenever |vp|² is
// below n·vp taken at the normal's 0x4000 scale, that is for any partner
// slower than about 0x4000 × cos(angle) units a tick, however little of its
// velocity points into the mover. The mover, standing in a room (half size
// 400) and asking for (0, 0, -4), meets a neighbour 48.04 units off (rel
// (-2, 0, 48)) at time 0 (its first pass meets the floor it stands on): the
// contact normal (-682, 0, 16384) becomes (-681, 0, 16370). The neighbour
// moves (-4, 0, 0), along the contact rather than into it (n·vp = 2724),
// yet its whole velocity is the share: motion (0, 0, -4) - (-4, 0, 0) =
// (4, 0, -4); its part along n (n·motion >> 14 = -5, rounded away from
// zero (1, 0, -5)) comes off: (3, 0, 1), which the mover moves; the share
// goes back into the velocity: (3, 0, 1) + (-4, 0, 0) = (-1, 0, 1). A still
// neighbour leaves (0, 0, -4) less (1, 0, -4): (-1, 0, 0). Two walkers
// pressed together thus keep each other's velocity in their own, and on
// the next tick each gives the other its doubled velocity back; a pass that
// meets the same partner again takes its share again (up to 11 a tick): the
// play soak's walkers reach the 16-bit velocity limit that way. A partner
// sinking into the floor lifts the mover the same way (rk_move_share_test.cpp).
TEST_F(RkMoveGrazeTest, MovingNeighbourGivesItsWholeVelocityAsTheShare) {
    const std::vector<std::uint8_t> block = test::roomBlock(400);
    struct Case {
        const char* name;
        std::array<std::int32_t, 3> neighbourVelocity;
        std::array<std::int32_t, 3> moved;
        std::array<std::int32_t, 3> velocity;
    };
    const Case cases[] = {{"moving", {-64, 0, 0}, {3, 0, 1}, {-16, 0, 16}},
                          {"still", {0, 0, 0}, {-1, 0, 0}, {-16, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        test::useCollisionBlock(w, block);
        RkActor& mover = test::placeCourseWalker(w, 1, {0, 376, 0}, {0, 0, 0}, 0x2);
        mover.groundPolygonIndex = 0;  // the room's floor
        test::placeCourseWalker(w, 2, {2, 376, -48}, c.neighbourVelocity, 0x2);
        RkStateRec follow;
        follow.stateFlags = 0x20000;  // the sweep follows the step at once
        follow.param30 = 4096;
        std::vector<RkActor*> touched;
        const RkMoveResult r = w.move(mover, {0, 0, -4}, touched, &follow, {});
        EXPECT_EQ(r.moved.x, c.moved[0]);
        EXPECT_EQ(r.moved.y, c.moved[1]);
        EXPECT_EQ(r.moved.z, c.moved[2]);
        EXPECT_EQ(mover.velocity, c.velocity);
    }
}

// A fast partner grazing the mover gives it its whole velocity as the
// share (|vp|² = 150² = 22500 is below n·vp = 681 × 150 = 102150), and the
// solver slides the motion less the share: (0, 0, -4) - (-150, 0, 0), about
// 150 units toward +x in one move. The sweep gathered the polygons within
// its own motion (11), the radius (25) and 50 units: from x = 300 not the
// +x wall of the room (half size 400), 100 away. The pass that slides that
// far gathers again first, and the wall holds the sphere (centre at most
// 400 - 24 = 376, one unit of rounding allowed); before, it ended about 50
// units behind the wall. In the middle of the room the same slide meets
// nothing.
TEST_F(RkMoveGrazeTest, FastPartnersShareIsSweptAgainstTheWallsItReaches) {
    const std::vector<std::uint8_t> block = test::roomBlock(400);
    struct Case {
        const char* name;
        std::int32_t x;
        std::int32_t lowest, highest;  // where the mover's centre may end
    };
    const Case cases[] = {{"wall beyond the gathering", 300, 370, 377}, {"open room", 0, 140, 160}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        test::useCollisionBlock(w, block);
        RkActor& mover = test::placeCourseWalker(w, 1, {c.x, 376, 0}, {0, 0, 0}, 0x2);
        mover.groundPolygonIndex = 0;  // the room's floor
        test::placeCourseWalker(w, 2, {c.x + 2, 376, -48}, {-150 * 16, 0, 0}, 0x2);
        RkStateRec follow;
        follow.stateFlags = 0x20000;  // the sweep follows the step at once
        follow.param30 = 4096;
        std::vector<RkActor*> touched;
        const RkMoveResult r = w.move(mover, {0, 0, -4}, touched, &follow, {});
        EXPECT_GE(c.x + r.moved.x, c.lowest);
        EXPECT_LE(c.x + r.moved.x, c.highest);
        EXPECT_EQ(r.moved.y, 0);  // on the floor throughout
    }
}

}  // namespace
}  // namespace tn::game
