// Message text of the first world: the font tables, the layout of a message
// into glyph runs and the message actor (type 32) that lays it out each tick.
//
// messageText layout (one block per language):
//   0      u16 LE offset of message 0; also the table's size in bytes
//   2k     u16 LE offset of message k, k < (first u16) / 2
//   ...    the messages: bytes of the font's code page, each to its first 0
//          byte or to the end of the block, with escapes led by '>'.
// Every offset comes from the level: reads past the block give 0 and end the
// layout, and a table entry that lies outside the block shows nothing.
#include <string>

#include <fmt/format.h>

#include "data/endian.h"
#include "game/fixed.h"
#include "game/orl/world.h"

namespace tn::game {

namespace {

// A glyph index of 0 marks a byte with no glyph: layoutText then reads it as a control byte or
// skips it, and Pen::glyph draws nothing for it.
struct FontEntry {
    std::uint8_t glyph = 0;
    std::uint8_t width = 0;
};

// Codes and widths outside the letter and digit runs: {code, glyph, width}.
struct FontExtra {
    std::uint8_t code, glyph, width;
};
constexpr FontExtra kFontExtras[] = {
    {33, 63, 5},    {34, 64, 9},    {37, 65, 13},   {39, 66, 5},    {40, 67, 7},    {41, 68, 7},
    {42, 69, 14},   {43, 70, 13},   {44, 71, 5},    {45, 72, 10},   {46, 73, 5},    {47, 74, 9},
    {58, 75, 5},    {59, 76, 5},    {61, 77, 8},    {63, 78, 10},   {199, 79, 9},   {252, 80, 10},
    {233, 81, 8},   {226, 82, 11},  {228, 83, 11},  {224, 84, 11},  {227, 85, 11},  {231, 86, 9},
    {234, 87, 8},   {235, 88, 8},   {232, 89, 8},   {239, 90, 7},   {238, 91, 7},   {236, 92, 7},
    {244, 93, 10},  {246, 94, 10},  {242, 95, 10},  {251, 96, 10},  {249, 97, 10},  {225, 98, 11},
    {237, 99, 7},   {243, 100, 10}, {250, 101, 10}, {241, 102, 11}, {172, 103, 19}, {173, 104, 19},
    {174, 105, 19}, {175, 106, 19}, {171, 107, 68}, {170, 108, 68}, {176, 109, 30}, {177, 110, 30},
    {223, 111, 10}, {192, 112, 13}, {193, 113, 13}, {194, 114, 13}, {195, 115, 13}, {196, 116, 13},
    {200, 117, 9},  {201, 118, 9},  {202, 119, 9},  {205, 120, 5},  {209, 121, 13}, {211, 122, 13},
    {212, 123, 13}, {213, 124, 13}, {214, 125, 13}, {218, 126, 12}, {220, 127, 12}, {190, 128, 10},
    {161, 129, 5},  {38, 130, 11},
};
constexpr std::uint8_t kDigitWidths[10] = {11, 7, 9, 10, 10, 9, 10, 9, 10, 10};
constexpr std::uint8_t kSmallWidths[26] = {11, 8,  9, 9,  8, 7, 10, 8,  5,  8,  9,  7,  11,
                                           11, 10, 8, 12, 9, 8, 8,  10, 10, 15, 11, 10, 10};
constexpr std::uint8_t kCapitalWidths[26] = {13, 9,  11, 11, 9,  8, 12, 10, 5,  11, 11, 9,  13,
                                             13, 13, 11, 14, 11, 9, 12, 12, 13, 17, 13, 13, 11};

// Built at compile time. '0'..'9' get glyphs 1..10, 'a'..'z' get 11..36 and 'A'..'Z' get 37..62,
// each with the width from its table; every other byte stays {0, 0}. Example: 'c' (99) gives glyph
// 11 + 2 = 13 with width kSmallWidths[2] = 9.
constexpr std::array<FontEntry, 256> kFont = [] {
    std::array<FontEntry, 256> f{};
    for (unsigned d = 0; d < 10; ++d)
        f[48 + d] = {static_cast<std::uint8_t>(1 + d), kDigitWidths[d]};
    for (unsigned i = 0; i < 26; ++i) {
        f[97 + i] = {static_cast<std::uint8_t>(11 + i), kSmallWidths[i]};
        f[65 + i] = {static_cast<std::uint8_t>(37 + i), kCapitalWidths[i]};
    }
    // The extras are written last, so one of them would overwrite a letter or digit entry that has
    // the same code.
    for (const FontExtra& e : kFontExtras)
        f[e.code] = {e.glyph, e.width};
    return f;
}();

// Icon glyphs 103..110 carry their own colour.
constexpr std::uint8_t kIconColours[8] = {5, 6, 7, 8, 10, 9, 11, 12};
// orlIconColour maps glyph 103 + i to kIconColours[i], for example glyph 107 to colour 10; any
// glyph outside 103..110 gets -1.
constexpr std::uint8_t kFirstIcon = 103;

constexpr std::uint16_t kMessageTemplateTag = 68;
constexpr std::uint16_t kFreshLayout = 0x8000;
constexpr std::uint32_t kKeepWithMenu = 0x40000000;
constexpr std::uint16_t kMessageActorType = 32;
// Key names and button texts are printed up to this many bytes.
constexpr std::size_t kMaxPrinted = 20;
// The pen starts at these values. lineFeed returns x to `left`, and the >CX and >CC escapes move
// `left`.
constexpr std::int16_t kPenStartX = -200;
constexpr std::int8_t kPenStartY = -60;
constexpr std::uint8_t kLineAdvance = 13;

// A store into the pen's signed 8-bit y.
constexpr std::int8_t trunc8(std::int64_t v) {
    // Only the low 8 bits are kept, so y wraps on a long text: a pen at 120 that advances 13 lands
    // on 133 - 256 = -123.
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v)));
}

}  // namespace

