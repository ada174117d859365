/*
 * Tests the ORL model decoder in scene form and model form, the sprite-model parser and the
 * texture-use collector against blocks built by the test writers. Section gives each test its own
 * in-memory section 4, Scene and decode context. Its texture and link methods register ids in the
 * context's slot maps, place appends encoded blocks at four-byte-aligned offsets, and parse or
 * parseRef runs parseOrlModel on one placed block. Results are read back from the scene's meshes
 * and counters, from an ActorModel, or as the exact text of the error a bad block raises.
 */
#include "scene/orl/models.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "data/error.h"
#include "data/level_script.h"
#include "scene/orl/sprite_model.h"
#include "support/error_text.h"
#include "support/level_script_writer.h"
#include "support/orl_level_writer.h"

namespace tn {
namespace {

using test::OrlModelBlock;
using test::OrlObject;
using test::OrlPrim;
using test::OrlPrimitiveStream;
using test::OrlVertex;

// Section 4 in memory with a decode context over a scene.
struct Section {
    Scene scene;
    // Declared after scene because members are built in declaration order, so ctx is constructed
    // from a Scene that already exists.
    OrlDecodeContext ctx{scene};
    // With these eight bytes in front, the first place call returns offset 8.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(8, 0xee);  // blocks never start at 0

