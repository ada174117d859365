#pragma once
// Fields of one level tag value, as both worlds read them: the first game's
// level-script tags and the second game's section-1 tags. Fields are
// little-endian. The tag tables fix each value's size, and where a record
// asks for a field that its value is too short to hold, the games leave that
// member 0: the readers here give 0 then, and their names say so. No other
// read of the worlds turns a read past the end into 0.
//
// The two worlds part on a 32-bit field with only 2 or 3 of its bytes
// there: the first counts the field only when all four bytes are present
// (tagU32OrZero); the second reads it as two 16-bit halves, each 0 when
// absent, so it reads as the u16 at its start (tagU32HalvesOrZero).
#include <cstdint>
#include <span>

#include "data/endian.h"

namespace tn::game {

using TagBytes = std::span<const std::uint8_t>;

// Whether the value holds n bytes at `at`.
inline bool tagHas(TagBytes v, std::uint64_t at, std::uint64_t n) {
    return at <= v.size() && v.size() - at >= n;
}

inline std::uint8_t tagU8OrZero(TagBytes v, std::uint64_t at) {
    return tagHas(v, at, 1) ? v[at] : 0;
}
inline std::uint16_t tagU16OrZero(TagBytes v, std::uint64_t at) {
    return tagHas(v, at, 2) ? loadU16LE(v.data() + at) : 0;
}
inline std::int16_t tagI16OrZero(TagBytes v, std::uint64_t at) {
    return static_cast<std::int16_t>(tagU16OrZero(v, at));
}
inline std::uint32_t tagU32OrZero(TagBytes v, std::uint64_t at) {
    return tagHas(v, at, 4) ? loadU32LE(v.data() + at) : 0;
}
inline std::int32_t tagI32OrZero(TagBytes v, std::uint64_t at) {
    return static_cast<std::int32_t>(tagU32OrZero(v, at));
}
// The high half lies wholly inside exactly when all four bytes do (asked
// that way, `at` near the top of its range cannot wrap).
inline std::uint32_t tagU32HalvesOrZero(TagBytes v, std::uint64_t at) {
    const std::uint32_t high = tagHas(v, at, 4) ? loadU16LE(v.data() + at + 2) : 0u;
    return static_cast<std::uint32_t>(tagU16OrZero(v, at)) | high << 16;
}

}  // namespace tn::game
