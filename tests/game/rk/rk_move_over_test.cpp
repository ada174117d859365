// A walker carried over a wall's top within one move by a partner's share of
// velocity. A partner moving into the mover has its velocity taken out of
// the motion the solver slides, in every pass that names it (the share
// replay, rk_move_share_test.cpp): a pass whose nearest contact is a wall
// still names the partner it met further off, and the pass that meets the
// partner itself takes the share again. Taken twice from a partner moving
// fast up and toward a wall, the motion left rises steeply while it crosses
// the course, and on the floor grid, whose walls stand 400 high under an
// open sky, the walker passes over a wall and ends beyond it in the same
// move it began below the wall's top. No wall is passed through: the swept
// sphere stays clear of every solid on its way. In the closed room the same
// move meets the wall face, which reaches the ceiling, and stays inside.
// This is the movement's own rule, kept as it is.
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

using RkMoveOverTest = test::RkFreshRegistryTest;

// The play soak's walker 19 (floor grid with narrow leaves, seed 41, tick
// 3450, before pushes across a pillar's corner were stopped, which changed
// that run from tick 2914), against the -x wall (inner face x = -736) with
// its centre at (-712, -105, -238), its lowest point 319 below the walls'
// top (y = -400), resting on its partner at (-712, -62, -220), 46.6 off
// (1.4 less than their two radii), which moves (672, -54, -662) a tick, as
// its own partners' shares left it. The mover asks for (-6, 0, -5); its
// state follows the step at once, so its motion is (-6, 10, -5) with
// gravity. The other walkers near it in the soak meet it in no pass and are
// left out.
// - Pass 1: the pushes out of the partner move the centre by (0, -2, -1) to
//   (-712, -107, -239); the -x wall, 24 off, is met at time 0 (normal
//   (1, 0, 0)) and the partner stays named. n·vp = 672 × 0x4000 is positive
//   while n·motion is negative, and |vp|² = 892744 is below n·vp, so the
//   share is vp: (-6, 10, -5) - (672, -54, -662) = (-678, 64, 657), less its
//   part into the wall: (0, 64, 657).
// - Pass 2 meets the partner after 11/4096 of the step (travel (0, 0, 1)),
//   normal (0, -15360, -6144) (the centres' difference (0, -45, -18) ×
//   0x4000 / 48), normalised with the rounded length 16543 to (0, -15212,
//   -6084). n·vp = 54 × 15212 + 662 × 6084 = 4849056 > |vp|²: the share
//   again, (0, 64, 657) - vp = (-672, 118, 1319). n·motion = -9819812,
//   >> 14 = -600; its part along n, rounded away from zero, (0, 558, 223),
//   leaves (-672, -440, 1096). The
//   normal is a floor (y below -11000) and the sweep's first: the slide with
//   no grip (f = 0) takes a = n·v >> 14 = 25216 >> 14 = 1 along n again,
//   (0, -15212, -6084) >> 14 = (0, -1, -1) subtracted: (-672, -439, 1097).
// - Pass 3 meets the -x wall at time 0: (0, -439, 1097). The rest of the
//   step, 4085/4096 of it rounded away from zero, is (0, -438, 1095).
// - Pass 4 meets nothing. The +z wall's inner face (z = 736) is gathered:
//   the sphere reaches its plane (centre at z 712) after 950 of the 1095 in
//   z, at y = -107 - 380 = -487, 87 above the face's top edge; the edge
//   line (y = -400, z = 736) is 89.4 from the centre's path at its nearest,
//   more than the radius 24. The tops of the walls (y = -400) are moved away
//   from, and the centre is below their plane: no contact either.
// The walker ends at (-712, -545, 857): moved (0, -440, 1095), beyond the
// +z wall (z 736..800) and 121 above its top, outside the course. Its
// velocity keeps both shares: (0, -439, 1097) + 2 × (672, -54, -662) =
// (1344, -547, -227), × 16.
// In the closed room (floor at y = 736, ceiling at -736, walls up to it)
// the same bodies, 736 lower, take the same three passes; the fourth meets
// the +z wall's face: the gap 974 - 24 = 950 units (plane values halved
// five times to 486400 against the approach 561664) gives the time 3547
// and the travel (0, -380, 950); the wall takes the z of the motion,
// (0, -439, 0), and the rest, 538/4096 of it, -58, meets nothing: the
// walker ends at (-712, 191, 712), moved (0, -440, 950), against the wall
// inside the room; its velocity (0, -439, 0) + the shares, × 16.
TEST_F(RkMoveOverTest, PartnersShareTakenTwiceCarriesAWalkerOverAWallInOneMove) {
    struct Case {
        const char* name;
        bool gridFloor;
        V3 moved;
        std::array<std::int32_t, 3> velocity;  // x 16
        bool comesOut;                         // ends outside the course, over the wall
    };
    const Case cases[] = {
        {"open sky", true, {0, -440, 1095}, {1344 * 16, -547 * 16, -227 * 16}, true},
        {"closed room", false, {0, -440, 950}, {1344 * 16, -547 * 16, -1324 * 16}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        const test::RkPlayCourseOptions o = test::buildReplayCourse(w, c.gridFloor, 32);
        ASSERT_EQ(test::rkPlayCourseHalf(o), 736);
        const std::int32_t floorY = test::rkPlayCourseFloorY(o);
        // The flags are those the soak's last moves left in the two.
        test::placeCourseWalker(w, 33, {-712, floorY - 62, -220}, {672 * 16, -54 * 16, -662 * 16}, 0x12);
        const V3 start{-712, floorY - 105, -238};
        RkActor& mover = test::placeCourseWalker(w, 19, start, {0, -64, 0}, 0x46);
        const RkStateRec wander = test::courseWanderState();
        std::vector<RkActor*> touched;
        const RkMoveResult r = w.move(mover, {-6, 0, -5}, touched, &wander, {});
        EXPECT_EQ(r.moved.x, c.moved.x);
        EXPECT_EQ(r.moved.y, c.moved.y);
        EXPECT_EQ(r.moved.z, c.moved.z);
        EXPECT_EQ(mover.velocity, c.velocity);

        const V3 end{start.x + r.moved.x, start.y + r.moved.y, start.z + r.moved.z};
        EXPECT_EQ(test::playOnCourse(o, end), !c.comesOut);
        // It began with its lowest point below the walls' top: the soak's
        // allowance for walkers that came from above them does not cover it.
        EXPECT_GT(start.y + test::kRkCourseRadius, test::playWallTop(o));
        // The sphere swept straight from start to end reaches into no solid
        // (a thousandth for the floating clearance; the walls it slides
        // along are exactly the radius off).
        const std::vector<test::PlayBox> solids = test::playSolids(o);
        for (const test::PlayBox& b : solids)
            EXPECT_GE(test::playClearance(b, start, end), test::kRkCourseRadius - 0.001);
        if (c.comesOut) {
            // Over the +z wall: its top edge is the nearest, 89.4 off.
            const double overWall = test::playClearance(solids[1], start, end);
            EXPECT_GT(overWall, 89.0);
            EXPECT_LT(overWall, 90.0);
            EXPECT_LT(end.y + test::kRkCourseRadius, test::playWallTop(o));
            EXPECT_GT(end.z, 800);
        }
    }
}

// The play soak's walker 14 (floor grid, seed 13, tick 14736) at
// (-661, -24, 226), standing, asking for (-6, 0, 5). Its partner 66 rests
// against the -x wall at (-712, -24, 233), 51.5 away (beyond the two radii
// and the soak's 2 units of contact), with a velocity of 2,042 a tick
// toward +x that its own partners' shares left at the 16-bit limit.
// - Pass 0: the floor it stands on is met; the partner is met too, later.
// - Pass 1: the partner's velocity taken out of the motion leaves
//   (-1,647, -735, 107) relative to it; the walker meets it at once
//   (time 8) and slides along it.
// - Pass 2: what is left of the slide rises steeply: (-76, -808, -411),
//   clear of the wall's top by 38 and more, to (-740, -833, -185), outside
//   the course over its -x wall.
// No solid is passed through. The soak's partner in contact (within the two
// radii and 2 units at the start or the end of the tick) missed this one: a
// neighbour counts when the tick's motions of the two can bring it there.
TEST_F(RkMoveOverTest, PartnerMetOnTheWayCarriesAWalkerOverAWall) {
    const std::vector<test::ReplayWalker> around = {
        {42, {-712, -24, 324}, {-80, 0, 0}, 0x42},   {66, {-712, -24, 233}, {32672, 0, 0}, 0x42},
        {86, {-712, -24, 137}, {0, 0, 0}, 0x106},    {95, {-712, -24, 276}, {32672, 0, -96}, 0x6},
        {101, {-709, -24, 185}, {16336, 0, 0}, 0x2},
    };
    const test::ReplayWalker mover{14, {-661, -24, 226}, {32672, 0, 768}, 0x2};
    EXPECT_GT(test::playDistance(mover.at, around[1].at), 2.0 * test::kRkCourseRadius + 2);
    const test::ReplayedMove r = test::replayCourseMoves(true, 128, mover, 553, around, {-6, 0, 5}).front();
    EXPECT_EQ(r.end.x, -740);
    EXPECT_EQ(r.end.y, -833);
    EXPECT_EQ(r.end.z, -185) << "ended at " << r.end.x << "," << r.end.y << "," << r.end.z;
    RkWorld w(RkWorld::Blank{});
    const test::RkPlayCourseOptions o = test::buildReplayCourse(w, true);
    EXPECT_FALSE(test::playOnCourse(o, r.end));
    for (const test::PlayBox& b : test::playSolids(o))
        EXPECT_GE(test::playClearance(b, mover.at, r.end), test::kRkCourseRadius - 1.0);
}

}  // namespace
}  // namespace tn::game
