/*
 * Builds a second-game collision block in memory and serializes it. Callers first add vertices and
 * surfaces, then polygons, whose plane distance, outward edge normals and bounding sphere
 * addPolygon derives from those vertices. They then size the root cube with fitRoot or centreRoot
 * and call buildOctree, which reads x0, y0, z0 and rootSize. The layout functions sum record sizes
 * in table order, so every offset, link and reference depends on the records before it, and
 * write() emits the tables in that same order. rkBoxRoom and rkFloorGrid run this sequence for two
 * ready-made levels.
 */
#include "support/rk_collision_writer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "support/byte_writer.h"

namespace tn::test {
namespace {

std::int16_t roundTo16(double v) {
    return static_cast<std::int16_t>(std::lround(v));
}

// An inner node is a 4-byte header plus eight 16-bit links, 20 bytes. A leaf takes 6 bytes plus
// two per reference, rounded up to a multiple of four and never under 20: 3 references need 12
// bytes and are stored as 20, while 8 need 22 and are stored as 24.
std::uint32_t nodeSize(const RkCollisionWriter::Node& n) {
    if (n.inner)
        return 20;
    const std::uint32_t bytes = 6 + 2 * static_cast<std::uint32_t>(n.refs.size());
    return std::max<std::uint32_t>(20, (bytes + 3) / 4 * 4);
}

}  // namespace

std::uint16_t RkCollisionWriter::addVertex(std::int16_t x, std::int16_t y, std::int16_t z) {
    vertices.push_back({x, y, z});
    return static_cast<std::uint16_t>(vertices.size() - 1);
}

std::uint16_t RkCollisionWriter::addSurface(std::uint32_t code) {
    surfaces.push_back({{}, code});
    return static_cast<std::uint16_t>(surfaces.size() - 1);
}

std::size_t RkCollisionWriter::addPolygon(const std::vector<std::uint16_t>& corners, std::uint16_t surface,
                                          std::array<std::int16_t, 3> normal) {
    Polygon p;
    p.normal = normal;
    p.surface = surface;
    const Vertex& v0 = vertices.at(corners.at(0));
    // The distance is in the normal's 0x4000 scale: normal {0, -0x4000, 0} with a first corner at
    // y = 100 gives -(-16384 x 100) = 1638400.
    p.distance = -(normal[0] * v0.x + normal[1] * v0.y + normal[2] * v0.z);
    double cx = 0, cy = 0, cz = 0;
    for (const std::uint16_t c : corners) {
        cx += vertices.at(c).x;
        cy += vertices.at(c).y;
        cz += vertices.at(c).z;
    }
    cx /= static_cast<double>(corners.size());
    cy /= static_cast<double>(corners.size());
    cz /= static_cast<double>(corners.size());
    double radius = 0;
    const double nx = normal[0] / 16384.0, ny = normal[1] / 16384.0, nz = normal[2] / 16384.0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Vertex& a = vertices.at(corners[i]);
        const Vertex& b = vertices.at(corners[(i + 1) % corners.size()]);
        radius = std::max(radius, std::hypot(a.x - cx, a.y - cy, a.z - cz));
        // In-plane normal of the edge: edge × plane normal, turned away from
        // the centre.
        const double ex = b.x - a.x, ey = b.y - a.y, ez = b.z - a.z;
        double mx = ey * nz - ez * ny, my = ez * nx - ex * nz, mz = ex * ny - ey * nx;
        const double len = std::hypot(mx, my, mz);
        mx /= len;
        my /= len;
        mz /= len;
        // The normal is flipped when it points toward the centroid. For the square with corners
        // (±100, 0, ±100) and normal -y, the edge from (-100, 0, -100) to (100, 0, -100) gives (0,
        // 0, -200), which already points away, and is stored as (0, 0, -16384).
        if (mx * (cx - a.x) + my * (cy - a.y) + mz * (cz - a.z) > 0) {
            mx = -mx;
            my = -my;
            mz = -mz;
        }
        // Each edge is stored with the corner it starts from.
        p.edges.push_back(
            {{roundTo16(mx * 16384), roundTo16(my * 16384), roundTo16(mz * 16384)}, corners[i]});
    }
    // The radius is rounded up and padded by one: the square above has corners 141.42 from its
    // centre, giving 143.
    p.bound = {roundTo16(cx), roundTo16(cy), roundTo16(cz), static_cast<std::int16_t>(std::ceil(radius) + 1)};
    polygons.push_back(std::move(p));
    return polygons.size() - 1;
}

