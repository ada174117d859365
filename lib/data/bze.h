#pragma once
// The .bze level container of both games.
//
//   0x000  u32 first word: 0 (three-word, plain) or 1 (compressed)
//   0x004  u32 section count (two-word form) or budget word (three-word forms)
//   0x008  u32 section count (three-word forms)
//   8/12   section table, 12 bytes an entry: i32 id, u32 actual size, u32 slot size
//   0x7fc  i32 header checksum: sum of bytes 0x000..0x7fb taken as signed 8-bit
//   0x800  section slots back to back, each a multiple of 0x800 bytes
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "data/error.h"
#include "data/file_io.h"
#include "data/lzss.h"

namespace tn {

inline constexpr std::size_t kBzeHeaderSize = 0x800;
inline constexpr std::size_t kBzeSlotUnit = 0x800;
inline constexpr std::size_t kBzeChecksumOffset = 0x7fc;
inline constexpr std::size_t kBzeTableEntrySize = 12;
inline constexpr std::uint32_t kBzeMaxSections = 169;
inline constexpr std::uint32_t kBzeBudgetThreshold = 1000;

struct BzeSection {
    std::int32_t id = 0;
    std::uint32_t actualSize = 0;
    std::uint32_t fileSize = 0;
    std::uint32_t offset = 0;
};

struct BzeFile {
    bool threeWord = false;
    std::uint32_t rkBudget = 0;
    bool compressed = false;
    std::int32_t checksum = 0;
    std::vector<BzeSection> sections;
    std::vector<std::uint8_t> bytes;

    // Index of the first section with this id, or -1.
    int findSection(int id) const;
    // The stored content bytes of a section, undecoded. Throws std::out_of_range.
    std::span<const std::uint8_t> sectionSpan(std::size_t index) const;
    // A decoded copy of a section (LZSS-decoded when the container is
    // compressed). Throws std::out_of_range or the decoder's tn::FormatError.
    std::vector<std::uint8_t> sectionData(std::size_t index, LzssStats* stats = nullptr) const;
};

// Sum of the first 2044 header bytes as signed 8-bit values.
std::int32_t bzeHeaderChecksum(const std::uint8_t* header);

// Parses and checks a container; on success the bytes move into the result.
BzeFile parseBze(std::vector<std::uint8_t>&& bytes);

}  // namespace tn
