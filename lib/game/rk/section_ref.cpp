#include "game/rk/section_ref.h"

namespace tn::game {

namespace {

std::uint16_t u16Of(std::span<const std::uint8_t> v, std::size_t at) {
    if (at >= v.size() || v.size() - at < 2)
        return 0;
    return static_cast<std::uint16_t>(v[at] | v[at + 1] << 8);
}

}  // namespace

ByteView sectionSlice(std::span<const std::uint8_t> section, std::span<const std::uint8_t> ref) {
    if (ref.size() < 2)
        return {section.data(), 0};
    std::uint64_t offset = u16Of(ref, 0);
    if (ref.size() >= 4)
        offset |= static_cast<std::uint64_t>(u16Of(ref, 2)) << 16;
    std::uint64_t size = u16Of(ref, 4);
    if (ref.size() >= 8)
        size |= static_cast<std::uint64_t>(u16Of(ref, 6)) << 16;
    // Both fields are at most 32 bits: the sum cannot wrap in 64.
    if (offset > section.size() || section.size() - offset < size)
        return {};
    return {section.data() + offset, size};
}

}  // namespace tn::game
