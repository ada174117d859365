/*
 * Checks the glTF writer end to end. appendAccessor packs each call's data into one shared binary
 * blob and adds a buffer view and an accessor for it. saveGltf writes compact JSON with sorted
 * keys and embeds the blob as a base64 data URI. Before writing, it drops empty members and
 * repairs broken node trees, meshes and animations so the validator accepts the file. Saved files
 * go through the validator helper and are read back with loadGltf and readAccessor to confirm the
 * values survive. A second group covers appendPrimitive, which turns a mesh and caller-supplied
 * positions into position, texture, colour and index accessors.
 */
#include "gltf/gltf_writer.h"

#include <gtest/gtest.h>

#include "data/file_io.h"
#include "gltf/gltf.h"
#include "support/error_text.h"
#include "support/gltf_builder.h"
#include "support/tools.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Appends `n` bytes of value `v` as an accessor of unsigned bytes.
int appendBytes(GltfDocument& d, std::size_t n, std::uint8_t v = 7) {
    const std::vector<std::uint8_t> data(n, v);
    // Each unsigned byte is one byte, so n serves as both the element count and the byte length.
    // Target 0 leaves "target" off the view, and null min and max leave those keys off the
    // accessor, as the expected JSON below shows.
    return d.appendAccessor(data.data(), n, kGltfUnsignedByte, "SCALAR", n, 0, false, nullptr, nullptr);
}

// Fails the current test, without stopping it, when the validator reports any error, and prints
// the validator's report.
void expectValid(const fs::path& file) {
    const auto v = test::validateGltf(file);
    EXPECT_EQ(v.errors, 0) << v.report;
}

TEST(GltfWriter, Skeleton) {
    // A new document already holds every top-level array, empty, plus "scene":0. Saving later
    // removes whatever is still empty.
    const GltfDocument d = newGltfDocument();
    EXPECT_EQ(d.json, json::parse(R"({"asset":{"version":"2.0","generator":"tovrin-modkit"},"scene":0,
        "scenes":[],"nodes":[],"meshes":[],"materials":[],"accessors":[],"bufferViews":[]})"));
    EXPECT_TRUE(d.bin.empty());
}

TEST(GltfWriter, ViewsStartOnFourByteBoundaries) {
    GltfDocument d = newGltfDocument();
    // The first view is 6 bytes long, so two zero pad bytes follow it and the second view starts
    // at 8. That gives 8 + 8 = 16 bytes in total.
    EXPECT_EQ(appendBytes(d, 6), 0);
    EXPECT_EQ(appendBytes(d, 8), 1);
    EXPECT_EQ(d.bin.size(), 16u);
    EXPECT_EQ(d.bin[6], 0);  // the gap is zero
    EXPECT_EQ(d.bin[7], 0);
    EXPECT_EQ(d.json["bufferViews"][0], json::parse(R"({"buffer":0,"byteOffset":0,"byteLength":6})"));
    EXPECT_EQ(d.json["bufferViews"][1], json::parse(R"({"buffer":0,"byteOffset":8,"byteLength":8})"));
    EXPECT_EQ(d.json["accessors"][1],
              json::parse(R"({"bufferView":1,"componentType":5121,"count":8,"type":"SCALAR"})"));

    // When the previous length is already a multiple of 4, no padding is added: 4 + 4 = 8.
    GltfDocument e = newGltfDocument();
    appendBytes(e, 4);
    appendBytes(e, 4);
    EXPECT_EQ(e.json["bufferViews"][1]["byteOffset"], 4);
    EXPECT_EQ(e.bin.size(), 8u);

    // Target, normalisation, min and max when asked for.
    const std::uint8_t colour[4] = {1, 2, 3, 4};
    // One VEC4 of bytes is 4 bytes long and starts at offset 8 without padding, so the blob grows
    // to 12. The target is stored on the buffer view, while normalized, min and max go on the
    // accessor, which is index 2.
    EXPECT_EQ(e.appendAccessor(colour, 1, kGltfUnsignedByte, "VEC4", 4, kGltfArrayBuffer, true,
                               json::array({1, 2, 3, 4}), json::array({1, 2, 3, 4})),
              2);
    EXPECT_EQ(e.json["bufferViews"][2]["target"], kGltfArrayBuffer);
    EXPECT_EQ(e.json["accessors"][2]["normalized"], true);
    EXPECT_EQ(e.json["accessors"][2]["max"], json::array({1, 2, 3, 4}));

    // glTF has no empty accessor: nothing is appended.
    EXPECT_EQ(appendBytes(e, 0), -1);
    EXPECT_EQ(e.json["accessors"].size(), 3u);
    EXPECT_EQ(e.json["bufferViews"].size(), 3u);
    EXPECT_EQ(e.bin.size(), 12u);
}

