#pragma once
// One pad as the second world reads it each tick: the logical button words
// after the button map, the edge-masked pressed word and two signed axes.
#include <cstddef>
#include <cstdint>

#include "game/pad_input.h"

namespace tn::game {

inline constexpr std::uint16_t kPadStart = 0x0800;

// Maps one analog stick byte (the low byte of `value`) to 1..255 with 128 as
// the centre and a dead zone 102..152; 0 is never produced.
std::uint8_t padAxis(unsigned value);

struct RkPadState {
    std::uint16_t pressed = 0;   // counts as pressed this tick
    std::uint16_t held = 0;      // down this tick, after the button map
    std::uint16_t raw = 0;       // buttons plus stick directions, before the map
    std::uint16_t prevHeld = 0;  // `held` of the previous tick
    std::uint16_t prevRaw = 0;   // `raw` of the previous tick
    std::int8_t axisX = 0;       // right positive
    std::int8_t axisY = 0;       // up positive

    // Rebuilds the record from this tick's input. `map` holds eight u16
    // entries in `mapBytes` bytes; an entry past that size is not used.
    void update(const PadInput& pad, std::uint16_t edgeMask, const std::uint8_t* map, std::size_t mapBytes,
                bool paused);
};

}  // namespace tn::game
