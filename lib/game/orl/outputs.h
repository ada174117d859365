#pragma once
// Small records of the first world that the host sets or reads between ticks:
// zone visibility, HUD slots, laid-out message glyphs and the level script's
// menu cursors.
#include <cstdint>

namespace tn::game {

// One heightfield zone the host considers visible (hidden: drawn only for
// actors whose template allows hidden zones).
struct ZoneVisibility {
    std::uint16_t zone = 0;
    std::uint8_t hidden = 0;
};

// One HUD glyph slot.
struct OrlHudSlot {
    std::int16_t glyph = 0;
    std::uint8_t visible = 0;
    std::int16_t state = 0;
    std::int16_t timer = 0;
    std::int16_t x = 0, y = 0;
    std::int32_t depth = 0;
    std::int16_t angleX = 0, angleY = 0, angleZ = 0;
    std::int32_t scale = 4096;
};

// One laid-out glyph of the message text.
struct OrlGlyphRun {
    std::uint8_t code = 0;
    std::uint8_t glyph = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint8_t colour = 0;
};

// A menu cursor of the level script.
struct MenuCounter {
    std::int32_t link = 0;
    std::int32_t linkValue = 0;
    std::int32_t value = 0;
    std::int32_t count = 0;
};

}  // namespace tn::game
