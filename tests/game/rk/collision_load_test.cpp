// Reading the level collision block: locating chunk, tables, header faults,
// and the whole-octree check made at load.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/rk/collision.h"
#include "support/byte_writer.h"
#include "support/error_text.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

using test::ByteWriter;
using test::errorOf;
using test::RkCollisionWriter;

// Two triangles on the floor y = 0 and a wall triangle; surfaces 0 and 1.
RkCollisionWriter smallBlock() {
    // A root with a corner of (−128, 128, −128) and a size of 256 loads as half 128 and centre (0,
    // 0, 0). Each OctreeFaults row starts from this block and changes one field.
    RkCollisionWriter c;
    // Surface 1's code 0x20 is what the load test reads back as surfaces[1].code.
    const auto s0 = c.addSurface(0);
    const auto s1 = c.addSurface(0x20);
    const auto a = c.addVertex(-100, 0, -100), b = c.addVertex(100, 0, -100), d = c.addVertex(100, 0, 100),
               e = c.addVertex(-100, 0, 100);
    // Each polygon has three edges, so the edge table holds 9 and polygon 2's first edge is 6. The
    // floor normals have y = −0x4000, the value the load test checks on polygon 0.
    c.addPolygon({a, b, d}, s0, {0, -0x4000, 0});
    c.addPolygon({a, d, e}, s0, {0, -0x4000, 0});
    // The fifth vertex added is index 4, whose y of −100 the load test reads back.
    const auto top = c.addVertex(0, -100, -100);
    c.addPolygon({a, b, top}, s1, {0, 0, 0x4000});
    c.x0 = -128;
    c.y0 = 128;
    c.z0 = -128;
    c.rootSize = 256;
    c.buildOctree(1, 3);
    return c;
}

// Takes the bytes by value so every row can patch its own copy of one good block. Any width other
// than 2 writes a 32-bit field.
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value,
                                  int width = 4) {
    ByteWriter w{std::move(bytes)};
    if (width == 2)
        w.put16(at, value);
    else
        w.put32(at, value);
    return w.bytes;
}

// Runs only the table reader on a raw block, with no level container or chunk lookup. Its errors
// reach errorOf unchanged.
RkCollision read(const std::vector<std::uint8_t>& bytes) {
    RkCollision c;
    c.readTables(bytes.data(), bytes.size());
    return c;
}

TEST(RkCollisionLoad, ReadsTheTablesOfTheChunkNamedBlock) {
    const RkCollisionWriter w = smallBlock();
    test::RkLevelWriter level;
    // A six-byte item ahead of the block in section 3 means load has to follow the chunk's
    // reference instead of taking the section's start.
    level.add(3, {9, 9, 9, 9, 9, 9});  // the block does not start the section
    level.addCollision(w.write());
    level.stream.end();
    const RkCollision c = RkCollision::load(level.parse());

    // Three triangles of three edges each give 9 edges. Five distinct vertices and two surfaces
    // were added.
    ASSERT_EQ(c.polygons.size(), 3u);
    ASSERT_EQ(c.edges.size(), 9u);
    ASSERT_EQ(c.vertices.size(), 5u);
    ASSERT_EQ(c.surfaces.size(), 2u);
    EXPECT_EQ(c.surfaces[1].code, 0x20u);
    // Root: corner (−128, 128, −128), size 256 → half 128, centre (0, 0, 0).
    EXPECT_EQ(c.rootHalf, 128);
    EXPECT_EQ(c.rootCentre.x, 0);
    EXPECT_EQ(c.rootCentre.y, 0);
    EXPECT_EQ(c.rootCentre.z, 0);
    EXPECT_EQ(c.vertices[4].y, -100);
    // Polygon records are 24 + 3 × 8 = 48 bytes: references 0, 12, 24.
    const std::uint32_t p = w.polygonTableOffset();
    EXPECT_EQ(c.polygonTableOffset, p);
    EXPECT_EQ(c.polygons[1].offset, p + 48);
    EXPECT_EQ(c.polygons[2].firstEdge, 6);
    EXPECT_EQ(c.polygons[2].surface, 1);
    EXPECT_EQ(c.polygons[0].normal[1], -0x4000);
    // There is one entry per 4-byte unit of the 144-byte polygon table (3 × 48), plus one: 144 / 4
    // + 1 = 37. Only the record starts 0, 12 and 24 map to a polygon; every other unit holds −1.
    ASSERT_EQ(c.polygonIndexByRef.size(), 144u / 4 + 1);
    for (std::size_t r = 0; r < c.polygonIndexByRef.size(); ++r)
        EXPECT_EQ(c.polygonIndexByRef[r], r == 0 ? 0 : r == 12 ? 1 : r == 24 ? 2 : -1) << r;
    // The loaded object keeps a byte-for-byte copy of the block it read.
    EXPECT_EQ(c.block, w.write());
}