std::size_t RkCollisionWriter::addSolidBox(std::array<std::int16_t, 3> lo, std::array<std::int16_t, 3> hi,
                                           std::uint16_t surface) {
    // Corners: index bit 0 x high, bit 1 y high (down), bit 2 z high.
    std::uint16_t v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = addVertex((i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]);
    // Normals face outward, so the top, at lo.y because y grows downward, faces -y.
    const std::size_t top = addPolygon({v[0], v[1], v[5], v[4]}, surface, {0, -0x4000, 0});
    addPolygon({v[2], v[3], v[7], v[6]}, surface, {0, 0x4000, 0});
    addPolygon({v[0], v[2], v[6], v[4]}, surface, {-0x4000, 0, 0});
    addPolygon({v[1], v[3], v[7], v[5]}, surface, {0x4000, 0, 0});
    addPolygon({v[0], v[1], v[3], v[2]}, surface, {0, 0, -0x4000});
    addPolygon({v[4], v[5], v[7], v[6]}, surface, {0, 0, 0x4000});
    return top;
}

void RkCollisionWriter::fitRoot(std::int32_t margin) {
    std::int32_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const std::int32_t v[3] = {vertices[i].x, vertices[i].y, vertices[i].z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = i == 0 ? v[a] : std::min(lo[a], v[a]);
            hi[a] = i == 0 ? v[a] : std::max(hi[a], v[a]);
        }
    }
    std::int32_t extent = 1;
    for (int a = 0; a < 3; ++a)
        extent = std::max(extent, hi[a] - lo[a] + 2 * margin);
    std::uint32_t size = 1;
    while (size < static_cast<std::uint32_t>(extent))
        size <<= 1;
    rootSize = size;
    x0 = static_cast<std::int16_t>(lo[0] - margin);
    // y0 is the high-y side: buildOctree puts the root centre at y0 - half, so the cube spans y0 -
    // rootSize to y0.
    y0 = static_cast<std::int16_t>(hi[1] + margin);
    z0 = static_cast<std::int16_t>(lo[2] - margin);
}

void RkCollisionWriter::centreRoot(std::int32_t margin) {
    std::int32_t reach = 0;
    for (const Vertex& v : vertices)
        reach = std::max(
            {reach, std::abs(std::int32_t{v.x}), std::abs(std::int32_t{v.y}), std::abs(std::int32_t{v.z})});
    std::uint32_t size = 1;
    // This finds the smallest power of two at least twice the farthest coordinate plus the margin:
    // reach 100 and margin 64 give 328, so 512, with x0 = z0 = -256 and y0 = 256.
    while (size < 2u * static_cast<std::uint32_t>(reach + margin))
        size <<= 1;
    rootSize = size;
    x0 = z0 = static_cast<std::int16_t>(-static_cast<std::int32_t>(size / 2));
    y0 = static_cast<std::int16_t>(size / 2);
}

std::size_t RkCollisionWriter::inner() {
    Node n;
    n.inner = true;
    nodes.push_back(n);
    return nodes.size() - 1;
}

std::size_t RkCollisionWriter::leaf(const std::vector<std::size_t>& polygonIndexes) {
    Node n;
    for (const std::size_t i : polygonIndexes)
        n.refs.push_back(ref(i));
    nodes.push_back(n);
    return nodes.size() - 1;
}

void RkCollisionWriter::link(std::size_t parent, unsigned octant, std::size_t child) {
    nodes.at(parent).links.at(octant) = linkTo(child);
}

std::int16_t RkCollisionWriter::linkTo(std::size_t node) const {
    // Links count 4-byte steps from the first node at offset 32 and must fit in 15 bits; the root,
    // node 0, encodes as 0.
    const std::uint32_t value = (nodeOffset(node) - 32) / 4;
    if (value > 0x7fff)
        throw std::logic_error("octree node beyond the reach of a 16-bit link");
    return static_cast<std::int16_t>(value);
}

