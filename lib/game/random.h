#pragma once
// The worlds' random draw: a linear congruential step on a 32-bit seed that
// each world owns (1 after a reset). Each draw advances the seed exactly once,
// so the order of draws inside a tick is part of the behaviour; the caller
// masks the result (& 0x7fff for a 15-bit value, & 0xfff for an angle, ...).
#include <cstdint>

namespace tn::game {

inline constexpr std::uint32_t kRandomMultiplier = 214013u;
inline constexpr std::uint32_t kRandomIncrement = 2531011u;

// seed = seed × 214013 + 2531011 (mod 2^32); returns the new seed >> 16.
constexpr std::uint32_t randomDraw(std::uint32_t& seed) {
    seed = seed * kRandomMultiplier + kRandomIncrement;
    return seed >> 16;
}

}  // namespace tn::game
