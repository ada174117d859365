// Ground block reader.
//
//   0        u32  zoneCount (at most 0x10000)
//   4 + 68i  zone entry i:
//              0 u16 id         2 i16 step       4 u16 tilesPerRow  6 u16 tileRows
//              8 u16 width     10 u16 depth     12 i32 x0          16 i32 z0
//             20 i32 base      24 i32 top       28 u32 tileTable   32 u32 cellPool
//             36..67 not read (a block may end after byte 36 of its last entry)
//   tile maps: tilesPerRow × tileRows u16 entries, bits 0-11 tile index into
//              the zone's pool, bits 12-15 tile flags
//   pools:     64 bytes per tile, 8 rows (z) of 8 signed cells (x)
//
// Checks in this order: each zone's field reads, its id, its offsets, zone by
// zone; then, once every zone passed, every tile index against its pool.
#include "game/orl/heightfield.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <string>

#include "data/byte_reader.h"
#include "data/error.h"
#include "game/orl/ground_cells.h"

namespace tn::game {
namespace {

constexpr std::uint64_t kZoneEntrySize = 68;
constexpr std::uint64_t kZoneFieldBytes = 36;  // the bytes of an entry that are read

std::string pastEnd(const ByteReader& r, std::uint64_t offset, std::uint64_t) {
    return fmt::format("heightfield: read past end at 0x{:x}", r.base() + offset);
}

[[noreturn]] void fail(const std::string& message) {
    throw FormatError(message);
}

// The largest tile index (entry & 0xfff) of a run of u16 entries. Any number
// of zones may name one map, and a map may cover most of a 256 MiB block, so
// checking zone by zone costs zones × entries. Short runs are scanned; long
// ones use a sparse table of maxima over groups of kGroup entries (one per
// byte parity, since a map may start at an odd offset), built once on first
// use: the whole check then costs about the block size plus kGroup per zone.
class TileIndexMax {
  public:
    explicit TileIndexMax(std::span<const std::uint8_t> block) : block_(block) {}

    std::uint16_t over(std::uint64_t offset, std::uint64_t count) {
        if (count <= 2 * kGroup)
            return scan(offset, count);
        const unsigned parity = static_cast<unsigned>(offset & 1);
        const std::vector<std::vector<std::uint16_t>>& levels = table(parity);
        const std::uint64_t first = (offset - parity) / 2;  // entry index in this parity's sequence
        const std::uint64_t end = first + count;
        const std::uint64_t g0 = (first + kGroup - 1) / kGroup;  // first whole group
        const std::uint64_t g1 = end / kGroup;                   // one past the last whole group
        std::uint16_t m =
            std::max(scan(offset, g0 * kGroup - first), scan(parity + 2 * (g1 * kGroup), end - g1 * kGroup));
        const std::uint64_t groups = g1 - g0;  // at least 1 since count > 2 groups
        const unsigned level = static_cast<unsigned>(std::bit_width(groups) - 1);
        const auto& row = levels[level];
        m = std::max({m, row[g0], row[g1 - (std::uint64_t{1} << level)]});
        return m;
    }

  private:
    static constexpr std::uint64_t kGroup = 512;

    std::uint16_t entry(std::uint64_t at) const {
        return static_cast<std::uint16_t>(loadU16LE(block_.data() + at) & kTileIndexMask);
    }
    // Callers only ask for runs inside the block (each zone's map was checked).
    std::uint16_t scan(std::uint64_t offset, std::uint64_t count) const {
        std::uint16_t m = 0;
        for (std::uint64_t k = 0; k < count; ++k)
            m = std::max(m, entry(offset + 2 * k));
        return m;
    }
    const std::vector<std::vector<std::uint16_t>>& table(unsigned parity) {
        auto& levels = levels_[parity];
        if (!levels.empty())
            return levels;
        const std::uint64_t entries = block_.size() > parity ? (block_.size() - parity) / 2 : 0;
        const std::uint64_t groups = entries / kGroup;
        std::vector<std::uint16_t> row(groups);
        for (std::uint64_t g = 0; g < groups; ++g)
            row[g] = scan(parity + 2 * g * kGroup, kGroup);
        levels.push_back(std::move(row));
        for (std::uint64_t span = 2; span <= groups; span *= 2) {
            const auto& prev = levels.back();
            std::vector<std::uint16_t> next(groups - span + 1);
            for (std::uint64_t g = 0; g < next.size(); ++g)
                next[g] = std::max(prev[g], prev[g + span / 2]);
            levels.push_back(std::move(next));
        }
        return levels;
    }

