#pragma once
// Grounds for the actor tests: flat floor with a wall, and a ledge.
#include <cstdint>
#include <vector>

#include "support/heightfield_writer.h"

namespace tn::test {

// One zone (id 0) of 16 x 8 cells of floor 0 at the origin, with a barrier
// column at x 480..519.
inline std::vector<std::uint8_t> walledGround() {
    std::vector<std::vector<std::int8_t>> cells(8, std::vector<std::int8_t>(16, 0));
    for (auto& row : cells)
        row[12] = 127;
    HeightfieldWriter h;
    h.zones.push_back(HeightfieldZoneSpec::grid(0, cells));
    return h.write();
}

// Floor 0 for x 0..319 (zone 0) and, beside it from x 320 on, a zone (id 1)
// whose floor lies `drop` lower.
inline std::vector<std::uint8_t> ledgeGround(std::int32_t drop) {
    const std::vector<std::vector<std::int8_t>> flat(8, std::vector<std::int8_t>(8, 0));
    HeightfieldWriter h;
    h.zones.push_back(HeightfieldZoneSpec::grid(0, flat));
    HeightfieldZoneSpec low = HeightfieldZoneSpec::grid(1, flat, 320, 0);
    low.base = drop;
    h.zones.push_back(low);
    return h.write();
}

}  // namespace tn::test