// The mask keeps any 32-bit value inside the 256-entry table.
std::uint8_t orlGlyphIndex(std::uint32_t byte) {
    return kFont[byte & 0xff].glyph;
}

std::uint8_t orlGlyphWidth(std::uint32_t byte) {
    return kFont[byte & 0xff].width;
}

// -1 tells layoutText to use the pen's colour instead of a fixed icon colour.
int orlIconColour(std::uint8_t glyph) {
    if (glyph < kFirstIcon || glyph >= kFirstIcon + 8)
        return -1;
    return kIconColours[glyph - kFirstIcon];
}

namespace {

// The pen of one layout. Runs of the current line start at lineStart (none
// while the line has no run); centring moves them once, when the line ends,
// so a layout touches each run at most twice however long the text is.
struct Pen {
    // Runs are appended to the world's glyphRuns, and endLine edits them in place by index.
    std::vector<OrlGlyphRun>& runs;
    std::int16_t x = kPenStartX, left = kPenStartX;
    std::int8_t y = kPenStartY, top = kPenStartY;
    std::uint8_t colour = 0, lastColour = 0;
    // Only endLine reads width, through trunc16, so a wrap above 16 bits has no effect.
    std::uint32_t width = 0;  // wraps; only its low 16 bits are used
    std::size_t lineStart = SIZE_MAX;
    bool centring = false;