void RkCollisionWriter::buildOctree(std::size_t maxPerLeaf, int maxDepth) {
    nodes.clear();
    // Polygon boxes from their corners.
    struct Box {
        std::int32_t lo[3], hi[3];
    };
    std::vector<Box> boxes;
    for (const Polygon& p : polygons) {
        Box b{};
        for (std::size_t e = 0; e < p.edges.size(); ++e) {
            const Vertex& v = vertices.at(p.edges[e].vertex);
            const std::int32_t c[3] = {v.x, v.y, v.z};
            for (int a = 0; a < 3; ++a) {
                b.lo[a] = e == 0 ? c[a] : std::min(b.lo[a], c[a]);
                b.hi[a] = e == 0 ? c[a] : std::max(b.hi[a], c[a]);
            }
        }
        boxes.push_back(b);
    }
    struct Cell {
        std::int64_t c[3];
        std::int64_t h;
    };
    auto touches = [&](const Box& b, const Cell& cell) {
        for (int a = 0; a < 3; ++a) {
            // Cells are widened by one unit on every side, so a polygon lying on a cell face lands
            // in the cells on both sides.
            if (b.hi[a] < cell.c[a] - cell.h - 1 || b.lo[a] > cell.c[a] + cell.h + 1)
                return false;
        }
        return true;
    };
    const std::int64_t half = rootSize >> 1;
    const Cell root{{x0 + half, y0 - half, z0 + half}, half};
    // A leaf reference reaches only the first 256 KiB of the polygon table:
    // polygons beyond stay in the tables but in no leaf.
    std::vector<std::uint16_t> refs;
    std::vector<std::size_t> all;
    // These are the same sums as ref(), but polygons past the reach are left out instead of
    // throwing. A triangle record is 48 bytes, so references step by 12 and the first 5462
    // triangles fit.
    for (std::uint32_t i = 0, at = 0; i < polygons.size(); ++i) {
        if (at / 4 > 0xffff)
            break;
        refs.push_back(static_cast<std::uint16_t>(at / 4));
        all.push_back(i);
        at += 24 + 8 * static_cast<std::uint32_t>(polygons[i].edges.size());
    }
    // Node indexes are assigned before the children are built, so links are
    // set once all nodes exist (their offsets depend on every earlier node).
    struct Pending {
        std::size_t parent;
        unsigned octant;
        std::size_t child;
    };
    std::vector<Pending> links;
    auto build = [&](auto&& self, const Cell& cell, const std::vector<std::size_t>& polys,
                     int depth) -> std::size_t {
        // A cell becomes a leaf when it holds few enough polygons or the depth limit is reached;
        // an empty polygon table yields a single empty leaf as root.
        if (polys.size() <= maxPerLeaf || depth >= maxDepth) {
            Node n;
            for (const std::size_t i : polys)
                n.refs.push_back(refs[i]);
            nodes.push_back(std::move(n));
            return nodes.size() - 1;
        }
        // The inner node is pushed before its children, so nodes are in preorder and node 0 is the
        // root.
        const std::size_t me = inner();
        const std::int64_t h = cell.h >> 1;
        for (unsigned octant = 0; octant < 8; ++octant) {
            // Octant bit 0 picks high x, bit 1 high z and bit 2 low y, which is the upper half
            // since y grows downward.
            Cell child{{cell.c[0] + ((octant & 1) ? h : -h), cell.c[1] + ((octant & 4) ? -h : h),
                        cell.c[2] + ((octant & 2) ? h : -h)},
                       h};
            std::vector<std::size_t> in;
            for (const std::size_t i : polys) {
                if (touches(boxes[i], child))
                    in.push_back(i);
            }
            // Octants that no polygon touches get no node, and their link keeps its zero value.
            if (in.empty())
                continue;
            links.push_back({me, octant, self(self, child, in, depth + 1)});
        }
        return me;
    };
    build(build, root, all, 0);
    std::vector<std::uint32_t> offsets(nodes.size());
    // All offsets are summed in one pass, with the same values nodeOffset gives, rather than
    // rescanning for each link.
    for (std::size_t i = 0, at = 32; i < nodes.size(); at += nodeSize(nodes[i]), ++i)
        offsets[i] = static_cast<std::uint32_t>(at);
    for (const Pending& l : links) {
        const std::uint32_t value = (offsets[l.child] - 32) / 4;
        if (value > 0x7fff)
            throw std::logic_error("octree node beyond the reach of a 16-bit link");
        nodes[l.parent].links[l.octant] = static_cast<std::int16_t>(value);
    }
}