    std::span<const std::uint8_t> block_;
    std::array<std::vector<std::vector<std::uint16_t>>, 2> levels_;
};

HeightfieldZone readZone(const ByteReader& r, std::uint64_t c) {
    HeightfieldZone z;
    z.id = r.u16At(c + 0);
    z.step = r.i16At(c + 2);
    z.tilesPerRow = r.u16At(c + 4);
    z.tileRows = r.u16At(c + 6);
    z.width = r.u16At(c + 8);
    z.depth = r.u16At(c + 10);
    z.x0 = r.i32At(c + 12);
    z.z0 = r.i32At(c + 16);
    z.base = r.i32At(c + 20);
    z.top = r.i32At(c + 24);
    z.tileTable = r.u32At(c + 28);
    z.cellPool = r.u32At(c + 32);
    return z;
}

}  // namespace

Heightfield parseHeightfield(std::span<const std::uint8_t> bytes) {
    Heightfield h;
    const ByteReader r(bytes, "heightfield", pastEnd);
    const std::uint64_t length = bytes.size();

    const std::uint32_t zoneCount = r.u32At(0);
    if (zoneCount > kHeightfieldMaxZones)
        fail("heightfield: implausible zone count");

    // Reserve only for the entries whose read bytes are really there.
    const std::uint64_t present =
        length >= 4 + kZoneFieldBytes ? (length - 4 - kZoneFieldBytes) / kZoneEntrySize + 1 : 0;
    h.zones.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(zoneCount, present)));
    for (std::uint32_t i = 0; i < zoneCount; ++i) {
        const HeightfieldZone z = readZone(r, 4 + kZoneEntrySize * i);
        if (z.id >= kHeightfieldZoneIds)
            fail(fmt::format("heightfield: zone id {} >= 0x3c", z.id));
        const std::uint64_t mapBytes = std::uint64_t{z.tilesPerRow} * z.tileRows * 2;
        if (mapBytes + z.tileTable > length || z.cellPool > length)
            fail(fmt::format("heightfield: zone {} offsets outside the block", i));
        if (h.firstZone[z.id] == -1)
            h.firstZone[z.id] = static_cast<std::int32_t>(i);
        h.zones.push_back(z);
    }

    h.block.assign(bytes.begin(), bytes.end());

    // A tile's 64 bytes must lie in the block: index <= (length - cellPool - 64) / 64.
    TileIndexMax maxIndex(bytes);
    for (const HeightfieldZone& z : h.zones) {
        const std::uint64_t entries = std::uint64_t{z.tilesPerRow} * z.tileRows;
        if (entries == 0)
            continue;
        const bool anyTileFits = length - z.cellPool >= kTileBytes;
        if (!anyTileFits ||
            maxIndex.over(z.tileTable, entries) > (length - z.cellPool - kTileBytes) / kTileBytes)
            fail("heightfield: tile index outside the pool");
    }
    return h;
}

Heightfield parseHeightfield(const std::uint8_t* data, std::size_t size) {
    return parseHeightfield(std::span<const std::uint8_t>(data, size));
}

int Heightfield::cellAt(const HeightfieldZone& zone, std::int32_t x, std::int32_t z,
                        std::uint16_t* tileFlags) const {
    const ground_detail::CellProbe p = ground_detail::probeCell(block, zone, x, z);
    if (tileFlags != nullptr)
        *tileFlags = p.tileFlags;
    return p.value;
}

}  // namespace tn::game
