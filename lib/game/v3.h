#pragma once
// A position in game space: integer game units, the games' own axes (y down).
#include <cstdint>

#include "game/fixed.h"

namespace tn::game {

struct V3 {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
};

// Sums and differences of positions, each coordinate modulo 2^32 as the
// games' registers computed them.
inline V3 add(const V3& a, const V3& b) {
    return {wrapAdd(a.x, b.x), wrapAdd(a.y, b.y), wrapAdd(a.z, b.z)};
}
inline V3 sub(const V3& a, const V3& b) {
    return {wrapSub(a.x, b.x), wrapSub(a.y, b.y), wrapSub(a.z, b.z)};
}

}  // namespace tn::game
