// The enemy's movement phase: rolling, pursuit turns, the walk tries, the
// aimed and bouncing hops, flight, pad steering and hovering.
#include <gtest/gtest.h>

#include <tuple>

#include "enemy_fixture.h"
#include "support/heightfield_writer.h"

namespace tn::test {
namespace {

using game::OrlActor;

// One zone (id 0) whose rows of cells (along z) are the given values, the
// same across all 8 columns, with cell height `step` per unit.
std::vector<std::uint8_t> rowsGround(const std::vector<std::int8_t>& rows, std::int16_t step = 1) {
    std::vector<std::vector<std::int8_t>> cells;
    for (const std::int8_t v : rows)
        cells.push_back(std::vector<std::int8_t>(8, v));
    HeightfieldWriter h;
    h.zones.push_back(HeightfieldZoneSpec::grid(0, cells));
    h.zones.back().step = step;
    return h.write();
}

// Rolling: pitch grows by the slope ahead (the ground 100 ahead less the
// ground here, as an angle over 100 units). The step speed is 0: the enemy
// stays where it is.
TEST(OrlEnemyMove, RollingGainsPitchDownhill) {
    struct Row {
        const char* name;
        std::vector<std::int8_t> rows;
        std::vector<std::int16_t> pitch;
    };
    // Rows 50 units apart in height (value 10 × step 5), 40 units along z:
    // 100 ahead of z = 0 lies 2 rows further, 100 lower: atan2(100, 100) = 512.
    const Row rows[] = {
        {"downhill",
         {-80, -70, -60, -50, -40, -30, -20, -10},
         {512, 1024, 1536, 2048, 2560, 3072, 3584, 4096, 4096}},
        {"uphill",
         {-10, -20, -30, -40, -50, -60, -70, -80},
         {-512, -1024, -1536, -2048, -2560, -3072, -3584, -4096, -4096}},
        {"flat", {-40, -40, -40, -40, -40, -40, -40, -40}, {0, 0, 0}},
    };
    for (const Row& r : rows) {
        auto w = enemyWorld({enemyEntity({orlTagId(30), orlPosition(20, -400, 0), orlState(1, {1}),
                                          enemyStep(1, 0x40000, 0, {.animId = 5})})},
                            rowsGround(r.rows, 5));
        OrlActor& a = w->actors[0];
        a.pos.y = r.rows[0] * 5;
        for (std::size_t t = 0; t < r.pitch.size(); ++t) {
            w->updateEnemy(0);
            EXPECT_EQ(a.pitch, r.pitch[t]) << r.name << " tick " << t;
            a.pos = {20, r.rows[0] * 5, 0};
        }
    }
}

TEST(OrlEnemyMove, PursuitTurns) {
    struct Row {
        const char* name;
        std::uint32_t stepA, stepB;
        std::int16_t param2, angle, after;
    };
    // The player lies at +x of the enemy: heading 1024.
    const Row rows[] = {
        {"d >> 3", 0x8000, 0, 3, 0, 128},
        {"d >> 3 again", 0x8000, 0, 3, 128, 240},
        {"d >> 3 near", 0x8000, 0, 3, 1000, 1003},
        {"8 still turns by 1", 0x8000, 0, 3, 1016, 1017},
        {"below 8 snaps", 0x8000, 0, 3, 1017, 1024},
        {"param2 0: d >> 4", 0x8000, 0, 0, 0, 64},
        {"at once", 0x9000, 0, 3, 0, 1024},
        {"half", 0x8000, 0x20, 3, 0, 512},
        {"fixed rate", 0x8000, 0x400, 100, 0, 100},
        {"fixed rate, close enough", 0x8000, 0x400, 100, 950, 950},
        {"flee", 0x10008000, 0, 3, 0, -128},
    };
    for (const Row& r : rows) {
        auto w = enemyWorld({enemyEntity({orlTagId(30), orlParam2(r.param2), orlPosition(100, 0, 160),
                                          orlState(1, {1}), enemyStep(1, r.stepA, r.stepB, {.animId = 5})})},
                            levelGround(0), {300, 0, 160});
        OrlActor& a = w->actors[0];
        a.angle = r.angle;
        w->updateEnemy(0);
        EXPECT_EQ(a.angle, r.after) << r.name;
    }
}

// Walking at 60 a tick toward +z with a barrier row at z 200..239 right
// ahead (the enemy stands at z 190): the way ahead is tried three times,
// then 341, -341, 682, -682, 1023, -1023; only the turns of a quarter leave
// z unchanged. A barrier column at x 200..239 closes +1023 as well.
TEST(OrlEnemyMove, WalkTriesInOrder) {
    struct Row {
        const char* name;
        bool column;
        std::uint32_t stepB;
        std::int16_t angle;
        std::int32_t x, z;
    };
    const Row rows[] = {
        // sin 1023 is 4095: the turned x is 245700 >> 12 = 59; the turn 1023 >> 3.
        {"341 table: +1023 clear", false, 0, 127, 219, 190},
        // sin(-1023) is -4095: the turned x is -245700 >> 12 = -60.
        {"341 table: -1023 clear", true, 0, -128, 100, 190},
        // All cut short: -768 >> 3 = -96, then around by 2048.
        {"256 table: nothing clear, turns around", false, 0x80000, 1952, 160, 190},
    };
    for (const Row& r : rows) {
        std::vector<std::vector<std::int8_t>> cells(8, std::vector<std::int8_t>(8, 0));
        for (auto& c : cells[5])
            c = 127;
        if (r.column)
            for (auto& row : cells)
                row[5] = 127;
        HeightfieldWriter h;
        h.zones.push_back(HeightfieldZoneSpec::grid(0, cells));
        auto w = enemyWorld({enemyEntity({orlTagId(30), orlPosition(160, 0, 190), orlState(1, {1}),
                                          enemyStep(1, 0x2, r.stepB, {.animId = 5, .speed = 60})})},
                            h.write(), {40, 0, 40});
        OrlActor& a = w->actors[0];
        a.flags = 0x2;
        w->updateEnemy(0);
        EXPECT_EQ(std::make_tuple(a.angle, a.pos.x, a.pos.z), std::make_tuple(r.angle, r.x, r.z)) << r.name;
    }
}

// An aimed hop at an actor tagged by the step's value: distance d, height
// term h = ((top >> 1) - y + target y) / 70, m = d - h × speed, n = m / speed
// ticks, jumpRate 2048 / n.
TEST(OrlEnemyMove, AimedHop) {
    struct Row {
        const char* name;
        std::int16_t speed;
        std::int32_t targetY;
        bool hops;
        std::int16_t rate;
        std::uint32_t flagsAfter;  // of 0x1 | 0x2 | 0x200
    };
    const Row rows[] = {
        {"level target 1000 away", 50, 0, true, 102, 0x1},
        {"target 700 above", 50, -700, true, 68, 0x1},
        // No hop: 0x2 and 0x200 are set, and standing on the ground the
        // vertical move clears 0x200 again.
        {"target too low: m = 0", 50, 1400, false, 0, 0x2},
        {"speed 0", 0, 0, false, 0, 0x2},
    };
    for (const Row& r : rows) {
        auto w = enemyWorld(
            {enemyEntity({orlTagId(30), orlPosition(100, 0, 100), orlState(1, {1}),
                          enemyStep(1, 0x10, 0x100000,
                                    {.animId = 5, .speed = r.speed, .value = 31, .amplitude = 100})}),
             orlEntity(0x07, {orlTagId(31), orlPosition(1100, r.targetY, 100)})});
        OrlActor& a = w->actors[0];
        a.flags = 0;
        w->updateEnemy(0);
        EXPECT_EQ(a.jumpRate, r.hops ? r.rate : 0) << r.name;
        EXPECT_EQ(a.flags & 0x203u, r.flagsAfter) << r.name;
    }
}

// A bouncing enemy counts its landings in hoverDir: each hop is faster by the
// step's rate until the rate passes 1023. Then no hop starts and the enemy
// carries 0x800000 through its rules: the rule (flags mask 0x800000) sends it
// to state 3.
TEST(OrlEnemyMove, BouncingHopsGrowThenStop) {
    auto w = enemyWorld({enemyEntity(
        {orlTagId(30), orlPosition(160, 0, 160), orlState(1, {1}), orlState(3, {3}),
         enemyStep(1, 0x8000010, 0, {.animId = 5, .ruleId = 5, .rate = 300, .amplitude = 60}),
         enemyStep(3, 0, 0, {.animId = 5}), orlRule({.id = 5, .secondId = 3, .flagsMask = 0x800000})})});
    OrlActor& a = w->actors[0];
    a.flags = 0x2;
    std::vector<std::int16_t> rates;
    int tick = 0;
    for (; tick < 200 && (tick == 0 || stateIdOf(*w, a) == 1); ++tick) {
        const bool wasHopping = (a.flags & 0x1) != 0;
        w->updateEnemy(0);
        if (!wasHopping && (a.flags & 0x1) != 0)
            rates.push_back(a.jumpRate);
    }
    EXPECT_EQ(rates, (std::vector<std::int16_t>{300, 600, 900}));
    EXPECT_EQ(stateIdOf(*w, a), 3);
    EXPECT_EQ(a.hoverDir, 0);  // the rule's state change resets the count
}

// Flying at 60 a tick toward a barrier row, sinking 10 a tick: without B 0x4
// it passes through the barrier and the floor; with it the ground stops the
// move across but not its own sinking.
TEST(OrlEnemyMove, Flying) {
    struct Row {
        const char* name;
        std::uint32_t stepB;
        std::int32_t z, y;
    };
    const Row rows[] = {
        {"through walls and floors", 0, 190 + 60, 10},
        {"ground resolves the move across", 0x4, 190, 10},
    };
    for (const Row& r : rows) {
        std::vector<std::vector<std::int8_t>> cells(8, std::vector<std::int8_t>(8, 0));
        for (auto& c : cells[5])
            c = 127;
        HeightfieldWriter h;
        h.zones.push_back(HeightfieldZoneSpec::grid(0, cells));
        auto w = enemyWorld(
            {enemyEntity({orlTagId(30), orlPosition(160, 0, 190), orlState(1, {1}),
                          enemyStep(1, 0x80000802, r.stepB, {.animId = 5, .speed = 60, .amplitude = 10})})},
            h.write(), {40, 0, 40});
        OrlActor& a = w->actors[0];
        w->updateEnemy(0);
        EXPECT_EQ(std::make_tuple(a.pos.x, a.pos.z, a.pos.y), std::make_tuple(160, r.z, r.y)) << r.name;
    }
}

// Pad steering with the camera looking along +z and the enemy facing +z:
// speed p = (min(2m - 100, 128) × 40 × 2) >> 7, at least 1.
TEST(OrlEnemyMove, PadSteering) {
    struct Row {
        const char* name;
        std::int16_t sx, sy;
        std::int32_t z;
        std::int16_t angle;
    };
    const Row rows[] = {
        {"full stick ahead", 0, 127, 100 + 80, 0},
        {"m = 114", 0, 114, 100 + 80, 0},
        {"m = 50", 0, 50, 100 + 1, 0},
        {"centred", 0, 0, 100, 0},
        // Stick to the right: heading 1024, turned by a quarter of it.
        {"right", 127, 0, 100 + 80, 256},
    };
    for (const Row& r : rows) {
        auto w = enemyWorld({enemyEntity({orlTagId(30), orlPosition(100, 0, 100), orlState(1, {1}),
                                          enemyStep(1, 0, 0x80000000, {.animId = 5, .speed = 40})})},
                            levelGround(0), {300, 0, 300});
        w->camera.eye = {100, -400, -300};
        w->camera.target = {100, -400, 100};
        w->padLatch.stickX = r.sx;
        w->padLatch.stickY = r.sy;
        OrlActor& a = w->actors[0];
        a.flags = 0x2;
        w->updateEnemy(0);
        EXPECT_EQ(a.angle, r.angle) << r.name;
        if (r.angle == 0) {
            EXPECT_EQ(std::make_tuple(a.pos.x, a.pos.z), std::make_tuple(100, r.z)) << r.name;
        }
    }
}

// Hovering 300 above its hover height (ground 0 - 400) with no swing
// (amplitude 0): down 4 a tick while the countdown in `pitch` runs; the tick
// that finds it spent draws a new countdown and direction and does not move.
TEST(OrlEnemyMove, HoverDescends) {
    auto w = enemyWorld({enemyEntity({orlTagId(30), orlPosition(160, -700, 160), orlState(1, {1}),
                                      enemyStep(1, 0x20000000, 0, {.animId = 5, .rate = 64})})});
    OrlActor& a = w->actors[0];
    a.pitch = 3;
    a.flags = 0x1 | 0x4;  // already hovering
    const std::int32_t expected[] = {-696, -692, -688, -688};
    for (const std::int32_t y : expected) {
        w->updateEnemy(0);
        EXPECT_EQ(a.pos.y, y);
    }
    // The draw: seed 1 gives 41 (& 0xff) and then 1 (& 1).
    EXPECT_EQ(std::make_tuple(a.pitch, a.hoverDir), std::make_tuple(41, 1));
}

}  // namespace
}  // namespace tn::test
