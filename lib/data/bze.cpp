// The .bze container reader.
//
//   0x000  u32 0 or 1          | u32 1
//   0x004  u32 budget word     | u32 section count (below 1000)
//   0x008  u32 section count   | table...
//   0x00c  table...
//          12 bytes an entry: i32 id, u32 actual size, u32 slot size (a multiple of 0x800)
//   0x7fc  i32 checksum of 0x000..0x7fb (bytes as signed 8-bit)
//   0x800  slot 0, slot 1, ... back to back; the last one ends at the end of the file
//
// The table holds at most 169 entries, so it always ends in front of the
// checksum: once the file is known to hold a whole header, every header read
// is inside it. The slots are checked against the file through the cursor.
#include "data/bze.h"

#include <stdexcept>

#include <fmt/format.h>

#include "data/byte_reader.h"

namespace tn {

namespace {

constexpr std::uint64_t kFirstWordAt = 0;
constexpr std::uint64_t kSecondWordAt = 4;
constexpr std::uint64_t kThreeWordCountAt = 8;
constexpr std::uint64_t kTwoWordCountAt = 4;
static_assert(kBzeChecksumOffset + 4 == kBzeHeaderSize);
static_assert(kThreeWordCountAt + 4 + kBzeMaxSections * kBzeTableEntrySize <= kBzeChecksumOffset);

}  // namespace

std::int32_t bzeHeaderChecksum(const std::uint8_t* header) {
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < kBzeChecksumOffset; ++i)
        sum += static_cast<std::int8_t>(header[i]);
    return sum;
}

BzeFile parseBze(std::vector<std::uint8_t>&& bytes) {
    BzeFile f;
    const ByteReader file(bytes, "bze");
    if (!file.fits(0, kBzeHeaderSize))
        throw FormatError(fmt::format("bze: file is {} bytes, header needs {}", file.size(), kBzeHeaderSize));
    const ByteReader header = file.subAt(0, kBzeHeaderSize);
    const std::uint32_t first = header.u32At(kFirstWordAt);
    const std::uint32_t second = header.u32At(kSecondWordAt);
    std::uint64_t countOffset = 0;
    if (first == 0) {
        f.threeWord = true;
        f.rkBudget = second;
        countOffset = kThreeWordCountAt;
    } else if (first == 1 && second < kBzeBudgetThreshold) {
        f.compressed = true;
        countOffset = kTwoWordCountAt;
    } else if (first == 1) {
        f.threeWord = true;
        f.compressed = true;
        f.rkBudget = second;
        countOffset = kThreeWordCountAt;
    } else {
        throw FormatError(fmt::format("bze: unknown first header word 0x{:x} at offset 0", first));
    }
    const std::uint32_t count = header.u32At(countOffset);
    if (count - 1 > kBzeMaxSections - 1)
        throw FormatError(fmt::format("bze: section count {} at offset {} out of range", count, countOffset));

    f.checksum = header.i32At(kBzeChecksumOffset);
    const std::int32_t computed = bzeHeaderChecksum(header.bytesAt(0, kBzeChecksumOffset).data());
    if (computed != f.checksum)
        throw FormatError(fmt::format("bze: header checksum 0x{:x} at offset 0x7fc, computed 0x{:x}",
                                      static_cast<std::uint32_t>(f.checksum),
                                      static_cast<std::uint32_t>(computed)));

    ByteReader table = header.subAt(countOffset + 4, std::uint64_t{count} * kBzeTableEntrySize);
    std::uint64_t start = kBzeHeaderSize;
    f.sections.reserve(count);
    while (!table.atEnd()) {
        const std::uint64_t p = table.base() + table.offset();
        BzeSection s;
        s.id = table.i32();
        s.actualSize = table.u32();
        s.fileSize = table.u32();
        if (s.fileSize % kBzeSlotUnit != 0 || s.fileSize < s.actualSize)
            throw FormatError(
                fmt::format("bze: section entry at offset 0x{:x}: actual 0x{:x} / file 0x{:x} invalid", p,
                            s.actualSize, s.fileSize));
        // start never passes the end of the file, so the end below is exact.
        const std::uint64_t end = start + s.fileSize;
        if (!file.fits(start, s.fileSize))
            throw FormatError(fmt::format(
                "bze: section entry at offset 0x{:x} ends at 0x{:x}, file is 0x{:x}", p, end, file.size()));
        s.offset = static_cast<std::uint32_t>(start);
        f.sections.push_back(s);
        start = end;
    }
    if (start != file.size())
        throw FormatError(fmt::format("bze: sections end at 0x{:x} but file is 0x{:x}", start, file.size()));
    f.bytes = std::move(bytes);
    return f;
}

int BzeFile::findSection(int id) const {
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (sections[i].id == id)
            return static_cast<int>(i);
    return -1;
}

std::span<const std::uint8_t> BzeFile::sectionSpan(std::size_t index) const {
    const BzeSection& s = sections.at(index);
    // The parser proved every slot inside the file; a record changed since
    // then fails here instead of handing out bytes past the end.
    return ByteReader(bytes, "bze").bytesAt(s.offset, s.actualSize);
}

std::vector<std::uint8_t> BzeFile::sectionData(std::size_t index, LzssStats* stats) const {
    const auto content = sectionSpan(index);
    if (compressed)
        return lzssDecode(content.data(), content.size(), stats);
    return std::vector<std::uint8_t>(content.begin(), content.end());
}

}  // namespace tn
