// Class dispatch: the small class routines, classes without a routine, the
// camera focus distance, the save bit that removes an actor for good, the
// rider walk and the carrying frame.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/rk/world.h"
#include "rk_spawn_fixture.h"

namespace tn::game {
namespace {

using ClassDispatch = tn::test::RkSpawnTest;

TEST_F(ClassDispatch, ClassesWithoutARoutineAreNotedOnceEach) {
    RkActor& a = spawn(5);
    for (std::uint16_t c : {1, 41, 1, 300}) {
        a.actorClass = c;
        world.runClassRoutine(a);
    }
    EXPECT_EQ(world.unsupported.count("class1"), 1u);
    EXPECT_EQ(world.unsupported.count("class41"), 1u);
    EXPECT_EQ(world.unsupported.count("class300"), 1u);
    EXPECT_EQ(a.flagsA & kRkFlagsAFinished, 0u);
}

TEST_F(ClassDispatch, CameraFocusWithinTwoThousandUnitsOfTheActivePlayer) {
    struct Case {
        V3 at;
        bool focus;
    };
    // Horizontal distance rounded to nearest: 1999 and 1413·√2 = 1998.3 are
    // below 2000; 2000 and 1414·√2 = 1999.7 (rounds to 2000) are not. y does
    // not count.
    const std::vector<Case> cases = {
        {{1999, 0, 0}, true},     {{2000, 0, 0}, false},    {{1413, 0, 1413}, true},
        {{1414, 0, 1414}, false}, {{0, 5000, -1999}, true},
    };
    world.players[0].position = {0, 0, 0};
    for (const Case& c : cases) {
        RkActor& a = spawn(16, c.at);
        a.actorClass = 16;
        a.moveFlags = 0x4;
        world.camTargetId = -1;
        world.runClassRoutine(a);
        EXPECT_EQ(world.camTargetId == a.id, c.focus) << c.at.x << "," << c.at.z;
        EXPECT_EQ(a.flagsB & 0x8000u, 0x8000u);
    }
    RkActor& always = spawn(16, {30000, 0, 30000});
    always.actorClass = 16;
    always.moveFlags = 0x10;
    world.runClassRoutine(always);
    EXPECT_EQ(world.camTargetId, always.id);
}

TEST_F(ClassDispatch, SaveBitRemovesForGoodOnlyBelow1512) {
    struct Case {
        std::uint16_t saveBit;
        std::uint8_t byte688;
        bool removed;
    };
    // Bit 1511 is bit 7 of save byte 500 + 188 = 688; 1512 and up are never
    // read, even with every save byte set.
    const std::vector<Case> cases = {
        {1511, 0x80, true}, {1511, 0x7f, false}, {1512, 0xff, false}, {65535, 0xff, false}, {0, 0xff, false},
    };
    for (std::uint16_t cls : {16, 14}) {
        for (const Case& c : cases) {
            world.save.bytes.fill(c.saveBit >= 1512 ? 0xff : 0);
            world.save[688] = c.byte688;
            RkActor& a = spawn(7);
            a.actorClass = cls;
            a.collideFlags = 0x4;
            a.saveBit = c.saveBit;
            world.runClassRoutine(a);
            EXPECT_EQ((a.flagsA & kRkFlagsAFinished) != 0, c.removed) << cls << " " << c.saveBit;
        }
    }
}

TEST_F(ClassDispatch, StaticPropScalesItsBoxOnceOrLeavesWithoutResources) {
    RkActor& bare = spawn(8);
    bare.actorClass = 0;
    world.runClassRoutine(bare);
    EXPECT_NE(bare.flagsA & kRkFlagsAFinished, 0u);

    RkActor& a = spawn(9);
    a.actorClass = 0;
    a.resources = {3};
    a.scale = {2048, 4096, 8192};
    a.boxLow = {-100, -50, -10};
    a.boxHigh = {101, 0, 10};
    world.runClassRoutine(a);
    // x × 0.5 (−100 → −50, 101 → 50 by the shift toward −∞), y × 1, z × 2.
    EXPECT_EQ(a.boxLow, (std::array<std::int16_t, 3>{-50, -50, -20}));
    EXPECT_EQ(a.boxHigh, (std::array<std::int16_t, 3>{50, 0, 20}));
    world.runClassRoutine(a);  // started: nothing more
    EXPECT_EQ(a.boxLow, (std::array<std::int16_t, 3>{-50, -50, -20}));
    EXPECT_EQ(a.flagsA & kRkFlagsAFinished, 0u);
}

TEST_F(ClassDispatch, OneTimePoseAndStartedOnlyClasses) {
    for (std::uint16_t cls : {9, 39}) {
        RkActor& a = spawn(10);
        a.actorClass = cls;
        a.resources = {1};
        a.scale = {100, 200, 300};
        world.runClassRoutine(a);
        EXPECT_EQ(a.initialised, 1);
        EXPECT_EQ(a.scale, (std::array<std::int16_t, 3>{4096, 4096, 4096}));
        a.scale = {1, 2, 3};
        world.runClassRoutine(a);  // once only
        EXPECT_EQ(a.scale, (std::array<std::int16_t, 3>{1, 2, 3}));
        RkActor& bare = spawn(11);
        bare.actorClass = cls;
        world.runClassRoutine(bare);
        EXPECT_NE(bare.flagsA & kRkFlagsAFinished, 0u);
    }
    RkActor& twenty = spawn(12);
    twenty.actorClass = 20;
    world.runClassRoutine(twenty);
    EXPECT_EQ(twenty.flagsB, 0x8000u);
    for (std::uint16_t cls : {6, 7, 10}) {
        RkActor& idle = spawn(13);
        idle.actorClass = cls;
        world.runClassRoutine(idle);
        EXPECT_EQ(idle.flagsA | idle.flagsB | idle.flagsC, 0u);
    }
    EXPECT_TRUE(world.unsupported.empty());
}

TEST_F(ClassDispatch, TiltingPlatformClassesPickTheirMode) {
    // A started see-saw tilted to 400 whose positive arm is loaded (flagsA
    // 0x800000): the see-saw of class 18 is held at its limit 356, class 40's
    // limit is params[4] (1000 here) so it tilts on; class 21 swings as a
    // pendulum and leaves the tilt alone.
    auto platform = [&](std::uint16_t cls) -> RkActor& {
        RkActor& a = spawn(30);
        a.actorClass = cls;
        a.initialised = 1;
        a.routineTicks = 0;
        a.angles = {0, 0, 400};
        a.flagsA = 0x800000;
        a.boxLow = {-100, 0, -50};
        a.boxHigh = {100, -20, 50};
        a.params = {0, 0, 0, 0, 1000};
        a.swingAmplitude = 200;
        a.health = 64;
        return a;
    };
    RkActor& seeSaw = platform(18);
    RkActor& limited = platform(40);
    RkActor& pendulum = platform(21);
    for (RkActor* a : {&seeSaw, &limited, &pendulum})
        world.runClassRoutine(*a);
    EXPECT_EQ(seeSaw.angles[2], 356);  // held at its limit
    EXPECT_GT(limited.angles[2], 400);
    EXPECT_EQ(pendulum.angles[2], 400);
    EXPECT_EQ(pendulum.swingPhase, 64);  // phase 0 + step 64
    // The dispatcher passes exactly the mode a direct call with 0x1000 uses.
    RkActor& twin = platform(40);
    world.updateTiltingPlatform(twin, 0x1000);
    EXPECT_EQ(twin.angles[2], limited.angles[2]);
    EXPECT_TRUE(world.unsupported.empty());
}

TEST_F(ClassDispatch, RidingOnThePlayerFollowsCarriersAndStopsOnALoop) {
    world.activePlayer = 0;
    RkActor& a = spawn(20);
    RkActor& b = spawn(21);
    RkActor& c = spawn(22);
    a.parentId = b.id;
    b.parentId = 0;  // players[0], the active player
    world.markRidingOnPlayer(a);
    EXPECT_EQ(a.flagsB & 0x4u, 0x4u);

    world.activePlayer = 1;
    a.flagsB = 0;
    world.markRidingOnPlayer(a);
    EXPECT_EQ(a.flagsB & 0x4u, 0u);

    // A carrier loop (scripts can make one) never reaches a player.
    b.parentId = c.id;
    c.parentId = a.id;
    world.markRidingOnPlayer(a);
    EXPECT_EQ(a.flagsB & 0x4u, 0u);
}

TEST_F(ClassDispatch, FrameMatrixOfARigidCarryIsTheCarrierTurnedByTheAttachYaw) {
    RkActor& a = spawn(23);
    a.parentId = 1;  // players[1]: no turn, unit scale
    a.attachYaw = 1024;
    a.attachLoose = 0;
    const PartTransform rigid = world.frameMatrix(a);
    // cos 1024 = 0, sin 1024 = 4096: ((c, 0, s), (0, 1, 0), (−s, 0, c)).
    const RkMatrix3 turned{{{0, 0, 4096}, {0, 4096, 0}, {-4096, 0, 0}}};
    EXPECT_EQ(rigid.m, turned);
    EXPECT_EQ(rigid.t.x, 0);

    a.attachLoose = 1;  // moves by itself: its own frame (no turn)
    const RkMatrix3 unit{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}};
    EXPECT_EQ(world.frameMatrix(a).m, unit);
    a.attachLoose = 0;
    a.parentId = 987654;  // names no actor
    EXPECT_EQ(world.frameMatrix(a).m, unit);
}

}  // namespace
}  // namespace tn::game
