// Whole second-game levels through buildRkScene.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "data/error.h"
#include "scene/rk/colour_adjust.h"
#include "scene/rk/scene_builder.h"
#include "support/error_text.h"
#include "support/rk_level_writer.h"
#include "support/tim_writer.h"

namespace tn {
namespace {

using namespace tn::test;

std::string buildError(const RkLevelWriter& level) {
    return test::errorOf([&] { buildRkScene(level.parse(), "L9", 1.0); });
}

// A world octree of one leaf: a quad on texture 5, a triangle on link 50 and
// a triangle on the unknown id 0x99.
std::vector<std::uint8_t> worldOctree() {
    RkOctreeWriter w;
    RkOctreePrim quad;
    quad.flagsA = 0x2c;
    quad.texture = 5;
    quad.index = {0, 1, 2, 3};
    RkOctreePrim link = quad;
    link.flagsA = 0x24;
    link.texture = 50;
    RkOctreePrim unknown = link;
    unknown.texture = 0x99;
    w.leaf({{0, 0, 0}, {100, 0, 0}, {0, 0, 100}, {100, 0, 100}}, {quad, link, unknown});
    return w.write();
}

// A sky octree: a branch root (the sky mark) with one leaf of one triangle.
std::vector<std::uint8_t> skyOctree(std::uint16_t texture = 5) {
    RkOctreeWriter w;
    w.skyMark = true;
    const auto root = w.branch();
    RkOctreePrim tri;
    tri.texture = texture;
    tri.index = {0, 1, 2, 0};
    const auto leaf = w.leaf({{100, 0, 0}, {0, 0, 100}, {0, -50, 0}}, {tri});
    w.setChild(root, 0, leaf);
    return w.write();
}

// A one-object actor-model block (a rigid prop) or a two-object one.
std::vector<std::uint8_t> actorBlock(int objects) {
    RkActorMeshWriter w;
    w.objects.assign(static_cast<std::size_t>(objects), {{0, 0, 0, 0}, {10, 0, 0, 0}, {0, 0, 10, 0}});
    RkActorPrim p;
    p.texture = 6;
    p.index = {0, 1, 2, 0};
    w.groups[0] = {p};
    return w.write();
}

struct Level {
    RkLevelWriter w;
    RkBlockRef tim5, tim6, sprites, world, prop, skinned, sky, unheldSky, skyClip;
};

// The level of most tests. Section 3 holds TIMs and blocks; section 1:
//   header 0x3a (value -7), TIM list (5, 6, 5 again, a broken one)
//   assets: sprites key 100 (role 23: ids 5, 6, 77), prop 200, skinned 201, sky 300, unheld sky 301,
//           sky clip 400 (role 1)
//   template type 24 -> slot list A; link chunk (kind 0, key 100, link 50)
//   world model; Lepo with the prop; Vork with the skinned actor; a sky entity
Level makeLevel() {
    Level l;
    RkLevelWriter& w = l.w;
    l.tim5 = w.add(
        3, writeTim(tim16Bit(2, 2, {timColour(31, 0, 0), timColour(0, 31, 0), 0x8000, timColour(1, 2, 3)})));
    std::vector<std::uint16_t> palette(16, timColour(10, 20, 30));
    palette[0] = 0;
    palette[1] = timColour(31, 16, 0);
    l.tim6 = w.add(3, writeTim(tim4Bit(4, 1, {0, 1, 2, 1}, palette)));
    l.sprites = w.add(3, writeSpriteSequence({{0, 0x64, 0, 5}, {0x08, 0x64, 3 << 5, 6}, {0, 0x64, 0, 77}}));
    l.world = w.add(3, worldOctree());
    l.prop = w.add(3, actorBlock(1));
    l.skinned = w.add(3, actorBlock(2));
    l.sky = w.add(3, skyOctree());
    l.unheldSky = w.add(3, skyOctree(6));
    l.skyClip = w.add(3, writePackedTod(2, {{}, {}}));

    RkChunkWriter& s = w.stream;
    s.levelHeader(-7);
    s.timList({{l.tim5.offset, 5}, {l.tim6.offset, 0xf006}, {l.tim5.offset, 5}, {l.tim5.offset + 1, 8}});
    s.assetSprite(23, 100, l.sprites);
    s.assetModel(13, 200, l.prop);
    s.assetModel(13, 201, l.skinned);
    s.assetModel(5, 300, l.sky);
    s.assetModel(5, 301, l.unheldSky);
    s.assetClip(1, 400, l.skyClip);
    s.chunk(8, {rkId(24), rkKey(100)});
    s.chunk(7, {rkTagBytes(0x13, {0}), rkKey(100), rkTag(0x0b, {50})});
    s.chunk(0x20, {rkRef(0x24, l.world), rkPosition(0, 0, 0)});
    s.chunk(7, {rkPosition(0, -100, 250), rkAngles(0, 1024, 0), rkId(2), rkKey(200)});
    s.chunk(7, {rkPosition(50, -100, 250), rkId(3), rkKey(201)});
    s.chunk(10, {rkPosition(5, 6, 7), rkKey(300), rkKey(400), rkTag(0x39, {0, 300})});
    return l;
}

TEST(RkSceneBuilder, WholeLevel) {
    Level l = makeLevel();
    l.w.stream.jump().timList({{0, 0x7ff}}).end();  // a TIM in the absent section 6
    const BzeFile file = l.w.parse();
    const Scene s = buildRkScene(file, "L9", 1.0);

    EXPECT_EQ(s.game, GameId::rk);
    EXPECT_EQ(s.level, "L9");
    EXPECT_EQ(s.colourScale, 1.9921875f);
    EXPECT_EQ(s.engineFactor, 1.0f);
    EXPECT_EQ(s.headerValueA, 0);
    EXPECT_EQ(s.headerValueB, -7);

    // Textures: 5 and 6 decoded, the second 5 dropped, two failures.
    EXPECT_EQ(s.timCount, 5);
    EXPECT_EQ(s.timFailures, 2);
    ASSERT_EQ(s.textures.size(), 2u);
    EXPECT_EQ(s.textures[0].name, "L9/tex/5");
    EXPECT_EQ(s.textures[1].name, "L9/tex/6");
    // The 16-bit TIM keeps its colours; the palette one goes through colourAdjust.
    EXPECT_EQ(std::vector<std::uint8_t>(s.textures[0].rgba.begin(), s.textures[0].rgba.begin() + 4),
              (std::vector<std::uint8_t>{248, 0, 0, 255}));
    std::uint8_t orange[3] = {248, 128, 0};
    colourAdjust(orange, 1.0);
    EXPECT_EQ(s.textures[1].rgba[4], orange[0]);
    EXPECT_EQ(s.textures[1].rgba[5], orange[1]);
    EXPECT_EQ(s.textures[1].rgba[6], orange[2]);
    EXPECT_EQ(s.textures[1].rgba[3], 0);  // transparent stays transparent
    EXPECT_TRUE(s.textures[1].hasTransparent);

    // Sprite sequence (role 23) and slot list A.
    ASSERT_EQ(s.spriteSeqs.count(100), 1u);
    const auto& frames = s.spriteSeqs.at(100);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].textureIndex, 0);
    EXPECT_EQ(frames[0].blend, 1);
    EXPECT_EQ(frames[0].alpha, 255);
    EXPECT_EQ(frames[1].textureIndex, 1);
    EXPECT_EQ(frames[1].blend, 3);
    EXPECT_EQ(frames[1].alpha, 64);
    EXPECT_EQ(frames[1].useBlend, 3);
    EXPECT_EQ(frames[1].useAlpha, 64);
    EXPECT_EQ(frames[2].textureIndex, -1);
    EXPECT_EQ(s.textureSlotsA, (std::vector<std::int32_t>{0, 1, -1}));
    EXPECT_TRUE(s.textureSlotsB.empty());

