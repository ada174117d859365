// The second world's message text interpreter: the queue of prioritised
// requests, the blink counter, printed values and control names, the result
// flags and close times, the direct (unboxed) layout of lines, and the
// hazards of level-supplied byte code.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game/pad_input.h"
#include "game/rk/world.h"
#include "rk_spawn_fixture.h"
#include "scene/scene.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"
#include "support/rk_message_writer.h"
#include "support/rk_state_hash.h"

namespace tn::game {
namespace {

using test::RkMessageAsm;
using test::writeMessageText;

// A glyph as the engine reads it: code, glyph number, x, y, colour.
using MsgGlyph = std::array<int, 5>;

// Flattens the world's glyphs into plain arrays, so a whole expected list can be checked with one
// EXPECT_EQ and gtest prints every entry that differs.
std::vector<MsgGlyph> msgGlyphs(const std::vector<Glyph>& glyphs) {
    std::vector<MsgGlyph> out;
    for (const Glyph& g : glyphs)
        out.push_back({g.code, g.glyph, g.x, g.y, g.colour});
    return out;
}

using MsgRect = std::array<int, 4>;

// Flattens text box rectangles to x, y, width and height. Only the fade scenario uses it, to
// compare the boxes drawn in each tick.
std::vector<MsgRect> msgRects(const std::vector<TextBoxRect>& rects) {
    std::vector<MsgRect> out;
    for (const TextBoxRect& r : rects)
        out.push_back({r.x, r.y, r.width, r.height});
    return out;
}

// The character codes of the glyphs in order.
std::string msgCodes(const std::vector<Glyph>& glyphs) {
    // Each code is narrowed to a char, so expectations written as string literals with escapes
    // such as "\x01" compare byte for byte.
    std::string out;
    for (const Glyph& g : glyphs)
        out.push_back(static_cast<char>(g.code));
    return out;
}

// Fixture for most message tests. It registers a template for entity 24 with class 31.
// startMessage builds its message actors from that template, and the spawn test erases it to show
// that nothing is started without it.
struct RkMessage : test::RkSpawnTest {
    RkMessage() {
        RkActor t;
        t.entityId = 24;
        t.actorClass = 31;
        world.actorTemplates[24] = t;
    }
    // Assembles each message and builds the whole text. extraEntries goes to writeMessageText; the
    // hostile test passes 1 so that message 2 gets an entry whose offset lies past the text.
    void messages(const std::vector<RkMessageAsm>& ms, std::size_t extraEntries = 0) {
        std::vector<std::vector<std::uint8_t>> bytes;
        for (const RkMessageAsm& m : ms)
            bytes.push_back(m.bytes());
        world.messageText = writeMessageText(bytes, extraEntries);
    }
    // Runs message 0 alone and returns its glyph codes.
    std::string codesOf(const RkMessageAsm& m) {
        // Clears earlier glyphs first, so only this run's output comes back. Priority 0 runs the
        // message at once instead of queueing it.
        messages({m});
        world.glyphs.clear();
        world.runMessage(nullptr, 0, 0);
        return msgCodes(world.glyphs);
    }
    // Same as codesOf, but keeps positions and colours for the layout and colour tests.
    std::vector<MsgGlyph> glyphsOf(const RkMessageAsm& m) {
        messages({m});
        world.glyphs.clear();
        world.runMessage(nullptr, 0, 0);
        return msgGlyphs(world.glyphs);
    }
};

// Message k shows the single letter 'A' + k.
std::vector<RkMessageAsm> msgLetters(int count) {
    // Letters run from 'A' upwards; the queue and script tests read which message ran from the
    // letter shown.
    std::vector<RkMessageAsm> out(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        out[static_cast<std::size_t>(k)].text(std::string(1, static_cast<char>('A' + k)));
    return out;
}

// A request with a priority below queuePriority empties the queue and holds alone. An equal
// priority is appended while fewer than five are queued. A higher one is dropped, as in "3 then
// 5". Nothing runs until flushMessageQueue, which runs the entries in order and resets the
// priority to 32000.
TEST_F(RkMessage, QueueKeepsTheLowestPriorityAndAtMostFive) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::int16_t>> requests;  // message, priority
        std::vector<std::uint16_t> queued;
        std::int16_t priority;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"5 then 3", {{0, 5}, {1, 3}}, {1}, 3, "B"},
        {"3 then 5", {{0, 3}, {1, 5}}, {0}, 3, "A"},
        {"the sixth equal request is dropped",
         {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}},
         {0, 1, 2, 3, 4},
         4,
         "ABCDE"},
        {"a lower one empties the queue", {{0, 2}, {1, 2}, {2, 1}}, {2}, 1, "C"},
    };
    // The messages are written once; each case starts from the empty queue and priority 32000 that
    // the previous case's flush left behind.
    messages(msgLetters(6));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.glyphs.clear();
        // Queuing a request returns 0; no flags are reported for it.
        for (const auto& [m, p] : c.requests)
            EXPECT_EQ(world.runMessage(nullptr, m, p), 0);
        std::vector<std::uint16_t> queued;
        for (const QueuedMessage& q : world.messageQueue) {
            // Requests made without an actor are stored with actor id -1.
            EXPECT_EQ(q.actorId, -1);
            queued.push_back(q.message);
        }
        EXPECT_EQ(queued, c.queued);
        EXPECT_EQ(world.queuePriority, c.priority);
        EXPECT_TRUE(world.glyphs.empty());  // nothing runs before the flush
        world.flushMessageQueue();
        EXPECT_EQ(msgCodes(world.glyphs), c.shown);
        EXPECT_TRUE(world.messageQueue.empty());
        EXPECT_EQ(world.queuePriority, 32000);
    }
}

