// HUD slots, counters, health icons, timers, the status menu, the screen
// fade and the level tables the host asks about.
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "game/orl/player_flags.h"
#include "level_script_fixture.h"

namespace tn::test {
namespace {

using game::OrlHudSlot;
using game::OrlWorld;

// Every glyph the HUD shows, each as a spawnable template.
const std::vector<std::int16_t> kGlyphs = {472, 473, 474, 475, 476, 477, 478, 479, 480, 481,
                                           483, 485, 486, 487, 488, 489, 490, 491, 492, 493,
                                           494, 495, 496, 923, 924, 925, 961, 962};

// Builds a world whose level spawns one 0x08 entity per glyph id, so showHudSlot finds a template
// for each listed glyph; a glyph left out of the list, such as 484, has none. playMode 0 and a
// health of 6 in counters 1 and 2 and in shownHealth keep updateHud off the death path unless a
// test changes them.
std::unique_ptr<OrlWorld> hudWorld(const std::vector<std::int16_t>& glyphs = kGlyphs) {
    OrlLevelWriter w = worldLevel();
    for (std::int16_t g : glyphs)
        w.entity(orlEntity(0x08, {orlTagId(g)}));
    auto world = buildWorld(w);
    world->playMode = 0;
    world->counters[1] = 6;  // health, so that the HUD does not kill the player
    world->counters[2] = 6;
    world->shownHealth = 6;
    return world;
}

// Position p goes into slot 5, fast for even p and slow for odd p, and the slot's x and y must
// match the next pair read from the string, so the pairs run in order of p from 0 to 55.
TEST(OrlHud, SlotPositionsAndMissingGlyphs) {
    // (x, y) of the 56 positions, generated with python3 from the position list.
    std::istringstream expected(
        "-228 -80 -200 -80 -176 -80 180 -80 204 -80 228 -80 228 -80 160 90 204 90 228 90 228 90 -220 90 -64 "
        "89 -16 90 -32 -80 0 -80 32 -80 -220 90 -220 90 -220 90 -224 82 -200 82 -176 82 -152 82 0 0 0 0 0 95 "
        "0 90 0 90 -96 58 -28 58 -4 58 20 58 44 58 68 58 -96 30 -28 30 -4 30 20 30 44 30 68 30 -96 86 -28 86 "
        "-4 86 20 86 44 86 68 86 0 0 156 -80 180 -80 204 -80 228 -80 136 80 180 80 204 80 228 80");
    const auto world = hudWorld();
    for (std::size_t p = 0; p < 56; ++p) {
        int x = 0, y = 0;
        expected >> x >> y;
        world->showHudSlot(5, 485, p, p % 2 == 0);
        const OrlHudSlot& s = world->hudSlots[5];
        EXPECT_EQ(std::make_pair(int{s.x}, int{s.y}), std::make_pair(x, y)) << p;
    }
    // fast and slow kinds
    world->showHudSlot(5, 485, 0, true);
    // s is a reference into hudSlots, so each tuple below reads the slot as the call just before
    // it left it.
    const OrlHudSlot& s = world->hudSlots[5];
    // The fast kind (last argument true) sets state 0, timer 60 and depth 1200; the slow kind sets
    // state 1, timer 0 and depth 8000.
    EXPECT_EQ(std::make_tuple(s.glyph, s.visible, s.state, s.timer, s.depth, s.scale),
              std::make_tuple(485, 1, 0, 60, 1200, 4096));
    world->showHudSlot(5, 486, 0, false);
    EXPECT_EQ(std::make_tuple(s.glyph, s.visible, s.state, s.timer, s.depth),
              std::make_tuple(486, 1, 1, 0, 8000));
    // A glyph without template, glyph 0, and slots or positions past the tables
    // leave everything as it was.
    const OrlHudSlot before = world->hudSlots[5];
    // 484 is missing from kGlyphs, and 56 is one past the last of the 56 positions.
    world->showHudSlot(5, 484, 0, true);
    world->showHudSlot(5, 0, 0, true);
    world->showHudSlot(5, 485, 56, true);
    world->showHudSlot(47, 485, 0, true);
    // Glyph and depth are compared because both differ between the calls above, so any call that
    // wrote the slot would show.
    EXPECT_EQ(world->hudSlots[5].glyph, before.glyph);
    EXPECT_EQ(world->hudSlots[5].depth, before.depth);
}

// A counter A of 150 is clamped to 99 in the counter itself, not only in the shown value.
TEST(OrlHud, CounterAIsHeldAt99) {
    const auto world = hudWorld();
    world->counters[3] = 150;
    world->updateHud();
    EXPECT_EQ(world->counters[3], 99);
    EXPECT_EQ(world->shownCounterA, 99);
    std::vector<int> glyphs;
    for (std::size_t i = 0; i < 3; ++i)
        glyphs.push_back(world->hudSlots[i].visible != 0 ? world->hudSlots[i].glyph : 0);
    // A hidden slot counts as 0. Digit 6 shows as 478 and digit 8 as 480 further on, so digit d is
    // glyph 472 + d and 481 is the 9.
    EXPECT_EQ(glyphs, (std::vector<int>{486, 481, 481}));
}

TEST(OrlHud, CounterARollsOneDigitAtATimeWithArrivalSpeeds) {
    const auto world = hudWorld();
    world->counters[3] = 5;
    world->updateHud();
    EXPECT_EQ(world->shownCounterA, 5);
    world->counters[3] = 8;
    // The 5 leaves, the 6 flies in at (8 - 6) x 200: 8000 - (2000 + 400).
    world->updateHud();
    // The update after the change only hides slot 2 as the old digit leaves; the new digit appears
    // on the next update.
    EXPECT_EQ(world->hudSlots[2].visible, 0);
    world->updateHud();
    EXPECT_EQ(world->shownCounterA, 6);
    EXPECT_EQ(world->hudSlots[2].glyph, 478);
    EXPECT_EQ(world->hudSlots[2].depth, 5600);
    // Two more digit changes, each a leave and an arrival.
    std::vector<int> steps{6};
    // Records each new shown value until it reaches 8, bounded by 40 ticks so that a roll that
    // stalls fails the check instead of looping forever.
    for (int tick = 0; tick < 40 && world->shownCounterA != 8; ++tick) {
        world->updateHud();
        if (world->shownCounterA != steps.back())
            steps.push_back(world->shownCounterA);
    }
    EXPECT_EQ(steps, (std::vector<int>{6, 7, 8}));
    EXPECT_EQ(world->hudSlots[2].glyph, 480);
    EXPECT_EQ(world->hudSlots[2].depth, 8000 - 2000 - 200);  // the last digit arrives at 200
}

// Lowering counter 20 from 250 to 3 does not count down: the shown value steps up by one through
// 255 and then jumps to 3.
TEST(OrlHud, CounterCCountsUpThrough255) {
    const auto world = hudWorld();
    world->counters[184] = 20;
    world->counters[20] = 250;
    world->updateHud();
    EXPECT_EQ(world->shownCounterC, 250);
    world->counters[20] = 3;
    std::vector<int> seen;
    // The 100-tick bound ends the loop even if the shown value never reaches 3.
    for (int tick = 0; tick < 100 && world->shownCounterC != 3; ++tick) {
        world->updateHud();
        if (seen.empty() || seen.back() != world->shownCounterC)
            seen.push_back(world->shownCounterC);
    }
    EXPECT_EQ(seen, (std::vector<int>{250, 251, 252, 253, 254, 255, 3}));
}

TEST(OrlHud, HealthIconsAndDeath) {
    const auto world = hudWorld();
    world->counters[2] = 5;
    world->counters[1] = 3;
    // -1 matches no health, so this update redraws the icons in slots 14 to 16.
    world->shownHealth = -1;
    world->updateHud();
    std::vector<int> icons;
    for (std::size_t i = 14; i < 17; ++i)
        icons.push_back(world->hudSlots[i].glyph);
    EXPECT_EQ(icons, (std::vector<int>{489, 490, 491}));
    EXPECT_EQ(world->hudSlots[14].depth, 1200);  // the first showing is fast

    struct Row {
        std::int32_t override;
        int state;
    };
    // With checkpointOverride 0 the dying player takes checkpointValue 7 as its state; a nonzero
    // override of 9 is used instead, and both rows clear the override.
    for (const Row r : {Row{0, 7}, Row{9, 9}}) {
        const auto w = hudWorld();
        w->checkpointValue = 7;
        w->checkpointOverride = r.override;
        w->shownHealth = 2;
        // Health below zero is clamped to 0 before the death check runs.
        w->counters[1] = 0xfe;  // -2
        w->updateHud();
        EXPECT_EQ(w->counters[1], 0);
        EXPECT_EQ(w->shownHealth, 0);
        EXPECT_EQ(w->player.state, r.state);
        EXPECT_NE(w->player.flags & game::kPlayerDying, 0u);
        EXPECT_EQ(w->checkpointOverride, 0);
        // The state goes back to 1, so a second kill would show as another state change.
        w->player.state = 1;
        w->updateHud();  // killed once
        EXPECT_EQ(w->player.state, 1);
    }

    // While a menu is open the HUD only takes the health over.
    const auto menu = hudWorld();
    menu->menuState() = 1;
    menu->counters[1] = 0;
    menu->checkpointOverride = 5;
    menu->updateHud();
    EXPECT_EQ(menu->shownHealth, 0);
    EXPECT_EQ(menu->checkpointOverride, 0);
    EXPECT_EQ(menu->player.flags & game::kPlayerDying, 0u);
}

// Counter 9 of 255 runs out in this one update, so counters 9 and 10 are back to 0 and slot 17 is
// never shown.
TEST(OrlHud, Timers) {
    // A request of 255 runs one tick: the stopwatch never appears.
    const auto world = hudWorld();
    world->counters[9] = 255;
    world->counters[10] = 9;
    world->updateHud();
    EXPECT_EQ(world->hudTimers[0], 0);
    EXPECT_EQ(world->counters[9], 0);
    EXPECT_EQ(world->counters[10], 0);
    EXPECT_EQ(world->hudSlots[17].visible, 0);

    // T = 45 after the count-down: timer 1 shows 1 s, timer 2 shows 2 s;
    // the hands at 45 x 4096 / 960 = 192 and 45 x 4096 / 7680 = 24.
    for (std::size_t k : {0u, 1u}) {
        const auto w = hudWorld();
        w->hudTimers[k] = 46;
        w->updateHud();
        EXPECT_EQ(w->hudTimers[k], 45);
        // Timer 1 reports its seconds in counter 10 and timer 2 in counter 12.
        EXPECT_EQ(w->counters[k == 0 ? 10 : 12], k == 0 ? 1 : 2);
        EXPECT_EQ(w->hudSlots[17].angleZ, 2048 + 192);
        EXPECT_EQ(w->hudSlots[18].angleZ, 2048 + 24);
        EXPECT_EQ(w->hudSlots[19].glyph, 494);
    }
    // A request of 2 is 60 ticks.
    const auto w = hudWorld();
    // A request of 2 becomes 60 ticks, and this update spends one: 59 are left. The seconds shown
    // are 59 / 30 + 1 = 2.
    w->counters[48] = 2;
    w->updateHud();
    EXPECT_EQ(w->hudTimers[2], 59);
    EXPECT_EQ(w->counters[49], 59 / 30 + 1);
}

// Each hand is 2048 + ticks x 4096 / divisor, kept in 0..4095, with divisor 960 for the fast hand
// and 7680 for the slow hand. For -960 the fast hand is 2048 - 4096 = -2048, which wraps to 2048,
// and the slow hand is 2048 - 512 = 1536. For INT32_MAX the product wraps to -4096, giving 2048 -
// 4 = 2044 and 2048 + 0.
TEST(OrlHud, HostStopwatchHandsWrapAndRefuseSlotsPastTheEnd) {
    struct Row {
        std::int32_t ticks;
        int fast, slow;
    };
    // INT32_MAX x 4096 wraps to -4096 in 32 bits (python3: (2**31-1)*4096 % 2**32 - 2**32).
    for (const Row r :
         {Row{45, 2240, 2072}, Row{0, 2048, 2048}, Row{-960, 2048, 1536}, Row{INT32_MAX, 2044, 2048}}) {
        const auto world = hudWorld();
        world->setHudIcons(17, r.ticks, false);
        EXPECT_EQ(world->hudSlots[17].angleZ, r.fast) << r.ticks;
        EXPECT_EQ(world->hudSlots[18].angleZ, r.slow) << r.ticks;
        EXPECT_EQ(world->hudSlots[19].visible, 1);
    }
    const auto world = hudWorld();
    // A third argument of true hides the stopwatch that false shows.
    world->setHudIcons(17, 45, true);
    EXPECT_EQ(world->hudSlots[17].visible, 0);
    // Base slots from 45 up, and SIZE_MAX - 1, where slot + 2 would wrap, are refused when showing
    // and when hiding, so every slot stays hidden.
    for (std::size_t slot : {std::size_t{45}, std::size_t{46}, std::size_t{47}, SIZE_MAX - 1}) {
        world->setHudIcons(slot, 45, false);
        world->setHudIcons(slot, 45, true);
    }
    for (const OrlHudSlot& s : world->hudSlots)
        EXPECT_EQ(s.visible, 0);
}

TEST(OrlHud, SpinningAndStatusIcons) {
    const auto world = hudWorld();
    // Counter 144 set to 1 takes the spin level from level counter 1, and slot 12 shrinks as the
    // level rises: (128 - 64) x 32 = 2048.
    world->counters[144] = 1;
    world->levelCounters[1] = 64;
    world->counters[8] = 0x80;
    world->counters[45] = 0x4;
    world->updateHud();
    EXPECT_EQ(world->spinLevel, 64);
    EXPECT_EQ(world->hudSlots[12].scale, (128 - 64) * 32);
    EXPECT_EQ(world->hudSlots[11].glyph, 488);
    // Slot 11's angleY is checked after the second update, where it reads 80.
    world->updateHud();
    EXPECT_EQ(world->hudSlots[11].angleY, 80);
    EXPECT_EQ(world->hudSlots[26].glyph, 961);
    EXPECT_EQ(world->hudSlots[27].glyph, 483);
    EXPECT_EQ(world->hudSlots[28].visible, 0);
    // Clearing counters 144 and 45 drops the spin level to 0 and hides the icons they showed.
    world->counters[144] = 0;
    world->counters[45] = 0;
    world->updateHud();
    EXPECT_EQ(world->spinLevel, 0);
    EXPECT_EQ(world->hudSlots[11].visible, 0);
    EXPECT_EQ(world->hudSlots[27].visible, 0);
}

TEST(OrlHud, StatusMenu) {
    const auto world = hudWorld();
    // Counter 252 holds the high byte of the first total: 0x01 x 256 + 0x2c = 300, shown in slots
    // 4 to 6 as 475 472 472, with digit d as glyph 472 + d.
    world->counters[7] = 0x2c;  // first total 300
    world->counters[252] = 0x01;
    world->counters[5] = 157;  // second total; 457 in all: 100 %
    world->counters[182] = 20;
    world->counters[20] = 12;
    world->counters[183] = 34;
    world->counters[186] = 5;
    world->counters[4] = 7;
    world->openStatusMenu();
    const auto glyphAt = [&](std::size_t s) {
        return world->hudSlots[s].visible != 0 ? world->hudSlots[s].glyph : 0;
    };
    std::vector<int> got;
    for (std::size_t s : {3, 4, 5, 6, 7, 8, 9, 10, 20, 21, 22, 23})
        got.push_back(glyphAt(s));
    // Slots 20 to 22 read 1, 0, 0, so 457 against the totals shows as 100.
    EXPECT_EQ(got, (std::vector<int>{485, 475, 472, 472, 487, 473, 477, 479, 473, 472, 472, 924}));
    EXPECT_EQ(world->hudSlots[3].x, 156);
    got.clear();
    for (std::size_t s = 29; s < 47; ++s)
        got.push_back(glyphAt(s));
    EXPECT_EQ(got, (std::vector<int>{485, 473, 474, 923, 475, 476, 0, 0, 0, 0, 0, 0, 925, 472, 479, 923, 472,
                                     477}));
    EXPECT_EQ(world->hudSlots[29].depth, 1500);
    EXPECT_EQ(world->hudSlots[35].depth, 0);
}

TEST(OrlFade, ColourAndFlash) {
    const auto world = hudWorld();
    world->fadeKind = 2;
    world->fadeLevel = 4096;
    // fadeKind 2 at full level gives opaque black; level 0, or kind 0 at any level, gives no
    // colour.
    EXPECT_EQ(world->fadeColour(), 0xFF000000u);
    world->fadeLevel = 0;
    EXPECT_EQ(world->fadeColour(), 0u);
    world->fadeKind = 0;
    world->fadeLevel = 4096;
    EXPECT_EQ(world->fadeColour(), 0u);

    // Action 69 sets red 255, action 71 flashes it in and out over four ticks.
    world->runAction(action(69, 255, 0), nullptr);
    // The flash raises alpha and red together by 0x40 per tick up to 0xFF over four ticks, holds
    // one tick, falls over four ticks and then sets the kind back to 0.
    world->runAction(action(71), nullptr);
    std::vector<std::uint32_t> colours;
    for (int tick = 0; tick < 10; ++tick) {
        world->updateFade();
        colours.push_back(world->fadeColour());
    }
    EXPECT_EQ(colours, (std::vector<std::uint32_t>{0, 0x3F00003F, 0x7F00007F, 0xBF0000BF, 0xFF0000FF,
                                                   0xFF0000FF, 0xBF0000BF, 0x7F00007F, 0x3F00003F, 0}));
    EXPECT_EQ(world->fadeKind, 0);

    // l[25] holds the fade; the host's start and stop bits.
    world->fadeKind = 0x4;
    // Kind 0x4 becomes kind 1 at the full level 4096 in a single update.
    world->updateFade();
    EXPECT_EQ(std::make_tuple(world->fadeKind, world->fadeLevel, world->fadeProgress),
              std::make_tuple(1, 4096, 0));
    world->levelCounters[25] = 1;
    world->updateFade();
    EXPECT_EQ(world->fadeProgress, 0);
    // Kind 0x11 clears both the kind and the level at once.
    world->fadeKind = 0x11;
    world->updateFade();
    EXPECT_EQ(std::make_tuple(world->fadeKind, world->fadeLevel), std::make_tuple(0, 0));
}

TEST(OrlLevelTables, MusicAndSpecialLevels) {
    // The 111 entries, generated with python3 from the level-music list.
    std::istringstream table(
        "1 0 1 107 106 106 103 105 105 94 94 94 94 94 94 97 97 96 96 96 96 99 99 99 98 101 101 101 102 81 81 "
        "81 83 83 83 82 82 82 82 82 85 85 92 92 91 91 91 91 92 90 93 107 88 87 86 0 1 106 94 97 96 99 98 101 "
        "102 81 83 82 85 92 107 0 108 94 101 81 93 87 78 79 80 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
        "0 0 0 0 0 109 110");
    // Level 3 is skipped here because its track depends on the variant; the rows below check it.
    for (std::int32_t level = 0; level <= 110; ++level) {
        int m = 0;
        table >> m;
        if (level != 3) {
            EXPECT_EQ(game::orlLevelMusic(level, 0), m) << level;
        }
    }
    struct Row {
        std::int32_t level;
        std::uint32_t variant;
        int track;
    };
    // For level 3 the variant picks the track, and variant 0x102 gives the same track as 2. Levels
    // 55, -1 and INT32_MIN, and 111, one past the table's last entry, all give 0.
    for (const Row r :
         {Row{3, 2, 95}, Row{3, 7, 1}, Row{3, 1, 104}, Row{3, 5, 89}, Row{3, 0, 1}, Row{55, 0, 0},
          Row{111, 0, 0}, Row{-1, 0, 0}, Row{INT32_MIN, 0, 0}, Row{3, 0x102, 95}})
        EXPECT_EQ(game::orlLevelMusic(r.level, r.variant), r.track) << r.level << " " << r.variant;

    // The 23 special levels. Every level from -5 to 299 must be special exactly when it is in this
    // set.
    const std::set<int> special = {2,  69, 49, 50, 44, 65, 66, 67, 40, 61, 62, 63,
                                   64, 58, 59, 60, 57, 6,  7,  54, 53, 52, 70};
    for (int level = -5; level < 300; ++level)
        EXPECT_EQ(game::orlSpecialLevel(level), special.count(level) == 1) << level;
    EXPECT_TRUE(game::orlSpecialLevel(70));
    EXPECT_FALSE(game::orlSpecialLevel(71));
}

}  // namespace
}  // namespace tn::test
