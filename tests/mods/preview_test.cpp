// The preview loader: the public sample models flatten to the triangle counts,
// bounds, colours and images that an independent Python walk of the same
// files gives (in the embedded, GLB and external-buffer forms); small built
// documents pin the scene choice, the walk's depth and work bounds, every
// primitive and material rule, the confinement of image URIs and the error
// texts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <optional>

#include "gltf/base64.h"
#include "gltf/gltf.h"
#include "mods/image.h"
#include "mods/preview.h"
#include "support/byte_writer.h"
#include "support/error_text.h"
#include "support/gltf_builder.h"
#include "support/png_writer.h"
#include "support/tools.h"

namespace tn::mods {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// How loadPreview failed: our own texts as they stand, the JSON library's
// errors as "json: " and their text without the "[json.exception…] " tag,
// the standard library's range checks as "range", the file reader's
// std::runtime_error as "file: " and its text; "(no error)" otherwise.
template <typename F>
std::string previewError(F&& f) {
    // The branches are tried in order. The JSON library's own out_of_range type derives from
    // json::exception and not from std::out_of_range, so failed JSON lookups land in the "json: "
    // branch. Only standard-library checks such as vector::at reach "range".
    try {
        // The callable's result is thrown away: only whether it throws, and what, decides the
        // returned text.
        f();
    } catch (const FormatError& e) {
        // Loader texts are returned verbatim, so the expected strings below carry the loader's own
        // prefixes, such as "glTF: " and "glb: ".
        return e.what();
    } catch (const json::exception& e) {
        // The library's text has the form "[json.exception.<kind>.<id>] key 'a' not found".
        // Cutting at the first "] " plus its two characters leaves "key 'a' not found".
        std::string_view what = e.what();
        // Both conditions must hold, so a text without the tag or without a closing "] " is kept
        // whole instead of being cut at an unrelated bracket.
        if (const std::size_t close = what.find("] ");
            what.starts_with("[json.exception.") && close != what.npos)
            what.remove_prefix(close + 2);
        // The prefix lets the tables below tell JSON library failures apart from texts the loader
        // writes itself.
        return "json: " + std::string(what);
    } catch (const std::out_of_range&) {
        // Only the kind is reported, because the message of a standard out_of_range differs
        // between library implementations.
        return "range";
    } catch (const std::runtime_error& e) {
        // The file reader names the failing step and the path, for example "cannot open <path>",
        // and the tests match that whole text.
        return "file: " + std::string(e.what());
    }
    // This is reached only when the callable returns normally.
    return "(no error)";
}

// Each vertex holds position x, y, z in floats 0 to 2, texture coordinates in 3 and 4, and colour
// r, g, b, a in 5 to 8, as the vertex test reads them.
constexpr std::size_t kStride = 9;  // floats per vertex

// This order is also the argument order given to the Python script, whose result array is indexed
// the same way. So want[i] belongs to kSamples[i].
const char* const kSamples[] = {"Box",          "BoxAnimated",  "BoxTextured",           "MultipleScenes",
                                "RiggedSimple", "SimpleMeshes", "TriangleWithoutIndices"};

// Each sample sits in a folder of its own name, holding a .gltf of the same name, e.g.
// "Box/Box.gltf" under the samples directory.
fs::path samplePath(const std::string& model) {
    return test::gltfSamplesDir() / model / (model + ".gltf");
}

// Writes two lowercase hex digits per byte, so {0x1f, 0xa0} gives "1fa0". Images are compared in
// this form against the script's string, and a mismatch prints readably.
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        // b >> 4 picks the high nibble first; b & 15 then gives the low one.
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Runs the script once over all files and parses what it prints: a JSON array with one object per
// file, in argument order.
json pythonExpectations(const std::vector<fs::path>& files) {
    test::requireTool("python3");
    // Every path is shell-quoted because the command goes through a shell, where a space in a
    // source or temporary path would otherwise split the argument.
    std::string cmd =
        "python3 " + test::shellQuote((test::sourceDir() / "tests/support/gltf_preview_expect.py").string());
    for (const auto& f : files)
        cmd += " " + test::shellQuote(f.string());
    const test::CommandResult r = test::runCommand(cmd);
    // A nonzero exit is recorded with EXPECT, so parsing still runs on whatever the script
    // printed.
    EXPECT_EQ(r.exitCode, 0);
    return json::parse(r.out);
}

// Compares a preview with Python's expectation for the same model; the image
// of an external-buffer form is compared through the file it names.
void expectMatches(const PreviewModel& got, const json& want, const std::string& what) {
    // The label names the model and its form, so a failure shows which of the three loads it came
    // from.
    SCOPED_TRACE(what);
    EXPECT_EQ(got.nodeNames, want["nodeNames"].get<std::vector<std::string>>());
    const json& prims = want["primitives"];
    // ASSERT stops before prims[m] is indexed past its end. The script's primitives are expected
    // to match the preview meshes one to one, in drawing order.
    ASSERT_EQ(got.meshes.size(), prims.size());
    // lo starts at +infinity and hi at -infinity, so the first vertex sets both. With no vertices
    // at all they stay infinite and the checks below fail.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (std::size_t m = 0; m < got.meshes.size(); ++m) {
        const PreviewMesh& mesh = got.meshes[m];
        // Python reports vertex counts, and the preview stores floats: 3 vertices must give 3 × 9
        // = 27 floats.
        ASSERT_EQ(mesh.vertices.size(), prims[m]["vertices"].get<std::size_t>() * kStride) << "mesh " << m;
        EXPECT_EQ(mesh.alphaCut, prims[m]["alphaCut"].get<bool>());
        // Only the first vertex's colour, floats 5 to 8, is compared with the script's colour.
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(mesh.vertices[5 + c], prims[m]["colour"][c].get<float>()) << "mesh " << m;
        const std::string image = prims[m]["image"];
        // A mesh from the external form carries a path instead of bytes. The file it names is
        // read, and must give the same hex string as the embedded bytes would.
        if (!mesh.imagePath.empty())
            EXPECT_EQ(hexOf(test::readBytes(mesh.imagePath)), image);
        else
            EXPECT_EQ(hexOf(mesh.imageData), image);
        // Bounds are taken over every vertex of every mesh, stepping by the stride; only the first
        // three floats of a vertex are position.
        for (std::size_t v = 0; v < mesh.vertices.size(); v += kStride)
            for (std::size_t r = 0; r < 3; ++r) {
                lo[r] = std::min(lo[r], mesh.vertices[v + r]);
                hi[r] = std::max(hi[r], mesh.vertices[v + r]);
            }
    }
    // The 1e-5 tolerance absorbs rounding differences between the two independent walks.
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_NEAR(lo[r], want["min"][r].get<double>(), 1e-5) << "axis " << r;
        EXPECT_NEAR(hi[r], want["max"][r].get<double>(), 1e-5) << "axis " << r;
    }
}