TEST_F(RkMessage, QueueingClearsTheActorsTicksAndTheFlushRestoresThem) {
    std::vector<RkMessageAsm> ms = msgLetters(2);
    // Message 1 ends with op 17 and a close time of 5, which is set on the actor it runs for.
    ms[1].close(5);
    messages(ms);
    RkActor& a = spawn(40);
    a.routineTicks = 7;
    world.runMessage(&a, 1, 3);
    EXPECT_EQ(a.routineTicks, 0);
    // Priority 3 equals the queue's priority, so this request is appended behind the actor's
    // request.
    world.runMessage(nullptr, 0, 3);
    world.runMessage(nullptr, 0, 9);  // higher than the queue's: dropped
    ASSERT_EQ(world.messageQueue.size(), 2u);
    EXPECT_EQ(world.messageQueue[0].actorId, a.id);
    // An entry whose actor is gone runs without one.
    world.messageQueue.push_back({999, 1});
    // Set after queuing, so the check below shows that the flush restores the count the actor had
    // before its run.
    a.routineTicks = 9;
    world.flushMessageQueue();
    EXPECT_EQ(msgCodes(world.glyphs), "BAB");
    EXPECT_EQ(a.routineTicks, 9);  // opcode 17 zeroed it inside the run
    // The close time comes from message 1's op 17, run for actor a during the flush.
    EXPECT_EQ(a.messageCloseTime, 5);
}

TEST_F(RkMessage, BlinkFlagIsOffForSixteenRunsAndOnForFourteen) {
    RkMessageAsm m;
    m.colour(69, "A");
    messages({m});
    std::vector<int> flags;
    // Sixty runs cover two full periods of thirty, so the counter ends at the value it started
    // from.
    for (int run = 0; run < 60; ++run) {
        world.glyphs.clear();
        world.runMessage(nullptr, 0, 0);
        ASSERT_EQ(world.glyphs.size(), 1u);
        // For colour 69 the glyph colour holds only the blink flag, 0 or 1.
        flags.push_back(world.glyphs[0].colour);
    }
    // Counter values 1..29, 0 after each run; the flag is on above 15.
    std::vector<int> period(15, 0);
    // Fifteen runs off (counter 1 to 15), then fourteen on (16 to 29), then one off for the run
    // that takes the counter back to 0.
    period.insert(period.end(), 14, 1);
    period.push_back(0);
    std::vector<int> expected = period;
    expected.insert(expected.end(), period.begin(), period.end());
    EXPECT_EQ(flags, expected);
    EXPECT_EQ(world.blinkCounter, 0);
}

