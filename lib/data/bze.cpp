#include "data/bze.h"

#include <stdexcept>

#include <fmt/format.h>

#include "data/endian.h"

namespace tn {

std::int32_t bzeHeaderChecksum(const std::uint8_t* header) {
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < kBzeChecksumOffset; ++i) sum += static_cast<std::int8_t>(header[i]);
    return sum;
}

BzeFile parseBze(std::vector<std::uint8_t>&& bytes) {
    BzeFile f;
    const std::uint64_t fileSize = bytes.size();
    if (fileSize < kBzeHeaderSize)
        throw FormatError(fmt::format("bze: file is {} bytes, header needs {}", fileSize, kBzeHeaderSize));
    const std::uint8_t* h = bytes.data();
    const std::uint32_t first = loadU32LE(h);
    const std::uint32_t second = loadU32LE(h + 4);
    std::size_t countOffset = 0;
    if (first == 0) {
        f.threeWord = true;
        f.rkBudget = second;
        countOffset = 8;
    } else if (first == 1 && second < kBzeBudgetThreshold) {
        f.compressed = true;
        countOffset = 4;
    } else if (first == 1) {
        f.threeWord = true;
        f.compressed = true;
        f.rkBudget = second;
        countOffset = 8;
    } else {
        throw FormatError(fmt::format("bze: unknown first header word 0x{:x} at offset 0", first));
    }
    const std::uint32_t count = loadU32LE(h + countOffset);
    if (count - 1 > kBzeMaxSections - 1)
        throw FormatError(fmt::format("bze: section count {} at offset {} out of range", count, countOffset));

    f.checksum = loadI32LE(h + kBzeChecksumOffset);
    const std::int32_t computed = bzeHeaderChecksum(h);
    if (computed != f.checksum)
        throw FormatError(fmt::format("bze: header checksum 0x{:x} at offset 0x7fc, computed 0x{:x}",
                                      static_cast<std::uint32_t>(f.checksum), static_cast<std::uint32_t>(computed)));

    const std::size_t table = countOffset + 4;
    std::uint64_t start = kBzeHeaderSize;
    f.sections.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t p = table + i * kBzeTableEntrySize;
        BzeSection s;
        s.id = loadI32LE(h + p);
        s.actualSize = loadU32LE(h + p + 4);
        s.fileSize = loadU32LE(h + p + 8);
        if (s.fileSize % kBzeSlotUnit != 0 || s.fileSize < s.actualSize)
            throw FormatError(fmt::format("bze: section entry at offset 0x{:x}: actual 0x{:x} / file 0x{:x} invalid",
                                          p, s.actualSize, s.fileSize));
        const std::uint64_t end = start + s.fileSize;
        if (end > fileSize)
            throw FormatError(
                fmt::format("bze: section entry at offset 0x{:x} ends at 0x{:x}, file is 0x{:x}", p, end, fileSize));
        s.offset = static_cast<std::uint32_t>(start);
        f.sections.push_back(s);
        start = end;
    }
    if (start != fileSize)
        throw FormatError(fmt::format("bze: sections end at 0x{:x} but file is 0x{:x}", start, fileSize));
    f.bytes = std::move(bytes);
    return f;
}

int BzeFile::findSection(int id) const {
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (sections[i].id == id) return static_cast<int>(i);
    return -1;
}

std::span<const std::uint8_t> BzeFile::sectionSpan(std::size_t index) const {
    const BzeSection& s = sections.at(index);
    return std::span<const std::uint8_t>(bytes.data() + s.offset, s.actualSize);
}

std::vector<std::uint8_t> BzeFile::sectionData(std::size_t index, LzssStats* stats) const {
    const auto content = sectionSpan(index);
    if (compressed) return lzssDecode(content.data(), content.size(), stats);
    return std::vector<std::uint8_t>(content.begin(), content.end());
}

}  // namespace tn
