// A walker whose line of motion passes exactly through another's centre is
// not met by it. The point sweep behind every sphere-against-sphere test
// finds the time of contact from the motion's distance to the point; on
// that line the distance is 0 (the cross product of the start and the
// motion vanishes), and the game's sweep then reports no contact at all. The
// end of the move is still checked: a walker that would end overlapping the
// other is pushed out of it, one that steps past it goes through. This is
// the game's own rule, kept: level scripts and recorded play rely on it.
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
// steps 200 along +x; alone it ends at x = -100. The neighbour stands 100
// ahead, on the mover's line or a unit beside it. Each move's motion is the
// step and the fall (200, 10, 0); the first pass meets the floor the mover
// stands on at time 0 and takes the 10 away, so the later passes move along
// (200, 0, 0) exactly.
// - A unit beside the line, the sweep meets the neighbour when the centres
//   are 48 apart, √(48² − 1) = 47.99 short of it: at x = -248. What is left
//   of the motion lies almost along the line of the centres and is taken
//   away; the mover stops there.
// - On the line, the sweep reports nothing, and the end, 100 beyond the
//   neighbour, overlaps nothing: the mover ends at x = -100, as if alone,
//   having passed through the neighbour.
TEST_F(RkMoveHeadOnTest, AWalkerOnTheLineOfMotionIsPassedThrough) {
    const std::int32_t standing = 736 - test::kRkCourseRadius;
    struct Case {
        const char* name;
        std::int32_t neighbourZ;
        std::int32_t lowX, highX;  // where the mover's centre ends on x
    };
    const Case cases[] = {
        {"a unit beside the line: stopped at it", 1, -250, -247},
        {"on the line: passed through", 0, -100, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplayWalker mover{60, {-300, standing, 0}, {0, 0, 0}, 0x2};
        const ReplayWalker neighbour{45, {-200, standing, c.neighbourZ}, {0, 0, 0}, 0x2};
        const std::vector<test::ReplayedMove> moves =
            test::replayCourseMoves(false, 32, mover, 0, {neighbour}, {200, 0, 0});
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_GE(moves[0].end.x, c.lowX);
        EXPECT_LE(moves[0].end.x, c.highX);
        EXPECT_EQ(moves[0].end.y, standing);
    }
}

}  // namespace
}  // namespace tn::game