    // Used for glyph widths, spaces (6), tabs (24) and the gap after >D and >J. x wraps to 16 bits
    // while width keeps counting.
    void advance(std::uint32_t by) {
        x = trunc16(std::int64_t{x} + by);
        width += by;
    }
    // lastColour records the colour of the last run drawn, and >J prints in that colour. The first
    // run of a line sets lineStart so that endLine knows which runs belong to the line.
    void glyph(std::uint8_t code, std::uint8_t colourOfRun) {
        const FontEntry& f = kFont[code];
        if (f.glyph == 0)
            return;
        lastColour = colourOfRun;
        if (lineStart == SIZE_MAX)
            lineStart = runs.size();
        runs.push_back({code, f.glyph, x, y, colourOfRun});
        advance(f.width);
    }
    void endLine() {
        if (!centring || lineStart == SIZE_MAX)
            return;
        const std::int16_t shift = static_cast<std::int16_t>(trunc16(width) >> 1);
        for (std::size_t i = lineStart; i < runs.size(); ++i)
            runs[i].x = trunc16(std::int64_t{runs[i].x} - shift);
    }
    // endLine has to run first, because it needs the finished line's width and lineStart; the
    // reset afterwards turns centring off for the next line.
    void lineFeed() {
        endLine();
        y = trunc8(std::int64_t{y} + kLineAdvance);
        lineStart = SIZE_MAX;
        centring = false;
        width = 0;
        x = left;
    }
    // Prints the value's decimal digits in the pen colour: 305 gives the glyphs for '3', '0' and
    // '5'.
    void number(std::uint16_t value) {
        const std::string digits = fmt::format("{}", value);
        for (char d : digits)
            glyph(static_cast<std::uint8_t>(d), colour);
    }
    // At most 20 bytes are printed. A byte without a glyph, such as a space, draws nothing and
    // does not move the pen.
    void text(const std::string& s, std::uint8_t colourOfRuns) {
        const std::size_t n = std::min(s.size(), kMaxPrinted);
        for (std::size_t i = 0; i < n; ++i)
            glyph(static_cast<std::uint8_t>(s[i]), colourOfRuns);
    }
};

}  // namespace