    // One link: frames 5 and 6 (77 has no TIM).
    ASSERT_EQ(s.textureLinks.size(), 1u);
    EXPECT_EQ(s.textureLinks[0].id, 50u);
    EXPECT_EQ(s.textureLinks[0].frameSlots, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(s.textureLinks[0].currentFrame, 0u);
    EXPECT_EQ(s.textureLinks[0].period, 2u);
    EXPECT_EQ(s.textureLinks[0].plainCycle, 1);
    EXPECT_TRUE(s.textureLinks[0].sourceSlots.empty());

    // World: quad on texture 5, triangle on the link; unknown id counted.
    EXPECT_EQ(s.worldModelCount, 1);
    EXPECT_EQ(s.unknownTextureFaces, 1u);
    EXPECT_EQ(s.unknownTextureWorldFaces, 1u);
    EXPECT_EQ(s.unknownTextureIds, (std::vector<std::int32_t>{0x99}));
    EXPECT_EQ(s.linkFaces, 1u);

    // Lepo places the prop, Vork's model is skinned.
    EXPECT_EQ(s.rigidPropCount, 1);
    EXPECT_EQ(s.skippedEntities, 1);
    EXPECT_TRUE(s.hasPlayerStart);
    EXPECT_EQ(s.playerStart, (std::array<float, 3>{0.0f, 100.0f, -250.0f}));
    EXPECT_FLOAT_EQ(s.playerYaw, -1.5707964f);

    ASSERT_EQ(s.worldMeshes.size(), 4u);
    EXPECT_EQ(s.worldMeshes[0].name, "world1/tex0");
    EXPECT_EQ(s.worldMeshes[1].name, "world1/link50");
    EXPECT_EQ(s.worldMeshes[1].linkIndex, 0);
    EXPECT_EQ(s.worldMeshes[1].textureIndex, 0);
    EXPECT_EQ(s.worldMeshes[1].blend, 1);  // frame 6 has transparent pixels
    EXPECT_EQ(s.worldMeshes[2].name.rfind("prop1@", 0), 0u);
    EXPECT_EQ(s.worldMeshes[2].textureIndex, 1);
    EXPECT_EQ(s.worldMeshes[3].name, "sky_origin1/tex1");
    EXPECT_EQ(s.worldMeshes[3].sky, 0);
    // The prop turned a quarter by Lepo's yaw: its point (10, 0, 0) at (0, -100, 250).
    const MeshVertex& pv = s.worldMeshes[2].vertices[1];
    EXPECT_NEAR(pv.x, 0.0f, 1e-3f);
    EXPECT_NEAR(pv.y, 100.0f, 1e-3f);
    EXPECT_NEAR(pv.z, -240.0f, 1e-3f);

    // The held sky dome: height 300 from tag 57, x and z dropped.
    EXPECT_EQ(s.skyDomeCount, 2);
    ASSERT_EQ(s.skyMeshes.size(), 1u);
    EXPECT_EQ(s.skyMeshes[0].sky, 1);
    EXPECT_EQ(s.skyMeshes[0].skyDistance, 0.0f);
    EXPECT_EQ(s.skyMeshes[0].vertices[0].x, 100.0f);
    EXPECT_EQ(s.skyMeshes[0].vertices[0].y, -300.0f);
    EXPECT_EQ(s.skyMeshes[0].vertices[2].y, -250.0f);

    const std::string skyName = s.skyMeshes[0].name;
    EXPECT_EQ(skyName.rfind("sky", 0), 0u);

    const std::uint32_t skyChunk = std::stoul(skyName.substr(3, skyName.find('/') - 3));
    const std::uint32_t propChunk =
        std::stoul(s.worldMeshes[2].name.substr(6, s.worldMeshes[2].name.find('/') - 6), nullptr, 16);
    const std::vector<std::string> notes = {
        fmt::format("sky dome at 0x{:x}: 2-frame class-1 animation, frame 0 only", skyChunk),
        "1 world models, 2 sky domes (1 not held by an entity: drawn at the origin, Inferred), 1 rigid props "
        "(placement Inferred), 1 skinned actors skipped (Research Required)",
        "Players (identity Inferred): Lepo (id 2) at (0, -100, 250), Vork (id 3) at (50, -100, 250)",
        "1 texture links (animated, TEXTURE_GAP.md) drive 1 faces; 1 link frames have no TIM",
        "1 faces reference 1 texture ids that are neither TIMs nor links: not drawn (as the original)",
        fmt::format("texture 8: tim: no TIM id at offset 0x{:x}", l.tim5.offset + 1),
        "texture 2047: buildRkScene: section 6 referenced but absent",
    };
    EXPECT_EQ(s.notes, notes);
    EXPECT_GT(propChunk, 0u);
    EXPECT_EQ(s.triangleCount, 2u + 1u + 1u + 1u + 1u);
    EXPECT_EQ(s.primitiveCount, 5u);
    EXPECT_TRUE(s.actors.empty());
    EXPECT_TRUE(s.actorModels.empty());
}

TEST(RkSceneBuilder, EmptyLevelStillHasItsSummary) {
    RkLevelWriter w;
    w.stream.end();
    const Scene s = buildRkScene(w.parse(), "E", 1.0);
    EXPECT_TRUE(s.textures.empty());
    EXPECT_TRUE(s.worldMeshes.empty());
    EXPECT_FALSE(s.hasPlayerStart);
    EXPECT_EQ(s.playerYaw, 0.0f);
    EXPECT_EQ(s.notes,
              (std::vector<std::string>{
                  "0 world models, 0 sky domes (0 not held by an entity: drawn at the origin, Inferred), "
                  "0 rigid props (placement Inferred), 0 skinned actors skipped (Research Required)"}));
}

TEST(RkSceneBuilder, RefusesOtherContainers) {
    BzeWriter orl;
    orl.form = BzeForm::OrlCompressed;
    orl.add(1, {'.'});
    EXPECT_EQ(test::errorOf([&] { buildRkScene(parseBze(orl.write()), "L", 1.0); }),
              "buildRkScene: not a Rakhavel BZE");
    RkLevelWriter none;
    none.withSection1 = false;
    none.add(3, {1});
    EXPECT_EQ(buildError(none), "buildRkScene: no section 1");
}

TEST(RkSceneBuilder, FatalErrors) {
    struct Case {
        const char* name;
        void (*edit)(Level&);
        std::string message;
    };
    const Case cases[] = {
        {"world rotation",
         [](Level& l) {
             l.w.stream.chunk(0x20, {rkRef(0x24, l.world), rkAngles(0, 0, 0x1001)});
         },
         "world chunk at 0x{:x}: non-identity rotation unsupported"},
        {"block outside", [](Level& l) { l.w.stream.chunk(0x20, {rkRef(0x24, l.world.offset, 0xffffff)}); },
         "block 0x{:x}+0xffffff outside section 3 (0x{:x})"},
        {"sprite record type",
         [](Level& l) {
             l.w.stream.assetSprite(23, 101,
                                    l.w.add(3, writeSpriteSequence({{0, 0x64, 0, 5}, {0, 0x63, 0, 5}})));
         },
         "sprite sequence record 1 at 0x24: type is not 0x64"},
        {"absent section", [](Level& l) { l.w.stream.plus().assetModel(13, 7, l.prop); },
         "buildRkScene: section 4 referenced but absent"},
        {"stream", [](Level& l) { l.w.stream.raw('x'); }, "rk section 1: top-level byte 0x78 at 0x{:x}"},
    };
    for (const Case& c : cases) {
        Level l = makeLevel();
        const std::size_t at = l.w.stream.size();
        c.edit(l);
        l.w.stream.end();
        std::string expected = c.message;
        if (std::string(c.name) == "block outside") {
            expected = fmt::format(fmt::runtime(expected), l.world.offset, l.w.section(3).size());
        } else if (expected.find("{:x}") != std::string::npos) {
            expected = fmt::format(fmt::runtime(expected), at);
        }
        EXPECT_EQ(buildError(l.w), expected) << c.name;
    }
}

TEST(RkSceneBuilder, LinksReplaceInPlaceAndTimedLinks) {
    Level l = makeLevel();
    RkChunkWriter& s = l.w.stream;
    const auto seq2 = l.w.add(3, writeSpriteSequence({{0, 0x64, 0, 6}, {0, 0x64, 0, 5}, {0, 0x64, 0, 6}}));
    s.assetSprite(4, 101, seq2);
    s.chunk(10, {rkTagBytes(0x13, {20}), rkKey(101), rkKey(100), rkTag(0x0b, {60}), rkTag(0x41, {5, 0, 9})});
    s.chunk(10, {rkTagBytes(0x13, {20}), rkKey(101), rkTag(0x0b, {61})});  // no role-23 sequence
    s.chunk(8, {rkTagBytes(0x13, {2}), rkKey(101), rkTag(0x0b, {50})});    // replaces link 50
    s.chunk(99, {rkTagBytes(0x13, {20}), rkKey(100), rkTag(0x0b, {62}), rkTag(0x41, {1, 0, 0})});
    s.chunk(8, {rkId(31), rkKey(101), rkKey(100), rkKey(100)});
    s.end();
    const Scene sc = buildRkScene(l.w.parse(), "L9", 1.0);
    ASSERT_EQ(sc.textureLinks.size(), 3u);
    const TextureLink& replaced = sc.textureLinks[0];
    EXPECT_EQ(replaced.id, 50u);
    EXPECT_EQ(replaced.frameSlots, (std::vector<std::int32_t>{1, 0, 1}));
    ASSERT_EQ(replaced.sourceSlots.size(), 4096u);
    EXPECT_EQ(replaced.sourceSlots[5], 0);
    EXPECT_EQ(replaced.sourceSlots[6], 1);
    EXPECT_EQ(replaced.sourceSlots[7], -1);
    const TextureLink& timed = sc.textureLinks[1];
    EXPECT_EQ(timed.id, 60u);
    EXPECT_EQ(timed.frameSlots, (std::vector<std::int32_t>{0, 1}));  // the role-23 sequence
    EXPECT_EQ(timed.currentFrame, 1u);                               // 5 mod 2
    EXPECT_EQ(timed.period, 10u);
    EXPECT_EQ(timed.plainCycle, 0);
    EXPECT_EQ(sc.textureLinks[2].period, 0xffffffffu);
    EXPECT_EQ(sc.textureSlotsB, (std::vector<std::int32_t>{0, 1, -1}));  // only the role-23 sequence fills it
    // The world's link mesh now shows frame 0 of the replaced link.
    EXPECT_EQ(sc.worldMeshes[1].textureIndex, 1);
    EXPECT_NE(
        std::find(sc.notes.begin(), sc.notes.end(),
                  "3 texture links (animated, TEXTURE_GAP.md) drive 1 faces; 3 link frames have no TIM"),
        sc.notes.end());
}

TEST(RkSceneBuilder, SkyDomesPosedDroppedAndFar) {
    Level l = makeLevel();
    RkChunkWriter& s = l.w.stream;
    // A clip that creates a node, turns it a quarter about y and moves it up 10.
    const auto turn = l.w.add(
        3, writePackedTod(
               2, {{{0, 8, 0, {}}, {1, 1, 0xa, {0, 1024, 0, 0, static_cast<std::uint16_t>(-10), 0}}}}));
    s.assetClip(11, 401, turn);
    const auto sky2 = l.w.add(3, skyOctree());
    s.assetModel(5, 302, sky2);
    s.chunk(10, {rkPosition(0, 0, 0), rkKey(302), rkKey(401), rkTagBytes(0x16, {0, 0, 0, 0, 0, 0, 0, 2})});
    const auto sky3 = l.w.add(3, skyOctree());
    s.assetModel(5, 303, sky3);
    s.chunk(10, {rkPosition(0, 0, 0), rkKey(303), rkTagBytes(0x39, {0x20})});
    s.end();
    const Scene sc = buildRkScene(l.w.parse(), "L9", 1.0);
    EXPECT_EQ(sc.skyDomeCount, 4);
    ASSERT_EQ(sc.skyMeshes.size(), 2u);  // the third one is dropped
    const ModelMesh& turned = sc.skyMeshes[1];
    EXPECT_EQ(turned.skyDistance, 64000.0f);
    // Game point (100, 0, 0) turned a quarter about y becomes (0, -10, -100) in
    // game space, (0, 10, 100) in scene space.
    EXPECT_NEAR(turned.vertices[0].x, 0.0f, 1e-3f);
    EXPECT_NEAR(turned.vertices[0].y, 10.0f, 1e-3f);
    EXPECT_NEAR(turned.vertices[0].z, 100.0f, 1e-3f);
    // Dropped dome: its triangle no longer counts.
    EXPECT_EQ(sc.triangleCount, 2u + 1u + 1u + 1u + 1u + 1u);
    EXPECT_EQ(sc.primitiveCount, 7u);
}

// Tags point into section 1's bytes, which must outlive the build while other
// sections are decoded after the parse.
TEST(RkSceneBuilder, CompressedLevel) {
    Level l = makeLevel();
    l.w.form = BzeForm::RkCompressed;
    l.w.stream.end();
    const Scene s = buildRkScene(l.w.parse(), "L9", 1.0);
    EXPECT_EQ(s.textures.size(), 2u);
    EXPECT_EQ(s.worldMeshes.size(), 4u);
    EXPECT_EQ(s.skyMeshes.size(), 1u);
}

}  // namespace
}  // namespace tn

