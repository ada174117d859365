// The actor dispatch and the machinery the behaviours share: unsupported
// codes, sprite sequences, texture flipbooks, the rule test, links to the
// player.
#include <gtest/gtest.h>

#include <tuple>

#include "level_script_fixture.h"

namespace tn::test {
namespace {

using game::OrlActor;
using game::OrlRuleRecord;
using game::V3;

// An 8-byte level-script item: condition (opcode, A, B), action (opcode, X, Y).
constexpr std::uint8_t kCounterEquals = 2;  // condition: c[B] = A
constexpr std::uint8_t kSetCounter = 19;    // action: c[Y] = X

TEST(OrlActorDispatch, CodesWithoutABehaviourAreRecordedOnce) {
    // Each row: the type codes of three actors and what the unsupported set
    // holds after five ticks.
    const std::vector<std::pair<std::vector<std::uint16_t>, std::set<std::string>>> rows = {
        {{1, 1, 1}, {"actor type 1"}},
        {{6, 10, 6}, {"actor type 6", "actor type 10"}},
        {{37, 37, 65535}, {"actor type 37", "actor type 65535"}},
        // No per-tick behaviour, and behaviours of their own: nothing recorded.
        {{3, 35, 36}, {}},
        {{0, 20, 33}, {}},
    };
    for (const auto& [codes, expected] : rows) {
        OrlLevelWriter w = worldLevel();
        for (std::size_t k = 0; k < codes.size(); ++k)
            w.entity(orlEntity(0x07, {orlClass(3), orlTagId(static_cast<std::int16_t>(k + 1))}));
        const auto world = buildWorld(w);
        ASSERT_EQ(world->actors.size(), codes.size());
        for (std::size_t k = 0; k < codes.size(); ++k)
            world->actors[k].type = static_cast<std::int16_t>(codes[k]);
        for (int tick = 0; tick < 5; ++tick)
            world->tick({});
        EXPECT_EQ(world->unsupported, expected) << codes[0];
    }
}

// A world with one placed sprite actor (template 0) whose template has the
// sequences `seqs` (id, pairs of frame and duration) and texture id 9; the
// actor publishes its shown frame.
struct SpriteWorld {
    std::unique_ptr<game::OrlWorld> world;
    OrlActor& a() { return world->actors[0]; }
    int shown() { return world->textureFrames.count(9) ? world->textureFrames.at(9) : -1; }
};

SpriteWorld spriteWorld(
    const std::vector<std::pair<std::uint16_t, std::vector<std::pair<std::uint8_t, std::uint8_t>>>>& seqs) {
    OrlLevelWriter w = worldLevel();
    std::vector<OrlTag> tags = {orlClass(3), orlFlags(0x200020), orlTextureId(9)};
    std::uint16_t key = 700;
    for (const auto& [id, pairs] : seqs) {
        w.flipbook(key, id, pairs);
        tags.push_back(orlRef(key++));
    }
    w.entity(orlEntity(0x07, tags));
    return {buildWorld(w)};
}

TEST(OrlActorDispatch, UnsupportedCodesPlayTheTemplateAnimation) {
    // Code 37 with default animation 6: started in mode 1 on the first tick,
    // advanced after. Its sequence shows 3 for one tick, 4 for two.
    SpriteWorld s = spriteWorld({{6, {{3, 1}, {4, 2}}}});
    s.a().type = 37;
    s.world->templates[0].animId = 6;
    std::vector<int> shown;
    for (int tick = 0; tick < 6; ++tick) {
        s.world->tick({});
        shown.push_back(s.shown());
    }
    EXPECT_EQ(shown, (std::vector<int>{3, 3, 4, 3, 3, 4}));
    EXPECT_EQ(s.a().animId, 6);
    EXPECT_EQ(s.a().pose.status & 0xff, 0x81u);  // looping, wrapped
    EXPECT_EQ(s.world->unsupported, (std::set<std::string>{"actor type 37"}));
}

TEST(OrlAnimateActor, OnePairSequenceLoops) {
    SpriteWorld s = spriteWorld({{4, {{7, 2}}}});
    // Each row: the call's result, status and countdown afterwards.
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, int>> rows = {
        {0x200, 0x3201, 1},                      // start (mode 1): the pair shows, its duration counts down
        {0x200, 0x2201, 0}, {0x200, 0x3281, 1},  // wrapped: 0x80 and 0x1000
        {0x200, 0x2281, 0}, {0x200, 0x3281, 1},
    };
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::uint32_t r = k == 0 ? s.world->animateActor(0, 4, 1) : s.world->animateActor(0, 0, 0);
        EXPECT_EQ(std::make_tuple(r, s.a().pose.status, int{s.a().pose.countdown}), rows[k]) << k;
        EXPECT_EQ(s.shown(), 7);
        EXPECT_EQ(s.a().pose.animId, 4);
    }
}

TEST(OrlAnimateActor, HoldingSequenceEndsAndStaysEnded) {
    for (const std::uint32_t mode : {0x2u, 0x802u}) {
        SpriteWorld s = spriteWorld({{3, {{9, 9}}}, {4, {{5, 1}, {6, 2}}}});
        const std::uint32_t end = mode == 0x802 ? 0x200 : 0x100;  // 0x800 reports a held end as running
        // Each row: result, shown frame, frame, status low bits.
        const std::vector<std::tuple<std::uint32_t, int, int, std::uint32_t>> rows = {
            {0x200, 5, 0, 0x1200 | mode}, {0x200, 5, 1, 0x2200 | mode}, {0x200, 6, 1, 0x2200 | mode},
            {end, 6, 1, 0x100 | mode},    {end, 6, 1, 0x100 | mode},
        };
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const std::uint32_t r =
                k == 0 ? s.world->animateActor(0, 4, mode) : s.world->animateActor(0, 0, 0);
            EXPECT_EQ(std::make_tuple(r, s.shown(), int{s.a().pose.frame}, s.a().pose.status), rows[k])
                << mode << " " << k;
        }
    }
}