std::uint32_t RkCollisionWriter::nodeOffset(std::size_t node) const {
    std::uint32_t at = 32;
    for (std::size_t i = 0; i < node; ++i)
        at += nodeSize(nodes.at(i));
    return at;
}

std::uint32_t RkCollisionWriter::polygonTableOffset() const {
    return nodeOffset(nodes.size());
}

std::uint32_t RkCollisionWriter::polygonOffset(std::size_t polygon) const {
    std::uint32_t at = polygonTableOffset();
    for (std::size_t i = 0; i < polygon; ++i)
        at += 24 + 8 * static_cast<std::uint32_t>(polygons.at(i).edges.size());
    return at;
}

std::uint16_t RkCollisionWriter::ref(std::size_t polygon) const {
    std::uint32_t at = 0;
    // A reference is the byte offset within the polygon table divided by 4, with each record
    // taking 24 bytes plus 8 per edge; past 0xffff, about 256 KiB, it throws.
    for (std::size_t i = 0; i < polygon; ++i)
        at += 24 + 8 * static_cast<std::uint32_t>(polygons.at(i).edges.size());
    if (at / 4 > 0xffff)
        throw std::logic_error("polygon beyond the reach of a 16-bit reference");
    return static_cast<std::uint16_t>(at / 4);
}

std::uint32_t RkCollisionWriter::vertexTableOffset() const {
    return polygonOffset(polygons.size());
}
std::uint32_t RkCollisionWriter::surfaceTableOffset() const {
    return vertexTableOffset() + 8 * static_cast<std::uint32_t>(vertices.size());
}
std::uint32_t RkCollisionWriter::size() const {
    return surfaceTableOffset() + 12 * static_cast<std::uint32_t>(surfaces.size());
}

std::vector<std::uint8_t> RkCollisionWriter::write() const {
    ByteWriter w;
    // The 32-byte header holds a zero word, the surface table offset and count, the vertex and
    // polygon table offsets, the root corner x0, y0, z0 with a zero pad, then rootSize.
    w.u32(0)
        .u32(surfaceTableOffset())
        .u32(static_cast<std::uint32_t>(surfaces.size()))
        .u32(vertexTableOffset())
        .u32(polygonTableOffset())
        .i16(x0)
        .i16(y0)
        .i16(z0)
        .u16(0)
        .u32(rootSize);
    for (const Node& n : nodes) {
        const std::size_t at = w.size();
        // Each node is zero-filled to its size first, so unused links, flag bytes and leaf padding
        // are zero; inner nodes then set byte 2 to 1.
        w.zeros(nodeSize(n));
        if (n.inner) {
            w.put8(at + 2, 1);
            for (std::size_t k = 0; k < 8; ++k)
                w.put16(at + 4 + 2 * k, static_cast<std::uint16_t>(n.links[k]));
        } else {
            // A set count replaces the number of references in the stored count, so a test can
            // store a count that disagrees with them.
            w.put16(at + 4, static_cast<std::uint16_t>(n.count ? *n.count
                                                               : static_cast<std::int16_t>(n.refs.size())));
            for (std::size_t k = 0; k < n.refs.size(); ++k)
                w.put16(at + 6 + 2 * k, n.refs[k]);
        }
    }
    for (const Polygon& p : polygons) {
        // Each polygon record is 24 bytes (normal, surface, distance, bound, pad, edge word)
        // followed by 8 bytes per edge, matching polygonOffset and ref.
        w.i16(p.normal[0]).i16(p.normal[1]).i16(p.normal[2]).u16(p.surface).i32(p.distance);
        w.i16(p.bound[0]).i16(p.bound[1]).i16(p.bound[2]).i16(p.bound[3]).u16(0);
        w.u16(p.edgeWord ? *p.edgeWord : (static_cast<std::uint32_t>(p.edges.size()) | p.edgeWordHigh));
        for (const Edge& e : p.edges)
            w.i16(e.normal[0]).i16(e.normal[1]).i16(e.normal[2]).u16(e.vertex);
    }
    // Vertices take 8 bytes with a zero pad and surfaces 12 bytes, as surfaceTableOffset and
    // size() assume.
    for (const Vertex& v : vertices)
        w.i16(v.x).i16(v.y).i16(v.z).u16(0);
    for (const Surface& s : surfaces)
        w.u16(s.words[0]).u16(s.words[1]).u16(s.words[2]).u16(s.words[3]).u32(s.code);
    return w.bytes;
}

