// Boxes, pushing, standing on actors, blockers ahead, picking up, dropping
// and throwing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_spawn_fixture.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

RkStateRec carryState(std::uint32_t motion, std::uint32_t stateFlags, std::uint32_t aim) {
    RkStateRec s;
    s.id = 1;
    s.motionFlags = motion;
    s.stateFlags = stateFlags;
    s.aimFlags = aim;
    return s;
}

void carryBox(RkActor& a, std::array<std::int16_t, 3> low, std::array<std::int16_t, 3> high,
              std::int16_t radius) {
    a.boxLow = low;
    a.boxHigh = high;
    a.radius = radius;
}

struct RkCarry : test::RkSpawnTest {};

TEST_F(RkCarry, BoxStepsTowardTheTarget) {
    RkActor& a = spawn(70);
    a.boxes = {RkBox{{-45, 15, 0}, {45, -15, 0}}};
    a.boxIndex = 0;
    a.boxPending = 1;
    // Per step: values 45 away move 20, 20, 5; 15 away arrive at once.
    const std::array<std::array<std::int16_t, 6>, 3> expected = {{
        {-20, 15, 0, 20, -15, 0},
        {-40, 15, 0, 40, -15, 0},
        {-45, 15, 0, 45, -15, 0},
    }};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        world.stepActorBox(a);
        const std::array<std::int16_t, 6> got = {a.boxLow[0],  a.boxLow[1],  a.boxLow[2],
                                                 a.boxHigh[0], a.boxHigh[1], a.boxHigh[2]};
        EXPECT_EQ(got, expected[i]) << "step " << i;
        EXPECT_EQ(a.boxPending, i + 1 == expected.size() ? 0 : 1) << "step " << i;
    }
    // nearest(sqrt(45² + 15² + 0)) = nearest(47.43) = 47.
    EXPECT_EQ(a.radius, 47);
}

TEST_F(RkCarry, BoxSnapAndRadius) {
    RkActor& a = spawn(70);
    a.boxes = {RkBox{{0, 0, 0}, {0, 0, 0}}, RkBox{{-10, 0, -10}, {10, -40, 10}}};
    a.boxIndex = 1;
    a.boxSnap = 1;
    a.boxPending = 1;
    world.stepActorBox(a);
    EXPECT_EQ(a.boxLow, (std::array<std::int16_t, 3>{-10, 0, -10}));
    EXPECT_EQ(a.boxHigh, (std::array<std::int16_t, 3>{10, -40, 10}));
    EXPECT_EQ(a.radius, 42);  // nearest(sqrt(100 + 1600 + 100))
    EXPECT_EQ(a.boxSnap, 0);
    EXPECT_EQ(a.boxPending, 0);

    for (std::int32_t index : {-1, 2, 1000}) {
        a.boxIndex = index;
        a.boxSnap = 1;
        a.radius = 7;
        world.stepActorBox(a);
        EXPECT_EQ(a.boxLow, (std::array<std::int16_t, 3>{-10, 0, -10})) << index;
        EXPECT_EQ(a.radius, 7) << index;
    }
}

struct RkPush : test::RkSpawnTest {
    RkActor* mover = nullptr;
    RkActor* target = nullptr;
    RkPush() {
        mover = &spawn(71, V3{0, 0, 0});
        mover->states = {carryState(0x08000000, 0, 0)};
        mover->stateIndex = 0;
        mover->boxHigh = {10, -40, 10};
        target = &spawn(72, V3{0, 0, 150});
        target->kindFlags = 0x4000;
        carryBox(*target, {-50, 0, -50}, {50, -100, 50}, 100);
    }
};

TEST_F(RkPush, StraightPushHandsOverHalfTheBlockedStep) {
    std::array<int, 3> moved{0, 0, 10};
    world.pushActor(*mover, *target, moved, {0, 0, 40}, 0);
    EXPECT_EQ(target->push[2], 15);
    EXPECT_EQ(target->push[0], 0);
    EXPECT_EQ(mover->velocity[2], 351);  // (30 × 375) >> 5
    EXPECT_NE(mover->flagsA & 0x140000u, 0u);
    EXPECT_EQ(target->flagsB & 0x10u, 0x10u);
    EXPECT_EQ(moved, (std::array<int, 3>{0, 0, 10}));
}