TEST(OrlAnimateActor, StopPauseAndMissingSequences) {
    SpriteWorld s = spriteWorld({{4, {{1, 3}, {2, 3}}}});
    ASSERT_EQ(s.world->animateActor(0, 4, 1), 0x200u);
    // Pause is recorded and returns running; a later advance still steps.
    EXPECT_EQ(s.world->animateActor(0, 0, 0x10), 0x200u);
    EXPECT_EQ(s.a().pose.status & 0x10, 0x10u);
    EXPECT_EQ(s.a().pose.countdown, 2);
    EXPECT_EQ(s.world->animateActor(0, 0, 0), 0x200u);
    EXPECT_EQ(s.a().pose.countdown, 1);
    EXPECT_EQ(s.world->animateActor(0, 0, 0x4), 0x200u);  // resume clears the bit and advances
    EXPECT_EQ(s.a().pose.status & 0x10, 0u);
    EXPECT_EQ(s.world->animateActor(0, 0, 0x20), 0x20u);
    EXPECT_EQ(s.a().pose.status, 0x100u);
    // No sequence with that id and no model: a start has nothing to play.
    EXPECT_EQ(s.world->animateActor(0, 8, 1), 0x400u);
    EXPECT_EQ(s.a().pose.status, 0x100u);
}

TEST(OrlAnimateActor, SpriteBoxGrowsTheMarginAtEveryStart) {
    SpriteWorld s = spriteWorld({{4, {{1, 3}}}});
    game::OrlTemplate& t = s.world->templates[0];
    t.spritePartCount = 1;
    t.spriteWidth = 100;
    t.spriteHeight = 60;
    s.a().scale = {8192, 4096, 4096};
    s.a().optionFlags = 0x04000000;
    s.a().margin = 5;
    s.a().pos = {0, 1000, 0};
    // H = 50 * 8192 = 409600 -> box x, z: +-100; E = (100 * 8192 * 2) >> 12 = 400.
    // Rows: after each start, margin, radius, radiusSq, y.
    const std::vector<std::tuple<int, int, std::uint32_t, int>> rows = {
        {405, 500, 250000, 1030}, {805, 500, 250000, 1060}, {1205, 500, 250000, 1090}};
    for (const auto& row : rows) {
        s.world->animateActor(0, 4, 1);
        const OrlActor& a = s.a();
        EXPECT_EQ(std::make_tuple(int{a.margin}, int{a.radius}, a.radiusSq, a.pos.y), row);
        EXPECT_EQ(std::make_tuple(a.boxMinX, a.boxMaxX, a.boxMinZ, a.boxMaxZ, a.boxMinY, a.boxMaxY),
                  std::make_tuple(-100, 100, -100, 100, -60, 0));
    }
    // An advance leaves the box alone.
    s.a().margin = 0;
    s.world->animateActor(0, 0, 0);
    EXPECT_EQ(s.a().margin, 0);
    // Data-scaled products wrap: w = 65535, scale 0x7fffffff.
    t.spriteWidth = 65535;
    s.a().scale.x = 0x7fffffff;
    s.world->animateActor(0, 4, 1);  // no undefined behaviour under the sanitizer
}

