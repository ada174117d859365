#pragma once
// The second game's static level collision: convex planar polygons with
// their edge planes, the vertices the edges start at, a table of surface
// codes, and an octree whose leaves list the polygons that touch them.
//
// Chunk 0x35 of section 1 names the block: the chunk's section is the
// container section that holds it, its tag 0x36 gives {u16 offset low,
// u16 offset high, u16 size low, u16 size high}.
//
// Block (little-endian, offsets from the block's start):
//   0x00  4     not read
//   0x04  u32   surfaceTableOffset
//   0x08  u32   surfaceCount
//   0x0c  u32   vertexTableOffset (also the end of the polygon table)
//   0x10  u32   polygonTableOffset
//   0x14  i16×3 root cube corner x0, y0, z0 (smallest x and z, largest y)
//   0x1a  2     not read
//   0x1c  u32   rootSize (edge length of the root cube)
//   0x20        root node of the octree
//
//   polygon   24 + 8n bytes: i16 normal[3] (1.0 = 0x4000), u16 surface,
//             i32 distance, i16 bound[4] (sphere centre and radius), 2 not
//             read, u16 edge count (bit 15 not part of it), n edges
//   edge      8 bytes: i16 normal[3] (pointing out), u16 start vertex
//   vertex    8 bytes: i16 x, y, z, 2 not read
//   surface   12 bytes: u16 words[4], u32 code
//   node      20 bytes at least: byte 2 bit 0 set for an inner node;
//             inner: i16 links[8] at 4 (0 = empty, else node at link·4 + 32);
//             leaf: i16 count at 4 (negative = 0), u16 references from 6
//             (reference = (polygon offset − polygonTableOffset) / 4)
//
// The loader proves the whole octree reachable from the root (every node and
// leaf list inside the block, no path through more than 33 inner nodes, no
// loop, every reference naming a polygon), so the queries below and the
// movement mathematics that reads a copy of the block never meet a fault.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "data/bze.h"
#include "game/v3.h"

namespace tn::game {

inline constexpr std::uint32_t kRkCollisionHeaderSize = 32;
inline constexpr std::uint32_t kRkOctreeRoot = 32;
inline constexpr std::uint32_t kRkOctreeNodeSize = 20;
inline constexpr std::uint32_t kRkPolygonHeadSize = 24;
inline constexpr std::uint32_t kRkEdgeSize = 8;
inline constexpr std::uint32_t kRkVertexSize = 8;
inline constexpr std::uint32_t kRkSurfaceSize = 12;
inline constexpr std::uint32_t kRkSurfaceCodeAt = 8;  // u32 code after the four words
// A descent may pass this many inner nodes; one more is a fault.
inline constexpr int kRkOctreeMaxInner = 33;

struct RkCollisionSurface {
    std::array<std::uint16_t, 4> words{};
    std::uint32_t code = 0;
};

struct RkCollisionPolygon {
    std::array<std::int16_t, 3> normal{};
    std::uint16_t surface = 0;
    std::int32_t distance = 0;
    std::array<std::int16_t, 4> bound{};
    std::int32_t firstEdge = 0;
    std::uint16_t edgeCount = 0;  // bit 15 cleared
    std::uint32_t offset = 0;     // record offset in the block
};

struct RkCollisionEdge {
    std::array<std::int16_t, 3> normal{};
    std::uint16_t vertex = 0;
};

// A cell of the octree: the leaf node's block offset, or −1 for an empty
// octant or a point outside the root cube (then half is 0).
struct RkOctreeCell {
    std::int32_t node = -1;
    V3 centre;
    std::int32_t half = 0;
};

struct RkSegmentHit {
    V3 point;
    std::int32_t polygon = 0;
    std::array<std::int16_t, 3> normal{};
    bool hit = false;
};

struct RkSurfaceFilter {
    std::uint32_t mask = 0;  // bits 28–31: class mask
    bool useMask = false;    // judge by rkSurfaceMatches(code, mask), else rkSurfaceAllowed
};

// The little-endian u16 at pos; throws "rk collision: 2 bytes at 0x{pos} past
// end 0x{size}" when fewer than 2 bytes remain.
std::uint16_t readBlockU16(std::span<const std::uint8_t> bytes, std::uint64_t pos);

struct RkCollision {
    std::vector<RkCollisionSurface> surfaces;
    std::vector<RkCollisionPolygon> polygons;
    std::vector<RkCollisionEdge> edges;
    std::vector<V3> vertices;
    V3 rootCentre;
    std::int32_t rootHalf = 0;
    std::vector<std::uint8_t> block;
    std::uint32_t polygonTableOffset = 0;
    std::uint32_t surfaceTableOffset = 0;
    std::vector<std::int32_t> polygonIndexByRef;

    // Finds the collision chunk of the level and reads its block.
    static RkCollision load(const BzeFile& level);
    // Replaces the contents with the parse of a block; on a fault throws and
    // leaves the record empty.
    void readTables(const std::uint8_t* data, std::uint64_t size);

    RkOctreeCell leafAt(V3 p) const;
    // The next leaf along start + t·delta/4096 after `from`; false when none.
    bool nextLeaf(V3 start, V3 delta, const RkOctreeCell& from, RkOctreeCell& next) const;
    // The first polygon the segment from start to start + delta crosses from
    // its front side, leaf by leaf along the segment.
    RkSegmentHit castSegment(V3 start, V3 delta, std::int32_t margin, std::int32_t permission,
                             RkSurfaceFilter filter) const;
    // The polygon references of the leaf at node (a span over `block`).
    std::span<const std::uint8_t> leafList(std::int32_t node) const;

  private:
    void validateOctree() const;
    // Per-cast visited marks: a polygon is tested once per cast when its mark
    // equals the cast's epoch. Reused from cast to cast, so a cast allocates
    // nothing once the first one sized it. A collision record is used by one
    // thread at a time (its world's).
    mutable std::vector<std::uint32_t> castMark_;
    mutable std::uint32_t castEpoch_ = 0;
};

bool rkSurfaceMatches(std::uint32_t code, std::uint32_t mask);
bool rkSurfaceAllowed(std::uint32_t code, std::int32_t permission);

}  // namespace tn::game
