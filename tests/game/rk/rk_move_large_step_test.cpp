// Requested steps of up to 32,767 units a component, along and across the
// axes and on the diagonals (up to 46,340 long), on the play courses: at the
// walls, at the pillars' faces, edges and corners, on the floor and lifted,
// standing and in the air. However long the step, no pass of the move
// carries the walker's centre into a solid, the straight path from start to
// end stays on the course (or, where the walls stand under an open sky,
// leaves it over a wall's top, clear of every solid) and its sphere ends no
// deeper than the rest's rounding. From the table's starts it also never
// ends against its step (the displacement's dot product with the step is not
// negative), which does not hold from every start: each slide takes only the
// latest contact's normal out of the motion (the game's rule), and slides off
// the level in turn can leave a rest that goes back along the step, with
// nothing wrapped. In the room, walking or flying from (523, 712, 526), the
// step (2758, 585, 599) meets the -x-z edge of the pillar at x, z 552..600
// after 18 units along x, slides off it toward +x and -z, meets the +x wall
// and slides along it to (712, 712, -447): 973 back along z. Walking from
// (520, 712, -520), (30000, 0, 3000) slides along the -x face of one pillar,
// off the -x-z edge of the next (which turns it a little toward -x), into the
// +z wall and along it to (199, 712, 712): 321 back along x. Of 1,434 random
// steps on each course (from random clear places on the floor, components up
// to 32,767 across and 3,000 up or down, walking or flying), 30 in the room,
// 49 on the grid and 65 on the narrow course ended against the step, none with
// a pass in a solid.
//
// The game keeps each motion it works out to 16 bits: the slide (the motion
// less its part along the contact's normal), the projection onto a crease,
// the carry of a current, the floor's slide and the response toward the step
// with the fall. A step of (30000, 0, 30000) that grazed a pillar's edge
// slid as (20308, 0, 35538), stored as (20308, 0, -29998): the walker at
// (-671, 712, 514) went back and ended in the far corner, (-712, 712, -712).
// And the end of each pass, the centre plus the rest of the motion, is a
// 16-bit coordinate: from the room's centre a step of (-32767, 0, -30000)
// met a pillar at (-524, 712, -480), slid along it with a rest of -32,248
// along x, whose end -32,772 wrapped to 32,764, beyond every wall: the walker
// ended there. A motion past 16 bits is now held along its own direction,
// and a rest whose end the coordinates cannot hold is cut along its own
// direction to one whose end they can.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/rkm/stage.h"
#include "game/rk/rkm/vec_ops.h"
#include "game/rk/world.h"
#include "rk_body_fixture.h"
#include "rk_play_replay.h"
#include "support/rk_play_course.h"

