// The level script's actions, one or more rows per opcode, on the player and
// on an actor subject, and the action edge cases: the 16-bit counter, the
// event limit, random draws, letting go and dropping, and the menus.
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "level_script_fixture.h"

namespace tn::test {
namespace {

using game::OrlActor;
using game::OrlBody;
using game::OrlWorld;

// One row of the action table: the opcode with its X and Y operands, which body the action runs
// on, and two callbacks, one that prepares the world before the action and one that checks it
// after.
struct ActionRow {
    std::uint8_t op;
    std::uint16_t x, y;
    // True runs the action with actors[0] as the subject; false passes a null subject to
    // runAction, and the player is then the body handed to setup and check, as the test loop below
    // arranges.
    bool onActor;
    // Receives the fresh world and the chosen subject before runAction; rows with nothing to
    // prepare pass kNone.
    std::function<void(OrlWorld&, OrlBody&)> setup;
    // Gets const references once the action has run, so a check can only read; its EXPECT failures
    // are reported under the row's scoped trace.
    std::function<void(const OrlWorld&, const OrlBody&)> check;
};

// Builds the whole table on each call from small factories; each factory captures its index and
// value by copy and returns a callback, so rows can be composed freely without sharing any state.
std::vector<ActionRow> actionRows() {
    using W = OrlWorld;
    using B = OrlBody;
    using CW = const OrlWorld;
    using CB = const OrlBody;
    // l and c write one byte into the level counters or the plain counters at index i; the value
    // is a byte, so 255 is the largest a row can seed.
    const auto l = [](std::size_t i, std::uint8_t v) { return [=](W& w, B&) { w.levelCounters[i] = v; }; };
    const auto c = [](std::size_t i, std::uint8_t v) { return [=](W& w, B&) { w.counters[i] = v; }; };
    // Compares as int, so a byte counter is checked against its plain number, for example 255
    // rather than -1.
    const auto lIs = [](std::size_t i, int v) {
        return [=](CW& w, CB&) { EXPECT_EQ(w.levelCounters[i], v); };
    };
    const auto cIs = [](std::size_t i, int v) { return [=](CW& w, CB&) { EXPECT_EQ(w.counters[i], v); }; };
    // Checks the subject's kOrlRemove bit against yes and also that the player never carries it;
    // on player rows the subject is the player, so finished(true) can only pass on actor rows.
    const auto finished = [](bool yes) {
        return [=](CW& w, CB& s) {
            EXPECT_EQ((s.flags & game::kOrlRemove) != 0, yes);
            EXPECT_EQ(w.player.flags & game::kOrlRemove, 0u);
        };
    };
    // Fixed-value checks on the subject's angle and the camera flags; camFrom seeds the camera
    // flags so the opcodes that set or clear camera bits are shown against a known start.
    const auto angleIs = [](std::int16_t a) { return [=](CW&, CB& s) { EXPECT_EQ(s.angle, a); }; };
    const auto camIs = [](std::uint32_t f) { return [=](CW& w, CB&) { EXPECT_EQ(w.camera.flags, f); }; };
    const auto camFrom = [](std::uint32_t f) { return [=](W& w, B&) { w.camera.flags = f; }; };
    // Runs p and then q on the same state; nesting it, as the opcode 24 row does, joins three
    // checks into one callback.
    const auto both = [](std::function<void(CW&, CB&)> p, std::function<void(CW&, CB&)> q) {
        return [=](CW& w, CB& s) {
            p(w, s);
            q(w, s);
        };
    };
    // Seeds the latched pad's horizontal stick, which opcodes 75 and 76 scale into the subject's
    // angle.
    const auto stick = [](std::int16_t x) { return [=](W& w, B&) { w.padLatch.stickX = x; }; };
    // Replaces menu counter k wholesale; in the rows below the third brace value is the starting
    // value that valueIs reads and the fourth is the bound that the 102 to 104 rows wrap at or
    // test against.
    const auto menu = [](std::size_t k, game::MenuCounter t) {
        return [=](W& w, B&) { w.menuCounters[k] = t; };
    };
    // Reads back only the value field of menu counter k, leaving the other fields unchecked.
    const auto valueIs = [](std::size_t k, std::int32_t v) {
        return [=](CW& w, CB&) { EXPECT_EQ(w.menuCounters[k].value, v); };
    };

    // Rows go by opcode. 0, 57, 58 and 61 to 67 leave what they look at alone; 1 finishes an actor
    // subject but not the player. Byte-counter opcodes index by the low byte of Y and wrap: 3 and
    // 4 add one, 5 and 6 subtract one (0 becomes 255), 7 and 8 zero, 9 and 10 negate (1 becomes
    // 255, 2 becomes 254), 11 and 12 OR with the low byte of X (0x0f | 0xf0 = 0xff), 13 and 14 AND
    // with it (0x0f & 0x3c = 0x0c).
    return {
        {0, 5, 5, true, l(5, 1), both(lIs(5, 1), finished(false))},
        {57, 5, 5, true, l(5, 1), both(lIs(5, 1), finished(false))},
        {58, 5, 5, true, c(5, 1), both(cIs(5, 1), finished(false))},
        {61, 5, 5, false, kNone, finished(false)},
        {62, 5, 5, false, kNone, finished(false)},
        {65, 5, 5, false, kNone, finished(false)},
        {66, 5, 5, false, kNone, finished(false)},
        {67, 5, 5, false, kNone, finished(false)},
        {1, 0, 0, true, kNone, finished(true)},
        {1, 0, 0, false, kNone, finished(false)},
        {2, 0, 5, true, l(5, 255), both(lIs(5, 0), finished(true))},
        {3, 0, 0x105, false, l(5, 9), lIs(5, 10)},  // Yb is the low byte of Y
        {4, 0, 5, false, c(5, 255), cIs(5, 0)},
        {5, 0, 5, false, l(5, 0), lIs(5, 255)},
        {6, 0, 5, false, c(5, 0), cIs(5, 255)},
        {7, 0, 5, false, l(5, 9), lIs(5, 0)},
        {8, 0, 5, false, c(5, 9), cIs(5, 0)},
        {9, 0, 5, false, l(5, 1), lIs(5, 255)},
        {10, 0, 5, false, c(5, 2), cIs(5, 254)},
        {11, 0x1f0, 5, false, l(5, 0x0f), lIs(5, 0xff)},
        {12, 0x30, 5, false, c(5, 0x0f), cIs(5, 0x3f)},
        {13, 0x3c, 5, false, l(5, 0x0f), lIs(5, 0x0c)},
        {14, 0x3c, 5, false, c(5, 0xf0), cIs(5, 0x30)},
        // First draw from seed 1: (2745024 >> 16) & 0x7fff = 41.
        {15, 10, 5, false, l(5, 99), lIs(5, 1)},
        {15, 0, 5, false, l(5, 99), lIs(5, 99)},
        {16, 100, 5, false, c(5, 99), cIs(5, 41)},
        {16, 0, 5, false, c(5, 99), [](CW& w, CB&) { EXPECT_EQ(w.rngSeed, 1u); }},
        {17, 0x1234, 0, false, kNone,
         [](CW& w, CB&) { EXPECT_EQ(w.scriptEvents, (std::vector<std::uint16_t>{0x1234})); }},
        {18, 0x1ab, 5, false, kNone, lIs(5, 0xab)},
        {19, 0x1ab, 5, false, kNone, cIs(5, 0xab)},
        {20, 3, 5, false, l(3, 7), lIs(5, 7)},
        {21, 3, 5, false, c(3, 7), cIs(5, 7)},
        {22, 3, 5, false, l(3, 7), both(lIs(3, 8), lIs(5, 1))},
        {22, 5, 5, false, l(5, 7), lIs(5, 9)},
        {23, 3, 5, false, c(3, 7), both(cIs(3, 8), cIs(5, 1))},
        {24, 3, 5, true, l(3, 7), both(both(lIs(3, 8), lIs(5, 1)), finished(true))},
        {25, 0, 0, true, [](W&, B& s) { s.age = 99; }, [](CW&, CB& s) { EXPECT_EQ(s.age, 0); }},
        {25, 0, 0, false, [](W&, B& s) { s.age = 99; }, [](CW&, CB& s) { EXPECT_EQ(s.age, 0); }},
        {26, 1, 0, true,
         [](W& w, B& s) {
             // Opcode 26 on an actor subject: the player's angle becomes the subject's plus 2048,
             // so 100 + 2048 = 2148 here and 3000 + 2048 = 5048 in the next row.
             s.angle = 100;
             // A platform link of 2 is what the action cuts to kOrlNoLink; with a platform present
             // the 0x14 flag bits are cleared as well.
             w.player.platform = 2;
             w.player.flags = 0x14;
         },
         [](CW& w, CB&) {
             EXPECT_EQ(w.player.platform, game::kOrlNoLink);
             // One masked compare covers both effects at once: bits 0x14 gone and bit 0x2000000
             // set.
             EXPECT_EQ(w.player.flags & 0x2000014u, 0x2000000u);
             EXPECT_EQ(w.player.angle, 2148);
         }},
        {26, 1, 0, true, [](W& w, B& s) { s.angle = 3000, w.player.flags = 0x14; },
         [](CW& w, CB&) {
             EXPECT_EQ(w.player.flags & 0x2000014u, 0x2000014u);  // no platform: the bits stay
             EXPECT_EQ(w.player.angle, 5048);
         }},
        {27, 3, 5, false, l(3, 7), cIs(5, 7)},
        {28, 3, 5, false, c(3, 7), lIs(5, 7)},
        {29, 0, 5, true, [](W& w, B& s) { w.levelCounters[5] = 2, s.age = 60; },
         [](CW& w, CB& s) {
             // Opcode 29 fires once the actor's age reaches 60: level counter 5 drops from 2 to 1
             // and the age restarts at 0.
             EXPECT_EQ(w.levelCounters[5], 1);
             EXPECT_EQ(s.age, 0);
         }},
        {29, 0, 5, true, [](W& w, B& s) { w.levelCounters[5] = 2, s.age = 59; },
         [](CW& w, CB& s) {
             // One tick short at 59, neither the counter nor the age moves; the player row after
             // this shows that a player subject's age is left alone even at 90.
             EXPECT_EQ(w.levelCounters[5], 2);
             EXPECT_EQ(s.age, 59);
         }},
        {29, 0, 5, false, [](W&, B& s) { s.age = 90; }, [](CW&, CB& s) { EXPECT_EQ(s.age, 90); }},
        {30, 0, 0, true, [](W&, B& s) { s.flags = 0x400001; },
         [](CW&, CB& s) { EXPECT_EQ(s.flags, 0x200001u); }},
        {31, 0, 0, false, [](W&, B& s) { s.flags = 0x200001; },
         [](CW&, CB& s) { EXPECT_EQ(s.flags, 0x400001u); }},
        {32, 0, 0, true, [](W& w, B&) { w.actors[0].cullFlags = 0x41; },
         [](CW& w, CB&) { EXPECT_EQ(w.actors[0].cullFlags, 0x01); }},
        {64, 0, 0, true, [](W& w, B&) { w.actors[0].cullFlags = 0x01; },
         [](CW& w, CB&) { EXPECT_EQ(w.actors[0].cullFlags, 0x41); }},
        {35, 0, 0, false, [](W& w, B&) { w.counters[1] = 5; }, cIs(1, 0)},
        {36, 0x1fe, 5, false, l(5, 3), lIs(5, 1)},
        {37, 0x1fe, 5, false, c(5, 3), cIs(5, 1)},
        {38, 2, 5, true, [](W&, B& s) { s.angle = 32767; }, angleIs(-32732)},
        {39, 0x104, 5, false, l(5, 3), lIs(5, 255)},
        {40, 0x104, 5, false, c(5, 3), cIs(5, 255)},
        {41, 77, 0, true, kNone,
         [](CW& w, CB&) {
             // Opcode 41 leaves the player's flags at exactly 0x80000000 and copies X into
             // cameraHold; opcode 86 further down sets the same flag without touching the hold.
             EXPECT_EQ(w.player.flags, 0x80000000u);
             EXPECT_EQ(w.cameraHold, 77);
         }},
        {42, 0, 0, false, c(14, 9), [](CW& w, CB&) { EXPECT_EQ(w.exitRequest, 9); }},
        {43, 0x900, 0, true, kNone, [](CW& w, CB&) { EXPECT_EQ(w.player.angle, -28672); }},
        {44, 3, 0, true, kNone, [](CW& w, CB&) { EXPECT_EQ(w.player.drawVariant, 3); }},
        {45, 0, 5, true, [](W&, B& s) { s.param = 0x1ff; }, lIs(5, 0xff)},
        {46, 0, 5, true, l(5, 0xff), [](CW&, CB& s) { EXPECT_EQ(s.param, 255); }},
        {47, 0, 0, true, kNone, [](CW& w, CB&) { EXPECT_EQ(w.player.status(), 1u); }},
        {48, 0, 5, false, [](W& w, B&) { w.counters[1] = 3, w.counters[2] = 6; }, both(cIs(1, 4), cIs(5, 0))},
        {48, 0, 5, false, [](W& w, B&) { w.counters[1] = 6, w.counters[2] = 6; }, both(cIs(1, 6), cIs(5, 1))},
        {53, 0, 5, true, [](W& w, B& s) { w.levelCounters[5] = 0xfe, s.angle = 1; }, angleIs(-1)},
        {54, 0, 0, true, [](W& w, B&) { w.actors[0].pose.status = 0x1; },
         [](CW& w, CB&) { EXPECT_EQ(w.actors[0].pose.status, 0x11u); }},
        {55, 0, 0, true, [](W& w, B&) { w.actors[0].pose.status = 0x11; },
         [](CW& w, CB&) { EXPECT_EQ(w.actors[0].pose.status, 0x1u); }},
        {56, 0, 0, true,
         [](W& w, B& s) {
             // Opcode 56 clears both rate fields for either subject; the jump reset and the param2
             // write are seen only when an actor is the subject.
             w.rateAccumulator = 5, w.rateLastHeight = 6;
             // 0x12345 has a bit above the low 16, and only those low 16 bits, 0x2345, show up in
             // the actor's param2.
             s.pos.y = 0x12345;
             s.jumpPhase = 700;
         },
         [](CW& w, CB& s) {
             EXPECT_EQ(w.rateAccumulator, 0);
             EXPECT_EQ(w.rateLastHeight, 0);
             EXPECT_EQ(w.actors[0].param2, 0x2345);
             EXPECT_EQ(s.jumpPhase, 0);
         }},
        {56, 0, 0, false, [](W& w, B& s) { w.rateAccumulator = 5, s.jumpPhase = 700; },
         [](CW& w, CB& s) {
             // On the player the accumulator still clears, but jumpPhase keeps its 700.
             EXPECT_EQ(w.rateAccumulator, 0);
             EXPECT_EQ(s.jumpPhase, 700);
         }},
        {59, 3, 0xfff0, false, [](W& w, B&) { w.shakePhase = 9; },
         [](CW& w, CB&) {
             // Opcode 59 reads Y as a signed 16-bit amplitude, 0xfff0 giving -16, and gives speed
             // 33 from X 3; the opcode 68 rows give 22 from X 2, so both rows match X * 11.
             EXPECT_EQ(w.shakePhase, 0);
             EXPECT_EQ(w.shakeSpeed, 33);
             EXPECT_EQ(w.shakeAmplitude, -16);
         }},
        {59, 3, 5, false, [](W& w, B&) { w.shakePhase = 9, w.shakeAmplitude = 1; },
         [](CW& w, CB&) {
             // With shakeAmplitude 1 beforehand the phase of 9 survives, while in the row above it
             // is reset to 0; the amplitude is still replaced by Y.
             EXPECT_EQ(w.shakePhase, 9);
             EXPECT_EQ(w.shakeAmplitude, 5);
         }},
        // 60: bits 0..2 of 0b101 looked at, one clear: +1 on c[7]/c[252].
        {60, 3, 5, false, [](W& w, B&) { w.counters[5] = 0b101, w.counters[7] = 255; },
         both(cIs(7, 0), cIs(252, 1))},
        {60, 20, 5, false, c(5, 0x0f), cIs(7, 4)},  // at most 8 bits
        {60, 0, 5, false, kNone, cIs(7, 0)},
        {68, 2, 1000, true,
         [](W& w, B& s) {
             // Opcode 68 with the subject at the origin, so the distance in the next line depends
             // on the camera target alone.
             s.pos = {0, 0, 0};
             w.camera.target = {-800, 400, 400};  // d = 800 + (800 >> 2) = 1000
         },
         [](CW& w, CB&) {
             EXPECT_EQ(w.shakeSpeed, 22);
             EXPECT_EQ(w.shakeAmplitude, 512);  // 1000 - (1000000 >> 11)
         }},
        {68, 2, 1000, true,
         [](W& w, B& s) {
             // With the target 2048 straight above the subject the amplitude comes out 0.
             s.pos = {0, 0, 0}, w.camera.target = {0, 2048, 0};
         },
         [](CW& w, CB&) { EXPECT_EQ(w.shakeAmplitude, 0); }},
        {68, 2, 1000, true,
         [](W& w, B& s) {
             // With the camera target left as the fixture sets it, the earlier amplitude of 7
             // stays in place.
             s.pos = {0, 0, 0}, w.shakeAmplitude = 7;
         },
         [](CW& w, CB&) { EXPECT_EQ(w.shakeAmplitude, 7); }},
        {69, 0x1ab, 2, false, kNone,
         [](CW& w, CB&) {
             // Opcode 69 writes the low byte of X, 0xab of 0x1ab, into colour channel Y; channel 2
             // is the last of the three.
             EXPECT_EQ(w.fadeRgb, (std::array<std::uint8_t, 3>{0, 0, 0xab}));
         }},
        {69, 0x1ab, 3, false, kNone,
         [](CW& w, CB&) {
             // Y 3 is past the three channels, and all of them stay 0.
             EXPECT_EQ(w.fadeRgb, (std::array<std::uint8_t, 3>{0, 0, 0}));
         }},
        {70, 0, 0, false, kNone,
         [](CW& w, CB&) {
             // Opcode 70 with X 0 sets kind 1, speed 256, progress 0 and level 4096.
             EXPECT_EQ(std::make_tuple(w.fadeKind, w.fadeSpeed, w.fadeProgress, w.fadeLevel),
                       std::make_tuple(1, 256, 0, 4096));
         }},
        {70, 1, 0, false, kNone,
         [](CW& w, CB&) {
             // X 1 swaps the two ends: kind 2 with progress 4096 and level 0.
             EXPECT_EQ(std::make_tuple(w.fadeKind, w.fadeSpeed, w.fadeProgress, w.fadeLevel),
                       std::make_tuple(2, 256, 4096, 0));
         }},
        {70, 2, 0, false, kNone,
         [](CW& w, CB&) {
             // X 2 clears all four fields to 0.
             EXPECT_EQ(std::make_tuple(w.fadeKind, w.fadeSpeed, w.fadeProgress, w.fadeLevel),
                       std::make_tuple(0, 0, 0, 0));
         }},
        {71, 0, 0, false, kNone,
         [](CW& w, CB&) {
             // Opcode 71 ignores its zero operands here and sets kind 0x41 with speed 1024,
             // progress 0 and level 4096.
             EXPECT_EQ(std::make_tuple(w.fadeKind, w.fadeSpeed, w.fadeProgress, w.fadeLevel),
                       std::make_tuple(0x41, 1024, 0, 4096));
         }},
        {72, 0x102, 0, true, [](W& w, B&) { w.counters[1] = 1; },
         [](CW& w, CB&) {
             // Opcode 72 subtracts the low byte of X from counters[1], so 1 - 2 wraps to 255; it
             // also sets the player's flags to exactly 0x2000000 and invulnerable to 30.
             EXPECT_EQ(w.counters[1], 255);
             EXPECT_EQ(w.player.flags, 0x2000000u);
             EXPECT_EQ(w.invulnerable, 30);
         }},
        {72, 2, 0, true, [](W& w, B&) { w.counters[1] = 6, w.invulnerable = 4; },
         [](CW& w, CB&) {
             // Already invulnerable for 4, the hit changes nothing: neither the counter nor the
             // timer moves.
             EXPECT_EQ(w.counters[1], 6);
             EXPECT_EQ(w.invulnerable, 4);
         }},
        {73, 0, 0, false, camFrom(0x2001), camIs(0x1)},
        {74, 0, 0, false, camFrom(0x1), camIs(0x2001)},
        // 75: ((X * 16 + Y) * stickX * 2) >> 7; 76: (l[Yb] signed * stickX) >> 6.
        {75, 1, 4, true, stick(-100), angleIs(-32)},  // (20 * -100 * 2) >> 7 = -4000 >> 7
        {75, 1, 4, false, stick(64), angleIs(20)},
        {76, 0, 5, true, [](W& w, B&) { w.levelCounters[5] = 0xff, w.padLatch.stickX = 10; }, angleIs(-1)},
        {76, 0, 5, true, [](W& w, B&) { w.levelCounters[5] = 100, w.padLatch.stickX = 127; }, angleIs(198)},
        {77, 0, 0, false,
         [](W& w, B&) { w.camera.lookHeight = w.camera.eyeHeight = w.camera.eyeDistance = 1; },
         [](CW& w, CB&) {
             // Opcode 77 restores three fixed camera values whatever they held before. Opcodes 78
             // to 80 set them one at a time as X * 100 + Y: 79 with 3 and 7 gives 307, 80 with X
             // 12 gives 1200, and 78 with both operands 65535 gives 65535 * 100 + 65535 = 6619035,
             // past any 16-bit range.
             EXPECT_EQ(std::make_tuple(w.camera.lookHeight, w.camera.eyeHeight, w.camera.eyeDistance),
                       std::make_tuple(-200, 600, 1100));
         }},
        {78, 65535, 65535, false, kNone, [](CW& w, CB&) { EXPECT_EQ(w.camera.lookHeight, 6619035); }},
        {79, 3, 7, false, kNone, [](CW& w, CB&) { EXPECT_EQ(w.camera.eyeHeight, 307); }},
        {80, 12, 0, false, kNone, [](CW& w, CB&) { EXPECT_EQ(w.camera.eyeDistance, 1200); }},
        {81, 0x10c, 0, false, kNone,
         [](CW& w, CB&) { EXPECT_EQ(std::make_tuple(w.cueNumber, w.cueState()), std::make_tuple(12, 8)); }},
        {81, 1, 0, false, [](W& w, B&) { w.cueNumber = 5; },
         [](CW& w, CB&) { EXPECT_EQ(std::make_tuple(w.cueNumber, w.cueState()), std::make_tuple(0, 1)); }},
        {81, 0, 0, false, [](W& w, B&) { w.cueNumber = 5, w.cueState() = 8; },
         [](CW& w, CB&) { EXPECT_EQ(std::make_tuple(w.cueNumber, w.cueState()), std::make_tuple(0, 0)); }},
        {83, 0, 0, false, camFrom(0x1), camIs(0x8001)},
        {84, 0, 0, false, camFrom(0x8001), camIs(0x1)},
        {85, 0, 0, true, kNone, [](CW& w, CB&) { EXPECT_EQ(w.cameraFocus, 0); }},
        {85, 0, 0, false, [](W& w, B&) { w.cameraFocus = 2; },
         [](CW& w, CB&) { EXPECT_EQ(w.cameraFocus, -1); }},
        {86, 0, 0, true, kNone, [](CW& w, CB&) { EXPECT_EQ(w.player.flags, 0x80000000u); }},
        {87, 0, 0, true, kNone,
         [](CW& w, CB& s) {
             // Opcode 87 sets bit 0x400 in the actor subject's flags2 and leaves the player's
             // status alone; the next row shows the same bit landing in the player's status when
             // the player is the subject.
             EXPECT_EQ(s.flags2, 0x400u);
             EXPECT_EQ(w.player.status(), 0u);
         }},
        {87, 0, 0, false, kNone, [](CW& w, CB&) { EXPECT_EQ(w.player.status(), 0x400u); }},
        // 88: Xb and Yb as signed bytes: -2 * 100 + -1.
        {88, 0xfe, 0xff, false, kNone, [](CW& w, CB&) { EXPECT_EQ(w.heightLimit, -201); }},
        {88, 3, 0x105, false, kNone, [](CW& w, CB&) { EXPECT_EQ(w.heightLimit, 305); }},
        // 89: bearing -1024 (player at -x, subject facing +z) >> 4 = -64 -> 0xc0.
        {89, 0, 5, true,
         [](W& w, B& s) {
             // Subject at the origin with angle 0, so the bearing to the player is the plain
             // direction of -x.
             s.pos = {0, 0, 0}, s.angle = 0, w.player.pos = {-500, 0, 0};
         },
         lIs(5, 0xc0)},
        {89, 0, 5, true,
         [](W& w, B& s) {
             // Mirror case on the +x side: +1024 >> 4 = 64, stored as 0x40.
             s.pos = {0, 0, 0}, s.angle = 0, w.player.pos = {500, 0, 0};
         },
         lIs(5, 0x40)},
        {90, 0, 0, false, camFrom(0x321), camIs(0x021)},
        {91, 0x12, 0x34, false, kNone, [](CW& w, CB&) { EXPECT_EQ(w.heightLimit, 0x1234); }},
        {92, 7, 0, false, kNone, [](CW& w, CB&) { EXPECT_EQ(w.checkpointOverride, 7); }},
        {94, 0, 0, false, camFrom(0x10), camIs(0x11)},
        {95, 0, 0, false, camFrom(0x11), camIs(0x10)},
        {96, 0, 0, false, camFrom(0xff), camIs(0x10)},
        {97, 0, 0, false, [](W& w, B&) { w.player.flags = 0x1f; },
         [](CW& w, CB&) { EXPECT_EQ(w.player.flags, 0x16u); }},
        {98, 0, 0, false, camFrom(0x1), camIs(0x21)},
        {99, 0, 0, false, camFrom(0x21), camIs(0x1)},
        {101, 0, 0, false, camFrom(0x1), camIs(0x5)},
        // Menu counters addressed by Y (nothing above 20).
        {102, 0, 4, false, menu(4, {0, 0, 1, 3}), valueIs(4, 2)},
        {102, 0, 4, false, menu(4, {0, 0, 2, 3}), valueIs(4, 0)},
        {102, 0, 25, false, menu(4, {0, 0, 1, 3}), valueIs(4, 1)},
        {103, 0, 4, false, menu(4, {0, 0, 2, 3}), valueIs(4, 1)},
        {103, 0, 4, false, menu(4, {0, 0, 0, 3}), valueIs(4, 2)},
        {104, 9, 4, false, menu(4, {0, 0, 2, 3}), valueIs(4, 9)},
        {104, 9, 4, false, menu(4, {0, 0, 3, 3}), valueIs(4, 3)},
        {104, 9, 4, false, menu(4, {0, 0, -1, 3}), valueIs(4, -1)},
        {105, 19, 20, false, kNone, [](CW& w, CB&) { EXPECT_EQ(w.menuCounters[20].count, 19); }},
        {105, 20, 20, false, menu(20, {0, 0, 0, 5}),
         [](CW& w, CB&) { EXPECT_EQ(w.menuCounters[20].count, 0); }},
        {105, 5, 21, false, kNone,
         [](CW& w, CB&) {
             // Opcode 105 stores X as T[Y].count for X 19 and writes 0 for X 20; with Y 21 no
             // entry is written at all, so every count stays 0.
             for (const game::MenuCounter& t : w.menuCounters)
                 EXPECT_EQ(t.count, 0);
         }},
        {109, 7, 3, false, kNone, [](CW& w, CB&) { EXPECT_EQ(w.menuCounters[3].link, 7); }},
        {110, 7, 3, false, kNone, [](CW& w, CB&) { EXPECT_EQ(w.menuCounters[3].linkValue, 7); }},
        {111, 0, 24, false, [](W& w, B&) { w.screenFlag = 5; }, valueIs(3, 1)},
        {111, 0, 3, false, [](W& w, B&) { w.screenFlag = 0, w.menuCounters[3].value = 4; }, valueIs(3, 0)},
        {112, 0, 3, false, [](W& w, B&) { w.screenOptionA = -7; }, valueIs(3, -7)},
        {113, 0, 3, false, [](W& w, B&) { w.screenOptionB = 2; }, valueIs(3, 0)},
        {113, 0, 3, false, [](W& w, B&) { w.screenOptionB = 0; }, valueIs(3, 1)},
        {113, 0, 3, false, [](W& w, B&) { w.screenOptionB = 1; }, valueIs(3, 2)},
        {113, 0, 3, false, [](W& w, B&) { w.screenOptionB = 3, w.menuCounters[3].value = 9; }, valueIs(3, 9)},
        {114, 0, 3, false, menu(3, {0, 0, 4, 0}),
         [](CW& w, CB&) { EXPECT_EQ(std::make_pair(w.editWidth, w.editHeight), std::make_pair(800, 600)); }},
        {114, 0, 3, false,
         [](W& w, B&) {
             // Opcode 114 copies the size of mode T[Y].value into the edit fields: 4 gives 800 x
             // 600 in the row above, while 8 lies past the eight modes and gives 0 x 0.
             w.menuCounters[3].value = 8;
             w.editWidth = w.editHeight = 5;
         },
         [](CW& w, CB&) { EXPECT_EQ(std::make_pair(w.editWidth, w.editHeight), std::make_pair(0, 0)); }},
        {115, 0, 3, false, menu(3, {0, 0, -3, 0}), [](CW& w, CB&) { EXPECT_EQ(w.editOptionA, -3); }},
        {116, 0, 3, false, menu(3, {0, 0, 0x102, 0}), [](CW& w, CB&) { EXPECT_EQ(w.editFlag, 2); }},
        {117, 0, 3, false, menu(3, {0, 0, 6, 0}), [](CW& w, CB&) { EXPECT_EQ(w.editOptionB, 6); }},
        {119, 5, 3, false,
         [](W& w, B&) {
             // Opcode 119 with a nonzero T[Y] value writes into T[X], giving 5 here; the X 21 row
             // further down shows T[0] is untouched for an index past the table.
             w.menuCounters[3].value = 1;
             w.menuCounters[5].value = 9;
         },
         valueIs(5, 5)},
        {119, 5, 3, false,
         [](W& w, B&) {
             // A zero T[Y] value leaves T[X] at its 9.
             w.menuCounters[3].value = 0;
             w.menuCounters[5].value = 9;
         },
         valueIs(5, 9)},
        {119, 21, 3, false, menu(3, {0, 0, 1, 0}), valueIs(0, 0)},
        {120, 0, 0, false, kNone, [](CW& w, CB&) { EXPECT_EQ(w.menuLock, 1); }},
        {121, 0, 0, false, [](W& w, B&) { w.menuLock = 1; }, [](CW& w, CB&) { EXPECT_EQ(w.menuLock, 0); }},
        {126, 0, 2, false, [](W& w, B&) { w.musicVolume = 72; }, valueIs(2, 4)},
        {126, 0, 2, false, [](W& w, B&) { w.musicVolume = 0; }, valueIs(2, -10)},
        {127, 0, 2, false, [](W& w, B&) { w.effectsVolume = 99; }, valueIs(2, 9)},
        {127, 0, 21, false, [](W& w, B&) { w.effectsVolume = 99; }, valueIs(0, 0)},
        {128, 0, 0, false, kNone, [](CW& w, CB&) { EXPECT_EQ(w.scriptFlag, 1); }},
    };
}

// Each row builds its own fresh world, so no row sees another row's counters, seed or flags.
TEST(OrlLevelScript, ActionTable) {
    for (const ActionRow& r : actionRows()) {
        SCOPED_TRACE(
            fmt::format("action {} X {} Y {} on {}", r.op, r.x, r.y, r.onActor ? "actor" : "player"));
        const auto world = scriptWorld();
        // The cast gives both branches of the conditional one type, so an actor and the player can
        // be passed as the same body reference.
        OrlBody& subject = r.onActor ? static_cast<OrlBody&>(world->actors[0]) : world->player;
        r.setup(*world, subject);
        // A null subject is how the player is chosen, matching the body that setup and check were
        // handed.
        world->runAction(action(r.op, r.x, r.y), r.onActor ? &world->actors[0] : nullptr);
        r.check(*world, subject);
        // Every opcode in the table must be handled: an unhandled one would be recorded in
        // unsupported, as the last test shows.
        EXPECT_TRUE(world->unsupported.empty());
    }
}

// Counter 7 works as a 16-bit value with counters[252] as its high byte.
TEST(OrlLevelScript, WideCounterCarries) {
    struct Row {
        std::uint8_t op;
        std::uint16_t x;
        std::uint8_t low, high;
        std::uint8_t lowAfter, highAfter;
    };
    // Traced: 0x0001 + 0x1ff = 0x0200, low 0 and high 2; 0 - 257 wraps to 0xfeff; 0x00ff + 2 =
    // 0x0101.
    const Row rows[] = {
        {4, 0, 255, 0, 0, 1},           // +1 carries into c[252]
        {6, 0, 0, 1, 255, 0},           // -1 borrows from it
        {6, 0, 0, 0, 255, 255},         // and wraps modulo 65536
        {37, 0x1ff, 1, 0, 0, 2},        // + 511
        {40, 0x101, 0, 0, 0xff, 0xfe},  // - 257
        {23, 7, 255, 0, 1, 1},          // X and Y both 7: two increments
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(fmt::format("action {} X {}", r.op, r.x));
        const auto world = scriptWorld();
        world->counters[7] = r.low;
        world->counters[252] = r.high;
        // Y is 7 in every row, the counter whose high byte sits at 252.
        world->runAction(action(r.op, r.x, 7), nullptr);
        EXPECT_EQ(world->counters[7], r.lowAfter);
        EXPECT_EQ(world->counters[252], r.highAfter);
    }
    // Counter 252 on its own is a plain byte.
    const auto world = scriptWorld();
    // Addressed directly, 252 is only a byte: 255 + 1 wraps to 0 and no carry reaches counter 7.
    world->counters[252] = 255;
    world->runAction(action(4, 0, 252), nullptr);
    EXPECT_EQ(world->counters[252], 0);
    EXPECT_EQ(world->counters[7], 0);
}

TEST(OrlLevelScript, ScriptEventsKeepTheFirstEight) {
    const auto world = scriptWorld();
    // Nine opcode 17 events in a row, carrying the values 1 to 9.
    for (std::uint16_t k = 1; k <= 9; ++k)
        world->runAction(action(17, k), nullptr);
    // The ninth is dropped: the list keeps the first eight rather than the most recent eight.
    EXPECT_EQ(world->scriptEvents, (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(OrlLevelScript, RandomDrawsAdvanceTheSeed) {
    const auto world = scriptWorld();
    // Draws from seed 1: 41, 18467, 6334, 26500, 19169.
    const std::array<int, 5> expected = {41 % 7, 18467 % 7, 6334 % 7, 26500 % 7, 19169 % 7};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        // Even steps use opcode 15 and odd steps opcode 16, all with Y 9, so both kinds pull from
        // one seed in turn.
        world->runAction(action(k % 2 == 0 ? 15 : 16, 7, 9), nullptr);
        EXPECT_EQ(k % 2 == 0 ? world->levelCounters[9] : world->counters[9], expected[k]);
    }
    // The seed after exactly five advances from 1; a skipped or doubled draw would leave a
    // different value.
    EXPECT_EQ(world->rngSeed, 3403800452u);
}

TEST(OrlLevelScript, FinishByTag) {
    const auto world = scriptWorld();
    world->actors[1].type = 32;
    world->actors[2].type = 32;
    world->actors[2].tag = 1;  // tags 1, 2, 1: the first actor tagged 1 is 0
    // X 1 finishes actor 0 and leaves actor 2 alone, though it is tagged 1 as well.
    world->runAction(action(50, 1), nullptr);
    EXPECT_EQ(world->actors[0].flags & game::kOrlRemove, game::kOrlRemove);
    EXPECT_EQ(world->actors[2].flags & game::kOrlRemove, 0u);

    // X 0xff selects by type 32 instead of by tag: actor 0 has that type and is finished, actor 1
    // does not have it, and actor 2 has it but is free.
    const auto all = scriptWorld();
    all->actors[0].type = 32;
    all->actors[2].type = 32;
    all->actors[2].free = 1;  // a free slot is passed over
    all->runAction(action(50, 0xff), nullptr);
    EXPECT_EQ(all->actors[0].flags & game::kOrlRemove, game::kOrlRemove);
    EXPECT_EQ(all->actors[1].flags & game::kOrlRemove, 0u);
    EXPECT_EQ(all->actors[2].flags & game::kOrlRemove, 0u);

    const auto none = scriptWorld();
    // Freeing actor 0 leaves no live actor tagged 1, so the search finishes nothing.
    none->actors[0].free = 1;
    none->runAction(action(50, 1), nullptr);  // the only actor tagged 1 is free
    for (const OrlActor& a : none->actors)
        EXPECT_EQ(a.flags & game::kOrlRemove, 0u);
}

TEST(OrlLevelScript, LetGoAndDrop) {
    // Actor 0 carries actor 2 (a stale index 9 and the player in the other rows).
    const auto world = scriptWorld();
    OrlActor& carrier = world->actors[0];
    OrlActor& held = world->actors[2];
    // The link goes both ways, child on the carrier and parent on the held actor; opcode 33 cuts
    // both.
    carrier.child = 2;
    carrier.zone = 4;
    carrier.angle = 100;
    carrier.angleX = 1;
    carrier.angleY = 2;
    carrier.angleZ = 3;
    held.parent = 0;
    // 0x1835 becomes 0x1021: bits 0x800, 0x10 and 0x4 are cleared, while 0x1000, 0x20 and 0x1
    // stay.
    held.flags = 0x1815 | 0x20;
    // Letting go copies the carrier's zone and all four of its angles onto the held actor.
    world->runAction(action(33), &carrier);
    EXPECT_EQ(carrier.child, game::kOrlNoLink);
    EXPECT_EQ(held.parent, game::kOrlNoLink);
    EXPECT_EQ(held.flags, 0x1021u);
    EXPECT_EQ(std::make_tuple(held.zone, held.angle, held.angleX, held.angleY, held.angleZ),
              std::make_tuple(4, 100, 1, 2, 3));

    // The player hangs on the carrier: it lands at the carrier's point.
    world->player.carrier = 0;
    // With a zero local offset and carrier angle 0, the landing point equals the carrier's
    // position exactly.
    world->player.carrierNode = -1;
    world->player.local = {0, 0, 0};
    // 0x14 is cleared on landing and 0x1000 set, leaving exactly 0x1000.
    world->player.flags = 0x14;
    carrier.child = game::kOrlPlayerLink;
    carrier.pos = {100, 200, 300};
    carrier.angle = 0;
    world->runAction(action(33), &carrier);
    EXPECT_EQ(carrier.child, game::kOrlNoLink);
    EXPECT_EQ(world->player.carrier, game::kOrlNoLink);
    EXPECT_EQ(world->player.flags, 0x1000u);
    EXPECT_EQ(std::make_tuple(world->player.pos.x, world->player.pos.y, world->player.pos.z),
              std::make_tuple(100, 200, 300));
    // The zone comes from the carrier's zone 4, and the lean matches the carrier's angleZ of 3 set
    // earlier.
    EXPECT_EQ(std::make_tuple(world->player.zone, world->player.lean), std::make_tuple(4, 3));

    // A child index outside the table is let go of without touching anything.
    carrier.child = 9;
    world->runAction(action(33), &carrier);
    EXPECT_EQ(carrier.child, game::kOrlNoLink);
    carrier.child = 9;
    world->runAction(action(63), &carrier);
    EXPECT_EQ(carrier.child, game::kOrlNoLink);

    // Drop: an actor is finished, the player only leaves its carrier.
    carrier.child = 1;
    world->actors[1].parent = 0;
    world->runAction(action(63), &carrier);
    EXPECT_EQ(world->actors[1].flags & game::kOrlRemove, game::kOrlRemove);
    EXPECT_EQ(world->actors[1].parent, game::kOrlNoLink);
    // carrierNode 4 and position 1, 2, 3 show that dropping the player resets both carrier fields
    // to -1 without moving it.
    world->player.carrier = 0;
    world->player.carrierNode = 4;
    world->player.pos = {1, 2, 3};
    carrier.child = game::kOrlPlayerLink;
    world->runAction(action(63), &carrier);
    EXPECT_EQ(std::make_tuple(world->player.carrier, world->player.carrierNode), std::make_tuple(-1, -1));
    EXPECT_EQ(std::make_tuple(world->player.pos.x, world->player.pos.y, world->player.pos.z),
              std::make_tuple(1, 2, 3));
    EXPECT_EQ(carrier.child, game::kOrlNoLink);
}

TEST(OrlLevelScript, ActorSounds) {
    const auto world = scriptWorld();
    game::SoundDef def;
    def.id = 12;
    // Registers a definition with id 12, so opcode 34 has a sound to start.
    world->audio.defs.push_back(def);
    // X is the sound id; the voice's owner code is the actor's index plus 2, here 2 + 2 = 4.
    world->runAction(action(34, 12), &world->actors[2]);
    EXPECT_TRUE(world->audio.isPlaying(12, 4));  // actor index + 2
    world->runAction(action(34, 12), nullptr);
    EXPECT_TRUE(world->audio.isPlaying(12, 1));  // the player
    // Opcode 82 leaves the voice owned by 4 in the list and marks it with kVoiceStop; exactly one
    // voice carries that mark.
    world->runAction(action(82, 12), &world->actors[2]);
    const auto stopping = std::count_if(
        world->audio.voices.begin(), world->audio.voices.end(),
        [](const game::SoundVoice& v) { return v.owner == 4 && (v.flags & game::kVoiceStop) != 0; });
    EXPECT_EQ(stopping, 1);
}

TEST(OrlLevelScript, Volumes) {
    struct Row {
        std::uint8_t op;
        std::int32_t before, after;
    };
    // Music: 122 adds 5 and 95 wraps to 0; 123 subtracts 5, though 50 goes to 100 while 51 steps
    // to 46. Effects: 124 adds 10 and 100 wraps to 0; 125 subtracts 10, with 0 and -5 going to
    // 100.
    const Row rows[] = {
        {122, 90, 95},  {122, 95, 0},  {123, 50, 100}, {123, 51, 46},  {123, 100, 95},
        {124, 90, 100}, {124, 100, 0}, {125, 0, 100},  {125, -5, 100}, {125, 10, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(fmt::format("action {} from {}", r.op, r.before));
        const auto world = scriptWorld();
        // Opcodes up to 123 act on music, and 124 and 125 act on effects.
        std::int32_t& volume = r.op <= 123 ? world->musicVolume : world->effectsVolume;
        volume = r.before;
        world->runAction(action(r.op), nullptr);
        EXPECT_EQ(volume, r.after);
        // Every volume opcode sets settingsChanged to 4.
        EXPECT_EQ(world->settingsChanged, 4);
    }
}

TEST(OrlLevelScript, OptionCursor) {
    struct Row {
        std::uint32_t mask;
        std::uint16_t raw;
        std::uint8_t cursor, after;
    };
    // Option o is available when bit o - 1 of the mask is set.
    const Row rows[] = {
        {0b001010, 0, 2, 2},       // available: stays
        {0b101010, 0x2000, 3, 4},  // right: the next available above
        {0b000011, 0x2000, 3, 0},  // right, none above: v - 3
        {0b000011, 0x4000, 3, 2},  // down, none above: the highest available
        {0b000000, 0x4000, 3, 0},  // down, nothing available
        {0b000100, 0, 5, 3},       // no direction: the next available below
        {0b110000, 0x8000, 3, 6},  // left, none below: v + 3
        {0b110000, 0, 3, 5},       // none below: the lowest available
        {0b000000, 0, 3, 7},       // nothing available
        {0b100000, 0, 0, 6},       // option 0 is bit 31
        {0x80000000u, 0, 0, 0},    // ... which makes it available
        {0b000001, 0, 255, 225},   // options past 32 reuse the mask's bits: 225 is bit 0 again
    };
    // In the last row the search down from 255 finds nothing until 225, since (225 - 1) % 32 = 0
    // while 254 down to 226 land on bits 30 to 1, all clear.
    for (const Row& r : rows) {
        SCOPED_TRACE(fmt::format("mask {:#x} raw {:#x} cursor {}", r.mask, r.raw, r.cursor));
        const auto world = scriptWorld();
        // The mask and the latched pad bits feed opcode 100, and the cursor lives in counters[X],
        // with X 9.
        world->optionMask = r.mask;
        world->padLatch.raw = r.raw;
        world->counters[9] = r.cursor;
        world->runAction(action(100, 9), nullptr);
        EXPECT_EQ(world->counters[9], r.after);
    }
}

TEST(OrlLevelScript, DisplayModes) {
    struct Row {
        std::uint8_t op;
        std::int32_t value;
        std::array<std::uint8_t, 8> available;
        std::uint8_t editFlag;
        std::int32_t maxWidth, maxHeight;
        std::int32_t after;
    };
    // In the 107 rows editFlag 1 drops the limit test: with no mode available and limits 640 x
    // 10000, flag 0 stops at mode 3 while flag 1 leaves the value at 1.
    const Row rows[] = {
        // 106: the next lower available mode; nothing at 0 or below, or when none is left.
        {106, 4, {0, 1, 1, 0, 0, 0, 0, 0}, 0, 0, 0, 2},
        {106, 1, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 1},
        {106, 0, {1, 1, 1, 1, 1, 1, 1, 1}, 0, 0, 0, 0},
        {106, 2000000000, {0, 0, 0, 0, 0, 1, 0, 0}, 0, 0, 0, 5},  // passes over values above 7
        // 107: the next higher available mode, or one at or past the limits.
        {107, 1, {0, 0, 0, 1, 0, 0, 0, 0}, 1, 0, 0, 3},
        {107, 1, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 640, 10000, 3},
        {107, 1, {0, 0, 0, 0, 0, 0, 0, 0}, 1, 640, 10000, 1},
        {107, 7, {1, 1, 1, 1, 1, 1, 1, 1}, 0, 0, 0, 7},
        {107, -2, {1, 0, 0, 0, 0, 0, 0, 0}, 1, 0, 0, 0},  // from "none left": mode 0 first
        {107, -2000000000, {0, 0, 1, 0, 0, 0, 0, 0}, 1, 0, 0, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(fmt::format("action {} value {}", r.op, r.value));
        const auto world = scriptWorld();
        // T[6] holds the display mode index that opcodes 106 and 107 move.
        world->menuCounters[6].value = r.value;
        // A nonzero modeAvailable[m] marks mode m as usable; the row with 4 stepping down to 2
        // over an unavailable 3 shows this.
        world->modeAvailable = r.available;
        world->editFlag = r.editFlag;
        world->maxWidth = r.maxWidth;
        world->maxHeight = r.maxHeight;
        world->runAction(action(r.op, 0, 27), nullptr);  // Y = 27: T[6]
        EXPECT_EQ(world->menuCounters[6].value, r.after);
    }

    struct Screen {
        std::int32_t width, height, before, after;
    };
    // Opcode 108 sets T[Y] from the current screen size: 640 x 480 gives 3, 1024 x 768 gives 5 and
    // 0 x 0 gives 0, while 0 x 480 and 640 x 481 match no mode and leave the 9 as it was.
    const Screen screens[] = {
        {640, 480, 9, 3}, {0, 0, 9, 0}, {0, 480, 9, 9}, {640, 481, 9, 9}, {1024, 768, 0, 5}};
    for (const Screen& s : screens) {
        SCOPED_TRACE(fmt::format("screen {} x {}", s.width, s.height));
        const auto world = scriptWorld();
        world->screenWidth = s.width;
        world->screenHeight = s.height;
        world->menuCounters[6].value = s.before;
        // Here opcode 108 takes Y 6 directly.
        world->runAction(action(108, 0, 6), nullptr);
        EXPECT_EQ(world->menuCounters[6].value, s.after);
    }
}

TEST(OrlLevelScript, ApplyDisplaySettings) {
    struct Row {
        std::int32_t value;
        std::array<std::uint8_t, 8> available;
        std::int32_t editWidth, editHeight, maxWidth, maxHeight;
        std::int32_t valueAfter, width, height;
    };
    // Sizes seen in these rows: mode 1 is 320 x 240, 3 is 640 x 480, 4 is 800 x 600 and 5 is 1024
    // x 768; -2 is the no-mode result and is applied as 0 x 0, even from the lowest int value.
    const Row rows[] = {
        // Inside the limits: applied as it is.
        {3, {0, 0, 0, 1, 0, 0, 0, 0}, 640, 480, 800, 600, 3, 640, 480},
        // At the limits: down to the next available mode.
        {4, {0, 1, 0, 1, 0, 0, 0, 0}, 800, 600, 800, 600, 3, 640, 480},
        // Past them even there: further down.
        {4, {0, 1, 0, 1, 0, 0, 0, 0}, 800, 600, 640, 480, 1, 320, 240},
        // Nothing available below: no mode, 0 x 0.
        {4, {0, 0, 0, 0, 1, 1, 0, 0}, 800, 600, 800, 600, -2, 0, 0},
        // Limits of 0: every size is at them; the step-down ends with no mode left.
        {5, {1, 1, 1, 1, 1, 1, 1, 1}, 1024, 768, 0, 0, -2, 0, 0},
        {5, {0, 0, 0, 0, 0, 0, 0, 0}, 1024, 768, -1, -1, -2, 0, 0},
        {-2147483647 - 1, {1, 1, 1, 1, 1, 1, 1, 1}, 0, 0, 0, 0, -2, 0, 0},
        {2147483647, {0, 0, 0, 0, 0, 1, 0, 0}, 9999, 9999, 1000, 1000, 5, 1024, 768},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(fmt::format("value {} edit {} x {} limits {} x {}", r.value, r.editWidth, r.editHeight,
                                 r.maxWidth, r.maxHeight));
        const auto world = scriptWorld();
        world->menuCounters[2].value = r.value;
        world->modeAvailable = r.available;
        world->editWidth = r.editWidth;
        world->editHeight = r.editHeight;
        world->maxWidth = r.maxWidth;
        world->maxHeight = r.maxHeight;
        world->runAction(action(118, 0, 2), nullptr);
        EXPECT_EQ(world->menuCounters[2].value, r.valueAfter);
        EXPECT_EQ(std::make_pair(world->screenWidth, world->screenHeight), std::make_pair(r.width, r.height));
        // Applying sets settingsChanged to 8, where the volume opcodes set 4.
        EXPECT_EQ(world->settingsChanged, 8);
    }

    // The flag skips the step-down; options are copied; option B maps 0, 1, 2
    // to 2, 0, 1 and 2 keeps the current value.
    struct Options {
        std::int32_t editB, screenB, after;
    };
    // Traced: edit B of 2 sends the current screenB through the same map (1 to 0, 0 to 2, 2 to 1),
    // and edit B of 5 leaves screenB at 1.
    for (const Options o : {Options{0, 1, 2}, Options{1, 1, 0}, Options{2, 1, 0}, Options{2, 0, 2},
                            Options{2, 2, 1}, Options{5, 1, 1}}) {
        SCOPED_TRACE(fmt::format("option B {} over {}", o.editB, o.screenB));
        const auto world = scriptWorld();
        // With editFlag 1 the edited 4000 x 3000 is applied as it is, and screenFlag ends at 1.
        world->editFlag = 1;
        world->editWidth = 4000;
        world->editHeight = 3000;
        world->editOptionA = 6;
        world->editOptionB = o.editB;
        world->screenOptionB = o.screenB;
        world->runAction(action(118, 0, 2), nullptr);
        EXPECT_EQ(
            std::make_tuple(world->screenWidth, world->screenHeight, world->screenFlag, world->screenOptionA),
            std::make_tuple(4000, 3000, 1, 6));
        EXPECT_EQ(world->screenOptionB, o.after);
    }
}

TEST(OrlLevelScript, UnknownActionsAreRecorded) {
    const auto world = scriptWorld();
    // Copies taken before the calls let the test show that unknown opcodes change neither the
    // counters nor the actor's flags.
    const auto counters = world->counters;
    const std::uint32_t flags = world->actors[0].flags;
    // Opcodes past 128 are each recorded in a set as "A" followed by their number.
    for (const std::uint8_t op : {129, 200, 255})
        world->runAction(action(op, 5, 5), &world->actors[0]);
    EXPECT_EQ(world->unsupported, (std::set<std::string>{"A129", "A200", "A255"}));
    EXPECT_EQ(world->counters, counters);
    EXPECT_EQ(world->actors[0].flags, flags);
}

}  // namespace
}  // namespace tn::test