    // Pads the section to a multiple of four before appending, so every returned offset is
    // aligned. For example, after a 10-byte block at offset 8 the size is 18, so the next block
    // starts at 20; the returned length is the block's own size without padding.
    test::OrlBlockRef place(const std::vector<std::uint8_t>& block) {
        while (bytes.size() % 4)
            bytes.push_back(0);
        test::OrlBlockRef ref{static_cast<std::uint32_t>(bytes.size()),
                              static_cast<std::uint32_t>(block.size())};
        bytes.insert(bytes.end(), block.begin(), block.end());
        return ref;
    }
    // Gives the id the next scene texture index, so the first texture registered in a Section is
    // index 0. Mesh names such as "m/tex0" use this index, not the id.
    void texture(std::uint32_t id, int w, int h, bool transparent = false) {
        Texture t;
        t.width = w;
        t.height = h;
        t.hasTransparent = transparent;
        ctx.textureSlots[id] = static_cast<std::int32_t>(scene.textures.size());
        scene.textures.push_back(t);
    }
    // The frame slots are scene texture indices, not ids, and currentFrame picks one of them; the
    // first link registered gets link index 0.
    void link(std::uint32_t id, std::vector<std::int32_t> frames, std::uint32_t current = 0) {
        TextureLink l;
        l.id = id;
        l.frameSlots = std::move(frames);
        l.currentFrame = current;
        ctx.linkSlots[id] = static_cast<std::int32_t>(scene.textureLinks.size());
        scene.textureLinks.push_back(l);
    }
    // Decodes a block in scene form (or model form when `model` is given).
    std::uint32_t parse(const OrlModelBlock& block, bool world = false, ActorModel* model = nullptr,
                        OrlTransform t = {}, std::uint32_t objectNumber = 0, std::string label = "m") {
        // Each call places a fresh copy of the block at the end of the section before decoding it.
        return parseRef(place(block.write()), world, model, t, objectNumber, label);
    }
    // Sets ctx.model only for this call, so a null model means scene form and the next call starts
    // in scene form again. The value returned is objectNumber as it stands after parseOrlModel;
    // the world-mode test expects it to grow from 7 to 9 over two cells.
    std::uint32_t parseRef(test::OrlBlockRef ref, bool world = false, ActorModel* model = nullptr,
                           OrlTransform t = {}, std::uint32_t objectNumber = 0, std::string label = "m") {
        ctx.model = model;
        parseOrlModel(ctx, bytes.data(), bytes.size(), ref.offset, ref.length, t, objectNumber, world, label);
        ctx.model = nullptr;
        return objectNumber;
    }
};

using test::errorOf;

// Vertex i sits at (i+1, 10(i+1), 100(i+1)) with slot i and no sharing, so vertex 3 is (4, 40,
// 400). Decoded meshes negate y and z, giving (4, -40, -400).
std::vector<OrlVertex> fourVertices() {
    std::vector<OrlVertex> v;
    for (int i = 0; i < 4; ++i)
        v.push_back({static_cast<float>(i + 1), static_cast<float>(10 * (i + 1)),
                     static_cast<float>(100 * (i + 1)), static_cast<std::uint16_t>(i), false});
    return v;
}

// One object whose stream is a single group of the given records, over fourVertices unless other
// vertices are given.
OrlModelBlock oneGroup(const std::vector<OrlPrim>& prims, std::vector<OrlVertex> vertices = fourVertices()) {
    OrlPrimitiveStream s;
    s.group(prims);
    return test::orlSingleObject(std::move(vertices), s);
}

// Every drawn type, checked against the layout as the format lists it.
struct TypeCase {
    // The columns give, for each type byte: its corner count, whether the record carries its own
    // UVs, whether it names a texture, and whether each corner has its own colour rather than one
    // colour for all.
    std::uint8_t type;
    unsigned vertices;
    bool uv;
    bool textured;
    bool perVertexColour;
};
// Types without UVs fall back to fixed corner coordinates, and untextured types build meshes with
// texture index -1 and name "tex-1".
constexpr TypeCase kTypes[] = {
    {0x34, 3, true, true, false},  {0x38, 4, true, true, false},  {0x3c, 3, true, true, true},
    {0x40, 4, true, true, true},   {0x48, 3, false, false, true}, {0x4a, 3, false, true, true},
    {0x4c, 4, false, false, true}, {0x4e, 4, false, true, true},
};

TEST(OrlPrimitives, EveryDrawnTypeDecodesItsFields) {
    // A shuffled order makes each vertex check that positions are fetched through the record's
    // indices, not by place in the list.
    const std::array<std::uint16_t, 4> order = {3, 1, 2, 0};
    // Corner UVs used by types without their own: vertex 0 (0,1), 1 (1,1), 2 (0,0), 3 (1,0).
    const float corner[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << int(c.type));
        Section s;
        s.texture(5, 4, 2);
        OrlPrim p;
        p.type = c.type;
        p.vertices = order;
        p.uv = {{{10, 20}, {30, 40}, {50, 60}, {70, 80}}};
        p.texture = 5;
        p.colours = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}};
        s.parse(oneGroup({p}));
        ASSERT_EQ(s.scene.worldMeshes.size(), 1u);
        const ModelMesh& m = s.scene.worldMeshes[0];
        EXPECT_EQ(m.name, c.textured ? "m/tex0" : "m/tex-1");
        EXPECT_EQ(m.textureIndex, c.textured ? 0 : -1);
        EXPECT_EQ(m.blend, 0);
        EXPECT_EQ(m.group, -1);
        ASSERT_EQ(m.vertices.size(), c.vertices);
        // Untextured records are checked against a 1×1 size, for which both formulas below give
        // 0.5.
        const float w = c.textured ? 4.0f : 1.0f, h = c.textured ? 2.0f : 1.0f;
        for (unsigned i = 0; i < c.vertices; ++i) {
            const MeshVertex& v = m.vertices[i];
            const float k = static_cast<float>(order[i] + 1);
            EXPECT_EQ(v.x, k);
            EXPECT_EQ(v.y, -10 * k);
            EXPECT_EQ(v.z, -100 * k);
            const float u = c.uv ? p.uv[i][0] / 255.0f : corner[i][0];
            const float vv = c.uv ? p.uv[i][1] / 255.0f : corner[i][1];
            // UVs are inset by half a texel and v is flipped. With w = 4 and u = 1, ((4-1)·1 +
            // 0.5)/4 = 0.875; with h = 2 and v = 0, ((1-0)·1 + 0.5)/2 = 0.75.
            EXPECT_FLOAT_EQ(v.u, ((w - 1) * u + 0.5f) / w);
            EXPECT_FLOAT_EQ(v.v, ((1 - vv) * (h - 1) + 0.5f) / h);
            // Flat-coloured types give every vertex the record's first colour.
            const auto& col = p.colours[c.perVertexColour ? i : 0];
            EXPECT_EQ(v.r, col[0]);
            EXPECT_EQ(v.g, col[1]);
            EXPECT_EQ(v.b, col[2]);
            EXPECT_EQ(v.a, 255);
        }
        // Triangles keep the winding 0, 2, 1 and a quad adds 1, 2, 3, so a quad counts as two
        // triangles and a triangle as one.
        std::vector<std::uint32_t> tris = {0, 2, 1};
        if (c.vertices == 4)
            tris.insert(tris.end(), {1, 2, 3});
        EXPECT_EQ(m.indices, tris);
        EXPECT_EQ(s.scene.primitiveCount, 1u);
        EXPECT_EQ(s.scene.triangleCount, c.vertices - 2u);
    }
}

TEST(OrlPrimitives, UntexturedRecordSamplesTheMiddle) {
    Section s;
    OrlPrim p;
    p.type = 0x4c;
    p.vertices = {0, 1, 2, 3};
    s.parse(oneGroup({p}));
    for (const MeshVertex& v : s.scene.worldMeshes.at(0).vertices) {
        EXPECT_EQ(v.u, 0.5f);
        EXPECT_EQ(v.v, 0.5f);
    }
}

