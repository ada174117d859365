// The table-driven actors: the state actor, the sprite effect, the attached
// sequence, the director, and the partner search of attack steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "level_script_fixture.h"

namespace tn::test {
namespace {

using game::OrlActor;
using game::V3;

constexpr std::uint8_t kCounterEquals = 2;  // condition: c[B] = A
constexpr std::uint8_t kCountLevel = 3;     // action: l[Y] += 1
constexpr std::uint8_t kSetCounter = 19;    // action: c[Y] = X

std::tuple<int, int, int, int> stateOf(const OrlActor& a) {
    return {a.state, a.stepNo, a.step, a.animId};
}

TEST(OrlStateActor, WalksItsStepsAndFallsBackToRecordZero) {
    OrlLevelWriter w = worldLevel();
    // State 2 plays step 10, then step 99, which no record has.
    w.entity(orlEntity(0x07, {orlClass(2), orlFlags(0x200000), orlState(2, {10, 99}), orlState(1, {7}),
                              orlStep({.id = 7}), orlStep({.id = 10, .animId = 5, .animMode = 1})}));
    const auto world = buildWorld(w);
    // Rows after each tick: state record, position, step record, animation id.
    const std::vector<std::tuple<int, int, int, int>> rows = {
        {0, 0, 1, 5},  // started step 10 (nothing to play: 0x400, the animation id is kept)
        {0, 1, 0, 0},  // its animation ended; step 99 is missing: record 0 plays
        {0, 2, 0, 0},  // record 0 ended; the list ends with -16
        {1, 1, 0, 0},  // back to state 1, whose only step ended at once
    };
    for (std::size_t k = 0; k < rows.size(); ++k) {
        world->tick({});
        EXPECT_EQ(stateOf(world->actors[0]), rows[k]) << k;
    }
    // The first update made it a frame publisher, not a sprite.
    EXPECT_EQ(world->actors[0].kindFlags & 0x200020, 0x20u);
    EXPECT_EQ(world->actors[0].flags2 & 0x80, 0x80u);
}

TEST(OrlStateActor, RulesOfTheStep) {
    // Rule 0 holds when c[30] = 1 and names state 1; rule 1 of the same id
    // always holds, counts in l[31] and keeps the step.
    struct Row {
        std::uint32_t flags;
        std::uint8_t c30;
        int state;  // record after the tick (-2: removed)
        int exit;
        int count;
    };
    const std::vector<Row> rows = {
        {0, 1, 1, -1, 0},         // enters the rule's state
        {0x80000, 1, 1, 77, 0},   // level exit, and the state change
        {0x8000, 1, 0, -1, 1},    // on to the next rule, which keeps the step
        {0x10, 1, 0, -1, 0},      // keeps the step
        {0x10000, 1, -2, -1, 0},  // removes the actor
        {0, 0, 0, -1, 1},         // rule 0 fails, rule 1 holds
    };
    for (const Row& row : rows) {
        OrlLevelWriter w = worldLevel();
        w.entity(orlEntity(
            0x07, {orlClass(2), orlState(2, {10}), orlState(1, {11}), orlStep({.id = 10, .ruleId = 3}),
                   orlStep({.id = 11}),
                   orlRule({.id = 3,
                            .secondId = 1,
                            .script = item(kCounterEquals, 1, 30),
                            .ruleFlags = row.flags,
                            .valueA = 77}),
                   orlRule({.id = 3, .script = item(0, 0, 0, kCountLevel, 0, 31), .ruleFlags = 0x10}),
                   orlRule({.id = 4, .script = item(0, 0, 0, kCountLevel, 0, 32)})}));
        const auto world = buildWorld(w);
        world->counters[30] = row.c30;
        world->tick({});
        const OrlActor& a = world->actors[0];
        EXPECT_EQ(a.free != 0 ? -2 : a.state, row.state) << row.flags;
        EXPECT_EQ(world->exitRequest, row.exit) << row.flags;
        EXPECT_EQ(world->levelCounters[31], row.count) << row.flags;
        EXPECT_EQ(world->levelCounters[32], 0) << "a rule of another id never runs";
    }
}

TEST(OrlStateActor, NoTablesNoBehaviour) {
    OrlLevelWriter w = worldLevel();
    w.entity(orlEntity(0x07, {orlClass(2), orlState(2, {10})}));  // states, no steps
    const auto world = buildWorld(w);
    world->tick({});
    EXPECT_EQ(stateOf(world->actors[0]), std::make_tuple(-1, 0, -1, 0));
    EXPECT_EQ(world->actors[0].flags2 & 0x80, 0u);
}

TEST(OrlSpriteEffect, BoxSoundOnceACycleAndRemovalAfterACycle) {
    OrlLevelWriter w = worldLevel();
    w.entity(orlEntity(0x07, {orlClass(4), orlMargin(3), orlRule({.ruleFlags = 0x200, .valueA = 40})}));
    const auto world = buildWorld(w);
    game::OrlTemplate& t = world->templates[0];
    t.spritePartCount = 1;
    t.spriteWidth = 100;
    t.spriteHeight = 60;
    world->audio.defs.push_back(game::SoundDef{.id = 40});
    // Start requests pile up in the voices until the host's audio update.
    std::vector<int> started;
    for (int tick = 0; tick < 7; ++tick) {
        world->updateSpriteEffect(0);
        started.push_back(static_cast<int>(std::count_if(
            world->audio.voices.begin(), world->audio.voices.end(), [](const game::SoundVoice& v) {
                return v.active() && v.owner == 2 && (v.flags & game::kVoiceStart) != 0;
            })));
    }
    EXPECT_EQ(started, (std::vector<int>{0, 1, 1, 2, 2, 3, 3}));
    const OrlActor& a = world->actors[0];
    EXPECT_EQ(std::make_tuple(a.boxMinX, a.boxMaxX, a.boxMinZ, a.boxMaxZ, a.boxMinY, a.boxMaxY, a.radius,
                              a.radiusSq),
              std::make_tuple(-50, 50, -50, 50, -60, 0, 50, 2509u));

    // Three frames and a rule with 0x10000: removed once the last frame's
    // countdown has run out.
    OrlLevelWriter w2 = worldLevel();
    w2.entity(orlEntity(0x07, {orlClass(4), orlRule({.ruleFlags = 0x10000})}));
    const auto world2 = buildWorld(w2);
    world2->templates[0].spritePartCount = 3;
    std::vector<int> frames;
    for (int tick = 0; tick < 6; ++tick) {
        ASSERT_EQ(world2->actors[0].flags & 0x100, 0u) << tick;
        world2->updateSpriteEffect(0);
        frames.push_back(world2->actors[0].pose.frame);
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(world2->actors[0].flags & 0x100, 0x100u);
}

TEST(OrlAttachedSequence, WithoutParentRemovedAfterItsFirstStepStarted) {
    OrlLevelWriter w = worldLevel();
    w.entity(
        orlEntity(0x07, {orlClass(34), orlState(2, {10}), orlStep({.id = 10, .animId = 5, .animMode = 1})}));
    const auto world = buildWorld(w);
    world->tick({});
    const OrlActor& a = world->actors[0];
    EXPECT_EQ(a.free, 1);
    EXPECT_EQ(std::make_tuple(a.state, a.step, a.animId), std::make_tuple(0, 0, 5));
}

TEST(OrlAttachedSequence, StartThenIdleAndItsPartner) {
    OrlLevelWriter w = worldLevel();
    // 0: the sequence (tag 4, box +-100, reach 150); 1: its parent; 2: a
    // partner candidate at (50, 0, 0); 3: a candidate of another class.
    w.entity(orlEntity(0x07, {orlClass(34), orlTagId(4), orlBoxLow(-100, 0, -100),
                              orlBoxHigh(100, -100, 100, 150), orlState(2, {10}), orlState(1, {11}),
                              orlStep({.id = 10, .animId = 5, .flagsA = 0x20000, .value = 33}),
                              orlStep({.id = 11, .animId = 6})}));
    w.entity(orlEntity(0x07, {orlClass(3), orlTagId(5)}));
    w.entity(orlEntity(0x07, {orlClass(3), orlTagId(6), orlPosition(50, 0, 0), orlFlags(0x80),
                              orlClassByte(2), orlBoxLow(-10, 0, -10), orlBoxHigh(10, -50, 10, 20)}));
    w.entity(orlEntity(0x07, {orlClass(3), orlTagId(7), orlPosition(-50, 0, 0), orlFlags(0x80),
                              orlClassByte(3), orlBoxLow(-10, 0, -10), orlBoxHigh(10, -50, 10, 20)}));
    const auto world = buildWorld(w);
    world->actors[0].parent = 1;
    world->actors[1].child = 0;
    world->tick({});
    const OrlActor& a = world->actors[0];
    EXPECT_EQ(std::make_tuple(int{a.hitBy}, int{world->actors[2].hitBy}, world->actors[2].flags & 0x2000000,
                              int{world->actors[2].hitValue}, int{world->actors[3].hitBy}),
              std::make_tuple(6, 4, 0x2000000u, 33, 0));
    // Rows after each further tick: state record, position, step record, animation id.
    world->actors[0].flags |= 0x20 | 0x4000000;
    const std::vector<std::tuple<int, int, int, int>> rows = {
        {0, 1, 0, 0},  // step 10's animation ended
        {1, 0, 1, 6},  // the start state is used up: idle state, step 11 started
        {1, 1, 1, 0},
        {1, 0, 1, 6},  // the idle state loops
    };
    for (std::size_t k = 0; k < rows.size(); ++k) {
        world->tick({});
        EXPECT_EQ(stateOf(world->actors[0]), rows[k]) << k;
        EXPECT_EQ(world->actors[0].free, 0);
    }
    EXPECT_EQ(world->actors[0].flags & (0x20 | 0x4000000), 0u);
}

TEST(OrlFindPartner, Candidates) {
    struct Row {
        const char* name;
        V3 pos;
        std::uint32_t kind;
        std::int16_t margin;
        bool expected;
    };
    const std::vector<Row> rows = {
        {"inside", {50, 0, 0}, 0x80, 0, true},
        {"not a partner kind", {50, 0, 0}, 0x0, 0, false},
        {"in reach, outside the box", {140, 0, 0}, 0x80, 0, false},
        {"the margin widens the box", {140, 0, 0}, 0x80, 40, true},
        {"out of reach", {100, 0, 120}, 0x80, 100, false},
        {"above the box", {50, -101, 0}, 0x80, 0, false},
        {"touching from above", {50, -100, 0}, 0x80, 0, true},
    };
    for (const Row& row : rows) {
        OrlLevelWriter w = worldLevel();
        w.entity(orlEntity(0x07, {orlClass(3), orlBoxLow(-100, 0, -100), orlBoxHigh(100, -100, 100, 150)}));
        w.entity(
            orlEntity(0x07, {orlClass(3), orlPosition(row.pos.x, row.pos.y, row.pos.z), orlFlags(row.kind),
                             orlClassByte(2), orlBoxLow(-10, 0, -10), orlBoxHigh(10, -50, 10, 20)}));
        const auto world = buildWorld(w);
        world->actors[0].margin = row.margin;
        world->updateOrder = {0, 1};
        EXPECT_EQ(world->findPartner(0), row.expected ? 1 : -1) << row.name;
    }
    // The actor's own parent, child, and an actor hanging on it are never partners.
    OrlLevelWriter w = worldLevel();
    w.entity(orlEntity(0x07, {orlClass(3), orlBoxLow(-100, 0, -100), orlBoxHigh(100, -100, 100, 150)}));
    for (int k = 0; k < 3; ++k)
        w.entity(orlEntity(0x07, {orlClass(3), orlFlags(0x80), orlClassByte(2), orlBoxLow(-10, 0, -10),
                                  orlBoxHigh(10, -50, 10, 20)}));
    const auto world = buildWorld(w);
    world->updateOrder = {0, 1, 2, 3, 99};
    world->actors[0].parent = 1;
    world->actors[0].child = 2;
    world->actors[3].parent = 0;
    EXPECT_EQ(world->findPartner(0), -1);
    world->actors[3].parent = -1;
    EXPECT_EQ(world->findPartner(0), 3);
}

// A level with a director (actor 0, tag 1, at (100, 0, 200), zone 0, param
// 5, angle 300) with the given rules, a tagged actor (actor 1, tag 7, at
// (3000, 0, 0), state 4 playing step 20) and a spawnable template (key 300,
// type 3).
std::unique_ptr<game::OrlWorld> directorWorld(const std::vector<OrlRuleSpec>& rules) {
    OrlLevelWriter w = worldLevel();
    std::vector<OrlTag> tags = {orlClass(16),         orlTagId(1), orlPosition(100, 0, 200),
                                orlAngles(0, 300, 0), orlParam(5), orlZone(0)};
    for (const OrlRuleSpec& r : rules)
        tags.push_back(orlRule(r));
    w.entity(orlEntity(0x07, tags));
    w.entity(orlEntity(
        0x07, {orlClass(3), orlTagId(7), orlPosition(3000, 0, 0), orlState(4, {20}), orlStep({.id = 20})}));
    w.entity(orlEntity(0x08, {orlClass(3), orlTagId(300), orlParam(1)}));
    return buildWorld(w);
}

TEST(OrlDirector, RandomGates) {
    // Rows: rule flags, value A, value B, ticks fired out of 100. Seed 1
    // draws no 0 in its first 300 values; its first draw is 41.
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, int>> rows = {
        {0x2, 32767, 0, 0},
        {0x2, 0, 0, 100},
        {0x20000, 0, 32767, 0},
        {0x20002, 0, 32767, 100},  // 0x2 wins: B is not drawn against
    };
    for (const auto& [flags, a, b, fired] : rows) {
        const auto world = directorWorld(
            {{.script = item(0, 0, 0, kCountLevel, 0, 40), .ruleFlags = flags, .valueA = a, .valueB = b}});
        for (int tick = 0; tick < 100; ++tick)
            world->updateDirector(0);
        EXPECT_EQ(world->levelCounters[40], fired) << flags << " " << a;
    }
}

TEST(OrlDirector, FailingRuleJumpsToItsSecondId) {
    // Rule 0 fails (c[30] is 0); rules 1 and 2 count in l[41] and l[42].
    for (const auto& [second, at41, at42] :
         std::vector<std::tuple<std::int16_t, int, int>>{{5, 0, 1}, {9, 1, 0}, {0, 1, 0}}) {
        const auto world = directorWorld({
            {.id = 1, .secondId = second, .script = item(kCounterEquals, 1, 30)},
            {.id = 2, .script = item(0, 0, 0, kCountLevel, 0, 41)},
            {.id = 5, .script = item(0, 0, 0, kCountLevel, 0, 42)},
        });
        world->updateDirector(0);
        EXPECT_EQ(std::make_tuple(int{world->levelCounters[41]}, int{world->levelCounters[42]}),
                  std::make_tuple(at41, at42))
            << second;
    }
}

TEST(OrlDirector, FiringFlags) {
    const auto world = directorWorld({
        // Spawns template 300 with a random angle and the director's param,
        // and goes on.
        {.ruleFlags = 0x100 | 0x40000 | 0x1000000 | 0x1000 | 0x8000, .valueB = 300},
        // Puts actor 7 into state 4, sets the level exit, goes on.
        {.ruleFlags = 0x400000 | 0x80000 | 0x8000, .valueA = 4, .valueB = 7},
        // A distance rule to actor 7 that fails (2900 < its distance), then
        // one that holds and moves the player onto the director.
        {.ruleFlags = 0x10000000 | 0x8000, .valueA = 2900, .valueB = 7},
        {.ruleFlags = 0x10000000 | 0x800 | 0x8000, .valueA = 2910, .valueB = 7},
        // Removes actor 7 and the director; the rule after it never runs.
        {.ruleFlags = 0x4000000 | 0x10000, .valueB = 7},
        {.script = item(0, 0, 0, kCountLevel, 0, 40)},
    });
    world->actors[1].flags = 0x1 | 0x200 | 0x40;
    world->player.carrier = 1;
    world->actors[1].child = game::kOrlPlayerLink;
    world->player.flags = 0x4 | 0x10 | 0x1;
    world->rngSeed = 1;
    world->updateDirector(0);
    ASSERT_EQ(world->actors.size(), 3u);
    const OrlActor& s = world->actors[2];
    // Seed 1's first draw is 41: the angle is 41 & 0xfff.
    EXPECT_EQ(
        std::make_tuple(s.pos.x, s.pos.y, s.pos.z, int{s.angle}, int{s.param}, int{s.zone}, int{s.updated}),
        std::make_tuple(100, 0, 200, 41, 5, 0, 1));
    EXPECT_EQ(world->spawnedActors, (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(world->unsupported, (std::set<std::string>{"director flag 0x1000 (attach spawn to Lepo)"}));
    EXPECT_EQ(world->exitRequest, 4);
    EXPECT_EQ(world->actors[1].state, 0);
    EXPECT_EQ(world->actors[1].flags, 0x140u);  // state reset bits cleared, then removed
    EXPECT_EQ(world->actors[0].flags & 0x100, 0x100u);
    EXPECT_EQ(world->levelCounters[40], 0);
    EXPECT_EQ(std::make_tuple(world->player.pos.x, world->player.pos.z, world->player.angle),
              std::make_tuple(100, 200, 300));
    EXPECT_EQ(world->player.flags & (0x4 | 0x10 | 0x80000000), 0x80000000u);
    EXPECT_EQ(std::make_tuple(world->player.carrier, world->player.platform, world->player.pole),
              std::make_tuple(-1, -1, -1));
}

TEST(OrlDirector, ShotsOnAWrittenLevel) {
    // The director fires a shot (type 31, template 300) each time c[20] is 1,
    // setting c[20] back to 0; the shot takes its zone and param. The shots
    // have no speed and start well away from the player: they stay where
    // they are fired.
    OrlLevelWriter w = worldLevel({300, 0, 300});
    w.entity(orlEntity(
        0x07, {orlClass(16), orlPosition(40, -50, 40), orlAngles(0, 1024, 0), orlParam(9), orlZone(0),
               orlRule({.script = item(kCounterEquals, 1, 20, kSetCounter, 0, 20),
                        .ruleFlags = 0x100 | 0x1000000,
                        .valueB = 300})}));
    w.entity(orlEntity(0x08, {orlClass(31), orlTagId(300)}));
    const auto world = buildWorld(w);
    for (int tick = 1; tick <= 10; ++tick) {
        if (tick == 3 || tick == 7)
            world->counters[20] = 1;
        world->tick({});
        ASSERT_EQ(world->checkInvariants(), "");
    }
    ASSERT_EQ(world->actors.size(), 3u);
    for (const auto& [index, age] : std::vector<std::pair<std::size_t, int>>{{1, 8}, {2, 4}}) {
        const OrlActor& shot = world->actors[index];
        EXPECT_EQ(std::make_tuple(int{shot.type}, shot.pos.x, shot.pos.y, shot.pos.z, int{shot.angle},
                                  int{shot.param}, int{shot.zone}, int{shot.age}),
                  std::make_tuple(31, 40, -50, 40, 1024, 9, 0, age))
            << index;
    }
}

TEST(OrlDirector, SelfSpawningDirectorKeepsTheTableFlat) {
    // A director that spawns its own template and removes itself: the copy
    // is updated in the same tick and does the same, so without a bound the
    // tick would never end. Spawns chain for a bounded number of
    // generations each tick; the table stays at its size.
    OrlLevelWriter w = worldLevel();
    const OrlRuleSpec relay{.ruleFlags = 0x100 | 0x10000, .valueB = 400};
    w.entity(orlEntity(0x07, {orlClass(16), orlRule(relay)}));
    w.entity(orlEntity(0x08, {orlClass(16), orlTagId(400), orlRule(relay)}));
    const auto world = buildWorld(w);
    std::size_t largest = 0;
    for (int tick = 0; tick < 10000; ++tick) {
        world->tick({});
        ASSERT_EQ(world->activeActors.size(), 1u) << tick;
        largest = std::max(largest, world->actors.size());
        if (tick % 1000 == 0) {
            ASSERT_EQ(world->checkInvariants(), "");
        }
    }
    EXPECT_LE(largest, 2u);
}

}  // namespace
}  // namespace tn::test
