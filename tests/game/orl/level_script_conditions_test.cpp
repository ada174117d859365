// The level script's conditions, one or more rows per opcode, on the player
// and on an actor subject. Expected answers are worked out by hand from the
// operands and the state each row sets up.
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "level_script_fixture.h"

namespace tn::test {
namespace {

using game::OrlBody;
using game::OrlWorld;

// One case of the condition table. The opcode and its A and B operands become the first three
// bytes of the item. The action and the X and Y bytes stay zero, so only A and B can reach a
// condition here.
struct ConditionRow {
    std::uint8_t op, a, b;
    // Picks the body that setup writes to and also the pointer that evalCondition gets: &actors[0]
    // when true, nullptr for the player when false.
    bool onActor;
    // Runs on a fresh world before the item is evaluated. Each helper below ignores whichever
    // argument it does not need, and kNone leaves the world as scriptWorld built it.
    std::function<void(OrlWorld&, OrlBody&)> setup;
    bool expected;
};

// Subject actor 0 stands at the origin; the player is placed by each row.
std::vector<ConditionRow> conditionRows() {
    using W = OrlWorld;
    using B = OrlBody;
    // Writes level counter i. The single-counter rows pair B = 5 with index 5, so op 1 with A 7
    // expects true once l(5, 7) has run and false after l(5, 8).
    const auto l = [](std::size_t i, std::uint8_t v) { return [=](W& w, B&) { w.levelCounters[i] = v; }; };
    // Same as l but for the world's counters. Op 2 with A 7, B 5 is true after c(5, 7) and false
    // after l(5, 7), so the rows keep the two arrays apart.
    const auto c = [](std::size_t i, std::uint8_t v) { return [=](W& w, B&) { w.counters[i] = v; }; };
    // Fills level counters 3 and 5, matching A = 3 and B = 5 in the two-counter rows. For example,
    // op 15 expects true for l2(9, 9) and false for l2(9, 8).
    const auto l2 = [](std::uint8_t a, std::uint8_t b) {
        return [=](W& w, B&) {
            w.levelCounters[3] = a;
            w.levelCounters[5] = b;
        };
    };
    // Counter twin of l2. In the second row for op 61, c2(9, 8) still expects true because that
    // opcode reads the level counters, which are both left at 0.
    const auto c2 = [](std::uint8_t a, std::uint8_t b) {
        return [=](W& w, B&) {
            w.counters[3] = a;
            w.counters[5] = b;
        };
    };
    // Sets the player's flags word as a whole, so each row sees exactly the bits it names and
    // nothing the fresh world held.
    const auto flags = [](std::uint32_t f) { return [=](W& w, B&) { w.player.flags = f; }; };
    // Writes through the player's status() accessor, a word separate from flags. Conditions 51 to
    // 54, and the B operand of 82 and 83, read it.
    const auto status = [](std::uint32_t f) { return [=](W& w, B&) { w.player.status() = f; }; };
    // Writes the subject's age, so on player rows it is the player's age. Ages compare with A +
    // 256 B: 0x2c + 256 gives 300, and age 299 passes op 21 just as age 59 passes against 60.
    const auto age = [](std::uint16_t v) { return [=](W&, B& s) { s.age = v; }; };
    // Signed 16-bit parameter of the subject. In the first op 60 row, param -1 with A 0 expects
    // true.
    const auto param = [](std::int16_t v) { return [=](W&, B& s) { s.param = v; }; };
    // raw and pressed are separate fields of padLatch. Conditions 57, 69, 79 and 80 read raw,
    // while 49, 81, 90 and 91 read pressed.
    const auto raw = [](std::uint16_t v) { return [=](W& w, B&) { w.padLatch.raw = v; }; };
    const auto pressed = [](std::uint16_t v) { return [=](W& w, B&) { w.padLatch.pressed = v; }; };
    // The player 1000 along +z from the subject at the origin (bearing 0),
    // facing `playerAngle`; the subject faces `subjectAngle`.
    const auto facing = [](std::int16_t playerAngle, std::int16_t subjectAngle) {
        // Both positions are set outright, so the angle rows do not depend on where scriptWorld
        // placed the player or actor 0.
        return [=](W& w, B& s) {
            s.pos = {0, 0, 0};
            // The player sits straight along +z, where the bearing from the origin is 0. The
            // facing rows then only test the headings.
            w.player.pos = {0, 0, 1000};
            w.player.angle = playerAngle;
            s.angle = subjectAngle;
        };
    };
    // Only y changes. Op 84 reads (y >> 8) as a signed byte: 0x1234 gives 18, inside 18..20 but
    // not 19..20. -256 gives -1, which is 0xff. 0x8000 gives 0x80, which is -128.
    const auto playerY = [](std::int32_t y) { return [=](W& w, B&) { w.player.pos.y = y; }; };
    // Always writes actors[0].child, even on player rows. Op 13 on the player then expects true
    // with child 3, and op 43 on the player expects false with child 2.
    const auto child = [](std::int32_t v) { return [=](W& w, B&) { w.actors[0].child = v; }; };
    // Sets the player's state and step together. Op 12 compares the state with A, and op 78 checks
    // the step against that state's step list.
    const auto stateStep = [](std::int16_t state, std::uint16_t step) {
        return [=](W& w, B&) {
            w.player.state = state;
            w.player.step = step;
        };
    };

    // Rows are grouped by opcode, mostly as a true case and a false case. A condition that always
    // returned one constant would fail at least one row of its pair.
    return {
        {0, 0, 0, false, kNone, true},
        {1, 7, 5, false, l(5, 7), true},
        {1, 7, 5, false, l(5, 8), false},
        {46, 7, 5, true, l(5, 7), true},
        {46, 7, 5, true, l(5, 6), false},
        {2, 7, 5, false, c(5, 7), true},
        {2, 7, 5, false, l(5, 7), false},
        {47, 7, 5, false, c(5, 7), true},
        {47, 7, 5, false, c(5, 0), false},
        {3, 3, 5, false, l(5, 4), true},
        {3, 3, 5, false, l(5, 3), false},
        {4, 3, 5, false, c(5, 4), true},
        {4, 3, 5, false, c(5, 3), false},
        {5, 3, 5, false, l(5, 3), true},
        {5, 3, 5, false, l(5, 2), false},
        {6, 3, 5, false, c(5, 3), true},
        {6, 3, 5, false, c(5, 2), false},
        {7, 3, 5, false, l(5, 2), true},
        {7, 3, 5, false, l(5, 3), false},
        {8, 3, 5, false, c(5, 2), true},
        {8, 3, 5, false, c(5, 3), false},
        {9, 3, 5, false, l(5, 3), true},
        {9, 3, 5, false, l(5, 4), false},
        {10, 3, 5, false, c(5, 3), true},
        {10, 3, 5, false, c(5, 4), false},
        {11, 0, 0, false, flags(0x10), true},
        {11, 0, 0, false, flags(0x20), false},
        {11, 0, 0, false, flags(0x2000000), false},
        {12, 9, 0, false, stateStep(9, 0), true},
        {12, 9, 0, false, stateStep(8, 0), false},
        {13, 0, 0, false, child(3), true},  // the player subject
        {13, 0, 0, true, child(game::kOrlNoLink), true},
        {13, 0, 0, true, child(2), false},
        {14, 4, 0, false, [](W& w, B&) { w.player.zone = 4; }, true},
        {14, 4, 0, true, [](W& w, B& s) { w.player.zone = 5, s.zone = 4; }, false},
        {15, 3, 5, false, l2(9, 9), true},
        {15, 3, 5, false, l2(9, 8), false},
        {61, 3, 5, false, l2(9, 9), true},
        {61, 3, 5, false, c2(9, 8), true},  // level counters both 0
        {16, 3, 5, false, c2(9, 9), true},
        {16, 3, 5, false, c2(9, 8), false},
        {62, 3, 5, false, c2(9, 9), true},
        {62, 3, 5, false, c2(1, 8), false},
        // 17: the bearing from the subject to the player less the player's
        // heading. Player heading 660 gives -660, 659 gives -659.
        {17, 1, 0, true, facing(660, 0), true},
        {17, 1, 0, true, facing(659, 0), false},
        {17, 2, 0, true, facing(660, 0), false},
        {17, 2, 0, true, facing(-660, 0), true},
        {17, 0, 0, false, facing(2048, 2048), true},  // the player as subject: bearing (0, 0) is 0
        {18, 0, 0, true, facing(659, 0), true},
        {18, 0, 0, true, facing(660, 0), false},
        {18, 2, 0, true, facing(100, 0), false},
        {18, 1, 0, true, facing(100, 0), true},
        // 19: the subject's own heading.
        {19, 0, 0, true, facing(2048, 0), true},
        {19, 0, 0, true, facing(0, 2048), false},
        {19, 2, 0, true, facing(0, 100), false},  // e = -100
        {19, 1, 0, true, facing(0, 100), true},
        {19, 0, 0, true, facing(0, -659), true},
        {19, 0, 0, true, facing(0, -660), false},
        {20, 0, 0, true, facing(0, 2048), true},
        {20, 0, 0, true, facing(0, 0), false},
        // Ages: AB is A + 256 B.
        {21, 60, 0, true, age(59), true},
        {21, 60, 0, true, age(60), false},
        {21, 0x2c, 1, false, age(299), true},
        {22, 60, 0, true, age(61), true},
        {22, 60, 0, true, age(60), false},
        {23, 60, 0, false, age(60), true},
        {23, 60, 0, false, age(61), false},
        {24, 2, 0, true, age(59), true},
        {24, 2, 0, true, age(60), false},
        {25, 2, 0, true, age(90), true},
        {25, 2, 0, true, age(89), false},
        {26, 2, 0, true, age(60), true},
        {26, 2, 0, true, age(59), false},
        {26, 2, 0, true, age(61), false},
        {26, 2, 0, false, age(89), false},
        {27, 1, 0, true, age(1799), true},
        {27, 1, 0, true, age(1800), false},
        {28, 1, 0, true, age(3600), true},
        {28, 1, 0, true, age(3599), false},
        {29, 1, 0, false, age(1800), true},
        {29, 1, 0, false, age(3600), false},
        {30, 0x0c, 5, false, l(5, 0x04), true},
        {30, 0x0c, 5, false, l(5, 0x10), false},
        {31, 0x0c, 5, false, c(5, 0x08), true},
        {31, 0x0c, 5, false, c(5, 0x03), false},
        {32, 0, 0, false, flags(0x2000000), true},
        {32, 0, 0, false, flags(0x10), false},
        {33, 0, 0, true, flags(0x10), true},
        {33, 0, 0, true, flags(0x20), false},
        {76, 0, 0, false, flags(0x10), true},
        {76, 0, 0, false, flags(0), false},
        {34, 0x0c, 5, false, l(5, 0x10), true},
        {34, 0x0c, 5, false, l(5, 0x04), false},
        {39, 0x0c, 5, false, l(5, 0x10), true},
        {39, 0x0c, 5, false, l(5, 0x08), false},
        {35, 0x0c, 5, false, c(5, 0x10), true},
        {35, 0x0c, 5, false, c(5, 0x04), false},
        {40, 0x0c, 5, false, c(5, 0x03), true},
        {40, 0x0c, 5, false, c(5, 0x0c), false},
        {36, 0, 0, false, flags(0x1000000), true},
        {36, 0, 0, false, flags(0x2000000), false},
        {37, 7, 5, false, l(5, 6), true},
        {37, 7, 5, false, l(5, 7), false},
        {38, 7, 5, false, c(5, 6), true},
        {38, 7, 5, false, c(5, 7), false},
        {41, 0, 0, false, flags(0x40), true},
        {41, 0, 0, false, flags(0x80), false},
        {42, 0, 0, false, flags(0x80), true},
        {42, 0, 0, false, flags(0x40), false},
        {43, 0, 0, true, child(2), true},
        {43, 0, 0, true, child(game::kOrlPlayerLink), true},
        {43, 0, 0, true, child(game::kOrlNoLink), false},
        {43, 0, 0, false, child(2), false},  // the player is never a carrier
        {44, 4, 0, false, [](W& w, B&) { w.player.zone = 5; }, true},
        {44, 4, 0, false, [](W& w, B&) { w.player.zone = 4; }, false},
        {45, 0, 0, false, [](W& w, B&) { w.cameraHold = 1; }, true},
        {45, 0, 0, false, kNone, false},
        {48, 0, 0, false, flags(0x2000000), true},
        {48, 0, 0, false, flags(0x1000000), false},
        {49, 0, 0, false, pressed(0x08), true},
        {49, 0, 0, false, pressed(0x80), false},
        // 50: (angle >> 4) & 0xff strictly between A and B. 0x123 -> 18;
        // -32 -> -2 -> 254 (arithmetic shift, then the mask).
        {50, 17, 19, true, [](W&, B& s) { s.angle = 0x123; }, true},
        {50, 18, 19, true, [](W&, B& s) { s.angle = 0x123; }, false},
        {50, 253, 255, false, [](W& w, B&) { w.player.angle = -32; }, true},
        {50, 0, 3, false, [](W& w, B&) { w.player.angle = -32; }, false},
        {51, 0, 0, false, status(0x2), true},
        {51, 0, 0, false, status(0x4), false},
        {52, 0, 0, false, status(0x4), true},
        {52, 0, 0, false, status(0x2), false},
        {53, 0, 0, false, status(0x4), true},
        {53, 0, 0, false, status(0x2), false},
        {54, 0, 0, false, status(0x2), true},
        {54, 0, 0, false, status(0x4), false},
        // 56: the low byte of the last message result.
        {56, 0x01, 0, false, [](W& w, B&) { w.messageResult = 0x103; }, true},
        {56, 0xff, 0, false, [](W& w, B&) { w.messageResult = 0x100; }, false},
        // 57/69: raw2 is raw plus 0x40 when raw has 0x0800; mask(A) puts the
        // low nibble at 0x10..0x80 and the high one at 0x1000..0x8000.
        {57, 0x04, 0, false, raw(0x0800), true},
        {57, 0x04, 0, false, raw(0x0400), false},
        {57, 0x10, 0, false, raw(0x1000), true},
        {57, 0x20, 0, false, raw(0x1000), false},
        {69, 0x04, 0, false, raw(0x0800), false},
        {69, 0x04, 0, false, raw(0x0004), true},
        {58, 5, 0, true, param(5), true},
        {58, 5, 0, true, param(6), false},
        {59, 5, 0, true, param(6), true},
        {59, 0, 0, false, param(-1), false},  // signed
        {60, 0, 0, true, param(-1), true},
        {60, 5, 0, true, param(5), false},
        {63, 3, 5, false, l2(1, 2), true},
        {63, 3, 5, false, l2(2, 2), false},
        {64, 3, 5, false, c2(1, 2), true},
        {64, 3, 5, false, c2(2, 2), false},
        {65, 3, 5, false, l2(1, 2), true},
        {65, 3, 5, false, l2(2, 1), false},
        {66, 3, 5, false, c2(1, 2), true},
        {66, 3, 5, false, c2(2, 2), false},
        {67, 3, 5, false, l2(2, 1), true},
        {67, 3, 5, false, l2(1, 2), false},
        {68, 3, 5, false, c2(2, 1), true},
        {68, 3, 5, false, c2(1, 1), false},
        // Signed byte comparisons: 0x80 is -128, 0xff is -1.
        {70, 0, 5, false, l(5, 0x80), false},
        {70, 0xff, 5, false, l(5, 1), true},
        {71, 0, 5, false, l(5, 0x80), true},
        {71, 0xff, 5, false, l(5, 1), false},
        {72, 3, 5, false, l2(0xff, 1), true},
        {72, 3, 5, false, l2(1, 0xff), false},
        {73, 3, 5, false, l2(1, 0xff), true},
        {73, 3, 5, false, l2(0xff, 1), false},
        {74, 3, 0, true, [](W& w, B& s) { s.zone = 3, w.player.zone = 4; }, true},
        {74, 3, 0, true, [](W& w, B& s) { s.zone = 4, w.player.zone = 3; }, false},
        {75, 3, 0, false, [](W& w, B&) { w.player.zone = 4; }, true},
        {75, 3, 0, false, [](W& w, B&) { w.player.zone = 3; }, false},
        {77, 0, 0, false, flags(0x20), true},
        {77, 0, 0, false, flags(0x10), false},
        // 78: the level's player state 1 plays step 1 (step list 1, -16, ...).
        {78, 1, 0, false, stateStep(1, 0), true},
        {78, 2, 0, false, stateStep(1, 0), false},
        {78, 0xf0, 0, false, stateStep(1, 1), false},  // -16 is not the byte 0xf0
        {78, 1, 0, false, stateStep(1, 5), false},     // step past the list
        {78, 1, 0, false, stateStep(77, 0), false},    // no such state
        // 79/80: mask2(A) puts the low nibble at 0x1..0x8, the high one at 0x100..0x800.
        {79, 0x10, 0, false, raw(0x0100), true},
        {79, 0x01, 0, false, raw(0x0010), false},
        {80, 0x01, 0, false, raw(0x0010), true},
        {80, 0x88, 0, false, raw(0x0800), false},
        {81, 0, 0, false, pressed(0x80), true},
        {81, 0, 0, false, pressed(0x08), false},
        // 82/83: A's bits select flags, B's bits status bits.
        {82, 0x04, 0, false, flags(0x10), true},
        {82, 0x01, 0, false, flags(0x10), false},
        {82, 0x80, 0, false, flags(0x1000000), true},
        {82, 0x40, 0, false, flags(0x4000), true},
        {82, 0, 0x04, false, status(0x80000000), true},
        {82, 0, 0x10, false, status(0x4), true},
        {82, 0, 0x0f, false, status(0x4), false},
        {83, 0x3b, 0x0f, false, [](W& w, B&) { w.player.flags = 0x10, w.player.status() = 0x4; }, true},
        {83, 0, 0x02, false, status(0x10000000), false},
        // 84: (y >> 8) as a signed byte between A and B, signed.
        {84, 18, 20, false, playerY(0x1234), true},
        {84, 19, 20, false, playerY(0x1234), false},
        {84, 0xff, 0, false, playerY(-256), true},
        {84, 0, 1, false, playerY(-256), false},
        {84, 0x80, 0x80, false, playerY(0x8000), true},
        {86, 0, 0, false, kNone, false},
        {88, 0, 5, false, c(5, 1), true},
        {88, 0, 5, false, c(5, 0xff), false},
        {89, 0, 5, false, c(5, 0xff), true},
        {89, 0, 5, false, c(5, 1), false},
        {90, 0x10, 0, false, pressed(0x1000), true},
        {90, 0x01, 0, false, pressed(0x0001), false},
        {91, 0x01, 0, false, pressed(0x0001), true},
        {91, 0x01, 0, false, pressed(0x0010), false},
        {96, 0, 0, false, [](W& w, B&) { w.statusPress = 2; }, true},
        {96, 0, 0, false, [](W& w, B&) { w.statusPress = 1; }, false},
        {97, 0, 0, false, [](W& w, B&) { w.pauseRequest = 1; }, true},
        {97, 0, 0, false, kNone, false},
        {98, 5, 0, false, [](W& w, B&) { w.textFlag = 1; }, true},
        {98, 5, 0, false, [](W& w, B&) { w.textFlag = 2; }, false},
        {98, 0, 0, false, kNone, true},
    };
}

// Each row gets its own world from scriptWorld, so one row's setup cannot leak into the next.
TEST(OrlLevelScript, ConditionTable) {
    for (const ConditionRow& r : conditionRows()) {
        // All rows share this test body, so the trace tells a failure's opcode, operands and
        // subject apart.
        SCOPED_TRACE(
            fmt::format("condition {} A {} B {} on {}", r.op, r.a, r.b, r.onActor ? "actor" : "player"));
        const auto world = scriptWorld();
        // The cast gives both branches of the conditional one type. setup then writes to the same
        // body that the pointer on the evalCondition call names.
        OrlBody& subject = r.onActor ? static_cast<OrlBody&>(world->actors[0]) : world->player;
        r.setup(*world, subject);
        EXPECT_EQ(world->evalCondition(item(r.op, r.a, r.b), r.onActor ? &world->actors[0] : nullptr),
                  r.expected);
        // Every opcode in the table must be known to evalCondition. Unknown ones land in
        // unsupported, as UnknownConditionsAreRecorded shows.
        EXPECT_TRUE(world->unsupported.empty());
    }
}

// Sweeps the player's age over 0..199 for op 26 with A = 2. Only age 60 may pass, so the condition
// marks a single tick rather than a span. The table's op 26 rows reject 59 and 61.
TEST(OrlLevelScript, AgeInSecondsHoldsOnOneTick) {
    const auto world = scriptWorld();
    int holding = 0;
    for (std::uint16_t a = 0; a < 200; ++a) {
        world->player.age = a;
        // nullptr makes the player the subject, whose age the loop sets.
        if (world->evalCondition(item(26, 2, 0), nullptr)) {
            ++holding;
            EXPECT_EQ(a, 60);
        }
    }
    // Exactly one hit: without this count, a condition that never held would pass the loop.
    EXPECT_EQ(holding, 1);
}

// Registers sound def 40 so playActorSound can start it, then checks op 85 and op 87. In the rows,
// B = 1 expects the sound playing and B = 0 expects it absent.
TEST(OrlLevelScript, SoundPlayingTests) {
    const auto world = scriptWorld();
    game::SoundDef def;
    def.id = 40;
    world->audio.defs.push_back(def);
    // Actor 1 is both the sound's starter and the subject of the actor rows.
    game::OrlActor* a = &world->actors[1];
    // Actor 1 (owner 3) starts sound 40.
    world->playActorSound(1, 40, game::kTriggerStart);
    struct Row {
        std::uint8_t op, sound, b;
        game::OrlActor* subject;
        bool expected;
    };
    // Op 85 sees actor 1's sound 40 even with the player as subject, so it looks beyond the
    // subject. Op 87 sees it only when actor 1 is the subject.
    const Row rows[] = {
        {85, 40, 1, nullptr, true}, {85, 40, 0, nullptr, false}, {85, 41, 0, nullptr, true},
        {85, 41, 1, a, false},      {87, 40, 1, a, true},        {87, 40, 1, nullptr, false},
        {87, 40, 0, nullptr, true}, {87, 40, 0, a, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(fmt::format("condition {} sound {} B {}", r.op, r.sound, r.b));
        // All rows share one world with the sound started once, so evaluating these conditions
        // must leave it playing.
        EXPECT_EQ(world->evalCondition(item(r.op, r.sound, r.b), r.subject), r.expected);
    }
}

TEST(OrlLevelScript, MenuCounterTests) {
    struct Row {
        game::MenuCounter k;  // T[4]
        // Value written to the counter that k.link names, but only when the link is 6 or -1. Link
        // 0 relies on T[0] reading 0, and link 25 reads T[4]'s own value.
        std::int32_t linkedValue;
        // Across the rows, 92 holds only when T[4].value equals A = 3 and the linked value equals
        // linkValue. 93 holds when exactly one of the two matches, and neither holds when both
        // miss.
        bool c92, c93;
    };
    // T[4] is addressed by B = 4 and by B = 25 (modulo 21); a link of -1 is
    // taken as 2^64 - 1, which is 15 modulo 21; a link of 25 names T[4] itself.
    const Row rows[] = {
        {{0, 0, 3, 0}, 0, true, false},  {{0, 0, 2, 0}, 0, false, true},  {{6, 9, 3, 0}, 9, true, false},
        {{6, 9, 3, 0}, 8, false, true},  {{6, 9, 2, 0}, 8, false, false}, {{-1, 7, 3, 0}, 7, true, false},
        {{25, 3, 3, 0}, 0, true, false},
    };
    for (const Row& r : rows) {
        // Each row runs once per address of T[4], each time on a fresh world, so both spellings of
        // B must give the same answers.
        for (const std::uint8_t b : {4, 25}) {
            SCOPED_TRACE(
                fmt::format("link {} link value {} value {} B {}", r.k.link, r.k.linkValue, r.k.value, b));
            const auto world = scriptWorld();
            world->menuCounters[4] = r.k;
            // A link of 6 reads T[6], so its value decides the link half. In the fourth row, 8
            // against linkValue 9 turns 92 false and 93 true.
            if (r.k.link == 6)
                world->menuCounters[6].value = r.linkedValue;
            // Per the comment above, -1 lands on T[15], so the linked value is written there.
            if (r.k.link == -1)
                world->menuCounters[15].value = r.linkedValue;
            EXPECT_EQ(world->evalCondition(item(92, 3, b), nullptr), r.c92);
            EXPECT_EQ(world->evalCondition(item(93, 3, b), nullptr), r.c93);
        }
    }
}

TEST(OrlLevelScript, KeyRebindingSwapsSlots) {
    const auto world = scriptWorld();
    // Value 0 selects slot 2, which holds key 30 ("A"); key 17 ("W") sits in slot 5.
    world->menuCounters[3].value = 0;
    world->keyPressed = 17;
    // B = 3 addresses T[3], whose value picks the slot. Since key 17 was already bound, the slots
    // swap instead of binding 17 twice.
    EXPECT_TRUE(world->evalCondition(item(94, 0, 3), nullptr));
    EXPECT_EQ(world->keyBindings, (std::array<std::uint8_t, 8>{33, 31, 17, 32, 18, 30, 19, 16}));
    // The names move with the keys: slot 2 now prints the key's number, and slot 5 takes the "A"
    // that slot 2 had.
    EXPECT_EQ(world->keyNames[2], "17");
    EXPECT_EQ(world->keyNames[5], "A");
    // A key rebind leaves 1 here, while the button rebind below leaves 2 in its fresh world.
    EXPECT_EQ(world->settingsChanged, 1);

    // A key bound nowhere only fills the slot: value 7 selects slot 5.
    world->menuCounters[3].value = 7;
    world->keyPressed = 99;
    EXPECT_TRUE(world->evalCondition(item(94, 0, 24), nullptr));  // B = 24 is T[3]
    // Only slot 5 changes: the 17 placed there by the first call is overwritten, and no other slot
    // takes it.
    EXPECT_EQ(world->keyBindings, (std::array<std::uint8_t, 8>{33, 31, 17, 32, 18, 99, 19, 16}));
    EXPECT_EQ(world->keyNames[5], "99");

    // No key, or a value outside 0..7: false, nothing changes.
    const auto before = world->keyBindings;
    // Reset so that any write by a failing call would show up.
    world->settingsChanged = 0;
    // Key 0 counts as no key pressed.
    world->keyPressed = 0;
    EXPECT_FALSE(world->evalCondition(item(94, 0, 3), nullptr));
    world->keyPressed = 40;
    // 8 is one past the 0..7 range of values, and -1 below tests the other side.
    world->menuCounters[3].value = 8;
    EXPECT_FALSE(world->evalCondition(item(94, 0, 3), nullptr));
    world->menuCounters[3].value = -1;
    EXPECT_FALSE(world->evalCondition(item(94, 0, 3), nullptr));
    EXPECT_EQ(world->keyBindings, before);
    EXPECT_EQ(world->settingsChanged, 0);
}

TEST(OrlLevelScript, ButtonRebindingSwapsSlots) {
    const auto world = scriptWorld();
    // Value 6 selects slot 5 (button 6); button 0 sits in slot 2 and takes the 6.
    world->menuCounters[0].value = 6;
    world->buttonPressed = 0;
    // B = 0 addresses T[0], whose value 6 picks slot 5. Button 0 comes from slot 2 and slot 2
    // takes slot 5's 6, so each button stays bound once.
    EXPECT_TRUE(world->evalCondition(item(95, 0, 0), nullptr));
    EXPECT_EQ(world->buttonBindings, (std::array<std::uint8_t, 8>{3, 1, 6, 2, 4, 0, 5, 7}));
    EXPECT_EQ(world->settingsChanged, 2);
    // kPadNoButton plays the part that key 0 plays for op 94: false, with no swap.
    world->buttonPressed = game::kPadNoButton;
    EXPECT_FALSE(world->evalCondition(item(95, 0, 0), nullptr));
    world->buttonPressed = 3;
    // A real button with value 8 still fails, because the slot range is checked as well as the
    // button.
    world->menuCounters[0].value = 8;
    EXPECT_FALSE(world->evalCondition(item(95, 0, 0), nullptr));
}

TEST(OrlLevelScript, UnknownConditionsAreRecorded) {
    const auto world = scriptWorld();
    // Each unknown opcode evaluates false instead of failing.
    for (const std::uint8_t op : {99, 200, 255})
        EXPECT_FALSE(world->evalCondition(item(op, 0, 0), nullptr));
    // Entries are "C" plus the decimal opcode. A set stores each opcode once however often it is
    // met.
    EXPECT_EQ(world->unsupported, (std::set<std::string>{"C99", "C200", "C255"}));
}

// Worked rows: (100, 0) facing 3072 gives 1024 - 3072 = -2048, which wraps to 2048. Facing -512 is
// taken as 3584, and 512 - 3584 = -3072 wraps to 1024. (-1, -1) gives 2560, which becomes -1536.
// Equal points give 0, so facing 1 yields -1.
TEST(OrlLevelScript, Bearing) {
    struct Row {
        std::int32_t fx, fz, tx, tz;
        std::int16_t facing;
        std::int32_t expected;
    };
    // atan2(dx, dz) * 2048 / pi, taken into 0..4095, less the facing into 0..4095,
    // then into -2047..2048.
    const Row rows[] = {
        {0, 0, 0, 100, 0, 0},       {0, 0, 100, 0, 0, 1024},      {0, 0, -100, 0, 0, -1024},
        {0, 0, 0, -100, 0, 2048},   {0, 0, 0, -100, 4096, 2048},  {0, 0, 0, 100, 2048, 2048},
        {0, 0, 0, 100, 2049, 2047}, {0, 0, 100, 100, -512, 1024}, {10, 10, 10, 10, 1, -1},
        {0, 0, 100, 0, 3072, 2048}, {0, 0, -1, -1, 0, -1536},     {0, 0, 0, 100, -1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(fmt::format("({}, {}) to ({}, {}) facing {}", r.fx, r.fz, r.tx, r.tz, r.facing));
        // bearing is called as a static member of OrlWorld, so these rows need no world.
        EXPECT_EQ(OrlWorld::bearing(r.fx, r.fz, r.tx, r.tz, r.facing), r.expected);
    }
}

}  // namespace
}  // namespace tn::test
