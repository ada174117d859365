// Player control: which pad drives which player, the switch and summon
// buttons with their latches, the second-pad entry, and the partner summon
// with its refusal rules and its choice of spot in written rooms.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "game/rk/world.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

constexpr std::uint16_t kCtlSwitch = 0x0008, kCtlSummon = 0x0004;  // logical buttons
constexpr std::uint8_t kCtlOptions = 164;

TEST(RkPlayerControl, PadsOfThePlayers) {
    struct Case {
        const char* name;
        std::uint8_t options;
        std::int32_t active;
        std::uint32_t move0, move1;  // before
        std::uint32_t after0, after1;
        std::uint8_t optionsAfter;
    };
    const std::vector<Case> cases = {
        {"one pad: the controlled player gets pad 1", 0x00, 0, 0x1800, 0x0400, 0x1400, 0x0800, 0x00},
        {"one pad, the second player controlled", 0x00, 1, 0x0400, 0xc01, 0x0800, 0x0401, 0x00},
        {"two pads: the bits stay", 0x10, 0, 0x0800, 0x0400, 0x0800, 0x0400, 0x12},
        // The second hero under control on pad 1: the words change hands,
        // the switch latch is set and the selected character flips.
        {"two pads, Vork on pad 1", 0x11, 1, 0x1800, 0x2400, 0x2400, 0x1800, 0x1e},
        {"two pads, Vork on pad 2", 0x14, 1, 0x0400, 0x0800, 0x0400, 0x0800, 0x16},
        {"two pads, Lepo on pad 1", 0x10, 0, 0x0400, 0x0800, 0x0400, 0x0800, 0x12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkWorld w{RkWorld::Blank{}};
        w.save[kCtlOptions] = c.options;
        w.activePlayer = c.active;
        w.players[0].moveFlags = c.move0;
        w.players[1].moveFlags = c.move1;
        w.updatePlayerControl();
        EXPECT_EQ(w.players[0].moveFlags, c.after0);
        EXPECT_EQ(w.players[1].moveFlags, c.after1);
        EXPECT_EQ(w.save[kCtlOptions], c.optionsAfter);
    }
}

TEST(RkPlayerControl, SwitchButton) {
    // Each case runs the control step once per entry of `held` (pad 1's
    // logical buttons; with two pads the controlled player is on pad 1).
    struct Case {
        const char* name;
        std::uint8_t options;
        std::vector<std::uint16_t> held;
        std::function<void(RkWorld&)> setup;
        std::uint8_t optionsAfter;
    };
    const auto none = [](RkWorld&) {};
    const std::vector<Case> cases = {
        {"one pad: a press flips once and latches", 0x00, {kCtlSwitch}, none, 0x0c},
        {"held over three steps: still one flip", 0x00, {kCtlSwitch, kCtlSwitch, kCtlSwitch}, none, 0x0c},
        {"released: the latch goes", 0x00, {kCtlSwitch, 0}, none, 0x04},
        {"pressed again after a release", 0x00, {kCtlSwitch, 0, kCtlSwitch}, none, 0x08},
        {"partner down: no switch",
         0x00,
         {kCtlSwitch},
         [](RkWorld& w) { w.players[1].flagsA = 0x2000000; },
         0x00},
        {"variable byte 3 bit 0x04", 0x00, {kCtlSwitch}, [](RkWorld& w) { w.varBank.set(3, 0x04); }, 0x00},
        {"variable byte 3 bit 0x08", 0x00, {kCtlSwitch}, [](RkWorld& w) { w.varBank.set(3, 0x08); }, 0x00},
        {"during a transition", 0x00, {kCtlSwitch}, [](RkWorld& w) { w.save[159] = 1; }, 0x00},
        {"paused: latched, no flip", 0x00, {kCtlSwitch}, [](RkWorld& w) { w.varBank.set(9, 1); }, 0x08},
        {"one pad keeps bits 0x01 and 0x02", 0x03, {kCtlSwitch}, none, 0x0f},
        {"two pads: a press", 0x10, {kCtlSwitch}, none, 0x1e},
        {"two pads: released clears the latch and 0x01", 0x19, {0}, none, 0x12},
        {"two pads: held", 0x10, {kCtlSwitch, kCtlSwitch}, none, 0x1e},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkWorld w{RkWorld::Blank{}};
        w.save[kCtlOptions] = c.options;
        if (c.options & 0x10) {
            w.players[0].moveFlags = 0x400;
            w.players[1].moveFlags = 0x800;
        }
        c.setup(w);
        for (std::uint16_t h : c.held) {
            w.pads[0].held = h;
            w.updatePlayerControl();
        }
        EXPECT_EQ(w.save[kCtlOptions], c.optionsAfter);
        // The switching bit lives only inside the step.
        EXPECT_EQ(w.players[0].flagsC & 0x100, 0u);
        EXPECT_EQ(w.players[1].flagsC & 0x100, 0u);
    }
}

TEST(RkPlayerControl, CountersAndVariableByteThree) {
    RkWorld w{RkWorld::Blank{}};
    w.summonTicks = 43;
    w.varBank.set(3, 0xff);
    w.updatePlayerControl();
    EXPECT_EQ(w.summonTicks, 44);
    EXPECT_EQ(w.summonCount, 1);
    EXPECT_EQ(w.varBank.get(3), 0xf5);  // 0x02 and 0x08 cleared
    for (int i = 0; i < 4; ++i)
        w.updatePlayerControl();
    EXPECT_EQ(w.summonTicks, 45);  // stops at 45
    EXPECT_EQ(w.summonCount, 3);   // stops at 3
    w.players[0].flagsA = 0x8;
    w.updatePlayerControl();
    EXPECT_EQ(w.summonCount, 0);
    w.players[0].flagsA = 0;
    w.summonTicks = 10;
    w.varBank.set(9, 1);  // paused: the ticks stand still, the count goes on
    w.updatePlayerControl();
    EXPECT_EQ(w.summonTicks, 10);
    EXPECT_EQ(w.summonCount, 1);
    // The other player's flags do not reset the count.
    w.varBank.set(9, 0);
    w.players[1].flagsA = 0x2;
    w.updatePlayerControl();
    EXPECT_EQ(w.summonCount, 2);
}

TEST(RkPlayerControl, SummonButtonActsOncePerPress) {
    // A blank world has no floor, so every summon that gets past the rules
    // is refused: summonResult −1 tells that it ran.
    struct Case {
        const char* name;
        std::uint8_t options;
        std::array<std::uint16_t, 2> pad1, pad2;  // held on the first and the second step
        std::array<std::int32_t, 2> result;
    };
    const std::vector<Case> cases = {
        {"one pad: pressed, then held", 0x00, {kCtlSummon, kCtlSummon}, {0, 0}, {-1, 0}},
        {"one pad: pressed, then released", 0x00, {kCtlSummon, 0}, {0, 0}, {-1, 0}},
        {"two pads: the partner's pad calls", 0x10, {0, 0}, {kCtlSummon, kCtlSummon}, {-1, 0}},
        {"two pads: the controlled player's pad does not", 0x10, {kCtlSummon, 0}, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkWorld w{RkWorld::Blank{}};
        w.save[kCtlOptions] = c.options;
        w.players[0].moveFlags = 0x400;
        w.players[1].moveFlags = 0x800;
        for (std::size_t step = 0; step < 2; ++step) {
            w.summonResult = 0;
            w.pads[0].held = c.pad1[step];
            w.pads[1].held = c.pad2[step];
            w.updatePlayerControl();
            EXPECT_EQ(w.summonResult, c.result[step]) << "step " << step;
        }
        EXPECT_EQ((w.save[kCtlOptions] & 0x20) != 0, (c.pad1[1] | c.pad2[1]) != 0 && c.result[0] != 0);
    }
}

TEST(RkPlayerControl, SecondPadEntry) {
    RkWorld w{RkWorld::Blank{}};
    w.save[kCtlOptions] = 0x2d;
    w.camInitialised = 1;
    w.setSecondPad(true);
    EXPECT_EQ(w.save[kCtlOptions], 0x3d);
    EXPECT_EQ(w.camInitialised, 0);
    w.save[kCtlOptions] = 0xff;
    w.camInitialised = 1;
    w.setSecondPad(false);
    EXPECT_EQ(w.save[kCtlOptions], 0xed);  // 0x10 and 0x02 cleared
    EXPECT_EQ(w.camInitialised, 0);
}

TEST(RkPlayerControl, TheTickRunsTheControlStep) {
    // Pad bit 0x0008 goes through entry 6 of pad 1's button map to the
    // switch button.
    RkWorld w{RkWorld::Blank{}};
    w.save[kRkSaveButtonMapP1 + 12] = 0x08;
    PadInput press;
    press.buttons = 0x0008;
    w.tick(press, PadInput{});
    EXPECT_EQ(w.save[kCtlOptions], 0x0c);
    EXPECT_EQ(w.players[0].moveFlags & 0xc00, 0x400u);
    EXPECT_EQ(w.players[1].moveFlags & 0xc00, 0x800u);
    w.tick(press, PadInput{});
    EXPECT_EQ(w.save[kCtlOptions], 0x0c);
    w.tick(PadInput{}, PadInput{});
    EXPECT_EQ(w.save[kCtlOptions], 0x04);
}

// ---- the summon in written rooms --------------------------------------------

// A closed box room of half size `half` around the origin; its floor lies at
// y = half. The players stand somewhere inside; the tests place them.
BzeFile ctlRoomLevel(std::int16_t half) {
    test::RkLevelWriter level;
    level.addCollision(test::rkBoxRoom(half).write());
    level.stream.chunk(7, {test::rkId(2), test::rkPosition(0, 0, 0)});
    level.stream.chunk(7, {test::rkId(3), test::rkPosition(0, 0, 0)});
    level.stream.end();
    return level.parse();
}

struct RkSummon : ::testing::Test {
    const Scene scene;
    // The camera looks along +z (view direction 0) unless a test turns it.
    void ready(RkWorld& w, V3 lepo) {
        w.players[0].position = lepo;
        w.players[1].position = V3{-5000, 0, 0};
        w.camEye = V3{lepo.x, lepo.y - 300, lepo.z - 500};
        w.camLookA = lepo;
        w.summonTicks = 45;
        w.audio.defs = {{95, 0, 0, 0, 0, 0, 0}};
    }
    static bool refusalSounded(const RkWorld& w) { return w.audio.isPlaying(95, w.players[0].id + 1); }
};

TEST_F(RkSummon, RefusalRules) {
    const BzeFile file = ctlRoomLevel(1000);
    struct Case {
        const char* name;
        std::uint8_t force;
        std::function<void(RkWorld&)> setup;
        bool placed, sound;
    };
    const std::vector<Case> cases = {
        {"45 ticks after the last one", 0, [](RkWorld&) {}, true, false},
        {"44 ticks: refused with the sound", 0, [](RkWorld& w) { w.summonTicks = 44; }, false, true},
        {"44 ticks, quiet", 0,
         [](RkWorld& w) {
             w.summonTicks = 44;
             w.varBank.set(3, 0x10);
         },
         false, false},
        {"paused: silent", 0, [](RkWorld& w) { w.varBank.set(9, 1); }, false, false},
        {"in a transition: silent", 0, [](RkWorld& w) { w.save[159] = 4; }, false, false},
        {"variable byte 3 bit 0x01", 0, [](RkWorld& w) { w.varBank.set(3, 0x01); }, false, true},
        {"variable byte 3 bit 0x02", 0, [](RkWorld& w) { w.varBank.set(3, 0x02); }, false, true},
        {"count 3", 0, [](RkWorld& w) { w.summonCount = 3; }, false, true},
        {"count 2", 0, [](RkWorld& w) { w.summonCount = 2; }, true, false},
        {"the controlled player in a depth zone", 0, [](RkWorld& w) { w.players[0].flagsB = 0x40; }, false,
         true},
        {"the partner down", 0, [](RkWorld& w) { w.players[1].flagsA = 0x2000000; }, false, true},
        {"force 1 skips every rule", 1,
         [](RkWorld& w) {
             w.summonTicks = 0;
             w.summonCount = 3;
             w.varBank.set(3, 0x03);
             w.varBank.set(9, 1);
             w.save[159] = 1;
             w.players[0].flagsB = 0x40;
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkWorld w(file, &scene, nullptr, 0);
        ready(w, V3{0, 1000, 0});
        c.setup(w);
        const std::uint16_t ticksBefore = w.summonTicks;
        EXPECT_EQ(w.summonPartner(c.force), c.placed);
        EXPECT_EQ(w.summonResult, c.placed ? 1 : -1);
        EXPECT_EQ(w.summonTicks, c.placed ? 0 : ticksBefore);
        EXPECT_EQ(w.players[1].position.x, c.placed ? 136 : -5000);
        EXPECT_EQ(refusalSounded(w), c.sound);
    }
}

TEST_F(RkSummon, FirstFreeDirectionWinsOnOpenFloor) {
    // Every direction is free (u = 200000): the first of +256, −256, +768...
    // around the view direction is taken. Spots from python3: D = (sin·500 >> 12,
    // 0, cos·500 >> 12), pulled back 50 of |D| = 499 and scaled by 3277/4096,
    // from 200 above Lepo; the floor lies 200 below that.
    struct Case {
        V3 eye;  // the camera looks from here at Lepo
        V3 spot;
    };
    const Case cases[] = {
        {{0, 700, -500}, {136, 1000, 331}},   // view 0: direction 256
        {{-500, 700, 0}, {331, 1000, -137}},  // view 1024: direction 1280
    };
    const BzeFile file = ctlRoomLevel(1000);
    for (const Case& c : cases) {
        RkWorld w(file, &scene, nullptr, 0);
        ready(w, V3{0, 1000, 0});
        w.camEye = c.eye;
        w.cameraYaw = 0x123;
        RkActor& vork = w.players[1];
        vork.parentId = 0;
        vork.flagsA = 0x4200 | 0x1;
        vork.flagsB = 0x40 | 0x2;
        vork.attachPartIndex = 3;
        ASSERT_TRUE(w.summonPartner(0));
        EXPECT_EQ(std::make_tuple(vork.position.x, vork.position.y, vork.position.z),
                  std::make_tuple(c.spot.x, c.spot.y, c.spot.z));
        EXPECT_EQ(vork.angles[1], 0x123);
        EXPECT_EQ(vork.parentId, -1);
        EXPECT_EQ(vork.attachPartIndex, -1);
        EXPECT_EQ(vork.flagsA, 0x10000001u);
        EXPECT_EQ(vork.flagsB, 0x2u);
        EXPECT_FALSE(refusalSounded(w));
    }
}

TEST_F(RkSummon, ThePartnersEventProgramRuns) {
    const BzeFile file = ctlRoomLevel(1000);
    for (bool withEvent : {false, true}) {
        RkWorld w(file, &scene, nullptr, 0);
        ready(w, V3{0, 1000, 0});
        RkActor& vork = w.players[1];
        vork.eventProgram = 7;
        test::RkProgramAsm mark;
        mark.actionU(2, 0x8, 12).end(static_cast<std::int32_t>(kScriptTrue));
        vork.programs[7] = mark.program();
        vork.eventWords[0] = withEvent ? 0x10000000u : 0u;
        ASSERT_TRUE(w.summonPartner(0));
        // The program runs and the arrival bit is taken back afterwards.
        EXPECT_EQ(vork.flagsC, withEvent ? 0x8u : 0u);
        EXPECT_EQ(vork.flagsA & 0x10000000, withEvent ? 0u : 0x10000000u);
    }
}

TEST_F(RkSummon, BesideAWallTheSpotAvoidsIt) {
    // Lepo 300 from the wall at z = 1000, looking at it: +256 and −256 run
    // into the wall (u below 200000); +768 is the first free direction and
    // wins. Its spot from python3: D = (461, 0, 191).
    const BzeFile file = ctlRoomLevel(1000);
    RkWorld w(file, &scene, nullptr, 0);
    ready(w, V3{0, 1000, 700});
    ASSERT_TRUE(w.summonPartner(0));
    const V3 p = w.players[1].position;
    EXPECT_EQ(std::make_tuple(p.x, p.y, p.z), std::make_tuple(331, 1000, 836));
    EXPECT_GE(1000 - p.z, 60);
    EXPECT_GE(1000 - p.x, 60);
}

TEST_F(RkSummon, CorneredOrFloorlessIsRefused) {
    struct Case {
        const char* name;
        std::int16_t half;  // 0: a world with no collision at all
        std::uint8_t quiet;
    };
    // In a room of half size 150 every direction meets a wall within
    // 150/cos 22.5° ≈ 163: u = (0.8·T.x)² + (0.8·T.z)² stays below 150².
    // The sound plays even when variable byte 3 asks for quiet.
    const Case cases[] = {
        {"cornered", 150, 0},
        {"cornered, quiet asked", 150, 0x10},
        {"no floor anywhere", 0, 0x10},
    };
    const BzeFile small = ctlRoomLevel(150);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RkWorld> w;
        if (c.half != 0) {
            w = std::make_unique<RkWorld>(small, &scene, nullptr, 0);
        } else {
            w = std::make_unique<RkWorld>(RkWorld::Blank{});
        }
        ready(*w, V3{0, c.half, 0});
        w->varBank.set(3, c.quiet);
        EXPECT_FALSE(w->summonPartner(0));
        EXPECT_EQ(w->summonResult, -1);
        EXPECT_EQ(w->players[1].position.x, -5000);
        EXPECT_EQ(w->summonTicks, 45);
        EXPECT_TRUE(refusalSounded(*w));
    }
}

TEST_F(RkSummon, TheActorCommandCallsIt) {
    // V's second form with 0x4000: a summon with force 0 (44 ticks: refused).
    const BzeFile file = ctlRoomLevel(1000);
    RkWorld w(file, &scene, nullptr, 0);
    ready(w, V3{0, 1000, 0});
    test::RkProgramAsm v;
    v.actionV(0x80000000u | 0x4000, 0, 0, 0);
    ScriptCommand cmd = test::lastCommand(v);
    EXPECT_EQ(w.execCommand(w.players[0], cmd), 0u);
    EXPECT_EQ(w.summonResult, 1);
    EXPECT_EQ(w.players[1].position.x, 136);
    w.summonTicks = 44;
    w.summonResult = 0;
    EXPECT_EQ(w.execCommand(w.players[0], cmd), 0u);
    EXPECT_EQ(w.summonResult, -1);
    EXPECT_TRUE(w.unsupported.empty());
}

}  // namespace
}  // namespace tn::game