TEST_F(RkMessage, GlyphColours) {
    struct Case {
        const char* name;
        RkMessageAsm message;
        std::vector<int> colours;
    };
    // The setup below makes bank entry 5 equal 7 and save value 5 equal 6, the values op 10
    // carries in the matching cases. Op 11 gives the alternative colour. Bank index 0x405 still
    // reaches entry 5, because the index is masked to the bank.
    const std::vector<Case> cases = {
        {"main colour", RkMessageAsm().colour(3, "A"), {3}},
        {"9 is the blinking colour too (first run: off)", RkMessageAsm().colour(9, "A"), {0}},
        {"picture glyphs are drawn in 5", RkMessageAsm().colour(3, "A\xaa\x7b"), {3, 5, 5}},
        {"varBank test matches", RkMessageAsm().op8(10, 7).op8(11, 4).op16(12, 0x405).colour(3, "A"), {4}},
        {"save test matches", RkMessageAsm().op8(10, 6).op8(11, 4).op16(13, 5).colour(3, "A"), {4}},
        {"save test wraps past the block",
         RkMessageAsm().op8(10, 6).op8(11, 4).op16(13, 685).colour(3, "A"),
         {4}},
        {"alternative 69 blinks", RkMessageAsm().op8(10, 7).op8(11, 69).op16(12, 5).colour(3, "A"), {0}},
        {"a shown condition uses the main colour",
         RkMessageAsm().op8(10, 7).op8(11, 4).op16(12, 5).op16(26, 9).colour(3, "A"),
         {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is reset so that colours 9 and 69 always read the off phase of a first run.
        world.blinkCounter = 0;
        world.varBank.set(5, 7);
        world.save[93] = 6;      // save value 5
        world.save[5] = 6;       // save value 685 = byte (685 + 88) mod 768
        // Flag N lives in byte 500 + N / 8, bit N % 8; flag 9 is byte 501, bit 1.
        world.save[501] = 0x02;  // flag 9
        std::vector<int> colours;
        for (const MsgGlyph& g : glyphsOf(c.message))
            colours.push_back(g[4]);
        EXPECT_EQ(colours, c.colours);
    }
}

TEST_F(RkMessage, PrintedValues) {
    using Setup = std::function<void(RkWorld&)>;
    struct Case {
        const char* name;
        Setup setup;
        RkMessageAsm message;
        std::string shown;
    };
    const auto save = [](std::size_t at, std::uint8_t v) { return [=](RkWorld& w) { w.save[at] = v; }; };
    const auto var = [](std::size_t at, std::uint8_t v) { return [=](RkWorld& w) { w.varBank.set(at, v); }; };
    const Setup counter90 = [](RkWorld& w) {
        w.save[90] = 0x39;  // 0x3039 = 12345
        w.save[91] = 0x30;
    };
    // Op 18 reads save value N: an even N below 49 is a little-endian u16 at N + 88, taken modulo
    // 10000, and anything else is a byte. Op 19 reads the bank the same way, with u16 entries only
    // at even N from 84 to 94. The width is clamped to 1..4 and pads with zeros but never cuts
    // digits.
    const std::vector<Case> cases = {
        {"18: counter at 90, 91, modulo 10000", counter90, RkMessageAsm().digits(4).op16(18, 2), "2345"},
        {"18: odd N is the byte 91", save(91, 45), RkMessageAsm().digits(4).op16(18, 3), "0045"},
        {"18: even N of 49 or more is a byte", save(148, 7), RkMessageAsm().digits(4).op16(18, 60), "0007"},
        {"18: N + 88 wraps at 768", save(20, 3), RkMessageAsm().digits(4).op16(18, 700), "0003"},
        {"18: a missing operand reads the counter at 88", save(88, 5), RkMessageAsm().digits(4).op(18),
         "0005"},
        {"19: odd N", var(3, 200), RkMessageAsm().digits(4).op16(19, 3), "0200"},
        {"19: odd N masked to the bank", var(3, 200), RkMessageAsm().digits(4).op16(19, 0x403), "0200"},
        {"19: even N in 84..94 is a u16",
         [](RkWorld& w) {
             w.varBank.set(86, 0x10);  // 0x2710 = 10000
             w.varBank.set(87, 0x27);
         },
         RkMessageAsm().digits(4).op16(19, 86), "0000"},
        {"19: even N outside 84..94 is a byte", var(96, 12), RkMessageAsm().digits(4).op16(19, 96), "0012"},
        {"19: a missing operand reads byte 0", var(0, 9), RkMessageAsm().digits(2).op(19), "09"},
        {"width 0 counts as 1", save(91, 45), RkMessageAsm().digits(0).op16(18, 3), "45"},
        {"width 9 counts as 4", save(91, 45), RkMessageAsm().digits(9).op16(18, 3), "0045"},
        {"negative width counts as 1", save(91, 7), RkMessageAsm().digits(0xff).op16(18, 3), "7"},
        {"printed before the instruction's text", save(91, 7), RkMessageAsm().op16(18, 3, "x"), "7x"},
    };
    // Save and bank are cleared so each case sees only its own setup.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.save = RkSaveData{};
        world.varBank = RkVarBank{};
        c.setup(world);
        EXPECT_EQ(codesOf(c.message), c.shown);
    }
}

TEST_F(RkMessage, ControlNames) {
    struct Case {
        const char* name;
        std::uint8_t b;
        std::uint8_t level = 1, twoPadByte = 0, preset = 0;
        std::int16_t activeEntity = 2;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"35 is the button icon", 35, 1, 0, 0, 2, "\x01"},
        {"52 without two pads: P1[2]", 52, 1, 0, 0, 2, "'A2'"},
        {"52 with two pads: P2[2]", 52, 1, 0x10, 0, 2, "'B2'"},
        {"58 with two pads: nothing past P2[7]", 58, 1, 0x10, 0, 2, ""},
        {"65 without two pads dispatches 15: the icon", 65, 1, 0, 0, 2, "\x01"},
        {"103 without two pads dispatches 53: P2[3]", 103, 1, 0, 0, 2, "'B3'"},
        {"115 without two pads: nothing", 115, 1, 0, 0, 2, ""},
        {"34 is P1[14]", 34, 1, 0, 0, 2, "'A14'"},
        {"button 1, preset 0", 1, 1, 0, 0, 2, "'A1'"},
        {"button 1, preset 1", 1, 1, 0, 1, 2, "'A2'"},
        {"button 0, preset 3 (only two bits count)", 0, 1, 0, 7, 2, "'A2'"},
        {"button 14, preset 0", 14, 1, 0, 0, 2, "'A3'"},
        {"20 is preset 0's button 0", 20, 1, 0, 0, 2, "'A0'"},
        {"37 is preset 1's button 1", 37, 1, 0, 0, 2, "'A2'"},
        {"special level, two pads, Vork: P2", 1, 9, 0x10, 0, 3, "'B1'"},
        {"special level, two pads, Lepo: P1", 1, 9, 0x10, 0, 2, "'A1'"},
        {"special level 36, two pads, Vork, index above 9", 12, 36, 0x10, 0, 3, "'A12'"},
        {"other level, two pads, Vork: P1", 1, 8, 0x10, 0, 3, "'A1'"},
        {"special level without two pads: P1", 1, 20, 0, 0, 3, "'A1'"},
    };
    // Fills the two name tables with "A<i>" and "B<i>", so the printed text shows which table and
    // which index were chosen.
    for (std::size_t i = 0; i < world.keyNamesP1.size(); ++i) {
        // Appended rather than "A" + to_string: GCC 12's -Wrestrict misreads
        // that operator+ at -O2 (a false overlap warning in release builds).
        world.keyNamesP1[i] = "A";
        world.keyNamesP1[i] += std::to_string(i);
        world.keyNamesP2[i] = "B";
        world.keyNamesP2[i] += std::to_string(i);
    }
    // Byte 41 decides the two-pad cases. The level and the active player's entity choose the table
    // only on the levels named in the special cases. The preset's low two bits shift the index.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.save[kRkSaveLevel] = c.level;
        world.save[41] = c.twoPadByte;
        world.save[kRkSaveOptions] = 0x10;  // the second-pad option itself is not what counts
        world.save[kRkSavePresetP1] = c.preset;
        world.activePlayer = 1;
        world.players[1].entityId = c.activeEntity;
        EXPECT_EQ(codesOf(RkMessageAsm().op8(20, c.b)), c.shown);
    }
}

