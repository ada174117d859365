#pragma once
// The movement mathematics' view of a copy of the level collision block, and
// the game's level polygon gathering over it: the leaf of a point, the leaves
// of a query cube's probe points, and the polygons of those leaves that pass
// the filters, within the limits of one gathering. Our mends to it (the leaf
// walk, the cover and the widening) are in gather_mends.h; the view holds
// their scratch, so that no gathering allocates.
//
// Records read in place (little-endian):
//   node      byte 2 bit 0 inner; inner: i16 child refs at 4..18 (node at
//             root + 4·ref, 0 = none); leaf: i16 count at 4, u16 polygon refs
//             from 6 (polygon at polygons + 4·ref)
//   polygon   i16 normal[3], u16 surface, i32 distance, i16 sphere[4] at 12,
//             u16 edge word at 22 (count, bit 15 set = skipped), 8-byte
//             edges from 24: i16 normal[3], u16 vertex
//   vertex    i16 x, y, z
//   surface   u32 flags at 8
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "game/rk/collision.h"
#include "game/rk/rkm/records.h"

namespace tn::game::rkm {

struct LeafCell {
    const std::uint8_t* leaf = nullptr;
    Vec16 centre{};
    std::int16_t half = 0;
};

// The octree walk of gatherMissedLeaves (gather_mends.h), kept so that a
// gathering can take its leaves as they are found and leave the rest of the
// walk undone once a limit has stopped it.
struct LeafWalk {
    struct Frame {
        const std::uint8_t* node = nullptr;
        Vec16 centre{};
        std::int32_t half = 0;
    };
    // Depth-first by child number: each inner node on the way down leaves at
    // most seven siblings behind, and the loader bounded the depth.
    std::array<Frame, 8 * (kRkOctreeMaxInner + 1)> stack{};
    std::size_t depth = 0;
    int walked = 0;
    Vec16 point{};
    std::int32_t reach = 0;
    std::uint32_t epoch = 0;
    // False once the walk met its node or leaf limit.
    bool whole = true;
};

struct CollisionView {
    const std::uint8_t* block = nullptr;
    std::size_t size = 0;
    const std::uint8_t* surfaces = nullptr;
    const std::uint8_t* octreeRoot = nullptr;
    const std::uint8_t* polygons = nullptr;
    const std::uint8_t* vertices = nullptr;
    Vec16 centre{};
    std::int32_t half = 0;
    // Per-gathering visited marks, one per polygon reference: a polygon is
    // seen in the running gathering when its mark equals `epoch`. They stay
    // out of the block so that gatherings never write into it.
    std::vector<std::uint32_t> marks;
    std::uint32_t epoch = 0;
    // The leaves of the running gathering (reused, so that gathering does
    // not allocate once it has grown).
    std::vector<LeafCell> leaves;
    // Per-walk leaf marks, one per 4-byte place of a node in the block (a
    // node lies 4·ref bytes past the root, ref a signed 16-bit number): a
    // leaf is in the walk's list when its mark equals `leafEpoch`.
    std::vector<std::uint32_t> leafMarks;
    std::uint32_t leafEpoch = 0;
    LeafWalk walk;
    // Scratch of the nearest-path gathering (gather_mends.h): leaves by
    // distance from the path, the polygons it accepted in the order found,
    // and the cells of its nearest-first walk (a heap). All are reserved
    // when the view is made, to the most a gathering can put in them, so
    // that a sweep never allocates.
    std::vector<std::pair<double, std::size_t>> nearLeaves;
    struct NearPolygon {
        double distance;
        std::uint32_t found;  // order of acceptance: ties keep it
        const std::uint8_t* polygon;
    };
    std::vector<NearPolygon> nearPolygons;
    struct NearCell {
        double distance;
        std::uint32_t found;
        const std::uint8_t* node;
        Vec16 centre;
        std::int32_t half;
    };
    std::vector<NearCell> nearCells;
};

// A view of `copy`, which must outlive it. The copy is checked as the level
// loader checks a block (tables, whole octree, references), so the walks
// below never leave it; throws the loader's tn::FormatError otherwise.
CollisionView makeCollisionView(std::span<const std::uint8_t> copy);

inline constexpr int kMaxGatheredLeaves = 15;
inline constexpr int kMaxMarkedPolygons = 497;
inline constexpr int kMaxFurtherSlots = 197;
inline constexpr int kEdgeDistanceLimit = 680;

LeafCell findLeaf(const CollisionView& view, Vec16 point);
// The leaves a cube of half size b around the point reaches: the point's own,
// then those of its six face points and eight corners not inside a cell
// already found. Returns how many were written to `out`.
int gatherLeaves(const CollisionView& view, Vec16 point, std::int16_t b,
                 std::array<LeafCell, kMaxGatheredLeaves>& out);

// Fills `list` with the polygons near a sphere (slot 0: the body's ground
// polygon when gathered); returns the slots used counting slot 0, or 0 when
// nothing was gathered. The leaves are those of gatherLeaves and, after
// them, the ones it missed (gatherMissedLeaves's walk, taken as the
// gathering needs them).
//
// The game gathers from the probes' leaves alone, and a leaf smaller than
// the cube can lie between the probe points: a wall there is never tested
// and a shape goes through it. Here every leaf the cube reaches is walked
// after the probes' (their polygons keep the game's order, the others follow
// it). The list's cover records the sphere, unless the walk stopped at its
// cap or a limit stopped the gathering: then nothing records that what was
// left out was looked at, and a sweep path inside the sphere gathers again
// (coverWhereCut, widenGathering).
int gatherPolygons(CollisionView& view, Vec16 centre, std::int16_t radius, const Body* body,
                   PolygonList& list);

}  // namespace tn::game::rkm
