// The second world's follow camera: the vector helpers, the first tick's
// reset, the blend of a target change, the shake, the damping, the look
// mode's limits, framing both players with two pads, the sideways push, the
// guide pull when the pivot sits on the guide point, and a soak in a walled
// room with random pads. Expected values are worked out by hand or with
// python3 from the shared sine and cosine tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "scene/scene.h"
#include "support/game_values.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"
#include "support/rk_state_hash.h"

namespace tn::game {
namespace {

using test::Xyz;
using test::xyz;

class RkCameraTest : public ::testing::Test {
  protected:
    void SetUp() override { RkBodyRegistry::instance().reset(); }
    void TearDown() override { RkBodyRegistry::instance().reset(); }
};

// A blank world whose camera follows player 0 at the origin from 1200 units
// behind: initialised, one target (0x80), the look-at point on the target
// point, no level.
std::unique_ptr<RkWorld> camFollowWorld() {
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    w->camInitialised = 1;
    w->camFlags = 0x280;
    w->camLastPlayer = 0;
    w->camSavedPivot = {0, -400, -1200};
    w->camSavedLook = {0, -300, 0};
    w->camSavedEye = {0, -400, -1600};
    return w;
}

TEST(RkCameraMath, VecLengthRoundsAndSaturates) {
    struct Case {
        std::int64_t x, y, z, length;
    };
    const Case cases[] = {
        {3, 4, 12, 13},
        {-3, -4, 0, 5},
        {1, 1, 0, 1},  // 1.414
        {1, 1, 1, 2},  // 1.732
        {0, 0, 0, 0},
        {2147483647, 2147483647, 2147483647, 3719550785},  // python3: round(sqrt(3) * (2^31 - 1))
        {INT64_MAX, INT64_MAX, 0, INT64_MAX},
        {INT64_MIN, 0, 0, INT64_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vecLength(c.x, c.y, c.z), c.length) << c.x << " " << c.y << " " << c.z;
}

TEST(RkCameraMath, RotateOffsetRows) {
    // Rows from python3 with the shared tables (4096·sin and 4096·cos
    // truncated), the cosine at the absolute angle and 16-bit stores.
    struct Case {
        std::int32_t pitch, yaw;
        V3 v;
        Xyz out;
    };
    const Case cases[] = {
        {0, 0, {5, 100, 400}, {0, 100, 400}},  // x is ignored
        {0, 1024, {0, 0, 400}, {400, 0, 0}},
        {0, 512, {0, 0, 1000}, {707, 0, 707}},
        {-300, 700, {0, 0, -400}, {-315, -178, -171}},
        {256, -3000, {9, -50, 8192}, {7500, -3181, -832}},
        {1024, 0, {0, 7, 100}, {0, -100, 7}},
        {-1024, 2048, {0, 0, 0x18000}, {0, -32768, 0}},  // z counts as -32768
        {4196, 100, {0, 0x12345, 300}, {254, 8875, 1652}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xyz(rotateOffset(c.pitch, c.yaw, c.v)), c.out) << c.pitch << " " << c.yaw;
}

TEST_F(RkCameraTest, FirstTickResetsBehindTheTarget) {
    // 100 units behind the target's yaw at its height minus camStartHeight;
    // the look height is 300 afterwards whatever it was.
    struct Case {
        const char* name;
        std::int32_t startHeight;
        std::uint8_t tag22, options;
        std::uint32_t flagsB;
        Xyz pivot, look;
        std::uint32_t camFlags;
    };
    const Case cases[] = {
        {"at the target's height", 0, 0, 0, 0, {1000, 2000, 2900}, {1000, 2000, 3000}, 0x284},
        {"start height", 250, 0, 0, 0, {1000, 1750, 2900}, {1000, 1750, 3000}, 0x284},
        {"flat target", 250, 0, 0, 0x40, {1000, 2000, 2900}, {1000, 2000, 3000}, 0x284},
        {"second pad", 0, 0, 0x10, 0, {1000, 2000, 2900}, {1000, 2000, 3000}, 0x384},
        {"default actor", 0, 1, 0, 0, {0, 0, -100}, {0, 0, 0}, 0x284},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
        w->players[0].position = {1000, 2000, 3000};
        w->players[0].flagsB = c.flagsB;
        w->camStartHeight = c.startHeight;
        w->tag22Flag = c.tag22;
        w->save[kRkSaveOptions] = c.options;
        w->cameraTuning[6] = 77;
        w->tick(PadInput{}, PadInput{});
        EXPECT_EQ(xyz(w->camPivot), c.pivot);
        EXPECT_EQ(xyz(w->camSavedPivot), c.pivot);
        EXPECT_EQ(xyz(w->camEye), c.pivot);
        EXPECT_EQ(xyz(w->camLookA), c.look);
        EXPECT_EQ(xyz(w->camSavedEye), c.look);
        EXPECT_EQ(w->camFlags, c.camFlags);
        EXPECT_EQ(w->cameraTuning[6], 300);
        EXPECT_EQ(w->camInitialised, 1);
        EXPECT_EQ(w->camLastPolygon, -1);
        EXPECT_EQ(w->unsupported, std::set<std::string>{});
    }
}

TEST_F(RkCameraTest, PausedTickLeavesTheCamera) {
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    w->varBank.set(kRkVarPauseState, 1);
    w->camPivot = {1, 2, 3};
    w->tick(PadInput{}, PadInput{});
    EXPECT_EQ(w->camInitialised, 0);
    EXPECT_EQ(xyz(w->camPivot), (Xyz{1, 2, 3}));
}

TEST_F(RkCameraTest, BlendReachesFullOnceTheGapIsBelowEight) {
    auto w = camFollowWorld();
    w->cameraBlend = 0;
    std::vector<std::int32_t> seen;
    for (int i = 0; i < 60; ++i) {
        w->updateCamera();
        seen.push_back(w->cameraBlend);
    }
    // (4096 − b) >> 3 per update; the step after 4089 (gap 7) is 0.
    EXPECT_EQ(seen[0], 512);
    EXPECT_EQ(seen[1], 960);
    EXPECT_EQ(seen[2], 1352);
    EXPECT_EQ(seen[50], 4088);
    EXPECT_EQ(seen[51], 4089);
    EXPECT_EQ(seen[52], 4096);
    EXPECT_EQ(seen[59], 4096);
}

TEST_F(RkCameraTest, ShakeDecaysOnceThePhasePasses2047) {
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    w->shakeAmplitude = 6;
    w->shakeSpeed = 512;
    struct Row {
        std::int16_t offset, amplitude, phase;
        std::int32_t lookX;
    };
    // offset = (6 · sin(phase)) >> 11: sin 512 = 2896, sin 1024 = 4096.
    const Row rows[] = {
        {0, 6, 512, 0},   {8, 6, 1024, 8},  {12, 6, 1536, 20},
        {8, 3, 2048, 28}, {0, 0, 2560, 28}, {0, 0, 2560, 28},
    };
    for (const Row& r : rows) {
        w->shakeStep();
        EXPECT_EQ(w->shakeOffset, r.offset);
        EXPECT_EQ(w->shakeAmplitude, r.amplitude);
        EXPECT_EQ(w->shakePhase, r.phase);
        EXPECT_EQ(w->camLookA.x, r.lookX);
    }
}

TEST_F(RkCameraTest, DampingZeroesSmallVelocities) {
    struct Case {
        std::int32_t before, after;
    };
    // v − (v · 400 >> 12), then 0 when v >> 12 is 0 or −1.
    const Case cases[] = {{4095, 0}, {8192, 7392}, {-8192, -7392}, {-4096, 0}, {4096, 0}, {12288, 11088}};
    for (const Case& c : cases) {
        auto w = camFollowWorld();
        w->camVelocity = {c.before, 0, 0};
        w->updateCamera();
        EXPECT_EQ(w->camVelocity.x, c.after) << c.before;
    }
}

TEST_F(RkCameraTest, LookModeStaysWithinItsLimits) {
    struct Case {
        std::int8_t axisX, axisY;
        std::int16_t pitch, yaw;
    };
    const Case cases[] = {{127, 127, -990, 1980}, {-128, -128, 990, -1980}, {127, -128, 990, 1980}};
    for (const Case& c : cases) {
        auto w = camFollowWorld();
        RkActor& s = w->players[0];
        s.moveFlags = 0x400;  // pad 1
        w->pads[0].pressed = 0x3;
        w->pads[0].axisX = c.axisX;
        w->pads[0].axisY = c.axisY;
        for (int i = 0; i < 80; ++i) {
            EXPECT_TRUE(w->lookMode(s));
            ASSERT_LE(std::abs(w->lookPitch), 990);
            ASSERT_LE(std::abs(w->lookYaw), 1980);
        }
        EXPECT_EQ(w->lookPitch, c.pitch);
        EXPECT_EQ(w->lookYaw, c.yaw);
        EXPECT_EQ(w->cameraPitch, static_cast<std::uint16_t>(c.pitch));
        EXPECT_EQ(w->cameraYawLatch, 1);
        EXPECT_EQ(w->cameraControl & 0x400000u, 0x400000u);
    }
}

TEST_F(RkCameraTest, LookModeEyeAndRelease) {
    auto w = camFollowWorld();
    RkActor& s = w->players[0];
    s.position = {100, 500, 300};
    s.moveFlags = 0x400;
    w->pads[0].pressed = 0x3;
    // Centred stick, starting pitch and yaw 0: the eye 400 behind along z.
    ASSERT_TRUE(w->lookMode(s));
    EXPECT_EQ(xyz(w->camLookA), (Xyz{100, 100, 300}));
    EXPECT_EQ(xyz(w->camPivot), (Xyz{100, 100, 300}));
    EXPECT_EQ(xyz(w->camEye), (Xyz{100, 100, -100}));
    EXPECT_EQ(s.flagsB & 0x10000u, 0x10000u);
    EXPECT_EQ(s.flagsA & 0x80000000u, 0x80000000u);

    // Let go: the player takes the look yaw, the camera snaps behind it.
    w->lookYaw = 1024;
    w->cameraYaw = 1024;
    w->pads[0].pressed = 0;
    EXPECT_FALSE(w->lookMode(s));
    EXPECT_EQ(s.angles[1], 1024);
    EXPECT_EQ(w->lookState, 3);
    EXPECT_EQ(w->lookPitch, -200);
    EXPECT_EQ(w->lookYaw, 0);
    EXPECT_EQ(w->cameraYawLatch, 0);
    EXPECT_EQ(w->cameraControl & 0x400000u, 0u);
    EXPECT_EQ(s.flagsB & 0x10000u, 0u);
    EXPECT_EQ(w->camFlags & 0x47fu, 0x404u);
    // 100 behind yaw 1024 (−x) at look height 300.
    EXPECT_EQ(xyz(w->camPivot), (Xyz{0, 200, 300}));

    // Each blocking condition keeps the look mode off.
    using Prepare = void (*)(RkWorld&, RkActor&);
    const Prepare blockers[] = {
        [](RkWorld& x, RkActor&) { x.lookBlock = 1; },
        [](RkWorld& x, RkActor&) { x.lookState = 1; },
        [](RkWorld& x, RkActor&) { x.cameraControl |= 0x10; },
        [](RkWorld& x, RkActor&) { x.save[159] = 1; },
        [](RkWorld&, RkActor& a) { a.flagsA |= 0x400; },
        [](RkWorld&, RkActor& a) { a.flagsB |= 0x1000; },
        [](RkWorld&, RkActor& a) { a.moveFlags = 0; },  // pad 2 then, which is idle
    };
    for (const Prepare& block : blockers) {
        auto b = camFollowWorld();
        b->players[0].moveFlags = 0x400;
        b->pads[0].pressed = 0x3;
        block(*b, b->players[0]);
        EXPECT_FALSE(b->lookMode(b->players[0]));
    }
}

TEST_F(RkCameraTest, OnePadNeverFramesBoth) {
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    w->players[1].position = {300, 0, 0};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> step(-150, 150);
    for (int i = 0; i < 120; ++i) {
        w->players[1].position.x += step(rng);
        w->players[1].position.z += step(rng);
        w->tick(PadInput{}, PadInput{});
        ASSERT_EQ(w->camFlags & 0x180u, 0x080u) << "tick " << i;
    }
}

// A written level: a closed room of half size 3000 with the two players
// placed on its floor's level at `lepo` and `vork`.
BzeFile camRoomLevel(V3 lepo, V3 vork) {
    test::RkLevelWriter w;
    w.addCollision(test::rkBoxRoom(3000).write());
    auto at = [](const V3& p) {
        return test::rkPosition(static_cast<std::int16_t>(p.x), static_cast<std::int16_t>(p.y),
                                static_cast<std::int16_t>(p.z));
    };
    w.stream.chunk(7, {test::rkId(2), at(lepo)});
    w.stream.chunk(7, {test::rkId(3), at(vork)});
    w.stream.end();
    return w.parse();
}

TEST_F(RkCameraTest, TwoPadsFrameBothThenSplit) {
    const Scene scene;
    RkSaveData save;
    save.bytes[kRkSaveOptions] = 0x10;  // second pad in use
    auto w = std::make_unique<RkWorld>(camRoomLevel({0, 0, 0}, {400, 0, 0}), &scene, &save, 0);
    ASSERT_EQ(xyz(w->players[1].position), (Xyz{400, 0, 0}));
    w->tick(PadInput{}, PadInput{});
    EXPECT_EQ(w->camFlags, 0x384u);
    // Close together, in front of the eye, a clear line: after more than 30
    // split ticks the camera frames both.
    int joined = -1;
    for (int i = 0; i < 40 && joined < 0; ++i) {
        w->tick(PadInput{}, PadInput{});
        if ((w->camFlags & 0x180) == 0x100)
            joined = i;
    }
    ASSERT_GE(joined, 30);
    // Framing both: the look-at point leaves P for a point between them.
    for (int i = 0; i < 30; ++i)
        w->tick(PadInput{}, PadInput{});
    EXPECT_EQ(w->camFlags & 0x180u, 0x100u);
    EXPECT_GT(w->camLookA.x, 150);
    EXPECT_LE(w->camLookA.x, 200);
    // One walks far off: the next update splits.
    w->players[1].position = {2900, 0, 0};  // 2900 apart: more than 2700
    w->tick(PadInput{}, PadInput{});
    EXPECT_EQ(w->camFlags & 0x180u, 0x180u);
    EXPECT_EQ(w->camSplitTicks, 1);  // split, then one rejoin count in the same update
    EXPECT_EQ(w->cameraBlend, 0);
}

TEST_F(RkCameraTest, FramingBothAdjustsTheDistance) {
    // Framing both (0x100 without 0x80) from the eye (0, −400, −1600)
    // looking at (0, −300, 0): the largest overshoot of the four points past
    // the frame (python3, the formula in double) shrinks the distance by 30
    // toward the base when 0, grows it by min(overshoot, 40) above 15, and
    // the players split when it passes 3000 or they stand too far apart.
    struct Case {
        const char* name;
        V3 other;
        std::int32_t distanceBefore, distanceAfter;
        bool split;
    };
    const Case cases[] = {
        {"both in view", {200, 0, 0}, 1500, 1470, false},
        {"at the base distance", {200, 0, 0}, 1200, 1200, false},
        {"overshoot 39", {1500, 0, 0}, 1500, 1539, false},
        {"overshoot 207", {2600, 0, 0}, 1500, 1540, false},
        {"behind the eye", {200, 0, -1700}, 1500, 1540, false},
        {"past 3000", {2600, 0, 0}, 2990, 0, true},
        {"too far apart", {2800, 0, 0}, 1500, 0, true},
        {"too far in height", {200, 1100, 0}, 1500, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = camFollowWorld();
        w->camFlags = 0x300;
        w->players[1].position = c.other;
        w->cameraTuning[0] = c.distanceBefore;
        w->updateCamera();
        if (c.split) {
            EXPECT_EQ(w->camFlags & 0x180u, 0x180u);
            EXPECT_EQ(w->cameraBlend, 0);
            EXPECT_EQ(w->camSplitTicks, 1);
        } else {
            EXPECT_EQ(w->camFlags & 0x180u, 0x100u);
            EXPECT_EQ(w->cameraTuning[0], c.distanceAfter);
        }
    }
}

TEST_F(RkCameraTest, PushFromAboveGoesTowardYawMinus1024) {
    // The pivot 1000 above and 200 to one side of the look-at point; the
    // velocity starts at 0, so after the update it holds the push alone.
    struct Case {
        const char* name;
        V3 pivot;
        Xyz velocity;
    };
    const Case cases[] = {
        {"yaw 0", {0, -1300, -200}, {-81920, 0, 0}},
        {"yaw 2048", {0, -1300, 200}, {81920, 0, 0}},
        {"yaw -1024", {200, -1300, 0}, {0, 0, -81920}},
        {"yaw 1024", {-200, -1300, 0}, {0, 0, 81920}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = camFollowWorld();
        w->camSavedPivot = c.pivot;
        w->camSavedEye = c.pivot;
        w->updateCamera();
        EXPECT_EQ(xyz(w->camVelocity), c.velocity);
    }
}

TEST_F(RkCameraTest, GuidePullWithThePivotOnTheGuidePoint) {
    // A negative sweep radius (a script's value) lets the pull run with |A|
    // = 0: the division gives 0, so the pull is the guide direction alone:
    // −4096 · 15 = −61440, damped to −61440 + 6000.
    auto w = camFollowWorld();
    w->camFlags |= 0x20;
    w->camGuidePoint = w->camSavedPivot;
    w->camGuideDir = {0, -4096, 0};
    w->cameraTuning[7] = -5;
    w->updateCamera();
    EXPECT_EQ(xyz(w->camVelocity), (Xyz{0, -55440, 0}));
    // The guide point lies beyond the radius: the guide is left.
    EXPECT_EQ(w->camFlags & 0x60u, 0u);
}

TEST_F(RkCameraTest, HeldAndScriptedCameras) {
    // Frozen: only the target and the re-check bit change.
    auto w = camFollowWorld();
    w->cameraControl = 0x100;
    w->camTargetId = 5;
    w->camFlags |= 0x4;
    w->updateCamera();
    EXPECT_EQ(w->camTargetId, -1);
    EXPECT_EQ(w->camFlags, 0x2280u);
    EXPECT_EQ(xyz(w->camPivot), (Xyz{0, 0, 0}));

    // Scripted, eased: a quarter of the way per update toward point B and A.
    auto s = camFollowWorld();
    s->cameraControl = 0x0c20 | 0x4000 | 0x10000;
    s->cameraPointA = {400, 0, 0};
    s->cameraPointB = {0, 800, 0};
    s->updateCamera();
    EXPECT_EQ(xyz(s->camLookA), (Xyz{0, 200, 0}));
    EXPECT_EQ(xyz(s->camEye), (Xyz{100, 0, 0}));
    EXPECT_EQ(xyz(s->camPivot), (Xyz{100, 0, 0}));
    EXPECT_EQ(xyz(s->camSavedPivot), (Xyz{100, 0, 0}));
    EXPECT_EQ(xyz(s->camSavedEye), (Xyz{100, 0, 0}));
    EXPECT_EQ(s->cameraControl, 0x0820u | 0x40u);
}

TEST_F(RkCameraTest, OrbitButtons) {
    struct Case {
        const char* name;
        std::uint16_t held;
        std::int32_t targetId;
        std::uint32_t control, flags;
        std::int32_t orbit;
    };
    // ±0x5000 from one button, then the update's decay of orbit · 400 >> 12.
    const Case cases[] = {
        {"left", 0x0001, -1, 0, 0x280, 0x5000 - 2000},
        {"right", 0x0002, -1, 0, 0x280, -0x5000 + 2000},
        {"both", 0x0003, -1, 0, 0x280, 0},
        {"third button", 0x0005, -1, 0, 0x280, 0},
        {"scripted target", 0x0001, 9, 0, 0x280, 0},
        {"blocked by the world", 0x0001, -1, 0x200000, 0x280, 0},
        {"steering", 0x0001, -1, 0, 0x288, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = camFollowWorld();
        w->pads[0].held = c.held;
        w->camTargetId = c.targetId;
        w->cameraControl = c.control;
        w->camFlags = c.flags;
        w->updateCamera();
        EXPECT_EQ(w->camOrbit, c.orbit);
    }
}

// A level with one solid block across x −500..500, y −1000..200 and z
// −700..−500: between the camera of camFollowWorld and player 0.
std::vector<std::uint8_t> camBlockLevel(std::uint32_t code) {
    test::RkCollisionWriter c;
    c.addSolidBox({-500, -1000, -700}, {500, 200, -500}, c.addSurface(code));
    c.fitRoot();
    c.buildOctree();
    return c.write();
}

TEST_F(RkCameraTest, BlockedLineOfSightSnapsTheBlend) {
    // A change of player (camLastPlayer 1) re-checks the line of sight: with
    // the block between, the blend jumps to 4096; without it, it grows by
    // (4096 − 100) >> 3.
    const std::vector<std::uint8_t> level = camBlockLevel(0);
    for (const bool blocked : {true, false}) {
        SCOPED_TRACE(blocked);
        RkBodyRegistry::instance().reset();
        auto w = camFollowWorld();
        if (blocked)
            w->collision.readTables(level.data(), level.size());
        w->camLastPlayer = 1;
        w->cameraBlend = 100;
        w->updateCamera();
        EXPECT_EQ(w->cameraBlend, blocked ? 4096 : 599);
        EXPECT_EQ(w->camLastPlayer, 0);
    }
}

TEST_F(RkCameraTest, SolidBlockBetweenSnapsBehindTheTarget) {
    // The cast from the pivot meets the block's near face (normal −z), the
    // cast back from the target its far face (normal +z): the two normals
    // cancel, so the camera snaps behind the target and gets the reset push
    // 10 · cos(2048) = −40960 along z, damped to −40960 + 4000.
    const std::vector<std::uint8_t> level = camBlockLevel(0);
    auto w = camFollowWorld();
    w->collision.readTables(level.data(), level.size());
    w->updateCamera();
    ASSERT_GE(w->camLastPolygon, 0);
    EXPECT_EQ(w->collision.polygons[static_cast<std::size_t>(w->camLastPolygon)].normal,
              (std::array<std::int16_t, 3>{0, 0, -0x4000}));
    EXPECT_EQ(xyz(w->camBlockNormal), (Xyz{0, 0, 4096}));
    EXPECT_EQ(xyz(w->camVelocity), (Xyz{0, 0, -36960}));
    EXPECT_EQ(w->camFlags & 0x3cu, 0u);
}

TEST_F(RkCameraTest, GuidePolygonSetsTheGuide) {
    // A guide surface (code 0x10) facing the camera: its corners' mean and
    // its normal >> 2 become the guide, and the update is a guided one (no
    // vertical follow, no sweep).
    test::RkCollisionWriter c;
    const std::uint16_t guide = c.addSurface(0x10);
    c.addPolygon({c.addVertex(-500, -1000, -600), c.addVertex(-500, 200, -600), c.addVertex(500, 200, -600),
                  c.addVertex(500, -1000, -600)},
                 guide, {0, 0, -0x4000});
    c.fitRoot();
    c.buildOctree();
    const std::vector<std::uint8_t> level = c.write();
    auto w = camFollowWorld();
    w->collision.readTables(level.data(), level.size());
    w->updateCamera();
    EXPECT_EQ(w->camLastPolygon, 0);
    EXPECT_EQ(xyz(w->camGuideDir), (Xyz{0, 0, -4096}));
    EXPECT_EQ(xyz(w->camGuidePoint), (Xyz{0, -400, -600}));
    EXPECT_EQ(w->camFlags & 0x60u, 0x60u);
    // No pull: A = (0, 0, 600) gives 4096 along z, and the guide adds −4096.
    EXPECT_EQ(xyz(w->camVelocity), (Xyz{0, 0, 0}));
    // The next update keeps the guide on the same polygon.
    w->updateCamera();
    EXPECT_EQ(w->camFlags & 0x60u, 0x60u);
}

TEST_F(RkCameraTest, ALongFollowMoveEndingInsideKeepsTheWholeMove) {
    // A camera left re-checking its line of sight (0x2000, as a scripted or
    // frozen camera leaves it) follows player 0, standing at (6000, -20000,
    // 6000) with yaw 0: the pivot 1200 behind it at its look height, the eye
    // 400 further back, settled (more than 20 settle ticks). The player is
    // moved 40,000 units down. While 0x2000 holds, a far pivot is not
    // snapped behind it, and the vertical follow asks the sweep for a move
    // past 32,767 whose end lies inside the coordinates.
    //
    // On the ground (flagsA 0x1), update 1: e = -20300 - 20000 + 300 =
    // -40,000, too large to be squared down, so M.y takes +40,000; the
    // distance step: the eye (6000, -20300, 4400) is r = 39,932 from the
    // target raised by the eye height, (6000, 19600, 6000), step = (39,932 -
    // 1200) >> 2 = 9683, turned by yaw 0 and pitch atan2(39900, 1600) into
    // (0, 9673, 385). M = (0, 49673, 385): from -20,300 the 16-bit end is
    // 29,373, inside the coordinates, and the game's whole difference is
    // the 49,673 asked (modulo 2^16 it would be -15,863, a pivot at -36,163,
    // below the coordinates' limit, that later updates pull back by the
    // 16-bit moves they ask and leave 1,414 units from the game's). In the
    // air (flagsA 0), update 1 takes the distance step and a vertical follow
    // of (-100 · 50) >> 12 = -2, M.y = 9671 (the look-at point still lags);
    // update 2 asks M.y = 37,585 from -10,629 (end 26,956; modulo 2^16 it
    // would be -27,951, and the pivot would stick at y -32,992).
    //
    // The later pivots were worked with python3 from the update's steps in a
    // blank world (every line of sight clear, nothing near the sweep) and
    // the shared tables, with the sweep's last step as the game takes it:
    // the whole difference of the sign-extended 16-bit end and start.
    struct Row {
        int update;
        Xyz pivot;
    };
    struct Case {
        const char* name;
        std::uint32_t flagsA;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"on the ground",
         0x1,
         {{1, {6000, 29373, 5185}},
          {2, {6000, 27130, 5370}},
          {3, {6000, 25447, 5509}},
          {10, {6000, 21072, 5875}},
          {600, {6000, 20400, 5926}}}},
        {"in the air",
         0x0,
         {{1, {6000, -10629, 5185}},
          {2, {6000, 26956, 5388}},
          {3, {6000, 17961, 5523}},
          {10, {5563, 19183, 5573}},
          {600, {5234, 19507, 5759}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkBodyRegistry::instance().reset();
        auto w = camFollowWorld();
        w->camFlags |= 0x2000;
        w->camSettleTicks = 100;
        w->camSavedPivot = {6000, -20300, 4800};
        w->camSavedLook = {6000, -20300, 6000};
        w->camSavedEye = {6000, -20300, 4400};
        w->players[0].position = {6000, 20000, 6000};
        w->players[0].flagsA = c.flagsA;
        int done = 0;
        for (const Row& r : c.rows) {
            for (; done < r.update; ++done)
                w->updateCamera();
            EXPECT_EQ(xyz(w->camPivot), r.pivot) << "after update " << r.update;
        }
    }
}

TEST_F(RkCameraTest, SoakInAWalledRoomKeepsThePivotInside) {
    // A closed room; the sweep keeps a pivot that starts inside from leaving
    // it (one unit of slack); look angles stay in range whatever the pads.
    constexpr int kHalf = 3000;
    // A closed room with a pillar of half width 300 through its middle.
    constexpr int kPillar = 300;
    test::RkCollisionWriter room = test::rkBoxRoom(kHalf);
    room.addSolidBox({-kPillar, -kHalf, -kPillar}, {kPillar, kHalf, kPillar}, 0);
    room.centreRoot();
    room.buildOctree(8, 4);
    const std::vector<std::uint8_t> block = room.write();
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        RkBodyRegistry::instance().reset();
        auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
        test::RecordedRun stateRun(test::currentTestRunName() + ".seed" + std::to_string(seed));
        w->collision.readTables(block.data(), block.size());
        w->save[kRkSaveOptions] = 0x10;
        w->players[0].moveFlags = 0x400;
        w->players[1].moveFlags = 0x800;
        // Both pads' button maps pass the eight mapped buttons unchanged.
        const std::uint16_t mapped[8] = {0x0080, 0x0020, 0x0010, 0x0040, 0x0004, 0x0001, 0x0008, 0x0002};
        for (std::size_t k = 0; k < 8; ++k)
            for (std::size_t base : {kRkSaveButtonMapP1, kRkSaveButtonMapP2}) {
                w->save[base + 2 * k] = static_cast<std::uint8_t>(mapped[k]);
                w->save[base + 2 * k + 1] = static_cast<std::uint8_t>(mapped[k] >> 8);
            }
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> place(-kHalf + 700, kHalf - 700);
        std::uniform_int_distribution<int> button(0, 0xffff);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<int> chance(0, 9);
        std::uniform_int_distribution<int> walk(0, 39);
        // In the room and at most one unit into the pillar.
        auto inside = [&](const V3& p) {
            return std::abs(p.x) <= kHalf + 1 && std::abs(p.y) <= kHalf + 1 && std::abs(p.z) <= kHalf + 1 &&
                   !(std::abs(p.x) < kPillar - 1 && std::abs(p.z) < kPillar - 1);
        };
        // Players stand in the room's outer ring, clear of the pillar.
        std::uniform_int_distribution<int> side(0, 1);
        auto ring = [&] {
            const int v = place(rng);
            return v < 0 ? std::min(v, -1000) : std::max(v, 1000);
        };
        int lookTicks = 0, checked = 0, blocked = 0;
        for (int i = 0; i < 400; ++i) {
            // Mostly a walk around the pillar, now and then a jump.
            for (RkActor& pl : w->players) {
                if (walk(rng) == 0) {
                    pl.position =
                        side(rng) ? V3{ring(), place(rng), place(rng)} : V3{place(rng), place(rng), ring()};
                    pl.angles[1] = static_cast<std::int16_t>(button(rng) & 0xfff);
                } else {
                    const std::int32_t x = pl.position.x, z = pl.position.z;
                    pl.position.x = std::clamp(x + (z > 0 ? 60 : -60), -kHalf + 700, kHalf - 700);
                    pl.position.z = std::clamp(z + (x > 0 ? -60 : 60), -kHalf + 700, kHalf - 700);
                    if (std::abs(pl.position.x) < 1000 && std::abs(pl.position.z) < 1000)
                        pl.position = {x, pl.position.y, z};
                }
            }
            PadInput a, b;
            // No Start: the pause menu is another area's.
            // No Start (the pause menu is another area's); both shoulder
            // buttons, the look mode, only now and then.
            const std::uint16_t keep = chance(rng) == 0 ? 0xf7ff : 0xf7fc;
            a.buttons = static_cast<std::uint16_t>(button(rng) & keep);
            b.buttons = static_cast<std::uint16_t>(button(rng) & keep);
            a.analog = b.analog = static_cast<std::uint8_t>(chance(rng) < 5);
            a.stickX = static_cast<std::uint8_t>(byte(rng));
            a.stickY = static_cast<std::uint8_t>(byte(rng));
            const bool wasInside = inside(w->camPivot);
            test::tickRecorded(*w, stateRun, a, b);
            ASSERT_LE(std::abs(w->lookPitch), 990);
            ASSERT_LE(std::abs(w->lookYaw), 1980);
            const bool swept =
                !(w->camFlags & 0x40) && (w->camFlags & 0x190) != 0x110 && w->cameraYawLatch == 0;
            lookTicks += w->cameraYawLatch;
            checked += wasInside && swept ? 1 : 0;
            blocked += (w->camFlags & 0x10) ? 1 : 0;
            if (wasInside && swept) {
                ASSERT_TRUE(inside(w->camPivot)) << "tick " << i << " pivot " << w->camPivot.x << " "
                                                 << w->camPivot.y << " " << w->camPivot.z;
            }
        }
        // The run went through the look mode, steering off walls and
        // plenty of swept updates.
        EXPECT_GT(lookTicks, 0);
        EXPECT_GT(blocked, 0);
        EXPECT_GT(checked, 300);
    }
}

}  // namespace
}  // namespace tn::game
