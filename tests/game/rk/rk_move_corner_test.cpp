// A push out of an overlapping neighbour aimed across the corner of a pillar.
// Pushes from other bodies are limited against the level polygons by the
// point where the pushed centre comes within 8 units of each polygon's
// plane: a polygon blocks the push when that point lies at most 7 units
// outside its edges. Across a corner the point of each face lies beyond the
// other face, outside the edge the faces share, though the centre itself
// crosses a face: both faces let the push through, the centre ends behind
// them inside the pillar, and no polygon test pushes a centre out from
// behind its faces. A face whose plane the centre's own path crosses within
// its edges now blocks the push (limit_push_test.cpp works the two pushes
// of this walker by hand).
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

using RkMoveCornerTest = test::RkFreshRegistryTest;

// The closed room of the play course (half size 736, floor at y = 736) and
// its pillar at x -552..-504, z 552..600, with the walkers as the soak's
// walker 45 of seed 21 found them when it moved at tick 697: it stands at
// (-591, 712, 653), 5 units from the walker at (-586, 712, 652). Its first
// pass stands it on the floor while the pushes out of its neighbours take
// it to (-577, 633); the second would push it on by (50, 0, -51), tested as
// (66, 0, -69) with the inner radius. The -x face lets that push pass (its
// path meets x = -552 at z 607.5, beyond the face) and the +z face holds it
// back to (-571, 625), both by the game's rule. The third pass's push (35,
// 0, -51) from there goes across the corner: the point 8 units before each
// face's plane lies more than 7 units beyond the other face, and by the
// game's rule alone it ended at (-539, 712, 572), its centre 13 units inside
// the pillar (a depth of 37 with the radius). Now the centre's path meets
// the -x face's plane at z 597.3, within the face: the face blocks with its
// t 938 and partial push (11, 0, -16), shorter than the inner radius 24, so
// the walker keeps (-571, 625), clear of the pillar, and the rest of its
// move leaves it clear.
TEST_F(RkMoveCornerTest, PushAcrossAPillarCornerIsStoppedByTheFaceItCrosses) {
    RkWorld w(RkWorld::Blank{});
    const test::RkPlayCourseOptions o = test::buildReplayCourse(w, false);
    ASSERT_EQ(test::rkPlayCourseHalf(o), 736);
    w.proxyPoolSize = 32;
    RkActor& mover = test::placeCourseWalker(w, 45, {-591, 712, 653}, {112, 0, -16}, 0x42);
    struct Around {
        V3 at;
        std::array<std::int32_t, 3> velocity;  // x 16
    };
    const Around around[] = {
        {{-586, 712, 652}, {112, 0, -16}}, {{-657, 712, 712}, {0, 0, 0}},    {{-609, 712, 570}, {16, 0, -64}},
        {{-637, 712, 667}, {-16, 0, 0}},   {{-530, 712, 629}, {96, 0, -96}}, {{-576, 712, 606}, {0, 0, -16}},
        {{-626, 712, 617}, {32, 0, 16}},   {{-581, 712, 712}, {-64, 0, 0}},  {{-630, 712, 712}, {0, 0, 0}},
        {{-544, 712, 680}, {0, 0, 64}},    {{-504, 712, 712}, {-16, 0, 0}},  {{-685, 712, 681}, {0, 0, 0}},
        {{-674, 712, 634}, {0, 0, 0}},
    };
    std::int32_t id = 100;
    for (const Around& a : around)
        test::placeCourseWalker(w, id++, a.at, a.velocity, 0x2);
    const RkStateRec wander = test::courseWanderState();
    std::vector<RkActor*> touched;
    const RkMoveResult r = w.move(mover, {-2, 0, 8}, touched, &wander, {});
    const V3 end{mover.position.x + r.moved.x, mover.position.y + r.moved.y, mover.position.z + r.moved.z};
    const test::PlayBox pillar{{-552, 736 - test::kPlayWallHeight, 552}, {-504, 736, 600}};
    EXPECT_LE(test::playDepth(pillar, end, test::kRkCourseRadius), 1.0)
        << "ended at " << end.x << "," << end.y << "," << end.z;
    EXPECT_EQ(end.y, 712);
}

}  // namespace
}  // namespace tn::game