// Flag 0x08 turns on semi-transparency, and bits 5 and 6 of tpage pick the mode. Mode 0 gives
// blend 2 with alpha 128, mode 1 gives 3, mode 2 gives 4, and mode 3 gives blend 3 with alpha 64.
// Without 0x08 the blend is 0, or 1 when the texture has transparent pixels.
TEST(OrlPrimitives, SemiTransparencyModesAndCutout) {
    struct Case {
        std::uint8_t flags, tpage;
        bool transparentTexture;
        std::uint8_t blend, alpha;
    };
    // In the last case 0xbf >> 5 is 5 and 5 & 3 is 1, so mode 1 gives blend 3, and this wins over
    // the texture's transparent pixels.
    const Case cases[] = {
        {0x08, 0 << 5, false, 2, 128}, {0x08, 1 << 5, false, 3, 255}, {0x08, 2 << 5, false, 4, 255},
        {0x08, 3 << 5, false, 3, 64},  {0x00, 3 << 5, false, 0, 255}, {0x00, 0, true, 1, 255},
        {0x08, 0xbf, true, 3, 255},  // only bits 5-6 count
    };
    for (const Case& c : cases) {
        Section s;
        s.texture(9, 2, 2, c.transparentTexture);
        OrlPrim p;
        p.type = 0x34;
        p.flags = c.flags;
        p.tpage = c.tpage;
        p.texture = 9;
        p.vertices = {0, 1, 2, 0};
        s.parse(oneGroup({p}));
        const ModelMesh& m = s.scene.worldMeshes.at(0);
        EXPECT_EQ(m.blend, c.blend) << int(c.flags) << " " << int(c.tpage);
        EXPECT_EQ(m.vertices[0].a, c.alpha);
    }
}

// Meshes are split by texture and double-sidedness. The two records on texture index 0 in the
// first group share one mesh, and the second quad's indices are offset by its four vertices (4, 6,
// 5, 5, 6, 7). The second group's first record has flag 0x02, so that group's record b goes to
// "m/tex1/2s" apart from the single-sided "m/tex1".
TEST(OrlPrimitives, MeshesSplitByKeyAndShareOtherwise) {
    Section s;
    s.texture(1, 2, 2);
    s.texture(2, 2, 2);
    OrlPrim a;
    a.type = 0x38;
    a.texture = 1;
    a.vertices = {0, 1, 2, 3};
    OrlPrim b = a;
    b.texture = 2;
    OrlPrim c = a;
    c.flags = 0x02;  // double-sided: taken from the group's first record
    OrlPrimitiveStream st;
    st.group({a, b, a}).group({c, b});
    s.parse(test::orlSingleObject(fourVertices(), st));
    ASSERT_EQ(s.scene.worldMeshes.size(), 4u);
    EXPECT_EQ(s.scene.worldMeshes[0].name, "m/tex0");
    EXPECT_EQ(s.scene.worldMeshes[0].vertices.size(), 8u);
    EXPECT_EQ(s.scene.worldMeshes[0].indices,
              (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7}));
    EXPECT_EQ(s.scene.worldMeshes[1].name, "m/tex1");
    EXPECT_EQ(s.scene.worldMeshes[2].name, "m/tex0/2s");
    EXPECT_EQ(s.scene.worldMeshes[2].doubleSided, 1);
    EXPECT_EQ(s.scene.worldMeshes[3].name, "m/tex1/2s");
    // Five records, all quads, give ten triangles.
    EXPECT_EQ(s.scene.primitiveCount, 5u);
    EXPECT_EQ(s.scene.triangleCount, 10u);
}

// Link 40's current frame is 1, which is texture slot 1 (8×4, with transparent pixels), so the
// mesh takes that index, blend 1 and width: vertex 0's corner u of 0 becomes 0.5/8. Records naming
// the unregistered ids 77, 66 and 77 make no mesh and add no primitive, but each counts as an
// unknown face. Since world is true they count as world faces too, while the id set keeps two
// entries.
TEST(OrlPrimitives, UnknownIdsAreCountedAndLinksTakeTheirCurrentFrame) {
    Section s;
    s.texture(1, 2, 2);
    s.texture(2, 8, 4, true);
    s.link(40, {0, 1}, 1);
    OrlPrim linked;
    linked.type = 0x4a;
    linked.texture = 40;
    linked.vertices = {0, 1, 2};
    OrlPrim unknown = linked;
    unknown.texture = 77;
    OrlPrim unknown2 = linked;
    unknown2.texture = 66;
    s.parse(oneGroup({linked, unknown, unknown2, unknown}), true);
    ASSERT_EQ(s.scene.worldMeshes.size(), 1u);
    const ModelMesh& m = s.scene.worldMeshes[0];
    EXPECT_EQ(m.name, "m/link40");
    EXPECT_EQ(m.textureIndex, 1);
    EXPECT_EQ(m.linkIndex, 0);
    EXPECT_EQ(m.blend, 1);                       // a frame texture has transparent pixels
    EXPECT_FLOAT_EQ(m.vertices[0].u, 0.5f / 8);  // sized by the current frame's texture
    EXPECT_EQ(s.scene.linkFaces, 1u);
    EXPECT_EQ(s.scene.unknownTextureFaces, 3u);
    EXPECT_EQ(s.scene.unknownTextureWorldFaces, 3u);
    EXPECT_EQ(s.ctx.unknownIds, (std::set<std::uint32_t>{66, 77}));
    EXPECT_EQ(s.scene.primitiveCount, 1u);
}

