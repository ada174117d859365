// The sweep driver: limits and response rows, the shape set-up, what it
// leaves in the sweep record, rest and speed-cap rules, and scenes in rooms
// written by the collision writer.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "game/rk/rkm/stage.h"

namespace tn::game::rkm {
namespace {

using test::kBoxKind;
using test::kCapsuleKind;
using test::kNoGravity2;
using test::kSphereKind;
using test::kWithBodies;
using test::shapedBody;
using test::Stage;
using test::v3;

Vec32 w3(int x, int y, int z) {
    return {x, y, z};
}

TEST(RkmSweep, ResponseRowsMoveTowardTheStep) {
    // Sphere of radius 40 in the middle of a big room, no gravity, resting.
    // d = (30 − 0) << k, motion += (d + 4095) >> 12 (toward minus infinity
    // for negative d): k 12 → 30, 11 → 15, 10 → 8, 9 → 4, 8 → 2; −30 with
    // k 11 → −15, 10 → −8 (−7.5 down), 9 → −4 (−3.75 down), 8 → −2.
    struct Case {
        const char* name;
        std::uint32_t lf, lf2, lf3;
        std::uint32_t contact;  // the body's contact flags
        Vec32 step;
        Vec32 moved;
    };
    const Case cases[] = {
        {"no limits: the step changes nothing", 0, 0, 0, 0, w3(30, 0, 0), w3(0, 0, 0)},
        {"instant (second word 0x20000)", 0, 0x20000, 0, 0, w3(30, 0, 0), w3(30, 0, 0)},
        {"first word bit 31: x shift 10", 0x80000000u, 0, 0, 0, w3(30, 0, 0), w3(8, 0, 0)},
        {"0xa00: shift 11", 0xa00, 0, 0, 0, w3(30, 0, 0), w3(15, 0, 0)},
        {"0x20000000: shift 8", 0x20000000, 0, 0, 0, w3(30, 0, 0), w3(2, 0, 0)},
        {"0x20000000: shift 8, negative", 0x20000000, 0, 0, 0, w3(-30, 0, 0), w3(-2, 0, 0)},
        {"third word 0x8 wins over 0xa00", 0xa00, 0, 0x8, 0, w3(30, 0, 0), w3(2, 0, 0)},
        {"third word 0x1: shift 9", 0, 0, 0x1, 0, w3(30, 0, 0), w3(4, 0, 0)},
        // On ground (contact 0x1) with the second word's bit 31: x and z
        // shift 10, y none.
        {"on ground, second word bit 31: y keeps its motion", 0, 0x80000000u, 0, 0x1, w3(30, -30, 30),
         w3(8, 0, 8)},
        {"second word bit 31 off the ground: no response", 0, 0x80000000u, 0, 0, w3(30, -30, 30),
         w3(0, 0, 0)},
        {"first word bit 31 is the first base row: y shift 11", 0x80000000u, 0x80000000u, 0, 0x1,
         w3(30, -30, 30), w3(8, -15, 8)},
        // The contact selectors replace even the instant override.
        {"contact 0x80000: shifts 10, 9, 10", 0, 0x20000, 0, 0x80000, w3(30, -30, 30), w3(8, -4, 8)},
        {"contact 0x4000: shift 10", 0, 0x20000, 0, 0x4000, w3(30, -30, 30), w3(8, -8, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(tn::test::rkBoxRoom(1000));
        Body b = shapedBody(kSphereKind, v3(0, 0, 0), 40, 40, 40);
        b.contactFlags2 = kNoGravity2;
        b.contactFlags = c.contact;
        SweepLimits lim;
        lim.speed = 4096;
        lim.limitFlags = c.lf;
        lim.limitFlags2 = c.lf2;
        lim.limitFlags3 = c.lf3;
        const SweepRequest r = stage.tick(b, c.step, &lim);
        EXPECT_EQ(r.moved, c.moved);
        EXPECT_EQ(b.velocity, v3(c.moved[0] * 16, c.moved[1] * 16, c.moved[2] * 16));
    }
}

TEST(RkmSweep, GravityAddsFiveTimesTheFrameStep) {
    struct Case {
        std::int32_t frameStep;
        std::uint32_t contactFlags2, limitFlags, limitFlags3;
        int fall;
    };
    const Case cases[] = {{2, 0, 0, 0, 10},     {0, 0, 0, 0, 0},   {2, 0x200, 0, 0, 0},
                          {2, 0, 0x8000, 0, 0}, {2, 0, 0x1, 0, 0}, {2, 0, 0, 0x1, 0}};
    for (const Case& c : cases) {
        Stage stage(tn::test::rkBoxRoom(1000));
        stage.ctx.frameStep = c.frameStep;
        Body b = shapedBody(kSphereKind, v3(0, 0, 0), 40, 40, 40);
        b.contactFlags2 = c.contactFlags2;
        SweepLimits lim;
        lim.speed = 4096;
        lim.limitFlags = c.limitFlags;
        lim.limitFlags3 = c.limitFlags3;
        const SweepRequest r = stage.tick(b, {}, &lim);
        EXPECT_EQ(r.moved, w3(0, c.fall, 0))
            << c.frameStep << " " << c.contactFlags2 << " " << c.limitFlags << " " << c.limitFlags3;
    }
}

TEST(RkmSweep, SpeedValueReadsTheBankThroughItsBounds) {
    struct Case {
        std::int16_t speed;
        std::uint8_t byte5;
        std::int16_t expected;
    };
    const Case cases[] = {
        {0x4005, 3, 96},        // byte 5 × 32
        {0x4005, 0xff, -32},    // a signed byte
        {0x6005, 3, 96},        // bits 0x6000 are not part of the index
        {0x5fff, 3, 0},         // index 0x1fff lies past the 1024-byte bank
        {100, 3, 100},          // a plain value
        {-0x4000, 3, -0x4000},  // negative: never an index
    };
    for (const Case& c : cases) {
        Stage stage(tn::test::rkBoxRoom(1000));
        stage.bank.set(5, c.byte5);
        Body b = shapedBody(kSphereKind, v3(0, 0, 0), 40, 40, 40);
        SweepLimits lim;
        lim.speed = c.speed;
        stage.tick(b, {}, &lim);
        EXPECT_EQ(stage.record.speedLimit, c.expected) << c.speed;
    }
    Stage stage(tn::test::rkBoxRoom(1000));
    Body b = shapedBody(kSphereKind, v3(0, 0, 0), 40, 40, 40);
    stage.tick(b);
    EXPECT_EQ(stage.record.speedLimit, 4096);
}

TEST(RkmSweep, WorkingMembersAreHandedBackUpToTheSecondBoxAxis) {
    Stage stage(tn::test::rkBoxRoom(1000));
    Sweep& s = stage.record;
    s.toi = 123;
    s.remaining = 77;
    s.mode = 0xabc;
    s.centre = v3(5, 6, 7);
    s.end = v3(8, 9, 10);
    s.motion = v3(1, 1, 1);
    s.lastNormalXY = 0x12345;
    s.boxAxes = {v3(11, 12, 13), v3(21, 22, 23), v3(31, 32, 33)};
    // A box of half extents (20, 30, 40): the sweep writes all three axes.
    Body b = shapedBody(kBoxKind, v3(0, 0, 0), 20, 30, 40);
    stage.tick(b, {});
    EXPECT_EQ(s.toi, 123);
    EXPECT_EQ(s.remaining, 77);
    EXPECT_EQ(s.mode, 0xabcu);
    EXPECT_EQ(s.centre, v3(5, 6, 7));
    EXPECT_EQ(s.end, v3(8, 9, 10));
    EXPECT_EQ(s.motion, v3(1, 1, 1));
    EXPECT_EQ(s.lastNormalXY, 0x12345);
    EXPECT_EQ(s.boxAxes[0], v3(11, 12, 13));
    EXPECT_EQ(s.boxAxes[1][0], 21);
    EXPECT_EQ(s.boxAxes[1][1], 22);
    // Past the saved members: the box set-up's own values (identity turn).
    EXPECT_EQ(s.boxAxes[1][2], 0);
    EXPECT_EQ(s.boxAxes[2], v3(0, 0, 40));
    // The box's bounding radius, nearest root of 400 + 900 + 1600 plus 1.
    EXPECT_EQ(s.boundRadius, 55);
}

TEST(RkmSweep, ShapeSetUp) {
    // Half extents from the box: (high + 1 − low) >> 1 on x and z, (low.y +
    // 1 − high.y) >> 1 on y.
    struct Case {
        const char* name;
        std::uint32_t kind;
        int hx, hy, hz;
        std::uint32_t mode;  // kind bits left in the mode
        std::int16_t bound, inner;
    };
    const Case cases[] = {
        {"sphere takes the longest half extent", kSphereKind, 30, 20, 10, 2, 30, 30},
        {"capsule along y", kCapsuleKind, 20, 60, 20, 1, 60, 20},
        {"short capsule becomes a sphere", kCapsuleKind, 30, 50, 30, 2, 50, 30},
        {"small shape becomes a sphere of 10", kSphereKind | kWithBodies, 6, 6, 6, 2, 10, 10},
        {"small box without the foot probe too", kBoxKind, 5, 9, 5, 2, 10, 10},
        // The foot probe keeps its own size: a capsule of radius 4 is too
        // short (9 − 4 <= 20) and goes on as a sphere with the probe bit.
        {"small capsule with the foot probe keeps its size", kCapsuleKind | 0x08000000, 4, 9, 4, 10, 9, 8},
        {"box of (10, 20, 30)", kBoxKind, 10, 20, 30, 4, 38, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(tn::test::rkBoxRoom(1000));
        Body b = shapedBody(c.kind, v3(0, 0, 0), c.hx, c.hy, c.hz);
        std::uint32_t seenMode = 0;
        std::int16_t seenBound = 0, seenInner = 0;
        stage.ctx.callback = [&](Body&, const Sweep& s) {
            seenMode = s.mode & 0xf;
            seenBound = s.boundRadius;
            seenInner = s.innerRadius;
        };
        b.collideFlags = 0x4000;
        stage.tick(b);
        EXPECT_EQ(seenMode, c.mode);
        EXPECT_EQ(seenBound, c.bound);
        EXPECT_EQ(seenInner, c.inner);
    }
}

TEST(RkmSweep, CallbackRunsUnlessTheShapeIsDegenerate) {
    Stage stage(tn::test::rkBoxRoom(1000));
    int calls = 0;
    Vec16 centre{};
    stage.ctx.callback = [&](Body&, const Sweep& s) {
        ++calls;
        centre = s.centre;
    };
    Body b = shapedBody(kSphereKind, v3(10, 20, 30), 40, 40, 40);
    b.collideFlags = 0x4000;
    b.contactFlags2 = kNoGravity2;
    b.velocity = v3(5 * 16, 0, 0);
    stage.tick(b);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(centre, v3(15, 20, 30));  // the shape where it ended

    Body flat = b;
    flat.boxHigh[0] = static_cast<std::int16_t>(flat.boxLow[0] - 1);  // half extent x = 0
    stage.tick(flat);
    EXPECT_EQ(calls, 1);

    // An empty callback is a caller's error; the record is still handed back.
    stage.ctx.callback = nullptr;
    stage.record.toi = 99;
    EXPECT_THROW(stage.tick(b), std::bad_function_call);
    EXPECT_EQ(stage.record.toi, 99);
}

TEST(RkmSweep, NoLevelCollisionTakesTheStepAsItStands) {
    Stage stage(tn::test::rkBoxRoom(100));
    Body b = shapedBody(kSphereKind, v3(0, 0, 0), 40, 40, 40);
    b.collideFlags = 0x2000;
    b.velocity = v3(160, 0, 0);
    b.push = v3(1, 2, 3);
    SweepRequest r;
    r.step = w3(500, 0, -7);
    r.drift = v3(0, 10, 0);
    sweep(b, r, nullptr, stage.record, stage.ctx);
    // step + push + drift, through the wall; velocity is not written back.
    EXPECT_EQ(r.moved, w3(501, 12, -4));
    EXPECT_EQ(b.position, v3(0, 0, 0));  // read, never moved
    EXPECT_EQ(b.velocity, v3(160, 0, 0));
    EXPECT_EQ(b.push, v3(0, 0, 0));
}

// The contact flags set before the move, judged on the motion after gravity
// (5 × frame step 2 = 10) and before the response: on ground (0x1), 0x400
// when that motion's y is not negative and cleared when it rises; off the
// ground, 0x20 (falling) when it is past 50, unless the body has 0x200 (no
// gravity and no falling flag). A sphere in the middle of a big room meets
// nothing, so nothing clears them again.
// A drift of 32,758 down takes the motion's y (it is above max(0, 0)) and
// joins the step; the fall makes it 32,768, read whole, where the game read
// its 16 bits, -32,768 (the motion is then held at 32,767). Those rows have
// no level collision (collideFlags 0x2000), so that nothing after the flags
// touches them, and no response:
// - on ground: 32,768 is not negative, 0x400 set; -32,768 cleared it;
// - off the ground: 32,768 is past 50, 0x20 set; -32,768 is not.
TEST(RkmSweep, ContactFlagsBeforeTheMove) {
    struct Case {
        const char* name;
        std::uint32_t contact;
        std::uint32_t collide;  // the body's collideFlags
        int vy;                 // motion along y a tick before gravity
        int stepY;              // requested, followed at once
        int driftY;
        std::uint32_t flags;  // contact & 0x420 after the sweep
    };
    const Case cases[] = {
        {"on ground moving up: −20 + 10 clears 0x400", 0x401, 0, -20, 0, 0, 0},
        {"on ground, −10 + 10 = 0: 0x400 set", 0x1, 0, -10, 0, 0, 0x400},
        {"on ground asking to rise: judged before the response", 0x1, 0, 0, -30, 0, 0x400},
        {"falling 41 + 10 = 51: 0x20", 0, 0, 41, 0, 0, 0x20},
        {"falling 40 + 10 = 50: not yet", 0, 0, 40, 0, 0, 0},
        {"0x200: no gravity, no falling flag", 0x200, 0, 60, 0, 0, 0},
        {"on ground, a drift of 32,758 down: read whole, 0x400 set", 0x1, 0x2000, 0, 0, 32758, 0x400},
        {"off the ground, a drift of 32,758 down: read whole, falling", 0, 0x2000, 0, 0, 32758, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(tn::test::rkBoxRoom(1000));
        Body b = shapedBody(kSphereKind, v3(0, 0, 0), 40, 40, 40);
        b.contactFlags = c.contact;
        b.collideFlags = c.collide;
        b.velocity = v3(0, c.vy * 16, 0);
        SweepLimits lim;
        lim.speed = 4096;
        lim.limitFlags2 = c.stepY != 0 ? 0x20000 : 0;
        stage.tick(b, w3(0, c.stepY, 0), &lim, v3(0, c.driftY, 0));
        EXPECT_EQ(b.contactFlags & 0x420, c.flags);
    }
}

// With the instant override (second word 0x20000), the first word's
// 0x400000 and a target (`targetValid`) set the mode's 0x10; the bit is
// seen by the callback (the mode is handed back after the sweep).
TEST(RkmSweep, TargetOptionComesWithTheInstantOverride) {
    struct Case {
        const char* name;
        std::uint32_t lf, lf2, contact;
        std::int32_t target;
        std::uint32_t option;
    };
    const Case cases[] = {
        {"override and target", 0x400000, 0x20000, 0, 1, 0x10},
        {"no target", 0x400000, 0x20000, 0, 0, 0},
        {"no override", 0x400000, 0, 0, 1, 0},
        {"a contact row replacing the shifts keeps it", 0x400000, 0x20000, 0x80000, 1, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(tn::test::rkBoxRoom(1000));
        Body b = shapedBody(kSphereKind, v3(0, 0, 0), 40, 40, 40);
        b.collideFlags = 0x4000;  // the callback
        b.contactFlags = c.contact;
        b.contactFlags2 = kNoGravity2;
        b.targetValid = c.target;
        std::uint32_t seen = 0xffffffffu;
        stage.ctx.callback = [&seen](Body&, const Sweep& s) { seen = s.mode & 0x10; };
        SweepLimits lim;
        lim.speed = 4096;
        lim.limitFlags = c.lf;
        lim.limitFlags2 = c.lf2;
        stage.tick(b, {}, &lim);
        EXPECT_EQ(seen, c.option);
    }
}

TEST(RkmSweep, HorizontalSpeedCapDropsAtMost160PerCall) {
    // m = limit << 4; when m² < vx² + vz²: n = root, m' = max(m, n − 160),
    // v = v × m' / n (worked by hand).
    struct Case {
        std::int16_t limit;
        int vx, vz;
        int ex, ez;
    };
    const Case cases[] = {
        {10, 3000, 4000, 2904, 3872},
        {10, -3000, 4000, -2904, 3872},
        {10, 100, 0, 100, 0},     // under the cap
        {249, 4000, 0, 3984, 0},  // m' = m: lands on the cap
        {0, 0, 0, 0, 0},          // no speed, no division
        // m = 46352, m² = 2148507904 is past 2^31 and taken exactly: 1000 is
        // under the cap. The game's 32-bit m² wrapped negative, below every
        // speed, and the cap scaled the velocity by m' / n = 46352 / 1000,
        // to 46352 in 32 bits, -19184 in 16: the walker turned round.
        {2897, 1000, 0, 1000, 0},
        // vx² + vz² = 2 × 32768² = 2^31 is past 2^31 − 1 and held there: n =
        // 46341 (√ = 46340.95), m' = max(160, 46341 − 160) = 46181, v =
        // −32768 × 46181 / 46341 = −32654.86, truncated to −32654. The
        // game's 32-bit sum wrapped to −2^31, below every m², and the
        // fastest walker was never capped.
        {10, -32768, -32768, -32654, -32654},
    };
    for (const Case& c : cases) {
        Stage stage(tn::test::rkBoxRoom(100));
        Body b = shapedBody(kSphereKind, v3(0, 0, 0), 40, 40, 40);
        b.collideFlags = 0x2000;  // velocity stays as set
        b.velocity = v3(c.vx, 0, c.vz);
        SweepLimits lim;
        lim.speed = 4096;
        lim.horizontalLimit = c.limit;
        lim.limitFlags3 = 0x20;
        stage.tick(b, {}, &lim);
        EXPECT_EQ(b.velocity[0], c.ex) << c.vx;
        EXPECT_EQ(b.velocity[2], c.ez) << c.vz;
    }
}

TEST(RkmSweep, FallAndLandThenRestOnce) {
    // Room floor at y = 400 facing up; a sphere of radius 50 falls from the
    // centre and rests with its centre 50 above the floor.
    Stage stage(tn::test::rkBoxRoom(400));
    Body b = shapedBody(kSphereKind, v3(0, 0, 0), 50, 50, 50);
    int restEvents = 0, hardLandings = 0;
    for (int t = 0; t < 40; ++t) {
        const SweepRequest r = stage.tick(b);
        restEvents += (r.events & 0x100) ? 1 : 0;
        hardLandings += (r.moveEvents & 0x1) ? 1 : 0;
    }
    EXPECT_EQ(b.position, v3(0, 350, 0));
    EXPECT_EQ(b.velocity, v3(0, 0, 0));
    EXPECT_TRUE(b.contactFlags & 0x2);
    EXPECT_TRUE(b.contactFlags & 0x100);
    EXPECT_EQ(restEvents, 1);
    EXPECT_EQ(hardLandings, 0);  // 350 units of fall reach 80 a tick, not 180
    EXPECT_NE(b.groundPolygon, nullptr);
}

// A block may give its root cube the largest size the loader takes (u32
// 0xffffffff, half size 2^31 - 1): the walk for the leaves between the probe
// points compares the cube's reach with that half size (their sum overflowed
// 32 bits). One leaf holding the whole room, linked in every octant, is
// found by the probes and the walk alike, and the sphere lands as in the
// room split the usual way.
TEST(RkmSweep, FallAndLandUnderARootOfTheLargestSize) {
    tn::test::RkCollisionWriter room = tn::test::rkBoxRoom(400);
    room.nodes.clear();
    room.x0 = room.y0 = room.z0 = 0;
    room.rootSize = 0xffffffffu;
    const std::size_t root = room.inner();
    const std::size_t leaf = room.leaf({0, 1, 2, 3, 4, 5});
    for (unsigned o = 0; o < 8; ++o)
        room.link(root, o, leaf);
    Stage stage(room);
    ASSERT_EQ(stage.view.half, INT32_MAX);
    Body b = shapedBody(kSphereKind, v3(0, 0, 0), 50, 50, 50);
    for (int t = 0; t < 40; ++t)
        stage.tick(b);
    EXPECT_EQ(b.position, v3(0, 350, 0));
    EXPECT_EQ(b.velocity, v3(0, 0, 0));
    EXPECT_TRUE(b.contactFlags & 0x2);
}

TEST(RkmSweep, SlideAlongAWallAndStopInACorner) {
    // No gravity; motion (40, 0, 30) a tick from the centre of a 300 room:
    // x stops at 300 − 50, z goes on to the other wall, then both stay.
    Stage stage(tn::test::rkBoxRoom(300));
    Body b = shapedBody(kSphereKind, v3(0, 0, 0), 50, 50, 50);
    b.contactFlags2 = kNoGravity2;
    b.velocity = v3(40 * 16, 0, 30 * 16);
    for (int t = 0; t < 7; ++t)
        stage.tick(b);
    EXPECT_EQ(b.position, v3(250, 0, 210));
    EXPECT_EQ(b.velocity[0], 0);
    EXPECT_EQ(b.velocity[2], 30 * 16);
    EXPECT_TRUE(b.contactFlags & 0x4);  // touching a wall
    for (int t = 0; t < 5; ++t)
        stage.tick(b);
    EXPECT_EQ(b.position, v3(250, 0, 250));
    EXPECT_EQ(b.velocity, v3(0, 0, 0));
}

TEST(RkmSweep, FloorFrictionFollowsTheSurfaceWord) {
    // Sphere resting on the floor; the floor's first surface word times the
    // speed value 4096 >> 12 is the friction f; the slide goes (step − 0) ×
    // f / 4096 toward the step, rounded up: 4096 → 20, 2048 → 10, 0 → 0.
    // A slow response row sets the friction aside: the row's shift 8 gives
    // (20 << 8 + 4095) >> 12 = 2. The third word's 0x1 does too, and takes
    // gravity away: a body sinking 5 a tick gets (20 << 9 + 4095) >> 12 = 3
    // along x and (−5 << 9) >> 12 = −1 on y, meets the floor with (3, 4, 0)
    // and keeps (3, 0, 0) once its normal part is gone; with the friction
    // it would follow the step, 20.
    // The word is unsigned: speed 3200 on a word of 0x9000 gives f = 3200 ×
    // 36864 >> 12 = 28800, held at 4096, and the body follows the step, 20
    // (the word read as signed, −28672, gave −22400, held at 0: no grip).
    // With speed 4096 the same word gives 36864, and the 16-bit sum with
    // gripB 0 turns it to −28672: held at 0, no grip either way.
    struct Case {
        std::uint16_t word;
        std::int16_t speed;
        std::uint32_t lf3;
        int sink;  // the body's motion down at the start
        int moved;
    };
    const Case cases[] = {{4096, 4096, 0, 0, 20},   {2048, 4096, 0, 0, 10},  {1, 4096, 0, 0, 1},
                          {0, 4096, 0, 0, 0},       {4096, 4096, 0x8, 0, 2}, {4096, 4096, 0x1, 5, 3},
                          {0x9000, 3200, 0, 0, 20}, {0x9000, 4096, 0, 0, 0}};
    for (const Case& c : cases) {
        auto room = tn::test::rkBoxRoom(400);
        room.surfaces[0].words[0] = c.word;
        Stage stage(room);
        Body b = shapedBody(kSphereKind, v3(0, 350, 0), 50, 50, 50);
        b.velocity = v3(0, c.sink * 16, 0);
        SweepLimits lim;
        lim.speed = c.speed;
        lim.limitFlags3 = c.lf3;
        const SweepRequest r = stage.tick(b, w3(20, 0, 0), &lim);
        EXPECT_EQ(r.moved, w3(c.moved, 0, 0)) << c.word << " " << c.speed << " " << c.lf3;
        EXPECT_TRUE(b.contactFlags & 0x2);
    }
}

TEST(RkmSweep, ClimbAStep) {
    // A block 10 high on the floor of a 400 room.
    auto room = tn::test::rkBoxRoom(400);
    room.addSolidBox({100, 390, -100}, {300, 400, 100}, 0);
    room.centreRoot();
    room.buildOctree(4, 4);
    Stage stage(room);
    // A sphere of 50 rolling at 20 a tick along x meets the block's top edge
    // 40 units below its centre: the contact normal leans more than the
    // floor limit, so it counts as a floor and the slide lifts the sphere.
    Body b = shapedBody(kSphereKind, v3(-100, 350, 0), 50, 50, 50);
    SweepLimits lim;
    lim.speed = 4096;
    lim.limitFlags2 = 0x20000;  // follow the step at once
    for (int t = 0; t < 20; ++t)
        stage.tick(b, w3(20, 0, 0), &lim);
    EXPECT_GT(b.position[0], 100);
    EXPECT_EQ(b.position[1], 340);
}

TEST(RkmSweep, LandOnAPlatformBody) {
    Stage stage(tn::test::rkBoxRoom(1000));
    Body platform = shapedBody(kBoxKind | 0x8, v3(0, 200, 0), 100, 20, 100);
    platform.radius = 150;
    stage.setSolid({&platform});
    Body b = shapedBody(kSphereKind | kWithBodies, v3(0, 100, 0), 30, 30, 30);
    bool primary = false;
    for (int t = 0; t < 10; ++t) {
        const SweepRequest r = stage.tick(b);
        primary = primary || r.primary == &platform;
    }
    EXPECT_TRUE(primary);
    EXPECT_TRUE(b.contactFlags & 0x8);
    // Top of the platform at 200 − 20; the sphere rests 30 above it.
    EXPECT_EQ(b.position[1], 150);
}

}  // namespace
}  // namespace tn::game::rkm

namespace tn::game::rkm {
namespace {

TEST(RkmSolver, ContactFlagsByCase) {
    // Sphere of radius 50 in a room of half 400 (walls at ±400, floor at
    // y = 400, ceiling at −400). Head-on: n·motion < −0x50000 and
    // (5 × |motion|²) >> 3 < (n·motion >> 14)².
    struct Case {
        const char* name;
        Vec16 pos;
        Vec16 motion;
        bool gravity;
        std::uint32_t collide, actorFlags0;
        std::uint32_t moveEvents, events, ceiling;
        bool stopped;
    };
    const Case cases[] = {
        {"hard landing, head-on", v3(0, 200, 0), v3(0, 200, 0), true, 0, 0, 0x8001, 0, 0, false},
        {"gentle landing (20 a tick: not below −0x50000)", v3(0, 330, 0), v3(0, 10, 0), true, 0, 0, 0, 0, 0,
         false},
        {"wall head-on", v3(300, 0, 0), v3(80, 0, 0), false, 0, 0, 0x8000, 0, 0, false},
        {"wall glancing", v3(300, 0, 0), v3(80, 0, 80), false, 0, 0, 0, 0, 0, false},
        {"stops at walls", v3(300, 0, 0), v3(80, 0, 80), false, 0x80, 0, 0x400, 0, 0, true},
        {"stops on any contact", v3(300, 0, 0), v3(80, 0, 80), false, 0x800000, 0, 0x400, 0, 0, true},
        {"new wall raises the event", v3(300, 0, 0), v3(80, 0, 80), false, 0, 0x4, 0, 0x4, 0, false},
        {"ceiling", v3(0, -300, 0), v3(0, -80, 0), false, 0, 0, 0x8000, 0, 0x800000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(test::coarseRoom(400));
        Body b = shapedBody(kSphereKind, c.pos, 50, 50, 50);
        b.velocity = v3(c.motion[0] * 16, c.motion[1] * 16, c.motion[2] * 16);
        b.contactFlags2 = c.gravity ? 0 : kNoGravity2;
        b.collideFlags = c.collide;
        b.actorFlags[0] = c.actorFlags0;
        const SweepRequest r = stage.tick(b);
        EXPECT_EQ(r.moveEvents, c.moveEvents);
        EXPECT_EQ(r.events & 0x4, c.events);
        EXPECT_EQ(r.ceilingEvents, c.ceiling);
        EXPECT_EQ(b.contactFlags2 & 0x800000, c.ceiling);
        if (c.stopped) {
            EXPECT_EQ(b.velocity, v3(0, 0, 0));
        }
    }
}

// Two steep walls (60° from level) meeting in a groove along z at y = 300:
// normals (±0.866, −0.5, 0) × 0x4000.
tn::test::RkCollisionWriter groove() {
    tn::test::RkCollisionWriter w;
    test::addGrooveWalls(w, w.addSurface(0), 300);
    w.centreRoot();
    w.buildOctree(1, 1);
    return w;
}

TEST(RkmSolver, AGrooveHoldsAFallingSphereThatFollowsTheStepAlongIt) {
    // Each wall is 30 from the centre when the centre is 60 above the
    // groove (sin 30° × 60): the sphere stands in the crease at y = 240.
    Stage stage(groove());
    Body b = shapedBody(kSphereKind, v3(0, 150, 0), 30, 30, 30);
    for (int t = 0; t < 30; ++t)
        stage.tick(b);
    EXPECT_NEAR(b.position[0], 0, 1);
    EXPECT_NEAR(b.position[1], 240, 2);
    EXPECT_TRUE(b.contactFlags & 0x2);  // standing in the crease
    EXPECT_EQ(b.velocity, v3(0, 0, 0));
    EXPECT_TRUE(b.contactFlags & 0x100);

    // A crease has no ground surface: the friction is the whole speed
    // value, so the sphere follows the requested step along the crease.
    const std::int16_t y = b.position[1];
    for (int t = 0; t < 5; ++t)
        stage.tick(b, {0, 0, 20});
    EXPECT_NEAR(b.position[2], 100, 2);  // slides along the crease
    EXPECT_NEAR(b.position[1], y, 2);
    EXPECT_NEAR(b.position[0], 0, 1);
}

}  // namespace
}  // namespace tn::game::rkm