namespace tn::game {
namespace {

using RkMoveLargeStepTest = test::RkFreshRegistryTest;

// Where a walker starts (x, z on the floor, `lift` units above standing).
struct StepStart {
    const char* name;
    std::int32_t x, z;
};
constexpr StepStart kStepStarts[] = {
    {"the centre", 0, 0},
    {"beside a pillar's -x+z edge", -671, 514},
    {"12 off the +x wall", 700, 0},
    {"in the +x+z corner", 700, 700},
    {"off a pillar's +x-z corner", 630, -470},
    {"2 off a pillar's +x face", -478, -160},
    {"between a pillar and the -z wall", -160, -640},
    {"off a pillar's +x+z corner", -480, 620},
    {"off a pillar's -x-z corner", 160, -580},
};
struct StepAim {
    const char* name;
    std::array<int, 3> step;
};
constexpr StepAim kStepAims[] = {
    {"+x", {32767, 0, 0}},
    {"-x", {-32767, 0, 0}},
    {"+z", {0, 0, 32767}},
    {"-z", {0, 0, -32767}},
    {"+x+z", {30000, 0, 30000}},
    {"-x-z", {-32767, 0, -30000}},
    {"+x-z, both at the limit", {32767, 0, -32767}},
    {"-x+z, both at the limit", {-32767, 0, 32767}},
    {"across, 7 to -3", {32767, 0, -14043}},
    {"across, -9 to 33", {-9000, 0, 32767}},
    {"nearly along +x", {32767, 0, 700}},
    {"down and along", {20000, 3000, -20000}},
    {"up and along", {-30000, -5000, 30000}},
    {"up", {0, -32767, 0}},
    {"down", {0, 32767, 0}},
    {"steeply down and along", {25000, 32767, 25000}},
};
// The sanitizer build's moves cost some 30 times as much: it takes the room,
// on the floor and lifted.
#ifdef __SANITIZE_ADDRESS__
constexpr std::size_t kStepCourses = 1;
constexpr std::int32_t kStepLifts[] = {0, 150};
#else
constexpr std::size_t kStepCourses = std::size(test::kPlayCourseKinds);
constexpr std::int32_t kStepLifts[] = {0, 150, 500};
#endif

// Standing on the floor (flags 0x2), or in the air 40 units higher with no
// ground contact; both follow the requested step at once (the soak's wander
// state), less the fall of 10 a tick.
enum class StepHow { Walking, Flying };
constexpr StepHow kStepHows[] = {StepHow::Walking, StepHow::Flying};

// The players wait under the floor, out of every path. A walker that meets
// two bodies in turn slides off each by the game's rule, the motion less its
// part along the latest contact's normal alone, and the second slide can turn
// the rest round at any length of step; only the end's sum turns round, once
// the rest is longer than what the passes before it moved along the step.
// With the players at (10, 712, -620) and (-40, 712, -540), a walker at
// (160, 712, -580) asking for (-S, 0, 0): the first player's normal
// (0.56, 0, 0.83) leaves (-0.83, 0, 0.56) of the rest, the second's
// (0.94, 0, -0.40) leaves its tangent (0.40, 0, 0.94), toward +x. The last
// pass moves (16, 0, 38) for S = 400 (end x 21), (56, 0, 137) for 1,000
// (end 61), (115, 0, 270) for 2,000 (end 120) and (613, 0, 1451) for 10,000:
// the walker meets the +z wall and ends at (617, 712, 712), 457 the other way.
// Two players 40 from either side of a walker (overlapping it by 8) push it
// 9 back out of the one ahead, whose contact then stops it: 9 against a step
// of 1,000 as of 32,767. Neither is what this test is about.
void parkPlayersUnderTheFloor(RkWorld& w, const test::RkPlayCourseOptions& o) {
    const std::int32_t below = test::rkPlayCourseFloorY(o) + 2000;
    w.players[0].position = {-300, below, 0};
    w.players[1].position = {300, below, 0};
}

struct StepMoved {
    V3 start, end;
    std::vector<V3> path;  // start, each contact pass's start and end, end
};

StepMoved stepOnCourse(RkWorld& w, V3 start, std::array<int, 3> step, StepHow how) {
    RkBodyRegistry::instance().reset();
    w.actors.clear();
    w.activeCacheOwner = nullptr;
    if (how == StepHow::Flying)
        start.y -= 40;
    RkActor& mover = test::placeCourseWalker(w, 101, start, {}, how == StepHow::Walking ? 0x2u : 0u);
    StepMoved m{start, start, {start}};
    w.movePassObserver = [&m](const V3& c) { m.path.push_back(c); };
    const RkStateRec wander = test::courseWanderState();
    std::vector<RkActor*> touched;
    const RkMoveResult r = w.move(mover, step, touched, &wander, {});
    w.movePassObserver = nullptr;
    m.end = {start.x + r.moved.x, start.y + r.moved.y, start.z + r.moved.z};
    m.path.push_back(m.end);
    return m;
}

// Left out: in the air, its sphere 40 units above the floor grid, a step
// steeply down meets a floor vertex first by its edge lines' test. The corner
// is swept from the centre at the edge line's contact, and its time and travel
// are taken as if from the start (the game's corner rule): the contact is
// taken at the start, the centre still 64 units above the vertex, with the
// normal where the sphere touches the corner further on, tilted by (-0.08,
// -0.99, -0.08). The slide off that normal (the motion less its part along it)
// keeps the horizontal motion and turns the fall into a rise of 0.08 of it, at
// ordinary lengths too. From the centre along (1, 1.311, 1), every step up to
// (311, 408, 311) meets the floor's face first and lands; from 312 on some
// rise, the more the longer the step (on the narrow course (350, 459, 350)
// lands and (400, 524, 400) ends 59 up at (350, -123, 350); on the grid course
// both land), and every step rises from 360 on the narrow course and from 488
// on the grid course: (1000, 1311, 1000) ends 147 up on both. A pillar that
// then takes the horizontal motion leaves the rise alone: (8000, 10486, 8000)
// slides as (7027, -1171, 7027), meets the pillar after (535, -89, 535) and
// the rest rises as (-1, -1083, -1), ending at (534, -1236, 534), 1,172 up
// and against the step, with nothing wrapped.
bool steepOntoAGridVertex(const test::PlayCourseKind& course, std::int32_t lift, const StepAim& aim,
                          StepHow how) {
    return course.grid && lift == 0 && how == StepHow::Flying && aim.step[0] != 0 &&
           aim.step[1] > std::abs(aim.step[0]);
}

void expectStepAlongItOrStopped(const test::RkPlayCourseOptions& o, const std::vector<test::PlayBox>& solids,
                                const StepMoved& m, std::array<int, 3> step) {
    const V3 start = m.start, end = m.end;
    ::testing::Message where;
    where << "from " << start.x << "," << start.y << "," << start.z << " to " << end.x << "," << end.y << ","
          << end.z;
    const std::int64_t along = std::int64_t{end.x - start.x} * step[0] +
                               std::int64_t{end.y - start.y} * step[1] +
                               std::int64_t{end.z - start.z} * step[2];
    EXPECT_GE(along, 0) << where << ": against the step";
    const int leg = test::playPathIntoSolid(solids, m.path);
    if (leg >= 0) {
        const V3 a = m.path[static_cast<std::size_t>(leg)], b = m.path[static_cast<std::size_t>(leg) + 1];
        ADD_FAILURE() << where << ": leg " << leg << " from " << a.x << "," << a.y << "," << a.z << " to "
                      << b.x << "," << b.y << "," << b.z << " enters a solid";
    }
    // The straight path stays on the course (the course is a box: its end
    // does), or, where the walls stand under an open sky, leaves it over a
    // wall's top: then it keeps out of every solid, as the passes do. An end
    // on the course may lie beyond a pillar the move went round.
    if (!test::playOnCourse(o, end)) {
        EXPECT_TRUE(o.gridFloor) << where << ": off the closed room";
        EXPECT_LT(test::playPathIntoSolid(solids, {start, end}), 0)
            << where << ": off the course, the straight path through a solid";
        return;
    }
    const double allowed = test::playDeepOnlyAtVerticalEdges(solids, end) ? test::kPlayEdgeRestDepth : 1.0;
    EXPECT_LE(test::playDeepest(solids, end), allowed) << where;
}

TEST_F(RkMoveLargeStepTest, NoLargeStepPassesAWallOrTurnsRound) {
    for (std::size_t courseIndex = 0; courseIndex < kStepCourses; ++courseIndex) {
        const test::PlayCourseKind& course = test::kPlayCourseKinds[courseIndex];
        RkWorld w(RkWorld::Blank{});
        const test::RkPlayCourseOptions o = test::buildReplayCourse(w, course.grid, course.narrowestLeaf);
        ASSERT_EQ(test::rkPlayCourseHalf(o), 736);
        const std::vector<test::PlayBox> solids = test::playSolids(o);
        const std::int32_t standing = test::rkPlayCourseFloorY(o) - test::kRkCourseRadius;
        parkPlayersUnderTheFloor(w, o);
        // Above the pillars and the walls only in the closed room: the floor
        // grid's walls stand under an open sky.
        for (const StepStart& s : kStepStarts)
            for (const std::int32_t lift : kStepLifts) {
                if (course.grid && lift > test::kPlayWallHeight - test::kRkCourseRadius)
                    continue;
                const V3 start{s.x, standing - lift, s.z};
                ASSERT_EQ(test::playDeepest(solids, start), 0.0) << s.name;
                for (const StepAim& aim : kStepAims)
                    for (const StepHow how : kStepHows) {
                        if (steepOntoAGridVertex(course, lift, aim, how))
                            continue;
                        SCOPED_TRACE(::testing::Message()
                                     << course.name << ", " << s.name << ", lifted " << lift << ", step "
                                     << aim.name << (how == StepHow::Walking ? ", walking" : ", flying"));
                        expectStepAlongItOrStopped(o, solids, stepOnCourse(w, start, aim.step, how),
                                                   aim.step);
                    }
            }
    }
}

// The fall joins the requested step: a step of 32,767 down is a motion of
// 32,777, which the game kept to 16 bits as 32,759 up. In the room a walker
// at y = -100, 812 above where it would stand (and 40 more in the air), asks
// for it: the straight end, y = 32,667 with the fall, fits in 16 bits, so
// the motion alone is held (32,767 down) and the end is not cut. It lands;
// the game's motion took it up to the ceiling.
TEST_F(RkMoveLargeStepTest, StepDownPastTheLimitWithTheFallLandsOnTheFloor) {
    RkWorld w(RkWorld::Blank{});
    const test::RkPlayCourseOptions o = test::buildReplayCourse(w, false);
    parkPlayersUnderTheFloor(w, o);
    const std::int32_t standing = test::rkPlayCourseFloorY(o) - test::kRkCourseRadius;
    ASSERT_EQ(standing, 712);
    for (const StepHow how : kStepHows) {
        const StepMoved m = stepOnCourse(w, {100, -100, 100}, {0, 32767, 0}, how);
        EXPECT_EQ(m.end.x, 100);
        EXPECT_EQ(m.end.y, 712);
        EXPECT_EQ(m.end.z, 100);
    }
}

// One slanted face alone, for the stores that need a face at an angle to
// the axes: a quad through `through` with the (unit, 0x4000) normal `n`,
// spanning 4,000 each way along `u` and `v` (two directions within it).
rkm::test::Stage slantedFace(std::array<std::int16_t, 3> n, std::array<int, 3> through, std::array<int, 3> u,
                             std::array<int, 3> v, std::uint16_t firstWord) {
    return rkm::test::Stage(rkm::test::oneFace(n, through, u, v, 0, firstWord));
}

// The carry of a current (factor 4096: the normal part taken away once more,
// a bounce) against a face with normal (-0.8, 0, -0.6), 500 from a sphere
// of radius 25 at the origin that asks for (32767, 0, 32767) at once, with
// no fall. At the face n·m = -13107 × 32767 - 9830 × 32767 = -751576679,
// >> 14 = -45873; the normal part (rounded away from zero) is
// (36698, 0, 27523), past 16 bits on x; the slide (-3931, 0, 5244) fits.
// The carry takes (4096 × k + 2048) >> 12 = k once more: (-40629, 0, -22279),
// held along its direction as (-32767, 0, -22279 × 32767 / 40629 = -17967.9)
// = (-32767, 0, -17967), away from the face. The game kept the part to 16
// bits, 36698 as -28838, and the carry sent the sphere into the face at
// (24907, 0, -22279).
TEST(RkmHeldMotion, CarryAtASlantedFaceBouncesAwayFromIt) {
    rkm::test::Stage stage =
        slantedFace({-13107, 0, -9830}, {400, 0, 300}, {1200, 0, -1600}, {0, 2000, 0}, 0);
    rkm::Body body = rkm::test::shapedBody(rkm::test::kSphereKind, rkm::test::v3(0, 0, 0), 25, 25, 25);
    body.contactFlags2 = rkm::test::kNoGravity2;
    body.currentFactor = 4096;
    rkm::SweepLimits limits;
    limits.speed = 4096;
    limits.limitFlags = 0x10000000;  // carried by a current
    limits.limitFlags2 = 0x20000;    // the step followed at once
    std::vector<rkm::Vec16> motions;
    stage.ctx.passObserver = [&motions](const rkm::Sweep& sw) { motions.push_back(sw.motion); };
    stage.tick(body, {32767, 0, 32767}, &limits);
    // Each contact pass is seen at its start and end: the third sight is
    // the second pass's start, after the first pass's response.
    ASSERT_GE(motions.size(), 3u);
    EXPECT_EQ(motions[0], rkm::test::v3(32767, 0, 32767));
    EXPECT_EQ(motions[2], rkm::test::v3(-32767, 0, -17967));
    // In front of the face: -0.8 x - 0.6 z + 500 at least the radius.
    EXPECT_GE(-0.8 * body.position[0] - 0.6 * body.position[2] + 500, 24.0)
        << body.position[0] << "," << body.position[2];
}

// The floor's slide toward the requested step on a slope with normal
// (0.3, -0.74, -0.6) (y down: it rises toward -x and +z), with a grip that
// follows the step at once (the surface's first word 4096): the new motion
// is the step less its part along the normal. For (32767, 0, 32767) that is
// b = n·s >> 14 = -161049805 >> 14 = -9830, and s - (n × b >> 14) =
// (32767 + 2949, -7289, 32767 - 5897) = (35716, -7289, 26870), past 16 bits
// on x: the game kept -29820, and the walker went back down the slope
// against its step. Held along its direction: (32767, -7289 × 32767 / 35716
// = -6687.2, 26870 × 32767 / 35716 = 24651.4). The walker then moves 3 + 32,767
// along x from x = -1,992: the displacement, 32,770, is past 16 bits too,
// and kept to them it was -32,766.
TEST(RkmHeldMotion, FloorSlideTowardTheStepOnASlopeKeepsToTheStep) {
    rkm::test::Stage stage =
        slantedFace({4915, -12150, -9830}, {-2000, 809, -2000}, {4000, 1618, 0}, {0, -3236, 4000}, 4096);
    const rkm::Vec16 start = rkm::test::v3(-1992, 790, -2016);  // 26 above the slope
    rkm::Body body = rkm::test::shapedBody(rkm::test::kSphereKind, start, 25, 25, 25);
    rkm::SweepLimits limits;
    limits.speed = 4096;
    limits.limitFlags2 = 0x20000;  // the step followed at once
    std::vector<rkm::Vec16> motions;
    stage.ctx.passObserver = [&motions](const rkm::Sweep& sw) { motions.push_back(sw.motion); };
    const rkm::SweepRequest r = stage.tick(body, {32767, 0, 32767}, &limits);
    ASSERT_GE(motions.size(), 3u);
    EXPECT_EQ(motions[2], rkm::test::v3(32767, -6687, 24651));
    EXPECT_GE(std::int64_t{r.moved[0]} * 32767 + std::int64_t{r.moved[2]} * 32767, 0)
        << r.moved[0] << "," << r.moved[1] << "," << r.moved[2];
}

// A groove along a = (0.8, 0, 0.6) with steep sides (normals 60 degrees
// from the vertical, n1 = (-0.52, -0.5, 0.69) and n2 = (0.52, -0.5, -0.69),
// more than a right angle apart), a sphere of radius 25 lying in it, 0.8
// from the first side and 3.2 from the second, asking for (32767, 19990,
// 25000): with the fall a motion m = (32767, 20000, 25000) into both. The
// first side takes n1·m = -9714 of it: (27716, 15143, 31732), which fits.
// The second side, met a few units on, makes a crease with the first, and the
// motion is projected onto the crease line, the groove: m·a = 41212, and
// 41212 × (0.8, 0, 0.6) = (32970, 0, 24727) is past 16 bits on x. The game
// kept x to 16 bits, below 0, and the sphere went back along the groove,
// against its step;
// held along the groove it is (32767, 0, 24727 × 32767 / 32970 = 24574.8),
// to a unit or two of the crease's scaled arithmetic. The crease is shallow,
// so the sphere stands in it and the floor's slide follows (a grip of
// -4,096 leaves it nothing to change).
TEST(RkmHeldMotion, CreaseProjectionPastTheLimitKeepsToTheGroove) {
    tn::test::RkCollisionWriter c;
    const std::uint16_t surface = c.addSurface(0);
    const auto v = [&c](int x, int y, int z) {
        return c.addVertex(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                           static_cast<std::int16_t>(z));
    };
    // The groove's floor line from (-2400, 0, -1800) to (2400, 0, 1800); each
    // side rises 200 along (0.3, -0.87, -0.4) and (-0.3, -0.87, 0.4).
    c.addPolygon({v(2400, 0, 1800), v(-2400, 0, -1800), v(-2340, -173, -1880), v(2460, -173, 1720)}, surface,
                 {-8513, -8192, 11351});
    c.addPolygon({v(2400, 0, 1800), v(-2400, 0, -1800), v(-2460, -173, -1720), v(2340, -173, 1880)}, surface,
                 {8513, -8192, -11351});
    c.centreRoot();
    c.buildOctree(0, 1);
    rkm::test::Stage stage(c);
    rkm::Body body = rkm::test::shapedBody(rkm::test::kSphereKind, rkm::test::v3(-19, -54, -16), 25, 25, 25);
    body.gripB = -4096;
    rkm::SweepLimits limits;
    limits.speed = 4096;
    limits.limitFlags2 = 0x20000;  // the step followed at once
    std::vector<rkm::Vec16> motions;
    stage.ctx.passObserver = [&motions](const rkm::Sweep& sw) { motions.push_back(sw.motion); };
    const rkm::SweepRequest r = stage.tick(body, {32767, 19990, 25000}, &limits);
    // Each contact pass is seen at its start and end: the fifth sight is the
    // third pass's start, after the crease.
    ASSERT_GE(motions.size(), 5u);
    EXPECT_EQ(motions[0], rkm::test::v3(32767, 20000, 25000));
    EXPECT_EQ(motions[4][0], 32767);
    EXPECT_EQ(motions[4][1], 0);
    EXPECT_NEAR(motions[4][2], 24574, 2);
    EXPECT_GT(r.moved[0], 0);
    EXPECT_GT(r.moved[2], 0);
}

// How a motion past 16 bits is held, and how a motion whose end the
// coordinates cannot hold is cut, worked by hand.
TEST(RkmHeldMotion, PastSixteenBitsAlongItsOwnDirection) {
    struct Row {
        std::array<std::int64_t, 3> exact;
        rkm::Vec16 held;
    };
    const Row rows[] = {
        // The slide along the pillar's edge: 20308 × 32767 / 35538 = 18724.7.
        {{20308, 0, 35538}, {18724, 0, 32767}},
        // 40000 × 32767 / 50000 = 26213.6; 10 × 32767 / 50000 = 6.6.
        {{40000, -50000, 10}, {26213, -32767, 6}},
        // The fall of 10 on a step of 32,767 down.
        {{0, 32777, 0}, {0, 32767, 0}},
        {{-32769, 0, 0}, {-32767, 0, 0}},
        // Everything that fits is kept as it is, -32768 included.
        {{-32768, 100, 32767}, {-32768, 100, 32767}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rkm::vec::holdAlong16(r.exact[0], r.exact[1], r.exact[2]), r.held)
            << r.exact[0] << "," << r.exact[1] << "," << r.exact[2];
}

TEST(RkmHeldMotion, AnEndPastTheCoordinatesIsCutAlongTheMotion) {
    struct Row {
        rkm::Vec16 from, full, motion;
        rkm::Vec16 fullAfter, motionAfter;
    };
    const Row rows[] = {
        // The rest along the pillar's face from the room's centre: -524 less
        // 32,248 is past -32,768; 32,244 of it is kept, and of the motion
        // 32767 × 32244 / 32248 = 32762.9.
        {{-524, 712, -480}, {-32248, 0, 0}, {-32767, 0, 0}, {-32244, 0, 0}, {-32762, 0, 0}},
        // Two axes past the limits: x has 2,767 of 10,000 left, y 2,768 of
        // 5,000; x runs out first: 5000 × 2767 / 10000 = 1383.5.
        {{30000, -30000, 0}, {10000, -5000, 0}, {10000, -5000, 0}, {2767, -1383, 0}, {2767, -1383, 0}},
        // Ends at the limits themselves fit.
        {{0, 0, 7}, {32767, -32768, 5}, {32767, -32768, 5}, {32767, -32768, 5}, {32767, -32768, 5}},
        // Already at the limit: nothing further along is kept.
        {{32767, 0, 0}, {100, 40, 0}, {200, 80, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Row& r : rows) {
        rkm::Vec16 full = r.full, motion = r.motion;
        rkm::vec::holdEndAlong16(r.from, full, motion);
        EXPECT_EQ(full, r.fullAfter) << r.from[0] << "," << r.from[1] << "," << r.from[2];
        EXPECT_EQ(motion, r.motionAfter) << r.from[0] << "," << r.from[1] << "," << r.from[2];
    }
}

}  // namespace
}  // namespace tn::game
