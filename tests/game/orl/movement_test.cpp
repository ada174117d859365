// The jump arc and the vertical move shared by the player and the actors.
#include <gtest/gtest.h>

#include <tuple>

#include "game/orl/actor_geometry.h"
#include "support/game_values.h"
#include "world_fixture.h"

namespace tn::test {
namespace {

using game::GroundHit;
using game::OrlBody;
using game::V3;

TEST(OrlJumpArc, RisesThenFallsAtTwiceTheSpeed) {
    auto world = buildWorld(worldLevel());
    struct Row {
        std::uint16_t phase;
        std::int16_t fallSpeed;
        std::uint32_t flags;
    };
    // Expected from 4096·sin truncated (python3): -(100·s) >> 12 rising,
    // (-(100·s) >> 11) & ~1 from 2048 on; the arc ends past 3072.
    const Row rows[] = {
        {1024, -100, 0x1}, {1500, -75, 0x1}, {2047, -1, 0x1},  {2100, 14, 0x9},
        {2500, 126, 0x9},  {3072, 200, 0x9}, {3073, 0, 0x200},
    };
    for (const Row& r : rows) {
        OrlBody o;
        o.flags = 0x1;
        o.jumpHeight = 100;
        o.jumpRate = 64;
        o.jumpPhase = r.phase;
        world->jumpArc(o);
        const std::uint16_t phaseAfter =
            r.flags == 0x200 ? r.phase : static_cast<std::uint16_t>(r.phase + 64);
        EXPECT_EQ(std::make_tuple(o.fallSpeed, o.flags, o.jumpPhase),
                  std::make_tuple(r.fallSpeed, r.flags, phaseAfter))
            << r.phase;
    }
    OrlBody held;  // attached and not on a platform: the arc ends at once
    held.flags = 0x7;
    held.jumpHeight = 100;
    held.jumpPhase = 1024;
    held.fallSpeed = -5;
    world->jumpArc(held);
    EXPECT_EQ(std::make_tuple(held.fallSpeed, held.flags), std::make_tuple(0, 0x6u));
}

// One zone at base 0 whose first cell holds `cell` (height -|cell|, step 1).
std::unique_ptr<game::OrlWorld> groundWorld(std::int8_t cell) {
    HeightfieldWriter h;
    h.zones.push_back(HeightfieldZoneSpec::grid(0, {{cell}}));
    OrlLevelWriter w;
    w.entity(orlPlayerEntity({20, 0, 20}));
    w.ground(h.write());
    return buildWorld(w);
}

std::vector<std::int32_t> verticalSteps(game::OrlWorld& world, OrlBody& o, int ticks) {
    std::vector<std::int32_t> steps;
    for (int k = 0; k < ticks; ++k) {
        V3 d{};
        GroundHit hit;
        world.moveVertical(o, d, hit, -100);
        steps.push_back(d.y);
        o.pos.y += d.y;
    }
    return steps;
}

TEST(OrlMoveVertical, GroundedStepsAndDrops) {
    struct Row {
        const char* name;
        std::int8_t cell;
        std::int32_t y;
        std::uint32_t flags;
        std::vector<std::int32_t> steps;
        std::uint32_t flagsAfter;
        std::uint16_t phase;  // 3100: past the end of a fall, full speed
    };
    const Row rows[] = {
        {"gap of 10 below", 0, -10, 0x2, {5, 2, 1, 1, 1, 0}, 0x2, 3100},
        {"50 above by halves", -50, 0, 0x2, {-25, -13, -6, -3, -2, -1}, 0x2, 3100},
        {"80 above at once", -80, 0, 0x2, {-80, 0}, 0x2, 3100},
        {"drop of 199 followed", 0, -199, 0x2, {99}, 0x2, 3100},
        {"drop of 200 falls", 0, -200, 0x2, {0}, 0x200, 2048},  // a fall starts at speed 0
        {"airborne lands", 0, -50, 0x200, {50}, 0x2, 3100},
        {"airborne falls 70", 0, -1000, 0x200, {70, 70}, 0x200, 3100},
        {"gliding falls 12", 0, -1000, 0x10200, {12, 12}, 0x10200, 3100},
    };
    for (const Row& r : rows) {
        auto world = groundWorld(r.cell);
        OrlBody o;
        o.pos = {20, r.y, 20};
        o.zone = 0;
        o.flags = r.flags;
        o.jumpPhase = r.phase;
        EXPECT_EQ(verticalSteps(*world, o, static_cast<int>(r.steps.size())), r.steps) << r.name;
        EXPECT_EQ(o.flags, r.flagsAfter) << r.name;
    }
}

TEST(OrlMoveVertical, NoZoneIsADropAndHorizontalPartIsResolved) {
    auto world = groundWorld(0);
    OrlBody o;
    o.pos = {-500, -10, 20};  // outside every zone
    o.flags = 0x2;
    o.jumpPhase = 3100;
    V3 d{3, 0, 4};
    GroundHit hit;
    world->moveVertical(o, d, hit, -100);
    EXPECT_EQ(std::make_tuple(d.x, d.y, d.z, o.flags), std::make_tuple(3, 200, 4, 0x200u));
    EXPECT_EQ(std::make_tuple(o.pos.x, o.pos.y, o.pos.z),
              std::make_tuple(-500, -10, 20));  // left where it was
}

// Actors reuse jumpPhase as a counter, so it can hold 0x8000 and more. The
// vertical move reads it unsigned: such a phase is past the end of a fall
// (3140 and 70 a tick, never the 140 that a negative phase's sine would give)
// and past the top of an arc.
TEST(OrlMoveVertical, PhaseIsReadUnsigned) {
    auto world = groundWorld(0);
    for (const std::uint16_t phase :
         {std::uint16_t{3072}, std::uint16_t{0x8000}, std::uint16_t{40000}, std::uint16_t{0xffff}}) {
        OrlBody o;
        o.pos = {20, -1000, 20};
        o.zone = 0;
        o.flags = 0x200;
        o.jumpPhase = phase;
        V3 d{};
        GroundHit hit;
        world->moveVertical(o, d, hit, -100);
        EXPECT_EQ(std::make_tuple(d.y, o.jumpPhase, o.flags), std::make_tuple(70, 3140, 0x200u)) << phase;
    }
    // Jumping 10 up outside every zone (the ground is where the object ends).
    // Below the top of the arc the rise goes on; past it (the falling part)
    // the object lands on no floor: it falls, its floor one unit lower.
    struct Row {
        std::uint16_t phase;
        std::uint32_t flags;
        std::int32_t floorY;
    };
    const Row rows[] = {
        {2048, 0x1, -1010}, {2049, 0x200, -1009}, {0x8000, 0x200, -1009}, {40000, 0x200, -1009}};
    for (const Row& r : rows) {
        OrlBody o;
        o.pos = {-500, -1000, 20};
        o.flags = 0x1;
        o.fallSpeed = -10;
        o.jumpPhase = r.phase;
        V3 d{};
        GroundHit hit;
        world->moveVertical(o, d, hit, -100);
        EXPECT_EQ(std::make_tuple(d.y, o.flags, o.floorY), std::make_tuple(-10, r.flags, r.floorY))
            << r.phase;
    }
}

TEST(OrlSlopeProbe, PullOfSlopeCellsInRange) {
    // Base 1000, step 1: a floor cell, then slopes 10, 100 and 110 above the base.
    HeightfieldWriter h;
    HeightfieldZoneSpec z = HeightfieldZoneSpec::grid(0, {{0, 10, 100, 110}});
    z.base = 1000;
    h.zones.push_back(z);
    OrlLevelWriter w;
    w.entity(orlPlayerEntity());
    w.ground(h.write());
    auto world = buildWorld(w);
    struct Row {
        std::int32_t y, ox, sign, push;
    };
    // (sign × (ground − y) × 3000) >> 12, rounding toward minus infinity.
    const Row rows[] = {
        {1000, 0, 1, 0},     // floor, not slope
        {1000, 40, 1, -8},   // -30000 >> 12
        {1000, 40, -1, 7},   // 30000 >> 12
        {1000, 80, 1, -74},  // 100 above: -300000 >> 12
        {1000, 120, 1, 0},   // 110 above: out of reach
        {700, 40, 1, 0},     // 290 below: out of reach
        {801, 40, 1, 138},   // 189 below
    };
    for (const Row& r : rows) {
        world->player.pos = {20, r.y, 20};
        std::int32_t push = 0;
        world->slopeProbe(r.ox, 0, push, r.sign);
        EXPECT_EQ(push, r.push) << r.y << " " << r.ox;
    }
}

TEST(OrlMatrices, AnglesMatrixQuarterTurns) {
    // Rx·Ry·Rz by hand.
    EXPECT_EQ(game::anglesMatrix(0, 0, 0), (game::OrlMatrix16{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}));
    EXPECT_EQ(game::anglesMatrix(0, 1024, 0), (game::OrlMatrix16{0, 0, 4096, 0, 4096, 0, -4096, 0, 0}));
    EXPECT_EQ(game::anglesMatrix(0, 0, 1024), (game::OrlMatrix16{0, -4096, 0, 4096, 0, 0, 0, 0, 4096}));
    EXPECT_EQ(game::anglesMatrix(1024, 0, 0), (game::OrlMatrix16{4096, 0, 0, 0, 0, -4096, 0, 4096, 0}));
}

}  // namespace
}  // namespace tn::test