RkCollisionWriter rkBoxRoom(std::int16_t half, std::uint32_t code) {
    RkCollisionWriter c;
    const std::uint16_t s = c.addSurface(code);
    const auto h = half;
    const auto m = static_cast<std::int16_t>(-half);
    // Corners: index bit 0 x high, bit 1 y high (down), bit 2 z high.
    std::uint16_t v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = c.addVertex((i & 1) ? h : m, (i & 2) ? h : m, (i & 4) ? h : m);
    // Normals face into the room, the reverse of addSolidBox; the root gets the default margin
    // around half, and cells split to depth 3 while they hold more than two polygons.
    c.addPolygon({v[2], v[3], v[7], v[6]}, s, {0, -0x4000, 0});  // floor (y = +half), faces up
    c.addPolygon({v[0], v[1], v[5], v[4]}, s, {0, 0x4000, 0});   // ceiling, faces down
    c.addPolygon({v[0], v[2], v[6], v[4]}, s, {0x4000, 0, 0});   // wall x = −half, faces +x
    c.addPolygon({v[1], v[3], v[7], v[5]}, s, {-0x4000, 0, 0});  // wall x = +half
    c.addPolygon({v[0], v[1], v[3], v[2]}, s, {0, 0, 0x4000});   // wall z = −half
    c.addPolygon({v[4], v[5], v[7], v[6]}, s, {0, 0, -0x4000});  // wall z = +half
    c.centreRoot();
    c.buildOctree(2, 3);
    return c;
}

RkCollisionWriter rkFloorGrid(std::size_t count, std::int16_t cell, std::size_t maxPerLeaf, int maxDepth) {
    RkCollisionWriter c;
    const std::uint16_t s = c.addSurface(0);
    // Two triangles fill each square, in the smallest square grid that holds them. For count 5
    // that means 3 squares, so side 2 and 9 vertices from -cell to +cell, and the fifth triangle
    // fills half of the third square.
    const std::size_t squares = (count + 1) / 2;
    std::size_t side = 1;
    while (side * side < squares)
        side++;
    const std::int32_t origin = -static_cast<std::int32_t>(side) * cell / 2;
    std::vector<std::uint16_t> grid((side + 1) * (side + 1));
    for (std::size_t j = 0; j <= side; ++j) {
        for (std::size_t i = 0; i <= side; ++i)
            grid[j * (side + 1) + i] =
                c.addVertex(static_cast<std::int16_t>(origin + static_cast<std::int32_t>(i) * cell), 0,
                            static_cast<std::int16_t>(origin + static_cast<std::int32_t>(j) * cell));
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t sq = k / 2;
        const std::size_t i = sq % side, j = sq / side;
        const std::uint16_t a = grid[j * (side + 1) + i], b = grid[j * (side + 1) + i + 1];
        const std::uint16_t d = grid[(j + 1) * (side + 1) + i], e = grid[(j + 1) * (side + 1) + i + 1];
        // Even k takes the triangle a-b-e and odd k the other half a-e-d; both share the diagonal
        // a-e.
        if (k % 2 == 0)
            c.addPolygon({a, b, e}, s, {0, -0x4000, 0});
        else
            c.addPolygon({a, e, d}, s, {0, -0x4000, 0});
    }
    c.centreRoot();
    c.buildOctree(maxPerLeaf, maxDepth);
    return c;
}

}  // namespace tn::test
