// Trigger boxes: which boxes an actor stands in, which program entry of a box
// takes it, the results the walk keeps, depth zones and their outlines, and a
// written level whose box opens a door.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/rk/world.h"
#include "rk_spawn_fixture.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

using test::RkProgramAsm;

// A program that ORs `mark` into the running actor's flagsC (U 2 on
// selector 12, the actor itself) and then ends with `result`.
ScriptProgram trigMarkAndEnd(std::uint32_t mark, std::uint32_t result) {
    RkProgramAsm p;
    if (mark != 0)
        p.actionU(2, mark, 12);
    p.end(static_cast<std::int32_t>(result));
    return p.program();
}

PointRecord trigBox(V3 at, std::int16_t width, std::int16_t height, std::int16_t depth,
                    std::vector<SelectorProgram> programs, bool rotated = false) {
    PointRecord b;
    b.position = at;
    b.width = width;
    b.height = height;
    b.depth = depth;
    b.flags = rotated ? 0 : 0x1;
    b.programs = std::move(programs);
    return b;
}

struct RkTriggerBoxes : test::RkSpawnTest {};

TEST_F(RkTriggerBoxes, CornersAndHeightsOfAnAlignedBox) {
    // Box at (100, 0, 200): x 100..150, z 200..240, y from 0 up to −80.
    world.points.push_back(trigBox(V3{100, 0, 200}, 50, -80, 40, {{7, trigMarkAndEnd(0, 0x123)}}));
    struct Case {
        V3 at;
        std::int16_t top;  // boxHigh y
        bool inside;
    };
    const Case cases[] = {
        {{100, 0, 200}, 0, true},     // the near corner
        {{150, 0, 240}, 0, true},     // the far corner
        {{151, 0, 240}, 0, false},    // one past the width
        {{150, 0, 241}, 0, false},    // one past the depth
        {{99, 0, 200}, 0, false},     // one before x
        {{100, 0, 199}, 0, false},    // one before z
        {{120, -80, 220}, 0, true},   // on the top
        {{120, -81, 220}, 0, false},  // above the top
        {{120, 0, 220}, 1, false},    // the actor's box reaches below the base
        {{120, 5, 220}, -5, true},    // below the base, but its top is in
        {{120, 5, 220}, -4, false},
    };
    for (const Case& c : cases) {
        RkActor& a = spawn(7, c.at);
        a.boxHigh[1] = c.top;
        EXPECT_EQ(world.runTriggerBoxes(a), c.inside ? 0x123u : kNoScript)
            << c.at.x << " " << c.at.y << " " << c.at.z << " top " << c.top;
    }
}

TEST_F(RkTriggerBoxes, RotatedBoxes) {
    // Expected values from the box formula evaluated with python3 over the
    // same sine and cosine tables (entries of 4096·sin and cos, truncated).
    const PointRecord yawed = trigBox(V3{0, 0, 0}, 100, -100, 60, {}, true);
    PointRecord turned = yawed;
    turned.angles = {0, 512, 0};
    PointRecord tilted = trigBox(V3{10, -20, 30}, 100, -100, 60, {}, true);
    tilted.angles = {256, 300, 100};
    struct Case {
        const PointRecord* box;
        V3 at;
        bool inside;
    };
    const Case cases[] = {
        {&turned, {0, 0, 0}, true},       {&turned, {71, -10, -71}, true},  // c = width
        {&turned, {0, 0, 1}, false},      {&turned, {43, -10, 43}, true},   // d = depth
        {&turned, {-1, 0, -1}, false},    {&turned, {110, -20, -40}, false},
        {&turned, {60, -40, -10}, true},  {&turned, {20, -30, 60}, false},
        {&tilted, {10, -20, 30}, true},   {&tilted, {10, -21, 30}, false},  // c = −1 one unit up
        {&tilted, {40, -60, 50}, true},   {&tilted, {60, -70, 20}, true},
        {&tilted, {11, -30, 31}, false},  {&tilted, {95, -40, 0}, true},
        {&tilted, {12, -110, 40}, false}, {&tilted, {12, -19, 40}, false},  // below the base
    };
    for (const Case& c : cases) {
        world.points.clear();
        PointRecord box = *c.box;
        box.programs = {{7, trigMarkAndEnd(0, 0x55)}};
        world.points.push_back(box);
        RkActor& a = spawn(7, c.at);
        EXPECT_EQ(world.runTriggerBoxes(a), c.inside ? 0x55u : kNoScript)
            << (c.box == &turned ? "turned " : "tilted ") << c.at.x << " " << c.at.y << " " << c.at.z;
    }
}