TEST_F(RkMessage, ResultFlagsAndCloseTimes) {
    struct Case {
        const char* name;
        RkMessageAsm message;
        std::int32_t result;
        std::string shown;
        std::int16_t closeTime;
    };
    // Op 16's operand lands in the high nibble and op 24 adds 0x40. For example 0x0b gives 0xb0 |
    // 0x40 = 0xf0, while 0x04 gives 0x40, a bit op 24 already sets. Op 6 clears what op 16 set.
    const std::vector<Case> cases = {
        {"ends without 24", RkMessageAsm().text("A"), 0, "A", 0},
        {"24", RkMessageAsm().text("A").finish(), 0x40, "A", 0},
        {"16 with bits 0, 1, 3", RkMessageAsm().op8(16, 0x0b).finish(), 0xf0, "", 0},
        {"16 with bit 2 only", RkMessageAsm().op8(16, 0x04).finish(), 0x40, "", 0},
        {"6 resets", RkMessageAsm().op8(16, 0x0f).op(6).finish(), 0x40, "", 0},
        {"17 with 0 goes on, close time 2", RkMessageAsm().text("A").close(0).text("B"), 0, "AB", 2},
        {"17 with a value ends the run unshown",
         RkMessageAsm().text("A").op16(17, 30, "B").text("C").finish(), 0, "A", 30},
    };
    // One actor serves every case; its close time and tick count are reset before each run.
    RkActor& a = spawn(40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.messageCloseTime = 0;
        a.routineTicks = 11;
        messages({c.message});
        world.glyphs.clear();
        EXPECT_EQ(world.runMessage(&a, 0, 0), c.result);
        EXPECT_EQ(msgCodes(world.glyphs), c.shown);
        EXPECT_EQ(a.messageCloseTime, c.closeTime);
        // Only a close time above 2 zeroes the tick count. Op 17 with 0 stores 2, which leaves the
        // count at 11.
        EXPECT_EQ(a.routineTicks, c.closeTime > 2 ? 0 : 11);
    }
}

