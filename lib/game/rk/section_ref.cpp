#include "game/rk/section_ref.h"

#include "game/rk/tag_fields.h"

namespace tn::game {

SectionRef readSectionRef(std::span<const std::uint8_t> ref) {
    // A 32-bit field of which only 2 or 3 bytes are present reads as its low
    // u16, one with fewer bytes as 0: exactly the layouts above.
    return {tagU32HalvesOrZero(ref, 0), tagU32HalvesOrZero(ref, 4)};
}

ByteView sectionSlice(std::span<const std::uint8_t> section, std::span<const std::uint8_t> ref) {
    if (ref.size() < 2)
        return {section.data(), 0};
    const SectionRef r = readSectionRef(ref);
    // Both fields are at most 32 bits: the sum cannot wrap in 64.
    if (r.offset > section.size() || section.size() - r.offset < r.size)
        return {};
    return {section.data() + r.offset, r.size};
}

}  // namespace tn::game
