// A walker resting in a corner of the room, pushed by its neighbours toward
// one wall and away from the other while it walks into the other. Pushes
// out of overlapping neighbours that add up to more than 5 units in a pass
// are limited against the level: the centre goes back along the push as far
// as the level allows. The game moves only the centre back; the planned end
// of the pass (the centre plus the rest of the motion) keeps the pushes. The
// pass's polygon tests judge the motion by that end, and a wall the motion
// goes into lies clear behind it: the sphere test takes an end clear of the
// wall's plane as no contact, the pass finds nothing, and the solver takes
// the whole motion from the centre into the wall. A polygon the pass's test
// passes by is now tested again toward where the pass leaves the walker
// (the end the centre leads to, or the contact it met), in that pass and
// every later pass of the move, when that point reaches more than 6 units
// into it (a pass of pushes within the limit and the rest's unit: the
// game's own rules leave a walker that deep elsewhere, and there its result
// stands).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "game/rk/world.h"
#include "rk_body_fixture.h"
#include "rk_play_replay.h"
#include "support/rk_play_course.h"

namespace tn::game {
namespace {

using RkMoveLimitedEndTest = test::RkFreshRegistryTest;

using test::ReplayWalker;

test::ReplayedMove replayMove(bool gridFloor, std::uint32_t narrowestLeaf, const ReplayWalker& mover,
                              std::int32_t ground, const std::vector<ReplayWalker>& around,
                              std::array<int, 3> step) {
    return test::replayCourseMoves(gridFloor, narrowestLeaf, mover, ground, around, step).front();
}

// The closed room of the play course (half size 736: walls at x = 736 and
// z = -736, floor at y = 736) with the soak's walker 91 of pad seed 143 as
// it moved at tick 1349: at rest in the corner at (711, 712, -712), touching
// the -z wall, asking for (0, 0, -8). Walker 7 rests at the very same place.
// The sweep adds the fall of 10: motion (0, 10, -8).
// - Pass 0: the floor it stands on is met at time 0. The walker at
//   (695, -667) pushes it (0, 0, -1) (rel (16, 0, -45), distance 47,
//   push rel × 2 / 47); the -z wall's plane value is then 23, and it pushes
//   the centre out to 25: (0, 0, 2), centre (711, 712, -711). The floor
//   takes the fall away: motion (0, 0, -8), end (711, 712, -719).
// - Pass 1: walker 7 at (711, -712), 1 away, pushes (0, 0, 48) (rel
//   (0, 0, 1) × (48 - 1 + 1)); the walker at (712, -621), now 42 away,
//   (0, 0, -7) (rel (-1, 0, -42) × 7 / 42); the one at (695, -667), 16 away,
//   (33, 0, -6) (rel (16, 0, -3) × 33 / 16): 35 units toward z and 33 into
//   the +x wall. The push (33, 0, 35), of length 48, is tested lengthened by
//   the inner radius 24 to (49, 0, 52): it meets the +x wall's plane less 8
//   units after 17 of the 49 on x, a partial push of (17, 0, 18), length 25;
//   less the inner radius that is 1 unit along it, rounded to nothing: the
//   centre goes back to (711, 712, -711). The end kept the pushes:
//   (711 + 33, 712, -719 + 35) = (744, 712, -684).
//   The -z wall (plane value 25 at the centre) saw that end 52 from its
//   plane and was passed by; the +x wall has no motion toward it; the floor
//   none either. No contact: the walker took the motion (0, 0, -8) whole,
//   ending at (711, 712, -719), 17 from the wall, 7 into it.
//   Now the -z wall, passed by, is tested again toward (711, 712, -719),
//   the end the centre leads to: it is met 1 unit ahead (gap 25 - 24 = 1
//   of the 8: time 512, travel (0, 0, -1)), the wall takes the motion into
//   it away, and the walker stays where it stood, touching the wall.
// With a step of (0, 0, -34) the same pushes gave an end 26 from the -z
// wall's plane: the walker went from -711 to -745, its centre 9 units beyond
// the wall's face. Now the -z wall stops it as before.
// With a step of (0, 0, -7) the passes run as above (the wall's plane value
// 23 at the start, 16 at the end of pass 0's motion: pushed out the same;
// the kept end (744, 712, -683), 53 from the plane: passed by), and the
// game's end (711, 712, -718) lies 18 from the plane: the sphere reaches 6
// units into the wall, no deeper than a pass of pushes within the push
// limit and the rest's unit leave a walker by the game's own rules. The
// wall is not tested again and the game's result stands: the walker ends
// at (711, 712, -718), 6 in (the next move that reaches the wall pushes it
// out). The step of (0, 0, -8) is the first whose end goes deeper (7).
TEST_F(RkMoveLimitedEndTest, WallPassedByForAnEndThePushLimitLeftIsTestedTowardTheCentresEnd) {
    const std::vector<ReplayWalker> around = {
        {7, {711, 712, -712}, {0, 0, 0}, 0x106},   {28, {712, 712, -621}, {0, 0, 16}, 0x6},
        {48, {635, 712, -666}, {-16, 0, 0}, 0x2},  {53, {649, 712, -712}, {0, 0, 0}, 0x102},
        {54, {664, 712, -627}, {0, 0, 0}, 0x102},  {78, {695, 712, -667}, {0, 0, 0}, 0x2},
        {81, {641, 712, -549}, {-80, 0, 96}, 0x2},
    };
    struct Case {
        const char* name;
        std::array<int, 3> step;
        std::int32_t endZ;
        double depth;  // of the sphere into the -z wall at the end
    };
    const Case cases[] = {{"the soak's step: the game's end 7 in", {0, 0, -8}, -712, 0},
                          {"a faster step: the game's end past the face", {0, 0, -34}, -712, 0},
                          {"the game's end 6 in: the game's result", {0, 0, -7}, -718, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ReplayedMove r =
            replayMove(false, 128, {91, {711, 712, -712}, {0, 0, 0}, 0x146}, 0, around, c.step);
        EXPECT_EQ(r.end.x, 711);
        EXPECT_EQ(r.end.y, 712);
        EXPECT_EQ(r.end.z, c.endZ) << "ended at " << r.end.x << "," << r.end.y << "," << r.end.z;
        EXPECT_NEAR(r.depth, c.depth, 0.01);
    }
}

// The floor grid with leaves down to 32 wide (floor at y = 0, the -x wall's
// face at x = -736, the -z wall's at z = -736) with the soak's walker 84 of
// pad seed 197 as it moved at tick 6795: at (-712, -24, -701), touching the
// -x wall, asking for (-8, 0, -2); motion (-8, 10, -2). Walker 39 stands 2
// units off at (-712, -699).
// - Pass 0: the floor it stands on is met at time 0. Walker 39 pushes
//   (0, 0, -47) (rel (0, 0, -2) × 47 / 2), walker 77 at (-700, -712)
//   (-3, 0, -11) (rel (-12, 0, -36) × 12 / 37): (-3, 0, -58), lengthened by
//   the inner radius to (-5, 0, -82). It meets the -z wall's plane less 8
//   units after 27 of its 82 on z: partial push (-1, 0, -27), length 27,
//   less 24: the centre goes to (-713, -24, -704); the -x wall pushes it out
//   to (-711, -704). The floor takes the fall: motion (-8, 0, -2).
// - Pass 1: walker 39, now 5 away, pushes (8, 0, -44) (rel (1, 0, -5) ×
//   44 / 5), walker 77 (-1, 0, -13) (rel (-3, 0, -36) × 13 / 36): (7, 0,
//   -57), lengthened to (9, 0, -81), meets the -z wall's plane less 8 after
//   24 of 81: partial (2, 0, -24), length 24, no more than the inner radius:
//   the centre stays at (-711, -704). The end kept the pushes: (-719 + 7,
//   -24, -706 - 57) = (-712, -24, -763), 24 from the -x wall's plane, not
//   within the radius: the wall was passed by, and the walker took its
//   motion whole to (-719, -24, -706), 7 into the -x wall.
//   Now the wall is tested again toward (-719, -24, -706): met 1 unit ahead
//   (time 512, travel (-1, 0, 0)); the wall takes the x of the motion, the
//   rest (0, 0, -2) runs along it, and the walker ends at (-712, -24, -706),
//   touching the wall.
TEST_F(RkMoveLimitedEndTest, NarrowLeavesWallPassedByForAnEndThePushLimitLeftIsTestedTowardTheCentresEnd) {
    const std::vector<ReplayWalker> around = {
        {19, {-621, -24, -647}, {0, 0, 0}, 0x102},  {34, {-577, -24, -667}, {0, 0, 0}, 0x102},
        {38, {-558, -24, -712}, {0, 0, 0}, 0x146},  {39, {-712, -24, -699}, {0, 0, 0}, 0x142},
        {47, {-712, -24, -555}, {0, 0, -80}, 0x46}, {62, {-712, -24, -510}, {0, 0, -64}, 0x6},
        {63, {-668, -24, -618}, {0, 0, 0}, 0x42},   {71, {-712, -24, -601}, {0, 0, 0}, 0x6},
        {75, {-647, -24, -712}, {80, 0, 0}, 0x42},  {77, {-700, -24, -712}, {0, 0, 0}, 0x106},
        {82, {-594, -24, -712}, {0, 0, 0}, 0x2},    {95, {-712, -24, -650}, {0, 0, 0}, 0x46},
        {99, {-666, -24, -666}, {0, 0, 0}, 0x2},
    };
    const test::ReplayedMove r =
        replayMove(true, 32, {84, {-712, -24, -701}, {0, 0, -32}, 0x46}, 1, around, {-8, 0, -2});
    EXPECT_EQ(r.end.x, -712);
    EXPECT_EQ(r.end.y, -24);
    EXPECT_EQ(r.end.z, -706) << "ended at " << r.end.x << "," << r.end.y << "," << r.end.z;
    EXPECT_LE(r.depth, 1.0);
}

// The narrow-leaved grid (floor at y = 0, the -z wall's face at z = -736)
// with the soak's walker 50 of pad seed 1244 as it moved at tick 2555: at
// (670, -24, -711), 1 clear of the -z wall, asking for (0, 0, 8) (away from
// it); motion (0, 10, 8). Walker 98 at (703, -692) overlaps it from +x+z,
// walker 2 at (630, -684) from -x+z (48.3 away, not yet).
// - Pass 0: the floor it stands on is met at once (time 33, no travel).
//   Walker 98 pushes it (-10, 0, -6) (rel (-33, 0, -19) × 11 / 38), more
//   than the limit: lengthened by the inner radius to (-30, 0, -18) it
//   meets the -z wall's plane less 8 units (17 ahead on z) at 17 / 18 of
//   its length; the partial push less the inner radius leaves the centre
//   at (660, -24, -717), 19 from the plane: 5 units in, the push limit's
//   own rule at a slant. The planned end (660, -14, -709) clears the wall.
// - Pass 1: walker 2, now 44.6 away, pushes (3, 0, -3) (rel (30, 0, -33) ×
//   4.4 / 44.6), under the limit and so never checked against the level:
//   the centre is at (663, -24, -720), 16 from the plane, 8 in. The wall
//   sees the end (662, -24, -712) 24 from its plane and passes it by;
//   walker 98 is met at once (no travel) and the motion ends there.
// The game leaves the walker 8 units in. The push limit took the centre
// back in pass 0, so pass 1 is judged where it leaves the walker, at the
// contact: the -z wall is tested again toward (663, -24, -720), which does
// not move toward it (plane value 16 at both ends): the static push takes
// the centre out to the radius and a unit, 24 - 16 + 1 = 9 units along +z,
// to (663, -24, -711). With the test judging each pass by itself (the
// limit's pass only, and only where it met nothing) the walker ends 8 in.
TEST_F(RkMoveLimitedEndTest, APassAfterOneWhosePushLimitTookTheCentreBackIsJudgedWhereItLeavesTheWalker) {
    const std::vector<ReplayWalker> around = {
        {2, {630, -24, -684}, {0, 0, 0}, 0x42},    {20, {613, -24, -575}, {16, 0, -16}, 0x6},
        {29, {591, -24, -712}, {0, 0, 0}, 0x6},    {39, {604, -24, -643}, {-64, 0, -16}, 0x2},
        {54, {572, -24, -603}, {0, 0, -32}, 0x2},  {56, {564, -24, -673}, {-64, 0, -32}, 0x2},
        {62, {712, -24, -643}, {0, 0, -16}, 0x46}, {75, {654, -24, -642}, {0, 0, 0}, 0x42},
        {77, {652, -24, -547}, {0, 0, 0}, 0x102},  {81, {665, -24, -595}, {0, 0, 0}, 0x2},
        {84, {712, -24, -574}, {0, 0, 128}, 0x46}, {98, {703, -24, -692}, {0, 0, -16}, 0x2},
        {99, {712, -25, -526}, {0, 0, 128}, 0x42},
    };
    const test::ReplayedMove r =
        replayMove(true, 32, {50, {670, -24, -711}, {0, 0, -16}, 0x42}, 45, around, {0, 0, 8});
    EXPECT_EQ(r.end.x, 663);
    EXPECT_EQ(r.end.y, -24);
    EXPECT_EQ(r.end.z, -711) << "ended at " << r.end.x << "," << r.end.y << "," << r.end.z;
    EXPECT_LT(r.depth, 7.0);
}

// The floor grid (floor at y = 0 in triangles, the +z wall's face at
// z = 736) with the soak's walker 5 of pad seed 2 as it moved at tick 2789:
// at (523, -25, 711), touching the +z wall, asking for (3, 0, 8) (into it);
// motion (3, 9, 8) with the fall. Walkers 63 at (634, 711), 71 at (562,
// 712) and 57 at (608, 712) stand along the wall.
// - Pass 0: pushes of (-6, 0, 5) pass the limit, which takes the centre
//   back by (4, 0, -4) toward the wall; the end keeps them. The +z wall is
//   met at once (time 0): a pass that met something.
// - Pass 1: pushes (-5, 0, 2), the centre taken back by (3, 0, -3) to
//   (519, -25, 711); the floor is met after 409 of the 4096 (travel
//   (0, 1, 0)): the walker stands at (519, -24, 711), on triangle 1051.
//   The pass's end less what the limit kept, (522, -15, 711), reaches 9
//   units into triangle 1050 beside it, the one it started on (the fall
//   of the motion, which the floor contact takes away): 1050 was passed by.
// - Pass 2: a neighbour is met after 1365 (travel (1, 0, 0)).
// - Pass 3: the push limit again, nothing met: the walker ends at the end
//   the centre leads to, (520, -24, 710), clear of the wall.
// Pass 1 is judged at its contact, on the floor, reaching into nothing:
// the game's result stands. Judged by its end, triangle 1050 would be
// tested again toward the fall the contact took away and met, and the
// walker would end the move standing on it instead.
TEST_F(RkMoveLimitedEndTest, APassThatMetSomethingIsJudgedAtItsContactNotByItsEnd) {
    const std::vector<ReplayWalker> around = {
        {33, {610, -24, 668}, {0, 0, 0}, 0x142},   {57, {608, -24, 712}, {-80, 0, 0}, 0x46},
        {63, {634, -24, 711}, {0, 0, 0}, 0x42},    {71, {562, -24, 712}, {48, 0, 0}, 0x6},
        {72, {486, -24, 678}, {64, 0, -128}, 0x2}, {80, {590, -24, 624}, {0, 0, 0}, 0x102},
        {88, {662, -24, 667}, {32, 0, -16}, 0x2},  {97, {677, -24, 712}, {0, 160, 0}, 0x42},
    };
    const test::ReplayedMove r =
        replayMove(true, 128, {5, {523, -25, 711}, {0, -16, 0}, 0x42}, 1050, around, {3, 0, 8});
    EXPECT_EQ(r.end.x, 520);
    EXPECT_EQ(r.end.y, -24);
    EXPECT_EQ(r.end.z, 710) << "ended at " << r.end.x << "," << r.end.y << "," << r.end.z;
    EXPECT_EQ(r.depth, 0.0);
    // Standing on the triangle it met in pass 1 (polygon 1051), not on
    // the one beside it, which it started on (1050).
    EXPECT_EQ(r.ground, 1051);
}

}  // namespace
}  // namespace tn::game