TEST(OrlFlipbook, FramesFollowTheDelay) {
    // Rows: the template's part count, start frame, delay, and the frames
    // shown from the first update on.
    const std::vector<std::tuple<std::uint16_t, std::int16_t, std::int16_t, std::vector<int>>> rows = {
        {4, 2, 3, {2, 2, 2, 3, 3, 3, 0, 0, 0, 1}},
        {2, 0, 1, {0, 1, 0, 1}},
        // No parts (last frame -1): the start frame, then 0 for ever.
        {0, 2, 1, {2, 0, 0, 0}},
        {0, 5, 2, {5, 5, 0, 0, 0}},
    };
    for (const auto& [parts, start, delay, frames] : rows) {
        OrlLevelWriter w = worldLevel();
        w.entity(orlEntity(0x07, {orlClass(20), orlTextureId(9), orlBoxHigh(start, 0, delay, 0)}));
        const auto world = buildWorld(w);
        world->templates[0].spritePartCount = parts;
        std::vector<int> seen;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            world->tick({});
            seen.push_back(world->textureFrames.at(9));
        }
        EXPECT_EQ(seen, frames) << parts << " " << start << " " << delay;
        EXPECT_EQ(world->actors[0].flags2 & 0x80, 0x80u);
    }
}

TEST(OrlFlipbook, DelayZeroChangesEvery256Ticks) {
    OrlLevelWriter w = worldLevel();
    w.entity(orlEntity(0x07, {orlClass(20), orlTextureId(9), orlBoxHigh(0, 0, 0, 0)}));
    const auto world = buildWorld(w);
    world->templates[0].spritePartCount = 3;
    std::vector<int> changes;
    int last = -1;
    for (int tick = 1; tick <= 600; ++tick) {
        world->tick({});
        if (world->textureFrames.at(9) != last) {
            changes.push_back(tick);
            last = world->textureFrames.at(9);
        }
    }
    EXPECT_EQ(changes, (std::vector<int>{1, 257, 513}));
}

// A world with actor 0 (the rule's subject, tag 1, at the origin) and actor 1
// (tag 7, at (3000, 0, 0), template with state 4 playing step 20).
std::unique_ptr<game::OrlWorld> ruleWorld() {
    OrlLevelWriter w = worldLevel();
    w.entity(orlEntity(0x07, {orlClass(3), orlTagId(1), orlPosition(0, 0, 0)}));
    w.entity(orlEntity(
        0x07, {orlClass(3), orlTagId(7), orlPosition(3000, 0, 0), orlState(4, {20}), orlStep({.id = 20})}));
    auto world = buildWorld(w);
    world->player.pos = {0, 0, 4000};
    return world;
}

