// A stream of little-endian values cut from the tail of a fuzz input. Past
// the end every value reads 0, so a target can ask for as many as it needs
// without checking the input's length first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tn::fuzz {

struct FuzzValues {
    const std::uint8_t* p = nullptr;
    std::size_t left = 0;

    std::int16_t i16() {
        if (left < 2)
            return 0;
        const auto v = static_cast<std::int16_t>(p[0] | (p[1] << 8));
        p += 2;
        left -= 2;
        return v;
    }
    // Low half first.
    std::uint32_t u32() {
        const auto lo = static_cast<std::uint16_t>(i16());
        const auto hi = static_cast<std::uint16_t>(i16());
        return lo | (static_cast<std::uint32_t>(hi) << 16);
    }
};

}  // namespace tn::fuzz
