// Octree models, rigid props, block lookups and the colour adjustment.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/error.h"
#include "scene/rk/colour_adjust.h"
#include "scene/rk/models.h"
#include "support/byte_writer.h"
#include "support/error_text.h"
#include "support/rk_level_writer.h"

namespace tn {
namespace {

using test::RkOctreePoint;
using test::RkOctreePrim;
using test::RkOctreeWriter;

// Builds a minimal scene and build context: three 32x16 textures named after TIM ids 5, 6 and 7,
// of which only the middle one has transparent pixels, and texture link 9, which cycles texture
// slots 0 and 1 and is currently on frame 1. ctx.timSlots maps the TIM ids to those slots and
// ctx.linkSlots maps link 9 to link index 0. ctx.scene points at this object's own scene, so a
// copied Fixture would still write into the original's scene.
struct Fixture {
    Scene scene;
    RkBuildContext ctx;
    Fixture() {
        scene.level = "L";
        for (int i = 0; i < 3; ++i) {
            Texture t;
            t.name = fmt::format("L/tex/{}", 5 + i);
            t.width = 32;
            t.height = 16;
            t.hasTransparent = i == 1;
            scene.textures.push_back(t);
        }
        TextureLink link;
        link.id = 9;
        link.frameSlots = {0, 1};
        link.currentFrame = 1;
        scene.textureLinks.push_back(link);
        ctx.scene = &scene;
        ctx.timSlots = {{5, 0}, {6, 1}, {7, 2}};
        ctx.linkSlots = {{9, 0}};
    }
    // Parses into the fixture's scene with a default-constructed transform unless one is given.
    // The name, "world1" by default, prefixes every mesh name and every node-level error message.
    void octree(const std::vector<std::uint8_t>& b, const RkTransform& t = {},
                const std::string& name = "world1") {
        parseOctreeModel(ctx, b.data(), b.size(), t, name);
    }
    // errorOf returns the thrown message, or "(no error)" when the parse succeeds, as the depth-16
    // case expects.
    std::string octreeError(const std::vector<std::uint8_t>& b) {
        return test::errorOf([&] { octree(b); });
    }
};

// Default flags A 0x24 give a plain valid triangle. The counting test shows that dropping 0x04 or
// adding 0x40 makes a primitive invalid, and adding 0x08 makes it a quad that uses the fourth
// index.
RkOctreePrim prim(std::uint16_t tex, std::array<std::uint8_t, 4> index, std::uint8_t flagsA = 0x24,
                  std::uint8_t flagsB = 0) {
    RkOctreePrim p;
    p.texture = tex;
    p.index = index;
    p.flagsA = flagsA;
    p.flagsB = flagsB;
    return p;
}

// Two leaves hang under one branch root, at child slots 0 and 5. Opaque faces on the same texture
// merge across leaves into one mesh: the plain triangles of leaf A and leaf B give six vertices.
// Each leaf's semi-transparent faces get a mesh of their own, and so does the double-sided quad.
TEST(RkOctree, LeafPointsPrimitivesAndMeshes) {
    RkOctreeWriter w;
    const auto root = w.branch();
    RkOctreePrim quad = prim(5, {0, 1, 2, 3}, 0x24 | 0x08 | 0x10, 0x10);
    quad.colours = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}};
    quad.uv = {{{0, 0}, {255, 0}, {255, 255}, {0, 255}}};
    // Flag 0x02 makes the face semi-transparent; with page 0 the mesh is expected to have blend 2
    // and vertex alpha 128.
    RkOctreePrim semi = prim(5, {0, 1, 2, 0}, 0x24 | 0x02);
    semi.page = 0 << 5;
    // Only the first colour is set, and the semi-transparent mesh is expected to carry it on every
    // vertex.
    semi.colours[0] = {50, 60, 70};
    const auto leafA =
        w.leaf({{10, 20, 30}, {-1, -2, -3}, {100, 0, 0}, {0, 0, 100}}, {quad, semi, prim(5, {0, 1, 2, 0})});
    const auto leafB = w.leaf({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {prim(5, {2, 1, 0, 0}), semi});
    w.setChild(root, 0, leafA);
    w.setChild(root, 5, leafB);
    Fixture f;
    // The transform scales game x by 2 and offsets by (1000, 10, -5) around the axis flip; the
    // worked point below shows the order.
    RkTransform t;
    t.sx = 2.0f;
    t.tx = 1000.0f;
    t.ty = 10.0f;
    t.tz = -5.0f;
    f.octree(w.write(), t);

    Scene& s = f.scene;
    // The expected order matches first use: the quad, leaf A's semi-transparent bucket, the shared
    // opaque bucket, then leaf B's semi-transparent bucket.
    ASSERT_EQ(s.worldMeshes.size(), 4u);
    EXPECT_EQ(s.worldMeshes[0].name, "world1/tex0/2s");
    EXPECT_EQ(s.worldMeshes[1].name, "world1/tex0");  // semi-transparent, leaf A's own bucket
    EXPECT_EQ(s.worldMeshes[2].name, "world1/tex0");  // opaque: shared by both leaves
    EXPECT_EQ(s.worldMeshes[3].name, "world1/tex0");  // semi-transparent of leaf B
    EXPECT_EQ(s.worldMeshes[2].vertices.size(), 6u);
    EXPECT_EQ(s.worldMeshes[1].blend, 2);
    EXPECT_EQ(s.worldMeshes[1].vertices[0].a, 128);
    EXPECT_EQ(s.worldMeshes[1].vertices[2].r, 50);  // one colour for all
    EXPECT_EQ(s.worldMeshes[0].doubleSided, 1);
    EXPECT_EQ(s.worldMeshes[0].linkIndex, -1);
    EXPECT_EQ(s.worldMeshes[0].group, -1);

    const ModelMesh& q = s.worldMeshes[0];
    ASSERT_EQ(q.vertices.size(), 4u);
    // (10, 20, 30) -> X = 20, Z = 30 -> (1020, -(20 + 10), -(30 - 5))
    EXPECT_EQ(q.vertices[0].x, 1020.0f);
    EXPECT_EQ(q.vertices[0].y, -30.0f);
    EXPECT_EQ(q.vertices[0].z, -25.0f);
    EXPECT_EQ(q.vertices[3].g, 11);
    // u 255 on the 32-wide texture is expected at the centre of texel 31, and v 255 on the 16-high
    // texture at the centre of row 15.
    EXPECT_FLOAT_EQ(q.vertices[1].u, 31.5f / 32.0f);
    EXPECT_FLOAT_EQ(q.vertices[1].v, 15.5f / 16.0f);
    // The quad 0,1,2,3 is split into triangles 0,2,1 and 1,2,3.
    EXPECT_EQ(q.indices, (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3}));
    // Five primitives, three in leaf A and two in leaf B, make six triangles because the quad
    // counts twice.
    EXPECT_EQ(s.primitiveCount, 5u);
    EXPECT_EQ(s.triangleCount, 6u);
    EXPECT_EQ(s.octreeVisits, 5u);
    EXPECT_EQ(f.ctx.modelCounter, 3);  // the model and two leaves
}

