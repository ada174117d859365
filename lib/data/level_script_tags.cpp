// Tag tables of the level script: for each chunk type, the value size of every
// tag it accepts. Anything not listed here is refused by the parser.
#include <iterator>
#include <vector>

#include "data/level_script.h"

namespace tn {
namespace {

struct TagSize {
    std::uint8_t tag;
    std::int8_t size;
};

// Placed objects (types 0x07, 0x08 and 0x0a share this list of 30 tags).
constexpr TagSize kObjectTags[] = {
    {0x0b, 4}, {0x0c, 4},  {0x0f, 2},  {0x10, 12}, {0x11, 6},  {0x12, 12}, {0x13, 1},  {0x15, 1},
    {0x16, 8}, {0x17, 36}, {0x18, 16}, {0x19, 4},  {0x1a, 4},  {0x1b, 6},  {0x1c, 8},  {0x1d, 4},
    {0x1e, 2}, {0x1f, 1},  {0x27, 4},  {0x30, 32}, {0x31, 32}, {0x32, 12}, {0x34, 24}, {0x35, 40},
    {0x38, 2}, {0x39, 2},  {0x3a, 4},  {0x41, 20}, {0x42, 6},  {0x46, 2},
};
static_assert(std::size(kObjectTags) == 30);

struct ChunkTags {
    std::uint8_t type;
    std::vector<TagSize> tags;
};

struct Tables {
    // One table per distinct chunk type; byType points into it.
    std::vector<LevelScriptLayout> tables;
    std::array<int, 256> byType{};

    Tables() {
        byType.fill(-1);
        const ChunkTags chunks[] = {
            {0x00, {{0x01, 8}, {0x02, 8}, {0x04, 8}, {0x44, 12}, {0x4c, 48}, {0x4d, 48}}},
            {0x05, {{0x06, 3}}},
            {0x09, {{0x10, 12}, {0x11, 6}, {0x16, 8}, {0x1c, 8}, {0x1f, 1}, {0x33, 32}}},
            {0x20, {{0x10, 12}, {0x11, 6}, {0x12, 12}, {0x21, 4}, {0x24, 8}, {0x39, 2}, {0x43, 1}}},
            {0x22,
             {{0x0d, 12}, {0x24, 8}, {0x25, 8}, {0x26, 4}, {0x27, 4}, {0x28, 3}, {0x3f, 12}, {0x40, 8}}},
            {0x29, {{0x2a, 8}}},
            {0x36, {{0x37, 8}}},
            {0x3b, {{0x2b, 12}, {0x3c, 4}, {0x3d, 6}, {0x3e, 28}}},
            {0x45, {{0x45, 1}}},  // the leading E chunk only
            {0x47, {{0x48, 8}}},
            {0x49, {{0x4a, 48}}},
        };
        tables.reserve(std::size(chunks) + 1);
        auto add = [&](const std::vector<TagSize>& tags) {
            LevelScriptLayout& t = tables.emplace_back();
            t.fill(kLevelScriptRefused);
            for (const TagSize& ts : tags)
                t[ts.tag] = ts.size;
            return static_cast<int>(tables.size() - 1);
        };
        for (const ChunkTags& c : chunks)
            byType[c.type] = add(c.tags);
        const int objects = add({std::begin(kObjectTags), std::end(kObjectTags)});
        for (unsigned type : {0x07u, 0x08u, 0x0au})
            byType[type] = objects;
    }
};

}  // namespace

const LevelScriptLayout* levelScriptLayout(unsigned chunkType) {
    static const Tables t;  // thread-safe one-time initialisation
    const int i = t.byType[chunkType & 0xffu];
    return i < 0 ? nullptr : &t.tables[static_cast<std::size_t>(i)];
}

}  // namespace tn
