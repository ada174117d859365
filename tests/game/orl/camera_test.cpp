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