// Faces that are invalid, use unknown texture ids, use texture links, use a far vertex or lie in
// tree C are each tallied. Only the valid quad and the leaf's link-9 triangle are drawn, so
// primitiveCount is 2 and there are two meshes.
TEST(RkOctree, CountsWhatItDoesNotDraw) {
    RkOctreeWriter w;
    const std::vector<RkOctreePrim> prims = {
        prim(5, {0, 1, 2, 0}, 0x20),        // 0x04 missing: invalid
        prim(5, {0, 1, 2, 0}, 0x64),        // 0x40 set: invalid
        prim(5, {0, 1, 2, 0}, 0x24, 0x20),  // triangle with flags B 0x20: invalid
        prim(5, {0, 1, 2, 0}, 0x26, 0x40),  // semi-transparent without UVs: invalid
        prim(5, {0, 1, 2, 3}, 0x2c, 0x20),  // quad with flags B 0x20: valid
        prim(0x77, {0, 1, 2, 0}),           // unknown texture
        prim(0x77, {0, 1, 2, 0}),
        prim(0x66, {0, 1, 2, 0}),
        prim(9, {0, 1, 2, 0}),  // texture link
        prim(5, {0, 4, 2, 0}),  // a far vertex
    };
    // Point 4 sits at y -32768. Only the last primitive uses it, and that is the one
    // farVertexPrimitives counts.
    w.leaf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, -32768, 0}}, prims);
    const auto far =
        w.leaf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {prim(9, {0, 1, 2, 0}), prim(0x55, {0, 1, 2, 0})});
    // Tree C's two faces are counted in farLodFaces, linkFaces and the unknown-texture tallies,
    // but they add no meshes.
    w.treeC(far);
    Fixture f;
    // With inWorldModel set, the four unknown-texture faces are also expected in
    // unknownTextureWorldFaces.
    f.ctx.inWorldModel = true;
    f.octree(w.write());
    Scene& s = f.scene;
    EXPECT_EQ(s.invalidPrimitives, 4);
    EXPECT_EQ(s.octreeVisits, 6u + 2u);
    EXPECT_EQ(s.unknownTextureFaces, 4u);
    EXPECT_EQ(s.unknownTextureWorldFaces, 4u);
    EXPECT_EQ(s.linkFaces, 2u);
    EXPECT_EQ(s.farVertexPrimitives, 1);
    EXPECT_EQ(f.ctx.farLodFaces, 2u);
    // missingIds is a set, so the two 0x77 faces add only one entry.
    EXPECT_EQ(f.ctx.missingIds, (std::set<std::uint32_t>{0x55, 0x66, 0x77}));
    EXPECT_EQ(s.primitiveCount, 2u);
    // Link 9's current frame 1 picks frameSlots[1], which is texture slot 1. That texture is the
    // transparent one, hence blend 1.
    ASSERT_EQ(s.worldMeshes.size(), 2u);
    EXPECT_EQ(s.worldMeshes[1].name, "world1/link9");
    EXPECT_EQ(s.worldMeshes[1].textureIndex, 1);  // the link's current frame
    EXPECT_EQ(s.worldMeshes[1].linkIndex, 0);
    EXPECT_EQ(s.worldMeshes[1].blend, 1);  // a frame of the link has transparent pixels
}

