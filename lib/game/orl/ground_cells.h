#pragma once
// The cell lookup shared by Heightfield::cellAt and the ground queries (not a
// public header).
//
// Tile of a point: column (x - x0) / 320, row (z - z0) / 320 (truncating), its
// u16 entry at tileTable + 2 × (row × tilesPerRow + column); the cell is the
// signed byte at cellPool + (entry & 0xfff) × 64 + (((z - z0) mod 320) / 40) × 8
// + ((x - x0) mod 320) / 40. Zone extents are not checked against the map
// (the games never did), so a point may name any offset: the sums are taken in
// 64 bits and a read that would leave the block gives tile 0 and cell 0.
#include <algorithm>
#include <cstdint>
#include <span>

#include "data/endian.h"
#include "game/orl/heightfield.h"

namespace tn::game::ground_detail {

struct CellProbe {
    std::int8_t value = 0;
    std::uint16_t tileFlags = 0;
};

// Coordinates further than this from the zone corner cannot name a byte of any
// block; clamping them keeps every product below 2^60.
inline constexpr std::int64_t kFarAway = std::int64_t{1} << 40;

inline CellProbe probeCell(std::span<const std::uint8_t> block, const HeightfieldZone& zone, std::int64_t x,
                           std::int64_t z) {
    const std::int64_t dx = std::clamp<std::int64_t>(x - zone.x0, -kFarAway, kFarAway);
    const std::int64_t dz = std::clamp<std::int64_t>(z - zone.z0, -kFarAway, kFarAway);
    const std::int64_t size = static_cast<std::int64_t>(block.size());

    const std::int64_t entryAt = static_cast<std::int64_t>(zone.tileTable) +
                                 ((dz / kTileSize) * zone.tilesPerRow + dx / kTileSize) * 2;
    std::uint16_t entry = 0;
    if (entryAt >= 0 && entryAt <= size - 2)
        entry = loadU16LE(block.data() + entryAt);

    const std::int64_t cellAt = static_cast<std::int64_t>(zone.cellPool) +
                                static_cast<std::int64_t>(entry & kTileIndexMask) * kTileBytes +
                                ((dz % kTileSize) / kCellSize) * kCellsPerTileSide +
                                (dx % kTileSize) / kCellSize;
    CellProbe p;
    if (cellAt >= 0 && cellAt < size)
        p.value = static_cast<std::int8_t>(block[static_cast<std::size_t>(cellAt)]);
    p.tileFlags = static_cast<std::uint16_t>(entry & kTileFlagsMask);
    return p;
}

}  // namespace tn::game::ground_detail
