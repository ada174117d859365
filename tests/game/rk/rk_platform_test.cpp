// See-saws and the pendulum, the push block, the attached prop and the
// projectile.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_body_fixture.h"
#include "rk_spawn_fixture.h"

namespace tn::game {
namespace {

struct RkPlatform : test::RkSpawnTest {
    RkPlatform() { RkBodyRegistry::instance().reset(); }
    ~RkPlatform() override { RkBodyRegistry::instance().reset(); }
};

TEST_F(RkPlatform, PendulumSwingsAroundItsCentre) {
    RkActor& p = spawn(90, V3{100, 0, 100});
    p.swingAmplitude = 200;
    std::vector<int> zs;
    std::vector<int> flagged;
    for (int tick = 0; tick < 256; ++tick) {
        world.updateTiltingPlatform(p, 0x10);
        zs.push_back(p.position.z);
        if (p.flagsA & 0x20000)
            flagged.push_back(tick);
    }
    EXPECT_EQ(p.swingCentre, (std::array<std::int32_t, 3>{100, 0, 200}));
    EXPECT_EQ(p.health, 16);  // phase step 0 becomes 16
    EXPECT_EQ(zs[0], 200);    // phase 0: at the centre
    EXPECT_EQ(p.position.x, 100);
    EXPECT_EQ(*std::min_element(zs.begin(), zs.end()), 100);
    EXPECT_EQ(*std::max_element(zs.begin(), zs.end()), 300);
    EXPECT_EQ(zs[64], 300);   // phase 1024
    EXPECT_EQ(zs[192], 100);  // phase 3072
    // The phase passes 1024 on the tick from 1008 and 3072 from 3056.
    EXPECT_EQ(flagged, (std::vector<int>{63, 191}));
    EXPECT_EQ(p.swingPhase, 0);  // 256 steps of 16 wrap to 0
}

struct SeeSaw : RkPlatform {
    RkActor* saw = nullptr;
    SeeSaw() {
        saw = &spawn(91, V3{0, 0, 0});
        saw->boxLow = {-320, 0, -50};
        saw->boxHigh = {320, -20, 50};
        saw->health = 32;
        world.updateTiltingPlatform(*saw, 0x1);  // first tick: level, 20 ticks
    }
    RkActor& rider(int x, std::int16_t weight = 4096) {
        RkActor& r = spawn(92);
        r.parentId = saw->id;
        r.attachOffset = {x, -20, 0};
        r.weight = weight;
        return r;
    }
    std::int16_t bank() const { return saw->angles[2]; }
};

TEST_F(SeeSaw, BalancedRidersHoldOrDecayTheBank) {
    rider(100);
    rider(-100);
    // Torque 0; with rate 32 and arm 320 the tilt term 32 × bank / 320 is 0
    // only for |bank| < 10, where the bank decays by an arithmetic 1/16.
    struct Case {
        std::int16_t before, after;
    };
    for (const Case& c : {Case{10, 10}, Case{40, 40}, Case{-10, -10}, Case{15, 15}, Case{9, 9}, Case{-9, -8},
                          Case{-1, 0}, Case{1, 1}}) {
        saw->angles[2] = c.before;
        world.updateTiltingPlatform(*saw, 0x1);
        EXPECT_EQ(bank(), c.after) << c.before;
        EXPECT_EQ(saw->swingPhase, 0);
        EXPECT_EQ(saw->routineTicks, 0);
    }
}

TEST_F(SeeSaw, TorqueTiltsTowardTheHeavySideUpToTheLimit) {
    rider(100);
    // h = 100 × 4096 >> 12 = 100; the bank grows by 100 × 32 / 320 = 10.
    world.updateTiltingPlatform(*saw, 0x1);
    EXPECT_EQ(saw->swingPhase, 100);
    EXPECT_EQ(bank(), 10);
    world.updateTiltingPlatform(*saw, 0x1);
    EXPECT_EQ(bank(), 20);
    for (int i = 0; i < 40; ++i)
        world.updateTiltingPlatform(*saw, 0x1);
    EXPECT_EQ(bank(), 356);

    // A rider on the negative arm: -(c × r / n) with c = -100, n = -320.
    RkActor& other = spawn(93);
    RkActor& left = rider(-300);
    saw->angles[2] = 0;
    for (RkActor* r : {&left}) {
        (void)r;
    }
    (void)other;
    // Now h = 100 - 300 = -200: bank += -(-200 × 32 / -320) = -20.
    world.updateTiltingPlatform(*saw, 0x1);
    EXPECT_EQ(saw->swingPhase, -200);
    EXPECT_EQ(bank(), -20);
}

TEST_F(SeeSaw, WithoutRidersTheTorqueDiesAwayThenTheBankDecays) {
    saw->swingPhase = 160;
    saw->routineTicks = 5;
    saw->angles[2] = 0;
    world.updateTiltingPlatform(*saw, 0x1);
    EXPECT_EQ(saw->swingPhase, 120);  // 160 - 40
    EXPECT_EQ(bank(), 12);            // 120 × 32 / 320
    saw->routineTicks = 10;
    struct Case {
        std::int16_t before, after;
    };
    for (const Case& c : {Case{-16, -15}, Case{32, 30}, Case{-1, 0}, Case{15, 15}, Case{400, 356}}) {
        saw->angles[2] = c.before;
        world.updateTiltingPlatform(*saw, 0x1);
        EXPECT_EQ(bank(), c.after) << c.before;
        EXPECT_EQ(saw->swingPhase, 120);  // unchanged
    }
}

TEST_F(SeeSaw, LimitsAndEndLocks) {
    RkActor& low = rider(-300);
    RkActor& high = rider(300);
    (void)high;
    // The positive lock drives with the positive arm q = 320 until the
    // limit; riders on the far negative half then get 0x80000.
    saw->flagsA |= 0x800000;
    for (int i = 0; i < 40 && (saw->flagsA & 0x800000); ++i)
        world.updateTiltingPlatform(*saw, 0x1);
    EXPECT_EQ(bank(), 356);
    EXPECT_EQ(saw->flagsA & 0x800000u, 0u);
    EXPECT_NE(low.flagsC & 0x80000u, 0u);
    EXPECT_EQ(high.flagsC & 0x80000u, 0u);

    // Mode 0x1000 takes its limit from params[4]; bit 0x2 of the amplitude
    // never tilts to the positive side.
    saw->params[4] = 50;
    saw->angles[2] = 0;
    saw->swingAmplitude = 0x2;
    low.parentId = -1;
    world.updateTiltingPlatform(*saw, 0x1000);
    EXPECT_EQ(bank(), 0);
    saw->swingAmplitude = 0;
    for (int i = 0; i < 10; ++i)
        world.updateTiltingPlatform(*saw, 0x1000);
    EXPECT_EQ(bank(), 50);
}

TEST_F(SeeSaw, ZeroArmsTiltNothing) {
    for (auto box : {std::array<std::int16_t, 2>{0, 0}, std::array<std::int16_t, 2>{-5, 5}}) {
        saw->boxLow[0] = box[0];
        saw->boxHigh[0] = box[1];
        saw->params[0] = static_cast<std::int16_t>(box[1]);  // n = box[0] - params[0], q = params[0] + box[1]
        saw->params[0] = static_cast<std::int16_t>(-box[1]);
        saw->angles[2] = 0;
        RkActor& r = rider(100);
        saw->flagsA |= 0x1000000;  // drives with n
        world.updateTiltingPlatform(*saw, 0x1);
        EXPECT_EQ(bank(), 0);
        r.parentId = -1;
        world.updateTiltingPlatform(*saw, 0x1);
        EXPECT_EQ(bank(), 0);
    }
}

struct PushBlock : RkPlatform {
    RkActor* block = nullptr;
    PushBlock() {
        block = &spawn(94, V3{0, 0, 0});
        test::makeSphere(*block, 40, V3{0, 0, 0});
        block->actorClass = 5;
        // Without level collision the move takes the push as it stands.
        block->collideFlags = 0x2000;
    }
    V3 pushOnce(std::array<std::int16_t, 3> push) {
        const V3 before = block->position;
        block->push = push;
        block->flagsB |= 0x10;
        world.updatePushBlock(*block);
        return {block->position.x - before.x, block->position.y - before.y, block->position.z - before.z};
    }
};

TEST_F(PushBlock, DirectionBitsChooseTheAxes) {
    struct Case {
        const char* name;
        std::int16_t bits, yaw;
        std::array<std::int16_t, 3> push;
        V3 moved;
    };
    const Case cases[] = {
        {"0x11 +x", 0x11, 0, {10, 0, 10}, {10, 0, 0}},
        {"0x11 -x", 0x11, 0, {-10, 0, -10}, {-10, 0, 0}},
        {"0x1 refuses +x", 0x1, 0, {10, 0, 0}, {0, 0, 0}},
        {"0x1 allows -x", 0x1, 0, {-10, 0, 0}, {-10, 0, 0}},
        {"0x4 +z only", 0x4, 0, {10, 0, 10}, {0, 0, 10}},
        {"0x8 refuses +z", 0x8, 0, {0, 0, 10}, {0, 0, 0}},
        {"0x80 never moves", 0x80 | 0x11, 0, {10, 0, 0}, {0, 0, 0}},
        // Turned a quarter: the local x axis is world -z.
        {"0x11 turned", 0x11, 1024, {10, 0, 10}, {0, 0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        block->turnStep = c.bits;
        block->angles[1] = c.yaw;
        const V3 m = pushOnce(c.push);
        EXPECT_EQ(m.x, c.moved.x);
        EXPECT_EQ(m.y, c.moved.y);
        EXPECT_EQ(m.z, c.moved.z);
        EXPECT_EQ(block->flagsB & 0x10u, 0u);  // the push is over
    }
}

TEST_F(PushBlock, NotPushedNothingMoves) {
    block->turnStep = 0x11;
    block->push = {10, 0, 0};
    world.updatePushBlock(*block);
    EXPECT_EQ(block->position.x, 0);
    EXPECT_EQ(block->initialised, 1);
    EXPECT_NE(block->flagsB & 0x8000u, 0u);
}

TEST_F(RkPlatform, AttachedPropFollowsItsParentAndEndsWithoutIt) {
    RkActor& parent = spawn(95, V3{100, -50, 300});
    parent.angles[1] = 1024;
    RkActor& prop = spawn(96, V3{0, 0, 0});
    prop.states = {RkStateRec{}};
    prop.states[0].id = 1;
    prop.transitions = {StateTransition{2, {1, 0, 0, 0, 0}}};
    prop.parentId = parent.id;
    prop.attachOffset = {0, 0, 50};
    prop.moveFlags = 0x10000000;
    prop.kindFlags = 0x100000;
    world.updateAttachedProp(prop);
    EXPECT_EQ(prop.stateIndex, 0);  // the first tick's step code 2 took transition 2
    // 50 ahead of a parent facing +x.
    EXPECT_EQ(prop.position.x, 150);
    EXPECT_EQ(prop.position.y, -50);
    EXPECT_EQ(prop.position.z, 300);
    EXPECT_EQ(prop.angles[1], 1024);
    EXPECT_EQ(prop.attachYaw, -1024);  // keeps its heading
    EXPECT_EQ(prop.push, (std::array<std::int16_t, 3>{150, -50, 300}));
    EXPECT_EQ(prop.flagsA & kRkFlagsAFinished, 0u);

    parent.flagsA = 0;
    prop.parentId = 9999;
    world.updateAttachedProp(prop);
    EXPECT_NE(prop.flagsA & kRkFlagsAFinished, 0u);
}

TEST_F(RkPlatform, AttachedPropWithoutAStateStops) {
    RkActor& parent = spawn(95, V3{100, -50, 300});
    RkActor& prop = spawn(96, V3{7, 8, 9});
    prop.parentId = parent.id;
    prop.boxes = {RkBox{{-5, 0, -5}, {5, -10, 5}}};
    prop.boxIndex = 0;
    world.updateAttachedProp(prop);
    EXPECT_EQ(prop.initialised, 1);
    EXPECT_EQ(prop.boxHigh, (std::array<std::int16_t, 3>{5, -10, 5}));  // snapped on the first tick
    EXPECT_EQ(prop.position.x, 7);                                      // no state: not placed, nothing else
    EXPECT_EQ(prop.flagsA & kRkFlagsAFinished, 0u);
}

struct Projectile : RkPlatform {
    RkActor& shot(std::int16_t speed, std::int16_t weight) {
        RkActor& p = spawn(97, V3{0, -100, 0});
        p.actorClass = 30;
        p.params[0] = speed;
        p.weight = weight;
        return p;
    }
    // One tick of the projectile as the world tick runs it: the routine,
    // then the tick counter.
    void tickShot(RkActor& p) {
        world.updateProjectile(p);
        ++p.routineTicks;
    }
};

TEST_F(Projectile, FallingStepsGrowByTheWeight) {
    RkActor& p = shot(0, 10);
    std::vector<int> steps;
    int y = p.position.y;
    for (int i = 0; i < 4; ++i) {
        tickShot(p);
        steps.push_back(p.position.y - y);
        y = p.position.y;
    }
    EXPECT_EQ(steps, (std::vector<int>{0, 10, 20, 30}));
    EXPECT_EQ(p.position.x, 0);
    EXPECT_EQ(p.position.z, 0);
}

TEST_F(Projectile, StillShotEndsAfterItsLife) {
    RkActor& p = shot(0, 0);
    for (int i = 0; i < 61; ++i) {
        tickShot(p);
        ASSERT_EQ(p.flagsA & kRkFlagsAFinished, 0u) << "tick " << i;
    }
    EXPECT_EQ(p.routineTicks, 61);
    tickShot(p);
    EXPECT_NE(p.flagsA & kRkFlagsAFinished, 0u);
    EXPECT_EQ(p.position.y, -100);
}

TEST_F(Projectile, LaunchDirectionAndLaunchEffect) {
    world.actorTemplates[22] = RkActor{};
    RkActor& p = shot(100, 0);
    p.angles = {-200, 1024, 30};
    const std::size_t before = world.actors.size();
    tickShot(p);
    ASSERT_EQ(world.actors.size(), before + 1);
    const RkActor& effect = world.actors.back();
    EXPECT_EQ(effect.angles[0], 200);  // a zero selector negates the pitch
    EXPECT_EQ(effect.angles[2], 30);
    EXPECT_EQ(effect.angles[1], 1024);
    // Velocity: column 2 of the transform × 100 >> 12; the first tick moves.
    EXPECT_GT(p.position.x, 0);
}

TEST_F(Projectile, HitActorTakesTheDamage) {
    const std::vector<std::uint8_t> room = test::roomBlock(2000);
    world.collision.readTables(room.data(), room.size());
    // The target sits a little off the line of flight.
    RkActor& target = spawn(98, V3{0, -90, 200});
    test::makeSphere(target, 30, V3{0, -90, 200});
    target.kindFlags = 0x10 | 0x100 | 0x80;
    target.states = {RkStateRec{}};
    target.states[0].stateFlags = 0x8;
    target.stateIndex = 0;
    RkActor& p = shot(0, 0);
    p.velocity = {0, 0, 50};
    p.initialised = 1;
    p.health = 3;
    p.turnStep = 6;
    int ticks = 0;
    while (!(p.flagsA & kRkFlagsAFinished) && ticks < 10) {
        tickShot(p);
        ++ticks;
    }
    EXPECT_NE(p.flagsA & kRkFlagsAFinished, 0u);
    EXPECT_EQ(target.pendingDamage, 3);
    EXPECT_EQ(target.hurtCode, 6);
    EXPECT_EQ(target.flagsA & 0x4000800u, 0x4000800u);
    EXPECT_EQ(target.lastContactId, p.id);
    EXPECT_EQ(p.lastContactId, target.id);
    EXPECT_LT(p.position.z, 200 - 30);  // stopped short of the target
}

}  // namespace
}  // namespace tn::game
