// A sphere that neighbours have pressed a few units into a wall stays there
// while its motion leads away from the wall and another neighbour stops it.
// Two rules of the movement meet:
// - pushes out of overlapping neighbours are checked against the level only
//   when one pass's pushes add up to more than 5 units (a squared length
//   above 25), so a few pushes of a unit or two carry the sphere into a
//   wall unchecked;
// - a sphere is pushed out of a polygon only when the pass's planned end
//   (the centre plus the rest of the motion) still reaches the polygon;
//   when the end clears it, the polygon is left alone.
// A motion away from the wall would carry the sphere out by itself, but a
// neighbour ahead stops it first, and it keeps its depth for as long as
// that lasts. This is the movement's own rule, kept as it is; the play soak
// allows for it.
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

using RkMovePressedTest = test::RkFreshRegistryTest;

struct PressedWalker {
    std::int32_t id;
    V3 at;
    std::array<std::int32_t, 3> velocity;  // × 16
    std::uint32_t flagsA;
};

RkActor& pressedWalker(RkWorld& w, const PressedWalker& p) {
    return test::placeCourseWalker(w, p.id, p.at, p.velocity, p.flagsA);
}

// The walkers around one of the play course's walkers (floor grid, seed 1)
// that stood 3 units inside the -z wall (its face at z = -736) after the
// tick before, as the move of the next tick found them. The walker asks for
// (-7, 0, 4), away from the wall. Its first pass meets the floor it stands
// on; the second meets the walker at (-398, -711) on its left; the third
// finds the walker at (-316, -681) just ahead at time 0: the two contacts
// form a crease whose line runs upright, the motion along it is nothing,
// and the walker is wedged. The wall's test saw each pass's planned end
// clear of the wall (the first: z -715 + 4 = -711, 25 from the face) and
// never pushed. Alone, the same step carries the sphere out of the wall.
TEST_F(RkMovePressedTest, WedgedSphereKeepsTheDepthNeighboursPressedItTo) {
    const PressedWalker around[] = {
        {6, {-425, -24, -669}, {0, 0, -32}, 0x2},    {28, {-398, -24, -711}, {0, 0, 16}, 0x42},
        {31, {-376, -24, -667}, {48, 0, 16}, 0x2},   {33, {-338, -24, -635}, {48, 0, 16}, 0x2},
        {44, {-385, -24, -618}, {-32, 0, -32}, 0x2}, {52, {-279, -24, -712}, {64, 0, 0}, 0x6},
        {80, {-265, -24, -664}, {16, 0, 16}, 0x2},   {83, {-316, -24, -681}, {64, 0, 0}, 0x2},
        {90, {-230, -24, -712}, {0, 0, 0}, 0x6},     {96, {-291, -24, -623}, {96, 0, 64}, 0x2},
    };
    struct Case {
        const char* name;
        bool neighbours;
        std::array<std::int32_t, 3> moved;
    };
    const Case cases[] = {{"wedged", true, {0, 0, 0}}, {"alone", false, {-7, 0, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        const test::RkPlayCourseOptions o = test::buildReplayCourse(w, true);
        ASSERT_EQ(test::rkPlayCourseHalf(o), 736);
        RkActor& mover = pressedWalker(w, {65, {-350, -24, -715}, {64, 0, 0}, 0x2});
        mover.groundPolygonIndex = 13;  // the floor triangle under it
        if (c.neighbours)
            for (const PressedWalker& p : around)
                pressedWalker(w, p);
        const RkStateRec wander = test::courseWanderState();
        std::vector<RkActor*> touched;
        const RkMoveResult r = w.move(mover, {-7, 0, 4}, touched, &wander, {});
        EXPECT_EQ(r.moved.x, c.moved[0]);
        EXPECT_EQ(r.moved.y, c.moved[1]);
        EXPECT_EQ(r.moved.z, c.moved[2]);
    }
}

// Pushes are limited against the polygons gathered for the sweep, and those
// lie within the motion, the body's radius and 50 units of the start. A
// sphere standing 100 units from the -x wall of a room (half size 400) with
// three neighbours in a row each 2 units off the place the previous push
// leaves it (rel (-2, 0, 0): distance 2, push -2 × (48 - 2 + 1) / 2 = -47)
// is pushed 141 units in one pass. Its motion is the fall of 10 a standing
// sphere has before the floor takes it away, so only polygons within 10 +
// 25 + 50 = 85 units were gathered: the floor, not the wall. The push,
// lengthened by the inner radius (24) to 165, would leave that sphere, so
// the wall is gathered before the push is limited: the push crosses the
// wall's plane less 8 units (x = -392) after 98 units, and the centre goes
// back to 98 - 24 = 74 along it (x = -374); the neighbours' pushes of the
// later passes keep it in the room. Before the wall was gathered the centre
// ended 41 units behind it (x = -441). The same row 40 units nearer the wall
// has the wall gathered from the start.
TEST_F(RkMovePressedTest, PushesBeyondTheGatheredPolygonsGatherTheWallFirst) {
    const std::vector<std::uint8_t> block = test::roomBlock(400);
    const std::int32_t cases[] = {-300,
                                  -340};  // the sphere's start; the row follows at x + 2, x - 45, x - 92
    for (const std::int32_t x : cases) {
        SCOPED_TRACE(x);
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        test::useCollisionBlock(w, block);
        RkActor& mover = pressedWalker(w, {1, {x, 376, 0}, {0, 0, 0}, 0x2});
        mover.groundPolygonIndex = 0;  // the room's floor
        pressedWalker(w, {2, {x + 2, 376, 0}, {0, 0, 0}, 0x2});
        pressedWalker(w, {3, {x - 45, 376, 0}, {0, 0, 0}, 0x2});
        pressedWalker(w, {4, {x - 92, 376, 0}, {0, 0, 0}, 0x2});
        RkStateRec follow;
        follow.stateFlags = 0x20000;  // the sweep follows the step at once
        follow.param30 = 4096;
        std::vector<RkActor*> touched;
        const RkMoveResult r = w.move(mover, {0, 0, 0}, touched, &follow, {});
        EXPECT_EQ(r.moved.y, 0);
        EXPECT_EQ(r.moved.z, 0);
        EXPECT_GE(x + r.moved.x, -377);  // at most a unit into the wall
        EXPECT_LT(r.moved.x, 0);         // pushed toward it
    }
}

}  // namespace
}  // namespace tn::game