namespace tn {
namespace {

using namespace tn::test;

// A level that names one block or one long sequence over and over cannot grow
// the scene without bound.
TEST(RkSceneBuilderLimits, RepeatedPlacementsAndLinksAreCapped) {
    {
        RkLevelWriter w;
        const auto tim = w.add(3, writeTim(tim16Bit(2, 2, {1, 2, 3, 4})));
        RkActorMeshWriter prop;
        prop.objects = {{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}};
        RkActorPrim p;
        p.texture = 5;
        p.index = {0, 1, 2, 0};
        p.flagsB = 0x80;
        prop.groups[2].assign(1000, p);
        const auto block = w.add(3, prop.write());
        w.stream.timList({{tim.offset, 5}}).assetModel(13, 1, block);
        for (int i = 0; i < 300; ++i)
            w.stream.chunk(7, {rkPosition(0, 0, 0), rkKey(1)});
        w.stream.end();
        const BzeFile file = w.parse();
        const std::uint64_t cap = 2 * file.bytes.size() + 65536;
        const std::string message = test::errorOf([&] { buildRkScene(file, "L", 1.0); });
        // The prop that reaches the cap (1000 primitives each) names itself.
        EXPECT_EQ(message.rfind(fmt::format("prop{}@", cap / 1000 + 1), 0), 0u) << message;
        EXPECT_NE(message.find(fmt::format(": more than {} primitives in one level", cap)),
                  std::string::npos);
    }
    {
        RkLevelWriter w;
        const auto tim = w.add(3, writeTim(tim16Bit(2, 2, {1, 2, 3, 4})));
        const auto seq = w.add(3, writeSpriteSequence({{0, 0x64, 0, 5}}));
        w.stream.timList({{tim.offset, 5}}).assetSprite(23, 1, seq);
        for (int i = 0; i < 300; ++i)
            w.stream.chunk(8, {rkTagBytes(0x13, {2}), rkKey(1), rkTag(0x0b, {9})});
        w.stream.end();
        const BzeFile file = w.parse();
        EXPECT_EQ(test::errorOf([&] { buildRkScene(file, "L", 1.0); }),
                  fmt::format("buildRkScene: texture links need more than {} entries",
                              4 * file.bytes.size() + (1u << 20)));
    }
}

}  // namespace
}  // namespace tn

