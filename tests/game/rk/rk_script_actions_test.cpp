// The action letters S, U, Y and _ and the settings they reach (emitters,
// the level effect, the music cue, collision surfaces): each case is a world
// before, one command, and the world after, with expected values worked out
// by hand from the operand.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "support/game_values.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

using test::RkProgramAsm;

using tn::test::Xyz;
using tn::test::xyz;

using test::lastCommand;

// A single blank world serves a whole test, with its first player as the acting actor. Loops that
// reuse it must reset whatever state their rows touch, as the bank test does before each row;
// otherwise one row's writes carry into the next.
struct RkActions : ::testing::Test {
    RkWorld world{RkWorld::Blank{}};
    // Binds to world.players after world is built, because members initialise in declaration
    // order; this declaration must stay below world.
    RkActor& actor = world.players[0];

    // Runs only the assembler's last command, so the same assembler can be reused and chained
    // across calls and still run just the command added last. It returns execCommand's result,
    // which every case here expects to be 0.
    std::uint32_t exec(const RkProgramAsm& a) {
        ScriptCommand c = lastCommand(a);
        return world.execCommand(actor, c);
    }
    // Shorthand for one S action with operation op and operands a and b, built on a fresh
    // assembler.
    std::uint32_t s(std::uint16_t op, std::uint16_t a, std::uint16_t b) {
        RkProgramAsm p;
        return exec(p.actionS(op, a, b));
    }
    // Appends an actor whose serial equals its id and clears activeCacheOwner after the append, as
    // every test here does whenever it adds an actor to world.actors.
    RkActor& addActor(std::int32_t id, std::int16_t entity) {
        RkActor& n = world.actors.emplace_back();
        n.id = id;
        n.entityId = entity;
        n.serial = static_cast<std::uint32_t>(id);
        world.activeCacheOwner = nullptr;
        return n;
    }
};

// Byte writes into the two banks. Every other byte of both banks must stay
// as it was, so each row lists all the bytes it expects to change.
TEST_F(RkActions, BankOperations) {
    using Bytes = std::vector<std::pair<std::size_t, std::uint8_t>>;
    // A row gives the operation and its operands, the bytes set in each bank before the run, and
    // every byte expected to differ from zero afterwards.
    struct Case {
        const char* name;
        std::uint16_t op, a, b;
        // Save bytes are given by their absolute place in the block; an operation's save index b
        // lands at byte b + 88, so b = 10 is byte 98 and b = 4 is byte 92.
        Bytes varsBefore, saveBefore;  // save bytes by their place in the block
        Bytes varsAfter, saveAfter;
        // randomState is reset to 1 before each row, so an expected 1 means no draw was made; one
        // draw from 1 gives 2745024.
        std::uint32_t randomAfter = 1;
        // The names an operation must record as unsupported, such as "S7" when a draw is asked for
        // with a = 0.
        std::set<std::string> unsupported{};
    };
    // Counter rows keep 16 bits, little-endian, over a byte pair. 22 adds 3 to 0xfffe at bytes
    // 88–89: 0x10001 keeps 0x0001, giving bytes 1 and 0. 25 takes 3 from 2 at 92–93: −1 gives
    // 0xffff. 90 adds the counter 0x012c = 300 to byte 93 holding 10: 310 keeps 8 bits, giving 54.
    // 90 also adds byte 93 (10) to the counter at 90–91 (0x00ff): 0x0109 gives bytes 0x09 and
    // 0x01.
    const std::vector<Case> cases = {
        {"1 negates a byte", 1, 0, 5, {{5, 3}}, {}, {{5, 253}}, {}},
        {"1 past the bank", 1, 0, 1024, {}, {}, {}, {}},
        {"3 ors the low byte of a", 3, 0x1f0, 5, {{5, 0x0f}}, {}, {{5, 0xff}}, {}},
        {"4 ors into save byte b + 88", 4, 0x80, 10, {}, {{98, 1}}, {}, {{98, 0x81}}},
        {"4 at 680 is past the block", 4, 0xff, 680, {}, {}, {}, {}},
        {"4 at 0xffa8 never wraps to byte 0", 4, 0xff, 0xffa8, {}, {}, {}, {}},
        {"5 ands", 5, 0x0f, 5, {{5, 0xff}}, {}, {{5, 0x0f}}, {}},
        {"6 ands a save byte", 6, 0x30, 10, {}, {{98, 0xff}}, {}, {{98, 0x30}}},
        {"7 draw 41 mod 10", 7, 10, 6, {}, {}, {{6, 1}}, {}, 2745024},
        {"7 with a = 0 does not draw", 7, 0, 6, {}, {}, {}, {}, 1, {"S7"}},
        {"8 draws into the save bank", 8, 10, 3, {}, {}, {}, {{91, 1}}, 2745024},
        {"8 draws even past the bank", 8, 10, 700, {}, {}, {}, {}, 2745024},
        {"8 with a = 0", 8, 0, 3, {}, {}, {}, {}, 1, {"S8"}},
        {"10 stores the low byte", 10, 0x1234, 7, {}, {}, {{7, 0x34}}, {}},
        {"11 at an even index is a counter", 11, 0x1234, 4, {}, {}, {}, {{92, 0x34}, {93, 0x12}}},
        {"11 at an odd index is a byte", 11, 0x1234, 5, {}, {}, {}, {{93, 0x34}}},
        {"11 at 50 is a byte", 11, 0x1234, 50, {}, {}, {}, {{138, 0x34}}},
        {"12 copies", 12, 3, 4, {{3, 9}}, {}, {{3, 9}, {4, 9}}, {}},
        {"12 from past the bank", 12, 1024, 4, {{4, 7}}, {}, {{4, 7}}, {}},
        {"15 counter and a past the bank", 15, 700, 2, {}, {{90, 0xff}}, {}, {{90, 0x00}, {91, 0x01}}},
        {"15 two values", 15, 3, 0, {}, {{88, 1}, {91, 0xff}}, {}, {{88, 2}, {91, 0}}},
        {"17 variable to save", 17, 5, 9, {{5, 77}}, {}, {{5, 77}}, {{97, 77}}},
        {"17 from past the bank", 17, 1024, 9, {}, {}, {}, {}},
        {"18 save to variable", 18, 9, 5, {}, {{97, 66}}, {{5, 66}}, {{97, 66}}},
        {"18 from past the save bank", 18, 680, 5, {{5, 1}}, {}, {{5, 1}}, {}},
        {"21 adds in 8 bits", 21, 10, 5, {{5, 250}}, {}, {{5, 4}}, {}},
        {"22 adds to a counter", 22, 3, 0, {}, {{88, 0xfe}, {89, 0xff}}, {}, {{88, 1}, {89, 0}}},
        {"22 adds to a byte", 22, 10, 7, {}, {{95, 250}}, {}, {{95, 4}}},
        {"24 subtracts", 24, 5, 5, {{5, 3}}, {}, {{5, 254}}, {}},
        {"25 subtracts from a counter", 25, 3, 4, {}, {{92, 2}}, {}, {{92, 0xff}, {93, 0xff}}},
        {"89 adds a variable", 89, 3, 5, {{3, 200}, {5, 100}}, {}, {{3, 200}, {5, 44}}, {}},
        {"90 counter into a byte",
         90,
         0,
         5,
         {},
         {{88, 0x2c}, {89, 0x01}, {93, 10}},
         {},
         {{88, 0x2c}, {89, 0x01}, {93, 54}}},
        {"90 byte into a counter", 90, 5, 2, {}, {{93, 10}, {90, 0xff}}, {}, {{93, 10}, {90, 0x09}, {91, 1}}},
        {"90 from past the bank", 90, 700, 5, {}, {{93, 10}}, {}, {{93, 10}}},
        {"94 adds a save byte", 94, 9, 5, {{5, 1}}, {{97, 2}}, {{5, 3}}, {{97, 2}}},
        {"106 sets flag bit 9", 106, 9, 1, {}, {}, {}, {{501, 0x02}}},
        {"106 clears flag bit 9", 106, 9, 0, {}, {{501, 0xff}}, {}, {{501, 0xfd}}},
        {"106 bit 1511 is the last", 106, 1511, 1, {}, {}, {}, {{688, 0x80}}},
        {"106 bit 1512 is past the flags", 106, 1512, 1, {}, {}, {}, {}},
        {"136 half of 6010", 136, 0, 7, {}, {{90, 0xbd}, {91, 0x0b}}, {}, {{90, 0xbd}, {91, 0x0b}, {95, 50}}},
        {"136 at 601", 136, 0, 7, {}, {{90, 0x59}, {91, 0x02}}, {}, {{90, 0x59}, {91, 0x02}, {95, 10}}},
        {"136 full at 6010",
         136,
         0,
         7,
         {},
         {{90, 0x7a}, {91, 0x17}},
         {},
         {{90, 0x7a}, {91, 0x17}, {95, 100}}},
        {"136 above 6010", 136, 0, 7, {}, {{90, 0x58}, {91, 0x1b}}, {}, {{90, 0x58}, {91, 0x1b}, {95, 100}}},
    };
    // Rows run one after another on the shared world, so the banks, the random state and the
    // unsupported set are cleared before each row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.varBank = {};
        world.save = {};
        world.randomState = 1;
        world.unsupported.clear();
        for (auto [i, v] : c.varsBefore)
            world.varBank.bytes[i] = v;
        for (auto [i, v] : c.saveBefore)
            world.save.bytes[i] = v;
        // The expected banks start all zero and hold only the listed bytes, so comparing whole
        // arrays fails on any stray write. That is why each row must list every byte it changes,
        // including bytes that merely keep their value.
        RkVarBank vars{};
        RkSaveData save{};
        for (auto [i, v] : c.varsAfter)
            vars.bytes[i] = v;
        for (auto [i, v] : c.saveAfter)
            save.bytes[i] = v;
        // Every S operation returns 0, whether or not it records itself as unsupported.
        EXPECT_EQ(s(c.op, c.a, c.b), 0u);
        // Variable rows keep 8 bits. 1 negates 3 to −3, giving 253. 21 adds 10 to 250: 260 gives
        // 4. 24 takes 5 from 3: −2 gives 254. 89 adds variable 3 (200) to variable 5 (100): 300
        // gives 44.
        EXPECT_EQ(world.varBank.bytes, vars.bytes);
        // Flag bits start at save byte 500. Bit 9 lands in byte 500 + 9 / 8 = 501 with mask 1 <<
        // (9 % 8) = 0x02. Bit 1511 lands in byte 688 with mask 0x80, and bit 1512 would need byte
        // 689, which lies past the flags. 136 stores the counter at 90–91 as a share of 6010
        // scaled to 100 and capped there: 3005 gives 50, 601 gives 10, 7000 gives 100.
        EXPECT_EQ(world.save.bytes, save.bytes);
        EXPECT_EQ(world.randomState, c.randomAfter);
        EXPECT_EQ(world.unsupported, c.unsupported);
    }
}