// Reads an optional '-' and then every byte whose high nibble is 3, taking its low nibble as the
// digit. pos is left on the first byte that is not read, so "-12x" gives -12 with pos on 'x'. A
// run with no digits gives 0.
std::int32_t OrlWorld::readTextNumber(std::uint64_t& pos) const {
    const std::uint64_t size = messageText.size();
    if (pos >= size)
        return 0;
    bool negative = false;
    if (messageText[pos] == '-') {
        negative = true;
        ++pos;
    }
    std::uint32_t value = 0;  // a long digit run wraps modulo 2^32
    while (pos < size && (messageText[pos] & 0xf0) == 0x30) {
        value = value * 10u + (messageText[pos] & 0x0fu);
        ++pos;
    }
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

// The result collects bits from >P and the 64 set by >W0, and >CL clears it; showMessage keeps
// only the bits from 4 up. A >W with a nonzero wait stops the layout and returns 0.
std::int32_t OrlWorld::layoutText(OrlActor* actor, std::uint64_t offset) {
    const std::uint64_t size = messageText.size();
    if (offset >= size)
        return 0;
    // Escape operands past the block read as 0, so an escape cut off by the block's end cannot
    // read out of bounds.
    const auto at = [&](std::uint64_t p) -> std::uint8_t { return p < size ? messageText[p] : 0; };
    Pen pen{glyphRuns};
    std::int32_t result = 0;
    std::uint64_t pos = offset;
    // The layout ends at the first 0 byte or at the end of the block.
    while (pos < size && messageText[pos] != 0) {
        const std::uint8_t b = messageText[pos];
        // A byte with a glyph is drawn before any control test, so a '>' or a digit that has a
        // glyph never reaches the escape code.
        if (kFont[b].glyph != 0) {
            const int icon = orlIconColour(kFont[b].glyph);
            pen.glyph(b, icon >= 0 ? static_cast<std::uint8_t>(icon) : pen.colour);
            ++pos;
            continue;
        }
        if (b == 10) {
            pen.lineFeed();
            ++pos;
            continue;
        }
        if (b == 32 || b == 9) {
            pen.advance(b == 32 ? 6 : 24);
            ++pos;
            continue;
        }
        // Any other byte without a glyph is skipped.
        if (b != '>') {
            ++pos;
            continue;
        }
        const std::uint64_t p = pos;
        const std::uint8_t letter = at(p + 1);
        const std::uint8_t sub = at(p + 2);
        switch (letter) {
            // >B[sub][n] plus one more byte, 5 in all. With sub 'G' it prints counters[n], except
            // that n = 7 joins counters[7] and counters[252] into 16 bits. Otherwise an n in
            // 43..53 pairs levelCounters n and n + 1 as low and high bytes: 4 and 1 give 260.
            case 'B': {
                const std::uint8_t n = at(p + 3);
                std::uint32_t value = 0;
                if (sub == 'G')
                    value = n == 7 ? counters[7] + 256u * counters[252] : counters[n];
                else if (n >= 43 && n <= 53)
                    value = levelCounters[n] + 256u * levelCounters[n + 1u];
                else
                    value = levelCounters[n];
                // Only the low 16 bits are printed.
                pen.number(static_cast<std::uint16_t>(value));
                pos = p + 5;
                break;
            }
            case 'C': {
                // The number starts at p + 3, and pos = q + 1 skips one byte after the digits as a
                // terminator.
                if (sub == 'C' || sub == 'X' || sub == 'Y' || sub == 'P') {
                    std::uint64_t q = p + 3;
                    const std::int32_t v = readTextNumber(q);
                    if (sub == 'C' || sub == 'X') {
                        // Setting `left` as well makes later line feeds return to this column.
                        pen.left = pen.x = trunc16(v);
                        if (sub == 'C')
                            pen.centring = true;
                    } else if (sub == 'Y') {
                        pen.top = pen.y = trunc8(v);
                    } else {
                        pen.colour = static_cast<std::uint8_t>(v & 0xff);
                    }
                    pos = q + 1;
                } else {
                    // >CL clears the result and moves the pen back to the top-left; any other sub
                    // just skips 4 bytes.
                    if (sub == 'L') {
                        result = 0;
                        pen.y = pen.top;
                        pen.x = pen.left;
                    }
                    pos = p + 4;
                }
                break;
            }
            // >ID[n] stores n in the actor's tag. The escape takes 5 bytes with the D and 4
            // without it.
            case 'I':
                if (sub == 'D') {
                    if (actor != nullptr)
                        actor->tag = at(p + 3);
                    pos = p + 5;
                } else {
                    pos = p + 4;
                }
                break;
            case 'P':
                // Only the low nibble of sub is kept, shifted into bits 4-7: sub '3' (0x33) gives
                // 0x30, so showMessage returns 3.
                result |= (std::int32_t{sub} << 4) & 0xf0;
                pos = p + 4;
                break;
            // The number follows 'W' directly. With 0, the result becomes 64 if it is still empty
            // and param2 becomes 2. A nonzero wait stores param2, restarts age, and ends the
            // layout so that updateMessage can continue it later.
            case 'W': {
                std::uint64_t q = p + 2;
                const std::int32_t v = readTextNumber(q);
                if (v == 0) {
                    if (result == 0)
                        result = 64;
                    if (actor != nullptr)
                        actor->param2 = 2;
                    pos = q + 1;
                    break;
                }
                if (actor != nullptr) {
                    actor->param2 = trunc16(v);
                    actor->age = 0;
                    // q is the first byte after the digits; the text resumes
                    // there when anything follows it.
                    if (q + 1 < size && messageText[q + 1] != 0 && q <= std::uint64_t{INT32_MAX})
                        actor->resumeAt = static_cast<std::int32_t>(q);
                }
                pen.endLine();
                return 0;
            }
            // >DJ[n] prints key name n, followed by its button when textFlag is set; button 10
            // prints as 0 because of the % 10. >D[sub] prints only key name sub. Both forms add a
            // 6-pixel gap.
            case 'D': {
                if (sub == 'J') {
                    const std::uint8_t n = at(p + 3);
                    if (n < 8) {
                        std::string s = keyNames[n];
                        const std::uint8_t button = buttonBindings[n];
                        if (textFlag != 0 && button >= 1 && button <= 10)
                            s += fmt::format(" /  Button {}", button % 10);
                        pen.text(s, pen.colour);
                    }
                    pos = p + 5;
                } else {
                    if (sub < 8)
                        pen.text(keyNames[sub], pen.colour);
                    pos = p + 4;
                }
                pen.advance(6);
                break;
            }
            // >J[sub] prints "BUTTON" and the binding number in the last run's colour, and takes 3
            // bytes.
            case 'J':
                if (sub < 8)
                    pen.text(fmt::format("BUTTON{}", buttonBindings[sub]), pen.lastColour);
                pen.advance(6);
                pos = p + 3;
                break;
            // An unknown escape skips only '>' and its letter.
            default:
                pos = p + 2;
                break;
        }
    }
    pen.endLine();
    return result;
}

// With an actor, layout continues from resumeAt, which is set to -1 before the layout, so a second
// call without a new >W returns 0. Without an actor, a message actor is spawned and laid out from
// its table entry.
std::uint32_t OrlWorld::showMessage(std::uint16_t id, OrlActor* actor) {
    std::uint64_t offset = 0;
    if (actor != nullptr) {
        const std::int32_t resume = actor->resumeAt;
        actor->resumeAt = -1;
        if (resume < 0)
            return 0;  // nothing to continue: -1 is never an offset
        offset = static_cast<std::uint64_t>(resume);
    } else {
        const std::uint64_t size = messageText.size();
        if (size < 2)
            return 0;
        // The first offset is also the table's size: 0x0010 gives 8 entries.
        const std::uint32_t count = loadU16LE(messageText.data()) / 2u;
        // The table's own size is level data: an entry past the block is no message.
        const std::uint64_t entry = 2 * std::uint64_t{id};
        if (id >= count || entry + 1 >= size)
            return 0;
        const std::int32_t made = spawnFromTemplate(kMessageTemplateTag, {0, 0, 0}, 0);
        if (made < 0 || static_cast<std::size_t>(made) >= actors.size())
            return 0;
        OrlActor& a = actors[static_cast<std::size_t>(made)];
        // The kFreshLayout bit makes the next updateMessage skip its relayout, since this call has
        // just laid the message out.
        a.messageId = static_cast<std::uint16_t>(id + kFreshLayout);
        a.resumeAt = -1;
        a.zone = player.zone;
        if (menuState() == 1 || menuState() == 3)
            a.optionFlags |= kKeepWithMenu;
        actor = &a;
        offset = loadU16LE(messageText.data() + entry);
    }
    return static_cast<std::uint32_t>(layoutText(actor, offset)) >> 4;
}

// Runs each tick for a message actor. When age reaches the wait, the message either continues from
// resumeAt or is marked for removal; otherwise it is laid out again from the start of its entry.
void OrlWorld::updateMessage(std::size_t index) {
    if (index >= actors.size() || actors[index].free != 0 || actors[index].type != kMessageActorType)
        return;
    OrlActor& a = actors[index];
    // param2 is compared as u16 against age; a wait of 0 or less never expires here.
    if (a.param2 > 0 && a.age == static_cast<std::uint16_t>(a.param2)) {
        if (a.resumeAt >= 0)
            showMessage(0, &a);
        else
            a.flags |= kOrlRemove;
        return;
    }
    if ((a.messageId & kFreshLayout) != 0) {
        a.messageId = static_cast<std::uint16_t>(a.messageId & ~kFreshLayout);
        return;
    }
    const std::uint64_t entry = 2 * std::uint64_t{a.messageId};
    if (entry + 1 < messageText.size()) {
        // age is saved and put back because a >W in the text sets age to 0, and without this the
        // countdown would restart on every relayout.
        const std::uint16_t age = a.age;
        layoutText(&a, loadU16LE(messageText.data() + entry));
        a.age = age;
    }
}

}  // namespace tn::game
