// Touch, attack and damage: pending damage applied at the victim's next
// tick, the touch exchange after a move, attacks at the reference part, the
// search for actors near a point and a player character going down.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/rk/world.h"
#include "rk_spawn_fixture.h"

namespace tn::game {
namespace {

// State ids of the damage fixtures: 10 the idle state, 30 hurt, 40 death.
constexpr std::uint16_t kDmgIdle = 10, kDmgHurt = 30, kDmgDeath = 40;

// Builds a state record with only its id, motion flags and state flags set; any other field keeps
// RkStateRec's defaults, so tests that need param32 or param42 set them afterwards on the returned
// record.
RkStateRec dmgState(std::uint16_t id, std::uint32_t motion, std::uint32_t stateFlags) {
    RkStateRec s;
    s.id = id;
    s.motionFlags = motion;
    s.stateFlags = stateFlags;
    return s;
}

// Idle (vulnerable to other actors), hurt under key 3 and, when asked,
// death under key 4 (the death event's key for actors that are not players).
void dmgGiveStates(RkActor& a, bool withDeath) {
    // Index 0 is idle, with state flag 0x8, so stateIndex 0 starts the actor idle. The hurt and
    // death states carry no flags. The death state is always in the list; withDeath only decides
    // whether key 4 can reach it. The "no death state skips the tick" row depends on that.
    a.states = {dmgState(kDmgIdle, 0, 0x8), dmgState(kDmgHurt, 0, 0), dmgState(kDmgDeath, 0, 0)};
    // Key 3 leads to the hurt state; the four zeros after the target id leave the other transition
    // fields unset.
    a.transitions = {StateTransition{3, {kDmgHurt, 0, 0, 0, 0}}};
    if (withDeath)
        a.transitions.push_back(StateTransition{4, {kDmgDeath, 0, 0, 0, 0}});
    // stateIndex is a position in states, not a state id; dmgStateId maps it back to an id for the
    // checks.
    a.stateIndex = 0;
}

std::uint16_t dmgStateId(const RkActor& a) {
    // A negative index gives 0, an id no fixture state uses, so "no state" cannot pass for idle
    // (10).
    return a.stateIndex >= 0 ? a.states[static_cast<std::size_t>(a.stateIndex)].id : 0;
}

struct RkDamage : test::RkSpawnTest {};

// Each row runs one applyPendingDamage. Health 2 with damage 3 ends at 0, not −1. With a hurt
// code, kind 0x280 goes to hurt while 0x80 goes to death. Hurt code −1 only subtracts: 5 − 3 = 2
// and the actor stays idle.
TEST_F(RkDamage, PendingDamageTable) {
    struct Case {
        const char* name;
        std::uint32_t kind;
        std::int16_t health, maxHealth, hurtCode, damage;
        bool withDeath;
        std::int16_t health2;
        std::uint16_t state;
        bool dead, skip;
        // −1 leaves moveFlags 0x200 clear, so variable 1 must keep its 0x55 sentinel. Otherwise it
        // is the byte expected in variable 1 after the tick.
        int bar;  // health bar byte, -1 when the actor does not drive it
    };
    const Case cases[] = {
        {"undying takes the hurt state", 0x280, 2, 6, 5, 3, true, 0, kDmgHurt, false, false, -1},
        {"mortal dies", 0x80, 2, 6, 5, 3, true, 0, kDmgDeath, true, false, -1},
        {"no death state skips the tick", 0x80, 2, 6, 5, 3, false, 0, kDmgIdle, true, true, -1},
        {"hurt code -1 only takes health", 0x80, 5, 6, -1, 3, true, 2, kDmgIdle, false, false, -1},
        {"bar with maxHealth 0", 0x80, 3, 0, -1, 1, true, 2, kDmgIdle, false, false, 256 & 0xff},
        {"bar with maxHealth 4", 0x80, 4, 4, -1, 1, true, 3, kDmgIdle, false, false, 96},
        {"bar with maxHealth -3", 0x80, 4, -3, -1, 3, true, 1, kDmgIdle, false, false, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkActor& a = spawn(50);
        a.kindFlags = c.kind;
        a.health = c.health;
        a.maxHealth = c.maxHealth;
        a.hurtCode = c.hurtCode;
        a.pendingDamage = c.damage;
        // moveFlags 0x200 is what lets this actor write the bar byte into variable 1.
        a.moveFlags = c.bar >= 0 ? 0x200 : 0;
        dmgGiveStates(a, c.withDeath);
        a.flagsA = 0x4000000 | 0x10;
        // The sentinel shows whether applyPendingDamage wrote variable 1 or left it alone.
        world.varBank.set(1, 0x55);
        // True only in the row where a mortal actor dies with no transition under key 4: the tick
        // is skipped and the actor stays idle but is marked dead.
        EXPECT_EQ(world.applyPendingDamage(a), c.skip);
        EXPECT_EQ(a.health, c.health2);
        // Pending damage is always consumed, even when the tick is skipped.
        EXPECT_EQ(a.pendingDamage, 0);
        EXPECT_EQ(dmgStateId(a), c.state);
        EXPECT_EQ((a.flagsA & 0x2000000) != 0, c.dead);
        EXPECT_EQ(a.flagsA & 0x0c000010u, 0u);  // hit bits and the landed bit cleared
        EXPECT_EQ(world.varBank.get(1), c.bar >= 0 ? c.bar : 0x55);
    }
}

// Each row gives one reason to ignore a hit. Health and state stay as they were, and the hit and
// landed bits are still cleared.
TEST_F(RkDamage, HitsThatDoNotCount) {
    struct Case {
        const char* name;
        std::uint32_t flagsA, flagsB, flagsC, stateFlags, motion;
    };
    const Case cases[] = {
        {"player hit on a state not vulnerable to players", 0x8000000, 0, 0, 0x8, 0},
        {"other hit on a state not vulnerable to others", 0x4000000, 0, 0, 0, 0x10000},
        {"recovering", 0x4000000, 0, 0x200, 0x8, 0},
        {"already dead", 0x4000000 | 0x2000000, 0, 0, 0x8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkActor& a = spawn(51);
        dmgGiveStates(a, true);
        a.states[0].stateFlags = c.stateFlags;
        a.states[0].motionFlags = c.motion;
        a.kindFlags = 0x80;
        a.health = 5;
        a.pendingDamage = 2;
        a.hurtCode = 5;
        a.flagsA = c.flagsA | 0x10;
        a.flagsB = c.flagsB;
        // flagsC 0x200 is the recovering bit, the one a player's damage sets in the next test.
        a.flagsC = c.flagsC;
        EXPECT_FALSE(world.applyPendingDamage(a));
        EXPECT_EQ(a.health, 5);
        EXPECT_EQ(dmgStateId(a), kDmgIdle);
        EXPECT_EQ(a.flagsA & 0x0c000010u, 0u);
    }
    // The engine's forced hit counts whatever the state says.
    RkActor& f = spawn(51);
    dmgGiveStates(f, true);
    f.states[0].stateFlags = 0;
    f.kindFlags = 0x80;
    f.health = 5;
    f.pendingDamage = 2;
    f.hurtCode = 5;
    // flagsB 0x40000000 is the forced hit. No flagsA hit bit is set and the state flags are 0, yet
    // 5 − 2 = 3 and the hurt state is taken; the bit is then cleared.
    f.flagsB = 0x40000000;
    EXPECT_FALSE(world.applyPendingDamage(f));
    EXPECT_EQ(f.health, 3);
    EXPECT_EQ(dmgStateId(f), kDmgHurt);
    EXPECT_EQ(f.flagsB & 0x40000000u, 0u);
}

// A player kind (0x4000080) taking damage starts its recovery timer and bit, clears its attached
// part, and drops only the riders of rider kind 0x800.
TEST_F(RkDamage, PlayerDamageStartsRecoveryAndDropsRiders) {
    RkActor& p = world.players[1];  // Vork
    p.kindFlags = 0x4000080;
    dmgGiveStates(p, true);
    p.health = 6;
    p.pendingDamage = 2;
    p.hurtCode = 5;
    p.flagsA = 0x4000000;
    p.attachPartIndex = 3;
    RkActor& rider = spawn(52);
    rider.kindFlags = 0x800;
    rider.parentId = p.id;
    rider.flagsA = 0x8000;
    RkActor& bystander = spawn(52);
    bystander.parentId = p.id;  // not a rider kind: stays
    EXPECT_FALSE(world.applyPendingDamage(p));
    EXPECT_EQ(p.health, 4);
    // Only the timer at the damaged player's index (1) is set, to 0x80; the other player's timer
    // stays 0.
    EXPECT_EQ(world.playerTimers[1], 0x80);
    EXPECT_EQ(world.playerTimers[0], 0);
    EXPECT_NE(p.flagsC & 0x200u, 0u);
    EXPECT_EQ(p.attachPartIndex, -1);
    // A dropped rider has no parent, loses flagsA 0x8000 and gains flagsB 0x80.
    EXPECT_EQ(rider.parentId, -1);
    EXPECT_EQ(rider.flagsA & 0x8000u, 0u);
    EXPECT_NE(rider.flagsB & 0x80u, 0u);
    EXPECT_EQ(bystander.parentId, p.id);
}

// A harmful touch (flagsA 0x1000 on t) makes both sides record each other as last contact and both
// gain 0x40. The touched state's param32 (2) becomes the mover's pending damage and param42 (7)
// its hurt code.
TEST_F(RkDamage, TouchDamageAndContacts) {
    RkActor& mover = spawn(53);
    mover.kindFlags = 0x80;
    mover.health = 5;
    mover.states = {dmgState(1, 0, 0x8)};
    mover.stateIndex = 0;
    RkActor& t = spawn(54);
    t.flagsA = 0x1000;  // harmful
    t.states = {dmgState(2, 0x1000000 | 0x80000, 0)};
    t.states[0].param32 = 2;
    t.states[0].param42 = 7;
    t.stateIndex = 0;
    RkActor* list[] = {&t};
    std::array<int, 3> moved{1, 2, 3};
    EXPECT_FALSE(world.exchangeTouches(mover, list, moved));
    EXPECT_EQ(mover.lastContactId, t.id);
    EXPECT_EQ(t.lastContactId, mover.id);
    // The mover gets 0x4000000, the hit bit for damage from another actor, beside the touch bit.
    // raisedFlags[0] records only 0x40.
    EXPECT_EQ(mover.flagsA, 0x40u | 0x4000000u);
    EXPECT_EQ(mover.raisedFlags[0], 0x40u);
    EXPECT_EQ(t.flagsA, 0x1000u | 0x40u);
    EXPECT_EQ(mover.pendingDamage, 2);
    EXPECT_EQ(mover.hurtCode, 7);
    // t gets flagsB 0x100000, the same bit a successful attacker gets in RkAttack.
    EXPECT_EQ(t.flagsB, 0x100000u);
    EXPECT_EQ(moved, (std::array<int, 3>{1, 2, 3}));

    // A harmless touch (the harmful bit is read before the exchange) only
    // records contacts; a player mover marks the touched actor with 128.
    RkActor& p = world.players[0];
    p.kindFlags = 0x4000080;
    p.states = {dmgState(1, 0x10000, 0)};
    p.stateIndex = 0;
    t.flagsA = 0;
    t.flagsB = 0;
    // The touched actor ends with exactly 128 in flagsA, and the player mover gets neither hit
    // bit.
    EXPECT_FALSE(world.exchangeTouches(p, list, moved));
    EXPECT_EQ(t.flagsA, 128u);
    EXPECT_EQ(p.flagsA & 0xc000000u, 0u);
}

// exchangeTouches returns true when the mover lands on the touched actor. Class 5 gives the bounce
// bit 0x8 in flagsB and raisedFlags[1]. Class 14 also takes the mover's param32 (4) as damage and
// param42 (9) as hurt code, with flagsA 0x8000000.
TEST_F(RkDamage, StompBounceAndLanderHurt) {
    RkActor& mover = world.players[0];
    mover.kindFlags = 0x4000000;
    mover.states = {dmgState(1, 0, 0)};
    mover.states[0].param32 = 4;
    mover.states[0].param42 = 9;
    mover.stateIndex = 0;
    mover.turnStep = 0x100;
    std::array<int, 3> moved{};

    RkActor& block = spawn(55);
    block.actorClass = 5;
    block.flagsA = 0x10;
    RkActor* list1[] = {&block};
    EXPECT_TRUE(world.exchangeTouches(mover, list1, moved));
    EXPECT_EQ(mover.flagsB & 0x8u, 0x8u);
    EXPECT_EQ(mover.raisedFlags[1] & 0x8u, 0x8u);

    mover.flagsB = 0;
    mover.raisedFlags = {};
    RkActor& enemy = spawn(56);
    enemy.actorClass = 14;
    enemy.flagsA = 0x10;
    enemy.health = 10;
    enemy.states = {dmgState(2, 0, 0x8000 | 0x10000000)};
    enemy.stateIndex = 0;
    RkActor* list2[] = {&enemy};
    EXPECT_TRUE(world.exchangeTouches(mover, list2, moved));
    EXPECT_EQ(enemy.pendingDamage, 4);
    EXPECT_EQ(enemy.hurtCode, 9);
    EXPECT_NE(enemy.flagsA & 0x8000000u, 0u);
    // flagsB is compared whole: only the 0x100000 hit bit and the 0x8 bounce bit are set.
    EXPECT_EQ(mover.flagsB, 0x100000u | 0x8u);

    // A dead lander hurts nothing and does not bounce off class 14.
    mover.flagsA = 0x2000000;
    mover.flagsB = 0;
    enemy.flagsA = 0x10;
    enemy.pendingDamage = 0;
    EXPECT_FALSE(world.exchangeTouches(mover, list2, moved));
    EXPECT_EQ(enemy.pendingDamage, 0);
}

// Rows 1 and 2 land: dx = 10 at yaw 0, and dz = −10 at yaw 1024, give the same local offset (10,
// −40, 0). This shows the offset is taken in t's turned frame, and attachYaw is −1024 both times.
// Row 3, at dx = −10, is on the wrong side and does not land.
TEST_F(RkDamage, LandingOnTopAttachesTurnedByTheYaw) {
    struct Case {
        std::int16_t yaw;
        int dx, dz;
        bool lands;
        std::array<std::int32_t, 3> offset;
        std::int16_t attachYaw;
    };
    // atan2 gives 1024 for +x and 2048 for -z; the mover must be on t's
    // side facing away from its yaw + 1024 by less than a half turn.
    const Case cases[] = {
        {0, 10, 0, true, {10, -40, 0}, -1024},
        {1024, 0, -10, true, {10, -40, 0}, -1024},
        {0, -10, 0, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        RkActor& t = spawn(57, V3{100, 0, 100});
        t.kindFlags = 0x10000;
        t.angles[1] = c.yaw;
        t.boxLow = {-50, 0, -50};
        t.boxHigh = {50, -40, 50};
        RkActor& m = spawn(58, V3{100 + c.dx, -40, 100 + c.dz});
        m.states = {dmgState(1, 0x100, 0)};
        m.stateIndex = 0;
        m.boxHigh = {10, 10, 10};
        m.velocity = {5, 6, 7};
        // 0x421 must be cleared by the landing and 0x200 set; both are checked below.
        m.flagsA = 0x421;
        // When the mover lands, its own rider is detached.
        RkActor& riderOfMover = spawn(59);
        riderOfMover.kindFlags = 0x800;
        riderOfMover.parentId = m.id;
        // A landing zeroes the step still to move; a miss leaves it as it was.
        std::array<int, 3> moved{3, 4, 5};
        RkActor* list[] = {&t};
        world.exchangeTouches(m, list, moved);
        if (!c.lands) {
            EXPECT_EQ(m.parentId, -1);
            EXPECT_EQ(moved, (std::array<int, 3>{3, 4, 5}));
            continue;
        }
        EXPECT_EQ(m.parentId, t.id);
        EXPECT_EQ(m.attachOffset, c.offset);
        EXPECT_EQ(m.attachYaw, c.attachYaw);
        EXPECT_EQ(moved, (std::array<int, 3>{0, 0, 0}));
        EXPECT_EQ(m.velocity, (std::array<std::int32_t, 3>{0, 0, 0}));
        EXPECT_EQ(m.flagsA & 0x421u, 0u);
        EXPECT_NE(m.flagsA & 0x200u, 0u);
        EXPECT_EQ(riderOfMover.parentId, -1);
    }
}

// t already rides m, so attaching m to t would make each carry the other; exchangeTouches must
// refuse the landing.
TEST_F(RkDamage, LandingNeverMakesACarrierLoop) {
    RkActor& t = spawn(57, V3{0, 0, 0});
    t.kindFlags = 0x10000;
    t.boxLow = {-50, 0, -50};
    t.boxHigh = {50, -40, 50};
    RkActor& m = spawn(58, V3{10, -40, 0});
    m.states = {dmgState(1, 0x100, 0)};
    m.stateIndex = 0;
    m.boxHigh = {10, 10, 10};
    t.parentId = m.id;  // t rides the mover: landing on it would close a loop
    // The mover must not be attached itself to take part, so only t's
    // attachment makes the loop.
    std::array<int, 3> moved{};
    RkActor* list[] = {&t};
    world.exchangeTouches(m, list, moved);
    EXPECT_EQ(m.parentId, -1);
}

// The attacker stands at the origin, but its reference point is at (1000, 0, 1000). Ten crowd
// victims are far away and three stand at the reference point, so any hit on nearRef comes from
// the reference probe. The attack state deals 3 with hurt code 8.
struct RkAttack : test::RkSpawnTest {
    RkActor* attacker = nullptr;
    std::vector<RkActor*> crowd;
    std::vector<RkActor*> nearRef;

    RkAttack() {
        attacker = &spawn(60, V3{0, 0, 0});
        attacker->states = {dmgState(1, 0x80000 | 0x1000000 | 0x800000 | 0x200000, 0)};
        attacker->states[0].param32 = 3;
        attacker->states[0].param42 = 8;
        attacker->stateIndex = 0;
        // Index 0 gives the attacker an attacking part; the carrier rule in the third test turns
        // on that.
        attacker->attachPartIndex = 0;
        attacker->referencePoint = {1000, 0, 1000};
        for (int i = 0; i < 10; ++i)
            crowd.push_back(&victim(V3{-1000, 0, -1000}));
        for (int i = 0; i < 3; ++i)
            nearRef.push_back(&victim(V3{1000, 0, 1000}));
    }
    RkActor& victim(V3 at) {
        RkActor& v = spawn(61, at);
        v.kindFlags = 0x80;
        v.health = 5;
        v.boxLow = {-10, 0, -10};
        v.boxHigh = {10, -40, 10};
        v.radius = 42;
        v.states = {dmgState(2, 0, 0x8)};
        v.stateIndex = 0;
        return v;
    }
    // Counts actors with the 0x4000000 hit bit, which resolveAttack sets on each victim it hits.
    int hitCount(const std::vector<RkActor*>& list) const {
        int n = 0;
        for (const RkActor* a : list)
            n += (a->flagsA & 0x4000000) ? 1 : 0;
        return n;
    }
};

// With ten actors in the touched list, no reference probe runs, and every crowd member is hit.
TEST_F(RkAttack, TouchedListOfTenGetsNoReferenceProbe) {
    world.resolveAttack(*attacker, crowd);
    EXPECT_EQ(hitCount(crowd), 10);
    EXPECT_EQ(hitCount(nearRef), 0);
    EXPECT_NE(attacker->flagsA & 0x1000u, 0u);
    EXPECT_EQ(crowd[0]->pendingDamage, 3);
    EXPECT_EQ(crowd[0]->hurtCode, 8);
    EXPECT_EQ(crowd[0]->lastContactId, attacker->id);
    EXPECT_EQ(attacker->flagsB, 0x100000u);
    EXPECT_EQ(attacker->raisedFlags[1], 0x100000u);
}

// With nine touched, the probe hits exactly one of the three at the reference point, the first in
// spawn order, and it becomes the attacker's last contact.
TEST_F(RkAttack, TouchedListOfNineGetsOneMoreFromTheProbe) {
    const std::vector<RkActor*> nine(crowd.begin(), crowd.begin() + 9);
    world.resolveAttack(*attacker, nine);
    EXPECT_EQ(hitCount(crowd), 9);
    EXPECT_EQ(hitCount(nearRef), 1);
    EXPECT_NE(nearRef[0]->flagsA & 0x4000000u, 0u);  // the first in list order
    EXPECT_EQ(attacker->lastContactId, nearRef[0]->id);
}

TEST_F(RkAttack, UnsupportedProbeStillAttacksAndCarrierRuleApplies) {
    // Motion 0x40000000 logs the named unsupported entry, yet all ten touched actors are still
    // hit.
    attacker->states[0].motionFlags |= 0x40000000;
    world.resolveAttack(*attacker, crowd);
    EXPECT_TRUE(world.unsupported.count("attack part probe 0x448240"));
    EXPECT_EQ(hitCount(crowd), 10);

    // Carried by an actor that is no carrier kind and has no attacking part:
    // the attack does not count.
    for (RkActor* v : crowd)
        v->flagsA = 0;
    RkActor& carrier = spawn(62);
    attacker->parentId = carrier.id;
    world.resolveAttack(*attacker, crowd);
    EXPECT_EQ(hitCount(crowd), 0);
    // Carrier kind 0x8 is enough to make the carried attacker's hits count again.
    carrier.kindFlags = 0x8;
    world.resolveAttack(*attacker, crowd);
    EXPECT_EQ(hitCount(crowd), 10);
}

// A player attacker hits only victims whose state has motion 0x10000. Idle victims have just state
// flag 0x8, so none are hit at first. The marked victim then gets 0x8000000 and flagsC 0x20000.
TEST_F(RkAttack, PlayerAttackerNeedsPlayerVulnerableStates) {
    RkActor& p = world.players[1];  // Vork
    p.kindFlags = 0x4000000;
    p.states = attacker->states;
    p.stateIndex = 0;
    p.attachPartIndex = -1;
    world.resolveAttack(p, crowd);
    EXPECT_EQ(hitCount(crowd), 0);
    for (RkActor* v : crowd)
        EXPECT_EQ(v->flagsA & 0x8000000u, 0u);
    crowd[2]->states[0].motionFlags = 0x10000;
    world.resolveAttack(p, crowd);
    EXPECT_NE(crowd[2]->flagsA & 0x8000000u, 0u);
    EXPECT_NE(crowd[2]->flagsC & 0x20000u, 0u);  // hit by Vork
    EXPECT_EQ(crowd[3]->flagsA & 0x8000000u, 0u);
}

// b's box spans x and z from −10 to 10 and y from 0 to −40. A point up to 125 beyond any face is
// near, and 126 is not. For example, x = 10 + 125 = 135 is found and 136 is not.
TEST_F(RkDamage, ActorsNearPointEdges) {
    RkActor& me = spawn(63, V3{5000, 0, 5000});
    RkActor& b = spawn(64, V3{0, 0, 0});
    b.kindFlags = 0x80;
    b.boxLow = {-10, 0, -10};
    b.boxHigh = {10, -40, 10};
    b.radius = 42;
    struct Case {
        V3 point;
        bool near;
    };
    const Case cases[] = {
        {{10 + 125, -20, 0}, true}, {{10 + 126, -20, 0}, false}, {{-10 - 125, -20, 0}, true},
        {{0, 125, 0}, true},        {{0, 126, 0}, false},        {{0, -40 - 125, 0}, true},
        {{0, -40 - 126, 0}, false}, {{0, -20, -10 - 125}, true}, {{0, -20, 10 + 126}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y << "," << c.point.z);
        // The arguments are the searching actor, the point, the kind mask matched against
        // kindFlags, and the result limit.
        const auto found = world.actorsNearPoint(me, c.point, 0x80, 5);
        EXPECT_EQ(found.size(), c.near ? 1u : 0u);
    }
    // Turned by a quarter: the point's +z offset lies along the box's local
    // -x, where the box is long.
    b.boxLow = {-100, 0, -10};
    b.radius = 110;
    b.angles[1] = 1024;
    EXPECT_EQ(world.actorsNearPoint(me, V3{0, -20, 100 + 125}, 0x80, 5).size(), 1u);
    EXPECT_EQ(world.actorsNearPoint(me, V3{0, -20, 100 + 126}, 0x80, 5).size(), 0u);
    b.angles[1] = 0;
    b.boxLow = {-10, 0, -10};
    b.radius = 42;

    const V3 at{0, -20, 0};
    // Each following check removes b by one rule: kind mask, self, rider, carrier, not present,
    // finished, zero box, and limit 0.
    EXPECT_EQ(world.actorsNearPoint(me, at, 0x100, 5).size(), 0u);  // kind mask
    EXPECT_EQ(world.actorsNearPoint(b, at, 0x80, 5).size(), 0u);    // never itself
    b.parentId = me.id;                                             // its rider
    EXPECT_EQ(world.actorsNearPoint(me, at, 0x80, 5).size(), 0u);
    b.parentId = -1;
    me.parentId = b.id;  // its carrier
    EXPECT_EQ(world.actorsNearPoint(me, at, 0x80, 5).size(), 0u);
    me.parentId = -1;
    b.present = 0;
    EXPECT_EQ(world.actorsNearPoint(me, at, 0x80, 5).size(), 0u);
    b.present = 1;
    b.flagsA = kRkFlagsAFinished;
    EXPECT_EQ(world.actorsNearPoint(me, at, 0x80, 5).size(), 0u);
    b.flagsA = 0;
    b.boxLow = {};
    b.boxHigh = {};
    EXPECT_EQ(world.actorsNearPoint(me, at, 0x80, 5).size(), 0u);  // no box
    b.boxLow = {-10, 0, -10};
    b.boxHigh = {10, -40, 10};
    EXPECT_EQ(world.actorsNearPoint(me, at, 0x80, 0).size(), 0u);

    // The limit keeps the first ones in list order.
    RkActor& c2 = spawn(64, V3{5, 0, 0});
    c2.kindFlags = 0x80;
    c2.boxLow = b.boxLow;
    c2.boxHigh = b.boxHigh;
    c2.radius = 42;
    EXPECT_EQ(world.actorsNearPoint(me, at, 0x80, 1), (std::vector<RkActor*>{&b}));
    EXPECT_EQ(world.actorsNearPoint(me, at, 0x80, 5), (std::vector<RkActor*>{&b, &c2}));
}

struct RkPlayerDown : test::RkSpawnTest {
    RkActor& lepo() { return world.players[0]; }
    RkActor& vork() { return world.players[1]; }
};

// Down bits in save[162] are 1 << who. Row 1 shows a pending bit 0x10 << who turning into it. The
// result is 1 for the first player and 2 for the second. Option bit 0x04 in save[164] toggles only
// when the downed player is activePlayer; an already set bit changes nothing.
TEST_F(RkPlayerDown, FirstDownHandsOverToThePartner) {
    struct Case {
        int who;     // 0 Lepo, 1 Vork
        int active;  // activePlayer
        std::uint8_t down, options, down2, options2;
        int result;
    };
    const Case cases[] = {
        {0, 0, 0x10, 0x00, 0x01, 0x04, 1},  // the active player: option bit toggled
        {1, 0, 0x20, 0x04, 0x02, 0x04, 2},  // not active: options unchanged
        {1, 1, 0x00, 0x04, 0x02, 0x00, 2},
        {0, 1, 0x01, 0x00, 0x01, 0x00, 1},  // already down: nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who * 10 + c.active);
        world.activePlayer = c.active;
        world.save[162] = c.down;
        world.save[164] = c.options;
        RkActor& p = world.players[static_cast<std::size_t>(c.who)];
        p.velocity = {1, 2, 3};
        EXPECT_EQ(world.playerDown(p), c.result);
        EXPECT_EQ(world.save[162], c.down2);
        EXPECT_EQ(world.save[164], c.options2);
    }
}

// With both players down and save[160] at 0, the result is 0. Lives are reset to 3, both healths
// and save[165]/save[166] to 6, and down bits and the dead bit are cleared. gameOverCode becomes 5
// and pause is blocked.
TEST_F(RkPlayerDown, BothDownWithNoLivesIsGameOver) {
    world.save[160] = 0;
    world.save[162] = 0x11;  // Lepo down and dead
    vork().health = 0;
    vork().flagsA = 0x2000000;
    EXPECT_EQ(world.playerDown(vork()), 0);
    EXPECT_EQ(world.save[160], 3);
    EXPECT_EQ(world.save[165], 6);
    EXPECT_EQ(world.save[166], 6);
    EXPECT_EQ(world.save[162], 0x00);
    EXPECT_EQ(world.gameOverCode, 5);
    EXPECT_EQ(world.pauseBlocked, 1);
    EXPECT_EQ(lepo().health, 6);
    EXPECT_EQ(vork().health, 6);
    EXPECT_EQ(vork().flagsA & 0x2000000u, 0u);
}

// One life is spent (2 → 1). The active player is detached, its flags are reset (flagsA exactly
// 0x10000000), and it is placed at the checkpoint's x, y, z facing cameraYaw. gameOverCode stays
// −1.
TEST_F(RkPlayerDown, BothDownWithALifeRespawnsTheActivePlayer) {
    world.save[160] = 2;
    world.save[162] = 0x32;  // Vork down, both dead bits
    world.activePlayer = 0;
    world.checkpoint = {-5, -300, 700, 0};
    world.cameraYaw = 1500;
    RkActor& carrier = spawn(65);
    lepo().parentId = carrier.id;
    lepo().flagsA = 0x208 | 0x2;
    lepo().groundPolygonIndex = 4;
    lepo().attachPartIndex = 2;
    lepo().cullTimer = 9;
    lepo().flagsB = 0x40;
    world.playerDown(lepo());
    EXPECT_EQ(world.save[160], 1);
    EXPECT_EQ(world.save[162], 0x00);
    EXPECT_EQ(lepo().parentId, -1);
    EXPECT_EQ(lepo().flagsA, 0x10000000u);
    EXPECT_EQ(lepo().flagsB, 0u);
    EXPECT_EQ(lepo().position.x, -5);
    EXPECT_EQ(lepo().position.y, -300);
    EXPECT_EQ(lepo().position.z, 700);
    EXPECT_EQ(lepo().angles[1], 1500);
    EXPECT_EQ(lepo().groundPolygonIndex, -1);
    EXPECT_EQ(lepo().attachPartIndex, -1);
    EXPECT_EQ(lepo().cullTimer, 0);
    EXPECT_EQ(world.gameOverCode, -1);
}

// changeState on a player with the dead bit runs playerDown itself: the first player's down bit
// appears and nothing is logged as unsupported.
TEST_F(RkPlayerDown, ChangeStateOfADeadPlayerRunsIt) {
    lepo().kindFlags = 0x4000000;
    lepo().flagsA = 0x2000000;
    world.save[162] = 0;
    world.changeState(lepo(), 5);
    EXPECT_EQ(world.save[162], 0x01);
    EXPECT_FALSE(world.unsupported.count("playerDown"));
}

}  // namespace
}  // namespace tn::game