// Sorted keys put "accessors" first in the text. The buffer's byteLength is the 5 bytes actually
// stored, not a padded size. Compact output has no newlines.
TEST(GltfWriter, SavesCompactSortedText) {
    test::TempDir dir;
    GltfDocument d = newGltfDocument();
    appendBytes(d, 5, 0xff);
    d.json["nodes"].push_back({{"name", "tovrin"}});
    d.json["scenes"].push_back({{"nodes", {0}}});
    // Both "a" and "b" are missing when the save starts.
    const fs::path file = dir / "a" / "b" / "model.gltf";  // missing folders are created
    ASSERT_TRUE(saveGltf(d, file));
    const std::string text = test::readText(file);
    EXPECT_TRUE(text.starts_with(R"({"accessors":[{"bufferView":0)")) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const json saved = json::parse(text);
    EXPECT_EQ(saved["buffers"],
              json::parse(R"([{"byteLength":5,"uri":"data:application/octet-stream;base64,//////8="}])"));
    EXPECT_FALSE(saved.contains("materials"));  // empty members are left out
    EXPECT_FALSE(saved.contains("meshes"));
    EXPECT_EQ(saved["scene"], 0);
    expectValid(file);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a" / "b"), fs::directory_iterator()), 1);
}

// Every array is empty here and there is no blob, so the only key written besides "asset" would
// otherwise be a dangling "scene".
TEST(GltfWriter, EmptyDocumentIsValid) {
    // A document with nothing in it: no buffer of length 0, no empty arrays,
    // no "scene" naming a scene that does not exist.
    test::TempDir dir;
    GltfDocument d = newGltfDocument();
    ASSERT_TRUE(saveGltf(d, dir / "empty.gltf"));
    EXPECT_EQ(json::parse(test::readText(dir / "empty.gltf")),
              json::parse(R"({"asset":{"generator":"tovrin-modkit","version":"2.0"}})"));
    expectValid(dir / "empty.gltf");
}

TEST(GltfWriter, DegenerateFormsBecomeValid) {
    test::TempDir dir;
    GltfDocument d = newGltfDocument();
    const float times[2] = {0.0f, 1.0f / 30.0f};
    const int input = d.appendAccessor(times, 2, kGltfFloat, "SCALAR", sizeof times, 0, false,
                                       json::array({0.0}), json::array({times[1]}));
    // Node loop 1 -> 2 -> 1 under a root, a node listed twice, a self-child,
    // children past the end and an empty children array.
    d.json["nodes"] = json::parse(R"([
        {"name":"tovrin","children":[]},
        {"name":"part1","children":[2,1,99]},
        {"name":"part2","children":[1]},
        {"name":"part3","mesh":1},
        {"name":"part4","children":[3,3]},
        {"name":"part5","children":[3]}])");
    d.json["meshes"] = json::parse(
        R"([{"name":"object0","primitives":[]},{"name":"object1","primitives":[{"attributes":{}}]}])");
    // The lambda runs after the times accessor (index 0), so POSITION gets accessor 1. Its view
    // carries the array-buffer target.
    d.json["meshes"][1]["primitives"][0]["attributes"]["POSITION"] = [&] {
        const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        return d.appendAccessor(p, 3, kGltfFloat, "VEC3", sizeof p, kGltfArrayBuffer, false,
                                json::array({0, 0, 0}), json::array({1, 1, 0}));
    }();
    // The scene names node 0 twice and names node 2, which sits in the loop with node 1.
    d.json["scenes"] = json::parse(R"([{"nodes":[0,2,0]}])");
    d.json["animations"] =
        json::array({{{"name", "anim1"}, {"channels", json::array()}, {"samplers", json::array()}}});
    (void)input;
    ASSERT_TRUE(saveGltf(d, dir / "degenerate.gltf"));
    const json saved = json::parse(test::readText(dir / "degenerate.gltf"));
    EXPECT_FALSE(saved.contains("animations"));            // an animation without channels is dropped
    EXPECT_EQ(saved["meshes"].size(), 1u);                 // and so is a mesh without primitives
    EXPECT_EQ(saved["nodes"][3]["mesh"], 0);               // whose successors move up
    EXPECT_FALSE(saved["nodes"][0].contains("children"));  // empty children are left out
    EXPECT_FALSE(saved["nodes"][1].contains("children"));  // the loop is opened above node 1
    // Last listing wins, which gives node 1 parent 2 and node 2 parent 1. The self-child and 99
    // are dropped. Walking up from node 1 reaches node 2, whose parent 1 is already on the walk,
    // so node 2 becomes a root and keeps node 1 as its only child.
    EXPECT_EQ(saved["nodes"][2]["children"], json::array({1}));
    EXPECT_FALSE(saved["nodes"][4].contains("children"));  // node 3 stays with the last parent listing it
    EXPECT_EQ(saved["nodes"][5]["children"], json::array({3}));
    EXPECT_EQ(saved["scenes"][0]["nodes"], json::array({0, 2}));  // roots only, once each
    expectValid(dir / "degenerate.gltf");
}

TEST(GltfWriter, FailuresKeepTheOldFile) {
    test::TempDir dir;
    const fs::path file = dir / "model.gltf";
    GltfDocument good = newGltfDocument();
    appendBytes(good, 3);
    ASSERT_TRUE(saveGltf(good, file));
    const std::string before = test::readText(file);

    // The temporary file cannot be created: the target keeps its content.
    fs::create_directory(atomicTempPath(file));
    // A directory now sits where the temporary file would go, so the save cannot create that file.
    // It returns false and the existing target is not replaced.
    GltfDocument other = newGltfDocument();
    appendBytes(other, 9);
    EXPECT_FALSE(saveGltf(other, file));
    EXPECT_EQ(test::readText(file), before);
    // The directory is removed so that later saves in this test can use the temporary path again.
    fs::remove(atomicTempPath(file));

    // Text that is not UTF-8 fails before anything is written.
    GltfDocument bad = newGltfDocument();
    // The bytes are not valid UTF-8, and nlohmann's serialiser throws json::type_error on such
    // input. The throw happens before anything is written, so the old file stays.
    bad.json["nodes"].push_back({{"name", std::string("\xff\xfe")}});
    EXPECT_THROW(saveGltf(bad, file), json::type_error);
    EXPECT_EQ(test::readText(file), before);

    // A parent that is a regular file.
    EXPECT_FALSE(saveGltf(good, file / "x.gltf"));
}

TEST(GltfWriter, RoundTripsThroughTheReader) {
    test::TempDir dir;
    GltfDocument d = newGltfDocument();
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, -0.5f};
    const std::vector<std::uint32_t> indices = {0, 1, 2, 2, 1, 3};
    const std::vector<float> times = {0.0f, 2.0f / 30.0f, 4.0f / 30.0f};
    const std::vector<float> rotations = {0, 0, 0, 1, 0, 0.7071068f, 0, 0.7071068f, 0, 1, 0, 0};
    // 4 VEC3 floats make 48 bytes. Min and max are per component over the four points, including z
    // = -0.5.
    const int pos =
        d.appendAccessor(positions.data(), 4, kGltfFloat, "VEC3", positions.size() * 4, kGltfArrayBuffer,
                         false, json::array({0, 0, -0.5f}), json::array({1, 1, 0}));
    // Indices are stored as 32-bit unsigned ints with the element-array target and no bounds.
    const int idx = d.appendAccessor(indices.data(), indices.size(), kGltfUnsignedInt, "SCALAR",
                                     indices.size() * 4, kGltfElementArrayBuffer, false, nullptr, nullptr);
    // The animation input holds 3 floats (12 bytes) with its first and last time as min and max.
    // The output holds 3 VEC4 rotations (48 bytes).
    const int in = d.appendAccessor(times.data(), 3, kGltfFloat, "SCALAR", 12, 0, false,
                                    json::array({times.front()}), json::array({times.back()}));
    const int out = d.appendAccessor(rotations.data(), 3, kGltfFloat, "VEC4", 48, 0, false, nullptr, nullptr);
    d.json["meshes"].push_back(
        {{"name", "object0"}, {"primitives", {{{"attributes", {{"POSITION", pos}}}, {"indices", idx}}}}});
    d.json["nodes"].push_back({{"name", "tovrin"}, {"scale", {0.001, 0.001, 0.001}}, {"children", {1}}});
    d.json["nodes"].push_back({{"name", "part1"}, {"mesh", 0}});
    d.json["scenes"].push_back({{"nodes", {0}}});
    d.json["animations"].push_back(
        {{"name", "anim3"},
         {"samplers", {{{"input", in}, {"interpolation", "LINEAR"}, {"output", out}}}},
         {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "rotation"}}}}}}});
    ASSERT_TRUE(saveGltf(d, dir / "model.gltf"));
    expectValid(dir / "model.gltf");

    const Gltf g = loadGltf(dir / "model.gltf");
    int comps = 0;
    // readAccessor returns every component as a float and reports the component count through
    // comps.
    EXPECT_EQ(readAccessor(g, static_cast<std::size_t>(pos), comps), positions);
    EXPECT_EQ(comps, 3);
    // Indices are widened to float because readAccessor returns floats for every component type.
    std::vector<float> indexFloats(indices.begin(), indices.end());
    EXPECT_EQ(readAccessor(g, static_cast<std::size_t>(idx), comps), indexFloats);
    EXPECT_EQ(readAccessor(g, static_cast<std::size_t>(in), comps), times);
    EXPECT_EQ(readAccessor(g, static_cast<std::size_t>(out), comps), rotations);
    // comps reflects only the most recent read, which is the VEC4 output.
    EXPECT_EQ(comps, 4);
}

}  // namespace
}  // namespace tn

