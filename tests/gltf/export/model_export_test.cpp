#include "gltf/model_export.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "gltf/gltf.h"
#include "gltf/model_keys.h"
#include "gltf/node_transforms.h"
#include "support/actor_model_builder.h"
#include "support/export_scene_builder.h"
#include "support/tools.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

PoseNode node(std::int32_t parent, std::array<std::int32_t, 3> translation,
              std::array<std::int32_t, 3> angles = {}, std::int32_t objectIndex = -1) {
    PoseNode n;
    n.parent = parent;
    n.translation = translation;
    n.angles = angles;
    n.objectIndex = objectIndex;
    n.flags = objectIndex >= 0 ? kNodeObject : 0;
    n.updateMatrix();
    return n;
}

// Row-major 3 x 3 and translation of a glTF node's local matrix.
NodeTransform localOf(const json& n) {
    const auto m = nodeLocalMatrix(n);
    NodeTransform t;
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c)
            t.m[3 * r + c] = m[4 * c + r];
        t.t[r] = m[12 + r];
    }
    return t;
}

// Matrix arithmetic of the expectations, written out here so that they do not
// come from the pose code the export uses.
Mat3 product(const Mat3& a, const Mat3& b) {
    Mat3 m{};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            m[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
    return m;
}

NodeTransform compose(const NodeTransform& p, const NodeTransform& c) {
    NodeTransform w;
    w.m = product(p.m, c.m);
    for (std::size_t r = 0; r < 3; ++r)
        w.t[r] = p.m[3 * r] * c.t[0] + p.m[3 * r + 1] * c.t[1] + p.m[3 * r + 2] * c.t[2] + p.t[r];
    return w;
}

// Rx(a0) * Ry(a1) * Rz(a2) for angles of 4096 per turn, from the three factors.
Mat3 rotationOf(std::array<std::int32_t, 3> a) {
    const double kTurn = 2.0 * 3.14159265358979323846 / 4096.0;
    const auto s = [&](std::size_t i) { return static_cast<float>(std::sin(a[i] * kTurn)); };
    const auto c = [&](std::size_t i) { return static_cast<float>(std::cos(a[i] * kTurn)); };
    const Mat3 rx = {1, 0, 0, 0, c(0), -s(0), 0, s(0), c(0)};
    const Mat3 ry = {c(1), 0, s(1), 0, 1, 0, -s(1), 0, c(1)};
    const Mat3 rz = {c(2), -s(2), 0, s(2), c(2), 0, 0, 0, 1};
    return product(product(rx, ry), rz);
}

// A node's own frame: its rotation (unit scale) and translation.
NodeTransform frameOf(std::array<std::int32_t, 3> angles, std::array<float, 3> translation) {
    return NodeTransform{rotationOf(angles), translation};
}

// The unit quaternion (x, y, z, w) of angles (0, a, a): qY(a) * qZ(a) with
// half angle h = a * pi / 4096 is (sin h sin h, sin h cos h, sin h cos h, cos h cos h).
std::array<float, 4> quaternionOfYZ(std::int32_t a) {
    const double h = a * 3.14159265358979323846 / 4096.0;
    const double s = std::sin(h), c = std::cos(h);
    return {static_cast<float>(s * s), static_cast<float>(s * c), static_cast<float>(s * c),
            static_cast<float>(c * c)};
}

// The own points of every object of the chain models (three points each).
const std::vector<float> kObjectPoints = {0, 0, 0, 10, 20, 1, 20, 0, 2};

// Model-space transform of glTF node i: its local matrices composed up to,
// but without, the root node "tovrin" (which only turns and scales the model).
// The document is read as a file would give it (indices as unsigned numbers).
NodeTransform modelSpaceOf(const json& written, std::size_t i) {
    const json doc = json::parse(written.dump());
    const auto parents = nodeParents(doc);
    NodeTransform w = localOf(doc["nodes"][i]);
    std::size_t guard = 0;
    for (std::int32_t p = parents[i]; p > 0 && guard < parents.size();
         p = parents[static_cast<std::size_t>(p)], ++guard)
        w = compose(localOf(doc["nodes"][static_cast<std::size_t>(p)]), w);
    return w;
}

void expectSameTransform(const NodeTransform& a, const NodeTransform& b) {
    for (std::size_t k = 0; k < 9; ++k)
        EXPECT_NEAR(a.m[k], b.m[k], 1e-4f) << k;
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(a.t[k], b.t[k], 1e-2f) << k;
}

struct DocFixture {
    Scene scene = test::makeExportScene(GameId::orl);
    GltfDocument document = newGltfDocument();
    GltfWriter writer{document, scene, "out/models/orl", "out", {}, {}, {}};
};

TEST(ModelExport, AnglesToQuaternion) {
    const auto q0 = anglesToQuaternion({0, 0, 0});
    EXPECT_EQ(q0, (std::array<float, 4>{0, 0, 0, 1}));
    const auto qz = anglesToQuaternion({0, 0, 1024});  // a quarter turn about z
    EXPECT_NEAR(qz[2], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(qz[3], std::sqrt(0.5f), 1e-6f);
    // The same rotation as a pose node's matrix Rx * Ry * Rz, for mixed angles.
    for (const auto& a :
         {std::array<std::int32_t, 3>{100, 200, 300}, {-1500, 4000, 77}, {2048, -1024, 5000}}) {
        const auto q = anglesToQuaternion(a);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-6f);
        const Mat3 fromQ = quaternionToMatrix(q);
        const Mat3 fromAngles = rotationScaleMatrix(a, kUnitScale);
        for (std::size_t k = 0; k < 9; ++k)
            EXPECT_NEAR(fromQ[k], fromAngles[k], 1e-5f) << k;
    }
}

TEST(ModelExport, MaterialsByTextureBlendAndSides) {
    DocFixture f;
    ModelMesh m;
    const struct {
        std::int32_t texture;
        std::uint8_t blend;
        std::uint8_t doubleSided;
        std::int32_t index;
        const char* name;
        const char* alphaMode;  // nullptr: none
    } cases[] = {
        {0, 0, 0, 0, "m0_tex117", nullptr},      {0, 1, 0, 1, "m0_tex117", "MASK"},
        {0, 0, 0, 0, "m0_tex117", nullptr},  // cached
        {-1, 2, 1, 2, "m1_untextured", "BLEND"}, {-5, 3, 0, 3, "m2_untextured", "BLEND"},
        {-1, 4, 0, 4, "m1_untextured", "BLEND"}, {1, 0, 1, 5, "m3_tex5", nullptr},
    };
    for (const auto& c : cases) {
        m.textureIndex = c.texture;
        m.blend = c.blend;
        m.doubleSided = c.doubleSided;
        EXPECT_EQ(addMaterial(f.writer, m), c.index) << c.name;
        const json& mat = f.document.json["materials"][static_cast<std::size_t>(c.index)];
        EXPECT_EQ(mat["name"], c.name);
        EXPECT_EQ(mat["doubleSided"], c.doubleSided != 0);
        EXPECT_EQ(mat["extras"], json({{"tovrin_blend", c.blend}}));
        EXPECT_EQ(mat["pbrMetallicRoughness"]["metallicFactor"], 0.0);
        EXPECT_EQ(mat["pbrMetallicRoughness"]["roughnessFactor"], 1.0);
        if (c.alphaMode)
            EXPECT_EQ(mat["alphaMode"], c.alphaMode);
        else
            EXPECT_FALSE(mat.contains("alphaMode"));
        EXPECT_EQ(mat["pbrMetallicRoughness"].contains("baseColorTexture"), c.texture >= 0);
    }
    // One texture and image per texture index, one sampler.
    const json& doc = f.document.json;
    EXPECT_EQ(doc["images"], json::parse(R"([{"uri":"../../textures/orl/l01a/117.png"},
                                              {"uri":"../../textures/orl/l01a/5.png"}])"));
    EXPECT_EQ(doc["textures"], json::parse(R"([{"sampler":0,"source":0},{"sampler":0,"source":1}])"));
    EXPECT_EQ(doc["samplers"], json::parse(R"([{"magFilter":9728,"minFilter":9728}])"));
    EXPECT_EQ(doc["materials"][1]["pbrMetallicRoughness"]["baseColorTexture"], json({{"index", 0}}));
    EXPECT_EQ(doc["materials"][5]["pbrMetallicRoughness"]["baseColorTexture"], json({{"index", 1}}));
}

TEST(ModelExport, MaterialsWithoutImages) {
    DocFixture f;
    f.writer.documentDir = "out/animations/orl/m1234abcd";
    ModelMesh m;
    m.textureIndex = -1;
    addMaterial(f.writer, m);
    EXPECT_FALSE(f.document.json.contains("images"));
    EXPECT_FALSE(f.document.json.contains("samplers"));

    // A texture name without an id: named after an empty id, no image.
    f.scene.textures[1].name = "embedded.png";
    m.textureIndex = 1;
    EXPECT_EQ(addMaterial(f.writer, m), 1);
    EXPECT_EQ(f.document.json["materials"][1]["name"], "m1_tex");
    EXPECT_FALSE(f.document.json.contains("images"));
    // An index past the scene's textures is treated alike instead of read out of bounds.
    m.textureIndex = 40;
    EXPECT_EQ(addMaterial(f.writer, m), 2);
    EXPECT_EQ(f.document.json["materials"][2]["name"], "m2_tex");
    // From an animation file three folders down.
    m.textureIndex = 0;
    addMaterial(f.writer, m);
    EXPECT_EQ(f.document.json["images"][0]["uri"], "../../../textures/orl/l01a/117.png");
}

TEST(ModelExport, NodeTreeOfAChain) {
    DocFixture f;
    const ActorModel& model = f.scene.actorModels[0];
    Pose pose;
    model.playAnimation(pose, 3, 1);
    ASSERT_EQ(pose.nodes.size(), 3u);
    const auto nodes = buildModelNodes(f.document, model, pose, f.writer);
    EXPECT_EQ(nodes, (std::vector<std::int32_t>{1, 2, 3}));
    const json& doc = f.document.json;
    EXPECT_EQ(doc["scenes"], json::parse(R"([{"nodes":[0]}])"));
    EXPECT_EQ(doc["nodes"][0], json::parse(R"({"name":"tovrin","rotation":[1,0,0,0],
                                              "scale":[0.001,0.001,0.001],"children":[1]})"));
    for (std::size_t k = 0; k < 3; ++k) {
        const json& n = doc["nodes"][k + 1];
        EXPECT_EQ(n["name"], fmt::format("part{}", k + 1));
        EXPECT_EQ(n["mesh"], k);
        EXPECT_EQ(n["translation"], json::array({pose.nodes[k].translation[0], pose.nodes[k].translation[1],
                                                 pose.nodes[k].translation[2]}));
        EXPECT_TRUE(n["translation"][0].is_number_integer());
        EXPECT_EQ(n["scale"], json::array({1.0, 1.0, 1.0}));
        EXPECT_EQ(doc["meshes"][k]["name"], fmt::format("object{}", k));
    }
    EXPECT_EQ(doc["nodes"][1]["children"], json::array({2}));
    EXPECT_EQ(doc["nodes"][2]["children"], json::array({3}));
    EXPECT_FALSE(doc["nodes"][3].contains("children"));

    // Clip 3's first frame: part k turns by (0, 16k, 16k) and sits 100 along
    // x from its parent (part 0 at the origin); the tree composes them.
    NodeTransform expected = frameOf({0, 0, 0}, {0, 0, 0});
    for (std::size_t k = 0; k < 3; ++k) {
        const auto a = static_cast<std::int32_t>(16 * k);
        if (k > 0)
            expected = compose(expected, frameOf({0, a, a}, {100, 0, 0}));
        expectSameTransform(modelSpaceOf(doc, k + 1), expected);
    }
    // Each object's vertices are its own points, in its part's frame.
    test::TempDir dir;
    ASSERT_TRUE(saveGltf(f.document, dir / "m.gltf"));
    const Gltf g = loadGltf(dir / "m.gltf");
    for (std::size_t k = 0; k < 3; ++k) {
        int components = 0;
        const json& prim = g.json["meshes"][k]["primitives"][0];
        EXPECT_EQ(readAccessor(g, prim["attributes"]["POSITION"].get<std::size_t>(), components),
                  kObjectPoints);
    }
}

TEST(ModelExport, ParentsOutsideThePoseAndLoopsHangUnderTheRoot) {
    DocFixture f;
    ActorModel model = test::makeChainModel({.nodes = 6});
    Pose pose;
    // 0 and 1 name each other; 2 names itself; 3 names -2; 4 names a node past
    // the pose; 5 hangs under 0.
    pose.nodes = {node(1, {10, 0, 0}, {0, 512, 0}, 0), node(0, {0, 20, 0}, {300, 0, 0}, 1),
                  node(2, {0, 0, 30}, {}, 2),          node(-2, {5, 5, 5}, {}, 3),
                  node(9, {1, 2, 3}, {}, 4),           node(0, {7, 0, 0}, {0, 0, 100}, 5)};
    const auto nodes = buildModelNodes(f.document, model, pose, f.writer);
    const json& doc = f.document.json;
    // Node 0 is resolved first and finds node 1 in the walk: node 1 becomes a
    // root and node 0 hangs under it, as the part transforms place them.
    EXPECT_EQ(doc["nodes"][0]["children"], json::array({2, 3, 4, 5}));
    EXPECT_EQ(doc["nodes"][2]["children"], json::array({1}));
    EXPECT_EQ(doc["nodes"][1]["children"], json::array({6}));
    // Part 1 stands alone, part 0 under it and part 5 under part 0; 2, 3 and 4
    // in their own frames.
    const NodeTransform own[] = {frameOf({0, 512, 0}, {10, 0, 0}), frameOf({300, 0, 0}, {0, 20, 0}),
                                 frameOf({0, 0, 0}, {0, 0, 30}),   frameOf({0, 0, 0}, {5, 5, 5}),
                                 frameOf({0, 0, 0}, {1, 2, 3}),    frameOf({0, 0, 100}, {7, 0, 0})};
    const NodeTransform world0 = compose(own[1], own[0]);
    const NodeTransform expected[] = {world0, own[1], own[2], own[3], own[4], compose(world0, own[5])};
    for (std::size_t k = 0; k < pose.nodes.size(); ++k)
        expectSameTransform(modelSpaceOf(doc, static_cast<std::size_t>(nodes[k])), expected[k]);
}

TEST(ModelExport, PoseWithoutNodesHangsObjectsUnderTheRoot) {
    DocFixture f;
    const ActorModel& model = f.scene.actorModels[1];
    Pose pose;
    model.playAnimation(pose, 1, 1);
    ASSERT_TRUE(pose.nodes.empty());
    EXPECT_TRUE(buildModelNodes(f.document, model, pose, f.writer).empty());
    const json& doc = f.document.json;
    EXPECT_EQ(doc["nodes"][0]["children"], json::array({1, 2}));
    EXPECT_EQ(doc["nodes"][1], json::parse(R"({"name":"object0","mesh":0})"));
    EXPECT_EQ(doc["nodes"][2], json::parse(R"({"name":"object1","mesh":1})"));
}

TEST(ModelExport, MeshesWithoutTrianglesWriteNoPrimitiveAndNoMaterial) {
    DocFixture f;
    ActorModel model = test::makeChainModel({.nodes = 2});
    model.meshes[0].indices.clear();         // nothing to draw
    model.meshes[1].indices = {0, 1, 7};     // a vertex that does not exist
    ActorModelMesh extra = model.meshes[1];  // a second mesh of object 1 that is fine
    extra.indices = {0, 1, 2};
    extra.vertexSlots.pop_back();  // fewer slots than vertices: the last one at the origin
    extra.vertices[0].u = NAN;     // glTF forbids NaN in accessors
    model.meshes.push_back(extra);
    Pose pose;
    model.playAnimation(pose, 1, 1);
    buildModelNodes(f.document, model, pose, f.writer);
    const json& doc = f.document.json;
    ASSERT_EQ(doc["meshes"].size(), 1u);
    EXPECT_EQ(doc["meshes"][0]["name"], "object1");
    EXPECT_EQ(doc["materials"].size(), 1u);
    EXPECT_FALSE(doc["nodes"][1].contains("mesh"));
    EXPECT_EQ(doc["nodes"][2]["mesh"], 0);

    test::TempDir dir;
    ASSERT_TRUE(saveGltf(f.document, dir / "m.gltf"));
    const Gltf g = loadGltf(dir / "m.gltf");
    int components = 0;
    const auto uv = readAccessor(g, 1, components);
    EXPECT_EQ(uv[0], 0.0f);
    const auto pos = readAccessor(g, 0, components);
    EXPECT_EQ(pos[6], 0.0f);
    EXPECT_EQ(pos[7], 0.0f);
    EXPECT_EQ(pos[8], 0.0f);
}

ModelExportContext contextFor(const Scene& scene, const fs::path& out) {
    return ModelExportContext{"", {}, out, std::string(gameText(scene.game)), scene, 0};
}

TEST(ModelExport, FilesAndIdLines) {
    test::TempDir dir;
    const Scene scene = test::makeExportScene(GameId::orl);
    ModelExportContext c = contextFor(scene, dir.path());
    const auto keys0 = modelKeys(scene, 0);
    const std::string id0 = modelContentId(scene.actorModels[0]);
    exportModel(c, scene.actorModels[0], keys0, 3, "scene");
    EXPECT_EQ(c.idsText, fmt::format("10 {} scene objects=3 parts=3 anims=3,7,9,\n", id0));
    EXPECT_TRUE(fs::is_regular_file(dir / ("models/orl/" + id0 + ".gltf")));
    EXPECT_TRUE(fs::is_regular_file(dir / ("animations/orl/" + id0 + "/3.gltf")));
    EXPECT_TRUE(fs::is_regular_file(dir / ("animations/orl/" + id0 + "/7.gltf")));
    EXPECT_FALSE(fs::exists(dir / ("animations/orl/" + id0 + "/9.gltf")));  // no frames
    EXPECT_EQ(c.fileCount, 3u);
    EXPECT_EQ(c.writtenKeys, std::set<std::string>{id0});

    // The same key again: its line only.
    exportModel(c, scene.actorModels[0], keys0, 3, "simulation");
    EXPECT_EQ(c.fileCount, 3u);
    // The player is named after its player key.
    exportModel(c, scene.actorModels[3], modelKeys(scene, 3), 2, "scene");
    EXPECT_TRUE(fs::is_regular_file(dir / "models/orl/lepo.gltf"));
    EXPECT_TRUE(fs::is_regular_file(dir / "animations/orl/lepo/2.gltf"));
    // Without meshes: a line, no file, whatever its key.
    exportModel(c, scene.actorModels[2], std::vector<std::string>{"nomesh"}, 0, "scene");
    EXPECT_FALSE(fs::exists(dir / "models/orl/nomesh.gltf"));
    // Without animations: the line ends in "anims=".
    ActorModel still = scene.actorModels[3];
    still.animations.clear();
    still.id = 4;
    exportModel(c, still, std::vector<std::string>{"a/4", "still"}, 0, "simulation");
    EXPECT_TRUE(fs::is_regular_file(dir / "models/orl/still.gltf"));
    // A key that is no plain file name writes nothing (and nothing outside).
    for (const char* bad : {"..", "../escape", "", "."})
        exportModel(c, still, std::vector<std::string>{"x", bad}, 0, "simulation");
    EXPECT_FALSE(fs::exists(dir / "models/escape.gltf"));
    EXPECT_EQ(c.fileCount, 6u);

    EXPECT_EQ(c.idsText, fmt::format("10 {0} scene objects=3 parts=3 anims=3,7,9,\n"
                                     "10 {0} simulation objects=3 parts=3 anims=3,7,9,\n"
                                     "13 lepo scene objects=2 parts=2 anims=2,\n"
                                     "12 nomesh scene objects=2 parts=2 anims=1,\n"
                                     "4 still simulation objects=2 parts=2 anims=\n"
                                     "4 .. simulation objects=2 parts=2 anims=\n"
                                     "4 ../escape simulation objects=2 parts=2 anims=\n"
                                     "4  simulation objects=2 parts=2 anims=\n"
                                     "4 . simulation objects=2 parts=2 anims=\n",
                                     id0));
}

TEST(ModelExport, AnimationKeysAndRoundTrip) {
    test::TempDir dir;
    const Scene scene = test::makeExportScene(GameId::rk);
    const ActorModel& model = scene.actorModels[0];
    ModelExportContext c = contextFor(scene, dir.path());
    exportModel(c, model, std::vector<std::string>{"k"}, 3, "scene");

    // The model file: every object's own points, indices back as written.
    const Gltf m = loadGltf(dir / "models/rk/k.gltf");
    for (std::size_t k = 0; k < model.meshes.size(); ++k) {
        const json& prim = m.json["meshes"][k]["primitives"][0];
        int components = 0;
        const auto pos = readAccessor(m, prim["attributes"]["POSITION"].get<std::size_t>(), components);
        EXPECT_EQ(components, 3);
        EXPECT_EQ(pos, kObjectPoints) << k;
        const auto idx = readAccessor(m, prim["indices"].get<std::size_t>(), components);
        EXPECT_EQ(idx, (std::vector<float>{0, 1, 2})) << k;
    }
    EXPECT_FALSE(m.json.contains("animations"));

    // Clip 7: resolution 4 steps one frame every 2 ticks; 5 frames.
    ASSERT_EQ(model.animations[1].id, 7);
    const Gltf a = loadGltf(dir / "animations/rk/k/7.gltf");
    ASSERT_EQ(a.json["animations"].size(), 1u);
    const json& anim = a.json["animations"][0];
    EXPECT_EQ(anim["name"], "anim7");
    ASSERT_EQ(anim["channels"].size(), 9u);
    ASSERT_EQ(anim["samplers"].size(), 9u);
    int components = 0;
    const std::size_t input = anim["samplers"][0]["input"].get<std::size_t>();
    const auto times = readAccessor(a, input, components);
    ASSERT_EQ(times.size(), 5u);
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i], static_cast<float>(i) * 2.0f / 30.0f);
    EXPECT_EQ(a.json["accessors"][input]["min"], json::array({0.0}));
    EXPECT_EQ(a.json["accessors"][input]["max"], json::array({static_cast<double>(4.0f * 2.0f / 30.0f)}));

    // Clip 7's frame i moves part 0 to (i, 0, 0) and the others to (300, 0, 0)
    // under their parents, and turns part k by (0, a, a) with a = 64i + 16k;
    // scales stay 1.
    const char* paths[] = {"translation", "rotation", "scale"};
    for (std::size_t i = 0; i < times.size(); ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            const auto q = quaternionOfYZ(static_cast<std::int32_t>(64 * i + 16 * k));
            const std::vector<std::vector<float>> want = {{k == 0 ? static_cast<float>(i) : 300.0f, 0, 0},
                                                          {q[0], q[1], q[2], q[3]},
                                                          {1.0f, 1.0f, 1.0f}};
            for (std::size_t s = 0; s < 3; ++s) {
                const json& ch = anim["channels"][3 * k + s];
                EXPECT_EQ(ch["sampler"], 3 * k + s);
                EXPECT_EQ(ch["target"], json({{"node", k + 1}, {"path", paths[s]}}));
                const json& sampler = anim["samplers"][3 * k + s];
                EXPECT_EQ(sampler["interpolation"], "LINEAR");
                EXPECT_EQ(sampler["input"], input);
                const auto out = readAccessor(a, sampler["output"].get<std::size_t>(), components);
                ASSERT_EQ(out.size(), want[s].size() * times.size());
                for (std::size_t e = 0; e < want[s].size(); ++e)
                    EXPECT_NEAR(out[i * want[s].size() + e], want[s][e], 1e-6f)
                        << paths[s] << " key " << i << " part " << k;
            }
        }
    }
}