TEST_F(RkTriggerBoxes, WhichEntryTakesTheActor) {
    // The box lists its entries in the order given here (the world's order);
    // each program marks the actor with its own bit and returns it.
    struct Case {
        const char* name;
        std::int16_t entity;
        std::uint32_t kind, move;
        int player;  // -1: a list actor; 0, 1: that player (player 0 active)
        std::vector<std::int16_t> selectors;
        std::uint32_t result;  // the taken entry's bit, kNoScript for none
        bool finished;
    };
    constexpr std::uint32_t kWide = 0x4000000;
    const std::vector<Case> cases = {
        {"own entity", 40, 0, 0, -1, {41, 40, 10}, 0x2, false},
        {"narrow ignores 10, 8, 9", 40, 0, 0, -1, {10, 8, 9}, kNoScript, false},
        {"wide takes 10 first", 40, kWide, 0, -1, {41, 10, 40}, 0x2, false},
        {"wide list actor: 8 and 9 are not it", 40, kWide, 0, -1, {8, 9}, kNoScript, false},
        {"wide active player takes 8", 2, kWide, 0, 0, {9, 8}, 0x2, false},
        {"wide other player takes 9", 3, kWide, 0, 1, {8, 9}, 0x2, false},
        {"narrow player: its entity only", 2, 0, 0, 0, {8, 10, 2}, 0x4, false},
        {"selector 21 is passed over", 40, 0, 0, -1, {21, 40}, 0x2, false},
        {"selector 21 finishes a marked actor", 40, 0, 0x2, -1, {40, 21}, 0x1, false},
        {"selector 21 before the entity finishes", 40, 0, 0x2, -1, {21, 40}, kNoScript, true},
        {"a marked actor without a 21 entry", 40, 0, 0x2, -1, {40}, 0x1, false},
        {"entity 21 takes 21", 21, 0, 0, -1, {40, 21}, 0x2, false},
        {"narrow entity 21 ignores 10", 21, 0, 0, -1, {10}, kNoScript, false},
        {"wide entity 21 takes 10", 21, kWide, 0, -1, {10, 21}, 0x1, false},
        {"entity 21 marked: finished, no entry runs", 21, 0, 0x2, -1, {21}, kNoScript, true},
        {"entity 21 marked with no entry at all", 21, 0, 0x2, -1, {}, kNoScript, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.points.clear();
        std::vector<SelectorProgram> entries;
        for (std::size_t i = 0; i < c.selectors.size(); ++i) {
            const std::uint32_t bit = 1u << i;
            entries.push_back({c.selectors[i], trigMarkAndEnd(bit, bit)});
        }
        world.points.push_back(trigBox(V3{0, 0, 0}, 10, -10, 10, entries));
        RkActor& a = c.player >= 0 ? world.players[static_cast<std::size_t>(c.player)] : spawn(c.entity);
        a.entityId = c.entity;
        a.position = V3{5, 0, 5};
        a.kindFlags = c.kind;
        a.moveFlags = c.move;
        a.flagsA = 0;
        a.flagsC = 0;
        world.activePlayer = 0;
        EXPECT_EQ(world.runTriggerBoxes(a), c.result);
        // At most one program ran: the taken entry's mark alone.
        EXPECT_EQ(a.flagsC, c.result == kNoScript ? 0u : c.result);
        EXPECT_EQ((a.flagsA & kRkFlagsAFinished) != 0, c.finished);
    }
}

TEST_F(RkTriggerBoxes, OverlappingBoxesKeepTheLastStateResult) {
    // Two boxes around the same spot: both programs run, in list order; the
    // later result wins unless it carries bit 0x10000000 or 0x80000000.
    struct Case {
        std::uint32_t first, second, expected;
    };
    const Case cases[] = {
        {0x11, 0x22, 0x22},
        {0x11, kScriptFalse, 0x11},
        {0x11, kScriptTrue, 0x11},
        {0x11, kNoScript, 0x11},
        {kScriptTrue, 0x22, 0x22},
        {kScriptFalse, kScriptTrue, kNoScript},
        {0x11, 0, 0},  // 0 has neither bit: it replaces the earlier result
    };
    for (const Case& c : cases) {
        world.points.clear();
        world.points.push_back(trigBox(V3{0, 0, 0}, 20, -20, 20, {{7, trigMarkAndEnd(0x1, c.first)}}));
        world.points.push_back(trigBox(V3{-10, 0, -10}, 20, -20, 20, {{7, trigMarkAndEnd(0x2, c.second)}}));
        RkActor& a = spawn(7, V3{5, 0, 5});
        EXPECT_EQ(world.runTriggerBoxes(a), c.expected) << std::hex << c.first << " " << c.second;
        EXPECT_EQ(a.flagsC, 0x3u);
    }
}

TEST_F(RkTriggerBoxes, AFinishedActorStopsTheWalk) {
    // The first box's program finishes the actor (U 0 on itself): the second
    // box's program never runs and the first result stands.
    RkProgramAsm finish;
    finish.actionU(0, kRkFlagsAFinished, 12).actionU(2, 0x1, 12).end(0x31);
    world.points.push_back(trigBox(V3{0, 0, 0}, 20, -20, 20, {{7, finish.program()}}));
    world.points.push_back(trigBox(V3{0, 0, 0}, 20, -20, 20, {{7, trigMarkAndEnd(0x2, 0x32)}}));
    RkActor& a = spawn(7, V3{5, 0, 5});
    EXPECT_EQ(world.runTriggerBoxes(a), 0x31u);
    EXPECT_EQ(a.flagsC, 0x1u);
    // Finished before the call: nothing runs at all.
    RkActor& b = spawn(7, V3{5, 0, 5});
    b.flagsA = kRkFlagsAFinished;
    EXPECT_EQ(world.runTriggerBoxes(b), kNoScript);
    EXPECT_EQ(b.flagsC, 0u);
}

TEST_F(RkTriggerBoxes, DepthZones) {
    // Depth-zone box at y 100 with height −80: its top lies at y 20.
    PointRecord zone = trigBox(V3{0, 100, 0}, 50, -80, 50, {{7, trigMarkAndEnd(0x1, 0x40)}});
    zone.bits = 0x1000;
    world.points.push_back(zone);
    RkActor& in = spawn(7, V3{10, 70, 10});
    EXPECT_EQ(world.runTriggerBoxes(in), 0x40u);
    EXPECT_EQ(in.flagsB, 0x40u);
    EXPECT_EQ(in.zoneDepth, 50);  // 70 − 20

    // No entry for the actor's entity: nothing changes, not even the depth.
    RkActor& stranger = spawn(8, V3{10, 70, 10});
    stranger.zoneDepth = -3;
    EXPECT_EQ(world.runTriggerBoxes(stranger), kNoScript);
    EXPECT_EQ(stranger.flagsB, 0u);
    EXPECT_EQ(stranger.zoneDepth, -3);
    EXPECT_EQ(stranger.flagsC, 0u);

    // A box that is no depth zone leaves both alone.
    world.points[0].bits = 0;
    RkActor& plain = spawn(7, V3{10, 70, 10});
    EXPECT_EQ(world.runTriggerBoxes(plain), 0x40u);
    EXPECT_EQ(plain.flagsB, 0u);
    EXPECT_EQ(plain.zoneDepth, 0);
}

TEST_F(RkTriggerBoxes, NothingWhileBlockedOrWithoutBoxes) {
    RkActor& a = spawn(7, V3{5, 0, 5});
    EXPECT_EQ(world.runTriggerBoxes(a), kNoScript);
    world.points.push_back(trigBox(V3{0, 0, 0}, 20, -20, 20, {{7, trigMarkAndEnd(0x1, 0x11)}}));
    world.pauseBlocked = 1;
    EXPECT_EQ(world.runTriggerBoxes(a), kNoScript);
    EXPECT_EQ(a.flagsC, 0u);
    world.pauseBlocked = 0;
    EXPECT_EQ(world.runTriggerBoxes(a), 0x11u);
    EXPECT_TRUE(world.unsupported.empty());
}

TEST_F(RkTriggerBoxes, ProgramsThatSpawn) {
    // A box's program spawns copies while the walk goes on: the walk stays
    // on the box list and the second box still runs.
    world.actorTemplates[60] = RkActor{};
    world.actorTemplates[60].entityId = 60;
    RkProgramAsm spawner;
    spawner.actionV(0x10 | 0x40000000, 0, 20, 60).end(0x12);
    world.points.push_back(trigBox(V3{0, 0, 0}, 20, -20, 20, {{7, spawner.program()}}));
    world.points.push_back(trigBox(V3{0, 0, 0}, 20, -20, 20, {{7, trigMarkAndEnd(0x2, 0x13)}}));
    RkActor& a = spawn(7, V3{5, 0, 5});
    EXPECT_EQ(world.runTriggerBoxes(a), 0x13u);
    EXPECT_EQ(a.flagsC, 0x2u);
    std::size_t copies = 0;
    for (const RkActor* x : world.activeActors())
        copies += x->entityId == 60 ? 1 : 0;
    EXPECT_EQ(copies, 20u);
}

TEST(RkTriggerBoxOutlines, DepthZonesOnly) {
    RkWorld world{RkWorld::Blank{}};
    PointRecord aligned = trigBox(V3{100, 50, 200}, 40, -80, 30, {});
    aligned.bits = 0x1000;
    PointRecord quarter = aligned;
    quarter.flags = 0;
    quarter.angles = {0, 1024, 0};
    PointRecord skipped = aligned;
    skipped.bits = 0x100000;
    // A 45° box and a tilted one: corners from python3 with the same tables.
    PointRecord turned = trigBox(V3{0, 0, 0}, 100, -100, 60, {}, true);
    turned.angles = {0, 512, 0};
    turned.bits = 0x1000;
    PointRecord tilted = trigBox(V3{10, -20, 30}, 100, -100, 60, {}, true);
    tilted.angles = {256, 300, 100};
    tilted.bits = 0x1000 | 0x1;
    world.points = {aligned, skipped, quarter, turned, tilted};
    using Quad = std::array<V3, 4>;
    const std::vector<Quad> expected = {
        {V3{100, -30, 200}, V3{140, -30, 200}, V3{140, -30, 230}, V3{100, -30, 230}},
        // A quarter turn: the width runs along −z, the depth along +x.
        {V3{100, -30, 200}, V3{100, -30, 160}, V3{130, -30, 160}, V3{130, -30, 200}},
        {V3{0, -100, 0}, V3{70, -100, -71}, V3{113, -100, -29}, V3{42, -100, 42}},
        {V3{10, -120, 30}, V3{98, -120, -5}, V3{125, -120, 44}, V3{36, -120, 79}},
    };
    const std::vector<Quad> got = world.triggerBoxOutlines();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(std::make_tuple(got[i][k].x, got[i][k].y, got[i][k].z),
                      std::make_tuple(expected[i][k].x, expected[i][k].y, expected[i][k].z))
                << "quad " << i << " corner " << k;
}

// A written level: Lepo, Vork, a door (entity 40, yaw 0) and a box in front
// of it whose program, for Lepo only, swings the door open (U 13: yaw 1024
// on the first actor of entity 40) and returns a step code.
BzeFile trigDoorLevel() {
    test::RkLevelWriter level;
    level.addCollision(test::rkBoxRoom(1000).write());
    level.stream.chunk(7, {test::rkId(2), test::rkPosition(0, 0, 0)});
    level.stream.chunk(7, {test::rkId(3), test::rkPosition(-300, 0, 0)});
    level.stream.chunk(7, {test::rkId(40), test::rkPosition(0, 0, 500)});
    // A box program's id is its selector: 2, Lepo's entity.
    RkProgramAsm open;
    open.open(2).actionU(13, 1024, 0x20000000 | 40).end(0x77);
    level.stream.chunk(
        9, test::rkPointBoxTags(
               {.position = {-100, 0, 300}, .width = 200, .height = -200, .depth = 150, .flags = 0x1},
               open.tags));
    level.stream.end();
    return level.parse();
}

TEST(RkTriggerBoxLevel, TheBoxOpensTheDoorForLepo) {
    const Scene scene;
    const BzeFile file = trigDoorLevel();
    RkWorld world(file, &scene, nullptr, 0);
    ASSERT_EQ(world.points.size(), 1u);
    RkActor* door = nullptr;
    for (RkActor* a : world.activeActors())
        if (a->entityId == 40)
            door = a;
    ASSERT_NE(door, nullptr);
    RkActor& lepo = world.players[0].entityId == 2 ? world.players[0] : world.players[1];
    RkActor& vork = world.players[0].entityId == 2 ? world.players[1] : world.players[0];

    // Lepo outside the box: the door stays shut.
    EXPECT_EQ(world.runTriggerBoxes(lepo), kNoScript);
    EXPECT_EQ(door->angles[1], 0);
    // Vork walks in: the box has no entry for him.
    vork.position = V3{0, 0, 350};
    EXPECT_EQ(world.runTriggerBoxes(vork), kNoScript);
    EXPECT_EQ(door->angles[1], 0);
    // Lepo moved by hand into the box: the door opens.
    lepo.position = V3{50, -10, 400};
    EXPECT_EQ(world.runTriggerBoxes(lepo), 0x77u);
    EXPECT_EQ(door->angles[1], 1024);
    EXPECT_TRUE(world.unsupported.empty());
}

}  // namespace
}  // namespace tn::game