namespace tn {
namespace {

ModelMesh triangleMesh() {
    ModelMesh m;
    m.name = "tri";
    // Positions are 9, 9, 9 and are never used, because appendPrimitive takes them from its
    // argument. The next two values become TEXCOORD_0 and the last four bytes become COLOR_0, as
    // the read-back below shows.
    m.vertices = {{9, 9, 9, 0.0f, 0.5f, 128, 64, 32, 255},
                  {9, 9, 9, 1.0f, 0.25f, 0, 0, 0, 128},
                  {9, 9, 9, 0.5f, 1.0f, 255, 255, 255, 64}};
    m.indices = {0, 1, 2};
    return m;
}

TEST(AppendPrimitive, AccessorsInOrder) {
    GltfDocument d = newGltfDocument();
    const ModelMesh mesh = triangleMesh();
    // Positions come from the caller, not from the vertices; extra points are unused.
    const std::vector<Point3> positions = {{0, 0, 0}, {2, -1, 0.5f}, {1, 3, -4}, {100, 100, 100}};
    // Material 5 is copied into the primitive as given, without any range check here.
    const json prim = appendPrimitive(d, mesh, positions, 5);
    EXPECT_EQ(
        prim,
        json::parse(R"({"attributes":{"POSITION":0,"TEXCOORD_0":1,"COLOR_0":2},"indices":3,"material":5})"));
    const json& acc = d.json["accessors"];
    // Min and max come from the first three positions only, one per vertex: x from 0 to 2, y from
    // -1 to 3, z from -4 to 0.5. The fourth point is ignored.
    EXPECT_EQ(acc[0], json::parse(R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",
                                      "min":[0.0,-1.0,-4.0],"max":[2.0,3.0,0.5]})"));
    EXPECT_EQ(acc[1], json::parse(R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"})"));
    EXPECT_EQ(
        acc[2],
        json::parse(R"({"bufferView":2,"componentType":5121,"count":3,"type":"VEC4","normalized":true})"));
    EXPECT_EQ(acc[3], json::parse(R"({"bufferView":3,"componentType":5125,"count":3,"type":"SCALAR"})"));
    const json& views = d.json["bufferViews"];
    EXPECT_EQ(views[0]["target"], 34962);
    // 3 vertices with 4 colour bytes each make 12 bytes.
    EXPECT_EQ(views[2]["byteLength"], 12);
    EXPECT_EQ(views[3]["target"], 34963);
    // 3 VEC3 floats (36 bytes), 3 VEC2 floats (24) and 12 colour bytes add up to 72. That is
    // already a multiple of 4, so no padding comes before the indices.
    EXPECT_EQ(views[3]["byteOffset"], 36 + 24 + 12);

    // Saved beside a node and a material, the document passes the validator and
    // reads back the same values.
    test::TempDir dir;
    d.json["materials"].push_back({{"name", "m0_untextured"}});
    d.json["meshes"].push_back({{"name", "object0"}, {"primitives", {prim}}});
    // The document holds one material, so the primitive is pointed at index 0 instead of 5 before
    // validation.
    d.json["meshes"][0]["primitives"][0]["material"] = 0;
    d.json["nodes"].push_back({{"name", "part1"}, {"mesh", 0}});
    d.json["scenes"].push_back({{"nodes", {0}}});
    ASSERT_TRUE(saveGltf(d, dir / "tri.gltf"));
    expectValid(dir / "tri.gltf");
    const Gltf g = loadGltf(dir / "tri.gltf");
    int comps = 0;
    EXPECT_EQ(readAccessor(g, 0, comps), (std::vector<float>{0, 0, 0, 2, -1, 0.5f, 1, 3, -4}));
    EXPECT_EQ(readAccessor(g, 1, comps), (std::vector<float>{0.0f, 0.5f, 1.0f, 0.25f, 0.5f, 1.0f}));
    // COLOR_0 is normalized, so the reader divides each byte by 255: 128 becomes 128/255 and 255
    // becomes 1.
    EXPECT_EQ(readAccessor(g, 2, comps), (std::vector<float>{128 / 255.0f, 64 / 255.0f, 32 / 255.0f, 1, 0, 0,
                                                             0, 128 / 255.0f, 1, 1, 1, 64 / 255.0f}));
    EXPECT_EQ(readAccessor(g, 3, comps), (std::vector<float>{0, 1, 2}));
}

TEST(AppendPrimitive, OnlyValidTriangles) {
    GltfDocument d = newGltfDocument();
    ModelMesh mesh = triangleMesh();
    const std::vector<Point3> positions(3, Point3{1, 1, 1});
    // A triangle naming a missing vertex and a trailing partial triangle are left out.
    mesh.indices = {0, 1, 5, 2, 1, 0, 2};
    const json prim = appendPrimitive(d, mesh, positions, 0);
    EXPECT_EQ(d.json["accessors"][prim["indices"].get<std::size_t>()]["count"], 3);
    // Nothing to draw: no primitive and no accessors (glTF has no empty ones).
    GltfDocument e = newGltfDocument();
    // The only triangle is invalid, so nothing is drawable and appendPrimitive returns null JSON.
    mesh.indices = {0, 1, 7};
    EXPECT_TRUE(appendPrimitive(e, mesh, positions, 0).is_null());
    EXPECT_TRUE(appendPrimitive(e, ModelMesh{}, {}, 0).is_null());
    EXPECT_TRUE(e.json["accessors"].empty());
    EXPECT_TRUE(e.bin.empty());
    // One position against three vertices raises an error whose text reports both counts.
    EXPECT_EQ(test::errorOf([&] {
                  appendPrimitive(e, triangleMesh(), {{0, 0, 0}}, 0);
              }),
              "glTF: 1 positions for a mesh of 3 vertices");
}

}  // namespace
}  // namespace tn
