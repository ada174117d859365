#pragma once
// Fixed tables the second world carries from construction on: keyboard key
// names used by message text, pad button presets, the level names.
#include <array>
#include <cstdint>
#include <string_view>

namespace tn::game {

inline constexpr std::size_t kRkKeyNameCount = 15;
extern const std::array<std::string_view, kRkKeyNameCount> kRkKeyNamesP1;
extern const std::array<std::string_view, kRkKeyNameCount> kRkKeyNamesP2;

// Direction masks before each pad's button map: left, right, up, down.
inline constexpr std::array<std::uint16_t, 4> kRkDirectionMasks{0x8000, 0x2000, 0x1000, 0x4000};
// The eight button masks of a preset; a number above 3 gives preset 0.
const std::array<std::uint16_t, 8>& rkButtonPreset(unsigned preset);

inline constexpr int kRkLevelCount = 96;
// The level's name, or an empty view outside 0..95.
std::string_view rkLevelName(int level);

}  // namespace tn::game
