// The generic actor routine: the fall-out respawn, the end of a clip or step
// in a removing state, a music cue in place of a clip, the world step from a
// jump impulse, and variable-referenced jumps past the bank.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "game/rk/world.h"
#include "support/actor_model_builder.h"

namespace tn::game {
namespace {

struct GenericActor : ::testing::Test {
    RkWorld world{RkWorld::Blank{}};
    RkActor& player = world.players[0];

    // A started actor in one state record.
    void genUseState(RkActor& a, const RkStateRec& rec) {
        a.states = {rec};
        a.stateIndex = 0;
        a.flagsB |= 0x8000;
        a.actorClass = 14;
    }
};

TEST_F(GenericActor, FallOutRespawnNeedsAWrapAndAFastFall) {
    struct Case {
        std::int16_t pushY;  // velocity.y = (W.y + push.y) × 16
        bool respawn;
    };
    // W.y = 100 (a jump impulse of −100), so 32700 + 100 wraps to −32736.
    // A state without a collision move stores velocity × 16: 201 gives 3216,
    // above 3200; 100 gives exactly 3200, which is not.
    const std::vector<Case> cases = {{101, true}, {100, false}};
    for (const Case& c : cases) {
        RkStateRec rec;
        rec.motionFlags = 0x8000;
        rec.lift = -100;
        genUseState(player, rec);
        player.entityId = 2;
        player.kindFlags = 0x4000000;
        player.position = {5, 32700, 7};
        player.angles = {};
        player.push = {0, c.pushY, 0};
        player.desiredTurn = -1;
        world.checkpoint = {100, -200, 300, 1024};
        world.camInitialised = 1;
        world.updateGenericActor(player);
        if (c.respawn) {
            EXPECT_EQ(player.position.x, 100);
            EXPECT_EQ(player.position.y, -200);
            EXPECT_EQ(player.position.z, 300);
            EXPECT_EQ(player.angles[1], 1024);
            EXPECT_EQ(player.velocity, (std::array<std::int32_t, 3>{0, 0, 0}));
            EXPECT_EQ(world.camInitialised, 0);
        } else {
            EXPECT_EQ(player.position.y, -32736);
            EXPECT_EQ(player.velocity[1], 3200);
            EXPECT_EQ(world.camInitialised, 1);
        }
    }
}

TEST_F(GenericActor, JumpImpulseFromAVariableReference) {
    struct Case {
        std::int16_t lift;
        std::uint8_t varByte;
        std::int32_t expectedY;
    };
    // The impulse is subtracted from the local y. 0x2007 reads variable byte
    // 7 as signed (0xec = −20, so y grows by 20); 0x3fff names byte 8191,
    // past the 1024-byte bank, which reads 0.
    const std::vector<Case> cases = {{40, 0, -40}, {0x2007, 0xec, 20}, {0x3fff, 0xec, 0}, {-5, 0, 5}};
    for (const Case& c : cases) {
        world.varBank.set(7, c.varByte);
        RkActor& a = world.players[1];
        RkStateRec rec;
        rec.motionFlags = 0x8000;
        rec.lift = c.lift;
        genUseState(a, rec);
        a.position = {0, 0, 0};
        a.angles = {};
        a.push = {};
        a.desiredTurn = -1;
        world.updateGenericActor(a);
        EXPECT_EQ(a.position.y, c.expectedY) << c.lift;
        EXPECT_EQ(a.flagsA & 0x80000u, 0x80000u);
    }
}

TEST_F(GenericActor, WorldStepTurnsTheLocalStepByTheYaw) {
    // Forward speed 50 at frame step 2: L = (0, 0, 100); yaw 1024 faces +x.
    RkStateRec rec;
    rec.motionFlags = 0x400000;
    rec.speed = 50;
    world.frameStep = 2;
    RkActor& a = world.players[1];
    genUseState(a, rec);
    a.angles = {0, 1024, 0};
    a.desiredTurn = -1;
    a.position = {10, 20, 30};
    world.updateGenericActor(a);
    // R turned by yaw 1024 with sign −1: row 0 = (0, 0, 4096), row 2 =
    // (−4096, 0, 0); W = ((R · 3200 >> 12) + 16) >> 5 = (100, 0, 0).
    EXPECT_EQ(a.position.x, 110);
    EXPECT_EQ(a.position.y, 20);
    EXPECT_EQ(a.position.z, 30);
    EXPECT_EQ(a.velocity, (std::array<std::int32_t, 3>{1600, 0, 0}));
}

TEST_F(GenericActor, EndOfStepInARemovingStateSkipsTheTail) {
    struct Case {
        std::uint32_t motionFlags;
        bool removed;
        std::uint32_t flagsC;  // bit 0x1 is cleared by the tail
    };
    const std::vector<Case> cases = {{0x84, true, 0x1}, {0x80, false, 0x0}, {0x04, false, 0x0}};
    for (const Case& c : cases) {
        RkActor& a = world.players[1];
        RkStateRec rec;
        rec.motionFlags = c.motionFlags;
        genUseState(a, rec);
        a.flagsA = 0x8;  // against a wall: a step with motion 0x80 ends
        a.flagsC = 0x1;
        a.desiredTurn = -1;
        world.updateGenericActor(a);
        EXPECT_EQ((a.flagsA & kRkFlagsAFinished) != 0, c.removed) << c.motionFlags;
        EXPECT_EQ(a.flagsC & 0x1u, c.flagsC) << c.motionFlags;
    }
}

TEST_F(GenericActor, EndOfAClipInARemovingStateRemovesInTheSameTick) {
    tn::test::ChainModelOptions options;
    options.clipFrames = 3;
    const ActorModel model = tn::test::makeChainModel(options);
    RkActor& a = world.players[1];
    RkStateRec rec;
    rec.motionFlags = 0x4;
    rec.animation = options.clipId;
    rec.animationFlags = 0x2;  // once
    genUseState(a, rec);
    a.model = &model;
    a.desiredTurn = -1;
    int ticks = 0;
    while (!(a.flagsA & kRkFlagsAFinished) && ticks < 40) {
        a.flagsC = 0x1;
        world.updateGenericActor(a);
        ++ticks;
    }
    ASSERT_NE(a.flagsA & kRkFlagsAFinished, 0u);
    EXPECT_GT(ticks, 1);
    EXPECT_EQ(a.flagsC & 0x1u, 0x1u);  // the tail did not run in that tick
    EXPECT_EQ(a.playingAnimation, 0);
    EXPECT_EQ(a.animated, 1);
}

TEST_F(GenericActor, MusicCueStartsTheTrackOnce) {
    const ActorModel empty;
    RkActor& a = world.players[1];
    RkStateRec rec;
    rec.animation = 102 + 5;
    rec.animationFlags = 0x81;
    genUseState(a, rec);
    a.model = &empty;
    a.desiredTurn = -1;
    world.updateGenericActor(a);
    EXPECT_EQ(world.musicRequest, 5);
    EXPECT_EQ(world.musicTrack, 5);
    EXPECT_EQ(world.musicState(), 2);
    EXPECT_EQ(a.playingAnimation, 0);

    world.varBank.set(kRkVarMusicState, 4);  // the cue runs
    world.updateGenericActor(a);
    EXPECT_EQ(world.musicState(), 4);
    EXPECT_EQ(world.musicTrack, 5);
}

TEST_F(GenericActor, NoStateRunsOnlyTheFirstSteps) {
    RkActor& a = world.players[1];
    a.actorClass = 14;
    a.flagsA = 0x340000;
    a.position = {1, 2, 3};
    a.moveFlags = 0x200;
    a.health = 7;
    world.updateGenericActor(a);
    EXPECT_EQ(a.flagsA, 0x100u);  // cleared 0x340000, set "not moving"
    EXPECT_EQ(a.flagsB, 0x8000u);
    EXPECT_EQ(a.maxHealth, 7);
    EXPECT_EQ(world.varBank.get(1), 128);
    EXPECT_EQ(a.position.x, 1);
}

}  // namespace
}  // namespace tn::game
