// Range, box and facing tests, rotations, the ground probe and actor sounds of
// the first world.
#include <gtest/gtest.h>

#include <tuple>

#include "game/audio/sound_def.h"
#include "game/orl/actor_geometry.h"
#include "support/game_values.h"
#include "world_fixture.h"

namespace tn::test {
namespace {

using game::OrlActor;
using game::OrlMatrix16;
using game::V3;

TEST(OrlRotations, RotationZyxQuarterTurnsAndOneMixedAngle) {
    struct Row {
        std::int32_t ax, ay, az;
        OrlMatrix16 expected;
    };
    // Quarter turns by hand; the mixed row from the 4096-entry tables
    // (python3, products truncated as formed), within a unit of the float
    // rotation Rz·Ry·Rx.
    const Row rows[] = {
        {0, 0, 0, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}},
        {0, 1024, 0, {0, 0, 4096, 0, 4096, 0, -4096, 0, 0}},
        {1024, 0, 0, {4096, 0, 0, 0, 0, -4096, 0, 4096, 0}},
        {0, 0, 1024, {0, -4096, 0, 4096, 0, 0, 0, 0, 4096}},
        {512, 300, 100, {3625, 829, 1711, 559, 3056, -2666, -1819, 2594, 2594}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(game::rotationZYX(r.ax, r.ay, r.az), r.expected) << r.ax << " " << r.ay << " " << r.az;
}

TEST(OrlRotations, ApplyMatrixAndRotateAboutY) {
    const OrlMatrix16 quarterY = game::rotationZYX(0, 1024, 0);
    EXPECT_EQ(t3(game::applyMatrix(quarterY, {10, 20, 30})), std::make_tuple(30, 20, -10));
    // Components are 16-bit: 65536 + 10 reads as 10, 40000 as -25536.
    EXPECT_EQ(t3(game::applyMatrix(game::rotationZYX(0, 0, 0), {65546, 40000, -3})),
              std::make_tuple(10, -25536, -3));
    // (cos·x + sin·z) >> 12, y, (cos·z − sin·x) >> 12; >> 12 rounds toward
    // minus infinity: at 512 (cos = sin = 2896) x = 1 gives (2896 >> 12, ..,
    // -2896 >> 12) = (0, .., -1).
    EXPECT_EQ(t3(game::rotateAboutY(1024, 100, 7, 0)), std::make_tuple(0, 7, -100));
    EXPECT_EQ(t3(game::rotateAboutY(512, 1, 70000, 0)), std::make_tuple(0, 4464, -1));
}

OrlActor boxActor(std::int16_t minX, std::int16_t maxX, std::int16_t minZ, std::int16_t maxZ,
                  std::int16_t minY, std::int16_t maxY) {
    OrlActor a;
    a.boxMinX = minX;
    a.boxMaxX = maxX;
    a.boxMinZ = minZ;
    a.boxMaxZ = maxZ;
    a.boxMinY = minY;
    a.boxMaxY = maxY;
    return a;
}

TEST(OrlRangeTests, InReach) {
    OrlActor wide = boxActor(-5000, 5000, -5000, 5000, -100, 0);
    wide.pos = {1000, 0, 1000};
    EXPECT_TRUE(wide.inReach(5000, 0, 1000, 0));   // exactly 4000 across
    EXPECT_FALSE(wide.inReach(5001, 0, 1000, 0));  // 4001: out of range though inside the box

    // Turned a quarter: the local x is -dz and the local z is dx.
    OrlActor a = boxActor(-10, 10, 0, 200, -100, 0);
    a.angle = 1024;
    a.margin = 5;
    struct Row {
        std::int32_t x, y, z, extraTop;
        bool expected;
    };
    const Row rows[] = {
        {150, 0, 0, 0, true},    {0, 0, 150, 0, false},     // ahead in its frame, beside it
        {150, 0, 85, 0, true},   {150, 0, 86, 0, false},    // across: 10 + margin + 70
        {-75, 0, 0, 0, true},    {-76, 0, 0, 0, false},     // behind: 0 - 75
        {150, -105, 0, 0, true}, {150, -106, 0, 0, false},  // top with the margin
        {150, 25, 0, 20, true},  {150, 26, 0, 20, false},   // bottom with margin and extra
    };
    for (const Row& r : rows)
        EXPECT_EQ(a.inReach(r.x, r.y, r.z, r.extraTop), r.expected) << r.x << " " << r.y << " " << r.z;
}

TEST(OrlRangeTests, Contains) {
    OrlActor a = boxActor(-50, 50, -50, 50, -100, 0);
    a.radiusSq = 80 * 80;
    OrlActor turned = boxActor(-10, 10, 0, 200, -100, 0);
    turned.angle = 1024;
    turned.radiusSq = 300 * 300;
    OrlActor narrow = a;
    narrow.radiusSq = 100;
    OrlActor empty = boxActor(0, 0, 0, 0, 0, 0);
    empty.radiusSq = 0xffffffff;
    struct Row {
        const OrlActor* actor;
        std::int32_t x, y, z;
        bool expected;
    };
    const Row rows[] = {
        {&a, 54, 0, 0, true},        {&a, 55, 0, 0, false},    // 50 + margin 0 + 4
        {&a, 0, -100, 0, true},      {&a, 0, -101, 0, false},  // no slack vertically
        {&a, 0, 1, 0, false},        {&a, 56, 0, 56, false},   // within the radius, outside the box
        {&narrow, 20, 0, 0, false},                            // 400 > radiusSq 100
        {&turned, 150, -1, 0, true}, {&turned, -150, -1, 0, false}, {&empty, 0, 0, 0, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.actor->contains(r.x, r.y, r.z), r.expected) << r.x << " " << r.y << " " << r.z;
}

TEST(OrlRangeTests, InPlayerBoxAndTop) {
    auto world = buildWorld(worldLevel({1000, 0, 1000}));
    game::OrlPlayer& p = world->player;
    p.pos = {1000, 0, 1000};
    p.angle = 0;
    p.box = {-50, 0, -50, 50, -200, 50};  // minX, maxY, minZ, maxX, minY, maxZ
    p.boxRadius = 100;
    world->contactMargin = 10;
    struct Row {
        std::int32_t dx, y, dz;
        bool expected;
    };
    const Row rows[] = {
        {59, -100, 0, true},  {60, -100, 0, false},   // strictly inside 50 + 10
        {0, -100, -59, true}, {0, -100, -60, false},  //
        {0, -199, 0, true},   {0, -200, 0, false},    // strictly below the top
        {0, -1, 0, true},     {0, 0, 0, false},       // strictly above the bottom
        {59, -100, 59, true},                         // 6962 <= 110²
    };
    for (const Row& r : rows)
        EXPECT_EQ(world->inPlayerBox({1000 + r.dx, r.y, 1000 + r.dz}), r.expected) << r.dx << " " << r.y;
    p.box = {-300, 0, -300, 300, -200, 300};
    p.boxRadius = 50;
    world->contactMargin = 0;
    EXPECT_FALSE(world->inPlayerBox({1060, -100, 1000}));  // 3600 > 50²: out of reach before the box

    world->defaultPlayerTop = -180;
    EXPECT_EQ(world->playerTop(), -180);
    p.boxOverride = 1;
    EXPECT_EQ(world->playerTop(), -200);
}

TEST(OrlActorProbe, ProbeGroundReadsTheCellAhead) {
    // One zone, base 1000, step 2: row 0 of cells along x is floor 0, floor -5,
    // a barrier, a hole.
    HeightfieldWriter h;
    HeightfieldZoneSpec z = HeightfieldZoneSpec::grid(0, {{0, -5, 127, 126}});
    z.step = 2;
    z.base = 1000;
    h.zones.push_back(z);
    OrlLevelWriter w;
    w.entity(orlPlayerEntity());
    w.ground(h.write());
    auto world = buildWorld(w);
    OrlActor a;
    a.pos = {20, 900, 20};
    a.zone = 0;
    struct Row {
        std::int32_t angle, distance;
        bool open;
        std::int16_t height;
    };
    // 1024 faces +x; cell 1 is 40 units on. A floor cell's height is base +
    // value × step.
    const Row rows[] = {
        {1024, 0, true, 1000},    {1024, 40, true, 990},  {1024, 80, false, 1000},
        {1024, 120, false, 1000}, {3072, -40, true, 990},  // a negative distance probes behind the heading
    };
    for (const Row& r : rows) {
        const auto probe = a.probeGround(world->heightfield, r.angle, r.distance);
        EXPECT_EQ(std::make_pair(probe.open, probe.height), std::make_pair(r.open, r.height))
            << r.angle << " " << r.distance;
    }
}

TEST(OrlActorSound, OwnerIsTheActorIndexPlusTwoOrOne) {
    auto world = buildWorld(worldLevel());
    world->audio.defs.push_back(game::SoundDef{.id = 40});
    world->playActorSound(5, 40, game::kTriggerStart);
    EXPECT_TRUE(world->audio.isPlaying(40, 7));
    EXPECT_FALSE(world->audio.isPlaying(40, 1));
    world->playActorSound(-1, 40, game::kTriggerStart);
    EXPECT_TRUE(world->audio.isPlaying(40, 1));
    world->playActorSound(5, 40, game::kTriggerStop);
    EXPECT_FALSE(world->audio.isPlaying(40, 7));
}

}  // namespace
}  // namespace tn::test