TEST_F(RkPush, ReachDecidesWhetherAnythingHappens) {
    struct Case {
        const char* name;
        V3 targetAt;
        std::uint32_t motion;
        std::uint32_t flagsA;  // the mover's after the push
        std::int16_t push;
    };
    const Case cases[] = {
        {"in reach", {0, 0, 150}, 0x08000000, 0x140000, 15},
        {"in reach, state does not push", {0, 0, 150}, 0, 0x100000, 0},
        {"beyond the radius", {0, 0, 300}, 0x08000000, 0, 0},
        {"below the point", {0, 200, 150}, 0x08000000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mover->flagsA = 0;
        mover->velocity = {};
        mover->states[0].motionFlags = c.motion;
        target->position = c.targetAt;
        target->push = {};
        std::array<int, 3> moved{0, 0, 10};
        world.pushActor(*mover, *target, moved, {0, 0, 40}, 0);
        EXPECT_EQ(mover->flagsA, c.flagsA);
        EXPECT_EQ(target->push[2], c.push);
    }
}

TEST_F(RkPush, SquarePushTurnsTheMoverAtAFace) {
    target->collideFlags = 0x2;
    target->position = {0, 0, 0};
    struct Case {
        int lx, lz;
        bool turns;
        std::int16_t yaw;
    };
    const Case cases[] = {
        {50, 0, false, 0},  // on the x edge: not squared up
        {51, 0, true, -1024}, {-51, 0, true, 1024}, {0, 51, true, -2048},
        {0, -51, true, 0},    {0, 0, false, 0},  // inside
        {51, 51, false, 0},                      // off a corner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lx << "," << c.lz);
        mover->position = {c.lx, 0, c.lz};
        mover->angles = {0, 300, 40};
        mover->flagsA = 0;
        target->flagsB = 0;
        std::array<int, 3> moved{5, 0, 7};
        world.pushActor(*mover, *target, moved, {0, 0, 0}, 1);
        if (!c.turns) {
            EXPECT_EQ(mover->angles[1], 300);
            EXPECT_EQ(mover->flagsA, 0u);
            EXPECT_EQ(target->flagsB, 0u);
            EXPECT_EQ(moved, (std::array<int, 3>{5, 0, 7}));
            continue;
        }
        EXPECT_EQ(mover->angles[1], c.yaw);
        EXPECT_EQ(mover->angles[2], 0);
        EXPECT_EQ(mover->flagsA, 0x40000u);
        EXPECT_EQ(target->flagsB, 0x10u);
        // Only the motion along the new facing is left: x for a side face,
        // z for a front or back face.
        if (c.lx != 0)
            EXPECT_EQ(moved, (std::array<int, 3>{5, 0, 0}));
        else
            EXPECT_EQ(moved, (std::array<int, 3>{0, 0, 7}));
    }
}

TEST_F(RkPush, ProbePushOfAPlainPushable) {
    std::array<int, 3> moved{1, 2, 3};
    world.pushActor(*mover, *target, moved, {0, 0, 0}, 1);
    EXPECT_EQ(mover->flagsA, 0x40000u);
    EXPECT_EQ(target->flagsB, 0x10u);
    EXPECT_EQ(target->push, (std::array<std::int16_t, 3>{}));
}

// A walk into a squarely pushed block (collideFlags 0x2): the mover turns to
// face the side it walks in at (bank 0, yaw the block's + the side's turn),
// keeps of its achieved step M only the part along that facing, and hands the
// block half of what the facing part of its step W fell short by; its own
// velocity takes that shortfall × 375 >> 5. With s, c the new yaw's sine and
// cosine, v = s² + c², u = c·M.z + s·M.x, o = s·W.x + c·W.z:
// M = (s·u / v, c·u / v), shortfall (s·o / v − s·u / v, c·o / v − c·u / v).
TEST_F(RkPush, WalkInSquarePushHandsOverTheFacingShortfall) {
    target->collideFlags = 0x2;
    target->position = {0, 0, 0};
    struct Before {
        std::int16_t blockYaw;
        V3 at;
        std::int16_t yaw;
        std::array<int, 3> step, moved;
    };
    struct After {
        std::uint32_t flagsA;
        std::int16_t yaw, bank;
        std::array<int, 3> moved;
        std::array<std::int16_t, 3> push;
        std::array<std::int32_t, 3> velocity;
    };
    struct Case {
        const char* name;
        Before in;
        After out;
    };
    const Case cases[] = {
        // The mover faces about +x (yaw 1100): its reach point, 130 ahead
        // and 50 up, lies near (29, -50, -15), inside the block. It stands
        // at lx -100, below the block's x range, lz 0 within the z range:
        // turn 1024, yaw 1024 (s 4096, c 0, v 4096²). u = 4096 × 10:
        // M = (10, 0, 0), the sideways 8 dropped; o = 4096 × 40: shortfall
        // (30, 0); push x 15, velocity x 11250 >> 5 = 351.
        {"from -x, block unturned",
         {0, {-100, 0, 0}, 1100, {40, 0, 8}, {10, 0, 8}},
         {0x140000, 1024, 0, {10, 0, 0}, {15, 0, 0}, {351, 0, 0}}},
        // The block turned a quarter: (0, 0, 100) from it is lx -100, lz 0
        // in its frame (its local x is world -z), so the turn is 1024 and
        // the yaw 2048 (s 0, c -4096): the mover faces -z. u = -4096 × -10:
        // M = (0, 0, -10); o = -4096 × -40: shortfall (0, -30); push z
        // -30 >> 1 = -15, velocity z -11250 >> 5 = -352 (toward -infinity).
        {"from +z, block turned a quarter",
         {1024, {0, 0, 100}, 2048, {6, 0, -40}, {6, 0, -10}},
         {0x140000, 2048, 0, {0, 0, -10}, {0, 0, -15}, {0, 0, -352}}},
        // The block turned an eighth: (-71, 0, -71) is lx 0, lz
        // (-205616 - 205616) >> 12 = -101, below its z range: turn 0, yaw
        // 512 (s = c = 2896, v = 2 × 2896² = 16773632, short of 4096²).
        // u = 2896 × 13: s·u / v = 6.5, truncated to 6: M = (6, 0, 6).
        // o = 2896 × 50: s·o / v = 25 exactly; shortfall (19, 19): push
        // 19 >> 1 = 9 each way, velocity 7125 >> 5 = 222 each way.
        {"diagonal, block turned an eighth",
         {512, {-71, 0, -71}, 600, {40, 0, 10}, {10, 0, 3}},
         {0x140000, 512, 0, {6, 0, 6}, {9, 0, 9}, {222, 0, 222}}},
        // Off a corner (lx and lz both -80, outside both ranges): the
        // reach point is inside (about (11, -50, 11)), so the pushable is
        // marked as in reach, but nothing turns or is pushed.
        {"off a corner",
         {0, {-80, 0, -80}, 512, {40, 0, 40}, {10, 0, 10}},
         {0x100000, 512, 40, {10, 0, 10}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target->angles = {0, c.in.blockYaw, 0};
        target->push = {};
        target->flagsB = 0;
        mover->position = c.in.at;
        mover->angles = {0, c.in.yaw, 40};
        mover->flagsA = 0;
        mover->velocity = {};
        std::array<int, 3> moved = c.in.moved;
        world.pushActor(*mover, *target, moved, c.in.step, 0);
        EXPECT_EQ(mover->flagsA, c.out.flagsA);
        EXPECT_EQ(mover->angles[1], c.out.yaw);
        EXPECT_EQ(mover->angles[2], c.out.bank);
        EXPECT_EQ(moved, c.out.moved);
        EXPECT_EQ(target->push, c.out.push);
        EXPECT_EQ(mover->velocity, c.out.velocity);
        EXPECT_EQ(target->flagsB, c.out.flagsA & 0x40000u ? 0x10u : 0u);
    }
}

// A push (straight or square) runs the target's pushed event when its event
// word asks for it (bit 0x10): the event program runs and the bit is cleared
// from the target's flagsA. The probe's mark (mode 1) and a reach without a
// pushing state run nothing.
TEST_F(RkPush, PushRunsTheTargetsPushedEvent) {
    constexpr std::int16_t kMark = 90;  // the event program spawns one of these
    RkActor mark;
    mark.entityId = kMark;
    world.actorTemplates[kMark] = mark;
    test::RkProgramAsm program;
    program.open(1).actionV(0x10, 0, 1, kMark);
    target->programs[1] = program.program();
    target->eventProgram = 1;
    target->position = {0, 0, 0};
    // The mover stands at (0, 0, -100), 50 short of the block's -z face,
    // facing it: its reach point (0, -50, 30) is inside the block, and for
    // a square block it stands below the z range within the x range (turn
    // 0, its own yaw).
    struct Case {
        const char* name;
        std::uint32_t collide;  // the target's
        int mode;
        std::uint32_t motion;  // the mover's state
        std::uint32_t eventWord;
        bool runs;
    };
    const Case cases[] = {
        {"straight walk-in push", 0, 0, 0x08000000, 0x10, true},
        {"square walk-in push", 0x2, 0, 0x08000000, 0x10, true},
        {"straight probe mark", 0, 1, 0x08000000, 0x10, false},
        {"square probe turn", 0x2, 1, 0x08000000, 0x10, false},
        {"in reach, state does not push", 0, 0, 0, 0x10, false},
        {"no pushed event asked for", 0, 0, 0x08000000, 0x8000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target->collideFlags = c.collide;
        target->eventWords[0] = c.eventWord;
        target->flagsA = 0x10 | 0x1;
        target->flagsB = 0;
        mover->states[0].motionFlags = c.motion;
        mover->position = {0, 0, -100};
        mover->angles = {};
        auto marks = [&] {
            std::size_t n = 0;
            for (const RkActor& a : world.actors)
                n += a.entityId == kMark ? 1 : 0;
            return n;
        };
        const std::size_t before = marks();
        std::array<int, 3> moved{0, 0, 10};
        world.pushActor(*mover, *target, moved, {0, 0, 40}, c.mode);
        EXPECT_EQ(marks() - before, c.runs ? 1u : 0u);
        EXPECT_EQ(target->flagsA, c.runs ? 0x1u : 0x11u);
    }
}

TEST_F(RkCarry, ProbePointLiesAheadAndAbove) {
    RkActor& a = spawn(73, V3{100, 0, -50});
    a.boxHigh = {0, 0, 20};
    EXPECT_EQ(world.probePoint(a).x, 100);
    EXPECT_EQ(world.probePoint(a).y, -100);
    EXPECT_EQ(world.probePoint(a).z, 70);
    a.angles[1] = 1024;  // facing +x
    const V3 p = world.probePoint(a);
    EXPECT_EQ(p.x, 220);
    EXPECT_EQ(p.y, -100);
    EXPECT_EQ(p.z, -50);
    a.position = {32700, 0, 0};  // wraps at 16 bits
    EXPECT_EQ(world.probePoint(a).x, 32700 + 120 - 65536);
}

struct RkSettle : test::RkSpawnTest {
    RkActor* lander = nullptr;
    RkActor* ground = nullptr;
    RkSettle() {
        ground = &spawn(74, V3{0, 0, 0});
        carryBox(*ground, {-50, 0, -50}, {50, -40, 50}, 80);
        lander = &spawn(75, V3{0, -40, 0});
        carryBox(*lander, {-10, 0, -10}, {10, -30, 10}, 40);
    }
};

TEST_F(RkSettle, PushOffTopTieGoesTowardPlusX) {
    ground->collideFlags = 0x1;
    lander->flagsA = 0x12a;
    std::array<int, 3> moved{0, 0, 0};
    world.settleOnActor(*lander, ground, moved);
    EXPECT_EQ(lander->parentId, -1);
    EXPECT_EQ(lander->push, (std::array<std::int16_t, 3>{30, 0, 0}));
    EXPECT_EQ(lander->velocity, (std::array<std::int32_t, 3>{480, 0, 0}));
    EXPECT_EQ(lander->flagsA, 0x20u);
}

TEST_F(RkSettle, PushOffTopTowardTheNearestSide) {
    ground->collideFlags = 0x1;
    ground->boxLow = {-50, 0, -100};
    ground->boxHigh = {50, -40, 100};
    ground->angles[1] = 1024;
    // World offset (-20, 0, 60) is (-60, 0, -20) in the turned ground's
    // frame: furthest out past local -x, so the local push is (-30, 0, 0),
    // which is +z in the world.
    lander->position = {-20, -40, 60};
    std::array<int, 3> moved{};
    world.settleOnActor(*lander, ground, moved);
    EXPECT_EQ(lander->push, (std::array<std::int16_t, 3>{0, 0, 30}));
    EXPECT_EQ(lander->velocity, (std::array<std::int32_t, 3>{0, 0, 480}));
}

TEST_F(RkSettle, LandingAttachesAndLeavingDetaches) {
    ground->angles[1] = 1024;
    lander->angles[1] = 1500;
    lander->flagsA = 0x42b;
    std::array<int, 3> moved{0, 0, 10};
    world.settleOnActor(*lander, ground, moved);
    EXPECT_EQ(lander->parentId, ground->id);
    EXPECT_EQ(lander->attachLoose, 0);
    EXPECT_EQ(lander->parentPart, -1);
    // (0, -40, 10) taken into a frame turned by a quarter: (-10, -40, 0).
    EXPECT_EQ(lander->attachOffset, (std::array<std::int32_t, 3>{-10, -40, 0}));
    EXPECT_EQ(lander->attachYaw, 1500 - 1024);
    EXPECT_EQ(moved, (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(lander->flagsA, 0x8u);
    EXPECT_EQ(ground->flagsA, 64u);
    EXPECT_EQ(ground->lastContactId, lander->id);

    // Nothing under it: it is let go.
    lander->angles[2] = 99;
    lander->flagsA |= 0x220;
    world.settleOnActor(*lander, nullptr, moved);
    EXPECT_EQ(lander->parentId, -1);
    EXPECT_EQ(lander->angles[2], 0);
    EXPECT_EQ(lander->flagsA & 0x228u, 0u);
}

TEST_F(RkSettle, BoxCentreLandingPushesOffAnEdge) {
    lander->moveFlags = 0x1000000;
    struct Case {
        V3 at;
        std::array<std::int16_t, 3> push;
        bool attached;
    };
    const Case cases[] = {
        {{60, -40, 0}, {20, 0, 0}, false},   {{-60, -40, 0}, {-20, 0, 0}, false},
        {{60, -40, 60}, {14, 0, 14}, false}, {{-60, -40, 60}, {-14, 0, 14}, false},
        {{0, -40, -60}, {0, 0, -20}, false}, {{0, -40, 0}, {0, 0, 0}, true},
        {{50, -40, -50}, {0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.z);
        world.detachActor(*lander);
        lander->position = c.at;
        lander->push = {};
        lander->velocity = {1, 1, 1};
        lander->flagsA = 0;
        std::array<int, 3> moved{};
        world.settleOnActor(*lander, ground, moved);
        EXPECT_EQ(lander->push, c.push);
        EXPECT_EQ(lander->parentId, c.attached ? ground->id : -1);
        if (c.attached)
            EXPECT_EQ(lander->velocity, (std::array<std::int32_t, 3>{0, 0, 0}));
        else
            EXPECT_EQ(lander->velocity[1], 0);
    }
}

// A lander that hangs on loosely (its collideFlags 0x20000, the ground
// without the push-off top 0x1) keeps its place in the ground's frame: the
// offset is its position (the achieved step not added) less the frame's
// origin, taken into the frame (Fᵀ · d); the frame is the ground's reference
// part when the ground asks for it (kindFlags bit 31 or moveFlags 0x400000),
// else the ground as a whole. Its step, yaw offset and velocity are left
// alone, and no edge pushes it off.
TEST_F(RkSettle, LooseLanderKeepsItsPlaceInTheGroundsFrame) {
    lander->collideFlags = 0x20000;
    // The ground's part 0 lies at (0, -60, 20) in its own frame.
    PoseNode node;
    node.translation = {0, -60, 20};
    ground->pose.nodes = {node};
    struct Ground {
        std::uint32_t kind, move, collide;
        std::int32_t part;  // its attachPartIndex
        std::int16_t yaw;
    };
    struct Lander {
        std::uint32_t move, flagsB;
        V3 at;
    };
    // After it: attached loosely (at the part, with the offset), or pushed
    // off the top.
    struct After {
        bool attached;
        std::int32_t part;
        std::array<std::int32_t, 3> offset;
        std::uint32_t flagsA;
    };
    struct Case {
        const char* name;
        Ground ground;
        Lander lander;
        After out;
    };
    // The ground stands at (100, 0, 50); yaw 1024 turns its frame a quarter
    // (rows (0, 0, 4096), (0, 4096, 0), (-4096, 0, 0)): a world d gives the
    // local (-d.z, d.y, d.x). The lander starts with flagsA 0x623 and the
    // step (4, 0, 10).
    const Case cases[] = {
        // d = (0, -40, 30): (-30, -40, 0).
        {"whole ground, turned a quarter",
         {0, 0, 0, 3, 1024},
         {0, 0, {100, -40, 80}},
         {true, -1, {-30, -40, 0}, 0x208}},
        // Model part 0's origin: (100, 0, 50) + the turned (0, -60, 20), that is
        // (20, -60, 0): (120, -60, 50); d = (-20, 20, 30): (-30, 20, -20).
        {"its reference part, by its kind",
         {0x80000000, 0, 0, 0, 1024},
         {0, 0, {100, -40, 80}},
         {true, 0, {-30, 20, -20}, 0x208}},
        // Unturned: the part's origin (100, -60, 70); d = (0, 20, 10).
        {"its reference part, by its move flags",
         {0, 0x400000, 0, 0, 0},
         {0, 0, {100, -40, 80}},
         {true, 0, {0, 20, 10}, 0x208}},
        {"asked for a part it has not got",
         {0x80000000, 0, 0, -1, 1024},
         {0, 0, {100, -40, 80}},
         {true, -1, {-30, -40, 0}, 0x208}},
        // The box-centre landing would push it off (its centre 100 past the
        // ground's +z side); hanging on loosely it stays, at (0, -40, 100).
        {"box-centre lander beyond the edge",
         {0, 0, 0, -1, 0},
         {0x1000000, 0, {100, -40, 150}},
         {true, -1, {0, -40, 100}, 0x208}},
        // Bounced this tick (flagsB 0x8): only 0xa is cleared.
        {"bounced", {0, 0, 0, -1, 0}, {0, 0x8, {100, -40, 80}}, {true, -1, {0, -40, 30}, 0x629}},
        // A push-off top takes every lander rigidly: (0, -40, 30) plus the
        // step is local (-40, -40, 4), furthest out past -x: the local push
        // (-30, 0, 0) is world (0, 0, 30); flagsA loses 0x12a, gains 0x20.
        {"push-off top", {0, 0, 0x1, -1, 1024}, {0, 0, {100, -40, 80}}, {false, -1, {}, 0x621}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.detachActor(*lander);
        ground->position = {100, 0, 50};
        ground->angles = {0, c.ground.yaw, 0};
        ground->kindFlags = c.ground.kind;
        ground->moveFlags = c.ground.move;
        ground->collideFlags = c.ground.collide;
        ground->attachPartIndex = c.ground.part;
        ground->flagsA = 0;
        ground->lastContactId = -1;
        lander->position = c.lander.at;
        lander->moveFlags = c.lander.move;
        lander->flagsA = 0x623;
        lander->flagsB = c.lander.flagsB;
        lander->attachYaw = 77;
        lander->attachLoose = 0;
        lander->push = {};
        lander->velocity = {1, 2, 3};
        std::array<int, 3> moved{4, 0, 10};
        world.settleOnActor(*lander, ground, moved);
        EXPECT_EQ(lander->flagsA, c.out.flagsA);
        EXPECT_EQ(moved, (std::array<int, 3>{4, 0, 10}));
        if (!c.out.attached) {
            EXPECT_EQ(lander->parentId, -1);
            EXPECT_EQ(lander->attachLoose, 0);
            EXPECT_EQ(lander->push, (std::array<std::int16_t, 3>{0, 0, 30}));
            EXPECT_EQ(lander->velocity, (std::array<std::int32_t, 3>{0, 0, 480}));
            continue;
        }
        EXPECT_EQ(lander->parentId, ground->id);
        EXPECT_EQ(lander->attachLoose, 1);
        EXPECT_EQ(lander->parentPart, c.out.part);
        EXPECT_EQ(lander->attachOffset, c.out.offset);
        EXPECT_EQ(lander->attachYaw, 77);
        EXPECT_EQ(lander->push, (std::array<std::int16_t, 3>{}));
        EXPECT_EQ(lander->velocity, (std::array<std::int32_t, 3>{1, 2, 3}));
        EXPECT_EQ(ground->flagsA, 64u);
        EXPECT_EQ(ground->lastContactId, lander->id);
    }
}

// Landing on another actor than the one it rides: the lander leaves its old
// carrier first (its weight taken off it) and is attached to the new ground
// (its weight added there). Landing again on its own carrier changes nothing
// but the carrier's standing marks, and those only while it stands.
TEST_F(RkSettle, LandingElsewhereLeavesTheOldCarrier) {
    RkActor& old = spawn(84, V3{0, 0, 300});
    enum class From { Old, Stale, Ground };
    struct Before {
        From from;
        std::uint32_t oldKind, flagsA;  // the old carrier's kind, the lander's flags
    };
    struct After {
        std::uint32_t flagsA;
        std::int16_t oldWeight, groundWeight;
        std::array<std::int32_t, 3> offset;
        std::array<int, 3> moved;
        bool marksGround;
    };
    struct Case {
        const char* name;
        Before in;
        After out;
    };
    // Weights: lander 5, old carrier 10, ground 20, each without riders.
    // A rigid landing at (0, -40, 0) with the step (0, 0, 10) on the
    // unturned ground at the origin hangs at (0, -40, 10) and uses up the
    // step.
    const Case cases[] = {
        {"from another actor", {From::Old, 0, 0x8}, {0x8, 10, 25, {0, -40, 10}, {0, 0, 0}, true}},
        // Only the landing's own mask (0x42b) is cleared: the old carrier is
        // left with a plain detach, which keeps the no-gravity bit 0x200
        // that a platform (kind 0x8) would clear on an attach.
        {"from a platform", {From::Old, 0x8, 0x208}, {0x208, 10, 25, {0, -40, 10}, {0, 0, 0}, true}},
        {"from a carrier that is gone", {From::Stale, 0, 0x8}, {0x8, 10, 25, {0, -40, 10}, {0, 0, 0}, true}},
        {"again on its own carrier", {From::Ground, 0, 0x8}, {0x8, 10, 25, {7, -40, 7}, {0, 0, 10}, true}},
        {"on its own carrier, not standing",
         {From::Ground, 0, 0},
         {0, 10, 25, {7, -40, 7}, {0, 0, 10}, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.detachActor(*lander);
        old.kindFlags = c.in.oldKind;
        old.weight = 10;
        ground->weight = 20;
        ground->flagsA = 0;
        ground->lastContactId = -1;
        lander->weight = 5;
        lander->position = {0, -40, 0};
        switch (c.in.from) {
            case From::Old:
                world.attachActor(old, *lander);
                ASSERT_EQ(old.weight, 15);
                break;
            case From::Stale:
                lander->parentId = 999;  // names no actor
                lander->parentPart = 4;
                lander->attachLoose = 1;
                break;
            case From::Ground:
                world.attachActor(*ground, *lander);
                ASSERT_EQ(ground->weight, 25);
                lander->attachOffset = {7, -40, 7};
                break;
        }
        lander->flagsA = c.in.flagsA;
        std::array<int, 3> moved{0, 0, 10};
        world.settleOnActor(*lander, ground, moved);
        EXPECT_EQ(lander->parentId, ground->id);
        EXPECT_EQ(lander->parentPart, -1);
        EXPECT_EQ(lander->attachLoose, 0);
        EXPECT_EQ(lander->flagsA, c.out.flagsA);
        EXPECT_EQ(old.weight, c.out.oldWeight);
        EXPECT_EQ(ground->weight, c.out.groundWeight);
        EXPECT_EQ(lander->attachOffset, c.out.offset);
        EXPECT_EQ(moved, c.out.moved);
        EXPECT_EQ(ground->flagsA, c.out.marksGround ? 64u : 0u);
        EXPECT_EQ(ground->lastContactId, c.out.marksGround ? lander->id : -1);
        EXPECT_EQ(old.flagsA, 0u);
    }
}

TEST_F(RkSettle, NeverStandsOnItsOwnRider) {
    ground->parentId = lander->id;
    std::array<int, 3> moved{};
    world.settleOnActor(*lander, ground, moved);
    EXPECT_EQ(lander->parentId, -1);
}

struct RkBlocker : test::RkSpawnTest {
    RkActor* seeker = nullptr;
    ~RkBlocker() override { RkBodyRegistry::instance().reset(); }
    RkBlocker() {
        RkBodyRegistry::instance().reset();
        seeker = &spawn(76, V3{0, 0, 0});
        seeker->states = {carryState(0, 0, 0x40000)};
        seeker->stateIndex = 0;
        carryBox(*seeker, {-10, 0, -10}, {10, -40, 10}, 42);
    }
    RkActor& blocker(V3 at) {
        RkActor& b = spawn(77, at);
        b.kindFlags = 0x2;
        carryBox(b, {-20, 0, -20}, {20, -40, 20}, 50);
        return b;
    }
};

TEST_F(RkBlocker, LowestCandidateWinsAndTiesGoToTheFirst) {
    RkActor& first = blocker(V3{0, 0, 100});
    RkActor& second = blocker(V3{10, 0, 100});
    EXPECT_EQ(world.findBlockerAhead(*seeker, V3{0, -20, 100}), &first);
    RkActor& lower = blocker(V3{-10, 5, 100});
    EXPECT_EQ(world.findBlockerAhead(*seeker, V3{0, -20, 100}), &lower);
    (void)second;
}

TEST_F(RkBlocker, FirstPlayerFlagIsRestoredOnEveryExit) {
    RkActor& p = world.players[0];
    p.present = 1;
    p.position = {0, 0, 100};
    carryBox(p, {-20, 0, -20}, {20, -40, 20}, 50);
    const std::uint32_t original = 0x4000000;
    struct Case {
        const char* name;
        std::uint32_t aim;
        V3 point;
        bool findsPlayer;
    };
    const Case cases[] = {
        {"no candidates", 0x100000 | 0x40000, {5000, 0, 5000}, false},
        {"player counts while searching", 0x100000 | 0x40000, {0, -20, 100}, true},
        {"player does not count", 0x40000, {0, -20, 100}, false},
        {"clear-path probe", 0x100000, {0, -20, 100}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.kindFlags = original;
        seeker->states[0].aimFlags = c.aim;
        RkActor* got = world.findBlockerAhead(*seeker, c.point);
        EXPECT_EQ(got, c.findsPlayer ? &p : nullptr);
        EXPECT_EQ(p.kindFlags, original);
    }
}

TEST_F(RkBlocker, PickUpHoldsTheBlockerAtTheReferencePart) {
    seeker->states[0].motionFlags = 0x20;
    seeker->states[0].aimFlags = 0x80000 | 0x40000;
    seeker->attachPartIndex = 3;
    seeker->referencePoint = {0, -20, 100};
    seeker->lastContactId = 9;
    RkActor& b = blocker(V3{0, 0, 100});
    b.flagsA = 0x410000 | 0x8 | 0x2;
    b.flagsB = 0x80;
    b.attachOffset = {1, 2, 3};
    b.attachYaw = 44;
    EXPECT_EQ(world.pickUp(*seeker), 0u);  // no 0x8000 event
    EXPECT_EQ(b.parentId, seeker->id);
    EXPECT_EQ(b.parentPart, 3);
    EXPECT_EQ(b.flagsA, 0x8000u);
    EXPECT_EQ(b.flagsB, 0u);
    EXPECT_EQ(b.attachOffset, (std::array<std::int32_t, 3>{}));
    EXPECT_EQ(b.attachYaw, 0);
    EXPECT_EQ(seeker->lastContactId, -1);

    // With the held event asked for, the answer is the event script's: no
    // event program runs, so "no program ran".
    world.detachActor(b);
    b.eventWords[0] = 0x8000;
    EXPECT_EQ(world.pickUp(*seeker), kNoScript);
    EXPECT_EQ(b.parentId, seeker->id);
}

// Picking up an actor that something else carries takes it off that
// carrier first: the old carrier loses its weight, the picker gains it. The
// plain detach keeps the no-gravity bit 0x200 even when the old carrier is a
// platform (kind 0x8), whose leaving through an attach would clear it; the
// pick-up itself clears only 0x41000a.
TEST_F(RkBlocker, PickUpTakesTheBlockerOffItsCarrier) {
    seeker->states[0].motionFlags = 0x20;
    seeker->states[0].aimFlags = 0x80000 | 0x40000;
    seeker->attachPartIndex = 3;
    seeker->referencePoint = {0, -20, 100};
    seeker->weight = 30;
    RkActor& b = blocker(V3{0, 0, 100});
    b.weight = 5;
    RkActor& old = spawn(85, V3{0, 0, 300});
    old.kindFlags = 0x8;
    old.weight = 10;
    world.attachActor(old, b);
    b.parentPart = 6;
    b.flagsA = 0x208;
    ASSERT_EQ(old.weight, 15);
    EXPECT_EQ(world.pickUp(*seeker), 0u);
    EXPECT_EQ(b.parentId, seeker->id);
    EXPECT_EQ(b.parentPart, 3);
    EXPECT_EQ(b.flagsA, 0x8200u);
    EXPECT_EQ(old.weight, 10);
    EXPECT_EQ(seeker->weight, 35);
}

TEST_F(RkBlocker, PickUpNeedsItsStateAndPartAndFrame) {
    RkActor& b = blocker(V3{0, 0, 100});
    seeker->states[0].aimFlags = 0x80000 | 0x40000;
    seeker->referencePoint = {0, -20, 100};
    struct Case {
        std::uint32_t motion;
        std::int32_t part;
        std::uint8_t countdown;
    };
    for (const Case& c : {Case{0, 3, 0}, Case{0x20, -1, 0}, Case{0x20, 3, 2}}) {
        seeker->states[0].motionFlags = c.motion;
        seeker->attachPartIndex = c.part;
        seeker->pose.countdown = c.countdown;
        EXPECT_EQ(world.pickUp(*seeker), 0u);
        EXPECT_EQ(b.parentId, -1);
    }
    seeker->stateIndex = -1;
    EXPECT_EQ(world.pickUp(*seeker), 0u);
    EXPECT_EQ(world.findBlockerAhead(*seeker, V3{0, -20, 100}), nullptr);
}

struct RkRelease : test::RkSpawnTest {
    RkActor* thrower = nullptr;
    RkActor* held = nullptr;
    RkActor* rider = nullptr;
    ~RkRelease() override { RkBodyRegistry::instance().reset(); }
    RkRelease() {
        RkBodyRegistry::instance().reset();
        thrower = &spawn(78, V3{0, 0, 0});
        thrower->angles[1] = 777;
        thrower->attachPartIndex = 2;
        thrower->zone = 4;
        held = &spawn(79, V3{0, -50, 30});
        held->parentId = thrower->id;
        held->parentPart = 2;
        held->flagsA = 0x8000 | 0x200 | 0x2;
        rider = &spawn(80, V3{0, -80, 30});
        rider->parentId = held->id;
        rider->flagsA = 0x8 | 0x200;
    }
};

TEST_F(RkRelease, ThrowAlsoReleasesTheRider) {
    thrower->states = {carryState(0x40, 0, 0)};
    thrower->stateIndex = 0;
    world.releaseHeld(*thrower);
    EXPECT_EQ(held->parentId, -1);
    EXPECT_EQ(held->flagsA, 0x10000u);
    EXPECT_EQ(held->angles[1], 777);
    EXPECT_EQ(held->zone, 4);
    EXPECT_EQ(rider->parentId, -1);
    EXPECT_EQ(rider->flagsA, 0x10000u);
    EXPECT_EQ(rider->angles[1], 777);
}

TEST_F(RkRelease, DropKeepsTheRiderUnlessItWasThrown) {
    thrower->states = {carryState(0x40, 0x40000, 0)};  // drop wins over throw
    thrower->stateIndex = 0;
    world.releaseHeld(*thrower);
    EXPECT_EQ(held->parentId, -1);
    EXPECT_EQ(held->flagsA, 0x400000u);
    EXPECT_EQ(rider->parentId, held->id);
}

// A held actor that still carries the thrown mark (a thrown actor that a
// script hung back on the carrier's part: the hang keeps its flags) lets go
// of its riders when it is dropped, as when it is thrown: each rider loses
// 0x1820a, gains the thrown mark 0x10000 and the carrier's yaw. The dropped
// actor loses 0x8202 and gains 0x400000; its event runs when its event word
// shares a bit of 0x410000 with its flags, and clears both bits.
TEST_F(RkRelease, DropOfAThrownActorReleasesItsRiders) {
    thrower->states = {carryState(0, 0x40000, 0)};
    thrower->stateIndex = 0;
    struct Case {
        const char* name;
        std::uint32_t heldFlags;  // beside 0x8202
        std::uint32_t heldEvent;
        std::uint32_t heldAfter;
        bool riderReleased;
    };
    const Case cases[] = {
        {"thrown, hung back and dropped", 0x10000, 0, 0x410000, true},
        {"thrown, hung back and dropped, with its event", 0x10000, 0x400000, 0, true},
        {"never thrown, with its event", 0, 0x400000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        held->parentId = thrower->id;
        held->parentPart = 2;
        held->flagsA = 0x8202 | c.heldFlags;
        held->eventWords[0] = c.heldEvent;
        rider->parentId = held->id;
        rider->flagsA = 0x8 | 0x200;
        rider->angles[1] = 0;
        world.releaseHeld(*thrower);
        EXPECT_EQ(held->parentId, -1);
        EXPECT_EQ(held->flagsA, c.heldAfter);
        EXPECT_EQ(held->angles[1], 777);
        EXPECT_EQ(rider->parentId, c.riderReleased ? -1 : held->id);
        EXPECT_EQ(rider->flagsA, c.riderReleased ? 0x10000u : 0x208u);
        EXPECT_EQ(rider->angles[1], c.riderReleased ? 777 : 0);
    }
}

TEST_F(RkRelease, OnlyTheActorAtTheReferencePartIsReleased) {
    thrower->states = {carryState(0x40, 0, 0)};
    thrower->stateIndex = 0;
    held->parentPart = 1;
    world.releaseHeld(*thrower);
    EXPECT_EQ(held->parentId, thrower->id);
    held->parentPart = 2;
    held->attachLoose = 1;
    world.releaseHeld(*thrower);
    EXPECT_EQ(held->parentId, thrower->id);
}

TEST_F(RkRelease, CyclicRiderTreeEnds) {
    // held carries rider, rider carries a second actor, which carries held.
    RkActor& third = spawn(81, V3{0, -100, 30});
    third.parentId = rider->id;
    RkActor& fourth = spawn(82);
    fourth.parentId = held->id;  // a second branch
    held->parentId = third.id;
    world.releaseRiders(*held, *thrower);
    for (RkActor* a : {rider, &third, &fourth}) {
        EXPECT_EQ(a->parentId, -1);
        EXPECT_NE(a->flagsA & 0x10000u, 0u);
        EXPECT_EQ(a->angles[1], 777);
    }
    // The released actor itself is left to its caller.
    EXPECT_EQ(held->flagsA & 0x10000u, 0u);
}

TEST_F(RkRelease, RidersAreReleasedDeepestFirst) {
    // held carries rider (which carries third) and sibling. Each released
    // actor's event program spawns one copy of a template of its own, so
    // the order of the copies is the order of the releases.
    RkActor& third = spawn(81, V3{0, -100, 30});
    third.parentId = rider->id;
    RkActor& sibling = spawn(83, V3{0, -100, 60});
    sibling.parentId = held->id;
    const std::int16_t keys[] = {201, 202, 203};
    RkActor* owners[] = {rider, &third, &sibling};
    for (std::size_t i = 0; i < 3; ++i) {
        RkActor t;
        t.entityId = keys[i];
        world.actorTemplates[static_cast<std::uint16_t>(keys[i])] = t;
        test::RkProgramAsm program;
        program.open(1).actionV(0x10, 0, 1, keys[i]);
        owners[i]->programs[1] = program.program();
        owners[i]->eventProgram = 1;
        owners[i]->eventWords[0] = 0x10000;
    }
    const std::size_t before = world.actors.size();
    world.releaseRiders(*held, *thrower);
    std::vector<std::int16_t> spawned;
    std::size_t index = 0;
    for (const RkActor& a : world.actors)
        if (index++ >= before)
            spawned.push_back(a.entityId);
    EXPECT_EQ(spawned, (std::vector<std::int16_t>{202, 201, 203}));
}

}  // namespace
}  // namespace tn::game
