#pragma once
// The first game's ground: a heightfield of rectangular zones, each covered by
// a map of 320-unit tiles, each tile 8 × 8 cells of 40 units holding one
// signed byte; and the queries the player, the actors and the camera make on
// it (zone of a point, ground under a point, a horizontal move through the
// cells).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "game/v3.h"

namespace tn::game {

inline constexpr int kHeightfieldZoneIds = 60;  // zone ids are 0..59
inline constexpr std::uint32_t kHeightfieldMaxZones = 0x10000;
inline constexpr std::int32_t kTileSize = 320;  // world units per tile side
inline constexpr std::int32_t kCellSize = 40;   // world units per cell side
inline constexpr int kCellsPerTileSide = 8;
inline constexpr std::uint32_t kTileBytes = 64;  // 8 rows of 8 cell bytes
inline constexpr std::uint16_t kTileIndexMask = 0x0fff;
inline constexpr std::uint16_t kTileFlagsMask = 0xf000;

// Cell values with a meaning of their own; -128..0 are floor, 1..125 slope.
inline constexpr std::int8_t kCellHole = 126;
inline constexpr std::int8_t kCellBarrier = 127;

// One zone entry of the block, fields as stored.
struct HeightfieldZone {
    std::uint16_t id = 0;           // below 60; several zones may share one
    std::int16_t step = 0;          // height of one cell unit
    std::uint16_t tilesPerRow = 0;  // tile map columns (x)
    std::uint16_t tileRows = 0;     // tile map rows (z)
    std::uint16_t width = 0;        // extent along x
    std::uint16_t depth = 0;        // extent along z
    std::int32_t x0 = 0;            // corner
    std::int32_t z0 = 0;
    std::int32_t base = 0;        // lowest ground (largest y; y grows down)
    std::int32_t top = 0;         // top of the height range (smallest y)
    std::uint32_t tileTable = 0;  // block offset of the u16 tile map, row by row
    std::uint32_t cellPool = 0;   // block offset of the zone's 64-byte tiles
};

// The answer of the ground queries. Callers start from the defaults (no zone)
// or put a zone id into `zone` as a hint.
struct GroundHit {
    // flags bits
    static constexpr std::uint16_t kNoZone = 0x1;
    static constexpr std::uint16_t kFloor = 0x2;
    static constexpr std::uint16_t kStopped = 0x4;
    static constexpr std::uint16_t kHole = 0x8;
    static constexpr std::uint16_t kCutDiagonal = 0x10;
    static constexpr std::uint16_t kSlope = 0x20;

    std::int16_t value = 0;  // cell value (ground query); 1 when no zone
    std::uint16_t flags = kNoZone;
    std::int16_t offset = 0;      // height offset of the cell, or of the last cell before a move's end
    std::int16_t endOffset = 0;   // height offset of the cell the query ends in
    std::uint16_t tileFlags = 0;  // top 4 bits of the tile entry
    std::int16_t zone = -1;       // in: hint (-1 none); out: zone id, -1 none
    std::int32_t zoneTop = 0;     // `top` of the zone where a move ended
    std::int32_t ground = 0;      // ground height (ground query): base + offset
    const HeightfieldZone* zoneRef = nullptr;
};

struct Heightfield {
    std::vector<std::uint8_t> block;     // the whole block; maps and pools are read from it
    std::vector<HeightfieldZone> zones;  // in block order
    std::array<std::int32_t, kHeightfieldZoneIds> firstZone = makeNoZones();  // -1: none

    // The signed cell under (x, z) in `zone` (one of `zones`); writes the tile
    // flags (entry & 0xf000) when asked. Constant time, no allocation. For a
    // point outside the zone's tile map the answer is whatever lies there in
    // the block; a read that would leave the block gives tile 0 and cell 0.
    int cellAt(const HeightfieldZone& zone, std::int32_t x, std::int32_t z,
               std::uint16_t* tileFlags = nullptr) const;

    // The first zone that contains p (top < y <= base, x0 <= x < x0 + width,
    // z0 <= z < z0 + depth): the run of zones with id `hint` from firstZone
    // first, then all zones in order. Null when none.
    const HeightfieldZone* findZone(const V3& p, std::int32_t hint) const;

    // The ground under p. Sets p.y to the zone's base when a zone is found.
    void groundAt(V3& p, GroundHit& hit) const;

    // Moves start horizontally by (dx, dz) through the cells, cutting the move
    // at a barrier or at ground more than 100 units above start.y. Sets
    // start.y to the base of the zone where the move ends.
    void move(V3& start, std::int32_t& dx, std::int32_t& dz, GroundHit& hit) const;

  private:
    static constexpr std::array<std::int32_t, kHeightfieldZoneIds> makeNoZones() {
        std::array<std::int32_t, kHeightfieldZoneIds> a{};
        a.fill(-1);
        return a;
    }
};

// Checks a ground block and builds its heightfield; throws tn::FormatError
// "heightfield: …".
Heightfield parseHeightfield(std::span<const std::uint8_t> block);
Heightfield parseHeightfield(const std::uint8_t* data, std::size_t size);

}  // namespace tn::game
