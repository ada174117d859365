// The enemy's tick: hit reactions, attacks on the player and on actors, its
// rules, the per-tick clearing of its hit marker, and a written level where
// an enemy hurts the player to death and the player respawns.
#include <gtest/gtest.h>

#include <tuple>

#include "enemy_fixture.h"
#include "game/orl/player_flags.h"
#include "support/actor_model_builder.h"

namespace tn::test {
namespace {

using game::OrlActor;

TEST(OrlEnemyHits, ReactionStates) {
    struct Row {
        const char* name;
        std::int16_t hp;
        std::uint16_t hitValue;
        std::uint32_t kind, flags, stepA, stepB;
        bool hurtState, dyingState;
        std::int32_t state;  // id after the tick, -1: removed
        std::int16_t hpAfter;
    };
    const Row rows[] = {
        {"3 hp, hit 3, never dies", 3, 3, 0x200, 0x2000000, 0, 0x8, true, true, 3, 0},
        {"3 hp, hit 3", 3, 3, 0, 0x2000000, 0, 0x8, true, true, 4, 0},
        {"killing hit without a dying state", 3, 3, 0, 0x2000000, 0, 0x8, true, false, -1, 0},
        {"hit 1 of 3", 3, 1, 0, 0x2000000, 0, 0x8, true, true, 3, 2},
        {"hurt without a hurt state goes on", 3, 1, 0, 0x2000000, 0, 0x8, false, true, 1, 2},
        {"shot hit not taken by this step", 3, 3, 0, 0x2000000, 0, 0, true, true, 1, 3},
        {"player hit with A 0x4000", 3, 1, 0, 0x4000000, 0x4000, 0, true, true, 3, 2},
        {"player hit with B 0x8000 and 0x80", 3, 1, 0, 0x4000080, 0, 0x8000, true, true, 3, 2},
        {"player hit with B 0x8000 without 0x80", 3, 1, 0, 0x4000000, 0, 0x8000, true, true, 1, 3},
        {"B 0x8000 is not read with A 0x4000", 3, 1, 0, 0x4000080, 0x4000, 0x8000, true, true, 3, 2},
        {"A 0x4000 ignores a shot without B 0x8", 3, 1, 0, 0x2000000, 0x4000, 0, true, true, 1, 3},
    };
    for (const Row& r : rows) {
        std::vector<OrlTag> tags = {orlTagId(30),
                                    orlFlags(r.kind),
                                    orlState(1, {1}),
                                    enemyStep(1, r.stepA, r.stepB),
                                    enemyStep(3, 0, 0x4000),
                                    enemyStep(4, 0)};
        if (r.hurtState)
            tags.push_back(orlState(3, {3}));
        if (r.dyingState)
            tags.push_back(orlState(4, {4}));
        auto w = enemyWorld({enemyEntity(tags)});
        w->player.angle = 100;
        OrlActor& a = w->actors[0];
        a.param = r.hp;
        a.hitValue = r.hitValue;
        a.flags = r.flags;
        w->updateEnemy(0);
        EXPECT_EQ(a.param, r.hpAfter) << r.name;
        if (r.state < 0) {
            EXPECT_NE(a.flags & game::kOrlRemove, 0u) << r.name;
            continue;
        }
        EXPECT_EQ(a.flags & game::kOrlRemove, 0u) << r.name;
        EXPECT_EQ(stateIdOf(*w, a), r.state) << r.name;
        // The hurt state's step turns the enemy away from the player's heading.
        EXPECT_EQ(a.angle, r.state == 3 ? 2148 : 0) << r.name;
        if (r.hpAfter != r.hp) {
            EXPECT_EQ(a.hitValue, 0) << r.name;
        }
    }
}

// A step with A 0x800000 and 0x400000 (no body contact in the movement
// phase) hurts only once the enemy carries the touch mark 0x8000, which the
// player's contacts or an earlier hurtPlayer set; the mark lasts one tick.
TEST(OrlEnemyAttacks, BodyAttackNeedsTheTouchMark) {
    struct Row {
        const char* name;
        bool touched;
        std::uint32_t playerFlags, kind;
        int health;
    };
    const Row rows[] = {
        {"not touched", false, 0, 0, 6},
        {"touched", true, 0, 0, 4},
        {"touched, player already hurt", true, 0x2000000, 0, 6},
        {"touched, player hurt, hurts through", true, 0x2000000, 0x40000000, 4},
        {"touched, player dying, hurts through", true, 0x1000000, 0x40000000, 6},
    };
    for (const Row& r : rows) {
        auto w = enemyWorld({enemyEntity({orlTagId(30), orlFlags(r.kind), orlPosition(160, 0, 160),
                                          orlState(1, {1}), enemyStep(1, 0xC00000, 0, {.value = 2})})});
        OrlActor& a = w->actors[0];
        w->player.flags = r.playerFlags;
        if (r.touched)
            a.flags |= 0x8000;
        w->updateEnemy(0);
        EXPECT_EQ(w->counters[1], r.health) << r.name;
        EXPECT_EQ(a.flags & 0x8000u, 0u) << r.name;  // cleared at the end of every tick
        EXPECT_NE(a.flags & 0x20000000u, 0u) << r.name;
    }
}

// With A 0x800000 alone the movement phase tests the player against the
// enemy's box (widened by 70 across) and hurts at once.
TEST(OrlEnemyAttacks, BodyContactInTheMovementPhase) {
    struct Row {
        const char* name;
        std::int32_t playerX;
        std::uint32_t stepA, playerFlags;
        int health;
    };
    const Row rows[] = {
        {"in reach", 160 + 100 + 70, 0x800000, 0, 5},
        {"one unit out of reach", 160 + 100 + 71, 0x800000, 0, 6},
        {"player hurt", 160, 0x800000, 0x2000000, 6},
        {"no blocking test: no contact", 160, 0xC00000, 0, 6},
    };
    for (const Row& r : rows) {
        auto w = enemyWorld({enemyEntity({orlTagId(30), orlPosition(160, 0, 160), orlBoxLow(-100, 0, -100),
                                          orlBoxHigh(100, -100, 100, 150), orlState(1, {1}),
                                          enemyStep(1, r.stepA, 0, {.value = 1})})});
        w->player.pos = {r.playerX, 0, 160};
        w->player.flags = r.playerFlags;
        w->updateEnemy(0);
        EXPECT_EQ(w->counters[1], r.health) << r.name;
    }
}

TEST(OrlEnemyAttacks, StrikeAtTheAttackPoint) {
    struct Row {
        const char* name;
        std::uint32_t playerFlags, kind;
        int health;
        std::int16_t playerState;
    };
    // The step puts a player it hurts into state 3.
    const Row rows[] = {
        {"strike", 0, 0, 5, 3},
        {"player hurt", 0x2000000, 0, 6, 1},
        {"player hurt, body-attack override does not apply", 0x2000000, 0x40000000, 6, 1},
    };
    for (const Row& r : rows) {
        auto w = enemyWorld(
            {enemyEntity({orlTagId(30), orlFlags(r.kind), orlPosition(1000, 0, 1000), orlState(1, {1}),
                          enemyStep(1, 0x10000, 0, {.value = 1, .playerState = 3})})});
        OrlActor& a = w->actors[0];
        a.attackPointValid = 1;
        a.attackPoint = {160, -50, 160};
        w->player.flags = r.playerFlags;
        w->updateEnemy(0);
        EXPECT_EQ(w->counters[1], r.health) << r.name;
        EXPECT_EQ(w->player.state, r.playerState) << r.name;
        EXPECT_NE(a.flags & 0x40u, 0u) << r.name;  // the attack window is open
    }
}

TEST(OrlEnemyAttacks, StrikeMarksTheActorAtTheAttackPoint) {
    // Actor 1 is a partner candidate (kind 0x80, class 2) whose box holds the
    // attack point; the strike passes the step's value as its hit value.
    auto w =
        enemyWorld({enemyEntity({orlTagId(30), orlPosition(1000, 0, 1000), orlState(1, {1}),
                                 enemyStep(1, 0x20000, 0, {.value = 7})}),
                    orlEntity(0x07, {orlTagId(31), orlFlags(0x80), orlClassByte(2), orlPosition(160, 0, 160),
                                     orlBoxLow(-50, 0, -50), orlBoxHigh(50, -100, 50, 80)})});
    OrlActor& a = w->actors[0];
    const OrlActor& b = w->actors[1];
    a.attackPointValid = 1;
    a.attackPoint = {160, -50, 160};
    w->updateEnemy(0);
    EXPECT_EQ(std::make_tuple(b.hitBy, b.hitValue, b.flags & 0x2000000u), std::make_tuple(30, 7, 0x2000000u));
    // The window closes while the enemy carries 0x1000 (released).
    auto again =
        enemyWorld({enemyEntity({orlTagId(30), orlState(1, {1}), enemyStep(1, 0x20000, 0, {.value = 7})}),
                    orlEntity(0x07, {orlTagId(31), orlFlags(0x80), orlClassByte(2), orlPosition(160, 0, 160),
                                     orlBoxLow(-50, 0, -50), orlBoxHigh(50, -100, 50, 80)})});
    again->actors[0].attackPointValid = 1;
    again->actors[0].attackPoint = {160, -50, 160};
    again->actors[0].flags = 0x1000;
    again->updateEnemy(0);
    EXPECT_EQ(again->actors[1].hitValue, 0);
    EXPECT_EQ(again->actors[0].flags & 0x40u, 0u);
}

TEST(OrlEnemyTick, HitMarkerLastsOneTick) {
    auto w = enemyWorld({enemyEntity({orlTagId(30), orlState(1, {1}), enemyStep(1, 0)})});
    OrlActor& a = w->actors[0];
    for (int tick = 0; tick < 3; ++tick) {
        a.hitBy = 9;
        a.flags |= 0x40000000 | 0x8000000 | 0x100000 | 0x800;
        a.flags2 |= 0x20 | 0x2000 | 0x4000;
        a.relAngle = static_cast<std::int16_t>(100 + tick);
        w->updateEnemy(0);
        EXPECT_EQ(a.hitBy, 0);
        EXPECT_EQ(a.flags & (0x40000000u | 0x8000000u | 0x100000u | 0x800u), 0u);
        EXPECT_EQ(a.flags2 & 0x6020u, 0u);
        EXPECT_EQ(a.prevRelAngle, 100 + tick);
    }
}

TEST(OrlEnemyTick, MissingTablesDoNothing) {
    auto w = enemyWorld({enemyEntity({orlTagId(30), orlState(1, {1})}),  // no steps
                         enemyEntity({orlTagId(31), enemyStep(1, 0)}),   // no states
                         enemyEntity({orlTagId(32), orlState(5, {1}), enemyStep(1, 0)})});
    for (std::size_t k = 0; k < 3; ++k) {
        w->actors[k].hitBy = 4;
        w->updateEnemy(k);
        EXPECT_EQ(w->actors[k].state, -1) << k;
        EXPECT_EQ(w->actors[k].hitBy, 4) << k;  // the tick ended before its end
    }
    // A step list pointing past the step table plays the first step record.
    auto v = enemyWorld({enemyEntity({orlTagId(30), orlState(1, {2, 9}), enemyStep(1, 0),
                                      enemyStep(2, 0, 0, {.animId = 5, .animMode = 1})})});
    v->updateEnemy(0);
    EXPECT_EQ(v->actors[0].step, 1);  // step id 2 is record 1
    v->updateEnemy(0);                // its clip (none to play) ends; the next id 9 is missing
    EXPECT_EQ(v->actors[0].stepNo, 1);
    EXPECT_EQ(v->actors[0].step, 0);
}

}  // namespace
}  // namespace tn::test
