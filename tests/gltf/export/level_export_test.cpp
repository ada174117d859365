#include "gltf/level_export.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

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
