#pragma once
// Fields of a section-1 tag value as the world reads them: little-endian, and
// a field that does not lie wholly inside the value reads as 0, so a tag that
// is present but short sets its members to 0. A 32-bit field is two 16-bit
// halves read that way: with only 2 or 3 of its bytes present it reads as the
// u16 at its start.
#include <cstdint>
#include <span>

#include "scene/rk/section1.h"

namespace tn::game {

inline std::span<const std::uint8_t> tagBytes(RkTagValue v) {
    if (v.data == nullptr)
        return {};
    return {v.data, static_cast<std::size_t>(v.length)};
}
inline std::span<const std::uint8_t> tagBytes(const RkTag& t) {
    return tagBytes(RkTagValue{t.data, t.length});
}

inline std::uint8_t tagU8(std::span<const std::uint8_t> v, std::uint64_t at) {
    return at < v.size() ? v[at] : 0;
}
inline std::uint16_t tagU16(std::span<const std::uint8_t> v, std::uint64_t at) {
    if (at > v.size() || v.size() - at < 2)
        return 0;
    return static_cast<std::uint16_t>(v[at] | v[at + 1] << 8);
}
inline std::int16_t tagI16(std::span<const std::uint8_t> v, std::uint64_t at) {
    return static_cast<std::int16_t>(tagU16(v, at));
}
inline std::uint32_t tagU32(std::span<const std::uint8_t> v, std::uint64_t at) {
    return static_cast<std::uint32_t>(tagU16(v, at)) | static_cast<std::uint32_t>(tagU16(v, at + 2)) << 16;
}

}  // namespace tn::game
