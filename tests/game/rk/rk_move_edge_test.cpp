// A sphere walking past the vertical edge of a pillar. After each contact
// pass the solver scales the motion left to the time left and rounds every
// component away from zero: the rest it takes reaches up to a unit per
// component beyond the time the pass tested against the level. A contact
// that lies in that margin is not met: the pass rejects it as later than the
// time left, finds nothing else, and the rest is taken whole. At a face the
// sphere ends less than a unit inside; at a vertical edge, whose normal is
// horizontal, the excess of x and z adds up to less than √2. The next move
// pushes the sphere back out of the edge before it sweeps, so the depth does
// not build up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_body_fixture.h"
#include "rk_play_replay.h"
#include "support/rk_play_course.h"

namespace tn::game {
namespace {

using RkMoveEdgeTest = test::RkFreshRegistryTest;

// The floor grid of the play course (floor y = 0 of triangles 64 wide,
// pillar x 184..232, z -552..-504, 400 high) with the soak's walker 79 of
// seed 11 as it moved at tick 8153: at (166, -24, -478), standing (last on
// the triangle x 96..160, z -480..-416), asking for (4, 0, -7); the sweep
// adds the fall of two frames, 10: motion (4, 10, -7). The pillar's edge
// (x 184, z -504) is 18 and 26 off, 31.6.
// - Pass 0: that triangle's edge line x = 160, y = 0 lies 6 across and
//   24 below: (6 + 4s)² + (24 - 10s)² = 576 at s = 0.0853, time 349, no
//   travel; normal (6, -24, 0) × 0x4000 / 24 = (4096, -16384, 0), of length
//   16888: (3973, -15895, 0). The floor's slide (no friction) takes off the
//   part along it, a = (15892 - 158950) >> 14 = -9: x 4 + 3, y 10 - 9,
//   motion (7, 1, -7). Time left 4096 - 349 = 3747.
// - Pass 1: the edge line z = -480, y = 0, 2 across and 24 below:
//   (2 - 7s)² + (24 - s)² = 576 at s = 0.0546, time 223; normal
//   (0, -16384, 1365), of length 16441: (0, -16327, 1360). The friction is
//   spent; only the part into it comes off: d = -16327 - 9520, a = -2,
//   (0, 2, -1) off: motion (7, -1, -6). Time left 3747 - 223 = 3524.
// - Pass 2: the pillar's faces x = 184 and z = -504 both find the edge:
//   (-18 + 7s)² + (26 - 6s)² = 576 at s = 0.8644, time 3540 (3540.5), later
//   than the 3524 left: no contact. At 3524 the centre would be 24.04 from
//   the edge.
// - The rest: (7, -1, -6) × 3524 / 4096 = (6.02, -0.86, -5.16), rounded
//   away from zero (7, -1, -6), the whole motion. The sphere ends at
//   (173, -25, -484), 11 and 20 off the edge: √521 = 22.83, a depth of
//   24 - √521 = 1.175. Its velocity is the motion × 16.
// The same step again:
// - The -x face's test first pushes the sphere out: its centre lies 11 before
//   the face and 20 beyond the edge; (-11, 0, 20) from the edge, 521
//   squared, root (√(521 × 256) = 365) >> 4 = 22; push (-11, 0, 20) × (24 +
//   1 - 22) / 22 = (-1, 0, 2): (172, -25, -482), √628 = 25.06 off.
// - Pass 0: the floor one unit below, time (0x4000 << 12) / 163840 = 409,
//   travel (4, 10, -7) / 10 = (0, 1, 0); the slide leaves (4, 0, -7).
//   Time left 3687.
// - Pass 1: the edge, (-12 + 4s)² + (22 - 7s)² = 576 at s = 0.1315, about
//   time 539, no travel; normal (-12, 0, 22) × 0x4000 / 24 = (-8192, 0,
//   15018), of length 17107: (-7845, 0, 14383), a wall: d = -31380 -
//   100681, a = -9, (5, 0, -8) off: motion (-1, 0, 1).
// - Pass 2 meets nothing; the rest, rounded away from zero, is (-1, 0, 1)
//   for any time left: the sphere ends at (171, -24, -481), 13 and 23 off the
//   edge (√698 = 26.4), clear of the pillar.
TEST_F(RkMoveEdgeTest, RestRoundedAwayFromZeroCarriesTheSpherePastAPillarEdge) {
    RkWorld w(RkWorld::Blank{});
    const test::RkPlayCourseOptions o = test::buildReplayCourse(w, true);
    ASSERT_EQ(test::rkPlayCourseHalf(o), 736);
    const std::vector<test::PlayBox> solids = test::playSolids(o);
    const test::PlayBox pillar{{184, -400, -552}, {232, 0, -504}};
    RkActor& mover = test::placeCourseWalker(w, 79, {166, -24, -478}, {80, 0, -112}, 0x2);
    mover.groundPolygonIndex = 210;  // the triangle x 96..160, z -480..-416 it stood on
    const RkStateRec wander = test::courseWanderState();
    std::vector<RkActor*> touched;

    RkMoveResult r = w.move(mover, {4, 0, -7}, touched, &wander, {});
    EXPECT_EQ(r.moved.x, 7);
    EXPECT_EQ(r.moved.y, -1);
    EXPECT_EQ(r.moved.z, -6);
    EXPECT_EQ(mover.velocity, (std::array<std::int32_t, 3>{112, -16, -96}));
    mover.position = {mover.position.x + r.moved.x, mover.position.y + r.moved.y,
                      mover.position.z + r.moved.z};
    EXPECT_DOUBLE_EQ(test::playDepth(pillar, mover.position, test::kRkCourseRadius), 24 - std::sqrt(521.0));
    EXPECT_DOUBLE_EQ(test::playDeepest(solids, mover.position), 24 - std::sqrt(521.0));
    // The soak's allowance covers it, and only as an edge.
    EXPECT_TRUE(test::playDeepOnlyAtVerticalEdges(solids, mover.position));
    EXPECT_LT(test::playDeepest(solids, mover.position), test::kPlayEdgeRestDepth);

    touched.clear();
    r = w.move(mover, {4, 0, -7}, touched, &wander, {});
    EXPECT_EQ(r.moved.x, -2);
    EXPECT_EQ(r.moved.y, 1);
    EXPECT_EQ(r.moved.z, 3);
    mover.position = {mover.position.x + r.moved.x, mover.position.y + r.moved.y,
                      mover.position.z + r.moved.z};
    EXPECT_EQ(test::playDeepest(solids, mover.position), 0.0);
}

}  // namespace
}  // namespace tn::game
