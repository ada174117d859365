// The reader against the public glTF sample models: every accessor read back
// equals what Python's struct module decodes from the same file, in the
// embedded form, as GLB and with external buffer files (both made by
// gltf-pipeline).
#include <gtest/gtest.h>

#include <cmath>

#include "gltf/gltf.h"
#include "gltf/node_transforms.h"
#include "support/gltf_builder.h"
#include "support/tools.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kModels[] = {"Box",          "BoxAnimated",  "BoxTextured",           "MultipleScenes",
                               "RiggedSimple", "SimpleMeshes", "TriangleWithoutIndices"};

fs::path samplePath(const std::string& model) {
    return test::gltfSamplesDir() / model / (model + ".gltf");
}

// Holds one accessor's data flattened, so component c of element j sits at values[j * components +
// c]; the min/max test relies on this stride.
struct Accessor {
    int components = 0;
    std::vector<float> values;
};

// Reads the accessors in index order, so position i matches accessor i in the file. A file without
// an "accessors" key gives an empty list, and readAccessor reports the component count through its
// reference argument.
std::vector<Accessor> readAll(const Gltf& g) {
    std::vector<Accessor> out;
    const std::size_t n = g.json.contains("accessors") ? g.json["accessors"].size() : 0;
    for (std::size_t i = 0; i < n; ++i) {
        Accessor a;
        a.values = readAccessor(g, i, a.components);
        out.push_back(std::move(a));
    }
    return out;
}

// Accessor values as Python decodes them from each file (one run for all).
std::vector<std::vector<Accessor>> pythonAccessors(const std::vector<fs::path>& files) {
    test::requireTool("python3");
    // A single Python process gets every file, and each path is shell-quoted so that spaces
    // survive. The output must hold one result per file, in the order given.
    std::string cmd =
        "python3 " + test::shellQuote((test::sourceDir() / "tests/support/gltf_accessors.py").string());
    for (const auto& f : files)
        cmd += " " + test::shellQuote(f.string());
    const auto r = test::runCommand(cmd);
    // EXPECT rather than ASSERT lets parsing go ahead after a failed run. Output that is not JSON
    // makes json::parse throw, which fails the test.
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::vector<Accessor>> out;
    // Each accessor arrives as a pair [components, [values...]]. The doubles are narrowed to float
    // so that they compare exactly with the reader's output.
    for (const json& file : json::parse(r.out)) {
        auto& list = out.emplace_back();
        for (const json& a : file) {
            Accessor acc;
            acc.components = a[0].get<int>();
            for (const json& v : a[1])
                acc.values.push_back(static_cast<float>(v.get<double>()));
            list.push_back(std::move(acc));
        }
    }
    return out;
}

// Sizes are asserted first so the indexing below stays in range. Values must match exactly, with
// no tolerance, and ASSERT leaves this helper at the first mismatched value rather than flooding
// the log.
void expectSame(const std::vector<Accessor>& got, const std::vector<Accessor>& want,
                const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].components, want[i].components) << what << " accessor " << i;
        ASSERT_EQ(got[i].values.size(), want[i].values.size()) << what << " accessor " << i;
        for (std::size_t k = 0; k < got[i].values.size(); ++k)
            ASSERT_EQ(got[i].values[k], want[i].values[k]) << what << " accessor " << i << " value " << k;
    }
}

TEST(GltfSamples, AccessorsMatchPython) {
    std::vector<fs::path> files;
    for (const char* model : kModels)
        files.push_back(samplePath(model));
    const auto want = pythonAccessors(files);
    ASSERT_EQ(want.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Gltf g = loadGltf(files[i]);
        // The loader must record the directory that holds the file, not the file path itself.
        EXPECT_EQ(g.path, files[i].parent_path());
        expectSame(readAll(g), want[i], kModels[i]);
    }
}