// The operations on the actor, the camera, the fade and the engine words.
TEST_F(RkActions, WorldAndActorOperations) {
    using Fn = std::function<void(RkWorld&, RkActor&)>;
    // before prepares the row's own world and acting actor; after holds the row's checks.
    struct Case {
        const char* name;
        std::uint16_t op, a, b;
        Fn before, after;
    };
    const Fn none = [](RkWorld&, RkActor&) {};
    // 23 adds a × 16 + b to the yaw: 3 × 16 + 5 = 53, so 100 becomes 153. With a = 0x0800 the turn
    // is 0x8000, which as a signed 16-bit angle reads −32768.
    const std::vector<Case> cases = {
        {"16 routine ticks", 16, 0, 0, [](RkWorld&, RkActor& a) { a.routineTicks = 99; },
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.routineTicks, 0); }},
        {"23 turns by a x 16 + b", 23, 3, 5, [](RkWorld&, RkActor& a) { a.angles[1] = 100; },
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.angles[1], 153); }},
        {"23 wraps at 16 bits", 23, 0x0800, 0, [](RkWorld&, RkActor& a) { a.angles[1] = 0; },
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.angles[1], -32768); }},
        {"34 turns by a signed variable", 34, 0, 7,
         [](RkWorld& w, RkActor& a) {
             // Variable 7 holds 0xfe, read as the signed byte −2. The yaw moves by −2 × 16 = −32,
             // so 100 becomes 68.
             w.varBank.set(7, 0xfe);
             a.angles[1] = 100;
         },
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.angles[1], 68); }},
        {"41 shake from rest", 41, 3, 40, [](RkWorld& w, RkActor&) { w.shakePhase = 9; },
         [](RkWorld& w, RkActor&) {
             // Starting from rest, the phase restarts at 0 and the amplitude takes b = 40.
             EXPECT_EQ(w.shakePhase, 0);
             EXPECT_EQ(w.shakeSpeed, 33);
             EXPECT_EQ(w.shakeAmplitude, 40);
         }},
        {"41 shake while shaking keeps the phase", 41, 3, 40,
         [](RkWorld& w, RkActor&) {
             // A nonzero amplitude marks a shake already running; 41 then keeps phase 9 and
             // replaces only the amplitude.
             w.shakePhase = 9;
             w.shakeAmplitude = 5;
         },
         [](RkWorld& w, RkActor&) {
             EXPECT_EQ(w.shakePhase, 9);
             EXPECT_EQ(w.shakeAmplitude, 40);
         }},
        // d = 1000 + (400 + 200) / 4 = 1150; amplitude 100 - 115000 / 2048 = 100 - 56.
        {"49 distance shake", 49, 2, 100,
         [](RkWorld& w, RkActor& a) {
             // The distance is the largest axis plus a quarter of the other two by size: 1000 +
             // (400 + 200) / 4 = 1150, which scales b = 100 down to 44.
             a.position = {1000, -400, 200};
             w.shakePhase = 3;
         },
         [](RkWorld& w, RkActor&) {
             EXPECT_EQ(w.shakePhase, 0);
             EXPECT_EQ(w.shakeSpeed, 22);
             EXPECT_EQ(w.shakeAmplitude, 44);
         }},
        {"49 beyond 2047", 49, 2, 100,
         [](RkWorld&, RkActor& a) {
             // 2000 + 200 / 4 = 2050 lies past 2047, so there is no shake at all: amplitude and
             // speed are both 0.
             a.position = {2000, 200, 0};
         },
         [](RkWorld& w, RkActor&) {
             EXPECT_EQ(w.shakeAmplitude, 0);
             EXPECT_EQ(w.shakeSpeed, 0);
         }},
        {"50 fade colour", 50, 0x1ab, 2, none,
         [](RkWorld& w, RkActor&) {
             // b = 2 picks the third component, and only the low byte 0xab of a is stored; b = 3
             // is past the three components and stores nothing.
             EXPECT_EQ(w.fadeRgb, (std::array<std::uint8_t, 3>{0, 0, 0xab}));
         }},
        {"50 past the colour", 50, 0x1ab, 3, none,
         [](RkWorld& w, RkActor&) { EXPECT_EQ(w.fadeRgb, (std::array<std::uint8_t, 3>{})); }},
        {"51 fade out", 51, 0, 0, none,
         [](RkWorld& w, RkActor&) {
             // A fade out starts at full level 4096 with progress 0; a fade in, below, has the two
             // swapped. Both step by 256, and any other a leaves the fade state at 0.
             EXPECT_EQ(w.fadeState, 1);
             EXPECT_EQ(w.fadeStep, 256);
             EXPECT_EQ(w.fadeProgress, 0);
             EXPECT_EQ(w.fadeLevel, 4096);
         }},
        {"51 fade in", 51, 1, 0, none,
         [](RkWorld& w, RkActor&) {
             EXPECT_EQ(w.fadeState, 2);
             EXPECT_EQ(w.fadeStep, 256);
             EXPECT_EQ(w.fadeProgress, 4096);
             EXPECT_EQ(w.fadeLevel, 0);
         }},
        {"51 other", 51, 2, 0, none, [](RkWorld& w, RkActor&) { EXPECT_EQ(w.fadeState, 0); }},
        {"52 flash", 52, 0, 0, none,
         [](RkWorld& w, RkActor&) {
             // A flash uses state 0x41 and steps four times as fast as a fade, 1024 against 256.
             EXPECT_EQ(w.fadeState, 0x41);
             EXPECT_EQ(w.fadeStep, 1024);
             EXPECT_EQ(w.fadeLevel, 4096);
         }},
        {"53 hurts the active player", 53, 7, 0, [](RkWorld& w, RkActor&) { w.activePlayer = 1; },
         [](RkWorld& w, RkActor& a) {
             // The damage goes to the active player, players[1], not to the acting actor; the
             // acting actor gets flagsB 2 instead. lookBlock becomes 30.
             EXPECT_EQ(w.players[1].pendingDamage, 7);
             EXPECT_EQ(w.players[1].flagsA, 0x4000000u);
             EXPECT_EQ(w.lookBlock, 30);
             EXPECT_EQ(a.flagsB, 2u);
         }},
        {"53 blocked by lookBlock", 53, 7, 0, [](RkWorld& w, RkActor&) { w.lookBlock = 1; },
         [](RkWorld& w, RkActor& a) {
             // A nonzero lookBlock stops the hit entirely and is left as it was.
             EXPECT_EQ(w.players[0].pendingDamage, 0);
             EXPECT_EQ(w.lookBlock, 1);
             EXPECT_EQ(a.flagsB, 0u);
         }},
        {"53 blocked by bit 31", 53, 7, 0, [](RkWorld&, RkActor& a) { a.flagsA = 0x80000000u; },
         [](RkWorld& w, RkActor& a) {
             // With bit 31 of the acting actor's flagsA set, nothing is done and lookBlock stays
             // 0.
             EXPECT_EQ(a.pendingDamage, 0);
             EXPECT_EQ(w.lookBlock, 0);
         }},
        {"55 then 54", 55, 0, 0, [](RkWorld& w, RkActor&) { w.cameraControl = 1; },
         [](RkWorld& w, RkActor&) { EXPECT_EQ(w.cameraControl, 0x2001u); }},
        {"54 clears", 54, 0, 0, [](RkWorld& w, RkActor&) { w.cameraControl = 0x2001; },
         [](RkWorld& w, RkActor&) { EXPECT_EQ(w.cameraControl, 1u); }},
        {"64 sets", 64, 0, 0, none, [](RkWorld& w, RkActor&) { EXPECT_EQ(w.cameraControl, 0x200000u); }},
        {"65 clears", 65, 0, 0, [](RkWorld& w, RkActor&) { w.cameraControl = 0x200010; },
         [](RkWorld& w, RkActor&) { EXPECT_EQ(w.cameraControl, 0x10u); }},
        {"70 72 74", 72, 0, 0, [](RkWorld& w, RkActor&) { w.cameraControl = 0x5; },
         [](RkWorld& w, RkActor&) { EXPECT_EQ(w.cameraControl, 0x15u); }},
        {"75 message frame", 75, 0x1ff, 19, none,
         [](RkWorld& w, RkActor&) {
             // a = 0x1ff puts 0x80 in the first half of frame 19 and the low byte 0xff in the
             // second half; b = 20 lies past the frames, and no frame changes.
             EXPECT_EQ(w.messageFrameState[19].first, 0x80);
             EXPECT_EQ(w.messageFrameState[19].second, 0xff);
         }},
        {"75 past the frames", 75, 1, 20, none,
         [](RkWorld& w, RkActor&) {
             for (const auto& f : w.messageFrameState)
                 EXPECT_EQ(f.first, 0);
         }},
        {"80 scale from two variables", 80, 3, 4,
         [](RkWorld& w, RkActor&) {
             w.varBank.set(3, 1);
             w.varBank.set(4, 2);
         },
         [](RkWorld&, RkActor& a) {
             EXPECT_EQ(a.scale, (std::array<std::int16_t, 3>{4128, 4128, 4128}));
         }},
        {"80 past the bank", 80, 3, 1024, none,
         [](RkWorld&, RkActor& a) {
             // Index 1024 lies past the variable bank, so the scale keeps its 4096 on each axis.
             EXPECT_EQ(a.scale, (std::array<std::int16_t, 3>{4096, 4096, 4096}));
         }},
        {"82 picks a box", 82, 1, 2, [](RkWorld&, RkActor& a) { a.boxes.resize(2); },
         [](RkWorld&, RkActor& a) {
             // a = 1 names the second of two boxes. Choosing a box other than the current one sets
             // both pending and snap.
             EXPECT_EQ(a.boxIndex, 1);
             EXPECT_EQ(a.boxPending, 1);
             EXPECT_EQ(a.boxSnap, 1);
         }},
        {"82 the same box", 82, 0, 2, [](RkWorld&, RkActor& a) { a.boxes.resize(2); },
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.boxPending, 0); }},
        {"82 past the boxes", 82, 2, 2, [](RkWorld&, RkActor& a) { a.boxes.resize(2); },
         [](RkWorld&, RkActor& a) {
             // a = 2 is past the two boxes, so the index and pending flag stay as they were.
             EXPECT_EQ(a.boxIndex, 0);
             EXPECT_EQ(a.boxPending, 0);
         }},
        {"83 part 0", 83, 0, 0, none, [](RkWorld&, RkActor& a) { EXPECT_EQ(a.attachPartIndex, 0); }},
        {"87 faces the camera", 87, 0, 0,
         [](RkWorld& w, RkActor& a) {
             // 87 drops pitch and roll, takes the camera's yaw, and clears lookState.
             a.angles = {5, 6, 7};
             w.cameraYaw = 0x0c00;
             w.lookState = 3;
         },
         [](RkWorld& w, RkActor& a) {
             EXPECT_EQ(a.angles, (std::array<std::int16_t, 3>{0, 0x0c00, 0}));
             EXPECT_EQ(w.lookState, 0);
         }},
        {"88 variable scale", 88, 0x1ff, 0, none,
         [](RkWorld& w, RkActor&) { EXPECT_EQ(w.variableScale, -1); }},
        {"106 with the actor's save bit", 106, 0xffff, 1, [](RkWorld&, RkActor& a) { a.saveBit = 17; },
         [](RkWorld& w, RkActor&) { EXPECT_EQ(w.save[502], 0x02); }},
        {"109", 109, 0xbeef, 0, none, [](RkWorld& w, RkActor&) { EXPECT_EQ(w.engineWordA, 0xbeef); }},
        {"117", 117, 0xcafe, 0, none, [](RkWorld& w, RkActor&) { EXPECT_EQ(w.engineWordB, 0xcafe); }},
        {"119", 119, 0, 0, none, [](RkWorld& w, RkActor&) { EXPECT_EQ(w.engineFlag, 1); }},
        {"121", 121, 0, 0, none, [](RkWorld& w, RkActor&) { EXPECT_EQ(w.camFlags, 0x80u); }},
        {"120", 120, 0, 0, [](RkWorld& w, RkActor&) { w.camFlags = 0x81; },
         [](RkWorld& w, RkActor&) { EXPECT_EQ(w.camFlags, 1u); }},
        {"126", 126, 0x1fe, 0, none, [](RkWorld& w, RkActor&) { EXPECT_EQ(w.pauseValue, 0xfe); }},
        {"127 on itself by entity", 127, 0x1aa, 2, none,
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.tag56, 0xaa); }},
        {"128 push wraps at 16 bits", 128, 0x8000, 3,
         [](RkWorld&, RkActor& a) {
             // Each axis sum wraps at 16 bits: 1 + 0x8000 = 0x8001, which reads −32767.
             a.push = {1, 2, 0x7fff};
         },
         [](RkWorld&, RkActor& a) {
             EXPECT_EQ(a.push, (std::array<std::int16_t, 3>{-32767, 2, -32766}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row builds a new world, so one row's setup and effects cannot reach later rows. The
        // shared world is not used in this loop.
        auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
        RkActor& a = w->players[0];
        c.before(*w, a);
        RkProgramAsm p;
        ScriptCommand cmd = lastCommand(p.actionS(c.op, c.a, c.b));
        EXPECT_EQ(w->execCommand(a, cmd), 0u);
        c.after(*w, a);
        // None of these operations may record itself as unsupported.
        EXPECT_EQ(w->unsupported, std::set<std::string>{});
    }
}

TEST_F(RkActions, UnknownAndDeferredOperations) {
    struct Case {
        const char* name;
        std::uint16_t op, a, b;
        std::set<std::string> unsupported;
    };
    // Unknown operations are recorded as "S" plus the operation in decimal, up to "S65535". 0 and
    // 134 do nothing and record nothing. The message operations also do nothing when there is no
    // message actor, even with b past the bank.
    const std::vector<Case> cases = {
        {"no-op 0", 0, 1, 2, {}},
        {"no-op 134", 134, 1, 2, {}},
        {"unknown 2", 2, 0, 0, {"S2"}},
        {"unknown 137", 137, 0, 0, {"S137"}},
        {"above 138", 139, 0, 0, {"S139"}},
        {"highest", 0xffff, 0, 0, {"S65535"}},
        {"message 30 without a message actor", 30, 4, 0, {}},
        {"message 32 without a message actor", 32, 0, 4, {}},
        {"message 32 past the bank", 32, 0, 1024, {}},
        {"six messages 69 without a message actor", 69, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The set is shared across rows, so it is cleared before each one.
        world.unsupported.clear();
        EXPECT_EQ(s(c.op, c.a, c.b), 0u);
        EXPECT_EQ(world.unsupported, c.unsupported);
    }
    // Any other letter reaching execution is named and returns 0.
    world.unsupported.clear();
    RkProgramAsm p;
    // A letter outside the action letters is recorded by the letter itself.
    EXPECT_EQ(exec(p.command('a', {1, 2})), 0u);
    EXPECT_EQ(world.unsupported, std::set<std::string>{"a"});
}

// U on the actor itself (selector 12): flag words, values and the claim.
TEST_F(RkActions, ActorWrites) {
    using Fn = std::function<void(RkWorld&, RkActor&)>;
    // op picks the field and value is the full 32-bit operand; the loop fixes the selector at 12.
    struct Case {
        const char* name;
        std::uint32_t op, value;
        Fn before, after;
    };
    const Fn none = [](RkWorld&, RkActor&) {};
    // Velocity rows read the low 16 bits as signed and multiply by 16: 0xffff gives −16, 0x12345
    // gives 0x2345 × 16 = 144464, 0x8000 gives −524288. 12, 17, 18 and 23 keep the low 16 bits, so
    // 0x18000 gives entity −32768. 13 keeps 12 bits, so 0x1234 gives 0x234.
    const std::vector<Case> cases = {
        {"0 flagsA or", 0, 0x11, [](RkWorld&, RkActor& a) { a.flagsA = 0x100; },
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.flagsA, 0x111u); }},
        {"1 flagsB or", 1, 0x11, none, [](RkWorld&, RkActor& a) { EXPECT_EQ(a.flagsB, 0x11u); }},
        {"2 flagsC or", 2, 0x11, none, [](RkWorld&, RkActor& a) { EXPECT_EQ(a.flagsC, 0x11u); }},
        {"3 flagsA and not", 3, 0x11, [](RkWorld&, RkActor& a) { a.flagsA = 0x111; },
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.flagsA, 0x100u); }},
        {"4 flagsB and not", 4, 0x1, [](RkWorld&, RkActor& a) { a.flagsB = 0x3; },
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.flagsB, 0x2u); }},
        {"5 flagsC and not", 5, 0x80000000, [](RkWorld&, RkActor& a) { a.flagsC = 0x80000001; },
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.flagsC, 0x1u); }},
        {"6 kind or", 6, 0x4, none, [](RkWorld&, RkActor& a) { EXPECT_EQ(a.kindFlags, 0x4u); }},
        {"7 move or", 7, 0x4, none, [](RkWorld&, RkActor& a) { EXPECT_EQ(a.moveFlags, 0x4u); }},
        {"8 collide or", 8, 0x4, none, [](RkWorld&, RkActor& a) { EXPECT_EQ(a.collideFlags, 0x4u); }},
        {"9 kind and not", 9, 0x4, [](RkWorld&, RkActor& a) { a.kindFlags = 0x6; },
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.kindFlags, 0x2u); }},
        {"10 move and not", 10, 0x4, [](RkWorld&, RkActor& a) { a.moveFlags = 0x6; },
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.moveFlags, 0x2u); }},
        {"11 collide and not", 11, 0x4, [](RkWorld&, RkActor& a) { a.collideFlags = 0x6; },
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.collideFlags, 0x2u); }},
        {"12 contact word", 12, 0x12345678, none,
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.contactWord, 0x5678); }},
        {"13 yaw keeps 12 bits", 13, 0x1234, none,
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.angles[1], 0x234); }},
        {"14 velocity x", 14, 0xffff, none,
         [](RkWorld&, RkActor& a) {
             EXPECT_EQ(a.velocity, (std::array<std::int32_t, 3>{-16, 0, 0}));
         }},
        {"15 velocity y", 15, 0x12345, none,
         [](RkWorld&, RkActor& a) {
             EXPECT_EQ(a.velocity, (std::array<std::int32_t, 3>{0, 144464, 0}));
         }},
        {"16 velocity z", 16, 0x8000, none,
         [](RkWorld&, RkActor& a) {
             EXPECT_EQ(a.velocity, (std::array<std::int32_t, 3>{0, 0, -524288}));
         }},
        {"17 tag 69", 17, 0xabcd1234, none, [](RkWorld&, RkActor& a) { EXPECT_EQ(a.tag69, 0x1234); }},
        {"18 entity", 18, 0x18000, none, [](RkWorld&, RkActor& a) { EXPECT_EQ(a.entityId, -32768); }},
        {"20 claims a unit", 20, 0, [](RkWorld& w, RkActor&) { w.claimCount = 2; },
         [](RkWorld& w, RkActor& a) {
             // A claim takes one unit from the world's count (2 becomes 1) and marks the actor. An
             // actor that already holds a claim, or a world with none left, changes nothing.
             EXPECT_EQ(w.claimCount, 1);
             EXPECT_EQ(a.claimed, 1);
         }},
        {"20 holds one already", 20, 0,
         [](RkWorld& w, RkActor& a) {
             w.claimCount = 2;
             a.claimed = 1;
         },
         [](RkWorld& w, RkActor&) { EXPECT_EQ(w.claimCount, 2); }},
        {"20 none left", 20, 0, none,
         [](RkWorld& w, RkActor& a) {
             EXPECT_EQ(w.claimCount, 0);
             EXPECT_EQ(a.claimed, 0);
         }},
        {"23 view distance", 23, 0x10203, none,
         [](RkWorld&, RkActor& a) { EXPECT_EQ(a.viewDistance, 0x0203); }},
        {"24 third event word or", 24, 0x30,
         [](RkWorld&, RkActor& a) {
             // Only the third event word is touched: 3 | 0x30 = 0x33.
             a.eventWords = {1, 2, 3};
         },
         [](RkWorld&, RkActor& a) {
             EXPECT_EQ(a.eventWords, (std::array<std::uint32_t, 3>{1, 2, 0x33}));
         }},
        {"25 third event word and not", 25, 0x1,
         [](RkWorld&, RkActor& a) {
             // 3 & ~1 = 2, and the first two words keep 1.
             a.eventWords = {1, 1, 3};
         },
         [](RkWorld&, RkActor& a) {
             EXPECT_EQ(a.eventWords, (std::array<std::uint32_t, 3>{1, 1, 2}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
        RkActor& a = w->players[0];
        c.before(*w, a);
        RkProgramAsm p;
        // Selector 12 names the acting actor itself.
        ScriptCommand cmd = lastCommand(p.actionU(c.op, c.value, 12));
        EXPECT_EQ(w->execCommand(a, cmd), 0u);
        c.after(*w, a);
        EXPECT_EQ(w->unsupported, std::set<std::string>{});
    }
}

// The entity form of U needs the selector to find a first target; then it
// writes every active actor of the entity, finished ones included.
TEST_F(RkActions, EntityFormNeedsAFirstTarget) {
    // Two actors of entity 40 and one of entity 41, all added after the acting player.
    RkActor& a = addActor(5, 40);
    RkActor& b = addActor(6, 40);
    RkActor& other = addActor(7, 41);
    // b is finished, yet it is still written once the selector has found a first target.
    b.flagsA = kRkFlagsAFinished;
    RkProgramAsm p;
    // Selector bit 0x20000000 with entity 40 ors 0x10 into flagsB of each actor of that entity.
    exec(p.actionU(1, 0x10, 0x20000000 | 40));
    EXPECT_EQ(a.flagsB, 0x10u);
    EXPECT_EQ(b.flagsB, 0x10u);
    EXPECT_EQ(other.flagsB, 0u);

    // Every actor of entity 40 finished: the selector finds none, so nothing
    // is written even though the entity has actors.
    a.flagsA = kRkFlagsAFinished;
    // Both actors of entity 40 are now finished, so the 0x20 must land on neither of them.
    exec(p.actionU(1, 0x20, 0x20000000 | 40));
    EXPECT_EQ(a.flagsB, 0x10u);
    EXPECT_EQ(b.flagsB, 0x10u);
    // No actor of entity 42 at all.
    exec(p.actionU(0, 0x1, 42));
    // Entity 42 has no actor, so the acting actor's own flagsA must stay clear.
    EXPECT_EQ(actor.flagsA, 0u);
    EXPECT_EQ(world.unsupported, std::set<std::string>{});

    struct Case {
        std::uint32_t op;
        std::set<std::string> unsupported;
    };
    // On selector 12, operations 19, 21, 27, 31 and 0xffffffff are recorded as "U" plus the
    // decimal code; 22 and 26 run without being recorded.
    for (const Case& c : std::vector<Case>{{19, {"U19"}},
                                           {21, {"U21"}},
                                           {22, {}},
                                           {26, {}},
                                           {27, {"U27"}},
                                           {31, {"U31"}},
                                           {0xffffffff, {"U4294967295"}}}) {
        // Clears the shared set before each row.
        world.unsupported.clear();
        exec(p.actionU(c.op, 1, 12));
        EXPECT_EQ(world.unsupported, c.unsupported) << c.op;
    }
}

// Y: the first class-33 child of the actor; code 5 finishes and releases it.
TEST_F(RkActions, ChildRelease) {
    // Class 33 but with no parent, so it is not a child of the acting actor.
    RkActor& notChild = addActor(5, 40);
    notChild.actorClass = 33;
    // A child, but not of class 33.
    RkActor& wrongClass = addActor(6, 40);
    wrongClass.parentId = actor.id;
    // The first class-33 child, the one code 5 acts on.
    RkActor& child = addActor(7, 40);
    child.parentId = actor.id;
    child.actorClass = 33;
    // A second class-33 child, which the first command must leave alone.
    RkActor& second = addActor(8, 40);
    second.parentId = actor.id;
    second.actorClass = 33;
    RkProgramAsm p;
    EXPECT_EQ(exec(p.actionY(5)), 0u);
    EXPECT_EQ(child.flagsA, kRkFlagsAFinished);
    // Released: the parent becomes −1 and flagsA becomes exactly the finished flag.
    EXPECT_EQ(child.parentId, -1);
    EXPECT_EQ(second.flagsA, 0u);
    EXPECT_EQ(second.parentId, actor.id);
    EXPECT_EQ(wrongClass.parentId, actor.id);
    EXPECT_EQ(notChild.flagsA, 0u);

    // Another code is a transition key for the (now first) child.
    second.transitions = {{4, {}}, {7, {9, 0, 0, 0, 0}}};
    second.states.resize(2);
    second.states[1].id = 9;
    // The child released before has parent −1, so second is now the first class-33 child of the
    // acting actor.
    exec(p.actionY(7));
    EXPECT_EQ(second.transitionIndex, 1);
    EXPECT_EQ(second.stateIndex, 1);
    // Taking a transition does not release the child.
    EXPECT_EQ(second.parentId, actor.id);
}

// _: camera points, control bits and the tuning values.
TEST_F(RkActions, CameraPointsAndTuning) {
    using Fn = std::function<void(RkWorld&)>;
    // flags picks the parts of the _ command; x, k and z are its three value words; the control
    // fields hold the whole cameraControl word before and after.
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::int32_t x, k, z;
        std::uint32_t controlBefore, controlAfter;
        Fn after;
    };
    const Fn none = [](RkWorld&) {};
    // The values bit 0x100000 resets the tuning to.
    const std::array<std::int32_t, 12> defaults{1200, 1200, 500, 20, 400, 50, 300, 300, 30, 10, 15, 400};
    // Point A sets control 0x400 and point B sets 0x800. Bit 4 clears 0x4400 (0xffffffff becomes
    // 0xffffbbff) and bit 8 clears 0x8800. With 1 and 4 together, A is still set. Coordinates keep
    // the low 16 bits, sign-extended: 0x1ffff gives −1 and 0x18000 gives −32768. A tuning value
    // takes k whole (0x12345), and only the first tuning bit found is applied.
    const std::vector<Case> cases = {
        {"point A", 0x1 | 0x20, 10, 20, -30, 0, 0x4400,
         [](RkWorld& w) {
             EXPECT_EQ(xyz(w.cameraPointA), (Xyz{10, 20, -30}));
         }},
        {"point A low halves sign-extended", 0x1 | 0x40, 0x1ffff, 0x18000, 0x7fff, 0, 0x10400,
         [](RkWorld& w) {
             EXPECT_EQ(xyz(w.cameraPointA), (Xyz{-1, -32768, 32767}));
             EXPECT_EQ(w.cameraTuning[2], 500);
         }},
        {"point B", 0x2 | 0x20 | 0x40, 1, 2, 3, 0, 0x8808,
         [](RkWorld& w) {
             EXPECT_EQ(xyz(w.cameraPointB), (Xyz{1, 2, 3}));
         }},
        {"4 drops point A", 0x4, 0, 0, 0, 0xffffffff, 0xffffbbff, none},
        {"8 drops point B", 0x8, 0, 0, 0, 0xffffffff, 0xffff77ff, none},
        {"point A set wins over 4", 0x1 | 0x4, 0, 0, 0, 0, 0x400, none},
        {"0x20000000", 0x20000000, 0, 0, 0, 0, 0x20, none},
        {"0x40000000 with K", 0x40000000, 0, 7, 0, 0, 0x80000, none},
        {"0x40000000 without K", 0x40000000, 0, 0, 0, 0x80001, 0x1, none},
        {"tuning 2", 0x8000, 0, 0x12345, 0, 0, 0, [](RkWorld& w) { EXPECT_EQ(w.cameraTuning[2], 0x12345); }},
        {"first bit wins", 0x8000 | 0x4000000, 0, 9, 0, 0, 0,
         [](RkWorld& w) {
             EXPECT_EQ(w.cameraTuning[2], 9);
             EXPECT_EQ(w.cameraTuning[11], 400);
         }},
        {"tuning 11", 0x4000000, 0, -9, 0, 0, 0, [](RkWorld& w) { EXPECT_EQ(w.cameraTuning[11], -9); }},
        {"tuning 6 after the empty 0x80000 bit", 0x200000, 0, 8, 0, 0, 0,
         [](RkWorld& w) { EXPECT_EQ(w.cameraTuning[6], 8); }},
        {"0x80000 stops the search", 0x80000 | 0x200000, 0, 8, 0, 0, 0,
         [](RkWorld& w) { EXPECT_EQ(w.cameraTuning[6], 300); }},
        {"any of 0x7c00 ends the command", 0x8000 | 0x400, 0, 8, 0, 0, 0,
         [](RkWorld& w) { EXPECT_EQ(w.cameraTuning[2], 500); }},
        {"tuning 0 and 1", 0x8000000, 0, 77, 0, 0, 0,
         [](RkWorld& w) {
             EXPECT_EQ(w.cameraTuning[0], 77);
             EXPECT_EQ(w.cameraTuning[1], 77);
         }},
        {"defaults", 0x100000, 0, 0, 0, 0, 0,
         [defaults](RkWorld& w) {
             EXPECT_EQ(w.cameraTuning, defaults);
             EXPECT_EQ(w.cameraBlend, 4096);
             EXPECT_EQ(w.camSplitTicks, 0);
         }},
        {"0x80 masks the control", 0x80, 0, 0, 0, 0xffffffff, 0xffee23d7, none},
        {"0x100", 0x100, 0, 0, 0, 0x1, 0x100001, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
        w->cameraControl = c.controlBefore;
        // Entries 0 and 1 differ from the defaults, and blend and split ticks start at 5, so the
        // defaults row shows every one of them being reset.
        w->cameraTuning = {1, 1, 500, 20, 400, 50, 300, 300, 30, 10, 15, 400};
        w->cameraBlend = 5;
        w->camSplitTicks = 5;
        RkProgramAsm p;
        ScriptCommand cmd = lastCommand(p.camera(c.flags, c.x, c.k, c.z));
        EXPECT_EQ(w->execCommand(w->players[0], cmd), 0u);
        EXPECT_EQ(w->cameraControl, c.controlAfter);
        c.after(*w);
        EXPECT_EQ(w->unsupported, std::set<std::string>{});
    }

    // With bit 31 the point is the position of the actor the selector names;
    // with no such actor the command does nothing at all.
    actor.position = {5, 6, 7};
    RkProgramAsm p;
    // Bit 31 with selector 12 makes point A the acting actor's position. Control 0x420 is point
    // A's 0x400 plus 0x20 from bit 0x20000000.
    exec(p.camera(0x80000001u | 0x20000000, 0, 0, 12));
    EXPECT_EQ(xyz(world.cameraPointA), (Xyz{5, 6, 7}));
    EXPECT_EQ(world.cameraControl, 0x420u);
    world.cameraControl = 0;
    // Selector 99 names no actor, so even bit 0x20000000 leaves the control at 0 and point B stays
    // at the origin.
    exec(p.camera(0x80000002u | 0x20000000, 0, 0, 99));
    EXPECT_EQ(world.cameraControl, 0u);
    EXPECT_EQ(xyz(world.cameraPointB), (Xyz{0, 0, 0}));
    // Bit 0x10000000 snaps the camera behind the active player: 100 units
    // behind its yaw at look height 300, all motion stopped.
    world.activePlayer = 1;
    // With yaw 1024 the pivot lands 100 back along x and 300 up in y, at (900, 1700, 3000). The
    // look point keeps the player's x and z and is 300 up.
    world.players[1].position = {1000, 2000, 3000};
    world.players[1].angles[1] = 1024;
    world.camVelocity = {7, 8, 9};
    world.camFlags = 0x17f;
    exec(p.camera(0x10000000, 0, 0, 0));
    EXPECT_EQ(xyz(world.camPivot), (Xyz{900, 1700, 3000}));
    EXPECT_EQ(xyz(world.camLookA), (Xyz{1000, 1700, 3000}));
    EXPECT_EQ(xyz(world.camVelocity), (Xyz{0, 0, 0}));
    // Flags 0x17f become 0x184 once the snap stops all camera motion.
    EXPECT_EQ(world.camFlags, 0x184u);
    EXPECT_EQ(world.unsupported, std::set<std::string>{});
}

// S 118: one setting of the actor's emitter.
TEST_F(RkActions, EmitterSettings) {
    using Fn = std::function<void(RkWorld&)>;
    // op's low byte picks the setting and its high byte the component, axis or channel; value is
    // the 16-bit operand.
    struct Case {
        const char* name;
        std::uint16_t op, value;
        Fn before, after;
    };
    const Fn none = [](RkWorld&) {};
    // For colours and vectors the high byte works as a mask. 0x1 writes the low byte 0xff into
    // component 0 of colour A and keeps 100 and 255. 0x6 writes components 1 and 2 of colour B.
    // 0x5 writes pull x and z (0xfffd gives −3). 0x2 writes origin y.
    const std::vector<Case> cases = {
        {"colour A first component", 0x101, 0x1ff, none,
         [](RkWorld& w) {
             EXPECT_EQ(w.emitters[3].colourA, (std::array<std::uint8_t, 3>{0xff, 100, 255}));
         }},
        {"colour B last two", 0x602, 9, none,
         [](RkWorld& w) {
             EXPECT_EQ(w.emitters[3].colourB, (std::array<std::uint8_t, 3>{0, 9, 9}));
         }},
        // (100 - 0) / 10 = 10 and (40 - 100) / (20 - 10) = -6.
        {"total frames recomputes the ramps", 3, 20,
         [](RkWorld& w) { w.emitters[3].channels[0] = {0, 100, 40, 10, 0, 0}; },
         [](RkWorld& w) {
             // The ramps are recomputed from the new total of 20 frames: (100 − 0) / 10 = 10
             // before the middle frame and (40 − 100) / (20 − 10) = −6 after it.
             EXPECT_EQ(w.emitters[3].totalFrames, 20);
             EXPECT_EQ(w.emitters[3].channels[0].firstStep, 10);
             EXPECT_EQ(w.emitters[3].channels[0].secondStep, -6);
             EXPECT_EQ(w.emitters[3].channels[1].secondStep, 0);
         }},
        {"burst", 4, 0x1234, none, [](RkWorld& w) { EXPECT_EQ(w.emitters[3].burstCount, 0x34); }},
        {"speed", 5, 0xfff0, none, [](RkWorld& w) { EXPECT_EQ(w.emitters[3].emitSpeed, -16); }},
        {"spread", 6, 7, none, [](RkWorld& w) { EXPECT_EQ(w.emitters[3].spreadAngle, 7); }},
        {"damping", 12, 8, none, [](RkWorld& w) { EXPECT_EQ(w.emitters[3].extraB, 8); }},
        {"owner moves to emitter 5", 7, 5, [](RkWorld& w) { w.emitters[9].owner = 7; },
         [](RkWorld& w) {
             // Value 5: the actor lets go of emitter 3 and of every other emitter it owns (here
             // 9), then takes emitter 5.
             EXPECT_EQ(w.emitters[3].owner, -1);
             EXPECT_EQ(w.emitters[9].owner, -1);
             EXPECT_EQ(w.emitters[5].owner, 7);
         }},
        {"owner released only, 0x8000", 7, 0x8005, none,
         [](RkWorld& w) {
             // With bit 0x8000 set, or with 20, which is past the emitters, the owner only lets go
             // and emitter 5 keeps owner 0.
             EXPECT_EQ(w.emitters[3].owner, -1);
             EXPECT_EQ(w.emitters[5].owner, 0);
         }},
        {"owner released only, 20", 7, 20, none, [](RkWorld& w) { EXPECT_EQ(w.emitters[3].owner, -1); }},
        {"phase span 0 stores 1", 8, 0x100, none, [](RkWorld& w) { EXPECT_EQ(w.emitters[3].phaseSpan, 1); }},
        {"anchor at the part", 9, 0, none,
         [](RkWorld& w) {
             // Value 0 anchors the emitter to the acting actor (id 7) at its attachPartIndex 2;
             // value 1 gives part −1.
             EXPECT_EQ(w.emitters[3].sourceActor, 7);
             EXPECT_EQ(w.emitters[3].sourcePart, 2);
         }},
        {"anchor without part", 9, 1, none, [](RkWorld& w) { EXPECT_EQ(w.emitters[3].sourcePart, -1); }},
        {"mode", 10, 0x2100, none, [](RkWorld& w) { EXPECT_EQ(w.emitters[3].emitMode, 0x2100); }},
        {"resource found", 11, 44,
         [](RkWorld& w) {
             // Resource 44 maps to 6 and byte 9, and the mode keeps 0x0130. A negative resource,
             // or none at all, sets mode 0x0140.
             w.emitterResources[44] = {6, 9};
         },
         [](RkWorld& w) {
             EXPECT_EQ(w.emitters[3].resource, 6);
             EXPECT_EQ(w.emitters[3].resourceByte, 9);
             EXPECT_EQ(w.emitters[3].emitMode, 0x0130);
         }},
        {"resource negative", 11, 44,
         [](RkWorld& w) {
             w.emitterResources[44] = {-1, 9};
         },
         [](RkWorld& w) {
             EXPECT_EQ(w.emitters[3].resource, -1);
             EXPECT_EQ(w.emitters[3].emitMode, 0x0140);
         }},
        {"resource missing", 11, 45, none, [](RkWorld& w) { EXPECT_EQ(w.emitters[3].emitMode, 0x0140); }},
        // Channel 1: start = 0x305 = 773, middle frame 5; first step (0 - 773) / 5.
        {"channel start and middle frame", 0x900 | 13, 0x0305, none,
         [](RkWorld& w) {
             const RampChannel& c = w.emitters[3].channels[0];
             EXPECT_EQ(c.start, 0x305);
             EXPECT_EQ(c.middleFrame, 5);
             // (0 − 773) / 5 = −154.6, truncated toward zero to −154.
             EXPECT_EQ(c.firstStep, -154);
             EXPECT_EQ(c.secondStep, 0);
         }},
        // Channel 3 end = -4; second step (-4 - 2096) / (40 - 1) = -53.
        {"channel end", 0x400 | 15, 0xfffc, none,
         [](RkWorld& w) {
             EXPECT_EQ(w.emitters[3].channels[2].end, -4);
             EXPECT_EQ(w.emitters[3].channels[2].secondStep, -53);
         }},
        {"pull", 0x500 | 16, 0xfffd, none,
         [](RkWorld& w) {
             EXPECT_EQ(w.emitters[3].pull, (std::array<std::int16_t, 3>{-3, 0, -3}));
         }},
        {"origin", 0x200 | 20, 12, none,
         [](RkWorld& w) {
             EXPECT_EQ(w.emitters[3].origin, (std::array<std::int16_t, 3>{0, 12, 0}));
         }},
        {"size jitter", 17, 3, none, [](RkWorld& w) { EXPECT_EQ(w.emitters[3].sizeJitter, 3); }},
        {"extra A", 19, 4, none, [](RkWorld& w) { EXPECT_EQ(w.emitters[3].extraA, 4); }},
        {"flag A", 21, 0x105, none, [](RkWorld& w) { EXPECT_EQ(w.emitters[3].flagA, 5); }},
        {"mark", 22, 6, none, [](RkWorld& w) { EXPECT_EQ(w.emitters[3].particleMark, 6); }},
        {"follow-up", 23, 7, none, [](RkWorld& w) { EXPECT_EQ(w.emitters[3].flagC, 7); }},
        {"no emitter owned: emitter 0", 4, 3, [](RkWorld& w) { w.emitters[3].owner = -1; },
         [](RkWorld& w) {
             // With no emitter owned by actor 7, the setting falls on emitter 0, and emitter 3
             // keeps its burst count of 10.
             EXPECT_EQ(w.emitters[0].burstCount, 3);
             EXPECT_EQ(w.emitters[3].burstCount, 10);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
        // Here the acting actor is a listed actor with id 7 that owns emitter 3, not players[0].
        RkActor& a = w->actors.emplace_back();
        a.id = 7;
        a.attachPartIndex = 2;
        w->emitters[3].owner = 7;
        w->emitters[3].emitMode = 0x0130;
        c.before(*w);
        RkProgramAsm p;
        ScriptCommand cmd = lastCommand(p.actionS(118, c.op, c.value));
        EXPECT_EQ(w->execCommand(a, cmd), 0u);
        c.after(*w);
    }
}

TEST_F(RkActions, ClearEmitters) {
    struct Case {
        const char* name;
        std::uint16_t which;
        std::array<std::size_t, 3> left;  // particles in emitters 0, 1, 5
        std::uint64_t pool;
    };
    // Each cleared particle returns to the pool: 111 + 4 + 3 + 2 = 120 when all are cleared, 111 +
    // 3 for emitter 1, 111 + 2 for emitter 5. 0, 20 and 0xfffe clear nothing.
    const std::vector<Case> cases = {
        {"all", 0xffff, {0, 0, 0}, 120},         {"emitter 1", 1, {4, 0, 2}, 114},
        {"emitter 5", 5, {4, 3, 0}, 113},        {"emitter 0 is not named", 0, {4, 3, 2}, 111},
        {"20 is past them", 20, {4, 3, 2}, 111}, {"-2", 0xfffe, {4, 3, 2}, 111},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
        w->emitters[0].particles.resize(4);
        w->emitters[1].particles.resize(3);
        w->emitters[5].particles.resize(2);
        w->particlePool = 111;
        RkProgramAsm p;
        ScriptCommand cmd = lastCommand(p.actionS(138, 0, c.which));
        w->execCommand(w->players[0], cmd);
        EXPECT_EQ(w->emitters[0].particles.size(), c.left[0]);
        EXPECT_EQ(w->emitters[1].particles.size(), c.left[1]);
        EXPECT_EQ(w->emitters[5].particles.size(), c.left[2]);
        EXPECT_EQ(w->particlePool, c.pool);
    }
}

// S 110: the first set bit of the operation picks the change.
TEST_F(RkActions, LevelEffect) {
    // Only the first set bit of op is applied. "on" adds 0x2 and raises current to full. "off"
    // keeps only 0x1 of 0x17. Fade in adds 0x2, zeroes current and sets goal to full. Fade out
    // adds 0x4 and zeroes goal. The amount sets current, goal and full only while bit 0x1 is
    // clear. "now" caps at full, so 200 gives 120.
    struct Case {
        const char* name;
        std::uint16_t op, value;
        std::uint32_t flagsBefore;
        std::uint32_t flags;
        std::uint16_t current, goal, full;
        // The offsets a blank world has, which drift rows change one axis at a time.
        std::array<std::int16_t, 3> offsets{2, 5, 2};
    };
    // Before every row: current 3, goal 4, full 120.
    const std::vector<Case> cases = {
        {"on", 0x1, 0, 0x10, 0x12, 120, 4, 120},
        {"on wins over later bits", 0x3, 0, 0x10, 0x12, 120, 4, 120},
        {"off", 0x2, 0, 0x17, 0x1, 3, 4, 120},
        {"fade in", 0x4, 0, 0x1, 0x3, 0, 120, 120},
        {"fade out", 0x8, 0, 0, 0x4, 3, 0, 120},
        {"amount before the streaks exist", 0x10, 50, 0, 0, 50, 50, 50},
        {"amount once the streaks exist", 0x10, 50, 0x1, 0x1, 120, 120, 120},
        {"now, capped", 0x20, 200, 0, 0, 120, 120, 120},
        {"now", 0x20, 30, 0, 0, 30, 30, 120},
        {"goal", 0x40, 30, 0, 0, 3, 30, 120},
        {"drift x", 0x80, 0xfffe, 0, 0, 3, 4, 120, {-2, 5, 2}},
        {"drift y", 0x100, 9, 0, 0, 3, 4, 120, {2, 9, 2}},
        {"drift z", 0x200, 9, 0, 0, 3, 4, 120, {2, 5, 9}},
        {"nothing", 0x400, 9, 0, 0, 3, 4, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
        w->levelEffect.flags = c.flagsBefore;
        w->levelEffect.current = 3;
        // full is not set here, so 120 comes from the blank world.
        w->levelEffect.goal = 4;
        RkProgramAsm p;
        ScriptCommand cmd = lastCommand(p.actionS(110, c.op, c.value));
        w->execCommand(w->players[0], cmd);
        const RkLevelEffect& l = w->levelEffect;
        EXPECT_EQ(l.flags, c.flags);
        EXPECT_EQ(l.current, c.current);
        EXPECT_EQ(l.goal, c.goal);
        EXPECT_EQ(l.full, c.full);
        EXPECT_EQ((std::array<std::int16_t, 3>{l.offsetA, l.offsetB, l.offsetC}), c.offsets);
    }
}

// S 62: the music requests; a = 0 on a running cue steps it once.
TEST_F(RkActions, MusicRequests) {
    struct Case {
        const char* name;
        std::uint16_t a;
        std::uint8_t stateBefore;
        std::uint8_t stateAfter, request, saveByte;
    };
    // Before every row: request 9, save byte 152 = 5, the construction's copy 77.
    const std::vector<Case> cases = {
        {"1 starts the level's music", 1, 0, 1, 0, 77},
        {"0 while silent", 0, 0, 0, 0, 5},
        {"105 asks for track 3", 105, 0, 8, 3, 5},
        {"2 wraps to 156", 2, 4, 8, 156, 5},
    };
    // Each row starts with request 9. a = 1 sets state 1 and copies musicSaveByte 77 into the save
    // byte. a = 0 on a silent cue clears the request and changes nothing else. 105 asks for track
    // 3 with state 8, and 2 on state 4 gives state 8 with request 156.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
        w->varBank.set(kRkVarMusicState, c.stateBefore);
        w->musicRequest = 9;
        w->save[kRkSaveMusic] = 5;
        w->musicSaveByte = 77;
        RkProgramAsm p;
        ScriptCommand cmd = lastCommand(p.actionS(62, c.a, 0));
        w->execCommand(w->players[0], cmd);
        EXPECT_EQ(w->varBank.get(kRkVarMusicState), c.stateAfter);
        EXPECT_EQ(w->musicRequest, c.request);
        EXPECT_EQ(w->save[kRkSaveMusic], c.saveByte);
    }
}

// The cue of a requested track without streaming: 8 -> 2 -> 4 on two
// steps, then 4 holds until five ticks have passed since the start, across
// the wrap of the tick counter.
TEST_F(RkActions, MusicCueEndsAfterFiveTicks) {
    struct Case {
        const char* name;
        std::uint32_t start, ticks;
        std::uint8_t state;
    };
    const std::vector<Case> cases = {
        {"four ticks", 100, 4, 4},
        {"five ticks", 100, 5, 0},
        {"four ticks across the wrap", 0xfffffffe, 4, 4},
        {"five ticks across the wrap", 0xfffffffe, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
        RkProgramAsm p;
        ScriptCommand cmd = lastCommand(p.actionS(62, 105, 0));
        w->execCommand(w->players[0], cmd);
        ASSERT_EQ(w->varBank.get(kRkVarMusicState), 8);
        // The tick is set after the request, so the timed start is taken by the step that reaches
        // state 4.
        w->tickCount = c.start;
        w->stepMusic();
        EXPECT_EQ(w->varBank.get(kRkVarMusicState), 2);
        w->stepMusic();
        EXPECT_EQ(w->varBank.get(kRkVarMusicState), 4);
        EXPECT_EQ(w->musicTimed, 1);
        EXPECT_EQ(w->musicStartTick, c.start);
        // Without streaming, the track is never handed to the engine.
        EXPECT_EQ(w->musicTrack, -1);  // not streamed: the engine gets no track
        // Across the wrap, 0xfffffffe + 4 = 2 still holds at state 4 and 0xfffffffe + 5 = 3 ends
        // the cue, as it does from 100.
        w->tickCount = c.start + c.ticks;
        w->stepMusic();
        EXPECT_EQ(w->varBank.get(kRkVarMusicState), c.state);
    }
    // Streamed: the track is handed over and the cue waits for the engine.
    RkWorld& w = world;
    RkProgramAsm p;
    ScriptCommand cmd = lastCommand(p.actionS(62, 105, 0));
    w.execCommand(actor, cmd);
    // Streaming is set after the request and before the two steps that reach state 4.
    w.musicStreamed = 1;
    w.stepMusic();
    w.stepMusic();
    EXPECT_EQ(w.musicTrack, 3);
    // 100 ticks do not end a streamed cue; only musicDone does.
    w.tickCount += 100;
    w.stepMusic();
    EXPECT_EQ(w.varBank.get(kRkVarMusicState), 4);
    w.musicDone = 1;
    w.stepMusic();
    EXPECT_EQ(w.varBank.get(kRkVarMusicState), 0);
    // S 62 with a = 0 on a silent cue: the step of state 0 clears the track.
    w.varBank.set(kRkVarMusicState, 4);
    ScriptCommand stop = lastCommand(p.actionS(62, 0, 0));
    w.execCommand(actor, stop);
    EXPECT_EQ(w.varBank.get(kRkVarMusicState), 0);
    EXPECT_EQ(w.musicTrack, -1);
}

// U 26 and up on the collision surfaces, written through to the copy the
// movement reads.
class RkSurfaceActions : public ::testing::Test {
  protected:
    void SetUp() override { RkBodyRegistry::instance().reset(); }
    void TearDown() override { RkBodyRegistry::instance().reset(); }

    // A room of half size 400 whose one surface has words[2] = 0x33.
    static std::vector<std::uint8_t> room() {
        auto r = test::rkBoxRoom(400);
        r.surfaces[0].words[2] = 0x33;
        // The octree is built after the surface word is set, then the block is written with it.
        r.buildOctree(2, 1);
        return r.write();
    }
    // Runs a U action with the given op, value and selector for players[0].
    static std::uint32_t exec(RkWorld& w, std::uint32_t op, std::uint32_t v, std::uint32_t selector) {
        RkProgramAsm p;
        ScriptCommand cmd = lastCommand(p.actionU(op, v, selector));
        return w.execCommand(w.players[0], cmd);
    }
    // Each tick calls move with no push of its own; the loop itself adds r.moved to the position.
    static void fall(RkWorld& w, int ticks) {
        RkActor& p = w.players[0];
        std::vector<RkActor*> touched;
        for (int t = 0; t < ticks; ++t) {
            const RkMoveResult r = w.move(p, {0, 0, 0}, touched, nullptr, {});
            p.position = {p.position.x + r.moved.x, p.position.y + r.moved.y, p.position.z + r.moved.z};
        }
    }
};

// Selector 0x80000000 names every surface, and 0x33 names those whose words[2] is 0x33. 0x34 names
// none, and so does 0x10033, so the selector is compared in full. 29 clears 0x4 from 0x5, leaving
// 0x1. 30 keeps the low 16 bits 0x5678. 26 does nothing.
TEST_F(RkSurfaceActions, CodesAndWords) {
    struct Case {
        const char* name;
        std::uint32_t op, value, selector;
        std::uint32_t code;
        std::uint16_t word0;
    };
    // The room's surface starts with code 0x5 and word 0 = 0.
    const std::vector<Case> cases = {
        {"28 ors into every surface", 28, 0x100, 0x80000000, 0x105, 0},
        {"28 by words[2]", 28, 0x100, 0x33, 0x105, 0},
        {"28 another words[2]", 28, 0x100, 0x34, 0x5, 0},
        {"28 selector above 16 bits", 28, 0x100, 0x10033, 0x5, 0},
        {"29 clears", 29, 0x4, 0x33, 0x1, 0},
        {"30 writes word 0", 30, 0x12345678, 0x33, 0x5, 0x5678},
        {"26 nothing", 26, 0xffff, 0x33, 0x5, 0},
    };
    const std::vector<std::uint8_t> block = room();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkWorld w(RkWorld::Blank{});
        w.collision.readTables(block.data(), block.size());
        // A baseline code of 0x5 set through the world, so both the table and the block start from
        // it.
        w.setSurfaceCode(0, 0x5);
        exec(w, c.op, c.value, c.selector);
        ASSERT_EQ(w.collision.surfaces.size(), 1u);
        EXPECT_EQ(w.collision.surfaces[0].code, c.code);
        EXPECT_EQ(w.collision.surfaces[0].words[0], c.word0);
        // words[2] is the key the selector matches, and no operation here may change it.
        EXPECT_EQ(w.collision.surfaces[0].words[2], 0x33);
        // The block holds the same record: {u16 words[4], u32 code}.
        const std::size_t at = w.collision.surfaceTableOffset;
        const auto& b = w.collision.block;
        ASSERT_GE(b.size(), at + 12);
        EXPECT_EQ(b[at] | b[at + 1] << 8, c.word0);
        EXPECT_EQ(static_cast<std::uint32_t>(b[at + 8] | b[at + 9] << 8 | b[at + 10] << 16) |
                      static_cast<std::uint32_t>(b[at + 11]) << 24,
                  c.code);
        EXPECT_EQ(w.unsupported, std::set<std::string>{});
    }
    // A world without collision surfaces: nothing to write.
    RkWorld bare(RkWorld::Blank{});
    exec(bare, 28, 0x100, 0x80000000);
    exec(bare, 30, 0x100, 0x80000000);
    EXPECT_TRUE(bare.collision.surfaces.empty());
}

// A body resting on the floor falls through once its surface gains 0x100,
// and is held again once the bit is cleared.
TEST_F(RkSurfaceActions, FloorLetsABodyThrough) {
    const std::vector<std::uint8_t> block = room();
    RkWorld w(RkWorld::Blank{});
    w.collision.readTables(block.data(), block.size());
    // frameStep is set before any move so that the 30 ticks are enough to settle.
    w.frameStep = 2;
    RkActor& p = w.players[0];
    // A box of half 50 resting on the floor at 400 has its centre at 350.
    p.kindFlags = 0x10;
    p.boxLow = {-50, 50, -50};
    p.boxHigh = {49, -49, 49};
    p.radius = 51;
    fall(w, 30);
    ASSERT_EQ(p.position.y, 350);  // resting on the floor at y = 400

    // 0x100 on the floor's surface lets the body pass: three more ticks take it past 350.
    exec(w, 28, 0x100, 0x33);
    fall(w, 3);
    EXPECT_GT(p.position.y, 350);

    // Back above the floor with the bit cleared: held again.
    exec(w, 29, 0x100, 0x33);
    // Back at the start with no velocity, the body falls again onto the floor, which now holds it.
    p.position = {0, 0, 0};
    p.velocity = {};
    fall(w, 30);
    EXPECT_EQ(p.position.y, 350);
}
}  // namespace
}  // namespace tn::game