// Each case is parsed by a fresh Fixture; the expected message fixes both the failing offset and
// the block size.
TEST(RkOctree, Errors) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    std::vector<Case> cases;
    // Eleven bytes end the 4-byte header read at 0x8.
    cases.push_back(
        {"short", std::vector<std::uint8_t>(11, 0), "octree model: 4 bytes at offset 0x8 past end (0xb)"});
    // Twenty-four zero bytes hold the whole header, so the failure moves to the 20-byte root node
    // read at 0x18.
    cases.push_back({"no root", std::vector<std::uint8_t>(24, 0),
                     "octree model: 20 bytes at offset 0x18 past end (0x18)"});
    {
        RkOctreeWriter w;
        // A node of kind 2 is rejected, and the message names its offset.
        w.rawNode(2);
        cases.push_back({"kind", w.write(), "world1: octree node 0x18 kind 2"});
    }
    {
        RkOctreeWriter w;
        const auto root = w.branch();
        const auto a = w.branch();
        const auto b = w.branch();
        w.setChild(root, 0, a);
        w.setChild(a, 2, b);
        // Node b points back at a, so a is reached a second time and the message names a's offset.
        // Without this check a cyclic tree would be walked forever.
        w.setChild(b, 3, a);  // back to an ancestor
        cases.push_back({"loop", w.write(), "world1: octree node 0x38 reached twice"});
    }
    {
        RkOctreeWriter w;
        std::size_t prev = w.branch();
        // Eighteen chained branches put the last one at depth 17, where the parse fails.
        // Seventeen, reaching depth 16, still parse.
        for (int i = 0; i < 17; ++i) {
            const std::size_t next = w.branch();
            w.setChild(prev, 0, next);
            prev = next;
        }
        cases.push_back(
            {"deep", w.write(), fmt::format("world1: octree deeper than 16 at 0x{:x}", w.offsetOf(17))});
        RkOctreeWriter ok;
        prev = ok.branch();
        for (int i = 0; i < 16; ++i) {
            const std::size_t next = ok.branch();
            ok.setChild(prev, 0, next);
            prev = next;
        }
        cases.push_back({"16 deep", ok.write(), "(no error)"});
    }
    {
        RkOctreeWriter w;
        // The first primitive is invalid and raises nothing. The second, valid one then fails on
        // index 0 against zero points.
        w.leaf({}, {prim(5, {0, 1, 2, 0}, 0x20), prim(5, {0, 1, 2, 0})});
        cases.push_back({"no points", w.write(), "world1: vertex index 0 >= 0 in primitive at 0x48"});
    }
    {
        RkOctreeWriter w;
        // An unknown texture id does not exempt a face from the vertex index check.
        w.leaf({{0, 0, 0}}, {prim(0x99, {0, 0, 1, 0})});
        cases.push_back(
            {"unknown texture, bad index", w.write(), "world1: vertex index 1 >= 1 in primitive at 0x34"});
    }
    {
        RkOctreeWriter w;
        w.leaf({{0, 0, 0}}, {prim(5, {0, 0, 0, 0})});
        // The primitive's record needs a UV table, so a leaf with none fails and the message names
        // the primitive.
        w.forceNoUvTable = true;
        cases.push_back({"no UV table", w.write(), "world1: primitive at 0x34 needs the absent UV table"});
    }
    {
        RkOctreeWriter w;
        RkOctreePrim p = prim(5, {0, 0, 0, 0});
        // The expected record offset is 0x50 plus uvOffset, and the 12-byte read there runs past
        // the end.
        p.uvOffset = 0xfff0;
        w.leaf({{0, 0, 0}}, {p});
        auto bytes = w.write();
        cases.push_back({"UV record outside", bytes,
                         fmt::format("octree model: 12 bytes at offset 0x{:x} past end (0x{:x})",
                                     0x50 + 0xfff0, bytes.size())});
    }
    {
        RkOctreeWriter w;
        w.leaf({{0, 0, 0}}, {prim(5, {0, 0, 0, 0})});
        auto bytes = w.write();
        // Byte 18 of the leaf at 0x18 is patched to claim two primitives, so the leaf's 64-byte
        // read from 0x2c overruns.
        bytes[24 + 18] = 2;  // claims a second primitive that is not there
        cases.push_back(
            {"leaf outside", bytes,
             fmt::format("octree model: 64 bytes at offset 0x2c past end (0x{:x})", bytes.size())});
    }
    {
        RkOctreeWriter w;
        const auto root = w.branch();
        // Child references count 4-byte units from 0x18, so 0xffff points to 24 + 4 * 0xffff.
        w.setChildRef(root, 7, 0xffff);
        auto bytes = w.write();
        cases.push_back({"child beyond", bytes,
                         fmt::format("octree model: 20 bytes at offset 0x{:x} past end (0x{:x})",
                                     24 + 4 * 0xffff, bytes.size())});
        bytes[0] = 0xff;  // tree B root beyond the block
        bytes[1] = bytes[2] = bytes[3] = 0xff;
        w.setChildRef(root, 7, 0);
        bytes = w.write();
        // The first four bytes, the tree B root, become 0xffffffff. The expected offset is
        // computed in 64 bits, since 24 + 0xffffffff would wrap a 32-bit value.
        bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0xff;
        cases.push_back({"tree B beyond", bytes,
                         fmt::format("octree model: 20 bytes at offset 0x{:x} past end (0x{:x})",
                                     24ull + 0xffffffffull, bytes.size())});
    }
    for (const Case& c : cases) {
        Fixture f;
        EXPECT_EQ(f.octreeError(c.bytes), c.message) << c.name;
    }
}

