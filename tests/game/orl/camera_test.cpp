// The camera: reset, shake, manual turning, walls, and a camera node.
#include <gtest/gtest.h>

#include "support/actor_model_builder.h"
#include "world_fixture.h"

namespace tn::test {
namespace {

using game::PadInput;

TEST(OrlCamera, Reset) {
    const auto world = buildWorld(worldLevel());
    world->player.pos = {1000, -50, 2000};
    world->player.angle = 0;
    world->camera.eye = {0, 77, 0};  // x 0: recomputed even with another y
    world->camera.target = {5, 6, 7};
    world->cameraLock = 3;
    world->counters[54] = 9;
    world->resetCamera();
    const game::OrlCamera& c = world->camera;
    // 100 behind a player facing +z, 400 above.
    EXPECT_EQ(std::make_tuple(c.eye.x, c.eye.y, c.eye.z), std::make_tuple(1000, -450, 1900));
    EXPECT_EQ(std::make_tuple(c.eyeGoal.z, c.eyeSave.z, c.goalSave.z), std::make_tuple(1900, 1900, 1900));
    EXPECT_EQ(std::make_tuple(c.target.x, c.target.y, c.target.z, c.targetSave.z),
              std::make_tuple(5, 6, 7, 7));
    EXPECT_EQ(std::make_tuple(c.yaw, c.viewAngle, c.viewDistance, c.flags, c.lookHeight, c.eyeHeight,
                              c.eyeDistance),
              std::make_tuple(2048, 0, 1100, 0x40u, -200, 600, 1100));
    EXPECT_EQ(std::make_tuple(c.lastSubject.z, world->cameraLock, world->counters[54]),
              std::make_tuple(2000, -1, 0));
}

// The low 32 bits of v read as a signed value, worked out by hand: the
// registers' wrap, independent of the helpers the camera uses.
constexpr std::int64_t low32(std::int64_t v) {
    constexpr std::int64_t kTwo32 = std::int64_t{1} << 32;
    v = ((v % kTwo32) + kTwo32) % kTwo32;
    return v >= kTwo32 / 2 ? v - kTwo32 : v;
}

TEST(OrlCamera, ResetWrapsAtTheEdgeOfTheWorld) {
    struct Case {
        game::V3 pos;
        std::int16_t angle;
        std::int64_t eyeX, eyeY, eyeZ;
    };
    constexpr std::int64_t kMin = INT32_MIN, kMax = INT32_MAX;
    // The eye is 100 behind the player (sin and cos of 1024 and 3072 are
    // +-4096 and 0) and 400 above it.
    const Case cases[] = {
        {{INT32_MIN, 0, 0}, 1024, low32(kMin - 100), -400, 0},
        {{0, 0, INT32_MIN}, 0, 0, -400, low32(kMin - 100)},
        {{INT32_MAX, 0, 5}, 3072, low32(kMax + 100), -400, 5},
        {{5, INT32_MIN + 10, 7}, 0, 5, low32(kMin + 10 - 400), low32(7 - 100)},
    };
    static_assert(low32(kMin - 100) == 2147483548 && low32(kMax + 100) == -2147483549);
    for (const Case& c : cases) {
        const auto world = buildWorld(worldLevel());
        world->player.pos = c.pos;
        world->player.angle = c.angle;
        world->camera.eye = {};
        world->camera.target = {};
        world->resetCamera();
        const game::OrlCamera& cam = world->camera;
        EXPECT_EQ(std::make_tuple(std::int64_t{cam.eye.x}, std::int64_t{cam.eye.y}, std::int64_t{cam.eye.z}),
                  std::make_tuple(c.eyeX, c.eyeY, c.eyeZ))
            << c.pos.x << " " << c.pos.y << " " << c.pos.z;
        EXPECT_EQ(std::make_tuple(cam.target.x, std::int64_t{cam.target.y}, cam.target.z),
                  std::make_tuple(c.pos.x, c.eyeY, c.pos.z));
        EXPECT_EQ(cam.goalSave.x, cam.eye.x);
    }
}

// A follow step straight behind a player who faces +z, far from any ground
// zone, so that every probe is allowed in full. From the reset the goal lies
// 100 behind: the current distance is 101, the heading 2048 (sin 0, cos -4096)
// and already settled. The step grows 101 toward the wanted eye distance W
// (j += (W - j - 100) >> 3; past W + 100, j + ((W - j) >> 1) + 50 as i16),
// probes that length U by (U x 0, U x -4096) >> 12 and walks the reach back
// from the player in steps of 200; the view distance is the 16-bit z offset's
// length + 1, the view angle 0 or 2048 by its sign.
TEST(OrlCamera, FollowStepWrapsLikeTheRegisters) {
    struct Case {
        std::int32_t want;
        std::int32_t viewDistance;
        std::uint16_t viewAngle;
    };
    constexpr std::int64_t kMin = INT32_MIN, kMax = INT32_MAX;
    // W 8000201: U = 101 + (8000000 >> 3) = 1000101, and U x -4096 wraps:
    // reach (-4096413696 mod 2^32) >> 12 = 48475, whose z offset -48475 keeps
    // 17061 in 16 bits.
    static_assert(low32(std::int64_t{1000101} * -4096) == 198553600 && 198553600 / 4096 == 48475);
    // W = INT32_MIN: W - 100 wraps to 2^31 - 101 (so j grows) and
    // j = 101 + ((W - 101 - 100 mod 2^32) >> 3) = 268435531; W + 100 does not
    // wrap and j lies above it, so U = j + ((W - j mod 2^32) >> 1) + 50 =
    // 1207959639, whose low 16 bits are 87. W = INT32_MAX reaches the same j;
    // there W + 100 wraps below j.
    static_assert(low32(kMin - 201) >> 3 == 268435430 && low32(kMax - 201) >> 3 == 268435430);
    static_assert(low32(kMin - 268435531) >> 1 == 939524058 && low32(kMax - 268435531) >> 1 == 939524058);
    static_assert((268435531 + 939524058 + 50) % 65536 == 87 && low32(kMax + 100) < 268435531);
    const Case cases[] = {
        {1100, 214, 2048},  // nothing wraps: 101 + (899 >> 3) = 213
        {8000201, 17062, 0},
        {INT32_MIN, 88, 2048},
        {INT32_MAX, 88, 2048},
    };
    for (const Case& c : cases) {
        const auto world = buildWorld(worldLevel());
        world->player.pos = {-1000000, 0, -1000000};
        world->player.angle = 0;
        world->player.started = 1;
        world->camera.eye = {};
        world->camera.target = {};
        world->resetCamera();
        ASSERT_EQ(world->heightfield.findZone(world->player.pos, -1), nullptr);
        world->camera.eyeDistance = c.want;
        world->followCamera(world->player, false);
        EXPECT_EQ(std::make_tuple(world->camera.viewDistance, world->camera.viewAngle),
                  std::make_tuple(c.viewDistance, c.viewAngle))
            << c.want;
    }
}

TEST(OrlCamera, ShakeDecays) {
    const auto world = buildWorld(worldLevel());
    world->shakeAmplitude = 10;
    world->shakeSpeed = 330;
    // sin of the phases 0, 330, ..., 2970 (4096 per turn, truncated): 0, 1986,
    // 3473, 4090, 3680, 2348, 426, -1602, -3229, -4045.
    const std::vector<int> offsets = {0, 9, 16, 19, 17, 11, 2, -6, -7, -2};
    const std::vector<int> amplitudes = {10, 10, 10, 10, 10, 10, 7, 4, 1, 0};
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        const int before = world->camera.target.x;
        world->shakeCamera();
        EXPECT_EQ(world->camera.target.x - before, offsets[k]) << k;
        EXPECT_EQ(world->shakeAmplitude, amplitudes[k]) << k;
    }
    const int x = world->camera.target.x;
    world->shakeCamera();
    EXPECT_EQ(world->camera.target.x, x);  // amplitude 0: nothing
}

// A level of one floor zone 1600 x 1600 with the player in the middle facing
// +z; `wall` puts a row of barrier cells across it at z 1000..1039.
std::unique_ptr<game::OrlWorld> openGround(bool wall) {
    std::vector<std::vector<std::int8_t>> cells(40, std::vector<std::int8_t>(40, 0));
    if (wall)
        cells[25].assign(40, 127);
    HeightfieldWriter h;
    h.zones.push_back(HeightfieldZoneSpec::grid(0, cells));
    OrlLevelWriter w;
    w.entity(orlPlayerEntity({800, 0, 1400}, 0)).ground(h.write());
    auto world = buildWorld(w);
    world->player.started = 1;
    world->resetCamera();
    return world;
}

TEST(OrlCamera, TurnButtons) {
    struct Case {
        std::uint16_t buttons;
        std::int16_t extra;
        std::int16_t yawStep;
    };
    // Buttons 0x1 and 0x2 map to themselves in the first preset.
    for (const Case c : {Case{0x1, 0, 38}, Case{0x2, 0, -38}, Case{0x3, 0, 0}, Case{0x3, 90, 0},
                         Case{0, 90, 90}, Case{0, 0, 0}}) {
        const auto world = openGround(false);
        PadInput p;
        p.buttons = c.buttons;
        p.extra = c.extra;
        world->tick(p);
        EXPECT_EQ(world->camera.yawStep, c.yawStep) << c.buttons << " " << c.extra;
        EXPECT_EQ(world->camera.flags & 0x80, 0u);  // cleared at the end of the follow step
    }
    // Manual turning switched off.
    const auto world = openGround(false);
    world->camera.flags |= 0x8000;
    PadInput p;
    p.buttons = 0x1;
    world->tick(p);
    EXPECT_EQ(world->camera.yawStep, 0);
}

TEST(OrlCamera, WallKeepsTheEyeOnThePlayersSide) {
    const auto open = openGround(false);
    const auto walled = openGround(true);
    for (int t = 0; t < 40; ++t) {
        open->tick({});
        walled->tick({});
    }
    // Without the wall the goal lies behind the player (toward -z), past
    // z 1000; with it, no probe crosses the barrier row, and the camera turns
    // to where there is room.
    EXPECT_LT(open->camera.eyeGoal.z, 1000);
    EXPECT_GE(walled->camera.eyeGoal.z, 1040);
    EXPECT_GE(walled->camera.eye.z, 1040);
}

TEST(OrlCamera, HoldLocksTheSubject) {
    const auto world = openGround(false);
    world->cameraHold = 2;
    world->cameraLock = 0;
    const game::OrlCamera before = world->camera;
    world->tick(game::PadInput{.buttons = 0x0810});
    EXPECT_EQ(std::make_tuple(world->cameraHold, world->cameraLock, world->camera.eye.z),
              std::make_tuple(1, -1, before.eye.z));
    // The player's update saw the lock (the pressed word keeps only 0x0800)
    // and cleared it at its end.
    EXPECT_EQ(world->padLatch.pressed, 0x0800);
    EXPECT_EQ(world->player.flags & 0x80000000u, 0u);
}

TEST(OrlCamera, CameraNodeTakesOverAndFreezesTheWorld) {
    OrlLevelWriter w = worldLevel();
    const auto at = static_cast<std::uint32_t>(w.script.size());
    w.entity(orlEntity(0x07, {orlBoxLow(-10, -10, -10), orlBoxHigh(10, 10, 10, 10)}));
    Scene scene;
    ChainModelOptions o;
    o.nodes = 1;
    scene.actorModels.push_back(makeChainModel(o));
    SceneActor sa;
    sa.source = at;
    scene.actors.push_back(sa);
    const auto world = buildWorld(w, &scene);
    game::OrlActor& a = world->actors[0];
    a.pose.applyFrame(scene.actorModels[0].basePose, 0);
    ASSERT_EQ(a.pose.nodes.size(), 1u);
    a.pose.nodes[0].flags = 0x40;  // a camera node
    a.pos = {300, -100, 500};
    world->tick({});
    const game::OrlCamera& c = world->camera;
    EXPECT_EQ(c.flags & 0x300, 0x100u);
    EXPECT_EQ(std::make_tuple(c.eye.x, c.eye.y, c.eye.z), std::make_tuple(300, -100, 500));
    EXPECT_EQ(std::make_tuple(c.target.x, c.target.y, c.target.z), std::make_tuple(300, -100, 1500));
    // Eye to target is +z, so the eye looks from the direction 2048.
    EXPECT_EQ(std::make_tuple(c.yaw, c.viewAngle, c.viewDistance), std::make_tuple(2048, 2048, 1001));
    EXPECT_NE(a.flags2 & 0x1000, 0u);
    // The next tick runs frozen: the player does not age; the actor (0x1000) does.
    world->tick({});
    EXPECT_EQ(std::make_tuple(world->player.age, a.age), std::make_tuple(1, 2));
}

}  // namespace
}  // namespace tn::test
