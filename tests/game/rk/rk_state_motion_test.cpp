// State motion and steering: the camera cone, the quarter-a-tick turn, the
// wander heading, hover, the dive, speeds and variable references, claims
// and the orbit of a flat parent.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "game/rk/world.h"
#include "support/rk_collision_writer.h"

namespace tn::game {
namespace {

// camLookA − camEye = (9993, 368): atan2 × 2048/π = 1000.004, heading 1000.
void smoHeading1000(RkWorld& w) {
    w.camEye = {0, 0, 0};
    w.camLookA = {9993, 0, 368};
}

struct SmoWorld : ::testing::Test {
    RkWorld world{RkWorld::Blank{}};
    RkActor& actor = world.players[0];
    std::array<std::int32_t, 3> step{};

    bool run(const RkStateRec& rec, bool carried = false) {
        const RkStateRec* s = &rec;
        step = {};
        return world.applyStateMotion(actor, s, carried, step);
    }
};

TEST_F(SmoWorld, CameraHeadingOfTheViewingDirection) {
    smoHeading1000(world);
    EXPECT_EQ(world.cameraHeading(), 1000);
    world.camEye = {100, 0, 100};
    world.camLookA = {100, 0, 50};  // looking along −z
    EXPECT_EQ(world.cameraHeading(), 2048);
}

TEST_F(SmoWorld, TurnActorKeepsTheYawInsideTheCameraCone) {
    struct Case {
        std::int16_t turnRate;
        std::uint8_t varByte5;
        std::int16_t yaw;
        std::int16_t expected;
    };
    // Heading 1000. A negative rate centres the cone on 3048; 0x2005 reads
    // variable byte 5 (−3) × 32 = −96: a reversed cone of half-width 96.
    const std::vector<Case> cases = {
        {256, 0, 1100, 1100},       {256, 0, 1500, 1256},       {256, 0, 3500, 744},
        {256, 0, 1000, 1000},       {-256, 0, 3100, 3100},      {-256, 0, 2500, 2792},
        {0x2005, 0xfd, 3100, 3100}, {0x2005, 0xfd, 3200, 3144}, {0x2005, 0xfd, 2800, 2952},
    };
    smoHeading1000(world);
    for (const Case& c : cases) {
        world.varBank.set(5, c.varByte5);
        actor.angles[1] = c.yaw;
        RkStateRec rec;
        rec.turnRate = c.turnRate;
        EXPECT_EQ(world.turnActor(actor, rec), c.expected) << c.turnRate << " " << c.yaw;
        EXPECT_EQ(actor.angles[1], c.expected);
    }
}

TEST_F(SmoWorld, DesiredTurnIsWorkedOffAQuarterAtATime) {
    actor.desiredTurn = 10;
    const RkStateRec rec;
    std::vector<int> turns;
    for (int tick = 0; tick < 7; ++tick) {
        const std::int16_t before = actor.angles[1];
        ASSERT_TRUE(run(rec));
        turns.push_back(actor.angles[1] - before);
    }
    EXPECT_EQ(turns, (std::vector<int>{2, 2, 1, 1, 1, 3, 0}));
    EXPECT_EQ(actor.desiredTurn, -1);
}

TEST_F(SmoWorld, FixedRateTurnIsClampedToTheTurnStep) {
    actor.desiredTurn = 400;  // quarter 100
    actor.turnStep = 30;
    RkStateRec rec;
    rec.stateFlags = 0x400;
    ASSERT_TRUE(run(rec));
    EXPECT_EQ(actor.angles[1], 30);
    EXPECT_EQ(actor.desiredTurn, 300);
}

TEST_F(SmoWorld, WanderDrawsHeadingAndTimerFromTheRandomState) {
    world.randomState = 12345;
    RkStateRec rec;
    rec.motionFlags = 0x4000000;
    actor.wanderTimer = 0;
    ASSERT_TRUE(run(rec));
    // 12345 × 214013 + 2531011 = 0x...: bits 16..27 = 3488, then the second
    // draw's bits 16..24 = 220 (python3).
    EXPECT_EQ(world.randomState, 1255958651u);
    EXPECT_EQ(actor.wanderTimer, 220);
    // The turn step took its first quarter of the new heading: 3488 is −608,
    // a quarter −152.
    EXPECT_EQ(actor.angles[1], -152);
    ASSERT_TRUE(run(rec));
    EXPECT_EQ(actor.wanderTimer, 219);
    EXPECT_EQ(world.randomState, 1255958651u);
}

TEST_F(SmoWorld, HoverHoldsTheHeightAboveTheGround) {
    const std::vector<std::uint8_t> block = tn::test::rkFloorGrid(8, 1024).write();
    world.collision.readTables(block.data(), block.size());
    struct Case {
        std::int32_t height;  // floor distance below the actor
        std::int32_t expectedY;
    };
    // contactWord 500, lift 8: v = ((580 − 500) >> 6) = 1, or 8 without
    // ground within 600; bob phase 64: (64 − 2048) × 8 >> 12 = −4.
    for (const Case c : {Case{580, 1 - 4}, Case{700, 8 - 4}}) {
        actor.position = {100, -c.height, 300};
        actor.contactWord = 500;
        actor.bobPhase = 0;
        RkStateRec rec;
        rec.motionFlags = 0x20000000;
        rec.lift = 8;
        ASSERT_TRUE(run(rec));
        EXPECT_EQ(step[1], c.expectedY) << c.height;
        EXPECT_EQ(actor.bobPhase, 64);
    }
}

TEST_F(SmoWorld, DiveSlowsThenTurnsToRising) {
    RkStateRec rec;
    rec.aimFlags = 0x1;
    actor.velocity[1] = 2000;
    actor.flagsA = 0x1;  // hit the surface: the dive starts
    std::vector<int> speeds;
    for (int tick = 0; tick < 6; ++tick) {
        ASSERT_TRUE(run(rec));
        speeds.push_back(actor.velocity[1]);
    }
    EXPECT_EQ(speeds, (std::vector<int>{1250, 782, 489, 249, 9, -231}));
    EXPECT_EQ(actor.flagsA & 0x1800000u, 0x800000u);
    EXPECT_EQ(actor.flagsA & 0x200u, 0x200u);
}

TEST_F(SmoWorld, FloatingPitchAndBankLevelOutTheShortWay) {
    // The buoyancy model eases the pitch toward level by 24 and the bank by
    // 16 a tick, on the angles taken signed: a stored 4000 is 96 below level
    // (stick steering stores banks as 12-bit values), 2100 is 1996 below.
    // collideFlags 0x1000 keeps the turn step's own pitch easing out.
    struct Case {
        std::int16_t pitch, bank;
        std::int16_t pitchNext, bankNext;
        int ticksToLevel;  // until both are 0
    };
    const std::vector<Case> cases = {
        {0, 16, 0, 0, 1},                // 16 → 0
        {0, 4080, 0, 0, 1},              // −16 → 0
        {0, 4000, 0, -80, 6},            // −96: 6 ticks of 16
        {0, 2100, 0, -1980, 125},        // −1996: 124 ticks, then 12
        {0, 2048, 0, -2032, 128},        // −2048
        {0, 2047, 0, 2031, 128},         // 2047: 127 ticks, then 15
        {0, -96, 0, -80, 6},             // the same bank stored signed
        {24, 0, 0, 0, 1},                // 24 → 0
        {4072, 0, 0, 0, 1},              // −24 → 0
        {3000, 0, -1072, 0, 46},         // −1096: 45 ticks, then 16
        {1000, 4000, 976, -80, 42},      // 41 ticks of 24, then 16
        {2047, 2049, 2023, -2031, 128},  // 2047 by 24: 86 ticks; −2047 by 16: 128
    };
    RkStateRec rec;
    rec.aimFlags = 0x1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " bank " << c.bank);
        actor.collideFlags = 0x1000;
        actor.angles[0] = c.pitch;
        actor.angles[2] = c.bank;
        ASSERT_TRUE(run(rec));
        EXPECT_EQ(actor.angles[0], c.pitchNext);
        EXPECT_EQ(actor.angles[2], c.bankNext);
        int ticks = 1;
        while ((actor.angles[0] != 0 || actor.angles[2] != 0) && ticks < 5000) {
            ASSERT_TRUE(run(rec));
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticksToLevel);
    }
}