// The prop has three points and two record groups: group 0 with flags B 0x40, and group 2 with
// flags B 0x80, whose records are 40 bytes as the truncation error shows. The transform scales x
// by 2 and z by 0.5, turns a quarter and moves x by 100.
TEST(RkActorModelProp, TransformAndRecords) {
    test::RkActorMeshWriter w;
    w.objects = {{{10, 0, 0, 0}, {0, 0, 10, 0}, {0, 20, 0, 0}}};
    test::RkActorPrim p;
    p.texture = 5;
    p.index = {0, 1, 2, 0};
    p.flagsB = 0x40;
    test::RkActorPrim wide = p;
    wide.flagsB = 0x80;
    wide.flagsA = 0x02;
    wide.page = 2 << 5;
    wide.uv[0] = {255, 255};
    w.groups[0] = {p};
    w.groups[2] = {wide};
    const auto bytes = w.write();
    Fixture f;
    RkTransform t;
    t.sx = 2.0f;
    t.sz = 0.5f;
    t.tx = 100.0f;
    // 1.5707964f is the float nearest a quarter turn, so cos is not exactly zero and positions are
    // checked to 1e-4.
    t.cos = std::cos(1.5707964f);
    t.sin = std::sin(1.5707964f);
    parseRkActorModel(f.ctx, bytes.data(), bytes.size(), t, "prop1@2c");
    Scene& s = f.scene;
    ASSERT_EQ(s.worldMeshes.size(), 2u);
    EXPECT_EQ(s.worldMeshes[0].name, "prop1@2c/tex0");
    // Group 2's face has flag 0x02 and page 2<<5 and is expected at blend 4, while page 0 in the
    // octree test gave blend 2.
    EXPECT_EQ(s.worldMeshes[1].blend, 4);
    const MeshVertex& v0 = s.worldMeshes[0].vertices[0];
    EXPECT_NEAR(v0.x, 100.0f, 1e-4f);  // (10, 0, 0): X = 20 turned a quarter
    EXPECT_NEAR(v0.z, 20.0f, 1e-4f);   // -(Z cos - X sin)
    const MeshVertex& v1 = s.worldMeshes[0].vertices[1];
    EXPECT_NEAR(v1.x, 105.0f, 1e-4f);  // (0, 0, 10): Z = 5
    EXPECT_EQ(s.worldMeshes[0].vertices[2].y, -20.0f);
    EXPECT_FLOAT_EQ(s.worldMeshes[1].vertices[0].u, 31.5f / 32.0f);
    EXPECT_FLOAT_EQ(s.worldMeshes[1].vertices[0].v, 0.5f / 16.0f);
    EXPECT_EQ(f.ctx.modelCounter, 1);

    // The index width flag must match the record size.
    auto broken = w;
    // Clearing group 2's width flag makes it disagree with that group's record size, and the error
    // names the record's offset.
    broken.groups[2][0].flagsB = 0;
    const auto b2 = broken.write();
    Fixture g;
    EXPECT_EQ(test::errorOf([&] { parseRkActorModel(g.ctx, b2.data(), b2.size(), t, "prop1@2c"); }),
              fmt::format("prop1@2c: primitive at 0x{:x}: index width flag does not match record size",
                          broken.recordAt(2, 0)));
    // A group that claims more records than the block holds.
    auto cut = bytes;
    // Dropping the last byte leaves group 2's single 40-byte record one byte short.
    cut.resize(cut.size() - 1);
    Fixture h;
    EXPECT_EQ(test::errorOf([&] { parseRkActorModel(h.ctx, cut.data(), cut.size(), t, "p"); }),
              fmt::format("actor model: 40 bytes at offset 0x{:x} past end (0x{:x})", w.recordAt(2, 0),
                          cut.size()));
}