// With four vertices, index 3 is the last valid one. Index 4 fails with a message naming the
// primitive's offset, which the layout records when the block is written.
TEST(OrlModel, VertexIndexAtTheListLengthFails) {
    Section s;
    OrlPrim p;
    p.type = 0x48;
    p.vertices = {0, 1, 3};
    EXPECT_NO_THROW(s.parse(oneGroup({p})));
    p.vertices = {0, 4, 3};
    const auto block = oneGroup({p});
    test::OrlModelLayout lay;
    block.write(&lay);
    EXPECT_EQ(errorOf([&] { s.parse(block); }),
              fmt::format("m: vertex index 4 >= 4 in primitive at 0x{:x}", lay.primitivesAt[0]));
}

// In model form, vertices go to numbered slots. Object a's slot 1 (2, 4, 6) and object b's slot 1
// (4, 8, 10) are both shared, so slot 1 ends as their mean (3, 6, 8), negated in y and z. Slot 3
// is the highest one written, so pointSlots is 4; the primitive indexes slots 0, 1 and 2, and
// slots 0 and 2 are never written.
TEST(OrlModel, SharedVerticesAverageAndUnwrittenSlotsStayZero) {
    Section s;
    ActorModel model;
    OrlModelBlock block;
    OrlObject a, b;
    a.vertices = {{2, 4, 6, 1, true}, {1, 1, 1, 3, false}};
    b.vertices = {{4, 8, 10, 1, true}};
    OrlPrim p;
    p.type = 0x48;
    p.vertices = {0, 1, 2};
    b.primitives.group({p});
    block.objects = {a, b};
    s.parse(block, false, &model);
    EXPECT_EQ(model.pointSlots, 4u);
    ASSERT_EQ(model.objects.size(), 2u);
    ASSERT_EQ(model.objects[0].size(), 2u);
    EXPECT_EQ(model.objects[0][0].slot, 1);
    EXPECT_EQ(model.objects[0][0].shared, 1);
    EXPECT_EQ(model.objects[0][1].slot, 3);
    EXPECT_EQ(model.objects[1][0].x, 4.0f);
    ASSERT_EQ(model.meshes.size(), 1u);
    const ActorModelMesh& m = model.meshes[0];
    EXPECT_EQ(m.name, "m/obj1/tex-1");
    EXPECT_EQ(m.objectIndex, 1u);
    EXPECT_EQ(m.vertexSlots, (std::vector<std::uint16_t>{0, 1, 2}));
    EXPECT_EQ(m.vertices[0].x, 0.0f);  // slot 0: no vertex wrote it
    EXPECT_EQ(m.vertices[1].x, 3.0f);  // (2 + 4) / 2
    EXPECT_EQ(m.vertices[1].y, -6.0f);
    EXPECT_EQ(m.vertices[1].z, -8.0f);
    EXPECT_EQ(s.scene.primitiveCount, 0u);  // model form counts nothing
}

// A shared write into an empty slot takes its own value (5, not the mean of 5 and zero), while
// plain writes replace: slot 1 gets 7 and then 9.
TEST(OrlModel, FirstSharedWriteTakesItsOwnPositionAndPlainWritesReplace) {
    Section s;
    ActorModel model;
    OrlModelBlock block;
    OrlObject a;
    a.vertices = {{5, 0, 0, 0, true}, {7, 0, 0, 1, false}, {9, 0, 0, 1, false}};
    OrlPrim p;
    p.type = 0x48;
    p.vertices = {0, 1, 0};
    a.primitives.group({p});
    block.objects = {a};
    s.parse(block, false, &model);
    EXPECT_EQ(model.meshes.at(0).vertices[0].x, 5.0f);
    EXPECT_EQ(model.meshes.at(0).vertices[1].x, 9.0f);
}

// In world mode each cell starts a new mesh name, first "cell1" then "cell2", and the returned
// number grows from 7 to 9 over the two cells. ctx.group 3 is checked on the mesh after the second
// cell, whose flag is 0x04, and world quads go into quadGroups[3]. Corner 3 is vertex 3 (4, 40,
// 400), with tx 100 added to x and with y and z negated.
TEST(OrlModel, WorldModeCountsCellsAndCollectsQuads) {
    Section s;
    s.scene.quadGroups.resize(4);
    s.ctx.group = 3;
    OrlPrimitiveStream st;
    OrlPrim p;
    p.type = 0x48;
    p.vertices = {0, 1, 2};
    st.group({p})
        .cell()
        .group({p})
        .worldQuad({0, 1, 2, 3}, 0x1111, 0x2222)
        .worldQuad({0, 1, 2, 4}, 1, 2)
        .cell(0x04);
    st.group({p});
    OrlTransform t;
    t.tx = 100;
    const std::uint32_t cells =
        s.parse(test::orlSingleObject(fourVertices(), st), true, nullptr, t, 7, "world1");
    EXPECT_EQ(cells, 9u);
    EXPECT_EQ(s.scene.cellCount, 2);
    ASSERT_EQ(s.scene.worldMeshes.size(), 3u);
    EXPECT_EQ(s.scene.worldMeshes[0].name, "world1/tex-1");
    EXPECT_EQ(s.scene.worldMeshes[1].name, "world1/cell1/tex-1");
    EXPECT_EQ(s.scene.worldMeshes[2].name, "world1/cell2/tex-1");
    EXPECT_EQ(s.scene.worldMeshes[2].group, 3);
    ASSERT_EQ(s.scene.quadGroups[3].quads.size(), 1u);  // the second names vertex 4: dropped
    const WorldQuad& q = s.scene.quadGroups[3].quads[0];
    EXPECT_EQ(q.valueA, 0x1111);
    EXPECT_EQ(q.valueB, 0x2222);
    EXPECT_EQ(q.corners[3], (std::array<float, 3>{104, -40, -400}));
    EXPECT_EQ(s.scene.unknownTextureWorldFaces, 0u);
}

