// A walker wedged between two neighbours that press it from opposite sides
// sinks into a pillar beside it in one move, a unit or two in every pass of
// the solver. Two rules of the movement meet:
// - each neighbour it overlaps pushes it out along the line of their
//   centres, rel × (48 - d + 1) / d, and the pushes of the two nearly
//   cancel; what is left, the parts across that line, stays within the push
//   limit (5 units a pass), so it is not checked against the level;
// - the pillar's face pushes the sphere out only when the pass's planned end
//   still reaches it; the walker asks to move away from the pillar, its end
//   clears the face, and the face is left alone.
// The neighbours stand still and go on overlapping it, so the squeeze comes
// again in every pass: the walker keeps the sum, where the soak once
// allowed one pass's pushes a tick. The next move whose end reaches the
// face pushes it out again. This is the movement's own rule, kept as it is;
// nothing of it carries the centre past the face, and the play soak allows
// for it while a walker has neighbours in contact on opposite sides.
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

using RkMoveWedgedTest = test::RkFreshRegistryTest;
using test::ReplayWalker;

// The closed room (half size 736, floor at y = 736). Its pillar at x 552 to
// 600, z 552 to 600 has its +z face at z = 600; a walker touching it stands
// at z 624.
//
// The soak's walker 42 of pad seed 118 as it moved at tick 4656: at
// (591, 712, 624), touching the +z face, asking for (-1, 0, 8) (away from
// it); with the fall, motion (-1, 10, 8). Walker 35 at (631, 627) overlaps
// it from +x (40 away), walker 99 at (542, 624) from -x (49 away, and less
// once 35 has pushed).
// - Pass 0: 35 pushes (-9, 0, 0) (rel (-40, 0, -3) × 9 / 40, the z part
//   -27 / 40 cut to nothing), 68 at (564, 667) (1, 0, -2), 99 (8, 0, 0)
//   (rel (41, 0, -2) × 8 / 41): (0, 0, -2) in all, under the limit. The
//   centre is 2 into the face; the planned end (590, 722, 630) clears it.
// - Passes 1 to 4: the same squeeze, (-9, 0, -1) and (9, 0, 0) or (9, 0,
//   -1), then (-7, 0, -1) and (7, 0, -1): (0, 0, -1), (0, 0, -1), (0, 0,
//   -2), (0, 0, -2). The walkers at (614, 667) and (564, 667) ahead, and
//   then 35, meet the motion at once: it moves the centre nothing.
// - Pass 5: 35 (-7, 0, -2) and 99 (5, 0, -1): (-2, 0, -3); 99 is met at
//   time 220 and the motion ends. The walker is at (589, 712, 613), 11 into
//   the pillar, 13 in front of its face.
// The soak's walker 5 of pad seed 178 at tick 8160: at (561, 712, 626),
// 2 clear of the face, asking for (2, 0, 8). Walker 73 at (591, 654)
// pushes it (-5, 0, -5), more than the limit: the push limit lets it
// through whole (lengthened by the inner radius it meets the face's plane
// less 8 units 9 units beyond the face's -x edge; the centre's own path
// does not reach the plane). Then walker 26 at (513, 622) on the other side
// and 73 push (6, 0, 0) and (-4, 0, -4), and (4, 0, 0) and (-1, 0, -1): the
// walker ends at (561, 712, 616), 8 into the pillar.
TEST_F(RkMoveWedgedTest, WalkerWedgedBetweenNeighboursSinksIntoAPillarInEveryPass) {
    struct Case {
        const char* name;
        ReplayWalker mover;
        std::vector<ReplayWalker> around;
        std::array<int, 3> step;
        V3 end;
        double depth;
    };
    const Case cases[] = {
        {"seed 118, walker 42",
         {42, {591, 712, 624}, {-16, 0, -48}, 0x42},
         {{4, {515, 712, 664}, {0, 0, 0}, 0x102},    {13, {546, 712, 711}, {80, 0, 0}, 0x6},
          {20, {712, 712, 712}, {0, 0, 96}, 0x6},    {21, {643, 712, 712}, {0, 0, 0}, 0x106},
          {23, {614, 712, 667}, {0, 0, -32}, 0x42},  {32, {514, 712, 583}, {16, 0, -96}, 0x2},
          {35, {631, 712, 627}, {-32, 0, -64}, 0x2}, {51, {679, 712, 628}, {-32, 0, -32}, 0x42},
          {52, {624, 712, 578}, {16, 0, 0}, 0x42},   {55, {660, 712, 673}, {-16, 0, 0}, 0x42},
          {61, {472, 712, 712}, {0, 0, 0}, 0x146},   {65, {525, 712, 712}, {64, 0, 0}, 0x46},
          {68, {564, 712, 667}, {16, 0, -32}, 0x42}, {73, {633, 712, 530}, {16, 0, 0}, 0x2},
          {84, {594, 712, 712}, {0, 0, 0}, 0x142},   {88, {692, 712, 712}, {0, 0, 32}, 0x42},
          {90, {585, 712, 527}, {0, 0, -16}, 0x2},   {98, {712, 712, 664}, {128, 0, 0}, 0x2},
          {99, {542, 712, 624}, {-16, 0, -48}, 0x2}, {100, {712, 712, 593}, {-32, 0, -32}, 0x2}},
         {-1, 0, 8},
         {589, 712, 613},
         11},
        {"seed 178, walker 5",
         {5, {561, 712, 626}, {0, 0, 0}, 0x142},
         {{8, {463, 712, 625}, {0, 0, 0}, 0x142},    {11, {622, 712, 528}, {0, 0, -32}, 0x2},
          {14, {626, 712, 625}, {-16, 0, 96}, 0x42}, {16, {431, 712, 583}, {-16, 0, -32}, 0x2},
          {23, {444, 712, 668}, {0, 0, 0}, 0x42},    {26, {513, 712, 622}, {0, 0, 0}, 0x142},
          {30, {528, 712, 576}, {0, 0, 0}, 0x106},   {32, {670, 712, 599}, {-64, 0, -16}, 0x42},
          {36, {577, 712, 507}, {0, 0, -80}, 0x2},   {37, {570, 712, 712}, {16, 0, 0}, 0x46},
          {47, {667, 712, 547}, {-32, 0, -48}, 0x2}, {48, {492, 712, 665}, {-32, 0, 0}, 0x2},
          {73, {591, 712, 654}, {0, 0, 0}, 0x2},     {76, {480, 712, 580}, {0, 0, 0}, 0x102},
          {79, {517, 712, 707}, {16, 0, 0}, 0x42},   {80, {616, 712, 695}, {0, 0, 0}, 0x102},
          {87, {661, 712, 712}, {0, 0, 0}, 0x106},   {88, {469, 712, 712}, {0, 0, 0}, 0x2},
          {92, {546, 712, 668}, {0, 0, 0}, 0x2},     {99, {627, 712, 576}, {-64, 0, -16}, 0x2},
          {100, {664, 712, 663}, {0, 0, -16}, 0x2}},
         {2, 0, 8},
         {561, 712, 616},
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<test::ReplayedMove> moves =
            test::replayCourseMoves(false, 128, c.mover, 0, c.around, c.step, 2);
        const test::ReplayedMove& r = moves.front();
        EXPECT_EQ(r.end.x, c.end.x);
        EXPECT_EQ(r.end.y, c.end.y);
        EXPECT_EQ(r.end.z, c.end.z) << "ended at " << r.end.x << "," << r.end.y << "," << r.end.z;
        EXPECT_DOUBLE_EQ(r.depth, c.depth);
        // The next move, whose planned end reaches the face from there, is
        // pushed out of it.
        EXPECT_LE(moves[1].depth, 1.0) << "then at " << moves[1].end.x << "," << moves[1].end.z;
    }
}

// Wedges of every shape beside the same face: two neighbours standing d
// units to either side of the walker along x and e units farther from the
// face, still or walking along z, and the walker asking to move away from
// the face. However the squeeze adds up, move after move, the centre stays
// in front of the face (a sphere reaching less than its radius into the
// pillar): the walker sinks, it is never carried into the solid.
TEST_F(RkMoveWedgedTest, NoWedgeCarriesTheCentrePastTheFace) {
    double deepest = 0;
    for (int d = 36; d <= 47; ++d)
        for (int e = 0; e <= 16; e += 4)
            for (std::int32_t vz : {0, -96})
                for (int sx : {-4, 0, 4})
                    for (int sz : {8, 16, 32, 48}) {
                        const std::vector<ReplayWalker> around = {
                            {35, {591 + d, 712, 624 + e}, {0, 0, vz}, 0x2},
                            {99, {591 - d, 712, 624 + e}, {0, 0, vz}, 0x2}};
                        const std::vector<test::ReplayedMove> moves = test::replayCourseMoves(
                            false, 128, {42, {591, 712, 624}, {0, 0, 0}, 0x2}, 0, around, {sx, 0, sz}, 8);
                        for (std::size_t t = 0; t < moves.size(); ++t) {
                            deepest = std::max(deepest, moves[t].depth);
                            EXPECT_LT(moves[t].depth, test::kRkCourseRadius)
                                << "d " << d << " e " << e << " vz " << vz << " step " << sx << "," << sz
                                << " move " << t << " at " << moves[t].end.x << "," << moves[t].end.z;
                        }
                    }
    // The squeeze does sink walkers deeper than one pass's pushes.
    EXPECT_GT(deepest, 6.0);
}

}  // namespace
}  // namespace tn::game
