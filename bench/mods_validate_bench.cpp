// Mod validation of a texture and model pack: 200 PNG textures (64 x 64, 190
// for one level and 10 common ones) and 20 glTF models of 2048 triangles each,
// checked against a synthetic level of 200 textures (mods validated per second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "mods/info.h"
#include "mods/png.h"
#include "mods/validate.h"
#include "support/gltf_builder.h"
#include "support/tools.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Writes a mod pack into a temporary folder and times its validation against a synthetic
// first-game level. The pack holds 200 seeded PNG textures, with the first 10 under the common
// folder and the rest under the level's folder, plus 20 copies of one grid glTF model and a
// mod.json. The level lists the same 200 textures. The validator gets the level through the
// provide callback, with the Pack as its context. One untimed run must return no findings before
// the timed runs.
constexpr int kTextures = 200;
constexpr int kCommonTextures = 10;
constexpr int kModels = 20;
// 33 x 33 grid points make 1,089 vertices, so every index fits in 16 bits.
constexpr int kGridSide = 32;  // 32 x 32 quads: 2048 triangles
// Nodes part1 to part8 hang under the root node, and only part1 carries the mesh.
constexpr int kParts = 8;

tn::Texture pattern(int seed) {
    tn::Texture t;
    t.width = 64;
    t.height = 64;
    t.rgba.resize(64 * 64 * 4);
    // Byte 0 is seed * 13 mod 256, which differs for each of the 200 seeds, so no two textures are
    // equal.
    for (std::size_t i = 0; i < t.rgba.size(); ++i)
        t.rgba[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed) * 13) ^ (i >> 6));
    return t;
}

json gridModel() {
    tn::test::GltfBuilder b;
    std::vector<float> positions;
    for (int y = 0; y <= kGridSide; ++y)
        for (int x = 0; x <= kGridSide; ++x) {
            positions.push_back(static_cast<float>(x * 30));
            positions.push_back(static_cast<float>(y * 30));
            positions.push_back(0.0f);
        }
    std::vector<std::uint16_t> indices;
    for (int y = 0; y < kGridSide; ++y)
        for (int x = 0; x < kGridSide; ++x) {
            const auto at = [](int cx, int cy) {
                // Row-major point index, for example (1, 1) gives 1 * 33 + 1 = 34.
                return static_cast<std::uint16_t>(cy * (kGridSide + 1) + cx);
            };
            // Two triangles per quad, split along the diagonal from (x, y) to (x + 1, y + 1).
            indices.insert(indices.end(), {at(x, y), at(x + 1, y), at(x + 1, y + 1)});
            indices.insert(indices.end(), {at(x, y), at(x + 1, y + 1), at(x, y + 1)});
        }
    // 5126 is the glTF float component type and 5123 is unsigned short.
    const int pos = b.accessor(b.floats(positions), 5126, "VEC3", positions.size() / 3);
    const int idx = b.accessor(b.u16s(indices), 5123, "SCALAR", indices.size());
    b.doc["meshes"] = json::array(
        {{{"name", "object0"},
          {"primitives", json::array({{{"attributes", {{"POSITION", pos}}}, {"indices", idx}}})}}});
    json nodes = json::array({{{"name", "tovrin"}, {"children", json::array()}}});
    for (int p = 1; p <= kParts; ++p) {
        nodes[0]["children"].push_back(p);
        json part = {{"name", fmt::format("part{}", p)}};
        if (p == 1)
            part["mesh"] = 0;
        nodes.push_back(part);
    }
    b.doc["nodes"] = nodes;
    return b.withDataUri();
}

struct Pack {
    tn::test::TempDir dir;
    tn::Scene level;
    tn::mods::Info info;

    Pack() {
        const fs::path mod = dir / "pack";
        tn::test::writeText(mod / "mod.json", R"({"name": "Pack", "game": "orl"})");
        level.game = tn::GameId::orl;
        level.level = "L01A";
        for (int i = 0; i < kTextures; ++i) {
            tn::Texture t = pattern(i);
            t.name = fmt::format("L01A/tex/{}", i);
            level.textures.push_back(t);
            // All 200 textures stay in the level, whichever folder their file goes to.
            const fs::path file = i < kCommonTextures ? mod / fmt::format("textures/orl/common/{}.png", i)
                                                      : mod / fmt::format("textures/orl/l01a/{}.png", i);
            if (!tn::mods::writePng(file, t))
                throw std::runtime_error("cannot write " + file.string());
        }
        // The model is serialised once, and the same text is written for every model file.
        const std::string model = gridModel().dump();
        for (int m = 0; m < kModels; ++m)
            tn::test::writeText(mod / fmt::format("models/orl/l01a/{}.gltf", m), model);
        // Read only after every file is written.
        info = tn::mods::loadInfo(mod);
    }
};

const tn::Scene* provide(void* context, tn::GameId, const std::string& level) {
    auto* pack = static_cast<Pack*>(context);
    // The lookup name is lower-case "l01a", while the scene's own level name is "L01A"; any other
    // level gets nullptr.
    return level == "l01a" ? &pack->level : nullptr;
}

void BM_ValidatePack(benchmark::State& state) {
    Pack pack;
    // Untimed check: any finding skips the benchmark, so the timed runs never measure a failing
    // pack.
    if (!tn::mods::validate(pack.info, provide, &pack).empty()) {
        state.SkipWithError("the pack has findings");
        return;
    }
    for (auto _ : state) {
        auto issues = tn::mods::validate(pack.info, provide, &pack);
        benchmark::DoNotOptimize(issues.data());
    }
    // Each iteration counts 220 items: 200 textures and 20 models.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * (kTextures + kModels));
}
BENCHMARK(BM_ValidatePack)->Unit(benchmark::kMillisecond);

}  // namespace
