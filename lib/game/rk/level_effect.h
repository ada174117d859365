#pragma once
// The level effect of the second game's world: a box of falling streaks
// (rain, snow) that travels with the camera. Scripts switch it on and off and
// tune it; the effects pass moves the streaks.
//
//   flags 0x1 streaks made, 0x2 active, 0x4 switch off once `current` has
//   fallen to 0, 0x8 set when the streaks are made, 0x10 every streak counts
//   as new on the next pass
#include <array>
#include <cstdint>
#include <vector>

#include "game/v3.h"

namespace tn::game {

struct RkStreak {
    std::array<std::int16_t, 3> offset{};  // in the box
    std::uint8_t isNew = 0;
    std::array<std::int16_t, 2> previous{};  // screen points
    std::array<std::int16_t, 2> current{};
};

struct RkLevelEffect {
    std::uint32_t flags = 0;
    std::uint16_t current = 120;
    std::uint16_t goal = 120;
    std::uint16_t full = 120;
    std::int16_t offsetA = 2;  // drift per tick along x, y, z
    std::int16_t offsetB = 5;
    std::int16_t offsetC = 2;
    std::int16_t streakLimit = 7;
    V3 lastLook;
    std::vector<RkStreak> streaks;
};

}  // namespace tn::game