// Checks each sample model in three forms: the embedded .gltf, a .glb and a .gltf with external
// buffers and images, all against the same expectations.
TEST(LoadPreview, SampleModelsMatchAnIndependentWalk) {
    std::vector<fs::path> files;
    for (const char* model : kSamples)
        files.push_back(samplePath(model));
    const json want = pythonExpectations(files);
    ASSERT_EQ(want.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        expectMatches(loadPreview(files[i]), want[i], kSamples[i]);

    // The same models as GLB files and with external buffers and images.
    test::TempDir dir;
    // This writes "<model>.glb" into the folder and "separate/<model>/<model>.gltf" with external
    // files beside it, the paths read below.
    test::gltfPipelineForms(dir.path(), files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string model = kSamples[i];
        // The embedded form is loaded again so that the other forms can be compared with it
        // exactly, not just within the bounds tolerance.
        const PreviewModel embedded = loadPreview(files[i]);
        const PreviewModel glb = loadPreview(dir / (model + ".glb"));
        expectMatches(glb, want[i], model + ".glb");
        const fs::path separate = dir / "separate" / model / (model + ".gltf");
        const PreviewModel external = loadPreview(separate);
        expectMatches(external, want[i], model + " external");
        // The loop stops at the shorter of the embedded and GLB lists, so a count mismatch,
        // already reported by expectMatches, does not index past either.
        for (std::size_t m = 0; m < embedded.meshes.size() && m < glb.meshes.size(); ++m) {
            // All three forms hold the same binary data, so flattening must give identical floats,
            // with no tolerance.
            EXPECT_EQ(glb.meshes[m].vertices, embedded.meshes[m].vertices) << model;
            EXPECT_EQ(external.meshes[m].vertices, embedded.meshes[m].vertices) << model;
        }
    }
    // The textured box keeps its image beside the document in the external form.
    const PreviewModel textured = loadPreview(dir / "separate" / "BoxTextured" / "BoxTextured.gltf");
    // ASSERT guards the meshes[0] reads below.
    ASSERT_EQ(textured.meshes.size(), 1u);
    EXPECT_TRUE(textured.meshes[0].imageData.empty());
    // imagePath is canonical, so its folder is compared with the canonical folder. A temporary
    // folder reached through a symlink would otherwise differ.
    EXPECT_EQ(textured.meshes[0].imagePath.parent_path(), fs::canonical(dir / "separate" / "BoxTextured"));
}

TEST(LoadPreview, TruncatedGlbAndMissingFiles) {
    test::TempDir dir;
    test::gltfPipelineForms(dir.path(), {samplePath("Box")});
    const fs::path glb = dir / "Box.glb";
    const fs::path cut = dir / "cut.glb";
    // head is used to cut the file; the check stops here if the tool is not found.
    test::requireTool("head");
    // Only the first 200 bytes of the GLB are kept, which ends the file inside a chunk.
    ASSERT_EQ(test::runCommand("head -c 200 " + test::shellQuote(glb.string()) + " > " +
                               test::shellQuote(cut.string()))
                  .exitCode,
              0);
    EXPECT_EQ(previewError([&] { loadPreview(cut); }), "glb: truncated chunk");
    // A missing file fails in the reader at open time, and the text carries the path as given.
    EXPECT_EQ(previewError([&] { loadPreview(dir / "none.gltf"); }),
              "file: cannot open " + (dir / "none.gltf").string());
    // A folder with a .gltf name gets past opening and fails when its size is taken, as the
    // expected text shows.
    fs::create_directories(dir / "folder.gltf");
    EXPECT_EQ(previewError([&] { loadPreview(dir / "folder.gltf"); }),
              "file: cannot size " + (dir / "folder.gltf").string());
}

// --- Built documents -------------------------------------------------------

// A document with one triangle mesh (mesh 0) at the origin and its helpers.
struct Doc {
    // The builder's doc field is the JSON document. The helpers below append to its arrays and
    // return the new element's index.
    test::GltfBuilder b;

    // Builds an accessor with component type 5126, the one the index test below labels "float".
    // The count is the number of floats divided by components: nine floats as VEC3 give count 3.
    int positions(const std::vector<float>& xyz, const char* type = "VEC3", int components = 3) {
        return b.accessor(b.floats(xyz), 5126, type, xyz.size() / static_cast<std::size_t>(components));
    }
    // Same as positions(), but type and components are required; the tests use it for texture
    // coordinates and colours.
    int floatAccessor(const std::vector<float>& values, const char* type, int components) {
        return b.accessor(b.floats(values), 5126, type, values.size() / static_cast<std::size_t>(components));
    }
    // Appends to "meshes"; the JSON library turns a missing, null member into an array on the
    // first push_back, so a fresh document needs no setup.
    int mesh(json primitives) {
        b.doc["meshes"].push_back({{"primitives", std::move(primitives)}});
        return static_cast<int>(b.doc["meshes"].size() - 1);
    }
    int node(json n) {
        b.doc["nodes"].push_back(std::move(n));
        return static_cast<int>(b.doc["nodes"].size() - 1);
    }
    // One triangle with corners (0,0,0), (1,0,0), (0,1,0); returns mesh index.
    int triangle() {
        // Nine floats make three VEC3 positions, the triangle's corners.
        const int pos = positions({0, 0, 0, 1, 0, 0, 0, 1, 0});
        // The primitive has no mode and no indices. The tests below show such a primitive drawn as
        // one triangle from its vertices in order.
        return mesh(json::array({{{"attributes", {{"POSITION", pos}}}}}));
    }

    // Writes the builder's withDataUri() document as JSON text. Tests that save several documents
    // into one folder pass distinct names, because the default name would overwrite.
    fs::path save(const fs::path& dir, const std::string& name = "model.gltf") const {
        const fs::path file = dir / name;
        test::writeText(file, b.withDataUri().dump());
        return file;
    }
};

// First vertex x, y of every mesh, in drawing order.
std::vector<std::pair<float, float>> firstCorners(const PreviewModel& p) {
    // .at() throws std::out_of_range on a mesh without vertices, which previewError reports as
    // "range".
    std::vector<std::pair<float, float>> out;
    for (const PreviewMesh& m : p.meshes)
        out.emplace_back(m.vertices.at(0), m.vertices.at(1));
    return out;
}

TEST(LoadPreview, RootsComeFromTheDefaultSceneOrAllParentlessNodes) {
    using Corners = std::vector<std::pair<float, float>>;
    // With no scene, the parentless nodes 0, 1 and 2 are drawn in order. Node 3 is drawn as node
    // 2's child, at (3, 0) plus (0, 10), which gives (3, 10).
    const Corners all = {{1, 0}, {2, 0}, {3, 0}, {3, 10}};
    struct Case {
        const char* label;
        std::optional<json> scenes;
        std::optional<json> scene;
        Corners corners;
        std::string error;
    };
    // Scene 0 lists only node 1, and scene 1 lists only node 2, whose child brings node 3 along.
    const json twoScenes = json::array({{{"nodes", {1}}}, {{"nodes", {2}}}});
    const Case cases[] = {
        {"no scenes", std::nullopt, std::nullopt, all, ""},
        {"scene 0 by default", twoScenes, std::nullopt, {{2, 0}}, ""},
        {"scene 1", twoScenes, json(1), {{3, 0}, {3, 10}}, ""},
        {"empty scenes array", json::array(), std::nullopt, all, ""},
        {"empty scenes object", json::object(), std::nullopt, all, ""},
        {"null scenes", json(nullptr), std::nullopt, all, ""},
        {"scene past the list", twoScenes, json(2), {}, "glTF: scenes index 2 out of range"},
        {"scene naming a missing node",
         json::array({{{"nodes", {9}}}}),
         std::nullopt,
         {},
         "glTF: nodes index 9 out of range"},
        {"scene naming a negative node",
         json::array({{{"nodes", {-1}}}}),
         std::nullopt,
         {},
         "glTF: nodes index -1 out of range"},
    };
    // Each case builds a fresh document in a fresh folder, so no case sees another's files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        Doc d;
        const int m = d.triangle();
        d.node({{"mesh", m}, {"translation", {1, 0, 0}}});
        d.node({{"mesh", m}, {"translation", {2, 0, 0}}, {"name", "second"}});
        // Node 3 is listed as node 2's child, which keeps it out of the parentless roots.
        d.node({{"mesh", m}, {"translation", {3, 0, 0}}, {"children", {3}}});
        d.node({{"mesh", m}, {"translation", {0, 10, 0}}});
        // The members are set only when the case gives them, so a missing "scenes" is tested
        // separately from an empty or null one.
        if (c.scenes)
            d.b.doc["scenes"] = *c.scenes;
        if (c.scene)
            d.b.doc["scene"] = *c.scene;
        const fs::path file = d.save(dir.path());
        // The first load only checks the error text; a successful case loads again below to
        // inspect the result.
        EXPECT_EQ(previewError([&] { loadPreview(file); }), c.error.empty() ? "(no error)" : c.error);
        if (c.error.empty()) {
            const PreviewModel p = loadPreview(file);
            EXPECT_EQ(firstCorners(p), c.corners);
            // The same list is expected in every successful case: all nodes in document order,
            // with unnamed ones as empty strings, whichever scene was chosen.
            EXPECT_EQ(p.nodeNames, (std::vector<std::string>{"", "second", "", ""}));
        }
    }
}