TEST(OrlRuleApplies, StepsInOrder) {
    struct Row {
        const char* name;
        OrlRuleRecord rule;
        bool full;
        std::function<void(game::OrlWorld&)> setup;
        bool holds;
    };
    const auto none = [](game::OrlWorld&) {};
    const std::vector<Row> rows = {
        {"empty rule", {}, true, none, true},
        {"flags mask misses", {.flagsMask = 0x10}, true, none, false},
        {"flags mask skipped without the full test", {.flagsMask = 0x10}, false, none, true},
        {"flags mask hits", {.flagsMask = 0x11}, true, [](auto& w) { w.actors[0].flags = 1; }, true},
        {"flags2 mask misses", {.flags2Mask = 0x4}, true, none, false},
        {"frame equals A, countdown 0",
         {.ruleFlags = 0x40, .valueA = 3},
         false,
         [](auto& w) { w.actors[0].pose.frame = 3; },
         true},
        {"frame equals A, countdown running",
         {.ruleFlags = 0x40, .valueA = 3},
         false,
         [](auto& w) {
             w.actors[0].pose.frame = 3;
             w.actors[0].pose.countdown = 1;
         },
         false},
        {"last frame reached",
         {.ruleFlags = 0x4},
         false,
         [](auto& w) { w.actors[0].pose.status = 0x2000; },
         true},
        {"last frame not reached", {.ruleFlags = 0x4}, false, none, false},
        // Seed 1 draws 41 first.
        {"random 41 <= 41", {.ruleFlags = 0x2, .valueA = 41}, false, none, false},
        {"random 41 > 40", {.ruleFlags = 0x2, .valueA = 40}, false, none, true},
        {"random against B", {.ruleFlags = 0x20000, .valueB = 41}, false, none, false},
        {"condition fails", {.script = item(kCounterEquals, 1, 30)}, false, none, false},
        {"condition holds",
         {.script = item(kCounterEquals, 1, 30)},
         false,
         [](auto& w) { w.counters[30] = 1; },
         true},
        {"hit tag differs", {.ruleFlags = 0x2000, .valueB = 5}, true, none, false},
        {"hit tag equals",
         {.ruleFlags = 0x2000, .valueB = 5},
         true,
         [](auto& w) { w.actors[0].hitBy = 5; },
         true},
        {"player at 4000, A 4000", {.ruleFlags = 0x8000000, .valueA = 4000}, true, none, true},
        {"player at 4000, A 3999", {.ruleFlags = 0x8000000, .valueA = 3999}, true, none, false},
        {"far: player at 4000, A 4001", {.ruleFlags = 0x8200000, .valueA = 4001}, true, none, false},
        {"with y",
         {.ruleFlags = 0x8000001, .valueA = 5000},
         true,
         [](auto& w) { w.player.pos.y = 3000; },
         true},
        {"with y too far",
         {.ruleFlags = 0x8000001, .valueA = 4999},
         true,
         [](auto& w) { w.player.pos.y = 3000; },
         false},
        // 50000² = 2.5e9 has bit 31 set: the distance reads 0x80000000.
        {"overflowing sum is far",
         {.ruleFlags = 0x8000000, .valueA = 0x7fffffff},
         true,
         [](auto& w) {
             w.player.pos = {50000, 0, 0};
         },
         false},
        {"overflowing sum, far test",
         {.ruleFlags = 0x8200000, .valueA = 0x80000000},
         true,
         [](auto& w) {
             w.player.pos = {50000, 0, 0};
         },
         true},
        {"target missing", {.ruleFlags = 0x10000000, .valueA = 5000, .valueB = 8}, true, none, false},
        {"target near", {.ruleFlags = 0x10000000, .valueA = 3000, .valueB = 7}, true, none, true},
        {"target removed is no target",
         {.ruleFlags = 0x10000000, .valueA = 3000, .valueB = 7},
         true,
         [](auto& w) { w.actors[1].flags |= 0x100; },
         false},
        {"target frame",
         {.ruleFlags = 0x40000000, .valueA = 2, .valueB = 7},
         true,
         [](auto& w) { w.actors[1].pose.frame = 2; },
         true},
        {"target frame differs", {.ruleFlags = 0x40000000, .valueA = 2, .valueB = 7}, true, none, false},
    };
    for (const Row& row : rows) {
        auto world = ruleWorld();
        row.setup(*world);
        EXPECT_EQ(world->ruleApplies(0, row.rule, row.full), row.holds) << row.name;
    }
}

TEST(OrlRuleApplies, ActionRunsOnlyWhenTheRuleHolds) {
    for (const bool hold : {false, true}) {
        auto world = ruleWorld();
        world->counters[30] = hold ? 1 : 0;
        const OrlRuleRecord rule{.script = item(kCounterEquals, 1, 30, kSetCounter, 9, 31)};
        EXPECT_EQ(world->ruleApplies(0, rule, true), hold);
        EXPECT_EQ(world->counters[31], hold ? 9 : 0);
    }
}

