/*
 * Walks the chunk stream of section 1 once, checking every tag against a per-type table of value
 * sizes. tableFor picks the table for a chunk type; parseRkSection1 skips the optional
 * pseudo-chunk, then loops over commands and chunks. Each tag is recorded as a pointer and length
 * into the caller's bytes. The section the '+' and 'J' commands choose is carried from chunk to
 * chunk and stamped on each chunk; findTag and rkTagSize only query the result and the tables.
 */
#include "scene/rk/section1.h"

#include <fmt/format.h>
#include <array>
#include <initializer_list>
#include <utility>

#include "data/byte_reader.h"
#include "data/error.h"

namespace tn {
namespace {

constexpr std::uint8_t kChunkStart = ',';
constexpr std::uint8_t kChunkEnd = '-';
constexpr std::uint8_t kStreamEnd = '.';
constexpr std::uint8_t kPlusCommand = '+';
constexpr std::uint8_t kJCommand = 'J';
constexpr std::uint8_t kPseudoMark = 'D';

using TagTable = std::array<std::int8_t, 256>;

// Every slot starts at -1 (tag not allowed). The listed sizes then fill in, so a size-0 entry like
// 0x62 allows a tag that has no value; a repeated tag keeps its last size.
constexpr TagTable makeTable(std::initializer_list<std::pair<int, int>> sizes) {
    TagTable t{};
    for (auto& v : t)
        v = -1;
    for (const auto& [tag, size] : sizes)
        t[static_cast<std::size_t>(tag)] = static_cast<std::int8_t>(size);
    return t;
}

constexpr TagTable kHeaderTable = makeTable({{1, 8}, {2, 8}, {4, 12}, {0x43, 12}, {0x4b, 56}, {0x4c, 56}});
constexpr TagTable kType5Table = makeTable({{6, 3}});
// Entities (7, 8, 9, 10, 99) share one table.
constexpr TagTable kEntityTable = makeTable({
    {0x0b, 4},  {0x0c, 4},  {0x0f, 2},  {0x10, 12}, {0x11, 6}, {0x12, 12}, {0x13, 1},  {0x15, 1},
    {0x16, 28}, {0x19, 4},  {0x1a, 4},  {0x1b, 6},  {0x1c, 8}, {0x1d, 4},  {0x1e, 2},  {0x1f, 1},
    {0x27, 4},  {0x2f, 48}, {0x31, 12}, {0x37, 10}, {0x38, 2}, {0x39, 12}, {0x40, 20}, {0x41, 6},
    {0x45, 2},  {0x4d, 2},  {0x4e, 4},  {0x4f, 8},  {0x50, 8}, {0x51, 8},  {0x52, 8},  {0x53, 6},
    {0x54, 12}, {0x55, 12}, {0x56, 16}, {0x57, 20}, {0x58, 8}, {0x59, 4},  {0x5a, 8},  {0x5b, 8},
    {0x5c, 2},  {0x5d, 8},  {0x5e, 12}, {0x5f, 16}, {0x60, 8}, {0x61, 14}, {0x62, 0},  {0x65, 2},
});
constexpr TagTable kWorldTable =
    makeTable({{0x10, 12}, {0x11, 6}, {0x12, 12}, {0x21, 4}, {0x24, 8}, {0x38, 2}, {0x42, 1}, {0x62, 0}});
constexpr TagTable kAssetTable = makeTable({
    {0x0d, 12}, {0x24, 8}, {0x25, 8}, {0x26, 4}, {0x27, 4}, {0x3e, 12}, {0x3f, 8},  {0x4d, 2},  {0x4e, 4},
    {0x4f, 8},  {0x50, 8}, {0x51, 8}, {0x52, 8}, {0x53, 6}, {0x54, 12}, {0x55, 12}, {0x56, 16}, {0x57, 20},
    {0x58, 8},  {0x59, 4}, {0x5a, 8}, {0x5b, 8}, {0x5c, 2}, {0x5d, 8},  {0x5e, 12}, {0x5f, 16}, {0x60, 8},
});
constexpr TagTable kTimListTable = makeTable({{0x29, 8}});
constexpr TagTable kType53Table = makeTable({{0x36, 8}});
constexpr TagTable kLevelHeaderTable = makeTable({{0x2a, 8}, {0x3c, 14}, {0x3d, 36}, {0x66, 3}});
constexpr TagTable kType70Table = makeTable({{0x47, 8}});
constexpr TagTable kType72Table = makeTable({{0x49, 56}, {0x68, 56}});

// Types 0x07, 0x08, 0x09, 0x0a and 0x63 share the entity table; any type not listed gives null,
// which the parser treats as fatal.
const TagTable* tableFor(std::uint8_t type) {
    switch (type) {
        case 0x00:
            return &kHeaderTable;
        case 0x05:
            return &kType5Table;
        case kRkChunkEntity:
        case kRkChunkTemplate:
        case 0x09:
        case kRkChunkEntity10:
        case kRkChunkEntity99:
            return &kEntityTable;
        case kRkChunkWorld:
            return &kWorldTable;
        case kRkChunkAsset:
            return &kAssetTable;
        case kRkChunkTimList:
            return &kTimListTable;
        case kRkChunkCollision:
            return &kType53Table;
        case kRkChunkLevelHeader:
            return &kLevelHeaderTable;
        case 0x46:
            return &kType70Table;
        case 0x48:
            return &kType72Table;
        default:
            return nullptr;
    }
}

}  // namespace

RkTagValue RkChunk::findTag(std::uint8_t tag) const {
    // Linear scan that returns the first occurrence, even though a tag byte may repeat in a chunk.
    for (const RkTag& t : tags) {
        if (t.tag == tag)
            return {t.data, t.length};
    }
    return {};
}

int rkTagSize(std::uint8_t type, std::uint8_t tag, bool* known) {
    const TagTable* table = tableFor(type);
    if (known)
        *known = table != nullptr;
    // A uint8 tag always indexes inside the 256-entry table.
    return table ? (*table)[tag] : -1;
}

RkSection1 parseRkSection1(const std::uint8_t* data, std::uint64_t length, int jSection) {
    // Every byte and tag value is taken through the cursor; a read past the
    // end fails with its default message under the label "rk section 1".
    const ByteReader r(data, static_cast<std::size_t>(length), "rk section 1");
    RkSection1 out;
    std::uint64_t pos = 0;

    // A stream starting ",D" has a pseudo-chunk. From offset 1 each 'D' and the byte after it are
    // skipped, e.g. ",DxDy-" visits 1, 3, 5, finds '-' at 5 and resumes at 6.
    if (r.fits(0, 2) && r.u8At(0) == kChunkStart && r.u8At(1) == kPseudoMark) {
        pos = 1;
        while (r.u8At(pos) == kPseudoMark)
            pos += 2;
        if (const std::uint8_t c = r.u8At(pos); c != kChunkEnd) {
            throw FormatError(fmt::format("rk section 1: pseudo-chunk byte 0x{:02x} at 0x{:x}", c, pos));
        }
        pos += 1;
    }

    // Once set, this stays set, so '+' is allowed anywhere after the first 0x3a chunk that carries
    // tag 0x3d.
    bool poolSizes = false;
    // The section persists across chunks until the next '+' or 'J' command.
    std::uint32_t section = kRkDefaultSection;
    for (;;) {
        const std::uint8_t c = r.u8At(pos);
        switch (c) {
            case kStreamEnd:
                // Bytes after the '.' are never read.
                out.endOffset = static_cast<std::uint32_t>(pos);
                return out;
            case kPlusCommand:
                if (!poolSizes) {
                    throw FormatError(fmt::format(
                        "rk section 1: command 0x2b at 0x{:x} before pool sizes (0x3a/0x3d)", pos));
                }
                section = kRkPlusSection;
                pos += 1;
                break;
            case kJCommand:
                // Unlike '+', 'J' needs no earlier pool-size tag.
                section = static_cast<std::uint32_t>(jSection);
                pos += 1;
                break;
            case kChunkStart: {
                RkChunk& chunk = out.chunks.emplace_back();
                chunk.offset = static_cast<std::uint32_t>(pos);
                chunk.type = r.u8At(pos + 1);
                chunk.section = section;
                const TagTable* table = tableFor(chunk.type);
                if (!table) {
                    throw FormatError(
                        fmt::format("rk section 1: chunk type 0x{:02x} at 0x{:x}", chunk.type, pos + 1));
                }
                // Tags start after the ',' and type bytes. The end byte is tested before the table
                // lookup, so 0x2d is never read as a tag.
                std::uint64_t t = pos + 2;
                for (;;) {
                    const std::uint8_t g = r.u8At(t);
                    if (g == kChunkEnd) {
                        pos = t + 1;
                        break;
                    }
                    const int s = (*table)[g];
                    if (s < 0) {
                        throw FormatError(fmt::format(
                            "rk section 1: tag 0x{:02x} in chunk 0x{:02x} at 0x{:x}", g, chunk.type, t));
                    }
                    const std::span<const std::uint8_t> value =
                        r.bytesAt(t + 1, static_cast<std::uint64_t>(s));
                    chunk.tags.push_back({g, static_cast<std::uint32_t>(t), value.data(), value.size()});
                    // Only tag 0x3d in a 0x3a chunk enables '+'; the same byte in other chunk
                    // types is rejected by their tables.
                    if (chunk.type == kRkChunkLevelHeader && g == kRkTagPoolSizes)
                        poolSizes = true;
                    // Skips the tag byte plus its value.
                    t += 1 + value.size();
                }
                break;
            }
            default:
                // Any other byte between chunks is fatal, including a stray '-'.
                throw FormatError(fmt::format("rk section 1: top-level byte 0x{:02x} at 0x{:x}", c, pos));
        }
    }
}

}  // namespace tn