// Outside world mode the cell is not counted, and the quad, the skipped single record and the
// skipped group are all passed over. The group after them still decodes into "m/tex-1".
TEST(OrlModel, QuadsWithoutAGroupAndCellsOutsideWorldModeAreSkipped) {
    Section s;
    OrlPrimitiveStream st;
    st.cell().worldQuad({0, 1, 2, 3}, 1, 2).skippedSingle(0x08, 56).skippedGroup(0x30, 2, 36);
    OrlPrim p;
    p.type = 0x48;
    st.group({p});
    s.parse(test::orlSingleObject(fourVertices(), st));
    EXPECT_EQ(s.scene.cellCount, 0);
    EXPECT_EQ(s.scene.primitiveCount, 1u);
    EXPECT_EQ(s.scene.worldMeshes.at(0).name, "m/tex-1");
}

// Object a's vertex block replaces its list from that point on, so its group uses (7, 8, 9), (1,
// 1, 1) and (2, 2, 2), with y and z negated. Object b's group reads the model block's vertex list
// again, as its first x of 1 shows.
TEST(OrlModel, VertexBlockIsActiveForTheRestOfItsObject) {
    Section s;
    OrlModelBlock block;
    OrlPrim p;
    p.type = 0x48;
    p.vertices = {0, 1, 2};
    OrlObject a;
    a.vertices = fourVertices();
    a.primitives.vertexBlock({{7, 8, 9}, {1, 1, 1}, {2, 2, 2}}).group({p});
    OrlObject b;
    b.primitives.group({p});
    block.objects = {a, b};
    s.parse(block);
    const auto& v = s.scene.worldMeshes.at(0).vertices;
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 7.0f);
    EXPECT_EQ(v[0].y, -8.0f);
    EXPECT_EQ(v[3].x, 1.0f);  // the next object is back on the block's list
}

// cos 0 with sin 1 makes a quarter turn: scaled z feeds x, scaled x feeds z with its sign flipped,
// and y is only scaled and moved.
TEST(OrlModel, PropTransformScalesTurnsAndMoves) {
    Section s;
    OrlPrim p;
    p.type = 0x48;
    p.vertices = {0, 1, 2};
    OrlTransform t;
    t.sx = 2;
    t.sy = 3;
    t.sz = 4;
    t.tx = 10;
    t.ty = 20;
    t.tz = 30;
    t.cos = 0;
    t.sin = 1;
    s.parse(oneGroup({p}, {{1, 1, 1, 0, false}, {0, 0, 0, 1, false}, {0, 0, 0, 2, false}}), false, nullptr, t,
            0x80000001u, "prop1");
    const MeshVertex& v = s.scene.worldMeshes.at(0).vertices[0];
    // (2*1*0 + 4*1*1 + 10, -(3*1 + 20), -(4*1*0 - 2*1*1 + 30))
    EXPECT_EQ(v.x, 14.0f);
    EXPECT_EQ(v.y, -23.0f);
    EXPECT_EQ(v.z, -28.0f);
}

