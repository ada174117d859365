#pragma once
// Wraps fuzzed section contents in a valid second-game container (three-word
// preamble, section table, header checksum), so that a fuzzer reaches the
// sections' readers instead of the container's checks.
#include <cstdint>
#include <utility>
#include <vector>

#include "data/bze.h"

namespace tn::fuzz {

inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::vector<std::uint8_t> rkContainer(
    const std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>>& sections) {
    std::vector<std::uint8_t> file(tn::kBzeHeaderSize, 0);
    put32(file, 0, 0);
    put32(file, 4, 0x10000);
    put32(file, 8, static_cast<std::uint32_t>(sections.size()));
    std::size_t entry = 12;
    for (const auto& [id, content] : sections) {
        const std::size_t slot =
            (content.size() + tn::kBzeSlotUnit - 1) / tn::kBzeSlotUnit * tn::kBzeSlotUnit;
        put32(file, entry, static_cast<std::uint32_t>(id));
        put32(file, entry + 4, static_cast<std::uint32_t>(content.size()));
        put32(file, entry + 8, static_cast<std::uint32_t>(slot));
        entry += tn::kBzeTableEntrySize;
        file.insert(file.end(), content.begin(), content.end());
        file.resize(file.size() + (slot - content.size()), 0);
    }
    put32(file, tn::kBzeChecksumOffset, static_cast<std::uint32_t>(tn::bzeHeaderChecksum(file.data())));
    return file;
}

// The level-shaped container the scene and world fuzzers share:
//   u16 n1, u16 n3, n1 bytes of section 1, n3 bytes of section 3, the rest
//   section 4; section 6 repeats section 3. Empty when the input is shorter
//   than its two lengths.
inline std::vector<std::uint8_t> rkLevelContainer(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return {};
    std::size_t n1 = data[0] | (data[1] << 8);
    std::size_t n3 = data[2] | (data[3] << 8);
    const std::uint8_t* p = data + 4;
    std::size_t left = size - 4;
    if (n1 > left)
        n1 = left;
    const std::vector<std::uint8_t> s1(p, p + n1);
    p += n1;
    left -= n1;
    if (n3 > left)
        n3 = left;
    const std::vector<std::uint8_t> s3(p, p + n3);
    const std::vector<std::uint8_t> s4(p + n3, p + left);
    return rkContainer({{1, s1}, {3, s3}, {4, s4}, {6, s3}});
}

}  // namespace tn::fuzz