// The first 0x35 chunk carries no 0x36 tag and is skipped. The second one's reference locates the
// block.
TEST(RkCollisionLoad, UsesTheFirstChunkThatCarriesTheTag) {
    test::RkLevelWriter level;
    const auto ref = level.add(3, smallBlock().write());
    level.stream.chunk(0x35, {});  // no tag 0x36
    level.stream.chunk(0x35, {test::rkRef(0x36, ref)});
    level.stream.end();
    EXPECT_EQ(RkCollision::load(level.parse()).polygons.size(), 3u);
}

// Rows that expect "(no error)" are the passing cases, where load returns normally.
TEST(RkCollisionLoad, LocatingFaults) {
    const std::vector<std::uint8_t> block = smallBlock().write();
    struct Case {
        const char* name;
        std::function<void(test::RkLevelWriter&)> make;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no section 1",
         [&](test::RkLevelWriter& l) {
             l.withSection1 = false;
             l.add(3, block);
         },
         "rk collision: no section 1"},
        {"no chunk",
         [&](test::RkLevelWriter& l) {
             l.add(3, block);
             l.stream.chunk(0x35, {}).end();
         },
         "rk collision: no chunk 0x35"},
        {"section absent",
         [&](test::RkLevelWriter& l) {
             l.add(3, block);
             l.stream.jump().chunk(0x35, {test::rkRef(0x36, 0, 100)}).end();
         },
         "rk collision: section 6 absent"},
        {"ends at the section's end",
         [&](test::RkLevelWriter& l) {
             // Offset plus size equal to the section's size is accepted, while one byte more
             // fails: the block may end exactly at the section's end.
             const auto r = l.add(3, block);
             l.stream.chunk(0x35, {test::rkRef(0x36, r.offset, r.size)}).end();
         },
         "(no error)"},
        {"one byte past",
         [&](test::RkLevelWriter& l) {
             const auto r = l.add(3, block);
             l.stream.chunk(0x35, {test::rkRef(0x36, r.offset, r.size + 1)}).end();
         },
         "rk collision: block outside its section"},
        {"offset past",
         [&](test::RkLevelWriter& l) {
             const auto r = l.add(3, block);
             // An offset past the section fails even with a size of 0.
             l.stream.chunk(0x35, {test::rkRef(0x36, r.size + 1, 0)}).end();
         },
         "rk collision: block outside its section"},
        {"size at UINT32_MAX",
         [&](test::RkLevelWriter& l) {
             l.add(3, block);
             // With offset 4, a size of 0xffffffff would wrap a 32-bit sum to 3. The expected
             // error shows this is still rejected as outside the section.
             l.stream.chunk(0x35, {test::rkRef(0x36, 4, 0xffffffff)}).end();
         },
         "rk collision: block outside its section"},
    };
    for (const Case& c : cases) {
        test::RkLevelWriter level;
        c.make(level);
        // Sections are written in id order; the block is the only one of
        // section 3, which the container pads to a slot of 0x800 bytes but
        // whose size stays the block's.
        EXPECT_EQ(errorOf([&] { RkCollision::load(level.parse()); }), c.error) << c.name;
    }
}

TEST(RkCollisionLoad, TagShorterThanEightBytesFailsOnTheFirstMissingHalf) {
    const std::uint8_t tag[3] = {1, 2, 3};
    // Offset 2 needs bytes 2 and 3 of a 3-byte tag, so it fails. Offset 1 reads bytes 1 and 2, low
    // byte first: 0x0302.
    EXPECT_EQ(errorOf([&] { readBlockU16(tag, 2); }), "rk collision: 2 bytes at 0x2 past end 0x3");
    EXPECT_EQ(readBlockU16(tag, 1), 0x0302);
    // The largest offset is reported as given rather than wrapping into the buffer.
    EXPECT_EQ(errorOf([&] { readBlockU16(tag, 0xffffffffffffffffull); }),
              "rk collision: 2 bytes at 0xffffffffffffffff past end 0x3");
}

