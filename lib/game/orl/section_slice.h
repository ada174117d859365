#pragma once
// Readers of the values that the first world's level chunks use to point into
// the container's sections.
#include <cstdint>
#include <span>

#include "game/v3.h"

namespace tn::game {

// A tag value of {u32 offset; u32 length} pairs into a section. With
// `byLanguage` and a value of at least 48 bytes (six pairs) the language's pair
// is used, else the first. A value shorter than 4 bytes is the empty block at
// the section's start; a value without a length word has length 0. A block
// that runs past the section gives an empty span whose data() is null (the
// callers read it as an empty block).
std::span<const std::uint8_t> sectionSlice(std::span<const std::uint8_t> section,
                                           std::span<const std::uint8_t> value, bool byLanguage,
                                           unsigned language);

// x, y, z from the i32 at 0, 4 and 8 of a tag value (null: no tag); missing
// words read 0.
V3 tagV3(const std::span<const std::uint8_t>* value);

}  // namespace tn::game