// A chain of `length` nodes, each the only child of the one before; the last
// one draws the triangle.
fs::path chain(const fs::path& dir, int length) {
    Doc d;
    const int m = d.triangle();
    // Node i lists only node i + 1 as its child, so node 0 is the only parentless root and the
    // walk must descend the whole chain.
    for (int i = 0; i < length; ++i) {
        json n = json::object();
        if (i + 1 < length)
            n["children"] = {i + 1};
        else
            n["mesh"] = m;
        d.node(n);
    }
    // The length goes into the file name, so the two chains saved in one folder do not overwrite
    // each other.
    return d.save(dir, "chain" + std::to_string(length) + ".gltf");
}

TEST(LoadPreview, DepthAndWorkOfTheNodeWalkAreBounded) {
    test::TempDir dir;
    const std::string tooDeep = "glTF: node hierarchy too deep (cycle?)";
    // 65 levels are accepted and 66 refused, which pins the depth limit between the two.
    EXPECT_EQ(loadPreview(chain(dir.path(), 65)).meshes.size(), 1u);
    EXPECT_EQ(previewError([&] { loadPreview(chain(dir.path(), 66)); }), tooDeep);

    {
        Doc d;
        // Node 0 lists itself as its child, so the walk would never end without the depth limit.
        d.node({{"mesh", d.triangle()}, {"children", {0}}});
        // Being its own child, node 0 has a parent, so without a scene there would be no root to
        // start from.
        d.b.doc["scenes"] = json::array({{{"nodes", {0}}}});  // no parentless node otherwise
        EXPECT_EQ(previewError([&] { loadPreview(d.save(dir.path(), "cycle.gltf")); }), tooDeep);
    }
    {
        // A node reached twice is drawn twice, in pre-order.
        Doc d;
        const int m = d.triangle();
        // Node 1 is listed twice, so the pre-order walk draws node 1, node 2 and node 1 again.
        d.node({{"children", {1, 2, 1}}});
        d.node({{"mesh", m}, {"translation", {5, 0, 0}}});
        d.node({{"mesh", m}, {"translation", {7, 0, 0}}});
        EXPECT_EQ(firstCorners(loadPreview(d.save(dir.path(), "twice.gltf"))),
                  (std::vector<std::pair<float, float>>{{5, 0}, {7, 0}, {5, 0}}));
    }
    {
        // Each of 30 levels lists the next node twice: 2^30 paths, 31 levels
        // deep. The walk stops at its visit budget instead of exploding.
        Doc d;
        const int m = d.triangle();
        // Node i lists node i + 1 twice, for i from 0 to 29, and node 30 draws. The number of
        // paths doubles at each level.
        for (int i = 0; i < 30; ++i)
            d.node({{"children", {i + 1, i + 1}}});
        d.node({{"mesh", m}});
        // 2^30 paths far exceed the 262144 visits, so the walk gives up with the budget error
        // instead of drawing.
        EXPECT_EQ(previewError([&] { loadPreview(d.save(dir.path(), "wide.gltf")); }),
                  "glTF: node graph too large to preview (more than 262144 node visits)");
    }
    {
        // Below the budget every path draws.
        Doc d;
        const int m = d.triangle();
        // With 12 levels, 2^12 = 4096 paths reach the mesh. Visits total 1 + 2 + … + 4096 = 8191,
        // well below the budget.
        for (int i = 0; i < 12; ++i)
            d.node({{"children", {i + 1, i + 1}}});
        d.node({{"mesh", m}});
        // Each path draws its own copy, so 4096 meshes come out.
        EXPECT_EQ(loadPreview(d.save(dir.path(), "fits.gltf")).meshes.size(), 1u << 12);
    }
}