// A block reference is two u32s, offset then size. Blocks may be empty and may end exactly at the
// section end (0x20+0 and 0x1f+1 pass), while anything past it fails. The last three cases would
// pass if offset plus size could wrap in 32 bits.
TEST(RkBlocks, BlockMustLieInsideItsSection) {
    const std::vector<std::uint8_t> section(0x20, 0);
    struct Case {
        std::uint32_t offset, size;
        bool ok;
    };
    const Case cases[] = {{0, 0, true},
                          {0, 0x20, true},
                          {0x20, 0, true},
                          {0x1f, 1, true},
                          {0x21, 0, false},
                          {0x1f, 2, false},
                          {0, 0x21, false},
                          {0xffffffff, 0, false},
                          {0x10, 0xffffffff, false},
                          {0xffffffff, 0xffffffff, false}};
    for (const Case& c : cases) {
        test::ByteWriter ref;
        ref.u32(c.offset).u32(c.size);
        if (c.ok) {
            const auto span = rkBlock(section.data(), section.size(), ref.bytes.data(), 3);
            EXPECT_EQ(span.data(), section.data() + c.offset);
            EXPECT_EQ(span.size(), c.size);
        } else {
            EXPECT_EQ(test::errorOf([&] { rkBlock(section.data(), section.size(), ref.bytes.data(), 3); }),
                      fmt::format("block 0x{:x}+0x{:x} outside section 3 (0x20)", c.offset, c.size));
        }
    }
}