TEST_F(SmoWorld, SpeedTermsFollowFrameStepAndVariableReferences) {
    struct Case {
        std::int16_t speed;
        std::int32_t frameStep;
        std::int32_t expectedZ;
    };
    // 0x2005 reads variable byte 5 (−3); 0x3fff names byte 8191, past the
    // 1024-byte bank, which reads 0.
    const std::vector<Case> cases = {
        {100, 0, 0}, {100, 2, 200}, {0x2005, 2, -6}, {0x3fff, 2, 0}, {0x2005, 0, 0},
    };
    world.varBank.set(5, 0xfd);
    for (const Case& c : cases) {
        world.frameStep = c.frameStep;
        RkStateRec rec;
        rec.motionFlags = 0x400000;
        rec.speed = c.speed;
        actor.desiredTurn = -1;
        ASSERT_TRUE(run(rec));
        EXPECT_EQ(step[2], c.expectedZ) << c.speed << " " << c.frameStep;
    }
}

TEST_F(SmoWorld, ClaimUnitsAreTakenOnceAndRefusedWhenNoneIsLeft) {
    RkStateRec rec;
    rec.stateFlags = 0x100;
    world.claimCount = 0;
    EXPECT_FALSE(run(rec));
    world.claimCount = 1;
    EXPECT_TRUE(run(rec));
    EXPECT_EQ(world.claimCount, 0);
    EXPECT_EQ(actor.claimed, 1);
    EXPECT_TRUE(run(rec));  // held: nothing more is taken
    EXPECT_EQ(world.claimCount, 0);
}

