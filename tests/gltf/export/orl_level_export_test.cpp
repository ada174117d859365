// Export of a first-game level written with the level writer and read by the
// scene builder: world, an actor model with its base pose and TOD clips.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gltf/gltf.h"
#include "gltf/level_export.h"
#include "gltf/model_keys.h"
#include "scene/orl/scene_builder.h"
#include "support/export_scene_builder.h"
#include "support/gltf_builder.h"
#include "support/orl_level_writer.h"
#include "support/tim_writer.h"
#include "support/tod_writer.h"
#include "support/tools.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::OrlPrim;
using test::OrlPrimitiveStream;
using test::OrlVertex;
using test::TodWriter;

// Four corners of a 100-unit square in the z = 0 plane. The actor's triangle uses only the first
// three, which is why the exported POSITION accessor below holds exactly nine coordinates.
std::vector<OrlVertex> square() {
    return {{0, 0, 0, 0, false}, {100, 0, 0, 1, false}, {0, 100, 0, 2, false}, {100, 100, 0, 3, false}};
}

// Builds the level in memory, parses it back and turns it into a Scene named L02B. The lowercase
// l02b is the form that appears in every exported path.
Scene orlLevel() {
    test::OrlLevelWriter w;
    // Texture 5 is a 2 × 2 16-bit image. Both the actor's triangle and the world face name it, and
    // the model's image URI points at its PNG.
    w.texture(5, test::writeTim(test::tim16Bit(2, 2, {0x7fff, 0x001f, 0x03e0, 0x7c00})));

    OrlPrim tri;
    tri.type = 0x34;
    tri.texture = 5;
    tri.vertices = {0, 1, 2, 0};
    OrlPrimitiveStream actorPrims;
    actorPrims.group({tri});
    // Asset 100 is the actor model. Its id becomes the first column of the ids file that the test
    // reads back.
    w.asset(100, 7, test::kOrlAssetModel, w.addBlock(test::orlSingleObject(square(), actorPrims).write()));
    // Asset 101 is a two-frame clip whose first frame puts object 1 at x = 7. The walk clip's
    // first frame does the same, and the exported part1 node carries that translation.
    w.asset(101, 4, test::kOrlAssetClip,
            w.addBlock(TodWriter()
                           .frame()
                           .control(1, false, 0)
                           .objectNumber(1, 1)
                           .coordinate(1, std::array<std::int16_t, 3>{0, 0, 0}, std::nullopt,
                                       std::array<std::int32_t, 3>{7, 0, 0})
                           .frame()
                           .bytes()));
    // Three frames, each moving object 1 to x = 7 + f. So the exported translation samples are 7,
    // 8 and 9, at times 0, 2/30 and 4/30 s.
    TodWriter walk(4);
    for (std::int16_t f = 0; f < 3; ++f)
        walk.frame().coordinate(1, std::array<std::int16_t, 3>{0, static_cast<std::int16_t>(f * 256), 0},
                                std::nullopt, std::array<std::int32_t, 3>{7 + f, 0, 0});
    // Asset 103 is registered under 13. That is the only id in the model's animation list and the
    // name of the exported clip file.
    w.asset(103, 13, test::kOrlAssetClip, w.addBlock(walk.bytes()));

    OrlPrim face;
    face.type = 0x38;
    face.texture = 5;
    face.vertices = {0, 1, 2, 3};
    OrlPrimitiveStream worldPrims;
    worldPrims.group({face});
    test::OrlWorldChunk world;
    // The world has its own copy of the square, with one four-corner face, and is exported as
    // models/orl/l02b/world.gltf.
    world.model = w.addBlock(test::orlSingleObject(square(), worldPrims).write());
    world.position = {{10, 20, 30}};
    w.world(world);
    test::OrlEntity player;
    player.type = 0x07;
    player.classByte = 1;
    player.position = {{1, 2, 3}};
    // The entity refers to the model and to both clips by asset id, and the scene builder gathers
    // them into the single actor model asserted below.
    player.assets = {100, 101, 103};
    w.entity(player);
    return buildOrlScene(w.parse(), "L02B");
}

TEST(OrlLevelExport, WrittenLevelExportsValidFiles) {
    const Scene scene = orlLevel();
    ASSERT_FALSE(scene.worldMeshes.empty());
    ASSERT_EQ(scene.actorModels.size(), 1u);
    const ActorModel& model = scene.actorModels[0];
    ASSERT_EQ(model.animations.size(), 1u);
    ASSERT_EQ(model.animations[0].id, 13);
    ASSERT_EQ(scene.actors.size(), 1u);
    ASSERT_EQ(scene.actors[0].player, 1);

    test::TempDir dir;
    test::writeTexturePngs(scene, dir.path());
    // With no simulation models passed (null, 0), the export returns 3, the same count as the glTF
    // files loaded or checked below.
    EXPECT_EQ(exportModels(scene, dir.path(), nullptr, 0), 3u);
    EXPECT_EQ(test::readText(dir / "models/orl/l02b-ids.txt"),
              "# orl L02B: level asset id, model id (models/orl/<model id>.gltf), built by scene|simulation, "
              "parts, anim ids\n"
              "100 lepo scene objects=1 parts=1 anims=13,\n");

    // The export pose is the clip's first frame over the base pose.
    const Gltf m = loadGltf(dir / "models/orl/lepo.gltf");
    EXPECT_EQ(m.json["nodes"][1]["name"], "part1");
    EXPECT_EQ(m.json["nodes"][1]["translation"], json::array({7, 0, 0}));
    // The image URI is relative to models/orl, two levels up and then into textures/orl/l02b.
    EXPECT_EQ(m.json["images"][0]["uri"], "../../textures/orl/l02b/5.png");
    int components = 0;
    const auto pos = readAccessor(
        m, m.json["meshes"][0]["primitives"][0]["attributes"]["POSITION"].get<std::size_t>(), components);
    EXPECT_EQ(pos, (std::vector<float>{0, 0, 0, 100, 0, 0, 0, 100, 0}));

    const Gltf a = loadGltf(dir / "animations/orl/lepo/13.gltf");
    const json& anim = a.json["animations"][0];
    EXPECT_EQ(anim["name"], "anim13");
    const auto times = readAccessor(a, anim["samplers"][0]["input"].get<std::size_t>(), components);
    EXPECT_EQ(times, (std::vector<float>{0.0f, 2.0f / 30.0f, 4.0f / 30.0f}));
    const auto t = readAccessor(a, anim["samplers"][0]["output"].get<std::size_t>(), components);
    EXPECT_EQ(t, (std::vector<float>{7, 0, 0, 8, 0, 0, 9, 0, 0}));

    EXPECT_TRUE(fs::is_regular_file(dir / "models/orl/l02b/world.gltf"));
    // Every .gltf written anywhere under the folder must pass the validator with zero errors, and
    // its report is printed when one fails.
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        if (e.path().extension() != ".gltf")
            continue;
        const auto v = test::validateGltf(e.path());
        EXPECT_EQ(v.errors, 0) << e.path() << "\n" << v.report;
    }
}

}  // namespace
}  // namespace tn
