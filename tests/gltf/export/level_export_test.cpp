#include "gltf/level_export.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "data/durable.h"
#include "gltf/gltf.h"
#include "gltf/model_export.h"
#include "gltf/model_keys.h"
#include "support/actor_model_builder.h"
#include "support/export_scene_builder.h"
#include "support/gltf_builder.h"
#include "support/tod_writer.h"
#include "support/tools.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<fs::path> gltfFilesUnder(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".gltf")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A model whose base pose hangs parts 1 and 2 under each other and part 3
// under itself, with part 3 scaled to nothing.
ActorModel loopModel() {
    ActorModel model = test::makeChainModel({.nodes = 3});
    model.id = 50;
    model.objects[0][0].x = 1.0f;  // a content id of its own
    test::TodWriter base;
    base.frame();
    for (std::uint16_t id = 1; id <= 3; ++id)
        base.control(id, false, 0);
    for (std::uint16_t id = 1; id <= 3; ++id)
        base.objectNumber(id, id);
    base.parent(1, 2).parent(2, 1).parent(3, 3);
    base.coordinate(1, std::array<std::int16_t, 3>{100, 0, 0}, std::nullopt,
                    std::array<std::int32_t, 3>{5, 0, 0});
    base.coordinate(2, std::array<std::int16_t, 3>{0, 200, 0}, std::nullopt,
                    std::array<std::int32_t, 3>{0, 6, 0});
    base.coordinate(3, std::nullopt, std::array<std::int16_t, 3>{0, 0, 0},
                    std::array<std::int32_t, 3>{0, 0, 7});
    base.frame();
    model.basePose = base.tod();
    return model;
}

TEST(LevelExport, LayoutIdListAndCount) {
    test::TempDir dir;
    const Scene scene = test::makeExportScene(GameId::orl, "L01A");
    const std::string id0 = modelContentId(scene.actorModels[0]);
    const std::string id1 = modelContentId(scene.actorModels[1]);
    const std::string id2 = modelContentId(scene.actorModels[2]);

    // A simulation model equal to scene model 0: its line, no file of its own.
    const ActorModel copy = scene.actorModels[0];
    const ActorModel* sim[] = {&copy};
    const std::uint64_t written = exportModels(scene, dir.path(), sim, 1);

    // Model 1 has no base pose frames: it comes after all others.
    EXPECT_EQ(test::readText(dir / "models/orl/l01a-ids.txt"),
              fmt::format("# orl L01A: level asset id, model id (models/orl/<model id>.gltf), built by "
                          "scene|simulation, parts, anim ids\n"
                          "10 {0} scene objects=3 parts=3 anims=3,7,9,\n"
                          "12 {2} scene objects=2 parts=2 anims=1,\n"
                          "13 lepo scene objects=2 parts=2 anims=2,\n"
                          "10 {0} simulation objects=3 parts=3 anims=3,7,9,\n"
                          "11 {1} scene objects=2 parts=0 anims=1,\n",
                          id0, id1, id2));

    const std::vector<fs::path> expected = {
        dir / "animations/orl" / id0 / "3.gltf", dir / "animations/orl" / id0 / "7.gltf",
        dir / "animations/orl" / id1 / "1.gltf", dir / "animations/orl/lepo/2.gltf",
        dir / "models/orl" / (id0 + ".gltf"),    dir / "models/orl" / (id1 + ".gltf"),
        dir / "models/orl/l01a/world.gltf",      dir / "models/orl/lepo.gltf",
    };
    std::vector<fs::path> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(gltfFilesUnder(dir.path()), sorted);
    EXPECT_EQ(written, expected.size());

    // Model 0 is exported in the clip of its second actor (the first names a
    // clip it lacks): clip 7 places the parts 300 apart.
    const Gltf m0 = loadGltf(dir / "models/orl" / (id0 + ".gltf"));
    EXPECT_EQ(m0.json["nodes"][2]["translation"], json::array({300, 0, 0}));
    // The model without base frames: its meshes hang under the root, and its
    // animation file holds no channel-less animation.
    const Gltf a1 = loadGltf(dir / "animations/orl" / id1 / "1.gltf");
    EXPECT_FALSE(a1.json.contains("animations"));
    EXPECT_EQ(a1.json["nodes"][1]["name"], "object0");
}