TEST_F(SmoWorld, StopStateZeroesPitchAndBankUnlessKept) {
    RkStateRec rec;
    rec.motionFlags = 0x1;
    actor.angles = {100, 200, 300};
    ASSERT_TRUE(run(rec));
    EXPECT_EQ(actor.angles, (std::array<std::int16_t, 3>{0, 200, 0}));
    actor.angles = {100, 200, 300};
    actor.collideFlags = 0x1000;
    ASSERT_TRUE(run(rec));
    EXPECT_EQ(actor.angles, (std::array<std::int16_t, 3>{100, 200, 300}));
}

TEST_F(SmoWorld, OrbitAroundAFlatParentHasNoSpeed) {
    RkActor& parent = world.players[1];
    parent.boxHigh = {0, 0, 0};  // flat: the speed divisor is 0
    actor.parentId = 1;
    actor.attachOffset = {0, 0, 100};
    world.frameStep = 2;
    RkStateRec rec;
    rec.motionFlags = 0x200;
    rec.param38 = 50;
    actor.desiredTurn = -1;
    ASSERT_TRUE(run(rec));
    // Angle 0 + 0: R = (0 + 10) × 64 = 640; x = ((0 × 640 >> 12) + 32) >> 6 =
    // 0, z = ((4096 × 640 >> 12) + 32) >> 6 = 10.
    EXPECT_EQ(actor.attachYaw, 2048);
    EXPECT_EQ(actor.attachOffset[0], 0);
    EXPECT_EQ(actor.attachOffset[2], 10);
    EXPECT_EQ(actor.contactWord2, 12);
}

TEST_F(SmoWorld, StickSteeringTurnsTowardTheStickRelativeToTheCamera) {
    smoHeading1000(world);
    world.frameStep = 2;
    world.pads[0].axisX = 127;  // full right: atan2(127, 0) = 1024
    RkStateRec rec;
    rec.stateFlags = 0x80000000u;
    rec.motionFlags = 0x2;
    rec.speed = 8;
    actor.angles[1] = 0;
    actor.flagsA = 0x2;  // on the ground: the bank is kept
    ASSERT_TRUE(run(rec));
    // t = 1000 + 1024 = 2024, rel = 2024: the bank moves by at most 120, the
    // request 2024 is taken a quarter (506) at once, the rest stays.
    EXPECT_EQ(actor.angles[2], 120);
    EXPECT_EQ(actor.angles[1], 506);
    EXPECT_EQ(actor.desiredTurn, 2024 - 506);
    // k = (127 × 8 × 2) >> 7 = 15; ceil((2048 − 2024) × 15 / 2048) = 1.
    EXPECT_EQ(step[2], 1);
    // The stick average moves an eighth of the way to 127.
    EXPECT_EQ(world.stickAverage, 0 - ((0 - 127) >> 3));
}

}  // namespace
}  // namespace tn::game
