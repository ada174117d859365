/*
 * Serialises the zone specs into one block: a zone count, a zero-filled run of 68-byte entries,
 * then each zone's tile map and 8 × 8 cell pool. Each entry is filled in once its zone's table and
 * pool offsets are known. Any field a spec overrides is written as given in place of the derived
 * value, and the optional layout reports the offsets actually stored.
 */
#include "support/heightfield_writer.h"

#include <algorithm>
#include <stdexcept>

#include "support/byte_writer.h"

namespace tn::test {
namespace {

constexpr std::size_t kEntrySize = 68;
constexpr int kTileCells = 8;

// Rounds up to whole tiles: 0 cells give 0 tiles, 8 give 1, 9 give 2.
std::uint16_t tilesFor(std::size_t cells) {
    return static_cast<std::uint16_t>((cells + kTileCells - 1) / kTileCells);
}

}  // namespace

HeightfieldZoneSpec HeightfieldZoneSpec::grid(std::uint16_t id, std::vector<std::vector<std::int8_t>> cells,
                                              std::int32_t x0, std::int32_t z0) {
    HeightfieldZoneSpec z;
    z.id = id;
    z.cells = std::move(cells);
    z.x0 = x0;
    z.z0 = z0;
    return z;
}

std::vector<std::uint8_t> HeightfieldWriter::write(HeightfieldLayout* layout) const {
    ByteWriter w;
    // An overridden count changes only this field; one entry is still written for every spec.
    w.u32(zoneCount.value_or(static_cast<std::uint32_t>(zones.size())));
    const std::size_t entries = w.size();
    // Entries are reserved here and patched below by offset, because each needs its zone's table
    // and pool offsets, known only after that zone is written.
    w.zeros(kEntrySize * zones.size());
    HeightfieldLayout out;

    for (std::size_t i = 0; i < zones.size(); ++i) {
        const HeightfieldZoneSpec& z = zones[i];
        std::size_t columns = 0;
        for (const auto& row : z.cells)
            columns = std::max(columns, row.size());
        // The widest row sets the tile columns, so ragged rows are allowed; e.g. rows {0, 0, -2}
        // and {0, 127, 126} give 3 columns and 2 rows, one tile each way.
        const std::uint16_t gridTilesX = tilesFor(columns);
        const std::uint16_t gridTilesZ = tilesFor(z.cells.size());

        // Tile map: map position k names pool tile k, with its flags.
        std::vector<std::uint16_t> map;
        for (int tr = 0; tr < gridTilesZ; ++tr)
            for (int tc = 0; tc < gridTilesX; ++tc) {
                const auto f = z.tileFlags.find({tr, tc});
                const std::uint16_t flags = f == z.tileFlags.end() ? 0 : f->second;
                // The low 12 bits hold the position itself, so pool tile k serves map position k;
                // the flags fill the top 4 bits.
                map.push_back(static_cast<std::uint16_t>(flags | (map.size() & 0x0fff)));
            }
        if (z.tileMap)
            map = *z.tileMap;

        w.align(4);
        const std::size_t tableAt = w.size();
        for (std::uint16_t e : map)
            w.u16(e);
        w.align(4);
        const std::size_t poolAt = w.size();
        // Tiles go in map order, each as 8 rows of 8 cells; cells beyond the grid or beyond a
        // short row take fill.
        for (int tr = 0; tr < gridTilesZ; ++tr)
            for (int tc = 0; tc < gridTilesX; ++tc)
                for (int r = 0; r < kTileCells; ++r)
                    for (int c = 0; c < kTileCells; ++c) {
                        const std::size_t row = static_cast<std::size_t>(tr * kTileCells + r);
                        const std::size_t col = static_cast<std::size_t>(tc * kTileCells + c);
                        const bool inGrid = row < z.cells.size() && col < z.cells[row].size();
                        w.u8(static_cast<std::uint8_t>(inGrid ? z.cells[row][col] : z.fill));
                    }
        for (const auto& tile : z.extraTiles) {
            if (tile.size() != 64)
                throw std::invalid_argument("HeightfieldWriter: an extra tile has 64 cells");
            for (std::int8_t v : tile)
                w.u8(static_cast<std::uint8_t>(v));
        }

        // With one zone the entry sits at 4, the table at 72 and, after its 2 bytes are aligned to
        // 4, the pool at 76.
        const std::size_t e = entries + kEntrySize * i;
        const std::uint32_t table = z.tileTable.value_or(static_cast<std::uint32_t>(tableAt));
        const std::uint32_t pool = z.cellPool.value_or(static_cast<std::uint32_t>(poolAt));
        w.put16(e + 0, z.id);
        w.put16(e + 2, static_cast<std::uint16_t>(z.step));
        w.put16(e + 4, z.tilesPerRow.value_or(gridTilesX));
        w.put16(e + 6, z.tileRows.value_or(gridTilesZ));
        // Each cell spans 40 units, so 3 columns give a width of 120.
        w.put16(e + 8, z.width.value_or(static_cast<std::uint16_t>(columns * 40)));
        w.put16(e + 10, z.depth.value_or(static_cast<std::uint16_t>(z.cells.size() * 40)));
        w.put32(e + 12, static_cast<std::uint32_t>(z.x0));
        w.put32(e + 16, static_cast<std::uint32_t>(z.z0));
        w.put32(e + 20, static_cast<std::uint32_t>(z.base));
        w.put32(e + 24, static_cast<std::uint32_t>(z.top));
        w.put32(e + 28, table);
        w.put32(e + 32, pool);
        out.entryAt.push_back(e);
        out.tileTable.push_back(table);
        out.cellPool.push_back(pool);
    }
    if (layout != nullptr)
        *layout = std::move(out);
    return std::move(w.bytes);
}

}  // namespace tn::test