TEST(GltfSamples, AccessorsMatchTheirMinAndMax) {
    for (const char* model : kModels) {
        const Gltf g = loadGltf(samplePath(model));
        const auto all = readAll(g);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const json& a = g.json["accessors"][i];
            if (!a.contains("min"))
                continue;
            // For each component the stride loop visits that component in every element. For
            // example, with 3 components and c = 1 it reads k = 1, 4, 7, and so on. The range is
            // compared exactly with the file's min and max, and "max" is read whenever "min"
            // exists.
            for (int c = 0; c < all[i].components; ++c) {
                // Infinite starting bounds make the first value read replace both.
                float lo = INFINITY, hi = -INFINITY;
                for (std::size_t k = static_cast<std::size_t>(c); k < all[i].values.size();
                     k += static_cast<std::size_t>(all[i].components)) {
                    lo = std::min(lo, all[i].values[k]);
                    hi = std::max(hi, all[i].values[k]);
                }
                EXPECT_EQ(lo, a["min"][static_cast<std::size_t>(c)].get<float>()) << model << " " << i;
                EXPECT_EQ(hi, a["max"][static_cast<std::size_t>(c)].get<float>()) << model << " " << i;
            }
        }
    }
}

TEST(GltfSamples, KnownValues) {
    const Gltf box = loadGltf(samplePath("Box"));
    // A parent of -1 marks node 0 as a root, and node 1's parent is node 0.
    EXPECT_EQ(nodeParents(box.json), (std::vector<std::int32_t>{-1, 0}));
    const std::array<float, 16> m = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(nodeLocalMatrix(box.json["nodes"][0]), m);
    int comps = 0;
    const auto indices = readAccessor(box, 0, comps);
    EXPECT_EQ(comps, 1);
    // 36 indices, one component each, make 12 triangles.
    ASSERT_EQ(indices.size(), 36u);

    const Gltf animated = loadGltf(samplePath("BoxAnimated"));
    EXPECT_EQ(readAccessor(animated, 6, comps), (std::vector<float>{1.25f, 2.5f}));  // rotation key times
    const auto translation = readAccessor(animated, 9, comps);
    EXPECT_EQ(comps, 3);
    // 12 values with 3 components give four translation keys.
    EXPECT_EQ(translation, (std::vector<float>{0, 0, 0, 0, 2.52f, 0, 0, 2.52f, 0, 0, 0, 0}));

    const Gltf rigged = loadGltf(samplePath("RiggedSimple"));
    // The accessor index comes from the skin itself rather than a fixed number.
    const std::size_t ibm = rigged.json["skins"][0]["inverseBindMatrices"].get<std::size_t>();
    const auto matrices = readAccessor(rigged, ibm, comps);
    EXPECT_EQ(comps, 16);
    // 32 values with 16 components are two 4x4 matrices.
    ASSERT_EQ(matrices.size(), 32u);
    EXPECT_EQ(matrices[15], 1.0f);  // column-major: the last element of each matrix is 1
    EXPECT_EQ(matrices[31], 1.0f);
}

TEST(GltfSamples, GlbAndExternalBufferFormsReadTheSame) {
    test::TempDir dir;
    std::vector<fs::path> files;
    for (const char* model : kModels)
        files.push_back(samplePath(model));
    // gltf-pipeline writes <model>.glb and separate/<model>/<model>.gltf under dir, which the
    // paths below rely on.
    test::gltfPipelineForms(dir.path(), files);
    for (const char* model : kModels) {
        // The reference is the embedded form read by the same reader, so this test checks that
        // results do not depend on the file form.
        const auto want = readAll(loadGltf(samplePath(model)));
        const fs::path glb = dir / (std::string(model) + ".glb");
        const auto bytes = test::readBytes(glb);
        // 20 bytes cover the 12-byte GLB header plus the first 8-byte chunk header, and the first
        // 4 bytes must be the "glTF" magic.
        ASSERT_GE(bytes.size(), 20u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "glTF");
        expectSame(readAll(loadGltf(glb)), want, std::string(model) + ".glb");

        const fs::path separate = dir / "separate" / model / (std::string(model) + ".gltf");
        const Gltf s = loadGltf(separate);
        // A non-data URI shows the buffer really is an external file.
        ASSERT_FALSE(s.json["buffers"][0]["uri"].get<std::string>().starts_with("data:")) << model;
        expectSame(readAll(s), want, std::string(model) + " with external buffers");
    }
}

}  // namespace
}  // namespace tn
