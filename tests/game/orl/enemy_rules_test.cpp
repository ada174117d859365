// The enemy's rules: what a holding rule does by its flags (state changes,
// removal, the level exit, killing the player, spawning, grabbing and
// releasing), and a written level in which an enemy hurts the player to
// death and the player respawns.
#include <gtest/gtest.h>

#include <tuple>

#include "enemy_fixture.h"
#include "game/orl/player_flags.h"
#include "support/actor_model_builder.h"
#include "support/orl_state_hash.h"

namespace tn::test {
namespace {

using game::OrlActor;

// The rule id that step 1 tests; ruledEnemy gives this id to every rule left at id 0.
constexpr std::int16_t kRules = 5;

// The enemy (actor 0, tag 30) plays step 1 in state 1; the step tests the
// rules with id 5.
OrlEntity ruledEnemy(std::vector<OrlRuleSpec> rules, std::vector<OrlTag> more = {}) {
    // Box z runs -50..50 in the enemy's frame, so the player's side tests place it at z 100, 200
    // and 220 around the enemy at 160. Param 12 is what the 0x1000000 rules pass on to a grabbed
    // player or a spawned actor. States 3 and 6 both play step 3, which has no rule id, so any
    // state change made by a rule stays in place for the check.
    std::vector<OrlTag> tags = {orlTagId(30),
                                orlParam(12),
                                orlPosition(160, 0, 160),
                                orlBoxLow(-50, 0, -50),
                                orlBoxHigh(50, -100, 50, 80),
                                orlState(1, {1}),
                                orlState(3, {3}),
                                orlState(6, {3}),
                                enemyStep(1, 0, 0, {.ruleId = kRules}),
                                enemyStep(3, 0)};
    // Rules are given their tags in order, and that order is the walk order. A rule with an
    // explicit id, such as 9, keeps it and so lies outside the walk of step 1.
    for (OrlRuleSpec& r : rules) {
        if (r.id == 0)
            r.id = kRules;
        tags.push_back(orlRule(r));
    }
    // Extra tags go after the rules.
    tags.insert(tags.end(), more.begin(), more.end());
    return enemyEntity(std::move(tags));
}

// A plain target at (100, 0, 100) in zone 0. Tag 31 is the value that the removal, grab and
// release rules name in valueB.
OrlEntity taggedActor(std::int16_t tag) {
    return orlEntity(0x07, {orlTagId(tag), orlPosition(100, 0, 100), orlZone(0)});
}

TEST(OrlEnemyRules, FlagsOfAHoldingRule) {
    struct Row {
        const char* name;
        std::vector<OrlRuleSpec> rules;
        std::array<std::int32_t, 3> playerAt;
        // Both this and exit use -1 as "none": here the enemy carries kOrlRemove instead of a
        // state.
        std::int32_t state;  // state id after the tick, -1: removed
        std::int32_t exit;
        bool otherRemoved, playerDying;
    };
    // The player stands on the enemy, inside its box, which the rules without a side test take as
    // touching.
    const std::array<std::int32_t, 3> near = {160, 0, 160};
    const Row rows[] = {
        {"plain rule: second id", {{.secondId = 3}}, near, 3, -1, false, false},
        {"level exit", {{.secondId = 3, .ruleFlags = 0x80000, .valueA = 7}}, near, 3, 7, false, false},
        {"keep the step", {{.secondId = 3, .ruleFlags = 0x10}}, near, 1, -1, false, false},
        {"go on to the next rule",
         {{.secondId = 3, .ruleFlags = 0x8000}, {.secondId = 6}},
         near,
         6,
         -1,
         false,
         false},
        {"the first holding rule ends the walk",
         {{.secondId = 3}, {.secondId = 6}},
         near,
         3,
         -1,
         false,
         false},
        {"a rule of another id is not walked",
         {{.secondId = 3, .ruleFlags = 0x8000}, {.id = 9, .secondId = 6}},
         near,
         1,
         -1,
         false,
         false},
        {"remove", {{.secondId = 3, .ruleFlags = 0x10000}}, near, -1, -1, false, false},
        {"remove with 0x2000000", {{.secondId = 3, .ruleFlags = 0x2000000}}, near, -1, -1, false, false},
        {"kill the player",
         {{.secondId = 3, .ruleFlags = 0x10000, .valueA = 3, .valueB = 1}},
         near,
         3,
         -1,
         false,
         true},
        {"remove the tagged actor",
         {{.secondId = 3, .ruleFlags = 0x4000000, .valueB = 31}},
         near,
         3,
         -1,
         true,
         false},
        // The player's side in the enemy's frame (its box z is -50..50).
        {"player behind",
         {{.secondId = 3, .ruleFlags = 0x20, .valueA = 6, .valueB = 3}},
         {160, 0, 100},
         6,
         -1,
         false,
         false},
        {"player ahead",
         {{.secondId = 3, .ruleFlags = 0x20, .valueA = 6, .valueB = 3}},
         {160, 0, 220},
         3,
         -1,
         false,
         false},
        {"player beside: next rule",
         {{.secondId = 3, .ruleFlags = 0x20, .valueA = 6, .valueB = 3}},
         {160, 0, 200},
         1,
         -1,
         false,
         false},
    };
    for (const Row& r : rows) {
        auto w = enemyWorld({ruledEnemy(r.rules), taggedActor(31)});
        w->player.pos = {r.playerAt[0], r.playerAt[1], r.playerAt[2]};
        OrlActor& a = w->actors[0];
        // A hop in progress (0x1, 0x8, 0x200, hoverDir 1), set so that a rule's state change can
        // be seen clearing it below.
        a.flags = 0x1 | 0x8 | 0x200;
        a.hoverDir = 1;
        w->updateEnemy(0);
        // A removed enemy's state is not checked; only its kOrlRemove flag is.
        if (r.state < 0) {
            EXPECT_NE(a.flags & game::kOrlRemove, 0u) << r.name;
        } else {
            EXPECT_EQ(a.flags & game::kOrlRemove, 0u) << r.name;
            EXPECT_EQ(stateIdOf(*w, a), r.state) << r.name;
            if (r.state != 1) {  // a state entered from a rule clears the hop
                EXPECT_EQ(std::make_tuple(a.flags & 0x209u, a.hoverDir), std::make_tuple(0u, 0)) << r.name;
            }
        }
        EXPECT_EQ(w->exitRequest, r.exit) << r.name;
        // Actor 1 carries tag 31, so only the 0x4000000 rule with valueB 31 marks it.
        EXPECT_EQ(w->actors[1].flags & game::kOrlRemove, r.otherRemoved ? game::kOrlRemove : 0u) << r.name;
        // In the "kill the player" row, valueA 3 is the state the rule sends the enemy to and
        // valueB 1 drives the dying flag. The same rule without valueB, in "remove", removes the
        // enemy instead.
        EXPECT_EQ((w->player.flags & game::kPlayerDying) != 0, r.playerDying) << r.name;
    }
}

// valueB names the player's own tag, so the grab targets the player. 0x10 keeps the step, and
// child -2 stands for "holding the player".
TEST(OrlEnemyRules, GrabThePlayer) {
    struct Row {
        const char* name;
        std::uint32_t flags, playerFlags;
        std::int32_t child, carrier;
        std::int16_t playerParam;
    };
    const Row rows[] = {
        {"grab", 0x20000000, 0, -2, 0, 0},
        {"grab without the back link", 0x20000080, 0, -1, 0, 0},
        {"grab passing param", 0x21000000, 0, -2, 0, 12},
        {"dying player is not grabbed", 0x20000000, 0x1000000, -1, -1, 0},
    };
    for (const Row& r : rows) {
        // 0x10 is added to every row so that the enemy stays in state 1 and only the grab flags
        // vary.
        auto w = enemyWorld({ruledEnemy({{.ruleFlags = r.flags | 0x10, .valueB = kEnemyPlayerTag}})});
        w->player.flags = r.playerFlags;
        // A pole value that the grab must reset to -1, as the check below shows.
        w->player.pole = 3;
        const OrlActor& a = w->actors[0];
        // In the dying row, neither side is linked: child stays -1 and carrier stays -1.
        w->updateEnemy(0);
        EXPECT_EQ(std::make_tuple(a.child, w->player.carrier, w->player.param),
                  std::make_tuple(r.child, r.carrier, r.playerParam))
            << r.name;
        // carrier 0 is the enemy's own index.
        if (r.carrier == 0) {
            // No attack node: the enemy's own frame, at its position.
            EXPECT_EQ(
                std::make_tuple(w->player.pos.x, w->player.pos.z, w->player.carrierNode, w->player.pole),
                std::make_tuple(160, 160, -1, -1))
                << r.name;
        }
    }
}

// Grabs that would make an actor its own ancestor must be refused. Both refused rows leave the
// target's parent at -1 and the enemy's child at -1.
TEST(OrlEnemyRules, GrabAnActorWithoutClosingALoop) {
    struct Row {
        const char* name;
        std::uint32_t flags;
        std::int16_t tag;
        bool enemyHangsOnTarget;
        std::int32_t targetParent, child;
    };
    const Row rows[] = {
        {"grab actor 1", 0x20000000, 31, false, 0, 1},
        {"grab actor 1 for the player", 0x20001000, 31, false, -2, 1},
        {"grab itself", 0x20000000, 30, false, -1, -1},
        {"grab what it hangs on", 0x20000000, 31, true, -1, -1},
    };
    for (const Row& r : rows) {
        auto w = enemyWorld(
            {ruledEnemy({{.ruleFlags = r.flags | 0x10, .valueB = static_cast<std::uint32_t>(r.tag)}}),
             taggedActor(31)});
        OrlActor& a = w->actors[0];
        // This links the enemy under actor 1, so grabbing actor 1 would close a two-actor loop.
        if (r.enemyHangsOnTarget) {
            a.parent = 1;
            w->actors[1].child = 0;
        }
        // Tag 30 is the enemy itself (actor 0), and tag 31 is the tagged actor (actor 1).
        const std::int32_t target = r.tag == 30 ? 0 : 1;
        w->updateEnemy(0);
        EXPECT_EQ(w->actors[static_cast<std::size_t>(target)].parent, r.targetParent) << r.name;
        EXPECT_EQ(a.child, r.child) << r.name;
        // Neither actor may reach itself through parents, and the world must report no broken
        // invariant after any row.
        EXPECT_FALSE(w->parentChainReaches(0, 0)) << r.name;
        EXPECT_FALSE(w->parentChainReaches(1, 1)) << r.name;
        EXPECT_EQ(w->checkInvariants(), "") << r.name;
    }
}

// 0x4000 releases the held link, and 0x10 keeps the step so the enemy stays in state 1.
TEST(OrlEnemyRules, ReleaseWhatItHolds) {
    auto w = enemyWorld({ruledEnemy({{.ruleFlags = 0x4010}}), taggedActor(31)});
    OrlActor& a = w->actors[0];
    OrlActor& held = w->actors[1];
    a.child = 1;
    held.parent = 0;
    // These held flags and tilts are set so the release can be seen replacing them: the flags
    // become exactly 0x1000, the angles become 0, and the zone becomes 0.
    held.flags = 0x1 | 0x8 | 0x200 | 0x800;
    held.angleX = held.angleZ = 40;
    w->updateEnemy(0);
    EXPECT_EQ(std::make_tuple(a.child, held.parent, held.flags, held.angleX, held.angleZ, held.zone),
              std::make_tuple(-1, -1, 0x1000u, 0, 0, 0));
    // The player: put at the enemy's link point, let go.
    auto v = enemyWorld({ruledEnemy({{.ruleFlags = 0x4010}})});
    // The enemy holds the player (child -2) and the player names actor 0 as its carrier. Both
    // links are expected to clear.
    v->actors[0].child = -2;
    v->player.carrier = 0;
    v->player.flags = 0x1 | 0x4;
    v->player.lean = 30;
    // Starting at x 0 shows the move: the player ends at the enemy's x of 160.
    v->player.pos = {0, 0, 0};
    v->updateEnemy(0);
    // The expected flags 0x1004 trace as follows: 0x4 is kept, 0x1 is dropped and 0x1000 is added,
    // the same 0x1000 that the released actor gets.
    EXPECT_EQ(std::make_tuple(v->actors[0].child, v->player.carrier, v->player.flags, v->player.lean,
                              v->player.pos.x),
              std::make_tuple(-1, -1, 0x1004u, 0, 160));
}

// valueB 40 names the template of the tag-40 entity. It is placed in zone 3, yet every row expects
// the spawn in zone 0, the enemy's zone.
TEST(OrlEnemyRules, SpawnFromTheRule) {
    struct Row {
        const char* name;
        std::uint32_t flags;
        std::int16_t param;
        std::int32_t parent;
    };
    const Row rows[] = {
        {"spawn", 0x100, 0, -1},
        {"spawn with param", 0x1000100, 12, -1},
        {"spawn attached to the enemy", 0x180, 0, 0},
        {"spawn attached to the player", 0x1180, 0, -2},
    };
    for (const Row& r : rows) {
        auto w = enemyWorld({ruledEnemy({{.ruleFlags = r.flags | 0x10, .valueB = 40}}),
                             orlEntity(0x08, {orlTagId(40), orlZone(3)})});
        w->step();  // reserves room for spawns
        w->updateOrder = {0};
        const std::size_t before = w->actors.size();
        // Clears kOrlRemove on the enemy so that the update below starts from a live actor,
        // whatever step() left behind.
        w->actors[0].flags &= ~game::kOrlRemove;
        w->updateEnemy(0);
        // Asserted rather than expected, because back() must be the new actor for the next line to
        // mean anything.
        ASSERT_EQ(w->actors.size(), before + 1) << r.name;
        const OrlActor& made = w->actors.back();
        EXPECT_EQ(std::make_tuple(made.zone, made.param, made.parent), std::make_tuple(0, r.param, r.parent))
            << r.name;
    }
}

// Templates that spawn themselves from a rule every tick, each new enemy
// updated in the tick it is made: the world's actor cap holds and every
// tick ends. The table starts 192 records short of the cap (inert records
// that no tick visits), so the doubling reaches it within a few ticks.
TEST(OrlEnemyRules, SelfSpawningEnemiesKeepTheCap) {
    // Step flags 0x400000 with a rule of spawn (0x100) and keep (0x10), whose valueB 9 is the
    // enemy's own tag, so each enemy spawns another enemy every tick.
    const std::vector<OrlTag> tables = {orlState(1, {1}), enemyStep(1, 0x400000, 0, {.ruleId = kRules}),
                                        orlRule({.id = kRules, .ruleFlags = 0x100 | 0x10, .valueB = 9})};
    std::vector<OrlTag> placed = {orlTagId(9)};
    placed.insert(placed.end(), tables.begin(), tables.end());
    // Two enemies placed in different chunks, 0x07 and 0x08.
    auto w = enemyWorld({enemyEntity(placed), enemyEntity(placed, 0x08)});
    game::OrlActor inert;
    inert.type = 3;
    // Type 3 actors pad the list up to 192 below kOrlMaxActors.
    w->actors.resize(game::kOrlMaxActors - 192, inert);
    int full = 0;
    // The loop stops after 60 ticks or once two ticks have ended exactly at the cap.
    for (int tick = 0; tick < 60 && full < 2; ++tick) {
        w->tick({});
        ASSERT_EQ(w->checkInvariants(), "") << tick;
        ASSERT_LE(w->actors.size(), game::kOrlMaxActors) << tick;
        if (w->actors.size() == game::kOrlMaxActors)
            ++full;
    }
    // Reaching the cap twice shows the cap is met and then held, not overshot.
    EXPECT_EQ(full, 2);
    // One that removes itself as it spawns its successor.
    const std::vector<OrlTag> relay = {orlTagId(9), orlState(1, {1}), enemyStep(1, 0, 0, {.ruleId = kRules}),
                                       orlRule({.id = kRules, .ruleFlags = 0x100 | 0x2000000, .valueB = 9})};
    auto v = enemyWorld({enemyEntity(relay), enemyEntity(relay, 0x08)});
    for (int tick = 0; tick < 20; ++tick) {
        v->tick({});
        ASSERT_EQ(v->checkInvariants(), "") << tick;
    }
    EXPECT_LE(v->actors.size(), game::kOrlMaxActors);
}

// An enemy touches the player every time the player is not invulnerable,
// taking 2 health each time; at health 0 its rule (condition: counter 1 is
// 0) kills the player into state 40, whose clip ends and respawns the player.
TEST(OrlEnemyScenario, HurtsThePlayerToDeathAndTheRespawn) {
    // A two-frame clip with id 5, which state 40's step plays with animMode 2; its end brings the
    // respawn.
    const ActorModel model = makeChainModel({.clipId = 5, .clipFrames = 2});
    OrlLevelWriter l =
        playerLevel({orlTagId(kEnemyPlayerTag), orlPlayerState(1, {1}), orlPlayerState(40, {40}),
                     playerStep(1, 0x4000), orlPlayerStep({.id = 40, .animation = 5, .animMode = 2})},
                    {160, 0, 160});
    // The enemy at x 200 with a box of ±50 overlaps the player at 160. Step value 2 is the health
    // taken per touch, and the rule's valueA 40 is the player's death state.
    l.entity(enemyEntity({orlTagId(30), orlPosition(200, 0, 160), orlBoxLow(-50, 0, -50),
                          orlBoxHigh(50, -100, 50, 80), orlState(1, {1}),
                          enemyStep(1, 0x800000, 0, {.ruleId = kRules, .value = 2}),
                          orlRule({.id = kRules,
                                   .script = {2, 0, 1, 0, 0, 0, 0, 0},
                                   .ruleFlags = 0x10000 | 0x10,
                                   .valueA = 40,
                                   .valueB = 1})}));
    auto w = buildWorld(l);
    w->playerModel = &model;
    // The spot the respawn must put the player at, as checked on the last line.
    w->respawnPoint = {100, 0, 200};
    RecordedRun stateRun(test::currentTestRunName());
    std::vector<int> healthSeen;
    int deathTick = -1, respawnTick = -1;
    for (int tick = 0; tick < 200 && respawnTick < 0; ++tick) {
        // Health is read before the tick so that only changes are recorded.
        const int before = w->counters[1];
        const bool wasDying = (w->player.flags & game::kPlayerDying) != 0;
        test::tickRecorded(*w, stateRun, {});
        ASSERT_EQ(w->checkInvariants(), "");
        if (w->counters[1] != before)
            healthSeen.push_back(w->counters[1]);
        if (!wasDying && (w->player.flags & game::kPlayerDying) != 0)
            deathTick = tick;
        if (wasDying && (w->player.flags & game::kPlayerDying) == 0)
            respawnTick = tick;
    }
    // The recorded health traces 6 - 2 = 4, then 2, then 0 (the kill), and then 6 again after the
    // respawn.
    EXPECT_EQ(healthSeen, (std::vector<int>{4, 2, 0, 6}));
    ASSERT_GE(deathTick, 0);
    ASSERT_GT(respawnTick, deathTick);
    // The loop ends on the tick the dying flag clears, which is while the player is still in state
    // 40.
    EXPECT_EQ(w->player.state, 40);
    EXPECT_EQ(std::make_tuple(w->player.pos.x, w->player.pos.z), std::make_tuple(100, 200));
}

}  // namespace
}  // namespace tn::test
