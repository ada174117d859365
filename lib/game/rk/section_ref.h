#pragma once
// Section references of the level's type-0 chunks (sound tables and banks):
//
//   2 or 3 bytes   u16 offset
//   4 or 5 bytes   u32 offset
//   6 or 7 bytes   u32 offset, u16 size at 4
//   8+ bytes       u32 offset, u32 size as u16 low at 4, u16 high at 6
//
// A value shorter than 2 bytes names the section start with size 0.
#include <cstdint>
#include <span>

namespace tn::game {

struct ByteView {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
};

// Offset and size of a reference value, before any section is consulted.
struct SectionRef {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
SectionRef readSectionRef(std::span<const std::uint8_t> ref);

// The bytes a reference names inside a decoded section; a reference that
// runs past the section gives nothing (null, 0). Never throws.
ByteView sectionSlice(std::span<const std::uint8_t> section, std::span<const std::uint8_t> ref);

}  // namespace tn::game
