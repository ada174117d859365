// Message text: the font tables, the layout of messages into glyph runs with
// their escapes, the message actor's pauses, and text that ends early.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "level_script_fixture.h"

namespace tn::test {
namespace {

using game::OrlGlyphRun;
using game::OrlWorld;

// A world with the message actor's template (tag 68, type 32) and the
// messages as the language's text block.
std::unique_ptr<OrlWorld> messageWorld(const std::vector<std::string>& messages, bool terminate = true) {
    OrlLevelWriter w = worldLevel();
    w.entity(orlEntity(0x08, {orlClass(32), orlTagId(68)}));
    const std::vector<std::uint8_t> block = orlMessageBlock(messages, terminate);
    w.messageText({block, block, block, block, block, block});
    return buildWorld(w);
}

std::string codes(const std::vector<OrlGlyphRun>& runs) {
    std::string s;
    for (const OrlGlyphRun& r : runs)
        s.push_back(static_cast<char>(r.code));
    return s;
}

std::vector<int> xs(const std::vector<OrlGlyphRun>& runs) {
    std::vector<int> v;
    for (const OrlGlyphRun& r : runs)
        v.push_back(r.x);
    return v;
}

// Glyph and width of every byte, generated with python3 from the font lists
// (digits, small letters, capitals and the other codes).
constexpr const char* kExpectedGlyphs =
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 63 64 0 0 65 130 66 67 68 69 70 71 72 "
    "73 74 1 2 3 4 5 6 7 8 9 10 75 76 0 77 0 78 0 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 "
    "56 57 58 59 60 61 62 0 0 0 0 0 0 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 "
    "34 35 36 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 129 0 0 0 0 0 0 0 "
    "0 108 107 103 104 105 106 109 110 0 0 0 0 0 0 0 0 0 0 0 0 128 0 112 113 114 115 116 0 0 79 117 118 119 "
    "0 0 120 0 0 0 121 0 122 123 124 125 0 0 0 126 0 127 0 0 111 84 98 82 85 83 0 0 86 89 81 87 88 92 99 91 "
    "90 0 102 95 100 93 0 94 0 0 97 101 96 80 0 0 0";
constexpr const char* kExpectedWidths =
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 5 9 0 0 13 11 5 7 7 14 13 5 10 5 9 11 "
    "7 9 10 10 9 10 9 10 10 5 5 0 8 0 10 0 13 9 11 11 9 8 12 10 5 11 11 9 13 13 13 11 14 11 9 12 12 13 17 13 "
    "13 11 0 0 0 0 0 0 11 8 9 9 8 7 10 8 5 8 9 7 11 11 10 8 12 9 8 8 10 10 15 11 10 10 0 0 0 0 0 0 0 0 0 0 0 "
    "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 5 0 0 0 0 0 0 0 0 68 68 19 19 19 19 30 30 0 0 0 0 "
    "0 0 0 0 0 0 0 0 10 0 13 13 13 13 13 0 0 9 9 9 9 0 0 5 0 0 0 13 0 13 13 13 13 0 0 0 12 0 12 0 0 10 11 11 "
    "11 11 11 0 0 9 8 8 8 8 7 7 7 7 0 11 10 10 10 0 10 0 0 10 10 10 10 0 0 0";

TEST(OrlMessageText, FontTablesAndIconColours) {
    std::istringstream glyphs(kExpectedGlyphs), widths(kExpectedWidths);
    for (std::uint32_t code = 0; code < 256; ++code) {
        int g = -1, w = -1;
        glyphs >> g;
        widths >> w;
        EXPECT_EQ(game::orlGlyphIndex(code), g) << code;
        EXPECT_EQ(game::orlGlyphWidth(code), w) << code;
        // Only the low 8 bits of the argument count.
        EXPECT_EQ(game::orlGlyphIndex(code + 0x1200), g) << code;
    }
    const int expected[] = {-1, 5, 6, 7, 8, 10, 9, 11, 12, -1};  // glyphs 102..111
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(game::orlIconColour(static_cast<std::uint8_t>(102 + i)), expected[i]) << i;
}

TEST(OrlMessageText, LayoutOfLinesAndEscapes) {
    struct Row {
        const char* name;
        std::string text;
        std::string codes;
        std::vector<int> xs;
        std::vector<int> ys;
    };
    std::string feeds = "A";
    for (int i = 0; i < 15; ++i)
        feeds += "\nA";
    std::vector<int> feedYs{-60, -47, -34, -21, -8, 5, 18, 31, 44, 57, 70, 83, 96, 109, 122, -121};
    const std::vector<Row> rows = {
        {"capital H then small i", "Hi", "Hi", {-200, -190}, {-60, -60}},
        {"line feeds wrap y as a byte", feeds, std::string(16, 'A'), std::vector<int>(16, -200), feedYs},
        // ten dashes of width 10 centred on 0: -50 .. 50
        {"centred line",
         ">CC0 ----------",
         "----------",
         {-50, -40, -30, -20, -10, 0, 10, 20, 30, 40},
         std::vector<int>(10, -60)},
        {"pen moves", ">CX-20 a>CY5 b", "ab", {-20, -9}, {-60, 5}},
        {"spaces, tabs and bytes without glyphs",
         "a \tb\x01"
         "c",
         "abc",
         {-200, -159, -151},
         {-60, -60, -60}},
        {"clear line returns to the top left", "ab>CLxc", "abc", {-200, -189, -200}, {-60, -60, -60}},
        {"unknown escapes", ">Qa>Ixyb", "ab", {-200, -189}, {-60, -60}},
        {"16-bit counter", std::string(">BG\x07x"), "4660", {-200, -190, -180, -170}, {-60, -60, -60, -60}},
        {"16-bit level counter", ">Bx+x", "513", {-200, -191, -184}, {-60, -60, -60}},
        {"level counter", ">Bx\x05x", "9", {-200}, {-60}},
        {"key name with its button", std::string(">DJ\x01x"), "S/Button0", {}, {}},
        {"button text", std::string(">J\x02"), "BUTTON0", {}, {}},
        {"key and button index past 7",
         std::string(">DJ\x08xa>J\x09"
                     "b>Dxyc"),
         "abc",
         {-194, -177, -163},
         {}},
        {"escape cut off: counter 0", ">BG", "7", {-200}, {-60}},
        {"escape cut off: key 0", ">D", "F", {-200}, {-60}},
        {"escape cut off: button 0", ">J", "BUTTON3", {}, {}},
        {"text ends at the 0 byte", std::string("ab\0cd", 5), "ab", {-200, -189}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto world = messageWorld({r.text});
        world->counters[0] = 7;
        world->counters[7] = 0x34;
        world->counters[252] = 0x12;
        world->levelCounters[43] = 1;  // '+' is 43: l[43] + 256 x l[44]
        world->levelCounters[44] = 2;
        world->levelCounters[5] = 9;
        world->keyNames[1] = "S";
        world->buttonBindings[1] = 10;
        world->buttonBindings[2] = 0;
        world->textFlag = 1;
        EXPECT_EQ(world->layoutText(nullptr, 2), 0);
        EXPECT_EQ(codes(world->glyphRuns), r.codes);
        if (!r.xs.empty()) {
            EXPECT_EQ(xs(world->glyphRuns), r.xs);
        }
        for (std::size_t i = 0; i < r.ys.size() && i < world->glyphRuns.size(); ++i)
            EXPECT_EQ(world->glyphRuns[i].y, r.ys[i]) << i;
    }
}

TEST(OrlMessageText, ColoursOfTextIconsKeysAndButtons) {
    // colour 3 for text and key names; the icon byte 172 (glyph 103) keeps
    // colour 5 and becomes the last colour, which the button text then takes.
    // ('_' after the key's index is skipped: the layout goes on at p + 4.)
    const auto world = messageWorld({std::string(">CP3 a>D\x01_\xac>J\x01")});
    world->keyNames[1] = "k";
    world->buttonBindings[1] = 4;
    world->layoutText(nullptr, 2);
    EXPECT_EQ(codes(world->glyphRuns),
              "ak\xac"
              "BUTTON4");
    std::vector<int> colours;
    for (const OrlGlyphRun& r : world->glyphRuns)
        colours.push_back(r.colour);
    EXPECT_EQ(colours, (std::vector<int>{3, 3, 5, 5, 5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(world->glyphRuns[2].glyph, 103);
}

TEST(OrlMessageText, KeyNamesArePrintedUpToTwentyBytes) {
    const auto world = messageWorld({std::string(">D\x00", 3)});
    world->keyNames[0] = std::string(30, 'z');
    world->layoutText(nullptr, 2);
    EXPECT_EQ(codes(world->glyphRuns), std::string(20, 'z'));
}

TEST(OrlMessageText, ReadTextNumber) {
    struct Row {
        std::string text;
        std::int32_t value;
        std::uint64_t end;
    };
    const std::vector<Row> rows = {
        {"123x", 123, 3},
        {"-45", -45, 3},
        {"-", 0, 1},
        {"x", 0, 0},
        {":;", 0x0a * 10 + 0x0b, 2},  // any byte 0x30..0x3f is a digit
        // 99999999999 mod 2^32 (python3: 99999999999 % 2**32)
        {"99999999999", 1215752191, 11},
        {"-99999999999", -1215752191, 12},
    };
    for (const Row& r : rows) {
        const auto world = messageWorld({});
        world->messageText.assign(r.text.begin(), r.text.end());
        std::uint64_t pos = 0;
        EXPECT_EQ(world->readTextNumber(pos), r.value) << r.text;
        EXPECT_EQ(pos, r.end) << r.text;
        pos = 1000;
        EXPECT_EQ(world->readTextNumber(pos), 0);
        EXPECT_EQ(pos, 1000u);
    }
}

TEST(OrlMessageText, ShowMessageSpawnsTheActorAndReturnsTheResult) {
    const auto world = messageWorld({"ab>P3_", ">W_", ">P\x7f_"});
    world->menuState() = 3;
    world->player.zone = 4;
    EXPECT_EQ(world->showMessage(0, nullptr), 3u);
    ASSERT_EQ(world->actors.size(), 1u);
    const game::OrlActor& a = world->actors[0];
    EXPECT_EQ(a.type, 32);
    EXPECT_EQ(a.messageId, 0x8000);
    EXPECT_EQ(a.resumeAt, -1);
    EXPECT_EQ(a.zone, 4);
    EXPECT_EQ(a.optionFlags & 0x40000000u, 0x40000000u);
    EXPECT_EQ(codes(world->glyphRuns), "ab");

    world->menuState() = 0;
    EXPECT_EQ(world->showMessage(1, nullptr), 4u);  // a zero pause: 64 >> 4
    EXPECT_EQ(world->actors[1].param2, 2);
    EXPECT_EQ(world->actors[1].optionFlags & 0x40000000u, 0u);
    EXPECT_EQ(world->showMessage(2, nullptr), 15u);  // only the low nibble of the byte
    EXPECT_EQ(world->showMessage(3, nullptr), 0u);   // past the table
    EXPECT_EQ(world->actors.size(), 3u);
}

TEST(OrlMessageText, MessageTablesThatLie) {
    // The first offset claims 0x1000 messages in a 4-byte block; entry 1 is
    // the last readable one and points past the block.
    const auto world = messageWorld({});
    world->messageText = {0x00, 0x20, 0xff, 0x7f};
    EXPECT_EQ(world->showMessage(1, nullptr), 0u);  // spawned, nothing laid out
    EXPECT_EQ(world->actors.size(), 1u);
    EXPECT_EQ(world->showMessage(2, nullptr), 0u);  // entry outside the block
    EXPECT_EQ(world->actors.size(), 1u);
    world->messageText = {0x02};
    EXPECT_EQ(world->showMessage(0, nullptr), 0u);
    EXPECT_EQ(world->actors.size(), 1u);

    // A message without its 0 byte runs to the end of the block.
    const auto open = messageWorld({"a", "bc"}, false);
    open->showMessage(0, nullptr);
    EXPECT_EQ(codes(open->glyphRuns), "abc");

    // Without the template there is no actor and no text.
    OrlLevelWriter w = worldLevel();
    const std::vector<std::uint8_t> block = orlMessageBlock({"ab"});
    w.messageText({block, block, block, block, block, block});
    const auto none = buildWorld(w);
    EXPECT_EQ(none->showMessage(0, nullptr), 0u);
    EXPECT_TRUE(none->glyphRuns.empty());
}

TEST(OrlMessageText, PauseSetsTheResumePointAndResumesWhenItEnds) {
    const auto world = messageWorld({"ab>W30\ncd", "x>W2"});
    EXPECT_EQ(world->showMessage(0, nullptr), 0u);
    game::OrlActor& a = world->actors[0];
    EXPECT_EQ(a.param2, 30);
    EXPECT_EQ(a.age, 0);
    EXPECT_EQ(a.resumeAt, 4 + 6);  // the line feed: table of 4 bytes, then "ab>W30"
    EXPECT_EQ(codes(world->glyphRuns), "ab");

    // The fresh layout's own tick: nothing more.
    world->glyphRuns.clear();
    world->updateMessage(0);
    EXPECT_EQ(a.messageId, 0);
    EXPECT_TRUE(world->glyphRuns.empty());

    // Later ticks lay the message out from its start, keeping the age.
    a.age = 17;
    world->updateMessage(0);
    EXPECT_EQ(codes(world->glyphRuns), "ab");
    EXPECT_EQ(a.age, 17);

    // The tick the pause ends continues from the line feed.
    world->glyphRuns.clear();
    a.age = 30;
    world->updateMessage(0);
    EXPECT_EQ(codes(world->glyphRuns), "cd");
    EXPECT_EQ(world->glyphRuns[0].y, -47);
    EXPECT_EQ(a.resumeAt, -1);
    EXPECT_EQ(a.flags & game::kOrlRemove, 0u);

    // A pause with nothing after it finishes the actor when it ends.
    world->showMessage(1, nullptr);
    game::OrlActor& b = world->actors[1];
    EXPECT_EQ(b.resumeAt, -1);
    b.age = 2;
    world->updateMessage(1);
    EXPECT_NE(b.flags & game::kOrlRemove, 0u);

    // A pause that ends with -1 as its resume point finishes too, and never
    // reads -1 as an offset.
    a.param2 = 5;
    a.age = 5;
    a.resumeAt = -1;
    world->glyphRuns.clear();
    world->updateMessage(0);
    EXPECT_NE(a.flags & game::kOrlRemove, 0u);
    EXPECT_EQ(world->showMessage(0, &a), 0u);
    EXPECT_TRUE(world->glyphRuns.empty());
}

TEST(OrlMessageText, ScriptItemsShowMessages) {
    struct Row {
        const char* name;
        game::OrlScriptItem item;
        bool condition;  // evaluate the item's condition, else run its action
        bool expected;
        std::uint32_t messageResult;
        std::string codes;
    };
    // Messages: 0 "a>P3_", 1 "b", 2 "c>P4_"; c[9] = 2, l[9] = 1. (`>P` and
    // a zero `>W` skip one byte after their value: the "_".)
    const std::vector<Row> rows = {
        {"condition 55, 3 AND 2", item(55, 2, 0, 0, 0), true, true, 3, "a"},
        {"condition 55, 3 AND 4", item(55, 4, 0, 0, 0), true, false, 3, "a"},
        {"condition 55, past the table", item(55, 0xff, 0, 0, 200), true, false, 0, ""},
        {"action 49", action(49, 2), false, false, 4, "c"},
        {"action 51 shows l[Y]", action(51, 0, 9), false, false, 0, "b"},
        {"action 52 shows c[Y]", action(52, 0, 9), false, false, 4, "c"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto world = messageWorld({"a>P3_", "b", "c>P4_"});
        world->counters[9] = 2;
        world->levelCounters[9] = 1;
        if (r.condition)
            EXPECT_EQ(world->evalCondition(r.item, nullptr), r.expected);
        else
            world->runAction(r.item, nullptr);
        EXPECT_EQ(world->messageResult, static_cast<std::int32_t>(r.messageResult));
        EXPECT_EQ(codes(world->glyphRuns), r.codes);
    }
}

TEST(OrlMessageText, OptionsMenuShowsSixRows) {
    // Action 93: options 0..5 as messages 46.. (shown) or 62.. (greyed), +8
    // on the row that c[X] names; each message spells its number in letters.
    const auto name = [](int n) { return std::string{char('A' + n % 26), char('a' + n / 26)}; };
    std::vector<std::string> messages;
    for (int i = 0; i < 80; ++i)
        messages.push_back(name(i));
    const auto world = messageWorld(messages);
    world->optionMask = 0b000101;
    world->counters[4] = 2;
    world->runAction(action(93, 4), nullptr);
    const std::string expected = name(46) + name(63 + 8) + name(48) + name(65) + name(66) + name(67);
    EXPECT_EQ(codes(world->glyphRuns), expected);
    EXPECT_EQ(world->actors.size(), 6u);
}

}  // namespace
}  // namespace tn::test
