// Text box layout of the second world's messages: the character set's glyph
// and width tables, the word-wrapping box with lines and pages, the finish of
// a message's last line and the closing of its box.
#include <algorithm>
#include <array>

#include "game/fixed.h"
#include "game/rk/world.h"

namespace tn::game {

namespace {

// One row of the glyph table: the character code, its glyph number and the advance that layout
// adds to the pen x.
struct GlyphEntry {
    std::uint8_t code, glyph, width;
};

// Codes outside the digits and letters that have a glyph: code, glyph, width.
constexpr GlyphEntry kOtherGlyphs[] = {
    {0, 145, 33},   {1, 143, 33},   {10, 141, 43},  {11, 140, 50},  {12, 133, 19},  {13, 135, 19},
    {16, 142, 14},  {17, 143, 18},  {18, 144, 12},  {19, 145, 16},  {33, 63, 4},    {34, 64, 4},
    {37, 65, 11},   {38, 130, 9},   {39, 66, 4},    {40, 67, 5},    {41, 68, 5},    {42, 69, 12},
    {43, 70, 11},   {44, 71, 4},    {45, 72, 6},    {46, 73, 5},    {47, 74, 7},    {58, 75, 3},
    {59, 76, 4},    {61, 77, 4},    {63, 78, 8},    {123, 133, 7},  {124, 134, 7},  {125, 135, 7},
    {126, 136, 7},  {127, 137, 4},  {128, 138, 8},  {129, 139, 8},  {161, 129, 4},  {170, 108, 66},
    {171, 107, 66}, {172, 103, 17}, {173, 104, 17}, {174, 105, 17}, {175, 106, 17}, {176, 109, 28},
    {177, 110, 28}, {180, 132, 32}, {181, 131, 32}, {191, 128, 9},  {192, 112, 13}, {193, 113, 13},
    {194, 114, 13}, {195, 115, 13}, {196, 116, 13}, {199, 79, 10},  {200, 117, 10}, {201, 118, 10},
    {202, 119, 10}, {205, 120, 6},  {209, 121, 11}, {211, 122, 14}, {212, 123, 14}, {213, 124, 14},
    {214, 125, 14}, {218, 126, 12}, {220, 127, 12}, {223, 111, 8},  {224, 84, 13},  {225, 98, 13},
    {226, 82, 13},  {227, 85, 13},  {228, 83, 13},  {231, 86, 10},  {232, 89, 10},  {233, 81, 10},
    {234, 87, 10},  {235, 88, 10},  {236, 92, 6},   {237, 99, 6},   {238, 91, 6},   {239, 90, 6},
    {241, 102, 9},  {242, 95, 14},  {243, 100, 14}, {244, 93, 14},  {246, 94, 14},  {249, 97, 12},
    {250, 101, 12}, {251, 96, 12},  {252, 80, 12},
};
// Advances of the characters '0' to '9', indexed by digit.
constexpr std::array<std::uint8_t, 10> kDigitWidths{14, 8, 11, 10, 10, 10, 12, 9, 12, 13};
// A lower-case letter is as wide as its capital.
constexpr std::array<std::uint8_t, 26> kLetterWidths{13, 11, 10, 12, 10, 10, 13, 12, 4,  11, 11, 11, 15,
                                                     12, 14, 11, 14, 11, 12, 12, 12, 12, 15, 11, 11, 11};

// Glyph number and advance for each of the 256 codes. A glyph number of 0 means the code has no
// glyph.
struct GlyphTables {
    std::array<std::uint8_t, 256> glyph{};
    std::array<std::uint8_t, 256> width{};
};

// Built at compile time. Digits get glyphs 1 to 10, lower-case letters 11 to 36 and capitals 37 to
// 62, then each code listed in kOtherGlyphs is set.
constexpr GlyphTables makeTables() {
    GlyphTables t;
    for (unsigned d = 0; d < 10; ++d) {
        t.glyph['0' + d] = static_cast<std::uint8_t>(1 + d);
        t.width['0' + d] = kDigitWidths[d];
    }
    for (unsigned l = 0; l < 26; ++l) {
        t.glyph['a' + l] = static_cast<std::uint8_t>(11 + l);
        t.glyph['A' + l] = static_cast<std::uint8_t>(37 + l);
        t.width['a' + l] = kLetterWidths[l];
        t.width['A' + l] = kLetterWidths[l];
    }
    for (const GlyphEntry& e : kOtherGlyphs) {
        t.glyph[e.code] = e.glyph;
        t.width[e.code] = e.width;
    }
    return t;
}

// Any code not set by makeTables keeps glyph 0 and width 0.
constexpr GlyphTables kTables = makeTables();

constexpr std::int32_t kSpaceAdvance = 6;
constexpr std::int32_t kTabAdvance = 24;
constexpr std::int32_t kLastLineLimit = 190;  // room for the page arrows
constexpr std::int32_t kClipLeft = -287;
constexpr std::int32_t kClipRight = 255;
constexpr std::uint8_t kGrowingBox = 69;  // lines per page of a box that never turns a page
constexpr std::uint8_t kPictureColour = 5;
constexpr std::int32_t kArrowY = 75;
constexpr std::int32_t kBoxTop = 75;
// closeTextBox adds its box rectangle only while fewer than this many rectangles are listed.
constexpr std::size_t kMaxBoxRects = 5;

std::int32_t lineLimit(const TextBoxState& b) {
    return int{b.line} == int{b.linesPerPage} - 1 ? kLastLineLimit : kRkBoxRight;
}

// Keeps linesUsed at most linesPerPage - 1, and at 0 when linesPerPage is 0.
void clampLinesUsed(TextBoxState& b) {
    const int most = int{b.linesPerPage} - 1;
    if (int{b.linesUsed} > most)
        b.linesUsed = static_cast<std::uint8_t>(std::max(most, 0));
}

}  // namespace

std::uint8_t rkGlyphNumber(std::uint8_t code) {
    return kTables.glyph[code];
}

std::uint8_t rkGlyphWidth(std::uint8_t code) {
    return kTables.width[code];
}

bool rkIsPictureGlyph(std::uint8_t glyph) {
    return (glyph >= 104 && glyph <= 111) || glyph == 132 || glyph == 133 || glyph == 135 || glyph == 137;
}

// kRkBlinkColour asks for the run's current blink colour; any other colour is narrowed to a byte.
// Picture glyphs ignore both.
std::uint8_t rkGlyphColour(std::uint8_t glyph, std::int16_t colour, std::uint8_t blink) {
    if (rkIsPictureGlyph(glyph))
        return kPictureColour;
    return colour == kRkBlinkColour ? blink : static_cast<std::uint8_t>(colour);
}

// Refuses and records "glyph limit" once kRkGlyphLimit glyphs are listed. Callers count a glyph
// only when this returns true.
bool RkWorld::appendGlyph(const Glyph& glyph) {
    if (glyphs.size() >= kRkGlyphLimit) {
        unsupported.insert("glyph limit");
        return false;
    }
    glyphs.push_back(glyph);
    return true;
}

// Continues from the box's pen across calls. Glyphs are appended only while the page being laid
// out is the shown page; other pages just move the pen. Once the box is full, further text is
// ignored.
void RkWorld::layoutBoxText(MessageRun& run, std::span<const std::uint8_t> text, std::int16_t colour) {
    TextBoxState& b = run.box;
    if (b.full != 0)
        return;
    std::int32_t limit = lineLimit(b);
    // The last break (space or tab) of this call and the glyphs appended
    // since: a word that does not fit moves to the next line whole.
    std::ptrdiff_t lastBreak = -1;
    std::size_t sinceBreak = 0;
    std::size_t i = 0;
    // step counts passes, re-reads after a wrap included, so a word wider than a line cannot loop
    // forever.
    for (int step = 0; i < text.size() && step < kRkBoxLayoutSteps; ++step) {
        // A wrap happens only after the glyph that crossed the limit was placed. Layout then
        // restarts just after the last break, so the whole word is laid again on the new line.
        // With no break yet in this call, lastBreak is -1 and layout restarts at the call's first
        // character.
        if (b.x > limit) {
            run.lineGlyphs = 0;
            b.y = wrapAdd(b.y, kRkLineHeight);
            b.x = kRkBoxLeft;
            ++b.line;
            ++b.linesUsed;
            i = static_cast<std::size_t>(lastBreak + 1);
            if (b.line >= b.linesPerPage) {
                b.line = 0;
                b.y = 0;
                ++b.page;
            }
            limit = lineLimit(b);
            // On the shown page, the glyphs of the word being moved come off the list and out of
            // the box's count, because they will be appended again at their new place.
            if (b.page >= b.shownPage) {
                const std::size_t k = std::min(sinceBreak, glyphs.size());
                glyphs.resize(glyphs.size() - k);
                b.glyphs = trunc16(std::int32_t{b.glyphs} - static_cast<std::int32_t>(k));
                sinceBreak = 0;
                clampLinesUsed(b);
                // Text has run past the shown page. The box is marked full, which gives the "more"
                // arrow and allows a right press to turn the page.
                if (b.page > b.shownPage) {
                    b.full = 1;
                    return;
                }
            }
            // The rewind reached the end of the text, so nothing is left to lay out.
            if (i >= text.size())
                break;
        }
        const std::uint8_t c = text[i];
        if (const std::uint8_t g = rkGlyphNumber(c); g != 0) {
            if (b.page == b.shownPage &&
                appendGlyph({c, g, trunc16(b.x), trunc16(b.y), rkGlyphColour(g, colour, run.blink), 0})) {
                ++sinceBreak;
                b.glyphs = trunc16(std::int32_t{b.glyphs} + 1);
            }
            // lineGlyphs counts every glyph on the line, whether it was appended or not.
            run.lineGlyphs = wrapAdd(run.lineGlyphs, 1);
            b.x = wrapAdd(b.x, rkGlyphWidth(c));
        } else if (c == ' ' || c == '\t') {
            b.x = wrapAdd(b.x, c == ' ' ? kSpaceAdvance : kTabAdvance);
            lastBreak = static_cast<std::ptrdiff_t>(i);
            sinceBreak = 0;
        } else if (c == '_') {
            b.x = wrapAdd(b.x, kSpaceAdvance);  // a space that keeps two words together
        }
        // Any other code without a glyph is skipped and does not move the pen.
        ++i;
    }
    clampLinesUsed(b);
}

// Moves the current line's glyphs, from run.lineStart on, left by the alignment shift. On the
// final line it also widens the run's bounds. It then drops glyphs outside kClipLeft to kClipRight
// from the message, and adds a background rectangle when the run has one.
void RkWorld::finishTextLine(MessageRun& run, TextAlign align, bool final) {
    const std::int32_t shift = alignShift(run, align);
    const std::size_t lineStart = std::min(run.lineStart, glyphs.size());
    for (std::size_t g = lineStart; g < glyphs.size(); ++g)
        glyphs[g].x = trunc16(std::int32_t{glyphs[g].x} - shift);
    // The bounds take the shifted first glyph's x, penX less the shift, and a line that reaches 16
    // below penY.
    if (final) {
        if (lineStart < glyphs.size())
            run.left = std::min(run.left, std::int32_t{glyphs[lineStart].x});
        run.right = std::max(run.right, wrapSub(run.penX, shift));
        run.top = std::min(run.top, run.penY);
        run.bottom = std::max(run.bottom, wrapAdd(run.penY, 16));
    }
    // Glyphs far off the screen are dropped; the box keeps pointing at its
    // own first glyph.
    std::size_t out = std::min(run.messageStart, glyphs.size());
    const std::size_t from = out;
    std::size_t firstGlyph = run.box.firstGlyph;
    // Compacts the list in place and keeps the order of the glyphs that stay.
    for (std::size_t g = from; g < glyphs.size(); ++g) {
        const std::int32_t x = glyphs[g].x;
        if (x < kClipLeft || x > kClipRight) {
            // Each glyph dropped before the box's first glyph moves firstGlyph one place earlier,
            // so it still indexes the same glyph.
            if (g < run.box.firstGlyph && firstGlyph > 0)
                --firstGlyph;
            continue;
        }
        glyphs[out++] = glyphs[g];
    }
    glyphs.resize(out);
    run.box.firstGlyph = firstGlyph;
    if (!run.hasBackground)
        return;
    const auto& v = run.background;
    // The background values are used as the rectangle itself.
    if (run.backgroundAbsolute) {
        textBoxes.push_back({v[0], v[1], v[2], v[3]});
        return;
    }
    // Margins around the text's bounds: left, top, right, bottom.
    const std::int64_t l = v[0], t = v[1], r = v[2], bm = v[3];
    // For example, bounds left 10 and right 110 with margins l 4 and r 6 give x 6 and width 110 -
    // 10 + 4 + 6 = 110. The sums are done in 64 bits before truncation.
    textBoxes.push_back({trunc16(run.left - l), trunc16(run.top - t),
                         trunc16(std::int64_t{run.right} - run.left + l + r),
                         trunc16(std::int64_t{run.bottom} - run.top + t + bm)});
}

// Finishes a box. It centres a single-line first page, adds the page arrows, moves the box's
// glyphs to the box top, adds the box rectangle, then applies a page-turn press and writes the
// shown page to the variable bank.
void RkWorld::closeTextBox(MessageRun& run) {
    TextBoxState& b = run.box;
    // While the save's transition timer is non-zero, the glyphs, arrows and rectangle all sit 10
    // lower in y.
    const std::int32_t lift = save[kRkSaveTransitionTimer] != 0 ? 10 : 0;
    if (b.linesPerPage == kGrowingBox)
        b.linesUsed = b.fixedHeight;
    // first and end are clamped to the list, since glyphs may have been clipped or refused at the
    // limit.
    const std::size_t first = std::min(b.firstGlyph, glyphs.size());
    const std::size_t count = b.glyphs > 0 ? static_cast<std::size_t>(b.glyphs) : 0;
    const std::size_t end = first + std::min(count, glyphs.size() - first);

    std::int32_t halfWidth = kRkBoxRight;
    if (b.line == 0 && b.page == 0) {
        // A single line on the first page is centred.
        halfWidth = wrapAdd(b.x, kRkBoxRight) >> 1;
        for (std::size_t g = first; g < end; ++g)
            glyphs[g].x = trunc16(std::int64_t{glyphs[g].x} + kRkBoxRight - halfWidth);
    }
    std::int32_t top = 0;
    // A box with more than one page gets both arrows. "Back" uses glyph 135 only past page 0, and
    // "more" uses 133 only when the box is full; otherwise they use 136 and 134. The top depends
    // on linesPerPage, so a paged box keeps one height.
    if (b.shownPage != 0 || b.full != 0) {
        const std::uint8_t back = b.shownPage != 0 ? 135 : 136;
        const std::uint8_t more = b.full != 0 ? 133 : 134;
        const auto arrowY = trunc16(kArrowY - lift);
        // Arrows blink unless they are picture glyphs.
        appendGlyph({0, back, 205, arrowY, rkGlyphColour(back, kRkBlinkColour, run.blink), 0});
        appendGlyph({0, more, 215, arrowY, rkGlyphColour(more, kRkBlinkColour, run.blink), 0});
        top = 88 - kRkLineHeight * std::int32_t{b.linesPerPage};
    } else if (b.fixedHeight == 0) {
        top = kBoxTop - kRkLineHeight * std::int32_t{b.line};
    } else if (std::int32_t{b.line} < std::int32_t{b.fixedHeight} - 1) {
        top = kBoxTop - kRkLineHeight * std::int32_t{b.fixedHeight};
    } else {
        top = kBoxTop - kRkLineHeight - kRkLineHeight * std::int32_t{b.line};
    }
    for (std::size_t g = first; g < end; ++g)
        glyphs[g].y = trunc16(std::int64_t{glyphs[g].y} + top - lift);
    // The rectangle is centred on x 0 with 10 spare on each side, and is one line taller than
    // linesUsed.
    if (textBoxes.size() < kMaxBoxRects)
        textBoxes.push_back({trunc16(-std::int64_t{halfWidth} - 10), trunc16(top - lift + 3),
                             trunc16(2 * std::int64_t{halfWidth} + 20),
                             trunc16((std::int32_t{b.linesUsed} + 1) * kRkLineHeight)});
    // Page turning: a press (held now, not down the tick before) of left or
    // right on the first pad.
    const RkPadState& pad = pads[0];
    const auto pressed = static_cast<std::uint16_t>(pad.held & ~pad.prevRaw);
    // Left turns back only past page 0; right turns forward only when text was left over.
    if ((pressed & 0x8000) && b.shownPage > 0)
        --b.shownPage;
    if ((pressed & 0x2000) && b.full != 0)
        ++b.shownPage;
    varBank.set(kRkVarShownPage, b.shownPage);
}

}  // namespace tn::game