TEST(ModelExport, KeyTimesFollowTheResolution) {
    test::TempDir dir;
    Scene scene = test::makeExportScene(GameId::orl);
    for (const auto& [resolution, step] :
         {std::pair<std::uint16_t, float>{0, 1}, {1, 1}, {4, 2}, {5, 2}, {9, 4}}) {
        ActorModel model = test::makeChainModel({.clipFrames = 3, .resolution = resolution});
        ModelExportContext c = contextFor(scene, dir.path());
        const std::string key = fmt::format("r{}", resolution);
        exportModel(c, model, std::vector<std::string>{key}, 1, "scene");
        const Gltf a = loadGltf(dir / fmt::format("animations/orl/{}/1.gltf", key));
        int components = 0;
        const auto times =
            readAccessor(a, a.json["animations"][0]["samplers"][0]["input"].get<std::size_t>(), components);
        ASSERT_EQ(times.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(times[i], static_cast<float>(i) * step / 30.0f) << resolution;
    }
}

TEST(ModelExport, PartsBeyondTheBasePoseKeepTheExportPose) {
    // A base pose without frames: every key of every part holds the export pose.
    test::TempDir dir;
    const Scene scene = test::makeExportScene(GameId::orl);
    ActorModel model = test::makeChainModel({.nodes = 2});
    model.basePose = Tod{};
    // The clip creates the nodes itself, so the export pose has parts.
    ActorModel creator = test::makeChainModel({.nodes = 2});
    Animation& clip = model.animations[0];
    Tod merged = creator.basePose;
    merged.frameStarts.pop_back();
    const std::uint32_t offset = static_cast<std::uint32_t>(merged.packets.size());
    for (std::size_t i = 1; i < clip.tod.frameStarts.size(); ++i)
        merged.frameStarts.push_back(clip.tod.frameStarts[i] + offset);
    merged.packets.insert(merged.packets.end(), clip.tod.packets.begin(), clip.tod.packets.end());
    clip.tod = merged;

    Pose p0;
    model.playAnimation(p0, clip.id, 1);
    ASSERT_EQ(p0.nodes.size(), 2u);
    ModelExportContext c = contextFor(scene, dir.path());
    exportModel(c, model, std::vector<std::string>{"k"}, clip.id, "scene");
    const Gltf a = loadGltf(dir / fmt::format("animations/orl/k/{}.gltf", clip.id));
    const json& anim = a.json["animations"][0];
    int components = 0;
    // Node part1's translation, which the clip's frames move along x.
    const auto out = readAccessor(a, anim["samplers"][0]["output"].get<std::size_t>(), components);
    ASSERT_EQ(out.size(), 3 * clip.tod.frameCount());
    // The export pose (the clip's first frame, which creates the parts) has
    // part 1 at the origin; the later frames move it to x = 1, 2, ...
    for (std::size_t i = 0; i < clip.tod.frameCount(); ++i)
        EXPECT_EQ(out[3 * i], 0.0f) << i;
}

TEST(ModelExport, ContentIdOfPointsWithoutAnInteger) {
    // NaN, infinities and values beyond 32 bits hash as 0x80000000, the
    // value that -2^31 truncates to.
    ActorModel ref;
    ref.objects = {{{-2147483648.0f, 0, 0, 1, 0}}};
    for (const float odd : {NAN, INFINITY, -INFINITY, 3e9f, -3e9f}) {
        ActorModel m = ref;
        m.objects[0][0].x = odd;
        EXPECT_EQ(modelContentId(m), modelContentId(ref)) << odd;
    }
    // Texture coordinates whose rounding has no integer count as 0.
    ActorModel uv;
    uv.meshes.resize(1);
    uv.meshes[0].vertices.resize(1);
    const std::string zero = modelContentId(uv);
    for (const float odd : {NAN, INFINITY, 1e30f}) {
        uv.meshes[0].vertices[0].u = odd;
        EXPECT_EQ(modelContentId(uv), zero) << odd;
    }
}

}  // namespace
}  // namespace tn
