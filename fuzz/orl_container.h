#pragma once
// Splits a fuzzer's input into the sections of an uncompressed first-game
// container, so that a fuzzer works on the level script, section 3 and the
// blocks of section 4 rather than on the container's checks:
//   u16 script length, u16 section-3 length, script, section 3, section 4 (the rest)
// Lengths larger than what is left are cut to it.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "data/bze.h"

namespace tn::fuzz {

// Null when the input is shorter than its four length bytes.
inline std::optional<tn::BzeFile> orlContainer(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return std::nullopt;
    std::size_t rest = size - 4;
    const std::size_t scriptSize = std::min<std::size_t>(data[0] | (data[1] << 8), rest);
    rest -= scriptSize;
    const std::size_t section3Size = std::min<std::size_t>(data[2] | (data[3] << 8), rest);
    const std::size_t section4Size = rest - section3Size;

    tn::BzeFile bze;
    bze.compressed = false;
    bze.bytes.assign(data + 4, data + size);
    const auto u32 = [](std::size_t v) { return static_cast<std::uint32_t>(v); };
    bze.sections.push_back({1, u32(scriptSize), u32(scriptSize), 0});
    bze.sections.push_back({3, u32(section3Size), u32(section3Size), u32(scriptSize)});
    bze.sections.push_back({4, u32(section4Size), u32(section4Size), u32(scriptSize + section3Size)});
    return bze;
}

}  // namespace tn::fuzz
