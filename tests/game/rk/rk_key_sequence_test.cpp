// The hidden mode: the typed key sequence and the eleven pad button
// sequences with their effects on the save block.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "game/rk/world.h"

namespace tn::game {
namespace {

// Keyboard usage ids: a = 4 ... z = 29; the sequence spells "rakhavelvork".
constexpr std::uint8_t keySeqLetter(char c) {
    return static_cast<std::uint8_t>(4 + (c - 'a'));
}

// One call of the matcher with the keys of `down` held (letters, or any
// code given as a number in `codes`).
void keySeqCall(RkWorld& w, const std::string& down, const std::vector<std::uint8_t>& codes = {}) {
    std::array<char, 256> keys{};
    for (char c : down)
        keys[keySeqLetter(c)] = 1;
    for (std::uint8_t c : codes)
        keys[c] = 1;
    w.matchKeySequence(keys);
}

TEST(RkKeySequence, TypingTheSequence) {
    struct Step {
        std::string down;
        std::int32_t pos;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::uint8_t hidden;
    };
    // Keys typed one at a time with all keys released in between.
    std::vector<Step> clean;
    const std::string word = "rakhavelvork";
    for (std::size_t i = 0; i < word.size(); ++i) {
        clean.push_back({std::string(1, word[i]), static_cast<std::int32_t>(i + 1)});
        clean.push_back({"", static_cast<std::int32_t>(i + 1)});
    }
    std::vector<Step> wrongMiddle = {{"r", 1},
                                     {"a", 2},
                                     {"k", 3},
                                     {"x", 0},
                                     // the next correct key must be the first again
                                     {"h", 0},
                                     {"r", 1},
                                     {"a", 2}};
    std::vector<Step> done = clean;
    done.push_back({"k", 12});  // the last key may stay down
    done.push_back({"kq", 0});  // any other key starts over; the mode stays
    done.push_back({"r", 1});
    const std::vector<Case> cases = {
        {"typed cleanly", clean, 1},
        {"a wrong key in the middle restarts", wrongMiddle, 0},
        {"held keys: the previous one is forgiven",
         // a (4) held while k (14) goes down is forgiven: it is visited
         // before k. k held while h (11) goes down is not (k is visited after
         // h matched), so that restarts, as does r (21) held with a (4).
         {{"r", 1}, {"a", 2}, {"ak", 3}, {"kh", 0}, {"r", 1}, {"ra", 0}},
         0},
        {"a key held over two calls counts once", {{"r", 1}, {"r", 1}, {"", 1}, {"a", 2}, {"a", 2}}, 0},
        {"after completion", done, 1},
        {"nothing down changes nothing", {{"r", 1}, {"", 1}, {"", 1}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkWorld w{RkWorld::Blank{}};
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            keySeqCall(w, c.steps[i].down);
            EXPECT_EQ(w.keySequencePos, c.steps[i].pos) << "step " << i << " \"" << c.steps[i].down << "\"";
        }
        EXPECT_EQ(w.hiddenMode, c.hidden);
    }
}

TEST(RkKeySequence, CodeOutsideTheTableAndStrayPositions) {
    RkWorld w{RkWorld::Blank{}};
    keySeqCall(w, "r");
    keySeqCall(w, "", {255});  // code 255 is never visited
    EXPECT_EQ(w.keySequencePos, 1);
    keySeqCall(w, "", {0});  // code 0 is, and is no part of the sequence
    EXPECT_EQ(w.keySequencePos, 0);
    // A position the matcher never stores reads as the start.
    for (std::int32_t stray : {-1, 13, 1 << 30}) {
        w.keySequencePos = stray;
        keySeqCall(w, "r");
        EXPECT_EQ(w.keySequencePos, 1) << stray;
    }
    EXPECT_EQ(w.hiddenMode, 0);
}

// Button words of the first pad (raw): Select 0x0100, up 0x1000, right
// 0x2000, down 0x4000, left 0x8000, triangle 0x10, circle 0x20, cross 0x40,
// square 0x80, L1 0x04, R1 0x08.
constexpr std::uint16_t kSel = 0x0100, kUp = 0x1000, kRight = 0x2000, kDown = 0x4000, kLeft = 0x8000;

// Feeds one button word per call, with a release (0) after each.
void btnSeqPress(RkWorld& w, std::initializer_list<std::uint16_t> words) {
    for (std::uint16_t b : words) {
        w.pads[0].raw = b;
        w.matchButtonSequences();
        w.pads[0].raw = 0;
        w.matchButtonSequences();
    }
}

TEST(RkButtonSequences, Effects) {
    struct Case {
        const char* name;
        std::uint16_t a, b, c;
        std::function<void(RkWorld&)> before;
        std::function<void(RkWorld&)> check;
        bool saveUnchanged = false;
    };
    const auto none = [](RkWorld&) {};
    const std::vector<Case> cases = {
        {"0: byte 171", kUp, kRight, kDown, none,
         [](RkWorld& w) {
             EXPECT_EQ(w.save[140], 0x01);
             EXPECT_EQ(w.save[171], 255);
         }},
        {"1: the counter at 88", kLeft, kDown, kRight, none,
         [](RkWorld& w) {
             EXPECT_EQ(w.save[140], 0x02);
             EXPECT_EQ(w.save[88], 999 & 0xff);
             EXPECT_EQ(w.save[89], 999 >> 8);
         }},
        {"2: bytes 162, 173, 174", kUp, kDown, kUp,
         [](RkWorld& w) {
             w.save[162] = 0x01;
             w.save[173] = 0x02;
         },
         [](RkWorld& w) {
             EXPECT_EQ(w.save[140], 0x04);
             EXPECT_EQ(w.save[162], 0x05);
             EXPECT_EQ(w.save[173], 0xff);
             EXPECT_EQ(w.save[174], 255);
         }},
        {"3: lives and health; the downed partner comes back", kLeft, kRight, kLeft,
         [](RkWorld& w) {
             w.save[160] = 2;
             w.save[162] = 0x13;
             w.activePlayer = 1;
             w.players[1].position = V3{10, 20, 30};
             w.players[0].flagsA = 0x02000001;
             w.players[0].flagsB = 0x5;
             w.players[0].flagsC = 0x7;
             w.players[0].health = 0;
         },
         [](RkWorld& w) {
             EXPECT_EQ(w.save[140], 0x08);
             EXPECT_EQ(w.save[165], 6);
             EXPECT_EQ(w.save[166], 6);
             EXPECT_EQ(w.save[160], 3);
             EXPECT_EQ(w.save[162], 0x10);
             const RkActor& p = w.players[0];
             EXPECT_EQ(std::make_tuple(p.position.x, p.position.y, p.position.z),
                       std::make_tuple(10, 20, 30));
             EXPECT_EQ(std::make_tuple(p.flagsA, p.flagsB, p.flagsC, p.health),
                       std::make_tuple(0u, 0u, 0u, 6));
         }},
        {"3: lives above 2 stay; a partner who is not down stays", kLeft, kRight, kLeft,
         [](RkWorld& w) {
             w.save[160] = 5;
             w.save[162] = 0x03;
             w.players[1].position = V3{1, 2, 3};
             w.players[1].flagsA = 0x1;
         },
         [](RkWorld& w) {
             EXPECT_EQ(w.save[160], 5);
             EXPECT_EQ(w.save[162], 0x03);
             EXPECT_EQ(w.players[1].position.x, 1);
             EXPECT_EQ(w.players[1].flagsA, 0x1u);
         }},
        {"4: bytes 210..221", kDown, kDown, kDown, none,
         [](RkWorld& w) {
             EXPECT_EQ(w.save[140], 0x10);
             EXPECT_EQ(w.save[209], 0);
             for (std::size_t i = 210; i <= 221; ++i)
                 EXPECT_EQ(w.save[i], 1) << i;
             EXPECT_EQ(w.save[222], 0);
         }},
        {"5 has no effect", 0x10, 0x20, 0x40, none, [](RkWorld& w) { EXPECT_EQ(w.buttonSequencePos[5], 7); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkWorld w{RkWorld::Blank{}};
        w.hiddenMode = 1;
        c.before(w);
        const RkSaveData before = w.save;
        btnSeqPress(w, {kSel, kSel, kSel, kSel, c.a, c.b, c.c});
        c.check(w);
        if (c.saveUnchanged) {
            EXPECT_EQ(w.save.bytes, before.bytes);
        }
    }
}

TEST(RkButtonSequences, Progress) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> raw;  // one word per call, exactly as given
        std::uint8_t hidden;
        std::array<std::uint8_t, 3> pos;  // sequences 0, 1 and 5
    };
    const std::vector<Case> cases = {
        {"not in the hidden mode", {kSel, 0, kSel, 0}, 0, {0, 0, 0}},
        {"a held button counts once", {kSel, kSel, kSel, kSel}, 1, {1, 1, 1}},
        {"release lets it count again", {kSel, 0, 0, kSel, 0, kSel}, 1, {3, 3, 3}},
        {"four Selects, then the tails split", {kSel, 0, kSel, 0, kSel, 0, kSel, 0, kUp}, 1, {5, 0, 0}},
        {"a fifth Select starts nothing", {kSel, 0, kSel, 0, kSel, 0, kSel, 0, kSel}, 1, {0, 0, 0}},
        {"a wrong tail button restarts", {kSel, 0, kSel, 0, kSel, 0, kSel, 0, kUp, 0, kLeft}, 1, {0, 0, 0}},
        {"a tail button first counts nothing", {kLeft, 0, kSel}, 1, {1, 1, 1}},
        {"two buttons at once are another word", {kSel, 0, kSel | kUp}, 1, {0, 0, 0}},
        {"a change without a release", {kSel, kUp, kSel}, 1, {1, 1, 1}},
        {"complete stays 7 while held",
         {kSel, 0, kSel, 0, kSel, 0, kSel, 0, kUp, 0, kRight, 0, kDown, kDown},
         1,
         {7, 0, 0}},
        {"complete returns to 0 at the next change",
         {kSel, 0, kSel, 0, kSel, 0, kSel, 0, kUp, 0, kRight, 0, kDown, 0, kSel},
         1,
         {0, 1, 1}},  // the others count this Select as their first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkWorld w{RkWorld::Blank{}};
        w.hiddenMode = c.hidden;
        for (std::uint16_t b : c.raw) {
            w.pads[0].raw = b;
            w.matchButtonSequences();
        }
        EXPECT_EQ(w.buttonSequencePos[0], c.pos[0]);
        EXPECT_EQ(w.buttonSequencePos[1], c.pos[1]);
        EXPECT_EQ(w.buttonSequencePos[5], c.pos[2]);
        EXPECT_EQ(static_cast<std::uint16_t>(w.lastPadButtons), c.hidden ? c.raw.back() : 0);
    }
}

TEST(RkButtonSequences, AnEffectAppliesOnce) {
    RkWorld w{RkWorld::Blank{}};
    w.hiddenMode = 1;
    btnSeqPress(w, {kSel, kSel, kSel, kSel, kUp, kRight});
    w.pads[0].raw = kDown;
    w.matchButtonSequences();
    EXPECT_EQ(w.save[171], 255);
    // Still held, then released: no second application.
    w.save[171] = 0;
    w.matchButtonSequences();
    w.pads[0].raw = 0;
    w.matchButtonSequences();
    EXPECT_EQ(w.save[171], 0);
    // Typed again right away: the first Select only takes the finished
    // sequence back to 0, so this attempt falls one Select short.
    btnSeqPress(w, {kSel, kSel, kSel, kSel, kUp, kRight, kDown});
    EXPECT_EQ(w.buttonSequencePos[0], 0);
    EXPECT_EQ(w.save[171], 0);
    // From 0 the sequence applies again.
    btnSeqPress(w, {kSel, kSel, kSel, kSel, kUp, kRight, kDown});
    EXPECT_EQ(w.save[171], 255);
}

}  // namespace
}  // namespace tn::game
