#pragma once
// Small value helpers the game tests share: comparable tuples of positions
// and short vectors built from plain integers.
#include <array>
#include <cstdint>
#include <tuple>

#include "game/rk/rkm/records.h"
#include "game/v3.h"

namespace tn::test {

inline std::tuple<int, int, int> t3(game::V3 v) {
    return {v.x, v.y, v.z};
}

using Xyz = std::array<std::int32_t, 3>;
inline Xyz xyz(const game::V3& v) {
    return {v.x, v.y, v.z};
}

// A 16-bit vector from int literals (the tests' values fit).
inline game::rkm::Vec16 v3(int x, int y, int z) {
    return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z)};
}

}  // namespace tn::test
