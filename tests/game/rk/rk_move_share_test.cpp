// A walker thrown over a wall by a partner's share of velocity. While two
// bodies move into each other the solver slides the mover's motion less the
// partner's velocity (the mover moves in the partner's frame) and gives that
// share back to the stored velocity after the last pass, never to the
// displacement. The share is taken in every pass that names the partner:
// a pass whose nearest contact is a wall still names a partner it met
// further off, and the pass after it meets the partner itself. A partner
// sinking into the floor (a walker's velocity is what its last move left in
// it, its own partners' shares included) thus lifts the mover by its
// downward speed once for every such pass. On the floor grid, whose walls
// stand 400 high under an open sky, that can carry a walker above the
// walls' tops, and it comes down on their far side; in the closed room the
// same lift stays under the ceiling and the walker comes down inside. This
// is the movement's own rule, kept as it is; the play soak lets a walker
// leave the course only when it came from above the walls' tops.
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

using RkMoveShareTest = test::RkFreshRegistryTest;

// The play soak's walker 60 (floor grid with narrow leaves, seed 4, tick
// 2899), standing against the -z wall (inner face z = -736, top y = -400)
// and asking for (-4, 0, -7), with the partner that moved into it earlier
// in that tick: 49 units off toward -x (a unit more than their two radii),
// moving (651, 576, 197) a tick, 576 of it down into the floor (what its
// own move left in it after meeting walkers pressed against the wall, whose
// velocities had grown tick after tick). In the soak a third walker had
// pushed the mover across that partner first; the passes are the same:
// - the motion is the step plus gravity (the state follows the step at
//   once): (-4, 10, -7); the first pass meets the floor it stands on at
//   time 0 and takes the 10 away;
// - the second pass reaches the partner after 1071/4096 of the step, but
//   the wall, touched at time 0, is the nearer contact; the partner stays
//   named, and its share is taken against the wall's normal (0, 0, 1):
//   n·vp = 197 × 0x4000 is positive while n·motion = -7 is negative, and
//   |vp|² = 794386 is below n·vp, so the share is vp itself: (-4, 0, -7) -
//   (651, 576, 197) = (-655, -576, -204), less its part into the wall:
//   (-655, -576, 0);
// - the third pass meets the partner after 6/4096 of the step (a unit
//   along x), normal (1, 0, 0), and takes the share again (651 × 0x4000 >
//   |vp|²): (-1306, -1152, -197), less its part along x: (0, -1152, -197);
// - the fourth meets the wall at time 0 again: (0, -1152, 0); passes five
//   to eleven meet the partner at time 0 with the motion at right angles
//   to it and take no share;
// - the rest, 4090/4096 of (0, -1152, 0) rounded away from zero, is tested
//   against the level and meets nothing above: the walker rises 1151 units
//   in one move, its centre from y = -24 to -1175, its lowest point to
//   -1151, 751 above the wall's top. The velocity keeps both shares:
//   (0, -1152, 0) + 2 × (651, 576, 197) = (1302, 0, 394), × 16.
// From then on nothing touches it, and each move is the step plus gravity,
// (-4, 10, -7): it passes over the wall and, 76 moves later, its lowest
// point sinks below the wall's top again at z = -1244, beyond the wall;
// after 120 moves it is at (175, 25, -1552), falling outside the course.
// In the closed room (floor at y = 736, ceiling at -736, walls up to it)
// the same bodies, 736 lower, rise the same 1151 to y = -439, under the
// ceiling; the wall takes the z of each later move, (-4, 10, 0), and after
// 116 moves the walker stands on the floor again at y = 712, beside the
// wall it never left.
TEST_F(RkMoveShareTest, SinkingPartnersShareTakenTwiceLiftsAWalkerOverAWall) {
    struct Case {
        const char* name;
        bool gridFloor;
        V3 end;         // after 120 more moves
        bool comesOut;  // leaves the course over the wall
    };
    const Case cases[] = {{"open sky", true, {175, 25, -1552}, true},
                          {"closed room", false, {175, 712, -712}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        const test::RkPlayCourseOptions o = test::buildReplayCourse(w, c.gridFloor, 32);
        ASSERT_EQ(test::rkPlayCourseHalf(o), 736);
        const std::int32_t standing = test::rkPlayCourseFloorY(o) - test::kRkCourseRadius;
        test::placeCourseWalker(w, 45, {607, standing, -712}, {651 * 16, 576 * 16, 197 * 16}, 0x2);
        RkActor& mover = test::placeCourseWalker(w, 60, {656, standing, -712}, {0, 0, 0}, 0x2);
        // The floor triangle under it: the upper half of the grid's square
        // 21 in its first row, or the room's floor.
        mover.groundPolygonIndex = c.gridFloor ? 42 : 0;
        const RkStateRec wander = test::courseWanderState();
        std::vector<RkActor*> touched;
        const std::array<int, 3> step = {-4, 0, -7};
        RkMoveResult r = w.move(mover, step, touched, &wander, {});
        EXPECT_EQ(r.moved.x, -1);
        EXPECT_EQ(r.moved.y, -1151);
        EXPECT_EQ(r.moved.z, 0);
        EXPECT_EQ(mover.velocity, (std::array<std::int32_t, 3>{1302 * 16, 0, 394 * 16}));
        mover.position = {mover.position.x + r.moved.x, mover.position.y + r.moved.y,
                          mover.position.z + r.moved.z};

        const std::int32_t wallTop = test::playWallTop(o);
        const std::vector<test::PlayBox> solids = test::playSolids(o);
        bool off = false;
        for (int t = 0; t < 120; ++t) {
            const V3 before = mover.position;
            r = w.move(mover, step, touched, &wander, {});
            mover.position = {before.x + r.moved.x, before.y + r.moved.y, before.z + r.moved.z};
            if (test::playOnCourse(o, mover.position)) {
                EXPECT_LE(test::playDeepest(solids, mover.position), 1.0)
                    << "move " << t << " at " << mover.position.x << "," << mover.position.y << ","
                    << mover.position.z;
            } else {
                // Off the course only over the top of the walls.
                EXPECT_TRUE(off || before.y + test::kRkCourseRadius <= wallTop)
                    << "move " << t << " left the course from " << before.y;
                off = true;
            }
        }
        EXPECT_EQ(off, c.comesOut);
        EXPECT_EQ(mover.position.x, c.end.x);
        EXPECT_EQ(mover.position.y, c.end.y);
        EXPECT_EQ(mover.position.z, c.end.z);
        // Down below the walls' tops again: outside, or inside on the floor.
        EXPECT_GT(mover.position.y + test::kRkCourseRadius, wallTop);
        EXPECT_EQ(test::playOnCourse(o, mover.position), !c.comesOut);
    }
}

}  // namespace
}  // namespace tn::game
