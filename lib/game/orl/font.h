#pragma once
// Constant tables of the first world's text and HUD that the host also reads:
// the message font, the level-music table and the list of special levels.
#include <cstdint>

namespace tn::game {

// Glyph number (1..130) of a text byte (its low 8 bits), 0 = not drawn.
std::uint8_t orlGlyphIndex(std::uint32_t byte);
// Advance width of a text byte (its low 8 bits), 0 for bytes without a glyph.
std::uint8_t orlGlyphWidth(std::uint32_t byte);
// The fixed colour of an icon glyph (103..110), or -1 for glyphs that take
// the pen's colour.
int orlIconColour(std::uint8_t glyph);
// Music track of a level (0 = none); variant picks level 3's tracks.
std::uint8_t orlLevelMusic(std::int32_t level, std::uint32_t variant);
bool orlSpecialLevel(std::int32_t level);

}  // namespace tn::game
