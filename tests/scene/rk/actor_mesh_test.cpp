// Actor mesh blocks: point groups, slots, primitives and texture resolution.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/error.h"
#include "scene/rk/actor_mesh.h"
#include "support/byte_writer.h"
#include "support/error_text.h"
#include "support/rk_level_writer.h"

namespace tn {
namespace {

using test::RkActorMeshWriter;
using test::RkActorPoint;
using test::RkActorPrim;

Texture texture(const std::string& name, int w, int h, bool transparent = false) {
    Texture t;
    t.name = name;
    t.width = w;
    t.height = h;
    t.rgba.assign(static_cast<std::size_t>(w * h * 4), 255);
    t.hasTransparent = transparent;
    return t;
}

// A scene with textures 5 (64 x 32), 6 (16 x 16, cut-out) and links 9 and 10
// that both show texture 6's slot.
Scene textureScene() {
    Scene s;
    s.level = "L1";
    s.textures.push_back(texture("L1/tex/5", 64, 32));
    s.textures.push_back(texture("L1/tex/6", 16, 16, true));
    s.textures.push_back(texture("other/tex/7", 8, 8));
    TextureLink a;
    a.id = 9;
    a.frameSlots = {0, 1};
    a.currentFrame = 1;
    TextureLink b = a;
    b.id = 10;
    s.textureLinks = {a, b};
    return s;
}

std::string buildError(const Scene& s, const std::vector<std::uint8_t>& b) {
    return test::errorOf([&] { buildRkActorMesh(s, b.data(), b.size()); });
}

TEST(RkActorMesh, SixteenBitReaders) {
    const std::vector<std::uint8_t> b = {0x34, 0x12, 0x78};
    EXPECT_EQ(readActorU16(b.data(), b.size()), 0x1234);
    EXPECT_EQ(readActorU16(b.data(), b.size(), 1), 0x7812);
    EXPECT_EQ(test::errorOf([&] { readActorU16(b.data(), b.size(), 2); }),
              "rk actor: read at 0x2 past end 0x3");
    EXPECT_EQ(test::errorOf([&] { readActorU16(b.data(), 1); }), "rk actor: read at 0x0 past end 0x1");
    EXPECT_EQ(test::errorOf([&] { readActorU16(b.data(), b.size(), UINT64_MAX); }),
              "rk actor: read at 0xffffffffffffffff past end 0x3");
    // A 32-bit value is two checked halves: a missing high half is reported at its own offset.
    const std::vector<std::uint8_t> four = {0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(readActorU32(four.data(), four.size(), 0), 0x56781234u);
    EXPECT_EQ(test::errorOf([&] { readActorU32(b.data(), b.size(), 0); }),
              "rk actor: read at 0x2 past end 0x3");
}

TEST(RkActorMesh, ShortHeadersAndEmptyBlocks) {
    const Scene s = textureScene();
    const char* expected[] = {"rk actor: read at 0x2 past end 0x0", "rk actor: read at 0x2 past end 0x1",
                              "rk actor: read at 0x2 past end 0x2", "rk actor: read at 0x2 past end 0x3",
                              "rk actor: read at 0x4 past end 0x4", "rk actor: read at 0x4 past end 0x5",
                              "rk actor: read at 0x6 past end 0x6", "rk actor: read at 0x6 past end 0x7"};
    for (std::size_t n = 0; n < 8; ++n)
        EXPECT_EQ(buildError(s, std::vector<std::uint8_t>(n, 0)), expected[n]);
    // Object count 0: nothing else is read.
    std::vector<std::uint8_t> empty(8, 0xff);
    empty[2] = empty[3] = 0;
    const ActorModel m = buildRkActorMesh(s, empty.data(), empty.size());
    EXPECT_TRUE(m.objects.empty());
    EXPECT_TRUE(m.meshes.empty());
    EXPECT_EQ(m.pointSlots, 0u);
}

TEST(RkActorMesh, PointsWithoutSlotWordsAreNumberedThroughTheBlock) {
    RkActorMeshWriter w;
    w.objects = {{{1, -2, 3, 0}, {4, 5, 6, 0}}, {}, {{-7, 8, -9, 0}}};
    RkActorPrim p;
    p.texture = 5;
    p.index = {2, 1, 0, 0};
    w.groups[0] = {p};
    const auto bytes = w.write();
    const ActorModel m = buildRkActorMesh(textureScene(), bytes.data(), bytes.size());
    ASSERT_EQ(m.objects.size(), 3u);
    EXPECT_EQ(m.pointSlots, 3u);
    ASSERT_EQ(m.objects[0].size(), 2u);
    EXPECT_EQ(m.objects[0][1].x, 4.0f);
    EXPECT_EQ(m.objects[0][0].y, -2.0f);
    EXPECT_EQ(m.objects[0][1].slot, 1);
    EXPECT_TRUE(m.objects[1].empty());
    EXPECT_EQ(m.objects[2][0].slot, 2);
    EXPECT_EQ(m.objects[2][0].z, -9.0f);
    EXPECT_EQ(m.objects[2][0].shared, 0);
    ASSERT_EQ(m.meshes.size(), 1u);
    EXPECT_EQ(m.meshes[0].objectIndex, 0u);  // everything hangs on object 0
    EXPECT_EQ(m.meshes[0].vertexSlots, (std::vector<std::uint16_t>{2, 1, 0}));
    EXPECT_EQ(m.id, 0);
    EXPECT_TRUE(m.animations.empty());
}

TEST(RkActorMesh, SlotModeOwnersAndSharedPoints) {
    RkActorMeshWriter w;
    w.objects = {
        {{0, 0, 0, 0}, {1, 1, 1, 0}},           // object 0, all zero: slot 0 for both
        {{2, 2, 2, 3}, {3, 3, 3, 0x8000 | 7}},  // slot 3 (owner 1), shared slot 7
        {{4, 4, 4, 0}},                         // later object, all zero: no slot
        {{5, 5, 5, 3}, {6, 6, 6, 1}},           // slot 3 already owned; slot 1 owner 3
    };
    RkActorPrim tri;
    tri.texture = 5;
    tri.index = {3, 0, 1, 0};  // owner of slot 3 is object 1
    RkActorPrim tri2 = tri;
    tri2.index = {1, 0, 3, 0};  // owner of slot 1 is object 3
    RkActorPrim tri3 = tri;
    tri3.index = {2, 0, 1, 0};  // slot 2 has no owner: object 0
    w.groups[0] = {tri, tri2, tri3};
    const auto bytes = w.write();
    const ActorModel m = buildRkActorMesh(textureScene(), bytes.data(), bytes.size());
    EXPECT_EQ(m.pointSlots, 4u);  // highest unshared slot 3, shared 7 does not count
    EXPECT_EQ(m.objects[0][1].slot, 0);
    EXPECT_EQ(m.objects[1][1].slot, 7);
    EXPECT_EQ(m.objects[1][1].shared, 1);
    EXPECT_EQ(m.objects[2][0].slot, kNoSlot);
    EXPECT_EQ(m.objects[3][1].slot, 1);
    ASSERT_EQ(m.meshes.size(), 3u);
    EXPECT_EQ(m.meshes[0].objectIndex, 1u);
    EXPECT_EQ(m.meshes[1].objectIndex, 3u);
    EXPECT_EQ(m.meshes[2].objectIndex, 0u);
}

TEST(RkActorMesh, PrimitiveFieldsBecomeVertices) {
    RkActorMeshWriter w;
    w.objects = {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
    RkActorPrim quad;
    quad.flagsA = 0x02 | 0x10;  // semi-transparent, one colour per vertex
    quad.flagsB = 0x80 | 0x10;  // 16-bit indices, double-sided
    quad.texture = 0xf005;      // bits 12..15 are not read
    quad.page = 3 << 5;         // quarter mode
    quad.colours = {{{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}}};
    quad.uv = {{{0, 0}, {255, 0}, {255, 255}, {51, 102}}};
    quad.index = {0, 1, 2, 3};
    w.groups[3] = {quad};
    RkActorPrim plain;
    plain.texture = 5;
    plain.flagsB = 0x40;  // no texture coordinates: full extent
    plain.colours[0] = {128, 128, 128};
    plain.index = {3, 2, 1, 0};
    w.groups[1] = {plain};
    const auto bytes = w.write();
    const ActorModel m = buildRkActorMesh(textureScene(), bytes.data(), bytes.size());
    ASSERT_EQ(m.meshes.size(), 2u);
    // Group 2 is decoded before group 4.
    const ActorModelMesh& a = m.meshes[0];
    EXPECT_EQ(a.blend, 0);
    EXPECT_EQ(a.doubleSided, 0);
    EXPECT_EQ(a.textureIndex, 0);
    EXPECT_EQ(a.linkIndex, -1);
    EXPECT_EQ(a.group, -1);
    EXPECT_TRUE(a.name.empty());
    ASSERT_EQ(a.vertices.size(), 4u);
    EXPECT_FLOAT_EQ(a.vertices[0].u, 0.5f / 64.0f);
    EXPECT_FLOAT_EQ(a.vertices[0].v, 31.5f / 32.0f);
    EXPECT_FLOAT_EQ(a.vertices[2].u, 63.5f / 64.0f);
    EXPECT_FLOAT_EQ(a.vertices[2].v, 0.5f / 32.0f);
    EXPECT_EQ(a.vertices[3].r, 128);  // one colour for the whole primitive
    EXPECT_EQ(a.vertices[3].a, 255);
    EXPECT_EQ(a.vertices[0].x, 0.0f);
    EXPECT_EQ(a.indices, (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(a.vertexSlots, (std::vector<std::uint16_t>{3, 2, 1, 0}));

    const ActorModelMesh& b = m.meshes[1];
    EXPECT_EQ(b.blend, 3);
    EXPECT_EQ(b.doubleSided, 1);
    EXPECT_EQ(b.vertices[0].a, 64);
    EXPECT_EQ(b.vertices[1].g, 50);
    EXPECT_EQ(b.vertices[3].b, 120);
    const float u = (51.0f / 255.0f * 63.0f + 0.5f) / 64.0f;
    const float v = ((1.0f - 102.0f / 255.0f) * 31.0f + 0.5f) / 32.0f;
    EXPECT_EQ(b.vertices[3].u, u);
    EXPECT_EQ(b.vertices[3].v, v);
}

TEST(RkActorMesh, TexturesLinksAndMeshKeys) {
    RkActorMeshWriter w;
    w.objects = {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
    RkActorPrim p;
    p.index = {0, 1, 2, 0};
    std::vector<RkActorPrim> prims;
    for (const std::uint16_t tex : {5, 9, 10, 6, 7, 5, 0x123}) {
        p.texture = tex;
        prims.push_back(p);
    }
    p.texture = 5;
    p.flagsA = 0x02;
    p.page = 1 << 5;  // additive
    prims.push_back(p);
    w.groups[0] = prims;
    const auto bytes = w.write();
    const ActorModel m = buildRkActorMesh(textureScene(), bytes.data(), bytes.size());
    // tex 5; link 9 (frame 1); link 10 (same frame, other link); tex 6 cut-out;
    // 7 is named for another level and 0x123 is unknown: dropped; 5 again shares.
    ASSERT_EQ(m.meshes.size(), 5u);
    EXPECT_EQ(m.meshes[0].textureIndex, 0);
    EXPECT_EQ(m.meshes[0].vertices.size(), 6u);
    EXPECT_EQ(m.meshes[1].textureIndex, 1);
    EXPECT_EQ(m.meshes[1].linkIndex, 0);
    EXPECT_EQ(m.meshes[1].blend, 1);
    EXPECT_EQ(m.meshes[2].linkIndex, 1);
    EXPECT_EQ(m.meshes[3].textureIndex, 1);
    EXPECT_EQ(m.meshes[3].linkIndex, -1);
    EXPECT_EQ(m.meshes[3].blend, 1);
    EXPECT_EQ(m.meshes[4].blend, 3);
    EXPECT_EQ(m.meshes[4].vertices[0].a, 255);
}

TEST(RkActorMesh, Errors) {
    const Scene s = textureScene();
    RkActorMeshWriter w;
    w.objects = {{{0, 0, 0, 0}, {0, 0, 0, 0}}};
    RkActorPrim p;
    p.texture = 5;
    p.index = {0, 1, 2, 0};
    p.flagsB = 0x80;
    w.groups[2] = {p};
    auto bytes = w.write();
    EXPECT_EQ(buildError(s, bytes),
              fmt::format("rk actor: primitive at 0x{:x} indexes slot >= 2", w.recordAt(2, 0)));

    // A 36-byte record with 16-bit indices reads beyond its end.
    w.groups[2].clear();
    p.index = {0, 0, 1, 0};  // written as bytes: read as 16-bit they give 0, 1, then beyond
    w.groups[0] = {p};
    bytes = w.write();
    EXPECT_EQ(buildError(s, bytes),
              fmt::format("rk actor: read at 0x{:x} past end 0x{:x}", w.recordAt(0, 0) + 36, bytes.size()));
    bytes.resize(bytes.size() + 4, 0);  // room for the indices beyond the record: decodes
    EXPECT_EQ(buildError(s, bytes), "(no error)");

    // A record cut short by the block end is refused before its bytes are used.
    w.groups[0][0].flagsB = 0;
    bytes = w.write();
    bytes.pop_back();
    EXPECT_EQ(buildError(s, bytes),
              fmt::format("rk actor: read at 0x{:x} past end 0x{:x}", w.recordAt(0, 0) + 34, bytes.size()));
}

// An object table that points every entry at one point list cannot make more
// points than the block holds.
TEST(RkActorMesh, ObjectsSharingOnePointListAreCapped) {
    test::ByteWriter w;
    const std::uint32_t objects = 2000;
    const std::uint32_t list = 8 + 8 * objects;
    w.u16(0).u16(objects).u32(list + 64 * 8);
    for (std::uint32_t i = 0; i < objects; ++i)
        w.u32(list - 8).u32(64);
    w.zeros(64 * 8 + 12);
    EXPECT_EQ(test::errorOf([&] { buildRkActorMesh(textureScene(), w.bytes.data(), w.bytes.size()); }),
              fmt::format("rk actor: {} points in a block of 0x{:x} bytes",
                          (w.bytes.size() / 8 / 64 + 1) * 64, w.bytes.size()));
    // The 32-bit sum of the points offset wraps as the game's does.
    test::ByteWriter wrap;
    // 0xfffffffc + 8 is 4: the point overlaps the header and the table.
    wrap.u16(0).u16(1).u32(16).u32(0xfffffffcu).u32(1).zeros(12);
    const ActorModel m = buildRkActorMesh(textureScene(), wrap.bytes.data(), wrap.bytes.size());
    ASSERT_EQ(m.objects[0].size(), 1u);
    EXPECT_EQ(m.objects[0][0].x, 16.0f);
    EXPECT_EQ(m.objects[0][0].slot, 0x7fff);
    EXPECT_EQ(m.objects[0][0].shared, 1);
}

}  // namespace
}  // namespace tn
