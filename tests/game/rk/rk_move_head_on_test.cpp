// A walker whose line of motion passes exactly through another's centre is
// not met by it. The point sweep behind every sphere-against-sphere test
// finds the time of contact from the motion's distance to the point; on
// that line the distance is 0 (the cross product of the start and the
// motion vanishes), and the game's sweep then reports no contact at all.
// Nothing checks where the move ends: a walker that ends overlapping the
// other stays in it, and one that steps past it goes through. A later move
// that starts overlapping pushes it out of the other first, then takes its
// step along the line again, unmet: walkers on one line of motion sink into
// each other. This is the game's own rule, kept: level scripts and recorded
// play may rely on it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "rk_body_fixture.h"
#include "rk_play_replay.h"
#include "support/rk_play_course.h"

namespace tn::game {
namespace {

using RkMoveHeadOnTest = test::RkFreshRegistryTest;
using test::ReplayWalker;

// The closed room (floor at y = 736): walkers of radius 24 stand at y = 712.
// The mover, at x = -300 on the room's middle line (clear of its pillars),
// steps along +x. The neighbour stands 100 ahead, at x = -200, on the
// mover's line or a unit beside it. Each move's motion is the step and the
// fall (step, 10, 0); the first pass meets the floor the mover stands on at
// time 0 and takes the 10 away, so the later passes move along the step
// exactly.
// - A unit beside the line, a step of 200: the sweep meets the neighbour
//   when the centres are 48 apart, sqrt(48² - 1) = 47.99 short of it: at
//   x = -248 (a travel of 52.01, kept as 52). The motion, (200, 0, 0), loses
//   its part along the contact's normal, about (-16377, 0, -341) / 16384:
//   n·m >> 14 = -200, and that part, rounded away from zero, is (200, 0, 5);
//   what is left, (0, 0, -5), is taken for the rest of the tick, 3,031 of
//   4,096: -15,155 >> 12 = -4. The mover stops at x = -248, 4 to the side.
// - On the line, a step of 200: the sweep reports nothing, and the end, 100
//   beyond the neighbour, overlaps nothing: the mover ends at x = -100, as
//   if alone, having passed through the neighbour.
// - On the line, a step of 90: the sweep reports nothing and the move ends
//   at x = -210, 10 from the neighbour's centre, deep inside it (48 apart
//   would touch). The next step of 90 starts there: the pair test pushes the
//   mover out by the depth and one, 38 + 1 = 39, to x = -249, then sweeps
//   the step from there along the line, again unmet: the mover ends at
//   -249 + 90 = -159, 41 from the neighbour's centre, still inside it.
TEST_F(RkMoveHeadOnTest, AWalkerOnTheLineOfMotionIsPassedThroughOrSunkInto) {
    const std::int32_t standing = 736 - test::kRkCourseRadius;
    struct Case {
        const char* name;
        std::int32_t neighbourZ;
        int stepX;
        std::vector<std::int32_t> endsX;  // where the mover's centre ends on x, move by move
        std::int32_t endZ;                // and on z, after the last
    };
    const Case cases[] = {
        {"a unit beside the line: stopped at it", 1, 200, {-248}, -4},
        {"on the line: passed through", 0, 200, {-100}, 0},
        {"on the line, a shorter step: sinks into it", 0, 90, {-210, -159}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplayWalker mover{60, {-300, standing, 0}, {0, 0, 0}, 0x2};
        const ReplayWalker neighbour{45, {-200, standing, c.neighbourZ}, {0, 0, 0}, 0x2};
        const std::vector<test::ReplayedMove> moves = test::replayCourseMoves(
            false, 32, mover, 0, {neighbour}, {c.stepX, 0, 0}, static_cast<int>(c.endsX.size()));
        ASSERT_EQ(moves.size(), c.endsX.size());
        for (std::size_t i = 0; i < moves.size(); ++i) {
            EXPECT_EQ(moves[i].end.x, c.endsX[i]) << "move " << i;
            EXPECT_EQ(moves[i].end.y, standing) << "move " << i;
        }
        EXPECT_EQ(moves.back().end.z, c.endZ);
    }
}

}  // namespace
}  // namespace tn::game
