#pragma once
// Message text of the second world: the records the interpreter hands to the
// engine (glyphs and box rectangles), the queue of requested messages, the
// run state of one interpreted message with its wrapping text box, and the
// character set's glyph and width tables.
//
// Message text as the level stores it (one byte string per language):
//
//   0     u16 LE offset of message 0, then one per message number
//   off   instructions: u8 opcode, u16 BE length (distance to the next
//         instruction, 0 = last), operands (none, u8, u16 BE or four u16
//         BE), then text bytes up to off + length
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/fixed.h"

namespace tn::game {

// One character for the engine to draw at (x, y), screen units with 0 at the
// centre. `colour` is an index of the game's text palette.
struct Glyph {
    std::uint8_t code = 0;
    std::uint8_t glyph = 0;
    std::int16_t x = 0, y = 0;
    std::uint8_t colour = 0;
    std::uint8_t spare = 0;
};

// A background rectangle behind text.
struct TextBoxRect {
    std::int16_t x = 0, y = 0, width = 0, height = 0;
};

struct QueuedMessage {
    std::int32_t actorId = -1;  // -1: run without an actor
    std::uint16_t message = 0;
};

inline constexpr std::size_t kRkMessageQueueSize = 5;
inline constexpr std::int16_t kRkQueueIdle = 32000;
// Instructions one message run (and the close-time scan) performs at most:
// lengths come from the level and may never reach 0.
inline constexpr int kRkMessageSteps = 4096;
// Characters one call of the box layout looks at: a word wider than a line
// restarts at its first character on every wrap.
inline constexpr int kRkBoxLayoutSteps = 4096;
inline constexpr int kRkLineHeight = 13;
inline constexpr std::int32_t kRkBoxLeft = -220;
inline constexpr std::int32_t kRkBoxRight = 220;
// The box line x that makes the next laid-out text start a new box line.
inline constexpr std::int32_t kRkBoxNewLine = 221;
// varBank byte of the page a paged box shows.
inline constexpr std::size_t kRkVarShownPage = 56;

inline constexpr std::int16_t kRkBlinkColour = 9;
// Glyphs one tick's list holds at most. A screen of text is a few thousand;
// hostile text started by thousands of message actors in one tick would
// otherwise grow the list by the size of the text for each of them.
inline constexpr std::size_t kRkGlyphLimit = 65536;

// Glyph number of a character code (0: none) and its advance in screen units.
std::uint8_t rkGlyphNumber(std::uint8_t code);
std::uint8_t rkGlyphWidth(std::uint8_t code);
// Glyphs always drawn in colour 5, whatever the text colour.
bool rkIsPictureGlyph(std::uint8_t glyph);
// The colour a glyph is drawn in: 5 for the picture glyphs, the blink flag
// for the blinking colour, else the text colour's low byte.
std::uint8_t rkGlyphColour(std::uint8_t glyph, std::int16_t colour, std::uint8_t blink);

// The wrapping text box a message opens (one per run).
struct TextBoxState {
    std::uint8_t state = 0;  // 0 no box, 1 wrapping, 2 closed to further wrapping
    std::uint8_t line = 0;   // line on the current page
    std::uint8_t page = 0;   // page being laid out
    std::uint8_t shownPage = 0;
    std::uint8_t full = 0;       // text continues past the shown page
    std::uint8_t linesUsed = 0;  // line breaks so far, at most linesPerPage - 1
    std::uint8_t fixedHeight = 0;
    std::uint8_t linesPerPage = 1;
    std::int32_t x = 0, y = 0;
    std::int16_t glyphs = 0;     // glyphs the box appended
    std::size_t firstGlyph = 0;  // where the box's glyphs start in the list
};

enum class TextAlign : std::uint8_t { Left = 0, Centre = 1, Right = 2 };

// The state of one message run; starts afresh every run.
struct MessageRun {
    std::int16_t mainColour = 0;  // 9 = blinking
    std::int16_t altColour = 0;
    std::uint8_t testValue = 255;
    std::uint8_t colourMode = 0;  // 0 main, 1 varBank test, 2 save test
    std::uint16_t modeIndex = 0;
    std::uint8_t condition = 0;  // 0 none, 26 or 27
    std::uint16_t conditionFlag = 0;
    TextAlign align = TextAlign::Left;
    std::int32_t digits = 0;
    std::int32_t lineX = 0, lineY = 0, baseY = 0, anchorX = 0;
    std::int32_t penOffset = 0;
    // Where the last laid-out text left the pen.
    std::int32_t penX = 0, penY = 0;
    std::int32_t left = 10000, right = -10000, top = 10000, bottom = -10000;
    std::int32_t lineGlyphs = 0;
    std::size_t lineStart = 0;
    std::size_t messageStart = 0;
    std::int32_t result = 0x40;
    std::string pending;
    // Background rectangle of opcode 21 (margins) or 22 (absolute).
    bool hasBackground = false;
    bool backgroundAbsolute = false;
    std::int16_t background[4] = {0, 0, 0, 0};
    std::uint8_t blink = 0;
    TextBoxState box;
};

// How far a finished line moves left: nothing, half its advance (taken as
// 16 bits) or all of it.
inline std::int32_t alignShift(const MessageRun& run, TextAlign align) {
    switch (align) {
        case TextAlign::Centre:
            return trunc16(run.penOffset) >> 1;
        case TextAlign::Right:
            return run.penOffset;
        default:
            return 0;
    }
}

}  // namespace tn::game