namespace tn {
namespace {

using namespace tn::test;

TEST(RkSceneBuilderPlacement, OnlyExactlyOneModelKeyPlaces) {
    Level l = makeLevel();
    RkChunkWriter& s = l.w.stream;
    s.chunk(7, {rkPosition(1, 1, 1), rkKey(200), rkKey(200)});                  // the same key twice: nothing
    s.chunk(7, {rkPosition(1, 1, 1), rkKey(200), rkKey(201)});                  // two models: nothing
    s.chunk(99, {rkPosition(1, 1, 1), rkKey(100)});                             // no model key: nothing
    s.chunk(10, {rkKey(200)});                                                  // no position: nothing
    s.chunk(7, {rkPosition(9, 9, 9), rkId(2), rkKey(201)});                     // a second Lepo: text only
    s.chunk(99, {rkPosition(1, 2, 3), rkScale(8192, 4096, 2048), rkKey(200)});  // a scaled prop
    s.end();
    const Scene sc = buildRkScene(l.w.parse(), "L9", 1.0);
    EXPECT_EQ(sc.rigidPropCount, 2);
    EXPECT_EQ(sc.skippedEntities, 2);
    EXPECT_EQ(sc.playerStart, (std::array<float, 3>{0.0f, 100.0f, -250.0f}));
    EXPECT_EQ(sc.notes[2],
              "Players (identity Inferred): Lepo (id 2) at (0, -100, 250), Vork (id 3) at (50, -100, "
              "250), Lepo (id 2) at (9, 9, 9)");
    // The scaled prop: its point (10, 0, 0) at (1, 2, 3) with x scale 2.
    const ModelMesh& prop2 = sc.worldMeshes[3];
    EXPECT_EQ(prop2.name.rfind("prop2@", 0), 0u);
    EXPECT_EQ(prop2.vertices[1].x, 21.0f);
    EXPECT_EQ(prop2.vertices[2].z, -(10.0f * 0.5f + 3.0f));
}

}  // namespace
}  // namespace tn
