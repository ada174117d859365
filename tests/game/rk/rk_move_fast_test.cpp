// Large motions on the play courses: hundreds to thousands of units a tick,
// along and across the axes, down and up, toward the walls and the pillars,
// alone and pressed by neighbours. However long the motion, the walker's
// sphere ends neither beyond a wall nor inside a solid (beyond the play
// soak's own allowances).
//
// A sweep gathers the level's polygons around its start with the motion's
// length as radius, and the list holds at most 197 polygons besides the
// ground (and 497 examined, 680 edge distances). On the floor grid a motion
// of some hundreds of units reaches more floor triangles than that; taken in
// the leaves' order the list filled with floor before the wall ahead was
// listed, and the walker went through the wall: from the middle of the grid
// 1,500 units along +x ended at x = 1500, 764 past the +x wall's face (the
// list held 198 polygons, its slot limit, the wall not among them); 700 from
// (700, 100) along (1, 0, 8) ended at z 794, 58 beyond the +z wall's face;
// 700 units down from 150 above the floor went through it. Such a list is now
// gathered again with what lies nearest the path first.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_body_fixture.h"
#include "rk_play_replay.h"
#include "support/rk_play_course.h"

namespace tn::game {
namespace {

using RkMoveFastTest = test::RkFreshRegistryTest;

// Where a walker starts (x, z on the floor, `lift` units above standing) and
// the direction of its motion.
struct FastAim {
    const char* name;
    std::int32_t x, z, lift;
    std::int32_t dx, dy, dz;
};
constexpr FastAim kFastAims[] = {
    {"+x from the centre", 0, 0, 0, 1, 0, 0},
    {"-x from the centre", 0, 0, 0, -1, 0, 0},
    {"+z from the centre", 0, 0, 0, 0, 0, 1},
    {"-z from the centre", 0, 0, 0, 0, 0, -1},
    {"into the +x+z corner", 0, 0, 0, 1, 0, 1},
    {"across the axes", 0, 0, 0, 7, 0, -3},
    {"at the +x wall, 36 off", 700, 0, 0, 1, 0, 0},
    {"steeply into the -z wall", 0, -700, 0, 1, 0, -4},
    {"along the +x wall into the +z wall", 700, 100, 0, 1, 0, 8},
    {"into a pillar's +x face", -300, 576, 0, -1, 0, 0},
    {"across a pillar's corner", -440, 660, 0, -2, 0, -1},
    {"past a pillar toward the -x wall", -400, 400, 0, -1, 0, 1},
    {"down into the floor", 100, 100, 150, 0, 1, 0},
    {"down and along", 100, 100, 150, 1, 2, 0},
    {"down past a pillar", -300, 576, 150, -1, 2, 0},
    {"up", 100, 100, 150, 0, -1, 0},
    {"up and along", 100, 100, 150, 1, -2, 0},
    // Almost straight at the top corner (-552, 336, 552) of the pillar at
    // x -552 to -504, z 552 to 600, passing 2 units off it: the edge lines'
    // tests find the contact beyond the edges' ends, and the corner's own
    // test meets it.
    {"down onto a pillar's top corner", -700, 402, 526, 1, 1, 1},
};
// Units a tick; 2047 is the most a 16-bit velocity (× 16) holds. The
// sanitizer build's moves cost about ten times as much (CI runs it on two
// cores): it takes the least speed that passed a wall and the most.
#ifdef __SANITIZE_ADDRESS__
constexpr std::int32_t kFastSpeeds[] = {700, 2047};
#else
constexpr std::int32_t kFastSpeeds[] = {250, 700, 1500, 2047};
#endif

// How the walker gets its motion:
// - Flying: its stored velocity, 40 units above where it would stand (no
//   state record: no response, no friction until it lands);
// - Walking: standing, asking for the motion as its step (the soak's wander
//   state follows the step at once);
// - Pressed: standing and asking for 6 units back, with a neighbour behind
//   it and one beside it ahead (left or right), both touching, moving with
//   and against the motion: their shares of velocity give the walker's
//   motion.
// - Stepping: as walking, its step taken as asked, past what a velocity
//   holds.
enum class FastHow { Flying, Walking, Stepping, PressedLeft, PressedRight };
constexpr FastHow kFastHows[] = {FastHow::Flying, FastHow::Walking, FastHow::PressedLeft,
                                 FastHow::PressedRight};
const char* fastHowName(FastHow h) {
    switch (h) {
        case FastHow::Flying:
            return "flying";
        case FastHow::Walking:
            return "walking";
        case FastHow::Stepping:
            return "stepping";
        case FastHow::PressedLeft:
            return "pressed, neighbour on the left";
        case FastHow::PressedRight:
            return "pressed, neighbour on the right";
    }
    return "";
}

std::int32_t roundTo(double v) {
    return static_cast<std::int32_t>(std::lround(v));
}

// Where one large motion went: the walker's start and end, what the move
// returned, and the speed of its neighbours (-1 with none).
struct FastMoved {
    V3 start, end;
    RkMoveResult result;
    double neighbourSpeed = -1;
};

// One large motion on the course as built: `speed` units a tick along the
// aim, given `how`.
FastMoved moveFast(RkWorld& w, std::int32_t standing, const FastAim& aim, std::int32_t speed, FastHow how) {
    const RkStateRec wander = test::courseWanderState();
    // Each case on the course as built, with its own walkers.
    RkBodyRegistry::instance().reset();
    w.actors.clear();
    w.activeCacheOwner = nullptr;

    const double len =
        std::sqrt(double{1} * aim.dx * aim.dx + double{1} * aim.dy * aim.dy + double{1} * aim.dz * aim.dz);
    const std::array<double, 3> u = {aim.dx / len, aim.dy / len, aim.dz / len};
    std::array<std::int32_t, 3> velocity{};  // × 16, 16-bit
    for (std::size_t a = 0; a < 3; ++a)
        velocity[a] = std::clamp(roundTo(u[a] * speed * 16), -32768, 32767);
    const std::int32_t lift = aim.lift + (how == FastHow::Flying ? 40 : 0);
    const V3 start{aim.x, standing - lift, aim.z};

    std::array<int, 3> step{};
    const RkStateRec* state = &wander;
    double neighbourSpeed = -1;
    RkActor* mover = nullptr;
    if (how == FastHow::Flying) {
        mover = &test::placeCourseWalker(w, 101, start, velocity, 0);
        state = nullptr;
    } else if (how == FastHow::Walking) {
        mover = &test::placeCourseWalker(w, 101, start, {}, 0x2);
        step = {velocity[0] / 16, velocity[1] / 16, velocity[2] / 16};
    } else if (how == FastHow::Stepping) {
        mover = &test::placeCourseWalker(w, 101, start, {}, 0x2);
        // As far as the sweep's 16-bit coordinates hold: the end (with the
        // fall of 10) at most 32,751 from the origin on every axis.
        double reach = speed;
        const std::array<std::int32_t, 3> from = {start.x, start.y, start.z};
        for (std::size_t a = 0; a < 3; ++a)
            if (u[a] != 0)
                reach = std::min(reach, (32751 - (u[a] > 0 ? from[a] : -from[a])) / std::abs(u[a]));
        for (std::size_t a = 0; a < 3; ++a)
            step[a] = static_cast<int>(std::trunc(u[a] * reach));
    } else {
        mover = &test::placeCourseWalker(w, 101, start, {}, 0x2);
        step = {roundTo(-6 * u[0]), 0, roundTo(-6 * u[2])};
        // Ahead and to one side at 45 degrees, 47 off (a unit less than the
        // two radii), and right behind.
        const double side = how == FastHow::PressedLeft ? 1.0 : -1.0;
        const double sx = (u[0] - side * u[2]) / std::numbers::sqrt2;
        const double sz = (u[2] + side * u[0]) / std::numbers::sqrt2;
        test::placeCourseWalker(w, 102, {aim.x + roundTo(47 * sx), start.y, aim.z + roundTo(47 * sz)},
                                {-velocity[0], -velocity[1], -velocity[2]}, 0x2);
        test::placeCourseWalker(w, 103, {aim.x - roundTo(47 * u[0]), start.y, aim.z - roundTo(47 * u[2])},
                                {velocity[0] / 2, velocity[1] / 2, velocity[2] / 2}, 0x2);
        neighbourSpeed = speed;
    }
    std::vector<RkActor*> touched;
    const RkMoveResult r = w.move(*mover, step, touched, state, {});
    return {start, {start.x + r.moved.x, start.y + r.moved.y, start.z + r.moved.z}, r, neighbourSpeed};
}

// One large motion on the course as built: `speed` units a tick along the
// aim, given `how`; the walker ends neither beyond a wall nor inside a solid.
void expectFastMotionStaysOnTheCourse(RkWorld& w, const test::RkPlayCourseOptions& o,
                                      const std::vector<test::PlayBox>& solids, std::int32_t standing,
                                      const FastAim& aim, std::int32_t speed, FastHow how) {
    const FastMoved m = moveFast(w, standing, aim, speed, how);
    const V3 start = m.start, end = m.end;
    const RkMoveResult& r = m.result;
    const double neighbourSpeed = m.neighbourSpeed;

    // Off the course only over the walls' tops (the floor grid's walls stand
    // under an open sky): the straight path keeps the radius, less a unit,
    // from every solid.
    const bool inside = test::playOnCourse(o, end);
    bool pathClear = true;
    for (const test::PlayBox& b : solids)
        pathClear = pathClear && test::playClearance(b, start, end) >= test::kRkCourseRadius - 1.0;
    EXPECT_TRUE(inside || pathClear) << "moved " << r.moved.x << "," << r.moved.y << "," << r.moved.z
                                     << " to " << end.x << "," << end.y << "," << end.z;
    if (!inside)
        return;
    // Nor through one on the way: the straight path of its centre keeps out
    // of every solid (a move that stops at a corner, or slides along a face,
    // stays in front of it; one that passes a pillar's corner crosses it).
    for (const test::PlayBox& b : solids)
        EXPECT_GT(test::playClearance(b, start, end), 0.0)
            << "moved " << r.moved.x << "," << r.moved.y << "," << r.moved.z << " through the solid from "
            << b.lo[0] << "," << b.lo[1] << "," << b.lo[2];
    // The soak's allowances: a unit of the rest's rounding (√2 at a vertical
    // edge); with neighbours in contact, their speed and a pass's pushes
    // more, never the centre past a face.
    double allowed = test::playDeepOnlyAtVerticalEdges(solids, end) ? test::kPlayEdgeRestDepth : 1.0;
    if (neighbourSpeed >= 0)
        allowed = std::min(allowed + neighbourSpeed + 5, double{test::kRkCourseRadius});
    EXPECT_LE(test::playDeepest(solids, end), allowed)
        << "moved " << r.moved.x << "," << r.moved.y << "," << r.moved.z << " to " << end.x << "," << end.y
        << "," << end.z;
}

// Every course, aim, speed and way in `hows`.
template <std::size_t NS, std::size_t NH>
void expectFastMotionsStayOnTheCourses(const std::int32_t (&speeds)[NS], const FastHow (&hows)[NH]) {
    for (const test::PlayCourseKind& course : test::kPlayCourseKinds) {
        RkWorld w(RkWorld::Blank{});
        const test::RkPlayCourseOptions o = test::buildReplayCourse(w, course.grid, course.narrowestLeaf);
        ASSERT_EQ(test::rkPlayCourseHalf(o), 736);
        const std::vector<test::PlayBox> solids = test::playSolids(o);
        const std::int32_t standing = test::rkPlayCourseFloorY(o) - test::kRkCourseRadius;
        test::parkCoursePlayers(w, standing);
        for (const FastAim& aim : kFastAims)
            for (const std::int32_t speed : speeds)
                for (const FastHow how : hows) {
                    SCOPED_TRACE(::testing::Message() << course.name << ", " << aim.name << ", " << speed
                                                      << " a tick, " << fastHowName(how));
                    expectFastMotionStaysOnTheCourse(w, o, solids, standing, aim, speed, how);
                }
    }
}

TEST_F(RkMoveFastTest, NoLargeMotionEndsBeyondAWallOrInsideASolid) {
    expectFastMotionsStayOnTheCourses(kFastSpeeds, kFastHows);
}

// A walker's requested step is followed at once and is not kept to what a
// velocity holds: a step of up to 32,767 units is one pass's motion (the
// sweep's coordinates hold no more; the largest steps here are shortened
// to end within them). Past 4,295 units a pass the products of a contact's
// travel (motion × a gap halved to 500,000, or to 200,000 at a corner or
// against a capsule's axis) no longer fit in 32 bits, and near 32,767 the
// gathering's reach (the motion's length, the radius and a margin) no
// longer fit in 16.
#ifdef __SANITIZE_ADDRESS__
constexpr std::int32_t kStepsPastTheLimit[] = {8000, 32767};
#else
constexpr std::int32_t kStepsPastTheLimit[] = {3000, 8000, 20000, 32767};
#endif
constexpr FastHow kStepping[] = {FastHow::Stepping};

TEST_F(RkMoveFastTest, NoStepPastTheVelocityLimitEndsBeyondAWallOrInsideASolid) {
    expectFastMotionsStayOnTheCourses(kStepsPastTheLimit, kStepping);
}

// A motion past ±2,047 units a tick is stored back as velocity × 16 held at
// the 16-bit limits; the game keeps the low 16 bits, and the walker's
// velocity came back pointing the other way. A walker in a world with no
// level and no other body, with no state record (no response toward a
// step), keeps its velocity and falls by 5 × 2 (two frames a tick) more:
// - (0, 32752, 0) >> 4 = 2047 down, 2057 with the fall: moved 2057; × 16 =
//   32912, whose low 16 bits, 32912 − 65536 = −32624, are 2039 a tick up;
//   held at 32767 now;
// - (0, 32592, 0) >> 4 = 2037, 2047 with the fall: × 16 = 32752 fits, as
//   does −2048 × 16 = −32768 on x; 2047 on z gives 32752: all the game's.
TEST_F(RkMoveFastTest, VelocityPastTheLimitIsHeldThereInsteadOfTurningRound) {
    struct Case {
        std::array<std::int32_t, 3> velocity;  // × 16
        std::array<std::int32_t, 3> moved;
        std::array<std::int32_t, 3> after;  // × 16
    };
    const Case cases[] = {
        {{0, 32752, 0}, {0, 2057, 0}, {0, 32767, 0}},
        {{0, 32592, 0}, {0, 2047, 0}, {0, 32752, 0}},
        {{-32768, 32752, 32752}, {-2048, 2057, 2047}, {-32768, 32767, 32752}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.velocity[1]);
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        w.frameStep = 2;
        RkActor& mover = test::placeCourseWalker(w, 101, {0, 0, 0}, c.velocity, 0);
        std::vector<RkActor*> touched;
        const RkMoveResult r = w.move(mover, {0, 0, 0}, touched, nullptr, {});
        EXPECT_EQ(r.moved.x, c.moved[0]);
        EXPECT_EQ(r.moved.y, c.moved[1]);
        EXPECT_EQ(r.moved.z, c.moved[2]);
        EXPECT_EQ(mover.velocity, c.after);
    }
}

// A step past what a velocity holds: the walkers' state follows the
// requested step at once, so a step of 8,000 up is a motion of 7,990 (the
// fall of 10 less). In the room (ceiling at y = -736) a walker 150 above
// where it stands, at (100, 562, 100), meets the ceiling's face: the gap
// (562 + 736 - 24) × 0x4000 = 20873216 and the approach 7990 × 0x4000 =
// 130908160, halved together six times to 326144 and 2045440; time
// 326144 × 4096 / 2045440 = 653; travel -7990 × 326144 / 2045440 = -1274
// exactly: the walker ends touching the ceiling, and the face takes the rest
// of its motion. The product -2605890560 does not fit in 32 bits; wrapped,
// it gave 1689076736 / 2045440 = 825: the walker was put 825 down, through
// the floor.
TEST_F(RkMoveFastTest, StepPastTheVelocityLimitMeetsTheCeilingAboveIt) {
    RkWorld w(RkWorld::Blank{});
    const test::RkPlayCourseOptions o = test::buildReplayCourse(w, false);
    ASSERT_EQ(test::rkPlayCourseFloorY(o), 736);
    test::parkCoursePlayers(w, 712);
    RkActor& mover = test::placeCourseWalker(w, 101, {100, 562, 100}, {}, 0);
    const RkStateRec wander = test::courseWanderState();
    std::vector<RkActor*> touched;
    const RkMoveResult r = w.move(mover, {0, -8000, 0}, touched, &wander, {});
    EXPECT_EQ(r.moved.x, 0);
    EXPECT_EQ(r.moved.y, -1274);
    EXPECT_EQ(r.moved.z, 0);
}

}  // namespace
}  // namespace tn::game