TEST(OrlRuleApplies, TargetStateAndTheUnsupportedPlayerForm) {
    auto world = ruleWorld();
    world->actors[1].flags = 0x1 | 0x8 | 0x200 | 0x2000000 | 0x4000000 | 0x40;
    EXPECT_TRUE(world->ruleApplies(0, {.ruleFlags = 0x400000, .valueA = 4, .valueB = 7}, true));
    EXPECT_EQ(world->actors[1].state, 0);  // the record of state 4
    EXPECT_EQ(world->actors[1].step, 0);
    EXPECT_EQ(world->actors[1].flags, 0x40u);
    EXPECT_TRUE(world->unsupported.empty());

    // With the player distance flag the state form is not carried out.
    EXPECT_TRUE(world->ruleApplies(0, {.ruleFlags = 0x8400000, .valueA = 0, .valueB = 7}, true));
    EXPECT_EQ(world->unsupported, (std::set<std::string>{"item flag 0x400000 on Lepo"}));
}

TEST(OrlActorLinks, DetachAndIsLinkedTo) {
    OrlLevelWriter w = worldLevel();
    for (int k = 0; k < 4; ++k)
        w.entity(orlEntity(0x07, {orlClass(3), orlTagId(static_cast<std::int16_t>(k + 1))}));
    auto world = buildWorld(w);
    auto& a = world->actors;
    // 2 hangs on 1, 1 on 0; 3 hangs on 1 too but 1's child names 2.
    a[1].parent = 0;
    a[0].child = 1;
    a[2].parent = 1;
    a[1].child = 2;
    // Letting go clears only the links: the flags stay.
    a[3].parent = 1;
    a[3].flags = 0x4 | 0x10 | 0x1;
    world->detachActor(3);
    EXPECT_EQ(std::make_tuple(a[3].parent, a[3].flags, a[1].child), std::make_tuple(-1, 0x15u, 2));
    world->detachActor(2);
    EXPECT_EQ(std::make_tuple(a[2].parent, a[1].child), std::make_tuple(-1, -1));
    // Hanging on the player: cleared on the actor's side only.
    a[3].parent = game::kOrlPlayerLink;
    world->detachActor(3);
    world->detachActor(99);  // no such actor: nothing
    EXPECT_EQ(a[3].parent, -1);
    a[2].parent = 1;
    a[1].child = 2;

    // Rows: player links (carrier, platform, held), actor, toward player, expected.
    const std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::size_t, bool, bool>> rows = {
        {-1, -1, -1, 2, false, false},  // no reference actor
        {-1, -1, 0, 0, false, true},    // the held actor itself
        {-1, 0, -1, 2, false, false},   // the chain from the reference goes up, not down
        {-1, -1, 2, 0, false, true},    // 2 -> 1 -> 0
        {-1, -1, 2, 1, false, true},   {-1, -1, 2, 3, false, false},
        {1, -1, 2, 1, false, true},                                   // the carrier comes first
        {1, -1, 2, 0, false, true},    {-1, -1, -1, 2, true, false},  // the chain ends at -1
    };
    for (const auto& [carrier, platform, held, index, toward, expected] : rows) {
        world->player.carrier = carrier;
        world->player.platform = platform;
        world->player.held = held;
        EXPECT_EQ(world->isLinkedTo(index, toward), expected)
            << carrier << platform << held << index << toward;
    }
    world->player.carrier = world->player.platform = world->player.held = -1;
    a[0].parent = game::kOrlPlayerLink;
    EXPECT_TRUE(world->isLinkedTo(2, true));   // 2 -> 1 -> 0 -> the player
    EXPECT_TRUE(world->isLinkedTo(0, false));  // its own parent is the player
    // A loop never reaches the player: the walk stops at the depth cap.
    a[0].parent = 2;
    EXPECT_FALSE(world->isLinkedTo(2, true));
    world->player.held = 2;
    EXPECT_FALSE(world->isLinkedTo(3, false));
}

}  // namespace
}  // namespace tn::test