// Each bad block is placed beside the good one, and the range cases use the section's final size.
// ref.offset + size runs past it, size + 1 starts past it, and 0xffffffff + 0xffffffff is reported
// as given rather than wrapping.
TEST(OrlModel, Failures) {
    Section s;
    OrlPrim p;
    p.type = 0x48;
    const auto good = oneGroup({p});
    const auto ref = s.place(good.write());

    OrlModelBlock badMagic = good;
    badMagic.magic = 0x40;
    const auto badMagicRef = s.place(badMagic.write());

    OrlPrimitiveStream empty;
    empty.raw(std::vector<std::uint8_t>{0, 0, 0, 0x34}, 1);
    const auto emptyRef = s.place(test::orlSingleObject(fourVertices(), empty).write());
    OrlPrimitiveStream emptySkipped;
    emptySkipped.raw(std::vector<std::uint8_t>{0, 0, 0, 0x30}, 1);
    const auto emptySkippedRef = s.place(test::orlSingleObject({}, emptySkipped).write());
    OrlPrimitiveStream unknown;
    unknown.raw(std::vector<std::uint8_t>{1, 0, 0, 0x50}, 1);
    const auto unknownRef = s.place(test::orlSingleObject({}, unknown).write());
    OrlPrimitiveStream vblock;
    vblock.vertexBlock({{1, 2, 3}});
    const auto vblockRef = s.place(test::orlSingleObject({}, vblock).write());
    OrlModelBlock manyObjects = good;
    manyObjects.objectCount = 0xffffffffu;
    const auto manyRef = s.place(manyObjects.write());

    const std::uint64_t size = s.bytes.size();
    ActorModel model;
    struct Case {
        test::OrlBlockRef ref;
        ActorModel* model;
        std::string message;
    };
    // The empty group in a four-vertex object lies at 12 + 28 + 64: the 12-byte header, one
    // 28-byte object record and four 16-byte vertices; with no vertices it lies at 0x28. The
    // object-count case needs 28 × 0xffffffff bytes from 0xc, computed in 64 bits so the total
    // does not wrap.
    const Case cases[] = {
        {{ref.offset, static_cast<std::uint32_t>(size)},
         nullptr,
         fmt::format("model 0x{:x}+0x{:x} outside section 4 (0x{:x})", ref.offset, size, size)},
        {{static_cast<std::uint32_t>(size + 1), 0},
         nullptr,
         fmt::format("model 0x{:x}+0x0 outside section 4 (0x{:x})", size + 1, size)},
        {{0xffffffffu, 0xffffffffu},
         nullptr,
         fmt::format("model 0xffffffff+0xffffffff outside section 4 (0x{:x})", size)},
        {badMagicRef, nullptr, fmt::format("model 0x{:x}: magic 0x40", badMagicRef.offset)},
        {{ref.offset, 3}, nullptr, "model: 4 bytes at offset 0x0 past end (0x3)"},
        {emptyRef, nullptr,
         fmt::format("model 0x{:x}: empty primitive group at 0x{:x}", emptyRef.offset, 12 + 28 + 64)},
        {emptySkippedRef, nullptr,
         fmt::format("model 0x{:x}: empty primitive group at 0x28", emptySkippedRef.offset)},
        {unknownRef, nullptr,
         fmt::format("model 0x{:x}: unknown primitive type 0x50 at 0x28", unknownRef.offset)},
        {vblockRef, &model, fmt::format("actor model 0x{:x}: vertex block unsupported", vblockRef.offset)},
        {manyRef, nullptr,
         fmt::format("model: {} bytes at offset 0xc past end (0x{:x})", 28ull * 0xffffffffu, manyRef.length)},
    };
    // Each case decodes in scene form unless it gives a model. Only the vertex-block case uses
    // model form, which refuses vertex blocks.
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { s.parseRef(c.ref, false, c.model); }), c.message);
}

// The two 28-byte records are read as one 56-byte group, so cutting the last byte fails at the
// group's start, 12 + 28 + 64, and not inside the second record.
TEST(OrlModel, TruncatedGroupFailsWithTheReadersMessage) {
    Section s;
    OrlPrim p;
    p.type = 0x38;
    auto bytes = oneGroup({p, p}).write();
    bytes.resize(bytes.size() - 1);
    const auto ref = s.place(bytes);
    EXPECT_EQ(errorOf([&] { s.parseRef(ref); }),
              fmt::format("model: 56 bytes at offset 0x{:x} past end (0x{:x})", 12 + 28 + 64, bytes.size()));
}

// Hostile counts: every total is bounded by the block that holds the records.
TEST(OrlModel, HostileCountsAreBoundedByTheBlock) {
    // A group whose count runs past the object's primitive count ends the walk:
    // the counter is signed.
    {
        // All three records of the group decode although the object claims two. The signed count
        // then drops below zero and the walk ends, so primitiveCount is 3.
        Section s;
        OrlPrim p;
        p.type = 0x48;
        OrlPrimitiveStream st;
        st.group({p, p, p});
        OrlModelBlock b = test::orlSingleObject(fourVertices(), st);
        b.objects[0].primitiveCount = 2;
        s.parse(b);
        EXPECT_EQ(s.scene.primitiveCount, 3u);
    }
    // The largest primitive count with a short stream reads past the end.
    {
        // With a count of 0xffffffff the walk goes on past the one group and fails reading a
        // 2-byte field at the block's end.
        Section s;
        OrlPrim p;
        p.type = 0x48;
        OrlPrimitiveStream st;
        st.group({p});
        OrlModelBlock b = test::orlSingleObject(fourVertices(), st);
        b.objects[0].primitiveCount = 0xffffffffu;
        const auto bytes = b.write();
        const auto ref = s.place(bytes);
        EXPECT_EQ(
            errorOf([&] { s.parseRef(ref); }),
            fmt::format("model: 2 bytes at offset 0x{:x} past end (0x{:x})", bytes.size(), bytes.size()));
    }
    // Thousands of objects that all name one vertex range of the block.
    {
        // 2000 objects each claim the same 64 vertices. The error comes from offset 0xc, the
        // object table, before any mesh is made, and both forms give the same message.
        Section s;
        OrlModelBlock b;
        OrlObject o;
        for (int i = 0; i < 64; ++i)
            o.vertices.push_back({1, 2, 3, static_cast<std::uint16_t>(i), false});
        b.objects.push_back(o);
        OrlObject alias;
        alias.vertexOffset = 28 * 2000;  // the first object's vertices (written after 2000 entries)
        alias.vertexCount = 64;
        for (int i = 1; i < 2000; ++i)
            b.objects.push_back(alias);
        const auto bytes = b.write();
        const auto ref = s.place(bytes);
        ActorModel model;
        const std::string e = errorOf([&] { s.parseRef(ref, true, nullptr); });
        EXPECT_TRUE(e.starts_with("model: ") &&
                    e.ends_with(fmt::format("at offset 0xc past end (0x{:x})", bytes.size())))
            << e;
        EXPECT_EQ(errorOf([&] { s.parseRef(ref, false, &model); }), e);
        EXPECT_LE(s.scene.worldMeshes.size(), 0u);
    }
    // Objects that all walk one primitive stream.
    {
        // 399 aliases walk the first object's group of 200 records at 24 bytes each, 4800 bytes
        // per object, starting after the 400 object records and the four vertices. Thirteen
        // objects decode, 2600 primitives, before the running total reaches 14 × 4800 and is
        // reported as a read past the end at 0xc.
        Section s;
        OrlPrim p;
        p.type = 0x48;
        OrlModelBlock b;
        OrlObject o;
        o.vertices = fourVertices();
        std::vector<OrlPrim> prims(200, p);
        o.primitives.group(prims);
        b.objects.push_back(o);
        OrlObject alias;
        alias.primitiveOffset = 28 * 400 + 4 * 16;
        alias.primitiveCount = 200;
        alias.vertexCount = 0;
        for (int i = 1; i < 400; ++i)
            b.objects.push_back(alias);
        const auto bytes = b.write();
        const auto ref = s.place(bytes);
        const std::string e = errorOf([&] { s.parseRef(ref); });
        EXPECT_EQ(e, fmt::format("model: {} bytes at offset 0xc past end (0x{:x})", 4800 * 14, bytes.size()));
        EXPECT_EQ(s.scene.primitiveCount, 13u * 200u);
    }
}

