#pragma once
// Writes first-game ground blocks for tests: zones made from small grids of
// cell values, tile flags per tile, and any stored field overridden to make a
// bad block.
//
//   HeightfieldWriter w;
//   w.zones.push_back(HeightfieldZoneSpec::grid(3, {{0, 0, -2}, {0, 127, 126}}));
//   HeightfieldLayout layout;
//   std::vector<std::uint8_t> block = w.write(&layout);
//
// Layout written: zoneCount, the 68-byte zone entries, then per zone its tile
// map (u16 per tile, row by row) and its pool (64 bytes per tile), each
// 4-aligned. The cells grid becomes tiles of 8 × 8 cells (rows along z, cells
// along x), padded with `fill`; each map position gets its own pool tile.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tn::test {

struct HeightfieldZoneSpec {
    std::uint16_t id = 0;
    std::int16_t step = 1;
    std::int32_t x0 = 0;
    std::int32_t z0 = 0;
    std::int32_t base = 0;
    std::int32_t top = -10000;
    // cells[row][column]: row r covers z0 + 40r.., column c covers x0 + 40c..
    std::vector<std::vector<std::int8_t>> cells;
    std::int8_t fill = 0;  // cells of the last tiles beyond the grid
    // Tile flags (0x1000..0xf000) by (tile row, tile column).
    std::map<std::pair<int, int>, std::uint16_t> tileFlags;

    // Overrides of what the writer derives from `cells` or lays out.
    std::optional<std::uint16_t> tilesPerRow, tileRows, width, depth;
    std::optional<std::uint32_t> tileTable, cellPool;
    // Replaces the tile map entries (written as given, any count).
    std::optional<std::vector<std::uint16_t>> tileMap;
    // Further 64-byte tiles appended to the pool after the grid's tiles.
    std::vector<std::vector<std::int8_t>> extraTiles;

    // A zone whose grid is `cells`, at corner (x0, z0).
    static HeightfieldZoneSpec grid(std::uint16_t id, std::vector<std::vector<std::int8_t>> cells,
                                    std::int32_t x0 = 0, std::int32_t z0 = 0);
};

// Where the writer put things (block offsets).
struct HeightfieldLayout {
    std::vector<std::size_t> entryAt;    // zone entries
    std::vector<std::size_t> tileTable;  // as written into each entry
    std::vector<std::size_t> cellPool;
};

struct HeightfieldWriter {
    std::vector<HeightfieldZoneSpec> zones;
    std::optional<std::uint32_t> zoneCount;  // default: zones.size()

    std::vector<std::uint8_t> write(HeightfieldLayout* layout = nullptr) const;
};

}  // namespace tn::test