TEST_F(RkMessage, StartSpawnsAMessageActorAndReturnsTheFlagsShifted) {
    struct Case {
        const char* name;
        RkMessageAsm message;
        std::int16_t priority;
        std::int32_t result;
        std::int16_t closeTime;
        std::string shown;
    };
    // The result is the flags shifted right by four: 0x40 gives 4 and 0xf0 gives 15. A queued
    // request is not run, so its close time is found by scanning the text for the first op 17.
    const std::vector<Case> cases = {
        {"24 alone", RkMessageAsm().text("A").finish(), 0, 4, 0, "A"},
        {"24 after 16", RkMessageAsm().op8(16, 0x0b).finish(), 0, 15, 0, ""},
        {"closed at once", RkMessageAsm().text("A").close(12), 0, 0, 12, "A"},
        {"queued: the close time is scanned", RkMessageAsm().text("A").close(12), 2, 0, 12, ""},
        {"queued: the first 17 counts, even with 0", RkMessageAsm().text("A").close(0).close(12), 2, 0, 0,
         ""},
        {"queued without 17", RkMessageAsm().text("A").text("B"), 2, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages({c.message});
        world.glyphs.clear();
        // Queue and priority are reset so that each case's priority decides alone between running
        // and queueing.
        world.messageQueue.clear();
        world.queuePriority = 32000;
        // The pause state makes startMessage set bit 0x40000000 in the new actor's move flags,
        // which is checked below.
        world.varBank.set(kRkVarPauseState, 1);
        EXPECT_EQ(world.startMessage(0, c.priority), c.result);
        RkActor& m = world.actors.back();
        EXPECT_EQ(m.entityId, 24);
        // 0x8000 marks an actor started in this tick; its first update only clears the mark.
        EXPECT_EQ(m.messageNumber, 0x8000);
        EXPECT_EQ(m.messagePriority, c.priority);
        EXPECT_EQ(m.messageCloseTime, c.closeTime);
        EXPECT_EQ(m.routineTicks, 0);
        EXPECT_EQ(m.moveFlags & 0x40000000u, 0x40000000u);  // started while paused
        EXPECT_EQ(msgCodes(world.glyphs), c.shown);
        EXPECT_EQ(world.messageQueue.size(), c.priority > 0 ? 1u : 0u);
    }
    // Without a template nothing is started.
    world.actorTemplates.erase(24);
    EXPECT_EQ(world.startMessage(0, 0), 0);
}

TEST_F(RkMessage, MessageActorRerunsUntilItsCloseTime) {
    messages({RkMessageAsm().text("Hi").close(3)});
    ASSERT_EQ(world.startMessage(0, 0), 0);
    RkActor& m = world.actors.back();
    EXPECT_EQ(msgCodes(world.glyphs), "Hi");
    struct Step {
        std::uint16_t ticks;
        std::string shown;
        bool finished;
    };
    // Started this tick: the first call only clears the mark.
    const std::vector<Step> steps = {{0, "", false}, {1, "Hi", false}, {2, "Hi", false}, {3, "", true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.ticks);
        world.glyphs.clear();
        // Each step sets the tick count by hand. The run inside the update would zero it through
        // op 17, and the update puts it back.
        m.routineTicks = s.ticks;
        world.updateMessageActor(m);
        EXPECT_EQ(msgCodes(world.glyphs), s.shown);
        EXPECT_EQ(m.routineTicks, s.ticks);  // the run's zeroing is undone
        // At tick 3, which reaches the close time of 3, the actor is marked finished with flag
        // 0x2000 and shows nothing.
        EXPECT_EQ((m.flagsA & 0x2000u) != 0, s.finished);
        EXPECT_EQ(m.messageNumber, 0);
    }
}

TEST_F(RkMessage, LinesAndPlacesOfDirectText) {
    struct Case {
        const char* name;
        RkMessageAsm message;
        std::vector<MsgGlyph> glyphs;
    };
    // Glyph numbers run 37, 38 and 39 for A, B and C, and a line break moves down 13. "AB" is 24
    // wide (A advances 13, B 11), so centring shifts the line by 12 and right alignment by 24.
    // Only pen y from -131 to 119 is drawn.
    const std::vector<Case> cases = {
        {"a line of spaces keeps its advance",
         RkMessageAsm().text("  ").lineBreak("A"),
         {{'A', 37, 12, 13, 0}}},
        {"tab advances 24, glyphless codes nothing",
         RkMessageAsm().text("\t\x02"
                             "A"),
         {{'A', 37, 24, 0, 0}}},
        {"centred at the line break",
         RkMessageAsm().op16(8, 0, "AB").lineBreak("C"),
         {{'A', 37, -12, 0, 0}, {'B', 38, 1, 0, 0}, {'C', 39, 0, 13, 0}}},
        {"right-aligned at the line break",
         RkMessageAsm().op16(9, 0, "AB").lineBreak("C"),
         {{'A', 37, -24, 0, 0}, {'B', 38, -11, 0, 0}, {'C', 39, 0, 13, 0}}},
        {"7 ends the centred line, then aligns left",
         RkMessageAsm().op16(8, 0, "AB").op16(7, 100, "C").lineBreak(),
         {{'A', 37, -12, 0, 0}, {'B', 38, 1, 0, 0}, {'C', 39, 100, 0, 0}}},
        {"3 sets a signed line x", RkMessageAsm().op16(3, 0xfff6, "A"), {{'A', 37, -10, 0, 0}}},
        {"4 sets the line y", RkMessageAsm().op16(4, 119, "A"), {{'A', 37, 0, 119, 0}}},
        {"pen y -131 is shown", RkMessageAsm().op16(4, 0xff7d, "A"), {{'A', 37, 0, -131, 0}}},
        {"pen y 120 is not", RkMessageAsm().op16(4, 120, "A"), {}},
        {"pen y -132 is not", RkMessageAsm().op16(4, 0xff7c, "A"), {}},
        {"colour -1 is not shown", RkMessageAsm().colour(0xff, "A"), {}},
        {"a hidden text drops what was printed", RkMessageAsm().op16(27, 9).op16(18, 3, "A").text("B"), {}},
        {"26 with its flag set shows", RkMessageAsm().op16(26, 9, "A"), {{'A', 37, 0, 0, 0}}},
        {"26 with the last flag byte", RkMessageAsm().op16(26, 2143, "A"), {{'A', 37, 0, 0, 0}}},
        {"27 past the save block counts as clear", RkMessageAsm().op16(27, 2144, "A"), {{'A', 37, 0, 0, 0}}},
        {"26 past the save block counts as clear", RkMessageAsm().op16(26, 2144, "A"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.save[501] = 0x02;  // flag 9
        world.save[767] = 0x80;  // flag 2143
        // Flag 2143 is the last bit of byte 767, the last byte of the block; flag 2144 would fall
        // past it.
        EXPECT_EQ(glyphsOf(c.message), c.glyphs);
    }
}

TEST_F(RkMessage, AnchorsFollowMessageFramesAndTheRing) {
    struct Case {
        const char* name;
        std::int16_t frameX, frameY, ringX, ringY;
        RkMessageAsm message;
        std::vector<MsgGlyph> glyphs;
    };
    // Ring x 3800 lies past 2400, so 4000 is taken off, giving x -200. At exactly 2400 nothing is
    // subtracted and nothing is drawn.
    const std::vector<Case> cases = {
        {"frame 23 is frame 3", 100, -50, 0, 0, RkMessageAsm().op8(14, 23, "A"), {{'A', 37, 100, -50, 0}}},
        {"frame x 511 is shown", 511, 0, 0, 0, RkMessageAsm().op8(14, 3, "A"), {{'A', 37, 511, 0, 0}}},
        {"frame x 512 is not", 512, 0, 0, 0, RkMessageAsm().op8(14, 3, "A"), {}},
        {"ring slot 1", 0, 0, -1200, 20, RkMessageAsm().op8(15, 1, "A"), {{'A', 37, -400, 20, 0}}},
        {"ring past 2400 turns back by 4000",
         0,
         0,
         3800,
         0,
         RkMessageAsm().op8(15, 0, "A"),
         {{'A', 37, -200, 0, 0}}},
        {"ring at 2400 stays", 0, 0, 2400, 0, RkMessageAsm().op8(15, 0, "A"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.messageFrames[3].x = c.frameX;
        world.messageFrames[3].y = c.frameY;
        // The ring position and frame 3 are set for every case; each message picks its anchor with
        // op 14 (frame) or op 15 (ring slot).
        world.ring.x = c.ringX;
        world.ring.y = c.ringY;
        EXPECT_EQ(glyphsOf(c.message), c.glyphs);
    }
}

TEST_F(RkMessage, ScriptCommandsStartMessages) {
    // Messages 0..23 show one letter each; 24 ends with flags 0x50, 25 with
    // 0xc0 (results 5 and 12 after the shift).
    std::vector<RkMessageAsm> ms = msgLetters(24);
    ms.push_back(RkMessageAsm().op8(16, 0x01).finish());
    ms.push_back(RkMessageAsm().op8(16, 0x08).finish());
    messages(ms);
    RkActor& a = world.players[0];
    const auto run = [&](test::RkProgramAsm& p) {
        world.glyphs.clear();
        ScriptCommand c = test::lastCommand(p);
        return world.execCommand(a, c);
    };
    struct Case {
        const char* name;
        std::uint16_t op, a, b;
        std::int32_t result;
        std::string shown;
        std::size_t queued;
    };
    // Op 30 runs message a with priority b, where 0xffff is read as -1 and runs at once. Op 32
    // takes the message number from bank entry b, here entry 7 holding 25, which gives result 12.
    // Op 69 shows six messages in both of its cases; with G(5) = 3 the third one differs.
    const std::vector<Case> cases = {
        {"30 runs message a", 30, 24, 0, 5, "", 0},
        {"30 with priority -1 runs it too", 30, 1, 0xffff, 0, "B", 0},
        {"30 with a priority queues it", 30, 24, 3, 0, "", 1},
        {"32 runs the message V(b) names", 32, 0, 7, 12, "", 0},
        {"32 past the bank does nothing", 32, 0, 1024, 77, "", 0},
        {"69 with G(b) = 3 swaps the third message", 69, 0, 5, 77, "MNUPQR", 0},
        {"69 with G(b) not valid", 69, 0, 700, 77, "MNOPQR", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.messageQueue.clear();
        world.queuePriority = 32000;
        // The result starts at 77 so that a command which runs no message shows up as an unchanged
        // 77.
        world.messageResult = 77;
        world.varBank.set(7, 25);
        // Save value 5 is read from byte 5 + 88 = 93.
        world.save[93] = 3;  // G(5)
        test::RkProgramAsm p;
        p.actionS(c.op, c.a, c.b);
        EXPECT_EQ(run(p), 0u);
        EXPECT_EQ(world.messageResult, c.result);
        EXPECT_EQ(msgCodes(world.glyphs), c.shown);
        EXPECT_EQ(world.messageQueue.size(), c.queued);
    }
    // R 34 keeps the result and tests it against N.
    for (const auto& [n, truth] : {std::pair<std::uint16_t, std::uint32_t>{24, 0}, {25, 1}}) {
        SCOPED_TRACE(n);
        test::RkProgramAsm p;
        // Running message 24 leaves result 5 and the test is false; message 25 leaves 12 and the
        // test is true.
        p.testR(0, 34, n, 0);
        EXPECT_EQ(run(p), truth);
        EXPECT_EQ(world.messageResult, n == 24 ? 5 : 12);
    }
    EXPECT_TRUE(world.unsupported.empty());
}

TEST_F(RkMessage, HostileByteCode) {
    // Message numbers without an offset run nothing, not even the blink.
    messages(msgLetters(2));
    world.blinkCounter = 4;
    // Only messages 0 and 1 have offsets. For message 100 the blink counter is not even advanced,
    // as the unchanged 4 shows.
    EXPECT_EQ(world.runMessage(nullptr, 100, 0), 0);
    EXPECT_EQ(world.blinkCounter, 4);
    EXPECT_TRUE(world.glyphs.empty());

    // An offset past the text ends the run at once.
    messages(msgLetters(2), 1);
    EXPECT_EQ(world.runMessage(nullptr, 2, 0), 0);
    // Message 2's entry exists, so the blink counter advances from 4 to 5 before the bad offset
    // ends the run.
    EXPECT_EQ(world.blinkCounter, 5);
    EXPECT_TRUE(world.glyphs.empty());

    // The first instruction with length 0 is the only one performed.
    RkActor& a = spawn(40);
    // Op 2 with 77 changes the actor's entity id, and its zero length ends the run before the text
    // "A".
    messages({RkMessageAsm().op16(2, 77).length(0).text("A").finish()});
    EXPECT_EQ(world.runMessage(&a, 0, 0), 0);
    EXPECT_EQ(a.entityId, 77);
    EXPECT_TRUE(world.glyphs.empty());

    // Lengths that never reach 0 stop after 4096 instructions.
    RkMessageAsm endless;
    // Without the terminating instruction, only the 4096-instruction cap stops this run; 5000
    // letters would otherwise give 5000 glyphs.
    endless.terminate = false;
    for (int i = 0; i < 5000; ++i)
        endless.text("A");
    messages({endless});
    world.glyphs.clear();
    EXPECT_EQ(world.runMessage(nullptr, 0, 0), 0);
    EXPECT_EQ(world.glyphs.size(), 4096u);

    // Text reaching past the end is cut there; a cut head ends the run.
    RkMessageAsm cut;
    cut.terminate = false;
    // The last instruction claims 300 bytes; its text is cut at the end of the buffer and both
    // letters are still shown.
    cut.text("AB").length(300);
    messages({cut});
    world.glyphs.clear();
    EXPECT_EQ(world.runMessage(nullptr, 0, 0), 0);
    EXPECT_EQ(msgCodes(world.glyphs), "AB");
    world.messageText = {2, 0, 0, 0};  // an instruction head of two bytes
    EXPECT_EQ(world.runMessage(nullptr, 0, 0), 0);
    world.messageText = {1};  // not even an offset
    EXPECT_EQ(world.runMessage(nullptr, 0, 0), 0);

    // A full glyph list takes no more, boxed or not; the box still closes.
    EXPECT_TRUE(world.unsupported.empty());
    messages({RkMessageAsm().text("AB"), RkMessageAsm().openBox(1).text("CD").close(5)});
    // One slot is left: message 0 fills it with 'A' and drops 'B'. The boxed message 1 then adds
    // no glyph but still creates its box, and the limit is recorded once in unsupported.
    world.glyphs.assign(kRkGlyphLimit - 1, Glyph{});
    world.runMessage(nullptr, 0, 0);
    ASSERT_EQ(world.glyphs.size(), kRkGlyphLimit);
    EXPECT_EQ(world.glyphs.back().code, 'A');
    world.runMessage(nullptr, 1, 0);
    EXPECT_EQ(world.glyphs.size(), kRkGlyphLimit);
    EXPECT_EQ(world.textBoxes.size(), 1u);
    EXPECT_EQ(world.unsupported, std::set<std::string>{"glyph limit"});
}

// Scenarios on written levels: a speaker (entity 40) whose program 1 starts
// message 0, a message template (entity 24) of the given class, and the
// message text in the level's message chunk.
std::unique_ptr<RkWorld> msgLevelWorld(const RkMessageAsm& message, const test::RkProgramAsm& program,
                                       std::uint8_t templateClass) {
    // One scene serves every world built here; its address is passed to each RkWorld.
    static const Scene kMsgScene;
    test::RkLevelWriter w;
    w.addCollision(test::rkBoxRoom(100).write());
    // Entities 2 and 3 are placed in the level next to the speaker.
    w.stream.chunk(7, {test::rkId(2), test::rkPosition(10, 0, 10)});
    w.stream.chunk(7, {test::rkId(3), test::rkPosition(20, 0, 20)});
    // The program's tags are appended to the speaker's own tags, so its program 1 comes from the
    // given assembly.
    std::vector<test::RkTagData> speaker = {test::rkId(40), test::rkPosition(30, 0, 30)};
    speaker.insert(speaker.end(), program.tags.begin(), program.tags.end());
    w.stream.chunk(7, speaker);
    // Tag 19 carries the template's class byte, which the scenarios read back as the message
    // actor's class.
    w.stream.chunk(8, {test::rkId(24), test::rkTagBytes(19, {templateClass})});
    w.addMessageText(writeMessageText({message.bytes()}));
    w.stream.end();
    return std::make_unique<RkWorld>(w.parse(), &kMsgScene, nullptr, 0);
}

// Returns the first actor with the entity id, or null. The scenarios look the actor up again after
// each removal instead of keeping the pointer.
RkActor* msgFind(RkWorld& w, std::int16_t entity) {
    for (RkActor& a : w.actors)
        if (a.entityId == entity)
            return &a;
    return nullptr;
}

TEST(RkMessageScenario, ScriptStartsAMessageActorThatClosesAfterItsCloseTime) {
    test::RkProgramAsm program;
    // Program 1 runs action 30 with message 0 and priority 0, so the message is started and shown
    // at once.
    program.open(1).actionS(30, 0, 0).end(0);
    auto world = msgLevelWorld(RkMessageAsm().text("Hi").close(3), program, 31);
    test::RecordedRun stateRun(test::currentTestRunName());
    RkActor* speaker = msgFind(*world, 40);
    ASSERT_NE(speaker, nullptr);
    world->runProgram(*speaker, 1);
    EXPECT_EQ(world->messageResult, 0);
    RkActor* m = msgFind(*world, 24);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->actorClass, 31);
    EXPECT_EQ(m->messageCloseTime, 3);
    EXPECT_EQ(msgCodes(world->glyphs), "Hi");
    EXPECT_TRUE(world->unsupported.empty());

    // The tick's share as the message actor sees it: the lists emptied, its
    // class routine, its tick count, the removal of finished actors. Its
    // routine runs once in the tick that started it, which only clears the
    // start mark; the tick count then starts from 1. Shown in the starting
    // tick and the two after it, finished and removed in the third.
    world->updateMessageActor(*m);
    ++m->routineTicks;
    struct Step {
        std::string shown;
        bool present;
    };
    const std::vector<Step> steps = {{"Hi", true}, {"Hi", true}, {"", false}};
    for (std::size_t t = 0; t < steps.size(); ++t) {
        SCOPED_TRACE(t);
        world->glyphs.clear();
        // Looked up again each step, because removeFinished in the step before may have removed
        // the actor.
        m = msgFind(*world, 24);
        if (m != nullptr) {
            world->updateMessageActor(*m);
            // The count only advances while the actor is not finished, as the tick does.
            if (!(m->flagsA & 0x2000))
                ++m->routineTicks;
        }
        EXPECT_EQ(msgCodes(world->glyphs), steps[t].shown);
        world->removeFinished();
        // Each step's state hash is recorded, so a change in any later tick shows against the
        // recorded run.
        stateRun.add(test::rkStateHash(*world));
        EXPECT_EQ(msgFind(*world, 24) != nullptr, steps[t].present);
    }
}

TEST(RkMessageScenario, FadeAndQueuedBoxAcrossTicks) {
    test::RkProgramAsm program;
    // Action 51 runs first; then action 30 requests message 0 with priority 2, which queues it
    // instead of showing it.
    program.open(1).actionS(51, 0, 0).actionS(30, 0, 2).end(0);
    // The test drives the message actor's routine itself: its class is one
    // the class dispatcher leaves alone.
    auto world = msgLevelWorld(RkMessageAsm().openBox(1).text("BBBBBBBBBB").close(4), program, 6);
    test::RecordedRun stateRun(test::currentTestRunName());
    RkActor* speaker = msgFind(*world, 40);
    ASSERT_NE(speaker, nullptr);
    world->runProgram(*speaker, 1);
    RkActor* m = msgFind(*world, 24);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->messageCloseTime, 4);  // scanned: the request waits in the queue
    EXPECT_TRUE(world->glyphs.empty());
    ASSERT_EQ(world->messageQueue.size(), 1u);
    world->updateMessageActor(*m);  // its routine in the starting tick

    struct Step {
        std::int16_t fadeLevel;
        bool shown, present;
    };
    // The fade level drops by 256 each tick from 4096. The box shows for the four ticks of its
    // close time and is gone, with its actor, in the fifth.
    const std::vector<Step> steps = {{4096, true, true}, {3840, true, true},   {3584, true, true},
                                     {3328, true, true}, {3072, false, false}, {2816, false, false}};
    const std::vector<MsgRect> box = {{-65, 78, 130, 13}};
    const PadInput pad;
    for (std::size_t t = 0; t < steps.size(); ++t) {
        SCOPED_TRACE(t);
        // Both pads are idle, so only the queued message, the fade and the actor's routine change
        // the state.
        test::tickRecorded(*world, stateRun, pad, pad);
        EXPECT_EQ(world->fadeLevel, steps[t].fadeLevel);
        EXPECT_EQ(msgCodes(world->glyphs), steps[t].shown ? "BBBBBBBBBB" : "");
        EXPECT_EQ(msgRects(world->textBoxes), steps[t].shown ? box : std::vector<MsgRect>{});
        m = msgFind(*world, 24);
        EXPECT_EQ(m != nullptr, steps[t].present);
        if (m != nullptr)
            world->updateMessageActor(*m);
    }
}

// Random message programs, run directly, queued and through message actors
// for a few ticks: the output keeps its bounds. The text buffer is exactly
// the text's size, so a read past it is a sanitizer report.
TEST_F(RkMessage, SoakWithRandomPrograms) {
    test::RecordedRun stateRun(test::currentTestRunName());
    // A fixed seed, so every run builds the same programs and the recorded hashes repeat.
    std::mt19937 rng(35);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // Ops 21 and 22 are allowed only in odd rounds. Elsewhere they become op 0, and the box
        // count must then stay at five or fewer.
        const bool backgrounds = round % 2 == 1;
        std::vector<RkMessageAsm> ms(4);
        for (RkMessageAsm& m : ms) {
            m.terminate = pick(4) != 0;
            const std::uint32_t count = 1 + pick(12);
            for (std::uint32_t i = 0; i < count; ++i) {
                // Three ops in four are below 30; the rest may be any byte, which covers unknown
                // opcodes.
                std::uint8_t op = static_cast<std::uint8_t>(pick(4) == 0 ? pick(256) : pick(30));
                if (!backgrounds && (op == 21 || op == 22))
                    op = 0;
                // Most instructions get two operand bytes; one in four gets a random count from 0
                // to 11.
                std::vector<std::uint8_t> operands(pick(4) == 0 ? pick(12) : 2);
                for (std::uint8_t& b : operands)
                    b = static_cast<std::uint8_t>(pick(4) == 0 ? pick(256) : pick(60));
                std::string text(pick(30), ' ');
                for (char& c : text)
                    c = static_cast<char>(pick(3) == 0 ? ' ' : 'A' + pick(26));
                m.op(op, operands, text);
                // One instruction in eight gets a random length, which may cut its text or overrun
                // the next instruction.
                if (pick(8) == 0)
                    m.length(static_cast<std::uint16_t>(pick(80)));
            }
        }
        std::vector<std::vector<std::uint8_t>> bytes;
        for (const RkMessageAsm& m : ms)
            bytes.push_back(m.bytes());
        world.messageText = writeMessageText(bytes, 1);
        world.messageText.shrink_to_fit();
        world.glyphs.clear();
        world.textBoxes.clear();
        // The shown page is picked at random from 0 to 2 in each round.
        world.varBank.set(kRkVarShownPage, static_cast<std::uint8_t>(pick(3)));
        std::size_t runs = 0;
        for (int r = 0; r < 6; ++r) {
            const auto message = static_cast<std::uint16_t>(pick(6));
            const auto priority = static_cast<std::int16_t>(pick(3));
            if (pick(2) == 0)
                world.startMessage(message, priority);
            else
                world.runMessage(nullptr, message, priority);
            ++runs;
        }
        world.flushMessageQueue();
        // The flush counts as up to a full queue of runs in the box bound.
        runs += kRkMessageQueueSize;
        for (RkActor& a : world.actors) {
            world.updateMessageActor(a);
            ++runs;
        }
        stateRun.add(test::rkStateHash(world));
        EXPECT_LE(world.textBoxes.size(), backgrounds ? 5 + runs : 5u);
        EXPECT_LE(world.messageQueue.size(), kRkMessageQueueSize);
        // Every glyph that is kept has a non-zero glyph number; glyphless codes produce none.
        for (const Glyph& g : world.glyphs)
            ASSERT_NE(g.glyph, 0);
        // Every actor is marked finished and removed, in up to eight passes, so the next round
        // starts with none.
        for (int pass = 0; pass < 8 && !world.actors.empty(); ++pass) {
            for (RkActor& a : world.actors)
                a.flagsA |= 0x2000;
            world.removeFinished();
        }
        ASSERT_TRUE(world.actors.empty());
    }
}

// Changing the glyph list, a glyph's colour, the box list or the queue must each change the hash,
// so recorded runs catch differences in text output.
TEST_F(RkMessage, StateHashCoversTheTextOutputAndTheQueue) {
    const std::uint64_t base = test::rkStateHash(world);
    world.glyphs.push_back({});
    const std::uint64_t withGlyph = test::rkStateHash(world);
    EXPECT_NE(withGlyph, base);
    world.glyphs.back().colour = 1;
    EXPECT_NE(test::rkStateHash(world), withGlyph);
    world.glyphs.clear();
    world.textBoxes.push_back({});
    EXPECT_NE(test::rkStateHash(world), base);
    world.textBoxes.clear();
    world.messageQueue.push_back({});
    EXPECT_NE(test::rkStateHash(world), base);
}

}  // namespace
}  // namespace tn::game
