/*
 * Tests for buildOrlScene, which turns a parsed BZE level into a Scene. Each test writes a small
 * level in memory with the support writers (OrlLevelWriter for sections and script chunks,
 * TodWriter for clips, tim for images), parses it, builds the scene and checks the result field by
 * field or checks the error text. FullLevel holds one level with every kind of content the builder
 * reads, and BuildsEveryPartOfALevel checks it end to end. The other tests cover empty or missing
 * sections, inputs the builder refuses, failures that stop the build, and the size limits tied to
 * section 4.
 */
#include "scene/orl/scene_builder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "data/error.h"
#include "support/bze_writer.h"
#include "support/error_text.h"
#include "support/orl_level_writer.h"
#include "support/tim_writer.h"
#include "support/tod_writer.h"

// Fixtures name only the fields they set; GCC 12 warns about the others even
// in designated initializers, whose members keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tn {
namespace {

using test::OrlEntity;
using test::OrlLevelWriter;
using test::OrlModelBlock;
using test::OrlPrim;
using test::OrlPrimitiveStream;
using test::OrlVertex;
using test::OrlWorldChunk;
using test::TodWriter;

// The bytes are copied before parseBze, so one file can go through several calls. The returned
// text is whatever test::errorOf reports for the build, and the cases compare it with the
// builder's exact message.
std::string buildError(const std::vector<std::uint8_t>& file) {
    return test::errorOf([&] { buildOrlScene(parseBze(std::vector<std::uint8_t>(file)), "L01A"); });
}

// Builds a 16-bit TIM of w*h pixels, all 0x7fff. With transparent set, only the first word becomes
// 0, and FullLevel expects that to set hasTransparent (texture 6). For example, tim(4, 2, true)
// gives eight words, the first of them 0.
std::vector<std::uint8_t> tim(int w, int h, bool transparent = false) {
    std::vector<std::uint16_t> words(static_cast<std::size_t>(w * h), 0x7fff);
    if (transparent)
        words[0] = 0;
    return test::writeTim(test::tim16Bit(w, h, words));
}

// The four corners of a unit square in the z = 0 plane. The scene-space checks below scale, offset
// and rotate these points.
std::vector<OrlVertex> square() {
    return {{0, 0, 0, 0, false}, {1, 0, 0, 1, false}, {0, 1, 0, 2, false}, {1, 1, 0, 3, false}};
}

// A one-object model with a single four-vertex primitive. The texture value can be a TIM id, a
// texture link id (40 in FullLevel) or an id that is neither.
OrlModelBlock quadModel(std::uint16_t texture, std::uint8_t type = 0x38) {
    OrlPrim p;
    p.type = type;
    p.texture = texture;
    p.vertices = {0, 1, 2, 3};
    OrlPrimitiveStream s;
    s.group({p});
    return test::orlSingleObject(square(), s);
}

// 1024 angle units times 2π/4096, since 0.000244140625 is 1/4096, which gives about π/2. The
// player-yaw check compares it with exact equality.
const float kQuarterTurn = 1024.0f * 2.0f * 3.1415927f * 0.000244140625f;

// A level with something of every kind the builder reads.
struct FullLevel {
    OrlLevelWriter w;
    // Offsets of two entity chunks in the script, taken from its size just before each is written.
    // The actors' source fields must equal them.
    std::uint32_t playerChunk = 0, secondActorChunk = 0;
    test::OrlBlockRef worldBlock;

