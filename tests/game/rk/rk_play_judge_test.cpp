// The play soak's judge (rk_play_judge.h) on hand-made ticks, each row worked
// by hand: where its allowances hold, and that each still catches the fault
// it guards, including the ends the game's rule left walkers in before the
// faults were mended.
//
// The courses are the soak's: 736 from the centre to a wall's face (the −x
// wall's solid is x <= −736, the +z wall's z >= 736), pillars 48 wide at x,
// z in {−552, −184, 184, 552} (none within 300 of the centre). On the floor
// grid the floor is y = 0 (a walker stands at y = −24) and the walls' tops
// are at y = −400; in the room the floor is y = 736 (standing at 712) and
// the room is closed above.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rk_play_judge.h"

namespace tn::game {
namespace {

using test::JudgeCause;
using test::JudgeWalker;

// A walker of a hand-made tick: from `start` to `end`, its velocity's speed
// (units a tick) after the tick, how deep it stood before, its flags.
JudgeWalker walker(std::int32_t id, V3 start, V3 end, double speedAfter = 0, double startDepth = 0,
                   std::uint32_t flagsA = 0x2, std::vector<V3> path = {}) {
    JudgeWalker w;
    w.id = id;
    w.start = start;
    w.end = end;
    w.speedBefore = speedAfter;
    w.speedAfter = speedAfter;
    w.startDepth = startDepth;
    w.flagsA = flagsA;
    w.path = std::move(path);
    return w;
}
JudgeWalker still(std::int32_t id, V3 at, double speed = 0, std::uint32_t flagsA = 0x2) {
    return walker(id, at, at, speed, 0, flagsA);
}

struct JudgeRow {
    const char* name;
    bool grid;
    std::vector<JudgeWalker> walkers;  // the first is judged
    bool ok;
    JudgeCause cause;  // the allowance it needs, when allowed (kRest also when none)
};

test::RkPlayCourseOptions judgeCourse(bool grid) {
    test::RkPlayCourseOptions o;
    o.actors = 0;
    o.gridFloor = grid;
    return o;
}

void expectRows(const std::vector<JudgeRow>& rows) {
    for (const JudgeRow& r : rows) {
        SCOPED_TRACE(r.name);
        const test::PlayJudge judge(judgeCourse(r.grid));
        const test::JudgeVerdict v = judge.judge(r.walkers, 0);
        EXPECT_EQ(v.ok, r.ok) << v.fault << " depth " << v.depth << " allowed " << v.allowed;
        if (r.ok && v.ok) {
            EXPECT_EQ(static_cast<int>(v.cause), static_cast<int>(r.cause))
                << test::kJudgeCauseNames[static_cast<std::size_t>(v.cause)];
        }
    }
}

// Depths on the course, alone and among neighbours.
TEST(RkPlayJudge, DepthIsAllowedOnlyAsFarAsItsCauseCarries) {
    const std::vector<JudgeRow> rows = {
        // x −713: 23 from the −x wall's face, 1 in: the rest rounding.
        {"lone, 1 into a wall", true, {walker(1, {-712, -24, 0}, {-713, -24, 0})}, true, JudgeCause::kRest},
        // x −714: 2 in, and no one near.
        {"lone, 2 into a wall", true, {walker(1, {-712, -24, 0}, {-714, -24, 0})}, false, JudgeCause::kRest},
        // The pillar x −552..−504, z 552..600: its corner (−552, ·, 552) is
        // √(16² + 16²) = 22.63 from (−568, 536): 1.37 in, at a vertical edge.
        {"lone, 1.37 at a pillar's vertical edge",
         true,
         {walker(1, {-570, -24, 534}, {-568, -24, 536})},
         true,
         JudgeCause::kEdge},
        // √(15² + 16²) = 21.93 from the corner: 2.07 in, past √2.
        {"lone, 2.07 at a pillar's vertical edge",
         true,
         {walker(1, {-570, -24, 534}, {-567, -24, 536})},
         false,
         JudgeCause::kEdge},
        // The +x face of that pillar (x −504): from x −487, 17 off, 7 in, at
        // its face, not an edge (z 576 is within 552..600).
        {"lone, 7 into a pillar's face",
         true,
         {walker(1, {-480, -24, 576}, {-487, -24, 576})},
         false,
         JudgeCause::kRest},
        // A neighbour in contact (40 away, still, speed 0): the rest, one
        // pass of pushes (5) and the depth before (0): 6. 6 in passes...
        {"pressed, 6 into a wall",
         true,
         {walker(1, {-712, -24, 0}, {-718, -24, 0}), still(2, {-718, -24, 40})},
         true,
         JudgeCause::kPressed},
        // ... and 7 does not.
        {"pressed, 7 into a wall",
         true,
         {walker(1, {-712, -24, 0}, {-719, -24, 0}), still(2, {-719, -24, 40})},
         false,
         JudgeCause::kRest},
        // The neighbour's share: it moves 3 units a tick (velocity after
        // its move), so 1 + 3 + 5 = 9.
        {"pressed by a moving neighbour, 9 into a wall",
         true,
         {walker(1, {-712, -24, 0}, {-721, -24, 0}), walker(2, {-721, -24, 43}, {-721, -24, 40}, 3)},
         true,
         JudgeCause::kPressed},
        // Pressed the tick before to 4: it may keep 4 plus one pass, 10.
        {"pressed, kept 4 and pushed 6 more",
         true,
         {walker(1, {-716, -24, 0}, {-722, -24, 0}, 0, 4), still(2, {-722, -24, 40})},
         true,
         JudgeCause::kPressed},
        // 7 into the −x wall (x −719) with neighbours along the wall on
        // either side, 40 and 45 units clear of it (centres 88 and 93 away,
        // farther than the 50 at which bodies meet): nothing squeezes it
        // and nothing is in contact. The far neighbour's velocity has grown
        // to 2,896 a tick (the share rule's growth against a wall) though it
        // stands still: a reach from velocities would count it.
        {"7 into a wall, neighbours 40 and 45 clear on either side",
         true,
         {walker(1, {-712, -24, 0}, {-719, -24, 0}), still(2, {-719, -24, 88}, 2896),
          still(3, {-719, -24, -93})},
         false,
         JudgeCause::kRest},
        // The soak's walker 42 of seed 118 (room, tick 4656) as it was
        // squeezed: at (589, 712, 613), 13 from the +z face (z 600) of the
        // pillar x 552..600, z 552..600: 11 in; walkers 35 and 99 overlap it
        // from +x and −x, 40 and 49 away (bodies meet at 50), 180 degrees
        // apart. Pressed allows 1 + 0 + 5 + 0 = 6; the squeeze allows short
        // of the face.
        {"a real squeeze, 11 into a pillar",
         false,
         {walker(1, {589, 712, 624}, {589, 712, 613}), still(2, {629, 712, 613}), still(3, {540, 712, 613})},
         true,
         JudgeCause::kWedge},
        // The soak's walker 5 of seed 178 (room, tick 8160): from
        // (561, 712, 626), 2 clear of the same pillar's +z face, to
        // (561, 712, 616), 8 in. From its start walker 73 at (591, 654) is
        // (30, 28) away (41), 26 at (513, 622) (−48, −4) (48.2): cos =
        // (−1440 − 112) / (41.04 × 48.17) = −0.785, 142 degrees. 92 at
        // (546, 668) is in contact too; all stand still: pressed allows 6.
        {"seed 178: squeezed at 142 degrees, 8 into a pillar",
         false,
         {walker(5, {561, 712, 626}, {561, 712, 616}), still(8, {463, 712, 625}),
          still(11, {622, 712, 528}, 2), still(14, {626, 712, 625}, 6.1), still(26, {513, 712, 622}),
          still(30, {528, 712, 576}), still(32, {670, 712, 599}, 4.1), still(73, {591, 712, 654}),
          still(92, {546, 712, 668}), still(99, {627, 712, 576}, 4.1), still(100, {664, 712, 663}, 1)},
         true,
         JudgeCause::kWedge},
        // The same squeeze 23 in (centre 1 from the face): still short of it.
        {"a squeeze 23 into a pillar",
         false,
         {walker(1, {589, 712, 624}, {589, 712, 601}), still(2, {629, 712, 601}), still(3, {540, 712, 601})},
         true,
         JudgeCause::kWedge},
        // The same neighbours with the centre on the face (z 600): the face
        // is not waived for a wedge.
        {"a squeeze to the face",
         false,
         {walker(1, {589, 712, 624}, {589, 712, 600}), still(2, {629, 712, 600}), still(3, {540, 712, 600})},
         false,
         JudgeCause::kRest},
        // Overlapping neighbours not opposite enough to squeeze: from its
        // end (589, 613) at (40, 0) and (−15, 40), 111 degrees apart; from
        // its start (589, 624) at (40, −11) and (−15, 29), cos =
        // (−600 − 319) / (41.48 × 32.65) = −0.679, 133 degrees. 11 in is
        // past the pressed 6.
        {"overlapping neighbours 133 degrees apart, 11 into a pillar",
         false,
         {walker(1, {589, 712, 624}, {589, 712, 613}), still(2, {629, 712, 613}), still(3, {574, 712, 653})},
         false,
         JudgeCause::kRest},
        // The squeeze's sides are held to 12 units of overlap each
        // (kJudgeSqueezeSide). The walker of seed 118's row with its +x
        // neighbour at (627, 613), 38 from its end: 12 in, a side, with 49
        // from −x at 180 degrees.
        {"a squeeze whose side overlaps by 12",
         false,
         {walker(1, {589, 712, 624}, {589, 712, 613}), still(2, {627, 712, 613}), still(3, {540, 712, 613})},
         true,
         JudgeCause::kWedge},
        // At (626, 613), 37 from its end: 13 in, no side. From its start
        // (589, 624) that neighbour is (37, −11) away, 38.6 (11.4 in, a
        // side), but the −x one (−49, −11), 50.2, does not overlap: no
        // squeeze from either place, and 11 in is past the pressed 6.
        {"a squeeze whose side overlaps by 13",
         false,
         {walker(1, {589, 712, 624}, {589, 712, 613}), still(2, {626, 712, 613}), still(3, {540, 712, 613})},
         false,
         JudgeCause::kRest},
        // One neighbour 49 away and the other 50 (where bodies meet, not
        // closer): no squeeze.
        {"a neighbour not overlapping, 11 into a pillar",
         false,
         {walker(1, {589, 712, 624}, {589, 712, 613}), still(2, {638, 712, 613}), still(3, {539, 712, 613})},
         false,
         JudgeCause::kRest},
    };
    expectRows(rows);
}

// The touch exchange changes a walker's place only by holding it where it
// started (a landing attaches it with its motion zeroed).
TEST(RkPlayJudge, TouchKeepsOnlyTheDepthTheWalkerStartedWith) {
    const std::vector<JudgeRow> rows = {
        // Touched (0x42), held at x −719 where it stood 7 in: allowed.
        {"touched, held where it stood 7 in",
         true,
         {walker(1, {-719, -24, 0}, {-719, -24, 0}, 0, 7, 0x42), still(2, {-719, -24, 100})},
         true,
         JudgeCause::kTouch},
        // Touched, moved from 5 in to 7 in, no one in contact: the exchange
        // did not put it there.
        {"touched, moved 2 deeper",
         true,
         {walker(1, {-717, -24, 0}, {-719, -24, 0}, 0, 5, 0x42), still(2, {-719, -24, 100})},
         false,
         JudgeCause::kRest},
        // The centre on the +x face (x −504) of the pillar x −552..−504,
        // z 552..600, touched, held, and squeezed by neighbours at z ±30:
        // nothing waives the face.
        {"touched, centre on a pillar's face",
         true,
         {walker(1, {-504, -24, 576}, {-504, -24, 576}, 0, 24, 0x42), still(2, {-504, -24, 606}),
          still(3, {-504, -24, 546})},
         false,
         JudgeCause::kRest},
        // A centre 16 inside the pillar x −552..−504 (x −520 is 16 from its
        // +x face), flags 0x42: 40 in.
        {"touched, centre 16 inside a pillar",
         true,
         {walker(1, {-520, -24, 576}, {-520, -24, 576}, 0, 40, 0x42), still(2, {-470, -24, 576})},
         false,
         JudgeCause::kRest},
    };
    expectRows(rows);
}

// Off the course: only over a wall's top, with a partner the two's motions
// of the tick reach, on the path the move took.
TEST(RkPlayJudge, LeavingTheCourseOnlyOverAWallsTopWithAPartnerInReach) {
    // From (0, −24, 0) to (800, −1200, 0): the straight segment crosses the
    // +x wall (x 736) at y −24 − 736 / 800 × 1176 = −1106, far above its top
    // (−400).
    const V3 from{0, -24, 0}, over{800, -1200, 0};
    const std::vector<JudgeRow> rows = {
        // A partner 40 away, still: the share rule's lift.
        {"lifted over a wall by a partner",
         true,
         {walker(1, from, over, 0, 0, 0x2, {from, {300, -600, 0}, over}), still(2, {40, -24, 0})},
         true,
         JudgeCause::kPartner},
        // The same with its passes through the wall: the first pass ends at
        // x 760, beyond the wall's face below its top.
        {"lifted, its passes through the wall",
         true,
         {walker(1, from, over, 0, 0, 0x2, {from, {760, -24, 0}, over}), still(2, {40, -24, 0})},
         false,
         JudgeCause::kRest},
        // From (700, −24, 0) to (800, −500, 0): it moved √(100² + 476²) =
        // 486 units; the nearest walker is 800 away and did not move, though
        // its velocity has grown to 2,896 a tick: no partner.
        {"lifted over a wall, no partner in reach",
         true,
         {walker(1, {700, -24, 0}, {800, -500, 0}), still(2, {-100, -24, 0}, 2896)},
         false,
         JudgeCause::kRest},
        // Lifted from (700, −24, 0) straight up 416 (36 clear of the +x
        // wall's face at 736), over the wall 40 above its top (the centre at
        // y −440, its sphere's bottom 16 above −400) and out to
        // (800, −500, 0): every pass clear of every solid by more than 23.
        // It moved √(100² + 476²) = 486; the one neighbour, at (−100, 0),
        // 800 from its start, stood still, though its velocity has grown to
        // 2,896 a tick: 50 + 486 + 0 = 536 short of it, no partner. (A
        // reach from the velocities, 50 + 486 + 2,896, would take it as one
        // and let the walker out.)
        {"lifted over a wall's top, every pass above it, no partner in reach",
         true,
         {walker(1, {700, -24, 0}, {800, -500, 0}, 486, 0, 0x0, {{700, -440, 0}, {790, -440, 0}}),
          still(2, {-100, -24, 0}, 2896)},
         false,
         JudgeCause::kRest},
        // On the course, clear of every solid at its start (x 518: 34 from
        // the pillar at x 552..600, z 184..232) and its end (x 634, 34 past
        // it; the +x wall's face is 102 farther), with no pass between: the
        // straight path goes through the pillar.
        {"through a pillar between two clear centres",
         true,
         {walker(1, {518, -24, 208}, {634, -24, 208}), still(2, {-300, -24, 0})},
         false,
         JudgeCause::kRest},
        // The same two ends with passes around the pillar's −z face (z 150,
        // 34 clear of it): allowed, no depth at all.
        {"around a pillar pass by pass",
         true,
         {walker(1, {518, -24, 208}, {634, -24, 208}, 0, 0, 0x2, {{518, -24, 150}, {634, -24, 150}}),
          still(2, {-300, -24, 0})},
         true,
         JudgeCause::kRest},
        // One that stood above the walls' tops (y + 24 <= −400) may come
        // down outside.
        {"came from above the tops",
         true,
         {walker(1, {700, -430, 0}, {760, -300, 0}), still(2, {-100, -24, 0})},
         true,
         JudgeCause::kAbove},
        // One that had left the course stays out, wherever it goes.
        {"had left before",
         true,
         {[] {
             JudgeWalker w = walker(1, {900, -24, 0}, {905, -24, 0});
             w.startedOutside = true;
             return w;
         }()},
         true,
         JudgeCause::kOutside},
    };
    expectRows(rows);
}

// The ends the game's rule left walkers in before the faults were mended
// (RkMoveLimitedEndTest, RkMoveFastTest), as hand-made ticks: each is
// flagged.
TEST(RkPlayJudge, EndsOfTheMendedFaultsAreFlagged) {
    // Seed 197 on the narrow course, tick 6795: walker 84 from
    // (−712, −24, −701) to (−719, −24, −706), 7 into the −x wall, its
    // neighbours as they stood (velocities × 16 as speeds). In contact:
    // walker 39 at (0, +2) from its start (and (7, 7) from its end) and 77
    // at (12, −11) ((19, −6)), both still: pressed allows 6. Their
    // directions are at most 132.5 degrees apart (cos = −0.676): no squeeze.
    const std::vector<JudgeWalker> around197 = {
        still(19, {-621, -24, -647}, 0, 0x102), still(34, {-577, -24, -667}, 0, 0x102),
        still(38, {-558, -24, -712}, 0, 0x146), still(39, {-712, -24, -699}, 0, 0x142),
        still(47, {-712, -24, -555}, 5, 0x46),  still(62, {-712, -24, -510}, 4, 0x6),
        still(63, {-668, -24, -618}, 0, 0x42),  still(71, {-712, -24, -601}, 0, 0x6),
        still(75, {-647, -24, -712}, 5, 0x42),  still(77, {-700, -24, -712}, 0, 0x106),
        still(82, {-594, -24, -712}, 0, 0x2),   still(95, {-712, -24, -650}, 0, 0x46),
        still(99, {-666, -24, -666}, 0, 0x2),
    };
    std::vector<JudgeWalker> seed197 = {walker(84, {-712, -24, -701}, {-719, -24, -706}, 2, 0, 0x46)};
    seed197.insert(seed197.end(), around197.begin(), around197.end());
    // Seed 143 in the room, tick 1349: walker 91 from (711, 712, −712) to
    // (711, 712, −719), 7 into the −z wall. Walker 7 stood where it started
    // (its direction from the end (0, +7)), 78 at (695, −667) 47.8 away
    // ((−16, 45)): 19 degrees apart. With the step (0, 0, −34) the same
    // pushes carried it to z −745, 9 beyond the face, off the room.
    const std::vector<JudgeWalker> around143 = {
        still(7, {711, 712, -712}, 0, 0x106),  still(28, {712, 712, -621}, 1, 0x6),
        still(48, {635, 712, -666}, 1, 0x2),   still(53, {649, 712, -712}, 0, 0x102),
        still(54, {664, 712, -627}, 0, 0x102), still(78, {695, 712, -667}, 0, 0x2),
        still(81, {641, 712, -549}, 7.8, 0x2),
    };
    std::vector<JudgeWalker> seed143 = {walker(91, {711, 712, -712}, {711, 712, -719}, 0, 0, 0x146)};
    seed143.insert(seed143.end(), around143.begin(), around143.end());
    std::vector<JudgeWalker> seed143Faster = {walker(91, {711, 712, -712}, {711, 712, -745}, 0, 0, 0x146)};
    seed143Faster.insert(seed143Faster.end(), around143.begin(), around143.end());
    // Seed 1470 on the narrow course, tick 7545: walker 97 from
    // (710, −24, 711) to (709, −24, 719), 7 into the +z wall. Walker 47
    // stands in the +x+z corner against both walls, (2, 0) from its start
    // (48 into it) and (3, −8) from its end (8.5 away, 41.5 in); walker 77
    // at (−48, +1) from its start (48.01 away, 2 in: 179 degrees from 47)
    // and (−47, −7) from its end (47.5, 2.5 in). Both still: pressed allows
    // 1 + 0 + 5 + 0 = 6. 47 overlaps it deeper than a squeeze's side (12)
    // from either place, so 77 has no side to pair with: no squeeze.
    std::vector<JudgeWalker> seed1470 = {
        walker(97, {710, -24, 711}, {709, -24, 719}, 8.062, 0, 0x2),
        still(10, {617, -24, 712}, 4, 0x46),
        still(20, {712, -24, 605}, 0, 0x106),
        walker(34, {577, -24, 645}, {584, -24, 641}, 8.062, 0, 0x2),
        walker(46, {568, -24, 712}, {572, -24, 712}, 4, 0, 0x6),
        still(47, {712, -24, 711}, 0, 0x146),
        still(77, {662, -24, 712}, 0, 0x142),
        still(83, {665, -24, 664}, 0, 0x142),
        still(96, {712, -24, 654}, 0, 0x142),
    };
    const std::vector<JudgeRow> rows = {
        {"seed 197: 7 into the -x wall", true, seed197, false, JudgeCause::kRest},
        {"seed 1470: 7 into the +z wall beside a pile-up in the corner", true, seed1470, false,
         JudgeCause::kRest},
        {"seed 143: 7 into the -z wall", false, seed143, false, JudgeCause::kRest},
        {"seed 143, step (0, 0, -34): 9 beyond the face", false, seed143Faster, false, JudgeCause::kRest},
        // RkMoveFastTest's launches, lone walkers on the floor grid: 1,500
        // along +x from the centre ended at x 1500, 764 past the +x wall's
        // face; ...
        {"1,500 along +x through the wall",
         true,
         {walker(1, {0, -24, 0}, {1500, -24, 0}, 1500)},
         false,
         JudgeCause::kRest},
        // ... 700 from (700, 100) along (1, 0, 8) ended at z 794, 58 beyond
        // the +z wall's face (x 787 on the straight line); ...
        {"700 along (1, 0, 8) through the +z wall",
         true,
         {walker(1, {700, -24, 100}, {787, -24, 794}, 700)},
         false,
         JudgeCause::kRest},
        // ... 700 down from 150 above the floor at (100, 100) went through
        // it.
        {"700 down through the floor",
         true,
         {walker(1, {100, -174, 100}, {100, 526, 100}, 700)},
         false,
         JudgeCause::kRest},
    };
    expectRows(rows);
}

}  // namespace
}  // namespace tn::game
