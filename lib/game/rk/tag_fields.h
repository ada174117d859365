#pragma once
// The bytes of a section-1 tag value, for the shared field readers
// (game/tag_fields.h): a field that does not lie wholly inside the value
// reads as 0, so a tag that is present but short sets its members to 0, and
// a 32-bit field is two 16-bit halves read that way.
#include <cstdint>
#include <span>

#include "game/tag_fields.h"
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

}  // namespace tn::game