    FullLevel() {
        // Textures: ids 5, 6, 7, 8 decode (indexes 0-3); 5 is listed twice; 9 fails.
        w.texture(5, tim(2, 2));
        w.texture(6, tim(4, 2, true));
        // Id 5 listed a second time. Only four textures come out, yet timCount counts all six
        // entries.
        w.texture(5, tim(2, 2));
        // Placed at an offset past the end of section 3, so this TIM fails to decode. It adds one
        // to timFailures and adds the last note.
        w.textureAt(9, 0x100000);
        w.texture(7, tim(8, 8));
        w.texture(8, tim(2, 4, true));

        // An actor model with its base pose and two clips.
        OrlPrim tri;
        // A triangle whose fourth vertex repeats the first. The actor mesh keeps only the distinct
        // slots 0, 1 and 2.
        tri.type = 0x34;
        tri.texture = 5;
        tri.vertices = {0, 1, 2, 0};
        OrlPrimitiveStream actorPrims;
        actorPrims.group({tri});
        // The second argument is the role. The actor model has role 7, and its clips have roles 4,
        // 12 and 13. The built model records the clips by role, so animations hold 12 and 13,
        // while the role-4 clip becomes the base pose under its asset id 101.
        w.asset(100, 7, test::kOrlAssetModel,
                w.addBlock(test::orlSingleObject(square(), actorPrims).write()));
        // Two frames, so basePose.frameCount() is 2.
        w.asset(101, 4, test::kOrlAssetClip,
                w.addBlock(TodWriter().frame().control(1, false, 0).objectNumber(1, 1).frame().bytes()));
        // Role 12 is not the player's default. The player actor ends up on 13, and only the second
        // actor's state selects 12.
        w.asset(102, 12, test::kOrlAssetClip,
                w.addBlock(TodWriter().frame().control(1, true, 0).frame().bytes()));
        w.asset(
            103, 13, test::kOrlAssetClip,
            w.addBlock(TodWriter()
                           .frame()
                           .coordinate(1, std::nullopt, std::nullopt, std::array<std::int32_t, 3>{5, 0, 0})
                           .frame()
                           .bytes()));
        // Sprites: 200 (role 8) shows textures 7, 8 and a missing 99; 201 (role 3) 7 and 8.
        w.asset(200, 8, test::kOrlAssetSprite,
                w.addBlock(test::orlSpriteModel(
                               {{0x08, 1 << 5, 0, 0, 7, 0, 0}, {0, 0, 0, 0, 8, 0, 0}, {0, 0, 0, 0, 99, 0, 0}})
                               .write()));
        // Each sprite entry's first byte and its second byte with 1 << 5 set change the blend and
        // alpha expected for that frame in frames(200) and frames(201).
        w.asset(201, 3, test::kOrlAssetSprite,
                w.addBlock(
                    test::orlSpriteModel({{0x08, 1 << 5, 0, 0, 7, 0, 0}, {0x08, 0, 0, 0, 8, 0, 0}}).write()));
        // A prop drawn with link 40, a two-object model, two template models.
        w.asset(300, 1, test::kOrlAssetModel, w.addBlock(quadModel(40).write()));
        // A second copy of the object makes a two-object model. The entity that uses it is counted
        // in skippedEntities.
        OrlModelBlock two = quadModel(5);
        two.objects.push_back(two.objects[0]);
        w.asset(301, 1, test::kOrlAssetModel, w.addBlock(two.write()));
        // Template models: 400 serves the fixed template id 472 and 401 serves the added id 1000.
        // Both draw texture 6, which is index 1, hence "tex1" in their mesh names.
        w.asset(400, 9, test::kOrlAssetModel, w.addBlock(quadModel(6).write()));
        w.asset(401, 6, test::kOrlAssetModel, w.addBlock(quadModel(6, 0x4e).write()));
        // The flipbook behind link 42. The test expects its frame slots to be {3, 3, 2}.
        w.flipbook(500, 5, {{1, 2}, {0, 0}});

        // The world: one quad, a cell, a face with an unknown texture, a world quad.
        OrlPrim face;
        face.type = 0x38;
        face.texture = 5;
        face.vertices = {0, 1, 2, 3};
        OrlPrim unknown;
        // Texture 77 is neither a TIM nor a link, so it fills unknownTextureIds. Because it lies
        // in the world model, it also counts in unknownTextureWorldFaces.
        unknown.type = 0x4a;
        unknown.texture = 77;
        OrlPrimitiveStream worldPrims;
        // The cell marker sets cellCount to 1. The world quad carries the values 0xa and 0xb into
        // the quad group chosen by the placement.
        worldPrims.group({face}).cell().group({unknown}).worldQuad({0, 1, 2, 3}, 0xa, 0xb);
        worldBlock = w.addBlock(test::orlSingleObject(square(), worldPrims).write());
        // Scale 8192 on x is twice the unit of 4096, so vertex (1, 0, 0) lands at x = 2 + 10 = 12.
        // Rotations of ±4096 are full turns and are accepted. Group 3 makes quadGroups run from 0
        // to 3.
        w.world({.model = worldBlock,
                 .position = {{10, 20, 30}},
                 .rotation = {{4096, 0, -4096}},
                 .scale = {{8192, 4096, 4096}},
                 .group = 3,
                 .option = 7});
        w.levelValue(-7);

        playerChunk = static_cast<std::uint32_t>(w.script.size());
        // classByte 1 marks the player and gives hasPlayerStart. Its y rotation of 1024 becomes
        // playerYaw = -kQuarterTurn. The omitted scale reads back as 4096 on each axis.
        w.entity({.type = 0x08,
                  .classByte = 1,
                  .tag27 = 1,
                  .position = {{100, 200, 300}},
                  .rotation = {{0, 1024, 0}},
                  .assets = {100, 101, 102, 103}});
        secondActorChunk = static_cast<std::uint32_t>(w.script.size());
        // This entity has the same asset list as the player, so it shares model index 0. Its state
        // pairs lead to animId 12.
        w.entity(
            {.type = 0x07, .assets = {100, 101, 102, 103}, .stateKeys = {{1, 5}}, .stateValues = {{5, 12}}});
        // A rigid prop: its texture is link 40, it sits at x = 1000, it is turned a quarter about
        // y and stretched twice on y.
        w.entity({.type = 0x0a,
                  .position = {{1000, 0, 0}},
                  .rotation = {{0, 1024, 0}},
                  .scale = {{4096, 8192, 4096}},
                  .assets = {300}});
        w.entity({.type = 0x08, .position = {{0, 0, 0}}, .assets = {301}});
        // Link 40 from sprite 201 is the plain link, with frame slots {2, 3}.
        w.entity({.type = 0x08, .assets = {201}, .links = {40}});
        // classByte 20 with timing makes link 41 timed. Sprite 200 (role 8) adds its
        // missing-texture slot -1 to sourceSlots.
        w.entity({.type = 0x08, .classByte = 20, .assets = {201, 200}, .links = {41}, .timing = {{5, 0}}});
        // The flipbook asset 500 and its state pairs make link 42 a flipbook link.
        w.entity({.type = 0x08,
                  .assets = {201, 500},
                  .links = {42},
                  .stateKeys = {{2, 3}},
                  .stateValues = {{3, 5}}});
        w.entity({.type = 0x08, .tag27 = 68, .assets = {201, 200}});
        w.entity({.type = 0x08, .tag27 = 472, .assets = {400}});
        // Template ids. 1000 is added, while 472 is also reached through tag27 above. Each ends up
        // once in modelIndexById.
        w.entity({.type = 0x07, .templateId = 1000});
        w.entity({.type = 0x07, .templateId = 472});
        w.entity({.type = 0x08, .tag27 = 1000, .assets = {401}});
    }
};

TEST(OrlSceneBuilder, BuildsEveryPartOfALevel) {
    FullLevel f;
    const Scene s = buildOrlScene(f.w.parse(), "L01A");

    EXPECT_EQ(s.game, GameId::orl);
    EXPECT_EQ(s.level, "L01A");
    EXPECT_EQ(s.colourScale, 1.9921875f);
    EXPECT_EQ(s.engineFactor, 0.8333333f);
    EXPECT_EQ(s.headerValueA, -1);

    // Textures.
    ASSERT_EQ(s.textures.size(), 4u);
    EXPECT_EQ(s.textures[0].name, "L01A/tex/5");
    EXPECT_EQ(s.textures[1].name, "L01A/tex/6");
    EXPECT_TRUE(s.textures[1].hasTransparent);
    EXPECT_EQ(s.textures[2].name, "L01A/tex/7");
    EXPECT_EQ(s.textures[3].name, "L01A/tex/8");
    EXPECT_EQ(s.timCount, 6);
    EXPECT_EQ(s.timFailures, 1);

    // Sprites.
    const auto frame = [](std::int32_t index, int blend, int alpha, int useBlend, int useAlpha) {
        return std::tuple(index, blend, alpha, useBlend, useAlpha);
    };
    // Flattens a sprite sequence into tuples so that a whole sequence compares in one EXPECT_EQ.
    const auto frames = [&](std::uint16_t key) {
        std::vector<std::tuple<std::int32_t, int, int, int, int>> out;
        for (const SpriteFrame& sf : s.spriteSeqs.at(key))
            out.push_back(frame(sf.textureIndex, sf.blend, sf.alpha, sf.useBlend, sf.useAlpha));
        return out;
    };
    EXPECT_EQ(s.spriteSeqs.size(), 2u);
    // Sprite 200: textures 7 and 8 map to indexes 2 and 3, and texture 99 has no TIM, giving -1
    // with blend 0.
    EXPECT_EQ(frames(200),
              (std::vector{frame(2, 3, 255, 3, 255), frame(3, 1, 255, 1, 255), frame(-1, 0, 255, 0, 255)}));
    EXPECT_EQ(frames(201), (std::vector{frame(2, 3, 255, 3, 255), frame(3, 2, 128, 1, 255)}));
    EXPECT_EQ(s.textureSlotsA, (std::vector<std::int32_t>{2, 3, -1}));
    EXPECT_TRUE(s.textureSlotsB.empty());

    // Texture links: plain, timed, flipbook.
    ASSERT_EQ(s.textureLinks.size(), 3u);
    const TextureLink& plain = s.textureLinks[0];
    EXPECT_EQ(plain.id, 40u);
    EXPECT_EQ(plain.frameSlots, (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(plain.sourceSlots, (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(plain.currentFrame, 0u);
    // The plain cycle runs over the two frame slots, giving a period of 2.
    EXPECT_EQ(plain.period, 2u);
    EXPECT_EQ(plain.plainCycle, 1);
    const TextureLink& timed = s.textureLinks[1];
    EXPECT_EQ(timed.id, 41u);
    EXPECT_EQ(timed.frameSlots, (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(timed.sourceSlots, (std::vector<std::int32_t>{2, 3, -1}));
    EXPECT_EQ(timed.currentFrame, 1u);
    EXPECT_EQ(timed.period, 256u);
    EXPECT_EQ(timed.plainCycle, 0);
    const TextureLink& book = s.textureLinks[2];
    EXPECT_EQ(book.id, 42u);
    // The frame sequence comes from the two flipbook entries, while sourceSlots stays the sprite's
    // {2, 3}.
    EXPECT_EQ(book.frameSlots, (std::vector<std::int32_t>{3, 3, 2}));
    EXPECT_EQ(book.sourceSlots, (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(book.period, 1u);
    EXPECT_EQ(book.plainCycle, 0);

    // World and prop meshes in scene space.
    ASSERT_EQ(s.worldMeshes.size(), 2u);
    const ModelMesh& world = s.worldMeshes[0];
    // The name comes from the world index and texture index 0 (id 5). The unknown face makes no
    // mesh.
    EXPECT_EQ(world.name, "world1/tex0");
    EXPECT_EQ(world.textureIndex, 0);
    EXPECT_EQ(world.group, 3);
    ASSERT_EQ(world.vertices.size(), 4u);
    EXPECT_EQ(world.vertices[1].x, 12.0f);  // 2 * 1 + 10
    EXPECT_EQ(world.vertices[1].y, -20.0f);
    EXPECT_EQ(world.vertices[1].z, -30.0f);
    // Scene space negates y and z, so every world y and z comes out with its sign flipped.
    EXPECT_EQ(world.vertices[2].y, -22.0f);  // -(2 * 1 + 20)
    EXPECT_EQ(s.worldModelCount, 1);
    EXPECT_EQ(s.cellCount, 1);
    // One group for each index up to the highest one used (3). Only group 3 is marked used.
    ASSERT_EQ(s.quadGroups.size(), 4u);
    EXPECT_EQ(s.quadGroups[0].used, 0);
    EXPECT_EQ(s.quadGroups[3].used, 1);
    EXPECT_EQ(s.quadGroups[3].option, 7);
    ASSERT_EQ(s.quadGroups[3].quads.size(), 1u);
    EXPECT_EQ(s.quadGroups[3].quads[0].valueA, 0xa);
    // Corner 3 is vertex (1, 1, 0): x = 2 + 10, y = -(2 + 20), z = -30.
    EXPECT_EQ(s.quadGroups[3].quads[0].corners[3], (std::array<float, 3>{12, -22, -30}));

    const ModelMesh& prop = s.worldMeshes[1];
    EXPECT_EQ(prop.name, "prop1/link40");
    // The prop draws through link 40, so its texture index is that link's first frame slot, 2.
    EXPECT_EQ(prop.linkIndex, 0);
    EXPECT_EQ(prop.textureIndex, 2);
    EXPECT_EQ(prop.group, -1);
    // Vertex (1, 0, 0) turned a quarter: x = cos + 1000, z = -(0 - sin).
    EXPECT_FLOAT_EQ(prop.vertices[1].x, std::cos(kQuarterTurn) + 1000.0f);
    EXPECT_FLOAT_EQ(prop.vertices[1].z, std::sin(kQuarterTurn));
    EXPECT_EQ(prop.vertices[2].y, -2.0f);  // scale y 2
    EXPECT_EQ(s.rigidPropCount, 1);
    // The entity with the two-object model.
    EXPECT_EQ(s.skippedEntities, 1);
    EXPECT_EQ(s.primitiveCount, 2u);
    EXPECT_EQ(s.triangleCount, 4u);
    // Only the prop's face goes through a link.
    EXPECT_EQ(s.linkFaces, 1u);
    EXPECT_EQ(s.unknownTextureFaces, 1u);
    EXPECT_EQ(s.unknownTextureWorldFaces, 1u);
    EXPECT_EQ(s.unknownTextureIds, (std::vector<std::int32_t>{77}));

    // Actors share one model (same key list); the killing clip is not the default.
    ASSERT_EQ(s.actorModels.size(), 3u);
    const ActorModel& actor = s.actorModels[0];
    EXPECT_EQ(actor.id, 100);
    EXPECT_EQ(actor.basePoseId, 101);
    ASSERT_EQ(actor.animations.size(), 2u);
    EXPECT_EQ(actor.animations[0].id, 12);
    EXPECT_EQ(actor.animations[1].id, 13);
    EXPECT_EQ(actor.basePose.frameCount(), 2u);
    // One point slot for each of the four square vertices.
    EXPECT_EQ(actor.pointSlots, 4u);
    ASSERT_EQ(actor.meshes.size(), 1u);
    EXPECT_EQ(actor.meshes[0].name, "actor100/obj0/tex0");
    EXPECT_EQ(actor.meshes[0].vertexSlots, (std::vector<std::uint16_t>{0, 1, 2}));
    ASSERT_EQ(s.actors.size(), 2u);
    const SceneActor& a0 = s.actors[0];
    EXPECT_EQ(a0.modelIndex, 0u);
    EXPECT_EQ(a0.position, (std::array<std::int32_t, 3>{100, 200, 300}));
    EXPECT_EQ(a0.angles, (std::array<std::int16_t, 3>{0, 1024, 0}));
    EXPECT_EQ(a0.scale, (std::array<std::int32_t, 3>{4096, 4096, 4096}));
    EXPECT_EQ(a0.animId, 13);
    EXPECT_EQ(a0.entityId, 1);
    EXPECT_EQ(a0.kind, 8);
    EXPECT_EQ(a0.player, 1);
    EXPECT_EQ(a0.source, f.playerChunk);
    const SceneActor& a1 = s.actors[1];
    EXPECT_EQ(a1.modelIndex, 0u);
    EXPECT_EQ(a1.animId, 12);  // chosen by its state
    EXPECT_EQ(a1.entityId, 0);
    EXPECT_EQ(a1.kind, 7);
    EXPECT_EQ(a1.player, 0);
    EXPECT_EQ(a1.source, f.secondActorChunk);

    // Player start in scene space.
    EXPECT_TRUE(s.hasPlayerStart);
    // The player start takes the entity position with y and z negated.
    EXPECT_EQ(s.playerStart, (std::array<float, 3>{100, -200, -300}));
    EXPECT_EQ(s.playerYaw, -kQuarterTurn);
    EXPECT_NEAR(s.playerYaw, -std::numbers::pi / 2, 1e-6);

    // Templates: the fixed id 472 and the added id 1000, each once.
    EXPECT_EQ(s.modelIndexById, (std::map<std::uint16_t, std::int32_t>{{472, 1}, {1000, 2}}));
    EXPECT_EQ(s.actorModels[1].id, 400);
    EXPECT_EQ(s.actorModels[1].meshes.at(0).name, "template472/obj0/tex1");
    EXPECT_EQ(s.actorModels[2].id, 401);
    EXPECT_EQ(s.actorModels[2].meshes.at(0).name, "template1000/obj0/tex1");

    // Notes come in order: the summary, then links, then unknown texture ids, then one line per
    // TIM failure, which quotes the real size of section 3.
    EXPECT_EQ(
        s.notes,
        (std::vector<std::string>{
            "1 world models, 1 cells, 1 rigid props (placement Inferred), 2 TOD actors (3 models), 1 "
            "multi-object entities skipped",
            "3 texture links (animated, TEXTURE_GAP.md) drive 1 faces; 1 link frames have no TIM",
            "1 faces reference 1 texture ids that are neither TIMs nor links: not drawn (as the original's "
            "alias 0)",
            fmt::format("texture 9: tim: 4 bytes at offset 0x100000 past end (0x{:x})", f.w.section3.size()),
        }));
}

// With neither section 3 nor section 4, the builder adds only the summary note, and the player
// start stays at zero.
TEST(OrlSceneBuilder, EmptyLevelGivesOneNote) {
    OrlLevelWriter w;
    w.withSection3 = false;
    w.withSection4 = false;
    const Scene s = buildOrlScene(w.parse(), "L00");
    EXPECT_TRUE(s.textures.empty());
    EXPECT_TRUE(s.worldMeshes.empty());
    EXPECT_FALSE(s.hasPlayerStart);
    EXPECT_EQ(s.playerStart, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(s.playerYaw, 0.0f);
    EXPECT_EQ(s.notes,
              (std::vector<std::string>{"0 world models, 0 cells, 0 rigid props (placement Inferred), 0 TOD "
                                        "actors (0 models), 0 multi-object entities skipped"}));
}

TEST(OrlSceneBuilder, MissingSectionsReadAsEmpty) {
    OrlLevelWriter w;
    w.withSection3 = false;
    w.withSection4 = false;
    // Section 3 is absent, so offset 0 is already past its end (size 0).
    w.textureAt(3, 0);
    w.entity({.type = 0x07, .classByte = 1, .position = {{1, 2, 3}}});
    w.entity({.type = 0x07, .classByte = 1, .position = {{4, 5, 6}}});
    const Scene s = buildOrlScene(w.parse(), "L00");
    EXPECT_EQ(s.timFailures, 1);
    EXPECT_EQ(s.notes.back(), "texture 3: tim: 4 bytes at offset 0x0 past end (0x0)");
    EXPECT_TRUE(s.hasPlayerStart);
    EXPECT_EQ(s.playerStart, (std::array<float, 3>{1, -2, -3}));  // the first player wins
    // A zero yaw negated gives -0.0, which compares equal to 0.
    EXPECT_EQ(s.playerYaw, -0.0f);
}

// Each file below breaks one rule, and its build must fail with the message given.
TEST(OrlSceneBuilder, RefusesContainersAndChunksItCannotUse) {
    std::vector<std::uint8_t> script = {'/'};
    test::BzeWriter rk;
    // A BZE in the RkPlain form, which the builder rejects as not Orlimar.
    rk.form = test::BzeForm::RkPlain;
    rk.add(1, script);
    test::BzeWriter noScript;
    // Only chunk 3 is present, so there is no script section.
    noScript.add(3, {1, 2, 3});

    OrlLevelWriter turned;
    const auto world = turned.addBlock(quadModel(5).write());
    // A full turn on y is accepted. The second placement's quarter turn about z fails, and the
    // error names that chunk's offset, taken here.
    turned.world({.model = world, .rotation = {{0, 4096, 0}}});
    const std::uint32_t chunk = static_cast<std::uint32_t>(turned.script.size());
    turned.world({.model = world, .rotation = {{0, 0, 1024}}});

    OrlLevelWriter book;
    book.section4.zeros(16);
    // Three entries take 6 bytes from offset 11, ending at 17 in a 16-byte section 4.
    book.flipbookAt(1, 5, 3, 11);  // 6 bytes from 11: one past the end

    OrlLevelWriter badScript;
    // After the one-byte chunk '-', the chunk type 0x99 at offset 1 is not known.
    badScript.script.raw({'-', 0x99});

    struct Case {
        std::vector<std::uint8_t> file;
        std::string message;
    };
    const Case cases[] = {
        {rk.write(), "buildOrlScene: not a Orlimar BZE"},
        {noScript.write(), "buildOrlScene: no section 1"},
        {turned.write(), fmt::format("world chunk at 0x{:x}: non-identity rotation unsupported", chunk)},
        {book.write(), "flipbook list 0xb outside section 4"},
        {badScript.write(), "levelscript: unknown chunk type 0x99 at offset 0x1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buildError(c.file), c.message);
}

// A bad model or clip anywhere stops the whole build instead of skipping the entity.
TEST(OrlSceneBuilder, ModelAndClipFailuresEndTheBuild) {
    const auto withActor = [](std::vector<std::uint8_t> model, std::vector<std::uint8_t> clip) {
        OrlLevelWriter w;
        const auto m = w.addBlock(model);
        const auto c = w.addBlock(clip);
        w.asset(1, 7, test::kOrlAssetModel, m);
        w.asset(2, 4, test::kOrlAssetClip, c);
        w.entity({.type = 0x08, .assets = {1, 2}});
        return std::pair(w.write(), std::pair(m, c));
    };
    const auto goodClip = TodWriter().frame().frame().bytes();
    auto [badMagic, refs] =
        withActor(OrlModelBlock{.magic = 0x42, .objectCount = {}, .objects = {}}.write(), goodClip);
    EXPECT_EQ(buildError(badMagic), fmt::format("model 0x{:x}: magic 0x42", refs.first.offset));
    auto badClipBytes = goodClip;
    // Corrupting the first byte of the clip gives a TOD id error that shows the two id bytes in
    // hex.
    badClipBytes[0] = 0x51;
    auto [badClip, refs2] = withActor(quadModel(1).write(), badClipBytes);
    EXPECT_EQ(buildError(badClip), fmt::format("TOD at 0x{:x}: bad id 51 00", refs2.second.offset));
    OrlPrimitiveStream vb;
    // An actor model that holds a vertex block is refused.
    vb.vertexBlock({{0, 0, 0}});
    auto [vertexBlock, refs3] = withActor(test::orlSingleObject({}, vb).write(), goodClip);
    EXPECT_EQ(buildError(vertexBlock),
              fmt::format("actor model 0x{:x}: vertex block unsupported", refs3.first.offset));

    OrlLevelWriter prop;
    // A block reference near the top of the 32-bit range with size 0x40. Section 4 is empty, so
    // the error shows its size as 0x0.
    prop.asset(1, 1, test::kOrlAssetModel, {0x7ffffff0, 64});
    prop.entity({.type = 0x08, .position = {{0, 0, 0}}, .assets = {1}});
    EXPECT_EQ(buildError(prop.write()), "model 0x7ffffff0+0x40 outside section 4 (0x0)");
}

// Flipbook slot counts must stay within a bound tied to the size of section 4.
TEST(OrlSceneBuilder, FlipbookSlotsAreBoundedBySection4) {
    const auto level = [](std::uint8_t duration) {
        OrlLevelWriter w;
        w.texture(1, tim(2, 2));
        w.asset(10, 3, test::kOrlAssetSprite,
                w.addBlock(test::orlSpriteModel({{0, 0, 0, 0, 1, 0, 0}}).write()));
        // Eight entries of the same duration. With duration 4 that gives 32 slots.
        w.flipbook(11, 5, std::vector<std::pair<std::uint8_t, std::uint8_t>>(8, {0, duration}));
        w.entity(
            {.type = 0x08, .assets = {10, 11}, .links = {1}, .stateKeys = {{1, 1}}, .stateValues = {{1, 5}}});
        return std::pair(w.write(), w.section4.size());
    };
    const auto [small, smallSize] = level(4);
    const Scene s = buildOrlScene(parseBze(std::vector<std::uint8_t>(small)), "L");
    EXPECT_EQ(s.textureLinks.at(0).frameSlots.size(), 32u);
    const auto [large, largeSize] = level(255);  // 2040 slots from a section of 72 bytes
    ASSERT_LT(largeSize * 16, 2040u);
    // The error names the list offset, which is the last 16 bytes of section 4.
    EXPECT_EQ(buildError(large), fmt::format("flipbook list 0x{:x} outside section 4", largeSize - 16));
}

// Four entities try to make links, and only link 4 survives.
TEST(OrlSceneBuilder, TimedLinkWithoutASpriteOfRole8IsDropped) {
    OrlLevelWriter w;
    w.texture(1, tim(2, 2));
    w.asset(10, 3, test::kOrlAssetSprite, w.addBlock(test::orlSpriteModel({{0, 0, 0, 0, 1, 0, 0}}).write()));
    w.asset(11, 3, test::kOrlAssetSprite, w.addBlock(test::orlSpriteModel({{0, 0, 0, 0, 2, 0, 0}}).write()));
    // A timed link built only from a role-3 sprite, with no role-8 sprite, is dropped.
    w.entity({.type = 0x08, .classByte = 20, .assets = {10}, .links = {1}});
    w.entity({.type = 0x08, .assets = {11}, .links = {2}});  // frame texture 2 is not decoded: no frames
    w.entity({.type = 0x08, .links = {3}, .extra = {{0x0f, {10, 0}}, {0x0b, {4, 0, 0, 0}}}});
    w.entity({.type = 0x08, .assets = {10}, .links = {4}, .timing = {{1, 9}}});  // replaces link 4 in place
    const Scene s = buildOrlScene(w.parse(), "L");
    ASSERT_EQ(s.textureLinks.size(), 1u);
    EXPECT_EQ(s.textureLinks[0].id, 4u);
    EXPECT_EQ(s.textureLinks[0].period, 2u);  // not timed: the plain cycle
    // The summary note and the link note. No faces use the links, so no unknown-texture note
    // appears.
    EXPECT_EQ(s.notes.size(), 2u);
    EXPECT_EQ(s.notes[1],
              "1 texture links (animated, TEXTURE_GAP.md) drive 0 faces; 1 link frames have no TIM");
}

// Entities whose models do not make an actor either become a prop or are left out without counting
// as skipped.
TEST(OrlSceneBuilder, EntitiesWithoutAModelBecomePropsOrNothing) {
    OrlLevelWriter w;
    const auto model = w.addBlock(quadModel(0).write());
    w.asset(1, 7, test::kOrlAssetModel, model);
    w.asset(2, 4, test::kOrlAssetClip, w.addBlock(TodWriter().frame().frame().bytes()));
    w.asset(3, 1, test::kOrlAssetModel, w.addBlock(OrlModelBlock{}.write()));  // no objects
    w.entity(
        {.type = 0x08, .position = {{0, 0, 0}}, .flagsByte2 = 0x20, .assets = {1, 2}});  // no actor: a prop
    w.entity({.type = 0x08, .position = {{0, 0, 0}}, .assets = {3}});                    // zero objects
    w.entity({.type = 0x08, .position = {{0, 0, 0}}, .assets = {1, 3}});                 // two model blocks
    w.entity({.type = 0x08, .assets = {1, 2}});                                          // an actor, no clips
    const Scene s = buildOrlScene(w.parse(), "L");
    EXPECT_EQ(s.rigidPropCount, 1);
    EXPECT_EQ(s.skippedEntities, 0);
    ASSERT_EQ(s.actors.size(), 1u);
    // An actor with no role-12 or role-13 clip gets animId 0.
    EXPECT_EQ(s.actors[0].animId, 0);
    EXPECT_EQ(s.actors[0].position, (std::array<std::int32_t, 3>{0, 0, 0}));
    // Texture id 0 is unknown, so neither the prop nor the actor draws a mesh.
    EXPECT_EQ(s.worldMeshes.size(), 0u);   // texture 0 is unknown
    EXPECT_EQ(s.unknownTextureFaces, 2u);  // the prop's face and the actor model's
    EXPECT_EQ(s.unknownTextureWorldFaces, 0u);
}

}  // namespace
}  // namespace tn

namespace tn {
namespace {

// A level decodes at most 64 times the bytes of its section 4 (at least 64 KiB):
// chunks that place one block again and again cannot ask for an unbounded scene.
TEST(OrlSceneBuilder, RepeatedPlacementsAreBoundedBySection4) {
    // Builds one padded model block and places it props times. Each placement decodes the whole
    // 100000-byte block.
    const auto level = [](int props) {
        OrlLevelWriter w;
        auto block = quadModel(0).write();
        // The padding makes one block nearly all of section 4, so 64 placements reach the limit.
        block.resize(100000);  // trailing bytes count as part of the block
        w.asset(1, 1, test::kOrlAssetModel, w.addBlock(block));
        for (int i = 0; i < props; ++i)
            w.entity({.type = 0x08, .position = {{i, 0, 0}}, .assets = {1}});
        return std::pair(w.write(), w.section4.size());
    };
    // 64 placements fit within 64 times section 4.
    const auto [fits, fitsSize] = level(64);
    EXPECT_EQ(buildOrlScene(parseBze(std::vector<std::uint8_t>(fits)), "L").rigidPropCount, 64);
    // One more placement goes past the limit, and the error quotes the size of section 4.
    const auto [tooMany, size] = level(65);
    EXPECT_EQ(buildError(tooMany),
              fmt::format("buildOrlScene: blocks decoded exceed 64 times section 4 (0x{:x})", size));
}

}  // namespace
}  // namespace tn