// A tpage of 0xffff comes back as -1, so that field is read signed; the other fields come back as
// written.
TEST(OrlSpriteModel, ListsEveryEntryOfItsGroups) {
    Section s;
    const auto sprite = test::orlSpriteModel({{0x08, 0x40, 1, 2, 300, 0x1234, 0x5678},
                                              {0, 0xffff, 3, 4, 301, 5, 6},
                                              {0x02, 0x20, 5, 6, 302, 7, 8}});
    const auto ref = s.place(sprite.write());
    const auto parts = parseSpriteModel(s.bytes.data(), s.bytes.size(), ref.offset, ref.length);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].flags, 0x08);
    EXPECT_EQ(parts[0].tpage, 0x40);
    EXPECT_EQ(parts[0].entryByte8, 1);
    EXPECT_EQ(parts[0].entryByte9, 2);
    EXPECT_EQ(parts[0].textureId, 300);
    EXPECT_EQ(parts[0].entryWord12, 0x1234);
    EXPECT_EQ(parts[0].entryWord14, 0x5678);
    EXPECT_EQ(parts[1].tpage, -1);
    EXPECT_EQ(parts[2].textureId, 302);
}

// The sprite parser walks past a cell, a vertex block and a group of two 0x4c records to reach the
// sprite group. The group bytes 0x64 and 0x66 both fail as a bad group. A range ending past the
// section fails before any read; a short length fails on the first read past it, 4 bytes at offset
// 8 for length 8, and a 2-byte field for a block cut by one byte.
TEST(OrlSpriteModel, WalksPastOtherRecordsAndFailsOnBadGroups) {
    Section s;
    OrlPrim p;
    p.type = 0x4c;
    OrlPrimitiveStream st;
    st.cell().vertexBlock({{1, 2, 3}, {4, 5, 6}}).group({p, p}).sprites({{0, 0, 0, 0, 9, 0, 0}});
    OrlModelBlock b = test::orlSingleObject({}, st);
    const auto ref = s.place(b.write());
    EXPECT_EQ(parseSpriteModel(s.bytes.data(), s.bytes.size(), ref.offset, ref.length).at(0).textureId, 9);

    OrlPrimitiveStream bad;
    bad.raw(std::vector<std::uint8_t>{0, 0, 0, 0x64}, 1);
    const auto badRef = s.place(test::orlSingleObject({}, bad).write());
    OrlPrimitiveStream unknown;
    unknown.raw(std::vector<std::uint8_t>{1, 0, 0, 0x66}, 1);
    const auto unknownRef = s.place(test::orlSingleObject({}, unknown).write());
    const std::uint64_t size = s.bytes.size();
    struct Case {
        std::uint64_t offset, length;
        std::string message;
    };
    const Case cases[] = {
        {badRef.offset, badRef.length, fmt::format("sprite model 0x{:x}: bad group 0x64", badRef.offset)},
        {unknownRef.offset, unknownRef.length,
         fmt::format("sprite model 0x{:x}: bad group 0x66", unknownRef.offset)},
        {size + 4, 0, fmt::format("sprite model 0x{:x} outside section 4", size + 4)},
        {8, size, "sprite model 0x8 outside section 4"},
        {ref.offset, 8, "sprite model: 4 bytes at offset 0x8 past end (0x8)"},
        {ref.offset, ref.length - 1,
         fmt::format("sprite model: 2 bytes at offset 0x{:x} past end (0x{:x})", ref.length - 2,
                     ref.length - 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { parseSpriteModel(s.bytes.data(), s.bytes.size(), c.offset, c.length); }),
                  c.message);
}

// The shared group holds 200 entries of 16 bytes, so each object adds 3200 bytes to the running
// total.
TEST(OrlSpriteModel, ObjectsSharingOneGroupAreBoundedByTheBlock) {
    Section s;
    OrlModelBlock b;
    OrlObject o;
    o.primitives.sprites(std::vector<test::OrlSpriteEntry>(200));
    b.objects.push_back(o);
    OrlObject alias;
    alias.primitiveOffset = 28 * 400;  // the first object's group
    alias.primitiveCount = 200;
    for (int i = 1; i < 400; ++i)
        b.objects.push_back(alias);
    const auto bytes = b.write();
    const auto ref = s.place(bytes);
    // 200 entries of 16 bytes per object; four times the block is passed at the 19th.
    EXPECT_EQ(errorOf([&] { parseSpriteModel(s.bytes.data(), s.bytes.size(), ref.offset, ref.length); }),
              fmt::format("sprite model: {} bytes at offset 0xc past end (0x{:x})", 19 * 3200, bytes.size()));
}

// Each texture id maps to bits for how it is drawn, ORed over every use. Opaque records give 0x10,
// semi-transparent mode 2 gives 0x04 and mode 3 gives 0x08, so texture 10, used both ways, ends as
// 0x14. The 0x4e record with flag 0x08 in mode 0 gives 0x10, as does the sprite without 0x08.
TEST(OrlTextureUse, RecordsHowEachTextureIsBlended) {
    Section s;
    OrlPrim opaque;
    opaque.type = 0x38;
    opaque.texture = 10;
    OrlPrim semi = opaque;
    semi.flags = 0x08;
    semi.tpage = 2 << 5;
    OrlPrim gouraud;
    gouraud.type = 0x4e;
    gouraud.texture = 11;
    gouraud.flags = 0x08;
    OrlPrimitiveStream st;
    st.group({opaque, semi})
        .group({gouraud})
        .sprites({{0x08, 3 << 5, 0, 0, 12, 0, 0}, {0, 0, 0, 0, 13, 0, 0}});
    const auto model = s.place(test::orlSingleObject(fourVertices(), st).write());
    OrlPrimitiveStream other;
    semi.texture = 14;
    other.group({semi})
        .raw(std::vector<std::uint8_t>{0, 0, 0, 0x34}, 1)
        .group({opaque});  // stops at the empty group
    // The world stream stops at its empty group instead of failing, so the opaque record after it
    // adds nothing and texture 14 keeps only 0x04.
    const auto world = s.place(test::orlSingleObject(fourVertices(), other).write());

    test::LevelScriptWriter w;
    // Chunk 0x22 with tag 0x40 and chunk 0x20 with tag 0x24 each give a block's offset and length.
    // The third chunk's range lies outside the section and is passed over, and chunk 0x07 adds no
    // entry.
    w.chunk(0x22)
        .tagI32(0x40, {static_cast<std::int32_t>(model.offset), static_cast<std::int32_t>(model.length)})
        .end();
    w.chunk(0x20)
        .tagI32(0x24, {static_cast<std::int32_t>(world.offset), static_cast<std::int32_t>(world.length)})
        .end();
    w.chunk(0x20).tagI32(0x24, {0x7fffffff, 16}).end();  // outside: passed over
    w.chunk(0x07).tagI16(0x0f, {1}).end();
    w.terminator();
    const LevelScript script = parseLevelScript(w.bytes.data(), w.size());
    const auto use = collectOrlTextureUse(s.bytes.data(), s.bytes.size(), script);
    EXPECT_EQ(use, (std::map<std::uint16_t, std::uint8_t>{
                       {10, 0x14}, {11, 0x10}, {12, 0x08}, {13, 0x10}, {14, 0x04}}));
}

// The collector reports a 1-byte read 10 bytes into the second 28-byte record, whereas the
// decoder's truncated-group test fails on a read of the whole group.
TEST(OrlTextureUse, ReadPastABlockFails) {
    Section s;
    OrlPrim p;
    p.type = 0x38;
    auto bytes = oneGroup({p, p}).write();
    bytes.resize(bytes.size() - 20);
    const auto ref = s.place(bytes);
    test::LevelScriptWriter w;
    w.chunk(0x20)
        .tagI32(0x24, {static_cast<std::int32_t>(ref.offset), static_cast<std::int32_t>(ref.length)})
        .end();
    w.terminator();
    const LevelScript script = parseLevelScript(w.bytes.data(), w.size());
    EXPECT_EQ(errorOf([&] { collectOrlTextureUse(s.bytes.data(), s.bytes.size(), script); }),
              fmt::format("model: 1 bytes at offset 0x{:x} past end (0x{:x})", 12 + 28 + 64 + 28 + 10,
                          bytes.size()));
}

}  // namespace
}  // namespace tn
