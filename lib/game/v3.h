#pragma once
// A position in game space: integer game units, the games' own axes (y down).
#include <cstdint>

namespace tn::game {

struct V3 {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
};

}  // namespace tn::game