TEST(LoadPreview, PrimitiveRules) {
    struct Case {
        const char* label;
        std::function<json(Doc&)> primitive;  // builds the primitive
        std::vector<std::size_t> floats;      // float count of each mesh
        std::string error;
    };
    // Eighteen floats make six VEC3 positions, enough for two triangles.
    const std::vector<float> six = {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 3, 0, 0, 2, 1, 0};
    // Component type 5123 is the one the index test labels "unsigned short"; the count is the
    // number of indices given.
    const auto indices16 = [](Doc& d, std::vector<std::uint16_t> v) {
        return d.b.accessor(d.b.u16s(v), 5123, "SCALAR", v.size());
    };
    const std::vector<Case> cases = {
        {"lines draw nothing",
         [&](Doc& d) {
             // Mode 1 gives lines, which produce no triangles and so no mesh at all.
             return json{{"mode", 1}, {"attributes", {{"POSITION", d.positions(six)}}}};
         },
         {},
         ""},
        {"six positions without indices",
         [&](Doc& d) {
             // Six vertices, drawn in order without indices, give 6 × 9 = 54 floats.
             return json{{"attributes", {{"POSITION", d.positions(six)}}}};
         },
         {54},
         ""},
        {"three indices",
         [&](Doc& d) {
             // Three indices make one triangle of 27 floats. Index 5 is the last of six vertices,
             // so it is still in range.
             return json{{"attributes", {{"POSITION", d.positions(six)}}},
                         {"indices", indices16(d, {5, 0, 3})}};
         },
         {27},
         ""},
        {"no indices left",
         [&](Doc& d) {
             // The view of -1 means no buffer view, and the count of 0 means there are no indices,
             // so no triangle and no mesh result.
             return json{{"attributes", {{"POSITION", d.positions(six)}}},
                         {"indices", d.b.accessor(-1, 5123, "SCALAR", 0)}};
         },
         {},
         ""},
        {"index equal to the vertex count",
         [&](Doc& d) {
             // There are six vertices, so valid indices run from 0 to 5; an index of 6 is one past
             // the end.
             return json{{"attributes", {{"POSITION", d.positions(six)}}},
                         {"indices", indices16(d, {0, 1, 6})}};
         },
         {},
         "glTF: index out of range"},
        {"four positions, three texture coordinates",
         [&](Doc& d) {
             // Every attribute must give exactly one value per position, so four positions against
             // three texture coordinates are refused.
             return json{{"attributes",
                          {{"POSITION", d.positions({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0})},
                           {"TEXCOORD_0", d.floatAccessor({0, 0, 1, 0, 0, 1}, "VEC2", 2)}}}};
         },
         {},
         "glTF: attribute size mismatch"},
        {"two-component positions",
         [&](Doc& d) {
             // Positions declared as VEC2 are refused with the same text as a count mismatch.
             return json{{"attributes", {{"POSITION", d.positions({0, 0, 1, 0, 0, 1}, "VEC2", 2)}}}};
         },
         {},
         "glTF: attribute size mismatch"},
        {"one-component texture coordinates",
         [&](Doc& d) {
             // SCALAR texture coordinates, one float per vertex, are refused the same way.
             return json{{"attributes",
                          {{"POSITION", d.positions({0, 0, 0, 1, 0, 0, 0, 1, 0})},
                           {"TEXCOORD_0", d.floatAccessor({0, 1, 2}, "SCALAR", 1)}}}};
         },
         {},
         "glTF: attribute size mismatch"},
        {"colours for fewer vertices",
         [&](Doc& d) {
             // Six floats as VEC3 give two colours for three vertices.
             return json{{"attributes",
                          {{"POSITION", d.positions({0, 0, 0, 1, 0, 0, 0, 1, 0})},
                           {"COLOR_0", d.floatAccessor({1, 1, 1, 1, 1, 1}, "VEC3", 3)}}}};
         },
         {},
         "glTF: attribute size mismatch"},
        {"no POSITION",
         [&](Doc&) {
             // A primitive with attributes but no POSITION fails in the JSON library's key lookup,
             // and that text passes through.
             return json{{"attributes", json::object()}};
         },
         {},
         "json: key 'POSITION' not found"},
        {"no attributes", [&](Doc&) { return json::object(); }, {}, "json: key 'attributes' not found"},
        {"POSITION of the wrong type",
         [&](Doc&) {
             return json{{"attributes", {{"POSITION", "a"}}}};
         },
         {},
         "json: type must be number, but is string"},
        {"accessor past its buffer",
         [&](Doc& d) {
             // The view holds three floats (12 bytes), but the accessor declares two VEC3 elements
             // (24 bytes).
             const int view = d.b.floats(std::vector<float>{0, 0, 0});
             return json{{"attributes", {{"POSITION", d.b.accessor(view, 5126, "VEC3", 2)}}}};
         },
         {},
         "glTF: accessor past its buffer"},
        {"material past the list",
         [&](Doc& d) {
             // There is only material 0, so index 3 is out of range.
             d.b.doc["materials"] = json::array({json::object()});
             return json{{"attributes", {{"POSITION", d.positions(six)}}}, {"material", 3}};
         },
         {},
         "glTF: materials index 3 out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        Doc d;
        // Each case's primitive is the only primitive of one mesh, drawn by one parentless node.
        d.node({{"mesh", d.mesh(json::array({c.primitive(d)}))}});
        const fs::path file = d.save(dir.path());
        EXPECT_EQ(previewError([&] { loadPreview(file); }), c.error.empty() ? "(no error)" : c.error);
        if (!c.error.empty())
            continue;
        // Float counts per mesh, in drawing order, stand in for the exact vertices in these cases.
        std::vector<std::size_t> floats;
        for (const PreviewMesh& m : loadPreview(file).meshes)
            floats.push_back(m.vertices.size());
        EXPECT_EQ(floats, c.floats);
    }
}

TEST(LoadPreview, VerticesCarryPositionTextureCoordinatesAndColour) {
    test::TempDir dir;
    Doc d;
    // Only the first vertex is away from the origin, at (1000, 2000, 3000).
    const int pos = d.positions({1000, 2000, 3000, 0, 0, 0, 0, 0, 0});
    const int uv = d.floatAccessor({0.25f, 1.5f, 0, 0, 0, 0}, "VEC2", 2);
    // Without COLOR_0, the "nothing" colour case gives grey 0.5. This red factor multiplies it to
    // (0.5, 0, 0, 1).
    d.b.doc["materials"] = json::array({{{"pbrMetallicRoughness", {{"baseColorFactor", {1, 0, 0, 1}}}}}});
    const int m =
        d.mesh(json::array({{{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", uv}}}, {"material", 0}}}));
    // The export's root scale 0.001 above a node moved by 10 along x.
    d.node({{"scale", {0.001, 0.001, 0.001}}, {"children", {1}}});
    d.node({{"translation", {10, 0, 0}}, {"mesh", m}});
    const PreviewModel p = loadPreview(d.save(dir.path()));
    ASSERT_EQ(p.meshes.size(), 1u);
    const std::vector<float>& v = p.meshes[0].vertices;
    ASSERT_EQ(v.size(), 27u);
    EXPECT_NEAR(v[0], 0.01 + 1.0, 1e-6);
    EXPECT_NEAR(v[1], 2.0, 1e-6);
    EXPECT_NEAR(v[2], 3.0, 1e-6);
    // The texture coordinates are copied unchanged, including 1.5, which lies outside 0 to 1.
    EXPECT_EQ(v[3], 0.25f);  // as stored, not flipped
    EXPECT_EQ(v[4], 1.5f);
    EXPECT_EQ(std::vector<float>(v.begin() + 5, v.begin() + 9), (std::vector<float>{0.5f, 0, 0, 1.0f}));
    // The second vertex sits at its node's origin, so x = 10 × 0.001 = 0.01.
    EXPECT_NEAR(v[9], 0.01, 1e-7);  // the second vertex is the node's origin
}

TEST(LoadPreview, ColourAndMaterialRules) {
    struct Case {
        const char* label;
        std::vector<float> colours;  // COLOR_0 of all three vertices, or none
        int colourComponents;
        std::optional<json> material;
        std::vector<float> colour;  // of the first vertex
        bool alphaCut;
        std::string error;
    };
    // Wraps a baseColorFactor into a material's pbrMetallicRoughness object.
    const auto factor = [](json f) { return json{{"pbrMetallicRoughness", {{"baseColorFactor", f}}}}; };
    // Only the first vertex has a nonzero colour, and that is the only one the cases check.
    const std::vector<float> rgb = {0.2f, 0.4f, 0.6f, 0, 0, 0, 0, 0, 0};
    const std::vector<float> rgba = {0.2f, 0.4f, 0.6f, 0.8f, 0, 0, 0, 0, 0, 0, 0, 0};
    // Vertex colour takes the place of the 0.5 grey, and the factor still multiplies. VEC4 alpha
    // 0.8 × factor alpha 0.5 gives 0.4, and components missing from VEC2 or SCALAR colours are
    // filled with 1.
    const std::vector<Case> cases = {
        {"nothing", {}, 0, std::nullopt, {0.5f, 0.5f, 0.5f, 1.0f}, false, ""},
        {"red factor", {}, 0, factor({1, 0, 0, 1}), {0.5f, 0, 0, 1.0f}, false, ""},
        {"VEC3 colour", rgb, 3, factor({1, 1, 1, 0.5}), {0.2f, 0.4f, 0.6f, 0.5f}, false, ""},
        {"VEC4 colour", rgba, 4, factor({1, 1, 1, 0.5}), {0.2f, 0.4f, 0.6f, 0.4f}, false, ""},
        {"VEC2 colour", {0.2f, 0.4f, 0, 0, 0, 0}, 2, std::nullopt, {0.2f, 0.4f, 1, 1}, false, ""},
        {"SCALAR colour", {0.2f, 0, 0}, 1, std::nullopt, {0.2f, 1, 1, 1}, false, ""},
        {"mask", {}, 0, json{{"alphaMode", "MASK"}}, {0.5f, 0.5f, 0.5f, 1.0f}, true, ""},
        {"blend", {}, 0, json{{"alphaMode", "BLEND"}}, {0.5f, 0.5f, 0.5f, 1.0f}, true, ""},
        {"opaque", {}, 0, json{{"alphaMode", "OPAQUE"}}, {0.5f, 0.5f, 0.5f, 1.0f}, false, ""},
        {"pbr not an object", {}, 0, json{{"pbrMetallicRoughness", 3}}, {0.5f, 0.5f, 0.5f, 1.0f}, false, ""},
        {"short factor", {}, 0, factor({1, 0, 0}), {}, false, "glTF: baseColorFactor needs four numbers"},
        {"factor not an array", {}, 0, factor(1), {}, false, "glTF: baseColorFactor needs four numbers"},
        {"factor of text",
         {},
         0,
         factor({1, 0, "0", 1}),
         {},
         false,
         "json: type must be number, but is string"},
        {"alpha mode a number",
         {},
         0,
         json{{"alphaMode", 1}},
         {},
         false,
         "json: type must be string, but is number"},
        {"material not an object", {}, 0, json(5), {}, false, "json: cannot use value() with number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        Doc d;
        json attributes = {{"POSITION", d.positions({0, 0, 0, 1, 0, 0, 0, 1, 0})}};
        if (!c.colours.empty()) {
            // Indexed by the component count, 1 to 4; entry 0 is never used, because an empty list
            // skips this branch.
            static const char* const kTypes[] = {"", "SCALAR", "VEC2", "VEC3", "VEC4"};
            attributes["COLOR_0"] =
                d.floatAccessor(c.colours, kTypes[c.colourComponents], c.colourComponents);
        }
        json primitive = {{"attributes", attributes}};
        // The material and the primitive's reference are added only when the case gives a
        // material, so "nothing" has no materials array at all.
        if (c.material) {
            d.b.doc["materials"] = json::array({*c.material});
            primitive["material"] = 0;
        }
        d.node({{"mesh", d.mesh(json::array({primitive}))}});
        const fs::path file = d.save(dir.path());
        EXPECT_EQ(previewError([&] { loadPreview(file); }), c.error.empty() ? "(no error)" : c.error);
        if (!c.error.empty())
            continue;
        const PreviewModel p = loadPreview(file);
        ASSERT_EQ(p.meshes.size(), 1u);
        const std::vector<float>& v = p.meshes[0].vertices;
        // Floats 5 to 8 are the first vertex's colour.
        EXPECT_EQ(std::vector<float>(v.begin() + 5, v.begin() + 9), c.colour);
        EXPECT_EQ(p.meshes[0].alphaCut, c.alphaCut);
    }
}

TEST(LoadPreview, ImagesComeEmbeddedOrAsConfinedFiles) {
    test::TempDir outside;
    // A 1 × 1 PNG built from the pixel bytes 1, 2, 3 and 4; every embedded case must return
    // exactly these bytes.
    const std::vector<std::uint8_t> png = test::pngFile(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
    // The file sits outside the document's folder and is the target of the refused parent-folder,
    // absolute and symlink cases.
    test::writeBytes(outside / "secret.png", png);

    struct Case {
        const char* label;
        std::function<json(Doc&)> image;               // the image element
        std::function<void(const fs::path&)> prepare;  // files beside the document
        std::string path;                              // expected imagePath relative to the folder
        bool data;                                     // expects imageData == png
        std::string error;
    };
    const auto none = [](const fs::path&) {};
    // Returns an image builder that ignores the document and gives only the URI.
    const auto uri = [](std::string u) { return [u](Doc&) { return json{{"uri", u}}; }; };
    // Writes the PNG at the given relative name inside the document's folder. The name is captured
    // by value, because the outer lambda's argument is gone by the time prepare runs.
    const auto besides = [&](const char* name) {
        return [&, name](const fs::path& dir) { test::writeBytes(dir / name, png); };
    };
    const std::vector<Case> cases = {
        {"data URI", uri("data:image/png;base64," + base64Encode(png)), none, "", true, ""},
        {"file beside the document", uri("textures/a.png"), besides("textures/a.png"), "textures/a.png",
         false, ""},
        {"buffer view",
         [&](Doc& d) {
             return json{{"bufferView", d.b.view(png)}, {"mimeType", "image/png"}};
         },
         none, "", true, ""},
        {"buffer view past its buffer",
         [&](Doc& d) {
             const int v = d.b.view(png);
             // The view now claims 1 MiB, far past the buffer that holds only the PNG.
             d.b.doc["bufferViews"][v]["byteLength"] = 1u << 20;
             return json{{"bufferView", v}};
         },
         none, "", false, "glTF: image past its buffer"},
        {"buffer view of a missing buffer",
         [&](Doc& d) {
             const int v = d.b.view(png);
             // The view points at buffer 1, but only buffer 0 exists. The failing lookup surfaces
             // as a standard out_of_range, reported as "range".
             d.b.doc["bufferViews"][v]["buffer"] = 1;
             return json{{"bufferView", v}};
         },
         none, "", false, "range"},
        {"no uri", [](Doc&) { return json::object(); }, none, "", false, ""},
        {"percent signs taken as written", uri("a%20b.png"), besides("a%20b.png"), "a%20b.png", false, ""},
        // Refused: each gives no image and no error.
        {"parent folder", uri("../" + outside.path().filename().string() + "/secret.png"), none, "", false,
         ""},
        {"absolute path", uri((outside / "secret.png").string()), none, "", false, ""},
        {"link leading out", uri("link.png"),
         [&](const fs::path& dir) { fs::create_symlink(outside / "secret.png", dir / "link.png"); }, "",
         false, ""},
        {"missing file", uri("missing.png"), none, "", false, ""},
        {"folder", uri("folder.png"), [](const fs::path& dir) { fs::create_directories(dir / "folder.png"); },
         "", false, ""},
        {"fifo", uri("fifo.png"),
         [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0); }, "", false,
         ""},
        {"over the size cap", uri("big.png"),
         [&](const fs::path& dir) {
             // The file starts as a valid PNG and is then padded with zeros to one byte over the
             // cap. The refusal therefore rests on size alone.
             test::writeBytes(dir / "big.png", png);
             fs::resize_file(dir / "big.png", kMaxImageFileSize + 1);
         },
         "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        Doc d;
        d.b.doc["images"] = json::array({c.image(d)});
        // Texture 0 takes image 0, and material 0 uses texture 0 as its base colour.
        d.b.doc["textures"] = json::array({{{"source", 0}}});
        d.b.doc["materials"] =
            json::array({{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
        const int pos = d.positions({0, 0, 0, 1, 0, 0, 0, 1, 0});
        const int m = d.mesh(json::array({{{"attributes", {{"POSITION", pos}}}, {"material", 0}}}));
        d.node({{"mesh", m}});
        // Both nodes draw the same mesh, so both resulting meshes must carry the same image.
        d.node({{"mesh", m}});  // the same material twice gives the same image twice
        // Files beside the document are made before it is saved and loaded.
        c.prepare(dir.path());
        const fs::path file = d.save(dir.path());
        EXPECT_EQ(previewError([&] { loadPreview(file); }), c.error.empty() ? "(no error)" : c.error);
        if (!c.error.empty())
            continue;
        const PreviewModel p = loadPreview(file);
        ASSERT_EQ(p.meshes.size(), 2u);
        for (const PreviewMesh& mesh : p.meshes) {
            // The expected path is canonical, matching how the loader reports it.
            EXPECT_EQ(mesh.imagePath, c.path.empty() ? fs::path() : fs::canonical(dir.path()) / c.path);
            EXPECT_EQ(mesh.imageData, c.data ? png : std::vector<std::uint8_t>());
        }
    }
}

TEST(LoadPreview, ATextureWithoutSourceGivesNoImage) {
    test::TempDir dir;
    Doc d;
    // The texture has a sampler but no "source", so there is no image to resolve.
    d.b.doc["textures"] = json::array({{{"sampler", 0}}});
    d.b.doc["materials"] = json::array({{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
    const int pos = d.positions({0, 0, 0, 1, 0, 0, 0, 1, 0});
    d.node({{"mesh", d.mesh(json::array({{{"attributes", {{"POSITION", pos}}}, {"material", 0}}}))}});
    const PreviewModel p = loadPreview(d.save(dir.path()));
    ASSERT_EQ(p.meshes.size(), 1u);
    EXPECT_TRUE(p.meshes[0].imagePath.empty());
    EXPECT_TRUE(p.meshes[0].imageData.empty());
}

// Documents that break JSON types or indices pass the library's own texts through, as previewError
// maps them.
TEST(LoadPreview, OtherLibrariesErrorsPassThrough) {
    struct Case {
        const char* label;
        std::function<void(Doc&)> change;
        std::string error;
    };
    // "VEC9" has no component count, and that failed lookup surfaces as a standard out_of_range,
    // reported as "range".
    const std::vector<Case> cases = {
        {"child of text", [](Doc& d) { d.b.doc["nodes"][0]["children"] = {"1"}; },
         "json: type must be number, but is string"},
        {"node name a number", [](Doc& d) { d.b.doc["nodes"][0]["name"] = 4; },
         "json: type must be string, but is number"},
        {"node not an object", [](Doc& d) { d.b.doc["nodes"].push_back(3); },
         "json: cannot use value() with number"},
        {"mesh past the list", [](Doc& d) { d.b.doc["nodes"][0]["mesh"] = 7; },
         "glTF: meshes index 7 out of range"},
        {"unknown accessor type", [](Doc& d) { d.b.doc["accessors"][0]["type"] = "VEC9"; }, "range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        Doc d;
        d.node({{"mesh", d.triangle()}});
        // The change runs after node 0 and accessor 0 exist, so the cases can edit them in place.
        c.change(d);
        const fs::path file = d.save(dir.path());
        EXPECT_EQ(previewError([&] { loadPreview(file); }), c.error);
    }
    // A child given as a fraction or a boolean is read as an int.
    test::TempDir dir;
    Doc d;
    const int m = d.triangle();
    // The JSON library converts 1.9 and true to the int 1, so node 1 is listed twice and drawn
    // twice.
    d.node({{"children", {1.9, true}}});
    d.node({{"mesh", m}, {"translation", {4, 0, 0}}});
    // false converts to 0, so the scene's only root is node 0.
    d.b.doc["scenes"] = json::array({{{"nodes", {false}}}});
    EXPECT_EQ(firstCorners(loadPreview(d.save(dir.path()))),
              (std::vector<std::pair<float, float>>{{4, 0}, {4, 0}}));
}

TEST(LoadPreview, OutputBudgetsAreCheckedBeforeTheWork) {
    test::TempDir dir;
    {
        // One accessor declaring more values than the budget: refused unread.
        Doc d;
        // With no view there is nothing to read, so the refusal comes from the declared size
        // alone. With the budget of 16777216, 5592406 VEC3 elements declare 16777218 values.
        const int pos = d.b.accessor(-1, 5126, "VEC3", kMaxPreviewAccessorValues / 3 + 1);
        d.node({{"mesh", d.mesh(json::array({{{"attributes", {{"POSITION", pos}}}}}))}});
        EXPECT_EQ(previewError([&] { loadPreview(d.save(dir.path(), "values.gltf")); }),
                  "glTF: accessors too large to preview (more than 16777216 values)");
    }
    {
        // 257 visits of a mesh of 1024 primitives pass the primitive budget.
        Doc d;
        json lines = json::array();
        // Lines draw nothing but still count as primitives. 257 visits × 1024 = 263168 exceeds
        // 262144, while 256 visits would hit it exactly.
        for (int i = 0; i < 1024; ++i)
            lines.push_back({{"mode", 1}, {"attributes", json::object()}});
        const int m = d.mesh(lines);
        // Node 0 lists node 1 257 times, so the mesh is visited 257 times.
        d.node({{"children", std::vector<int>(257, 1)}});
        d.node({{"mesh", m}});
        EXPECT_EQ(previewError([&] { loadPreview(d.save(dir.path(), "primitives.gltf")); }),
                  "glTF: too many primitives to preview (more than 262144)");
    }
    {
        // Three draws of 2^21 indices: the third passes the vertex budget.
        Doc d;
        const int pos = d.positions({0, 0, 0, 1, 0, 0, 0, 1, 0});
        // Component type 5125 is "unsigned int" in the index table. Without a view, every index is
        // zero, and each draw emits 2^21 = 2097152 vertices.
        const int idx = d.b.accessor(-1, 5125, "SCALAR", 1u << 21);  // all zero
        const int m = d.mesh(json::array({{{"attributes", {{"POSITION", pos}}}, {"indices", idx}}}));
        // Two draws make exactly 4194304 vertices, still within the budget; the third draw passes
        // it.
        d.node({{"children", {1, 1, 1}}});
        d.node({{"mesh", m}});
        EXPECT_EQ(previewError([&] { loadPreview(d.save(dir.path(), "vertices.gltf")); }),
                  "glTF: too many vertices to preview (more than 4194304)");
    }
    {
        // An embedded image of 2 MiB copied into 65 meshes passes 128 MiB.
        Doc d;
        // The image is 2 MiB of the byte 7. 64 copies make exactly 134217728 bytes, and the 65th
        // copy passes the budget.
        const std::vector<std::uint8_t> image(2u << 20, 7);
        d.b.doc["images"] = json::array({{{"bufferView", d.b.view(image)}}});
        d.b.doc["textures"] = json::array({{{"source", 0}}});
        d.b.doc["materials"] =
            json::array({{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
        const int pos = d.positions({0, 0, 0, 1, 0, 0, 0, 1, 0});
        const int m = d.mesh(json::array({{{"attributes", {{"POSITION", pos}}}, {"material", 0}}}));
        d.node({{"children", std::vector<int>(65, 1)}});
        d.node({{"mesh", m}});
        EXPECT_EQ(previewError([&] { loadPreview(d.save(dir.path(), "images.gltf")); }),
                  "glTF: embedded images too large to preview (more than 134217728 bytes)");
    }
}

TEST(ReadAccessorIndices, IntegersAreReadExactly) {
    struct Case {
        const char* label;
        int componentType;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint64_t> want;
    };
    // The expected value wherever an element is negative, not a number, or too large to be an
    // index.
    const std::uint64_t bad = kInvalidAccessorIndex;
    // Packs each value little-endian in 1, 2 or 4 bytes, as the size argument picks.
    const auto le = [](std::initializer_list<std::uint32_t> values, int size) {
        test::ByteWriter w;
        for (const std::uint32_t v : values)
            size == 1 ? w.u8(v) : size == 2 ? w.u16(v) : w.u32(v);
        return w.bytes;
    };
    const auto floats = [](std::initializer_list<float> values) {
        test::ByteWriter w;
        for (const float f : values)
            w.f32(f);
        return w.bytes;
    };
    // Signed negatives such as 0xffff as a short, negative floats, NaN and floats of 2^32 or more
    // become the invalid index. Other floats truncate toward zero: 2.9 gives 2 and 0.5 gives 0.
    const std::vector<Case> cases = {
        // 2^24 + 1 has no single-precision form: read through float it would be 2^24.
        {"unsigned int", 5125, le({0, 16777217, 4294967295u}, 4), {0, 16777217, 4294967295u}},
        {"unsigned short", 5123, le({65535, 1, 2}, 2), {65535, 1, 2}},
        {"unsigned byte", 5121, le({255, 0, 9}, 1), {255, 0, 9}},
        {"short", 5122, le({0x7fff, 0xffff, 3}, 2), {32767, bad, 3}},
        {"byte", 5120, le({0x7f, 0x80, 3}, 1), {127, bad, 3}},
        {"float", 5126, floats({2.9f, -1.0f, NAN}), {2, bad, bad}},
        {"float past 2^32", 5126, floats({4294967296.0f, 16777216.0f, 0.5f}), {bad, 16777216, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::GltfBuilder b;
        // Accessor 0 reads the case's bytes as SCALAR values, one per expected result.
        b.accessor(b.view(c.bytes), c.componentType, "SCALAR", c.want.size());
        // The document is parsed from memory with "." as its base folder, and its buffer travels
        // as a data URI.
        const std::string text = b.withDataUri().dump();
        const Gltf doc =
            loadGltfBytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), ".");
        EXPECT_EQ(readAccessorIndices(doc, 0), c.want);
    }
}

}  // namespace
}  // namespace tn::mods
