// Export of a second-game level written with the level writer and read by the
// scene builder and the actor loader: world, skinned actor with packed clips.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "gltf/gltf.h"
#include "gltf/level_export.h"
#include "gltf/model_keys.h"
#include "scene/rk/actor_loader.h"
#include "scene/rk/scene_builder.h"
#include "support/export_scene_builder.h"
#include "support/gltf_builder.h"
#include "support/rk_level_writer.h"
#include "support/tim_writer.h"
#include "support/tools.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tn::test;

// Two objects of three points each, one triangle on texture 5 per object.
std::vector<std::uint8_t> actorMesh() {
    RkActorMeshWriter w;
    w.objects.push_back({{0, 0, 0, 0}, {40, 0, 0, 1}, {0, -40, 0, 2}});
    w.objects.push_back({{0, 0, 0, 3}, {30, 0, 0, 4}, {0, 0, 30, 5}});
    RkActorPrim a;
    a.texture = 5;
    a.index = {0, 1, 2, 0};
    a.uv = {{{0, 0}, {255, 0}, {0, 255}, {0, 0}}};
    RkActorPrim b = a;
    b.index = {3, 4, 5, 0};
    w.groups[0] = {a, b};
    return w.write();
}

// Packed packets: type 12 creates a node and assigns object and parent from
// word 0 (object in the low byte, parent node + 1 in the high byte); type 13
// sets angles (flag 0x2) and translation (flag 0x8) of node `object`.
RkPackedPacket create(std::uint8_t object, std::uint8_t parentPlusOne) {
    return {0, 12, 0, {static_cast<std::uint16_t>(object | (parentPlusOne << 8))}};
}
RkPackedPacket place(std::uint8_t node, std::int16_t yaw, std::int16_t x) {
    return {node, 13, 0xa, {0, static_cast<std::uint16_t>(yaw), 0, static_cast<std::uint16_t>(x), 0, 0}};
}

Scene rkLevel() {
    RkLevelWriter w;
    const auto tim = w.add(
        3, writeTim(tim16Bit(
               2, 2, {timColour(31, 0, 0), timColour(0, 31, 0), timColour(0, 0, 31), timColour(1, 2, 3)})));
    RkOctreeWriter octree;
    RkOctreePrim quad;
    quad.flagsA = 0x2c;
    quad.texture = 5;
    quad.index = {0, 1, 2, 3};
    octree.leaf({{0, 0, 0}, {100, 0, 0}, {0, 0, 100}, {100, 0, 100}}, {quad});
    const auto world = w.add(3, octree.write());
    const auto mesh = w.add(4, actorMesh());
    const auto base =
        w.add(6, writePackedTod(2, {{create(1, 0), create(2, 1), place(1, 0, 0), place(2, 0, 60)}}));
    std::vector<std::vector<RkPackedPacket>> walkFrames;
    for (std::int16_t f = 0; f < 4; ++f)
        walkFrames.push_back({place(1, static_cast<std::int16_t>(f * 128), f), place(2, 256, 60)});
    const auto walk = w.add(6, writePackedTod(4, walkFrames));

    RkChunkWriter& s = w.stream;
    s.levelHeader(0).timList({{tim.offset, 5}});
    s.chunk(0x20, {rkRef(0x24, world), rkPosition(0, 0, 0)});
    s.plus();
    s.assetModel(13, 10, mesh);
    s.jump();
    s.assetClip(1, 11, base);
    s.assetClip(40, 12, walk);
    s.chunk(7, {rkPosition(0, 0, 0), rkId(2), rkKey(10), rkKey(11), rkKey(12)});
    s.end();
    const BzeFile file = w.parse();
    Scene scene = buildRkScene(file, "R1A", 1.0);
    loadRkActors(scene, file);
    return scene;
}

TEST(RkLevelExport, WrittenLevelExportsValidFiles) {
    const Scene scene = rkLevel();
    ASSERT_FALSE(scene.worldMeshes.empty());
    ASSERT_EQ(scene.actorModels.size(), 1u);
    const ActorModel& model = scene.actorModels[0];
    ASSERT_TRUE(model.basePose.packed);
    ASSERT_EQ(model.animations.size(), 1u);
    ASSERT_EQ(model.animations[0].id, 40);

    test::TempDir dir;
    writeTexturePngs(scene, dir.path());
    // The world's copy of the model passes as a simulation model: it is named
    // by its content id (the player key is the scene's), so it has files too.
    const ActorModel sim = model;
    const ActorModel* sims[] = {&sim};
    EXPECT_EQ(exportModels(scene, dir.path(), sims, 1), 5u);
    EXPECT_TRUE(fs::is_regular_file(dir / fmt::format("animations/rk/{}/40.gltf", modelContentId(model))));
    EXPECT_EQ(test::readText(dir / "models/rk/r1a-ids.txt"),
              fmt::format("# rk R1A: level asset id, model id (models/rk/<model id>.gltf), built by "
                          "scene|simulation, parts, anim ids\n"
                          "10 lepo scene objects=2 parts=2 anims=40,\n"
                          "10 {} simulation objects=2 parts=2 anims=40,\n",
                          modelContentId(model)));

    const Gltf m = loadGltf(dir / "models/rk/lepo.gltf");
    EXPECT_EQ(m.json["nodes"][1]["name"], "part1");
    EXPECT_EQ(m.json["nodes"][1]["children"], json::array({2}));
    EXPECT_EQ(m.json["nodes"][2]["translation"], json::array({60, 0, 0}));
    const Gltf a = loadGltf(dir / "animations/rk/lepo/40.gltf");
    int components = 0;
    const json& anim = a.json["animations"][0];
    const auto times = readAccessor(a, anim["samplers"][0]["input"].get<std::size_t>(), components);
    EXPECT_EQ(times, (std::vector<float>{0.0f, 2.0f / 30.0f, 4.0f / 30.0f, 6.0f / 30.0f}));
    const auto x = readAccessor(a, anim["samplers"][0]["output"].get<std::size_t>(), components);
    ASSERT_EQ(x.size(), 12u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(x[3 * i], static_cast<float>(i));

    const Gltf world = loadGltf(dir / "models/rk/r1a/world.gltf");
    EXPECT_EQ(world.json["nodes"][1]["name"], fmt::format("0#{}", scene.worldMeshes[0].name));

    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        if (e.path().extension() != ".gltf")
            continue;
        const auto v = validateGltf(e.path());
        EXPECT_EQ(v.errors, 0) << e.path() << "\n" << v.report;
    }
}

}  // namespace
}  // namespace tn
