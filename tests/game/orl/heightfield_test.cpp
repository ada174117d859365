// Ground blocks: the checks of the reader with their exact messages and
// offsets, and the cell lookup. Blocks come from the heightfield writer.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/endian.h"
#include "data/level_script.h"
#include "game/orl/heightfield.h"
#include "support/byte_writer.h"
#include "support/error_text.h"
#include "support/heightfield_writer.h"
#include "support/orl_level_writer.h"

namespace tn::game {
namespace {

using test::errorOf;
using test::HeightfieldLayout;
using test::HeightfieldWriter;
using test::HeightfieldZoneSpec;

std::vector<std::vector<std::int8_t>> flatCells(std::size_t rows, std::size_t columns, std::int8_t v = 0) {
    return std::vector<std::vector<std::int8_t>>(rows, std::vector<std::int8_t>(columns, v));
}

std::string parseError(const std::vector<std::uint8_t>& block) {
    return errorOf([&] { parseHeightfield(block); });
}

TEST(Heightfield, ReadsZonesAndFirstZoneOfEachId) {
    HeightfieldWriter w;
    w.zones.push_back(HeightfieldZoneSpec::grid(3, flatCells(8, 16), -640, 320));
    w.zones.push_back(HeightfieldZoneSpec::grid(7, flatCells(2, 2)));
    w.zones.push_back(HeightfieldZoneSpec::grid(3, flatCells(9, 1)));
    w.zones[0].step = -5;
    w.zones[0].base = 1200;
    w.zones[0].top = -300;
    HeightfieldLayout layout;
    const std::vector<std::uint8_t> block = w.write(&layout);

    const Heightfield h = parseHeightfield(block);
    EXPECT_EQ(h.block, block);
    ASSERT_EQ(h.zones.size(), 3u);
    const HeightfieldZone& z = h.zones[0];
    EXPECT_EQ(z.id, 3);
    EXPECT_EQ(z.step, -5);
    EXPECT_EQ(z.tilesPerRow, 2);
    EXPECT_EQ(z.tileRows, 1);
    EXPECT_EQ(z.width, 640);
    EXPECT_EQ(z.depth, 320);
    EXPECT_EQ(z.x0, -640);
    EXPECT_EQ(z.z0, 320);
    EXPECT_EQ(z.base, 1200);
    EXPECT_EQ(z.top, -300);
    EXPECT_EQ(z.tileTable, layout.tileTable[0]);
    EXPECT_EQ(z.cellPool, layout.cellPool[0]);
    EXPECT_EQ(h.zones[2].tileRows, 2);  // nine rows of cells need two tile rows
    EXPECT_EQ(h.firstZone[3], 0);       // the first of the two zones with id 3
    EXPECT_EQ(h.firstZone[7], 1);
    EXPECT_EQ(h.firstZone[0], -1);
    EXPECT_EQ(h.firstZone[59], -1);
}

TEST(Heightfield, ZeroZonesParseToAnEmptyField) {
    const std::vector<std::uint8_t> block = {0, 0, 0, 0};
    const Heightfield h = parseHeightfield(block);
    EXPECT_TRUE(h.zones.empty());
    EXPECT_EQ(h.block, block);
    for (std::int32_t first : h.firstZone)
        EXPECT_EQ(first, -1);
}

// One zone of one tile, the block ending with its pool: offsets at the limit
// and one past it, tile indices at the last tile and one past.
TEST(Heightfield, FailuresInCheckOrder) {
    struct Case {
        const char* name;
        std::function<void(HeightfieldWriter&)> change;
        std::function<void(std::vector<std::uint8_t>&, const HeightfieldLayout&)> edit;
        std::string error;
    };
    const auto none = [](std::vector<std::uint8_t>&, const HeightfieldLayout&) {};
    const auto keep = [](HeightfieldWriter&) {};
    const auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    const Case cases[] = {
        {"valid", keep, none, "(no error)"},
        {"id 59", [](HeightfieldWriter& w) { w.zones[1].id = 59; }, none, "(no error)"},
        {"id 60", [](HeightfieldWriter& w) { w.zones[1].id = 60; }, none, "heightfield: zone id 60 >= 0x3c"},
        {"id 65535", [](HeightfieldWriter& w) { w.zones[0].id = 65535; }, none,
         "heightfield: zone id 65535 >= 0x3c"},
        {"65537 zones", [](HeightfieldWriter& w) { w.zoneCount = 65537; }, none,
         "heightfield: implausible zone count"},
        {"4294967295 zones", [](HeightfieldWriter& w) { w.zoneCount = 0xffffffffu; }, none,
         "heightfield: implausible zone count"},
        // 65536 passes the count check. Zones 2 and 3 read the zero bytes of
        // the maps and pools (140 + 2 × (4 + 64) = 276 bytes); zone 4 starts
        // at the end: 4 + 4 × 68 = 0x114.
        {"65536 zones", [](HeightfieldWriter& w) { w.zoneCount = 65536; }, none,
         "heightfield: read past end at 0x114"},
        {"pool at the block end", keep,
         [&](std::vector<std::uint8_t>& b, const HeightfieldLayout& l) {
             // zone 0 keeps no tiles, so its pool may start right at the end
             put32(b, l.entryAt[0] + 4, 0);  // tilesPerRow = tileRows = 0
             put32(b, l.entryAt[0] + 32, static_cast<std::uint32_t>(b.size()));
         },
         "(no error)"},
        {"pool one past the end", keep,
         [&](std::vector<std::uint8_t>& b, const HeightfieldLayout& l) {
             put32(b, l.entryAt[1] + 32, static_cast<std::uint32_t>(b.size() + 1));
         },
         "heightfield: zone 1 offsets outside the block"},
        {"map ends at the block end", keep,
         [&](std::vector<std::uint8_t>& b, const HeightfieldLayout& l) {
             // zone 1's map is its one entry 0: put it in the last two bytes
             b[b.size() - 2] = 0;
             b[b.size() - 1] = 0;
             put32(b, l.entryAt[1] + 28, static_cast<std::uint32_t>(b.size() - 2));
         },
         "(no error)"},
        {"map one past the end", keep,
         [&](std::vector<std::uint8_t>& b, const HeightfieldLayout& l) {
             put32(b, l.entryAt[1] + 28, static_cast<std::uint32_t>(b.size() - 1));
         },
         "heightfield: zone 1 offsets outside the block"},
        {"map offset 0xffffffff", keep,
         [&](std::vector<std::uint8_t>& b, const HeightfieldLayout& l) {
             put32(b, l.entryAt[0] + 28, 0xffffffffu);
         },
         "heightfield: zone 0 offsets outside the block"},
        {"huge map", [](HeightfieldWriter& w) { w.zones[0].tilesPerRow = w.zones[0].tileRows = 0xffff; },
         none, "heightfield: zone 0 offsets outside the block"},
        {"last tile of the pool",
         [](HeightfieldWriter& w) { w.zones[1].tileMap = std::vector<std::uint16_t>{0xf000}; }, none,
         "(no error)"},
        {"tile index one past the pool",
         [](HeightfieldWriter& w) { w.zones[1].tileMap = std::vector<std::uint16_t>{0xf001}; }, none,
         "heightfield: tile index outside the pool"},
        // The tile checks run after every zone passed its own checks.
        {"bad tile, then bad id",
         [](HeightfieldWriter& w) {
             w.zones[0].tileMap = std::vector<std::uint16_t>{0x0fff};
             w.zones[1].id = 60;
         },
         none, "heightfield: zone id 60 >= 0x3c"},
        // A zone's id is checked before its offsets.
        {"bad id and offsets",
         [](HeightfieldWriter& w) {
             w.zones[1].id = 99;
             w.zones[1].cellPool = 0x7fffffff;
         },
         none, "heightfield: zone id 99 >= 0x3c"},
    };
    for (const Case& c : cases) {
        HeightfieldWriter w;
        w.zones.push_back(HeightfieldZoneSpec::grid(2, flatCells(8, 8)));
        w.zones.push_back(HeightfieldZoneSpec::grid(4, flatCells(8, 8)));
        c.change(w);
        HeightfieldLayout layout;
        std::vector<std::uint8_t> block = w.write(&layout);
        c.edit(block, layout);
        EXPECT_EQ(parseError(block), c.error) << c.name;
    }
}

TEST(Heightfield, ShortBlocksNameTheFailingRead) {
    HeightfieldWriter w;
    w.zones.push_back(HeightfieldZoneSpec::grid(1, {}));  // no tiles: the entry is the whole block
    w.zones[0].cellPool = 0;
    w.zones[0].tileTable = 0;
    const std::vector<std::uint8_t> full = w.write();
    ASSERT_EQ(full.size(), 4u + 68u);

    struct Case {
        std::size_t length;
        std::string error;
    };
    const Case cases[] = {
        {0, "heightfield: read past end at 0x0"},
        {3, "heightfield: read past end at 0x0"},
        {4, "heightfield: read past end at 0x4"},  // id
        {5, "heightfield: read past end at 0x4"},
        {17, "heightfield: read past end at 0x10"},  // x0 needs bytes 16..19
        {31, "heightfield: read past end at 0x1c"},  // top
        {39, "heightfield: read past end at 0x24"},  // cellPool, the last field read
        {40, "(no error)"},                          // the entry's last 32 bytes are not read
        {72, "(no error)"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.length));
        EXPECT_EQ(parseError(cut), c.error) << c.length;
    }
}

// Any number of zones may name one large map; the check must stay in
// proportion to the block (3000 zones on a map of 20000 entries is 60 million
// entry reads when checked zone by zone). Maps may start at odd offsets.
TEST(Heightfield, ManyZonesOnOneLargeMap) {
    constexpr std::size_t kZones = 3000;
    constexpr std::uint16_t kColumns = 200, kRows = 100;
    constexpr std::size_t kEntries = std::size_t{kColumns} * kRows;
    // Zone 0 owns the map (all tile 0) and a pool of two zero tiles; the
    // other zones own nothing and name zone 0's map, shifted by 0..12 bytes.
    const std::uint32_t mapAt = 4 + 68 * kZones;
    const std::uint32_t poolAt = mapAt + 2 * kEntries;
    auto blockWith = [&](bool oddShifts, std::size_t badEntry, std::uint16_t badValue) {
        HeightfieldWriter w;
        HeightfieldZoneSpec owner = HeightfieldZoneSpec::grid(0, flatCells(8, 8));
        std::vector<std::uint16_t> map(kEntries, 0);
        if (badEntry < kEntries)
            map[badEntry] = badValue;
        owner.tileMap = map;
        owner.tilesPerRow = kColumns;
        owner.tileRows = kRows;
        owner.extraTiles.push_back(std::vector<std::int8_t>(64, 0));
        w.zones.push_back(owner);
        for (std::size_t i = 1; i < kZones; ++i) {
            HeightfieldZoneSpec z = HeightfieldZoneSpec::grid(static_cast<std::uint16_t>(i % 60), {});
            const std::uint32_t shift = static_cast<std::uint32_t>(oddShifts ? i % 13 : 2 * (i % 7));
            z.tileTable = mapAt + shift;
            z.tilesPerRow = kColumns;
            z.tileRows = kRows;
            z.cellPool = poolAt;
            w.zones.push_back(z);
        }
        HeightfieldLayout layout;
        std::vector<std::uint8_t> block = w.write(&layout);
        EXPECT_EQ(layout.tileTable[0], mapAt);
        EXPECT_EQ(layout.cellPool[0], poolAt);
        return block;
    };
    struct Case {
        const char* name;
        bool odd;
        std::size_t badEntry;
        std::uint16_t badValue;
        std::string error;
    };
    const Case cases[] = {
        {"all tile 0 or 1", false, 9000, 1, "(no error)"},
        // Read one byte off, entry 1 (bytes 01 00) becomes 0x0100: tile 256.
        {"odd starts", true, 9000, 1, "heightfield: tile index outside the pool"},
        {"tile 2 near the start", false, 8, 2, "heightfield: tile index outside the pool"},
        {"tile 2 in the middle", false, 15000, 2, "heightfield: tile index outside the pool"},
        {"tile 2 near the end", false, kEntries - 8, 2, "heightfield: tile index outside the pool"},
        {"flags only", false, 15000, 0xf001, "(no error)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseError(blockWith(c.odd, c.badEntry, c.badValue)), c.error) << c.name;
}

TEST(Heightfield, CellAtReadsTileAndCell) {
    // Corner (1000, 2000), two tiles along x; the point (1330, 2045) lies in
    // tile column 1, row 0, cell row 1, cell column 0: grid cell [1][8].
    auto cells = flatCells(8, 16);
    cells[1][8] = -77;
    cells[1][7] = 11;
    cells[0][8] = 22;
    HeightfieldZoneSpec z = HeightfieldZoneSpec::grid(5, cells, 1000, 2000);
    z.tileFlags[{0, 1}] = 0x3000;
    HeightfieldWriter w;
    w.zones.push_back(z);
    const Heightfield h = parseHeightfield(w.write());

    std::uint16_t flags = 0xffff;
    EXPECT_EQ(h.cellAt(h.zones[0], 1000 + 330, 2000 + 45, &flags), -77);
    EXPECT_EQ(flags, 0x3000);
    EXPECT_EQ(h.cellAt(h.zones[0], 1000 + 319, 2000 + 45, &flags), 11);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(h.cellAt(h.zones[0], 1000 + 359, 2000 + 39), 22);
}

TEST(Heightfield, TileEntryFlagsAndIndex) {
    // Map entry 0xf005: tile 5 of the pool, flags 0xf000.
    HeightfieldZoneSpec z = HeightfieldZoneSpec::grid(0, flatCells(8, 8, 1));
    for (std::int8_t t = 1; t <= 5; ++t)
        z.extraTiles.push_back(std::vector<std::int8_t>(64, static_cast<std::int8_t>(-10 * t)));
    z.extraTiles.back()[2 * 8 + 3] = 99;
    z.tileMap = std::vector<std::uint16_t>{0xf005};
    HeightfieldWriter w;
    w.zones.push_back(z);
    const Heightfield h = parseHeightfield(w.write());
    std::uint16_t flags = 0;
    EXPECT_EQ(h.cellAt(h.zones[0], 0, 0, &flags), -50);
    EXPECT_EQ(flags, 0xf000);
    EXPECT_EQ(h.cellAt(h.zones[0], 3 * 40 + 39, 2 * 40), 99);
}

TEST(Heightfield, CellAtStaysInsideTheBlock) {
    // Map entries past the block read as tile 0, cells past it as 0.
    auto cells = flatCells(8, 8, -3);
    cells[2][5] = -9;
    HeightfieldZoneSpec z = HeightfieldZoneSpec::grid(0, cells);
    z.tileMap = std::vector<std::uint16_t>{0x2000};
    HeightfieldWriter w;
    w.zones.push_back(z);
    const Heightfield h = parseHeightfield(w.write());
    std::uint16_t flags = 0xffff;
    // Tile row 1000000 lies far past the block: tile 0, flags 0, cell (2, 5).
    EXPECT_EQ(h.cellAt(h.zones[0], 5 * 40, 320 * 1000000 + 2 * 40, &flags), -9);
    EXPECT_EQ(flags, 0);

    // A zone without tiles whose pool starts at the block end: every cell
    // lies past it.
    HeightfieldZoneSpec empty = HeightfieldZoneSpec::grid(1, {});
    empty.tilesPerRow = empty.tileRows = 0;
    HeightfieldWriter w2;
    w2.zones.push_back(empty);
    std::vector<std::uint8_t> block = w2.write();
    test::ByteWriter b;
    b.bytes = block;
    b.put32(4 + 32, static_cast<std::uint32_t>(block.size()));
    const Heightfield h2 = parseHeightfield(b.bytes);
    EXPECT_EQ(h2.cellAt(h2.zones[0], 100, 100, &flags), 0);

    // Far points of every sign: no read outside the block, no overflow.
    const std::int32_t far[] = {INT32_MIN, -320 * 7 - 1, -1, 0, 319, INT32_MAX};
    for (std::int32_t x : far)
        for (std::int32_t zc : far) {
            h.cellAt(h.zones[0], x, zc, &flags);
            h2.cellAt(h2.zones[0], x, zc, &flags);
        }
}

// A level names its ground block with chunk 0x36, tag 0x37 {offset, length}
// into section 4.
TEST(Heightfield, BlockNamedByALevel) {
    HeightfieldWriter w;
    w.zones.push_back(HeightfieldZoneSpec::grid(9, flatCells(3, 3, -4), 40, 80));
    const std::vector<std::uint8_t> block = w.write();
    test::OrlLevelWriter level;
    level.section4.zeros(6);  // the block does not start the section
    level.ground(block);
    const BzeFile f = level.parse();

    const std::vector<std::uint8_t> one = f.sectionData(static_cast<std::size_t>(f.findSection(1)));
    const LevelScript script = parseLevelScript(one.data(), one.size());
    const LevelScriptTag* ref = nullptr;
    for (const LevelScriptEntry& e : script.entries)
        if (e.kind == kLevelScriptChunk && e.type == 0x36)
            for (const LevelScriptTag& t : e.tags)
                if (t.tag == 0x37)
                    ref = &t;
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->value.size(), 8u);
    const std::uint32_t offset = loadU32LE(ref->value.data()), length = loadU32LE(ref->value.data() + 4);
    EXPECT_EQ(offset, 8u);  // 6 bytes, aligned to 4
    EXPECT_EQ(length, block.size());

    const std::vector<std::uint8_t> four = f.sectionData(static_cast<std::size_t>(f.findSection(4)));
    ASSERT_LE(std::uint64_t{offset} + length, four.size());
    const Heightfield h = parseHeightfield(four.data() + offset, length);
    ASSERT_EQ(h.zones.size(), 1u);
    EXPECT_EQ(h.zones[0].id, 9);
    EXPECT_EQ(h.cellAt(h.zones[0], 40 + 119, 80 + 119), -4);
}

}  // namespace
}  // namespace tn::game
