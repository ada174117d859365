#pragma once
// Writes second-game level collision blocks for tests: surfaces, vertices,
// convex polygons with their edge planes, and an octree over them, laid out
// as header (32 bytes), octree nodes from offset 32, polygon table, vertex
// table, surface table.
//
//   RkCollisionWriter c;
//   auto floor = c.addSurface(0);
//   c.addPolygon({c.addVertex(-100, 0, -100), c.addVertex(-100, 0, 100), c.addVertex(100, 0, 100)},
//                floor, {0, -0x4000, 0});
//   c.fitRoot();
//   c.buildOctree();
//   level.addCollision(c.write());
//
// Polygons can also be given field by field (Polygon) to make bad records;
// nodes can be made and linked by hand (inner, leaf, link) to make bad trees.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tn::test {

class RkCollisionWriter {
  public:
    struct Vertex {
        std::int16_t x = 0, y = 0, z = 0;
    };
    struct Edge {
        std::array<std::int16_t, 3> normal{};
        std::uint16_t vertex = 0;
    };
    struct Polygon {
        std::array<std::int16_t, 3> normal{};
        std::uint16_t surface = 0;
        std::int32_t distance = 0;
        std::array<std::int16_t, 4> bound{};    // sphere centre x, y, z and radius
        std::uint16_t edgeWordHigh = 0;         // or-ed into the stored edge count (bit 15)
        std::optional<std::uint16_t> edgeWord;  // stored edge-count word instead of the count
        std::vector<Edge> edges;
    };
    struct Surface {
        std::array<std::uint16_t, 4> words{};
        std::uint32_t code = 0;
    };
    struct Node {
        bool inner = false;
        std::array<std::int16_t, 8> links{};
        std::vector<std::uint16_t> refs;    // stored references (see ref())
        std::optional<std::int16_t> count;  // stored count instead of refs.size()
    };

    std::vector<Vertex> vertices;
    std::vector<Polygon> polygons;
    std::vector<Surface> surfaces;
    std::vector<Node> nodes;  // node 0 is the root at offset 32
    std::int16_t x0 = 0, y0 = 0, z0 = 0;
    std::uint32_t rootSize = 0;

    std::uint16_t addVertex(std::int16_t x, std::int16_t y, std::int16_t z);
    std::uint16_t addSurface(std::uint32_t code);
    // A convex polygon over the given corners (in edge order) with the given
    // plane normal (1.0 = 0x4000): distance, edge planes (pointing out) and
    // the bounding sphere are computed. Returns the polygon's index.
    std::size_t addPolygon(const std::vector<std::uint16_t>& corners, std::uint16_t surface,
                           std::array<std::int16_t, 3> normal);

    // An axis-aligned solid block from `lo` to `hi` (x, y, z; y grows
    // downward, so lo.y is its top): six quads facing out, top first, then
    // bottom, x low, x high, z low, z high. Returns the top's index.
    std::size_t addSolidBox(std::array<std::int16_t, 3> lo, std::array<std::int16_t, 3> hi,
                            std::uint16_t surface);

    // Root cube fitted around every vertex with `margin` to spare: its edge
    // is a power of two.
    void fitRoot(std::int32_t margin = 64);
    // Root cube centred on the origin around every vertex with `margin` to
    // spare; its edge is a power of two.
    void centreRoot(std::int32_t margin = 64);
    // Replaces the nodes with an octree over the polygons: a cell holding more
    // than maxPerLeaf polygons is split until maxDepth inner nodes; octants no
    // polygon reaches stay empty links.
    void buildOctree(std::size_t maxPerLeaf = 8, int maxDepth = 6);

    std::size_t inner();
    std::size_t leaf(const std::vector<std::size_t>& polygonIndexes);
    void link(std::size_t parent, unsigned octant, std::size_t child);

    // Layout of write().
    std::uint32_t nodeOffset(std::size_t node) const;
    std::uint32_t polygonTableOffset() const;
    std::uint32_t polygonOffset(std::size_t polygon) const;
    std::uint32_t vertexTableOffset() const;
    std::uint32_t surfaceTableOffset() const;
    std::uint32_t size() const;
    // The reference a leaf stores for a polygon.
    std::uint16_t ref(std::size_t polygon) const;
    // The link value naming a node.
    std::int16_t linkTo(std::size_t node) const;

    std::vector<std::uint8_t> write() const;
};

// A closed box room centred on the origin: six quads facing inward (floor at
// y = half facing up, i.e. −y; then ceiling, walls x = −half, x = +half,
// z = −half, z = +half), surface 0 with code `code`; the root cube is centred
// on the origin and the octree split to depth 3.
RkCollisionWriter rkBoxRoom(std::int16_t half, std::uint32_t code = 0);
// A flat floor at y = 0 facing up (−y), made of `count` triangles laid out
// in a square grid of `cell`-sized squares (two triangles each) around the
// origin, with a root cube centred on the origin and an octree. Leaf
// references reach the first 256 KiB of the polygon table (about 5400
// triangles); polygons beyond are in the tables but in no leaf.
RkCollisionWriter rkFloorGrid(std::size_t count, std::int16_t cell = 64, std::size_t maxPerLeaf = 8,
                              int maxDepth = 7);

}  // namespace tn::test