TEST(RkCollisionTables, HeaderTruncation) {
    const std::vector<std::uint8_t> full = smallBlock().write();
    const struct {
        std::size_t size;
        std::string error;
    } cases[] = {
        {0, "rk collision: 2 bytes at 0x4 past end 0x0"},
        {5, "rk collision: 2 bytes at 0x4 past end 0x5"},
        {6, "rk collision: 2 bytes at 0x6 past end 0x6"},
        {20, "rk collision: 2 bytes at 0x1c past end 0x14"},
        {29, "rk collision: 2 bytes at 0x1c past end 0x1d"},
        {31, "rk collision: 2 bytes at 0x1e past end 0x1f"},
    };
    // Each size fails at the first two-byte read that no longer fits. For example, size 31 fails
    // on the upper half of the field at 0x1c, at 0x1e.
    for (const auto& c : cases) {
        RkCollision r;
        EXPECT_EQ(errorOf([&] { r.readTables(full.data(), c.size); }), c.error) << c.size;
        // A failed read leaves neither a copy of the block nor any table behind.
        EXPECT_TRUE(r.block.empty() && r.polygons.empty());
    }
}

TEST(RkCollisionTables, TableFaults) {
    const RkCollisionWriter w = smallBlock();
    const std::vector<std::uint8_t> good = w.write();
    const std::uint32_t p = w.polygonTableOffset(), v = w.vertexTableOffset(), s = w.surfaceTableOffset();
    const std::uint32_t n = static_cast<std::uint32_t>(good.size());
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    RkCollisionWriter badVertex = smallBlock();
    // Only vertices 0 to 4 exist, so 5 is one past the last.
    badVertex.polygons[1].edges[2].vertex = 5;
    // The patches show the header layout: offset 4 holds the surface table start, 8 the surface
    // count and 12 the vertex table start. The 16-bit field 6 bytes into a polygon record is its
    // surface index.
    const Case cases[] = {
        {"vertex table before polygon table", patched(good, 12, p - 4), "rk collision: table order"},
        {"surface table before vertex table", patched(good, 4, v - 1), "rk collision: table order"},
        {"no surfaces", patched(good, 8, 0),
         fmt::format("rk collision: polygon at 0x{:x} surface 0 >= 0", p)},
        {"surface index at the count", patched(good, p + 48 + 6, 2, 2),
         fmt::format("rk collision: polygon at 0x{:x} surface 2 >= 2", p + 48)},
        {"edge vertex", badVertex.write(), "rk collision: edge vertex 5 out of range"},
        // Sizes from the header are proven by reads before anything is sized
        // from them: a count of 2^32 − 1 surfaces fails on the first surface
        // half past the end, at s + 2·floor((n − s) / 2).
        {"surface count", patched(good, 8, 0xffffffff),
         fmt::format("rk collision: 2 bytes at 0x{:x} past end 0x{:x}", s + 24, n)},
        {"surface table past the end", patched(good, 4, 0xfffffff0),
         fmt::format("rk collision: 2 bytes at 0xfffffff0 past end 0x{:x}", n)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { read(c.bytes); }), c.error) << c.name;
}

TEST(RkCollisionTables, FortyByteBlockWithHugeTables) {
    // Header: polygon table from 32 up to 0xfffffff0, where the vertex and
    // surface tables start, no surfaces. Nothing is sized from the offsets:
    // the first polygon's head runs out of bytes at its distance.
    ByteWriter w;
    // The polygon table is at 32, so the first polygon's read lands 8 bytes into it, at 40, one
    // byte past the 40-byte block.
    w.u32(0).u32(0xfffffff0).u32(0).u32(0xfffffff0).u32(32).zeros(8).u32(0).zeros(8);
    ASSERT_EQ(w.size(), 40u);
    EXPECT_EQ(errorOf([&] { read(w.bytes); }), "rk collision: 2 bytes at 0x28 past end 0x28");
    w.put32(8, 1);  // one surface, whose record lies at 0xfffffff0
    EXPECT_EQ(errorOf([&] { read(w.bytes); }), "rk collision: 2 bytes at 0xfffffff0 past end 0x28");
}

