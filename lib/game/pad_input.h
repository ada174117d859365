#pragma once
// One pad's input for one world tick, filled by the host. The first world
// reads all of it (through its pad latch); the second world reads the button
// word, the stick bytes and the analog flag.
#include <cstdint>

namespace tn::game {

// Button word bits. The four directions; 0x0001..0x0080 are the eight buttons
// that the first world's presets remap; 0x0100..0x0800 are never remapped.
inline constexpr std::uint16_t kPadUp = 0x1000;
inline constexpr std::uint16_t kPadRight = 0x2000;
inline constexpr std::uint16_t kPadDown = 0x4000;
inline constexpr std::uint16_t kPadLeft = 0x8000;
inline constexpr std::uint16_t kPadDirections = 0xf000;
inline constexpr std::uint8_t kPadNoButton = 0xff;

struct PadInput {
    std::uint16_t buttons = 0;              // bit set = button down
    std::uint8_t stickX = 127;              // 0..255, centre about 127
    std::uint8_t stickY = 127;              // 0..255, small values = up
    std::uint8_t analog = 0;                // non-zero: stickX/stickY carry a reading
    std::uint8_t pause = 0;                 // non-zero: pause pressed this tick
    std::uint8_t status = 0;                // non-zero: status pressed this tick
    std::uint8_t keyCode = 0;               // keyboard key pressed this tick, 0 = none
    std::uint8_t padButton = kPadNoButton;  // pad button index pressed this tick
    std::int16_t extra = 0;                 // a further signed axis, copied into the latch
};
static_assert(sizeof(PadInput) == 12);

}  // namespace tn::game