namespace tn::game {
namespace {

// Large motions aimed at the corners of the pillars from all round: at the
// top corners and half-way down the vertical edges of two pillars (one by the
// room's corner, one by the middle of a wall), a unit to 13 off, from starts
// on the floor, lifted and above the pillars, walking and flying at the
// velocity limit and stepping past it. No pass of the move carries the
// walker's centre into a solid (the path followed pass by pass), and where
// it ends its sphere reaches no further into one than the rest's rounding
// at an edge (√2). A corner or an edge met nearly head-on by a long motion
// went through before: the corner's product of the squared motion and
// radius wrapped, the edge line's scaled length rounded to nothing, and an
// edge contact that came a unit late left its corner within reach and was
// taken as no contact.
// The pillars at x 552 to 600, z -552 to -504 (by the +x-z corner) and x
// -552 to -504, z -184 to -136 (by the -x wall), and the motions: speeds
// (or steps) a tick and how the walker moves.
constexpr std::array<std::int32_t, 2> kCornerPillars[] = {{552, -552}, {-552, -184}};
constexpr std::pair<std::int32_t, FastHow> kCornerMotions[] = {
    {2047, FastHow::Walking}, {2047, FastHow::Flying}, {3000, FastHow::Stepping}, {15000, FastHow::Stepping}};
// These moves cost the sanitizer build some 30 times as much: it takes the
// room, the pillar by the corner and the motions that met each fault.
#ifdef __SANITIZE_ADDRESS__
constexpr std::size_t kCornerCourses = 1, kCornerPillarCount = 1;
constexpr std::size_t kCornerMotionIndex[] = {0, 2, 3};
#else
constexpr std::size_t kCornerCourses = std::size(test::kPlayCourseKinds),
                      kCornerPillarCount = std::size(kCornerPillars);
constexpr std::size_t kCornerMotionIndex[] = {0, 1, 2, 3};
#endif

TEST_F(RkMoveFastTest, NoMoveAtAPillarsCornerPassesThroughIt) {
    for (std::size_t courseIndex = 0; courseIndex < kCornerCourses; ++courseIndex) {
        const test::PlayCourseKind& course = test::kPlayCourseKinds[courseIndex];
        SCOPED_TRACE(course.name);
        RkWorld w(RkWorld::Blank{});
        const test::RkPlayCourseOptions o = test::buildReplayCourse(w, course.grid, course.narrowestLeaf);
        const std::vector<test::PlayBox> solids = test::playSolids(o);
        const std::int32_t standing = test::rkPlayCourseFloorY(o) - test::kRkCourseRadius;
        const std::int32_t top = test::rkPlayCourseFloorY(o) - test::kPlayWallHeight;
        test::parkCoursePlayers(w, standing);
        std::vector<V3> path;
        w.movePassObserver = [&path](const V3& c) { path.push_back(c); };
        std::vector<std::array<std::int32_t, 3>> targets;
        for (std::size_t pillar = 0; pillar < kCornerPillarCount; ++pillar)
            for (const std::int32_t x : {kCornerPillars[pillar][0], kCornerPillars[pillar][0] + 48})
                for (const std::int32_t z : {kCornerPillars[pillar][1], kCornerPillars[pillar][1] + 48}) {
                    targets.push_back({x, top, z});
                    targets.push_back({x, top + 200, z});
                }
        // Above the pillars only in the closed room: the floor grid's walls
        // stand under an open sky, and a walker from above them may leave.
        const std::vector<std::int32_t> lifts =
            course.grid ? std::vector<std::int32_t>{0, 150} : std::vector<std::int32_t>{0, 150, 500};
        for (const auto& target : targets)
            for (const std::int32_t sx : {-600, 0, 600})
                for (const std::int32_t sz : {-600, -300, 0, 600})
                    for (const std::int32_t lift : lifts)
                        for (const std::int32_t off : {1, 7, -13}) {
                            const V3 start{sx, standing - lift, sz};
                            if (test::playDeepest(solids, start) > 0 ||
                                test::playDeepest(solids, V3{sx, start.y - 40, sz}) > 0)
                                continue;
                            const FastAim aim{
                                "at a corner",       sx, sz, lift, target[0] + off - sx, target[1] - start.y,
                                target[2] - off - sz};
                            for (const std::size_t motion : kCornerMotionIndex) {
                                const auto [speed, how] = kCornerMotions[motion];
                                SCOPED_TRACE(::testing::Message()
                                             << "from " << sx << "," << start.y << "," << sz << " toward "
                                             << target[0] + off << "," << target[1] << "," << target[2] - off
                                             << ", " << speed << " a tick, " << fastHowName(how));
                                path.clear();
                                const FastMoved m = moveFast(w, standing, aim, speed, how);
                                const V3 end = m.end;
                                path.insert(path.begin(), m.start);
                                path.push_back(end);
                                const int leg = test::playPathIntoSolid(solids, path);
                                const std::size_t i = leg < 0 ? 0 : static_cast<std::size_t>(leg);
                                ASSERT_LT(leg, 0) << "pass " << i << " from " << path[i].x << "," << path[i].y
                                                  << "," << path[i].z << " to " << path[i + 1].x << ","
                                                  << path[i + 1].y << "," << path[i + 1].z;
                                if (test::playOnCourse(o, end)) {
                                    EXPECT_LE(test::playDeepest(solids, end), test::kPlayEdgeRestDepth)
                                        << "ended at " << end.x << "," << end.y << "," << end.z;
                                }
                            }
                        }
    }
}

}  // namespace
}  // namespace tn::game