// Fetching sections 4 and 1 after section 3 must not move section 3's bytes. The later lookup
// returns the same pointer, so spans handed out earlier stay valid, and an absent section throws.
TEST(RkBlocks, SectionsAreDecodedOnceAndStayPut) {
    test::RkLevelWriter level;
    level.form = test::BzeForm::RkCompressed;
    level.stream.end();
    level.add(3, {1, 2, 3});
    level.add(4, {4});
    const BzeFile file = level.parse();
    RkSectionCache cache(file);
    const auto three = rkSection(cache, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(three.begin(), three.end()), (std::vector<std::uint8_t>{1, 2, 3}));
    rkSection(cache, 4);
    rkSection(cache, 1);
    EXPECT_EQ(rkSection(cache, 3).data(), three.data());
    EXPECT_EQ(test::errorOf([&] { rkSection(cache, 6); }), "buildRkScene: section 6 referenced but absent");
}

// colourAdjust changes three channels in place. Results clamp at 255, factor 0 gives black, and
// factor 1 is not always the identity: 248,0,0 becomes 247,0,0.
TEST(RkColourAdjust, WorkedValues) {
    struct Case {
        std::array<std::uint8_t, 3> in;
        double factor;
        std::array<std::uint8_t, 3> out;
    };
    // Reference values computed with Python's math module in double precision.
    const Case cases[] = {
        {{0, 0, 0}, 3.0, {0, 0, 0}},
        {{100, 100, 100}, 1.0, {100, 100, 100}},
        {{100, 100, 100}, 2.0, {200, 200, 200}},
        {{200, 200, 200}, 2.0, {255, 255, 255}},
        {{248, 0, 0}, 1.0, {247, 0, 0}},
        {{10, 200, 40}, 1.0, {9, 200, 39}},
        {{40, 60, 200}, 1.5, {59, 89, 255}},
        {{200, 30, 150}, 1.0, {200, 29, 149}},
        {{255, 128, 0}, 0.5, {127, 63, 0}},
        {{16, 8, 248}, 1.2, {19, 9, 255}},
        {{248, 248, 0}, 1.0, {248, 247, 0}},
        {{90, 10, 10}, 0.0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // colourAdjust writes in place, so each case works on a copy of its input.
        std::array<std::uint8_t, 3> v = c.in;
        colourAdjust(v.data(), c.factor);
        EXPECT_EQ(v, c.out) << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]) << " x "
                            << c.factor;
    }
}

}  // namespace
}  // namespace tn
