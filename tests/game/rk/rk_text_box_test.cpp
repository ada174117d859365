// Text box layout of the second world's messages: the glyph and width
// tables, the wrapping box with its lines and pages, the finish of a
// message's last line (clipping, background rectangles) and the box closing
// (centring, placement, page arrows, rectangles, page turning).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/rk/world.h"
#include "support/rk_message_writer.h"

namespace tn::game {
namespace {

using test::RkMessageAsm;

using BoxGlyph = std::array<int, 5>;  // code, glyph, x, y, colour
using BoxRect = std::array<int, 4>;

// rkGlyphNumber('M') is 49 in the glyph table test, and 'M' is 15 wide, which is the step boxSteps
// is called with below.
constexpr int kBoxCodeM = 'M';
constexpr int kBoxGlyphM = 49;

// Each run appends to world.glyphs and world.textBoxes rather than replacing them, so clear() must
// come before every shown message whose output is compared on its own.
struct RkTextBox : ::testing::Test {
    RkWorld world{RkWorld::Blank{}};

    // The assembled bytes become the world's whole message text, which runMessage then lays out
    // into glyphs and rectangles.
    void show(const RkMessageAsm& m) {
        world.messageText = test::writeMessageText({m.bytes()});
        world.runMessage(nullptr, 0, 0);
    }
    std::vector<BoxGlyph> glyphs() const {
        std::vector<BoxGlyph> out;
        for (const Glyph& g : world.glyphs)
            out.push_back({g.code, g.glyph, g.x, g.y, g.colour});
        return out;
    }
    std::vector<BoxRect> rects() const {
        std::vector<BoxRect> out;
        for (const TextBoxRect& r : world.textBoxes)
            out.push_back({r.x, r.y, r.width, r.height});
        return out;
    }
    void clear() {
        world.glyphs.clear();
        world.textBoxes.clear();
    }
};

// 'M' glyphs (15 wide) at these x on one line.
std::vector<BoxGlyph> boxRowM(int y, const std::vector<int>& xs) {
    std::vector<BoxGlyph> out;
    for (const int x : xs)
        out.push_back({kBoxCodeM, kBoxGlyphM, x, y, 0});
    return out;
}

// x of n glyphs of width w from x0.
std::vector<int> boxSteps(int x0, int w, int n) {
    std::vector<int> out;
    for (int k = 0; k < n; ++k)
        out.push_back(x0 + w * k);
    return out;
}

// a is taken by value, so the result is a new vector and neither argument changes.
template <class T>
std::vector<T> boxJoin(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Codes without a glyph (space, tab, '_', '@', 255, 2) give glyph 0 and width 0, so layout spacing
// for them cannot come from this table. Among the picture checks, 133 is a picture glyph and 136
// is not, which matters for the blinking page arrow below.
TEST(RkGlyphTables, NumbersWidthsAndPictures) {
    struct Case {
        int code, glyph, width;
    };
    const Case cases[] = {
        {'0', 1, 14},  {'7', 8, 9},    {'9', 10, 13}, {'a', 11, 13}, {'i', 19, 4}, {'z', 36, 11},
        {'A', 37, 13}, {'M', 49, 15},  {'Z', 62, 11}, {0, 145, 33},  {1, 143, 33}, {38, 130, 9},
        {58, 75, 3},   {170, 108, 66}, {252, 80, 12}, {' ', 0, 0},   {'\t', 0, 0}, {'_', 0, 0},
        {'@', 0, 0},   {255, 0, 0},    {2, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rkGlyphNumber(static_cast<std::uint8_t>(c.code)), c.glyph) << c.code;
        EXPECT_EQ(rkGlyphWidth(static_cast<std::uint8_t>(c.code)), c.width) << c.code;
    }
    const std::pair<int, bool> pictures[] = {{103, false}, {104, true}, {111, true},  {112, false},
                                             {132, true},  {133, true}, {134, false}, {135, true},
                                             {136, false}, {137, true}};
    for (const auto& [glyph, picture] : pictures)
        EXPECT_EQ(rkIsPictureGlyph(static_cast<std::uint8_t>(glyph)), picture) << glyph;
}

// Ten 'B' glyphs of width 11 are 110 wide, so centring starts them at -55. The rectangle adds 10
// on each side (x -65, width 130) and starts 3 below the glyphs' y of 75, with 13 per line.
TEST_F(RkTextBox, OneLineIsCentred) {
    std::vector<BoxGlyph> expected;
    for (int k = 0; k < 10; ++k)
        expected.push_back({'B', 38, -55 + 11 * k, 75, 0});
    show(RkMessageAsm().openBox(1).text("BBBBBBBBBB").close(30));
    EXPECT_EQ(glyphs(), expected);
    EXPECT_EQ(rects(), (std::vector<BoxRect>{{-65, 78, 130, 13}}));

    // Save byte 159 lifts the box and its glyphs by 10.
    clear();
    // Only the y of the box and its glyphs changes; x, codes and rectangle size stay the same.
    world.save[159] = 1;
    for (BoxGlyph& g : expected)
        g[3] -= 10;
    show(RkMessageAsm().openBox(1).text("BBBBBBBBBB").close(30));
    EXPECT_EQ(glyphs(), expected);
    EXPECT_EQ(rects(), (std::vector<BoxRect>{{-65, 68, 130, 13}}));
}

// Box 2 shows two lines per page, so five lines give pages A/B, C/D and E. The current page is
// kept in variable 56. Two arrows sit after the last line: glyph 136 or 135 at x 205 and glyph 133
// at x 215 with colour 5.
TEST_F(RkTextBox, PagesShowArrowsAndTurnWithThePad) {
    const RkMessageAsm m =
        RkMessageAsm().openBox(2).text("A").lineBreak("B").lineBreak("C").lineBreak("D").lineBreak("E").close(
            30);
    const std::vector<BoxGlyph> page0 = {
        {'A', 37, -220, 62, 0}, {'B', 38, -220, 75, 0}, {0, 136, 205, 75, 0}, {0, 133, 215, 75, 5}};
    const std::vector<BoxGlyph> page1 = {
        {'C', 39, -220, 62, 0}, {'D', 40, -220, 75, 0}, {0, 135, 205, 75, 5}, {0, 133, 215, 75, 5}};
    const std::vector<BoxRect> rect = {{-230, 65, 460, 26}};
    struct Step {
        const char* name;
        std::uint16_t held, prevRaw;
        const std::vector<BoxGlyph>* shown;
        int pageAfter;
    };
    // A press is right or left held while prevRaw lacks it. It changes variable 56, but this run
    // still draws the old page, so the new page shows from the next run on. Left on page 0 leaves
    // the page at 0.
    const Step steps[] = {
        {"page 0, nothing pressed", 0, 0, &page0, 0},
        {"right pressed: page 1 from the next run", 0x2000, 0, &page0, 1},
        {"right still held: no turn", 0x2000, 0x2000, &page1, 1},
        {"left on page 1", 0x8000, 0, &page1, 0},
        {"left on page 0: stays", 0x8000, 0, &page0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        clear();
        // The blink flag comes from the counter after the run increments it, so resetting to 0
        // keeps the arrow's colour at 0.
        world.blinkCounter = 0;  // blink flag 0 in every run
        world.pads[0].held = s.held;
        world.pads[0].prevRaw = s.prevRaw;
        show(m);
        EXPECT_EQ(glyphs(), *s.shown);
        EXPECT_EQ(rects(), rect);
        EXPECT_EQ(world.varBank.get(56), s.pageAfter);
    }
    // The arrow that is no picture glyph blinks.
    clear();
    world.varBank.set(56, 0);
    world.pads[0] = RkPadState{};
    world.blinkCounter = 15;  // the run's counter is 16: the flag is on
    show(m);
    std::vector<BoxGlyph> blinking = page0;
    // Only entry 2, the non-picture arrow 136, takes colour 1; arrow 133 keeps its colour 5.
    blinking[2][4] = 1;
    EXPECT_EQ(glyphs(), blinking);
    // Lifted: the arrows too.
    clear();
    world.pads[0] = RkPadState{};
    world.save[159] = 1;
    world.blinkCounter = 0;
    show(m);
    std::vector<BoxGlyph> lifted = page0;
    for (BoxGlyph& g : lifted)
        g[3] -= 10;
    EXPECT_EQ(glyphs(), lifted);
    EXPECT_EQ(rects(), (std::vector<BoxRect>{{-230, 55, 460, 26}}));
}

// The layout puts a 6-pixel gap after a space or '_'. Twenty-four 'M's from -220 end at 140. In
// box 1's last line the limit is 190, because the arrows need the space from 205, so " MMMM" (140
// + 6 + 60 = 206) goes to a second page. In box 2 it fits within 220: the 426-wide line is centred
// at -213 and the rectangle is 446 wide.
TEST_F(RkTextBox, WordsWrapWhole) {
    const std::string m24(24, 'M');
    const std::string m23(23, 'M');
    struct Case {
        const char* name;
        std::uint8_t box;
        std::string text;
        std::vector<BoxGlyph> glyphs;
        std::vector<BoxRect> rects;
    };
    const std::vector<Case> cases = {
        {"the last line of a page wraps at 190",
         1,
         m24 + " MMMM",
         boxJoin(boxRowM(75, boxSteps(-220, 15, 24)),
                 std::vector<BoxGlyph>{{0, 136, 205, 75, 0}, {0, 133, 215, 75, 5}}),
         {{-230, 78, 460, 13}}},
        {"other lines at 220",
         2,
         m24 + " MMMM",
         boxJoin(boxRowM(75, boxSteps(-213, 15, 24)), boxRowM(75, {153, 168, 183, 198})),
         {{-223, 78, 446, 13}}},
        {"a word past 220 moves to the next line",
         2,
         m24 + " MMMMMMM",
         boxJoin(boxRowM(62, boxSteps(-220, 15, 24)), boxRowM(75, boxSteps(-220, 15, 7))),
         {{-230, 65, 460, 26}}},
        {"'_' keeps two words together",
         2,
         m23 + " MMM_MMMM",
         boxJoin(boxRowM(62, boxSteps(-220, 15, 23)),
                 boxRowM(75, {-220, -205, -190, -169, -154, -139, -124})),
         {{-230, 65, 460, 26}}},
        {"a space does not",
         2,
         m23 + " MMM MMMM",
         boxJoin(boxRowM(62, boxJoin(boxSteps(-220, 15, 23), std::vector<int>{131, 146, 161})),
                 boxRowM(75, boxSteps(-220, 15, 4))),
         {{-230, 65, 460, 26}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        world.blinkCounter = 0;
        show(RkMessageAsm().openBox(c.box).text(c.text).close(30));
        EXPECT_EQ(glyphs(), c.glyphs);
        EXPECT_EQ(rects(), c.rects);
    }
}

// The glyph's y (36 against 62) and the rectangle height (52 against 26) follow the box number.
// 'A', 13 wide, is centred at -6 in both.
TEST_F(RkTextBox, GrowingBoxes) {
    struct Case {
        const char* name;
        std::uint8_t box;
        BoxGlyph glyph;
        BoxRect rect;
    };
    const Case cases[] = {
        {"three lines high, one used", 53, {'A', 37, -6, 36, 0}, {-16, 39, 32, 52}},
        {"one line high", 51, {'A', 37, -6, 62, 0}, {-16, 65, 32, 26}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        show(RkMessageAsm().openBox(c.box).text("A").close(30));
        EXPECT_EQ(glyphs(), std::vector<BoxGlyph>{c.glyph});
        EXPECT_EQ(rects(), std::vector<BoxRect>{c.rect});
    }
}

// The 0xfed4 offset is -300, so 'A' lands at -300 and 'B' at -287. The same happens in the first
// string: 'A' is at 250 and 'B' at 263. The finish drops the glyphs at 263 and -300 and keeps
// those at 250 and -287.
TEST_F(RkTextBox, FarGlyphsAreDroppedAtTheFinish) {
    show(RkMessageAsm().op16(3, 250, "AB").op16(3, 0xfed4, "AB").close(5));
    EXPECT_EQ(glyphs(), (std::vector<BoxGlyph>{{'A', 37, 250, 0, 0}, {'B', 38, -287, 0, 0}}));
    // Without a finish nothing is dropped.
    clear();
    show(RkMessageAsm().op16(3, 250, "AB"));
    EXPECT_EQ(glyphs().size(), 2u);
}

// "AB" is 24 wide ('A' 13, 'B' 11) and one line is 16 high. With margins 2, 3, 4 and 5 the
// rectangle is x -2, y -3, 24 + 2 + 4 = 30 wide and 16 + 3 + 5 = 24 high. Centred, the line starts
// at -12. Two lines add the 13-pixel line step, giving a height of 29.
TEST_F(RkTextBox, BackgroundRectangles) {
    struct Case {
        const char* name;
        RkMessageAsm message;
        BoxRect rect;
    };
    const std::vector<Case> cases = {
        {"absolute", RkMessageAsm().op64(22, 1, 2, 3, 4, "AB").close(5), {1, 2, 3, 4}},
        {"margins around one line", RkMessageAsm().op64(21, 2, 3, 4, 5, "AB").close(5), {-2, -3, 30, 24}},
        {"margins around a centred line",
         RkMessageAsm().op16(8, 0).op64(21, 1, 1, 1, 1, "AB").close(5),
         {-13, -1, 26, 18}},
        {"margins around two lines",
         RkMessageAsm().op64(21, 0, 0, 0, 0, "AB").lineBreak("C").close(5),
         {0, 0, 24, 29}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        show(c.message);
        EXPECT_EQ(rects(), std::vector<BoxRect>{c.rect});
    }
}

// The sixth box's rectangle is not added, but a background rectangle still is, giving a sixth
// entry at the end.
TEST_F(RkTextBox, AtMostFiveBoxRectanglesButEveryBackground) {
    for (int i = 0; i < 6; ++i)
        show(RkMessageAsm().openBox(1).text("A").close(5));
    EXPECT_EQ(world.textBoxes.size(), 5u);
    show(RkMessageAsm().op64(22, 1, 2, 3, 4, "AB").close(5));
    ASSERT_EQ(world.textBoxes.size(), 6u);
    EXPECT_EQ(rects().back(), (BoxRect{1, 2, 3, 4}));
}

}  // namespace
}  // namespace tn::game