TEST(RkCollisionTables, EdgeCases) {
    RkCollisionWriter w = smallBlock();
    // Only the low part of this word counts edges; polygon 0 still reads 3.
    w.polygons[0].edgeWordHigh = 0x8000;  // not part of the count
    std::vector<std::uint8_t> bytes = w.write();
    // Vertex table end not a multiple of 8: the count rounds down.
    bytes = patched(bytes, 4, w.surfaceTableOffset() + 7);
    bytes.resize(bytes.size() + 7);
    const std::uint32_t s = w.surfaceTableOffset() + 7;
    // Copies from the last byte down, because the source and destination overlap by 17 bytes and a
    // forward copy would overwrite surface bytes before moving them.
    for (std::size_t k = 0; k < 24; ++k)  // move the surfaces up by 7
        bytes[s + 23 - k] = bytes[s - 7 + 23 - k];
    // Header bytes 0–3 and 26–27 are not read.
    bytes = patched(bytes, 0, 0xdeadbeef);
    bytes = patched(bytes, 26, 0xbeef, 2);
    const RkCollision c = read(bytes);
    EXPECT_EQ(c.vertices.size(), 5u);
    EXPECT_EQ(c.polygons[0].edgeCount, 3);
    EXPECT_EQ(c.polygons[1].firstEdge, 3);
    EXPECT_EQ(c.surfaces[1].code, 0x20u);
}

TEST(RkCollisionTables, ReadsItsOwnBlockAgain) {
    // The input here is c's own block buffer. The expected result is the same tables and an
    // unchanged copy.
    RkCollision c = read(smallBlock().write());
    c.readTables(c.block.data(), c.block.size());
    EXPECT_EQ(c.polygons.size(), 3u);
    EXPECT_EQ(c.block, smallBlock().write());
}

TEST(RkCollisionTables, EmptyTablesKeepOneReference) {
    RkCollisionWriter w;
    w.rootSize = 64;
    // A root leaf with no references and no polygons gives a polygon table of 0 bytes. That leaves
    // 0 / 4 + 1 = 1 reference slot, holding −1.
    w.leaf({});
    const RkCollision c = read(w.write());
    EXPECT_TRUE(c.polygons.empty() && c.vertices.empty() && c.surfaces.empty());
    ASSERT_EQ(c.polygonIndexByRef.size(), 1u);
    EXPECT_EQ(c.polygonIndexByRef[0], -1);
}

TEST(RkCollisionTables, LastPolygonsEdgesMayRunPastTheVertexTableStart) {
    RkCollisionWriter w = smallBlock();
    std::vector<std::uint8_t> bytes = w.write();
    // The polygon table ends 8 bytes into the last polygon: its edges still
    // belong to it, and the vertex table starts under them.
    const std::uint32_t last = w.polygonOffset(2);
    // The vertex table now starts 8 bytes into the last 48-byte record. The remaining 40 bytes
    // read as 5 extra vertices, while the polygon still keeps its 3 edges.
    bytes = patched(bytes, 12, last + 8);
    const RkCollision c = read(bytes);
    ASSERT_EQ(c.polygons.size(), 3u);
    EXPECT_EQ(c.polygons[2].edgeCount, 3);
    // (s − (last + 8)) / 8 vertices: 48 − 8 = 40 bytes more than before.
    EXPECT_EQ(c.vertices.size(), 5u + 5u);
}