namespace tn::test {
namespace {

TEST(OrlPlayerPlacement, CameraPlatformPointAndDrop) {
    OrlLevelWriter w = worldLevel();
    w.entity(orlEntity(0x07, {orlTagId(1)}));
    w.entity(orlEntity(0x07, {orlTagId(2)}));
    auto world = buildWorld(w);
    game::OrlPlayer& p = world->player;

    p.angle = 1024;  // facing +x: the eye lies 100 toward -x
    world->camera.flags = 0;
    world->camera.snapCount = 5;
    world->placeCamera({1000, 50, 2000});
    const auto& cam = world->camera;
    EXPECT_EQ(std::make_tuple(cam.eye.x, cam.eye.y, cam.eye.z), std::make_tuple(900, -350, 2000));
    EXPECT_EQ(std::make_tuple(cam.target.x, cam.target.y, cam.target.z), std::make_tuple(1000, -350, 2000));
    EXPECT_EQ(std::make_tuple(cam.eyeGoal.x, cam.goalSave.x, cam.eyeSave.x, cam.targetSave.y),
              std::make_tuple(900, 900, 900, -350));
    EXPECT_EQ(std::make_tuple(cam.yaw, cam.viewAngle, cam.flags, cam.snapCount),
              std::make_tuple(3072, 3072, 0x40u, 0));

    // On a platform turned a quarter: local (10, -5, 0) lies at (0, -5, -10) from it.
    game::OrlActor& platform = world->actors[0];
    platform.pos = {1000, 50, 2000};
    platform.angle = 1024;
    p.local = {10, -5, 0};
    p.pos = {7, 7, 7};
    EXPECT_EQ(t3(world->platformPoint()), std::make_tuple(7, 7, 7));  // no platform
    p.platform = 0;
    EXPECT_EQ(t3(world->platformPoint()), std::make_tuple(1000, 45, 1990));
    world->actors[0].free = 1;  // a freed slot is no platform
    EXPECT_EQ(t3(world->platformPoint()), std::make_tuple(7, 7, 7));

    game::OrlActor& held = world->actors[1];
    held.parent = game::kOrlPlayerLink;
    held.linkNode = 3;
    held.flags = 0x801;
    p.held = 1;
    world->dropHeld();
    EXPECT_EQ(std::make_tuple(held.parent, held.linkNode, held.flags, p.held),
              std::make_tuple(-1, -1, 0x1001u, -1));
}

}  // namespace
}  // namespace tn::test
