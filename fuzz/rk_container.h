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

}  // namespace tn::fuzz