// The octree is proven whole at load; one field changed per row.
TEST(RkCollisionTables, OctreeFaults) {
    struct Case {
        const char* name;
        std::function<void(RkCollisionWriter&)> change;
        std::function<std::string(const RkCollisionWriter&)> error;
    };
    // Builds a chain of inner nodes, each linking child slot 5 to the next, ending in a leaf. 33
    // inner nodes load and 34 fail, so chain depth is bounded.
    auto deep = [](int inner) {
        return [inner](RkCollisionWriter& w) {
            w.nodes.clear();
            for (int i = 0; i < inner; ++i)
                w.inner();
            w.leaf({0});
            for (int i = 0; i < inner; ++i)
                w.link(static_cast<std::size_t>(i), 5, static_cast<std::size_t>(i + 1));
        };
    };
    auto fixed = [](std::string s) { return [s](const RkCollisionWriter&) { return s; }; };
    const std::vector<Case> cases = {
        {"33 inner nodes", deep(33), fixed("(no error)")},
        {"34 inner nodes", deep(34), fixed("rk collision: octree too deep")},
        {"self link",
         [](RkCollisionWriter& w) {
             // A node that links to itself is reported as too deep: the depth bound is what ends
             // walks round cycles.
             const std::size_t self = w.inner();
             w.link(0, 7, self);
             w.link(self, 3, self);
         },
         fixed("rk collision: octree too deep")},
        {"loop through a child",
         [](RkCollisionWriter& w) {
             const std::size_t a = w.inner(), b = w.inner();
             w.link(0, 6, a);
             w.link(a, 2, b);
             w.link(b, 0, a);
         },
         fixed("rk collision: octree too deep")},
        {"shared subtree",
         [](RkCollisionWriter& w) {
             // One leaf reached through two slots, and its parent through two root slots, loads.
             // Shared subtrees are not treated as loops.
             const std::size_t child = w.inner();
             const std::size_t leaf = w.leaf({0, 1});
             w.link(child, 0, leaf);
             w.link(child, 1, leaf);
             w.link(0, 6, child);
             w.link(0, 5, child);
         },
         fixed("(no error)")},
        {"link past the end", [](RkCollisionWriter& w) { w.nodes[0].links[4] = 0x7fff; },
         [](const RkCollisionWriter& w) {
             // Links count 4-byte units from offset 32 and each node read is 20 bytes, so link
             // 0x7fff reads at 0x7fff × 4 + 32.
             return fmt::format("rk collision: 20 bytes at 0x{:x} past end 0x{:x}", 0x7fff * 4 + 32,
                                w.size());
         }},
        {"link into the last 19 bytes",
         [](RkCollisionWriter& w) {
             // A node starting in the block's last 19 bytes cannot fit its 20 bytes.
             w.nodes[0].links[4] = static_cast<std::int16_t>((w.size() - 19 - 32) / 4 + 1);
         },
         [](const RkCollisionWriter& w) {
             return fmt::format("rk collision: 20 bytes at 0x{:x} past end 0x{:x}",
                                ((w.size() - 19 - 32) / 4 + 1) * 4 + 32, w.size());
         }},
        {"negative link", [](RkCollisionWriter& w) { w.nodes[0].links[1] = -9; },
         [](const RkCollisionWriter& w) {
             // −9 × 4 + 32 = −4, reported as the 32-bit 0xfffffffc.
             return fmt::format("rk collision: 20 bytes at 0xfffffffc past end 0x{:x}", w.size());
         }},
        {"leaf list past the end", [](RkCollisionWriter& w) { w.nodes.back().count = 0x7fff; },
         [](const RkCollisionWriter& w) {
             // A leaf's reference list is 2 bytes per entry, starting 6 bytes into the node.
             return fmt::format("rk collision: {} bytes at 0x{:x} past end 0x{:x}", 2 * 0x7fff,
                                w.nodeOffset(w.nodes.size() - 1) + 6, w.size());
         }},
        {"reference into an edge record", [](RkCollisionWriter& w) { w.nodes.back().refs[0] = 6; },
         fixed("rk collision: leaf references no polygon")},
        {"reference past the table", [](RkCollisionWriter& w) { w.nodes.back().refs[0] = 37; },
         fixed("rk collision: leaf references no polygon")},
        {"negative count reads as none",
         [](RkCollisionWriter& w) {
             // With a negative count the bad reference 6 is never read.
             w.nodes.back().refs = {6};
             w.nodes.back().count = -1;
         },
         fixed("(no error)")},
        {"root is a leaf",
         [](RkCollisionWriter& w) {
             w.nodes.clear();
             w.leaf({0, 1, 2});
         },
         fixed("(no error)")},
    };
    for (const Case& c : cases) {
        // Every row starts from a fresh block, and its expected error is computed from the changed
        // writer, because sizes and offsets depend on the change.
        RkCollisionWriter w = smallBlock();
        c.change(w);
        EXPECT_EQ(errorOf([&] { read(w.write()); }), c.error(w)) << c.name;
    }
}

TEST(RkCollisionTables, ThirtyTwoByteBlockHasNoRootNode) {
    RkCollisionWriter w;
    w.rootSize = 64;
    // With no nodes the block is only the 32-byte header, so reading the 20-byte root node at 0x20
    // fails.
    EXPECT_EQ(errorOf([&] { read(w.write()); }), "rk collision: 20 bytes at 0x20 past end 0x20");
}

}  // namespace
}  // namespace tn::game