TEST(LevelExport, WorldFile) {
    test::TempDir dir;
    const Scene scene = test::makeExportScene(GameId::rk, "ABC");
    exportModels(scene, dir.path(), nullptr, 0);
    const Gltf w = loadGltf(dir / "models/rk/abc/world.gltf");
    const json& doc = w.json;
    EXPECT_EQ(doc["scenes"], json::parse(R"([{"nodes":[0]}])"));
    EXPECT_EQ(doc["nodes"][0],
              json::parse(R"({"name":"tovrin","scale":[0.001,0.001,0.001],"children":[1,2]})"));
    // World mesh 1 has no indices: skipped, and mesh 2 keeps its number.
    EXPECT_EQ(doc["nodes"][1], json::parse(R"({"name":"0#ABC_w0","mesh":0})"));
    EXPECT_EQ(doc["nodes"][2], json::parse(R"({"name":"2#ABC_w2","mesh":1})"));
    EXPECT_EQ(doc["meshes"][0]["name"], "ABC_w0");
    EXPECT_EQ(doc["meshes"][1]["name"], "ABC_w2");
    EXPECT_EQ(doc["materials"][0]["name"], "m0_tex117");
    EXPECT_EQ(doc["materials"][1]["name"], "m1_untextured");
    EXPECT_EQ(doc["materials"][1]["alphaMode"], "BLEND");
    EXPECT_EQ(doc["materials"][1]["doubleSided"], true);
    EXPECT_EQ(doc["images"], json::parse(R"([{"uri":"../../../textures/rk/abc/117.png"}])"));

    // Positions (scene space, unchanged) and indices back as written.
    for (std::size_t k = 0; k < 2; ++k) {
        const ModelMesh& mesh = scene.worldMeshes[k == 0 ? 0 : 2];
        const json& prim = doc["meshes"][k]["primitives"][0];
        int components = 0;
        const auto pos = readAccessor(w, prim["attributes"]["POSITION"].get<std::size_t>(), components);
        ASSERT_EQ(pos.size(), 3 * mesh.vertices.size());
        for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
            EXPECT_EQ(pos[3 * v], mesh.vertices[v].x);
            EXPECT_EQ(pos[3 * v + 1], mesh.vertices[v].y);
            EXPECT_EQ(pos[3 * v + 2], mesh.vertices[v].z);
        }
        const auto uv = readAccessor(w, prim["attributes"]["TEXCOORD_0"].get<std::size_t>(), components);
        EXPECT_EQ(uv[2], mesh.vertices[1].u);
        const auto idx = readAccessor(w, prim["indices"].get<std::size_t>(), components);
        ASSERT_EQ(idx.size(), mesh.indices.size());
        for (std::size_t i = 0; i < idx.size(); ++i)
            EXPECT_EQ(idx[i], static_cast<float>(mesh.indices[i]));
    }
}

// The world meshes of the export scene plus the forms the world file must
// leave out or mend: indices that name no vertex (no primitive at all), a
// position and texture coordinates that are not numbers, a dangling index
// after whole triangles, and a negative texture index of its own.
Scene pinnedScene(GameId game, const std::string& level) {
    Scene scene = test::makeExportScene(game, level);
    ModelMesh none = scene.worldMeshes[0];
    none.name = level + "_none";
    none.indices = {7, 8, 9};
    ModelMesh odd = scene.worldMeshes[2];
    odd.name = level + "_odd";
    odd.vertices[1].x = std::numeric_limits<float>::quiet_NaN();
    odd.vertices[2].u = std::numeric_limits<float>::infinity();
    odd.indices = {0, 1, 2, 2};
    odd.blend = kBlendCutout;
    odd.textureIndex = 0;
    ModelMesh link = scene.worldMeshes[0];
    link.name = level + "_link";
    link.textureIndex = -3;
    scene.worldMeshes.insert(scene.worldMeshes.begin() + 1, none);
    scene.worldMeshes.push_back(odd);
    scene.worldMeshes.push_back(link);
    return scene;
}

// Every byte of what the level export writes, pinned by SHA-256 (sha256sum of
// the files as the export wrote them before its world file was streamed):
// both games' export scenes with a simulation model, and a world of meshes
// none of which gives a primitive (a file of nodes only). Reworking how the
// files are built must not change them.
TEST(LevelExport, WrittenBytesArePinned) {
    test::requireTool("sha256sum");
    test::TempDir dir;
    for (const GameId game : {GameId::orl, GameId::rk}) {
        const Scene scene = pinnedScene(game, "Pin1");
        const ActorModel extra = loopModel();
        const ActorModel* sim[] = {&extra};
        exportModels(scene, dir.path(), sim, 1);
    }
    Scene bare = pinnedScene(GameId::rk, "Bare");
    bare.worldMeshes = {bare.worldMeshes[1]};
    bare.actorModels.clear();
    exportModels(bare, dir.path(), nullptr, 0);

    const test::CommandResult sums = test::runCommand(fmt::format(
        "cd {} && find . -type f | LC_ALL=C sort | xargs sha256sum", test::shellQuote(dir.path().string())));
    ASSERT_EQ(sums.exitCode, 0);
    EXPECT_EQ(
        sums.out,
        R"(c4bb23437aa59665b41c1f335f238c4a72c76171c41828442393f3114e2f604e  ./animations/orl/lepo/2.gltf
34053904a5e738d034233d3eb3b05eade952e52437397902bcf7046793336b8a  ./animations/orl/m804dfe89/1.gltf
1b3f793e57ed464a627ebdbdbf4190a1feceefc359f26daf40a34d08a89a43fb  ./animations/orl/mcaaaaea2/3.gltf
6be8797e3c97cf0bc611369d851eed667889e40dc0c779e588835c24f8a41ed7  ./animations/orl/mcaaaaea2/7.gltf
d27b4487e6692a562687f068d54eb45a0c553a80a0cf21c444a0953a8554ac4b  ./animations/orl/mdfd4bd26/1.gltf
583dd22353b2c1e3efefb01da01b6cb6245368b846a0ad0ec95769e97e06c6b1  ./animations/rk/lepo/2.gltf
44a535ba9b0ea321061a59100e0697039fa32d3915ebc06a5c7ecd043c4606fe  ./animations/rk/m804dfe89/1.gltf
e0e8a76bb4ad3d3347c1aeb6ddfca54d5a7d7f0289dfc4b5b3d2808047eb2d44  ./animations/rk/mcaaaaea2/3.gltf
520d8815511c20ae614edcf523522727f039c7e501420981484c7528904d6615  ./animations/rk/mcaaaaea2/7.gltf
82a53979a5650f0fcba6abdfeb19382fd5f019b11b04c638c05f3a35b62b16b0  ./animations/rk/mdfd4bd26/1.gltf
a51febbf0745642dea4373d0379be32bb7e8efd3d0fc2b729746be0fca483336  ./models/orl/lepo.gltf
72e9ab7d267f20b19d2578f8a92a565227d67aca1dd58fb4e47b382b32f4f308  ./models/orl/m804dfe89.gltf
0f49a6fe985ad6bf33ff893d621f9e6c7d6b4d88ec92e1e55e02b6ad9eb08244  ./models/orl/mcaaaaea2.gltf
d80ef2fb6a98b51c63f0b7ea640e3289b6ea9dd9b2584871a85ec10d28864e62  ./models/orl/mdfd4bd26.gltf
678425703c1718761687100ae5f69049aa04818f360291d2b1abd1372a8908fd  ./models/orl/pin1-ids.txt
e83b635058e4bc07390b8e42091441f056639842f703bd86497f35a3be1f1c6a  ./models/orl/pin1/world.gltf
e45dcd8f6e8756797d7b6f438867134d127cb312892f23e3910136ab015c47a6  ./models/rk/bare-ids.txt
57f3b0e9f6576f4fcfcc132003884635214a3ef916d4fec7cbad5daf56d54949  ./models/rk/bare/world.gltf
e88f9a2f4e0f01096c9fa66f85c57304df350a94e1d7cea9b8c00d109524efe9  ./models/rk/lepo.gltf
3fd92cefb642029f9c5c641eb638b31798004802ca923d3ddf2db6f41d45c2fb  ./models/rk/m804dfe89.gltf
9c03912325a19ce19a08852d39458bb57780c371d66d8dc55c39698d780ec321  ./models/rk/mcaaaaea2.gltf
cc221a1169308e8bfb8a26216b5e98c1b9056dc45511e21de087116b5d3f5af0  ./models/rk/mdfd4bd26.gltf
84f043548aeb5e45805a4ffa7e6268dd9cc05d0de197720d02d73c726ba260d5  ./models/rk/pin1-ids.txt
de0b5a43367432212cf697d3294e26af623a79f7a13b1825e3c65847d449694a  ./models/rk/pin1/world.gltf
)");
}

TEST(LevelExport, EmptyScenes) {
    test::TempDir dir;
    Scene scene;
    scene.level = "E1";
    EXPECT_EQ(exportModels(scene, dir.path(), nullptr, 0), 0u);
    EXPECT_EQ(test::readText(dir / "models/orl/e1-ids.txt"),
              "# orl E1: level asset id, model id (models/orl/<model id>.gltf), built by scene|simulation, "
              "parts, anim ids\n");
    EXPECT_FALSE(fs::exists(dir / "models/orl/e1"));

    // Models but no world meshes: no world file. A null simulation entry is skipped.
    Scene models = test::makeExportScene(GameId::rk, "R2");
    models.worldMeshes.clear();
    const ActorModel* none[] = {nullptr};
    EXPECT_EQ(exportModels(models, dir.path(), none, 1), 7u);
    EXPECT_FALSE(fs::exists(dir / "models/rk/r2/world.gltf"));
    EXPECT_TRUE(fs::exists(dir / "models/rk/r2-ids.txt"));
}

TEST(LevelExport, LevelNamesThatAreNoFileNameWriteNoWorldOrList) {
    test::TempDir dir;
    fs::create_directories(dir / "out");
    for (const char* level : {"../../escape", "..", ""}) {
        Scene scene = test::makeExportScene(GameId::orl, level);
        scene.actorModels.clear();
        EXPECT_EQ(exportModels(scene, dir / "out", nullptr, 0), 0u) << level;
    }
    EXPECT_EQ(gltfFilesUnder(dir.path()), std::vector<fs::path>{});
    EXPECT_FALSE(fs::exists(dir / "escape-ids.txt"));
    EXPECT_FALSE(fs::exists(dir / "out/models/orl/-ids.txt"));
}

TEST(LevelExport, IdListReplacesAnEarlierOne) {
    test::TempDir dir;
    test::writeText(dir / "models/orl/l9-ids.txt",
                    "old text that is longer than the new list ...............");
    Scene scene;
    scene.level = "L9";
    exportModels(scene, dir.path(), nullptr, 0);
    EXPECT_EQ(test::readText(dir / "models/orl/l9-ids.txt").substr(0, 7), "# orl L");
    EXPECT_EQ(test::readText(dir / "models/orl/l9-ids.txt").back(), '\n');
    EXPECT_EQ(test::readText(dir / "models/orl/l9-ids.txt").find("old"), std::string::npos);
}

TEST(LevelExport, EveryFileOfBothGamesPassesTheValidator) {
    for (const GameId game : {GameId::orl, GameId::rk}) {
        test::TempDir dir;
        Scene scene = test::makeExportScene(game, "Lv3");
        scene.actorModels.push_back(loopModel());
        test::writeTexturePngs(scene, dir.path());
        const ActorModel extra = scene.actorModels[3];
        const ActorModel* sim[] = {&extra};
        const std::uint64_t written = exportModels(scene, dir.path(), sim, 1);
        const auto files = gltfFilesUnder(dir.path());
        EXPECT_EQ(files.size(), written);
        for (const fs::path& f : files) {
            const auto v = test::validateGltf(f);
            EXPECT_EQ(v.errors, 0) << f << "\n" << v.report;
        }
    }
}

// With the flush left to the caller, nothing is flushed during the export;
// the caller's flush then takes every file the export wrote (the id list
// too) in the order written, each once, and then their folders up to the
// output folder.
TEST(LevelExport, FlushedOnceAtTheEnd) {
    test::TempDir dir;
    const Scene scene = test::makeExportScene(GameId::rk, "R1A");
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    DeferredFlush deferred(dir.path(), [&](const fs::path& path, bool folder) {
        (folder ? folders : files).push_back(path);
        return true;
    });
    std::vector<fs::path> failed;
    const std::uint64_t written = exportModels(scene, dir.path(), nullptr, 0, &failed, deferred);
    EXPECT_TRUE(failed.empty());
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(deferred.flush().empty());

    std::vector<fs::path> onDisk;
    std::vector<fs::path> foldersOnDisk = {dir.path()};
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        (e.is_directory() ? foldersOnDisk : onDisk).push_back(e.path());
    EXPECT_EQ(written + 1, onDisk.size());  // the id list is not counted
    EXPECT_EQ(files.back(), dir / "models/rk/r1a-ids.txt");
    EXPECT_EQ(files[files.size() - 2], dir / "models/rk/r1a/world.gltf");
    std::vector<fs::path> flushed = files;
    std::sort(flushed.begin(), flushed.end());
    std::sort(onDisk.begin(), onDisk.end());
    EXPECT_EQ(flushed, onDisk);
    // Deepest first, ending with the output folder.
    for (std::size_t i = 1; i < folders.size(); ++i)
        EXPECT_GE(std::distance(folders[i - 1].begin(), folders[i - 1].end()),
                  std::distance(folders[i].begin(), folders[i].end()));
    std::sort(folders.begin(), folders.end());
    std::sort(foldersOnDisk.begin(), foldersOnDisk.end());
    EXPECT_EQ(folders, foldersOnDisk);
}

}  // namespace
}  // namespace tn
