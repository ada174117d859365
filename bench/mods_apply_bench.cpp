// Applying a mod set to a level: a synthetic first-game level of 100
// textures and 50 actor models, and one mod that replaces every texture with a
// 64 x 64 PNG and every model with a glTF model file (the model export's own
// output, so each import keeps the model's points). Prints levels, textures
// and models per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "gltf/level_export.h"
#include "gltf/model_keys.h"
#include "mods/apply.h"
#include "mods/mod_set.h"
#include "support/actor_model_builder.h"
#include "support/export_scene_builder.h"
#include "support/png_writer.h"
#include "support/tools.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTextures = 100;
constexpr std::size_t kModels = 50;

tn::Scene makeLevel() {
    tn::Scene scene = tn::test::makeExportScene(tn::GameId::orl, "L01A");
    scene.textures.clear();
    for (std::size_t i = 0; i < kTextures; ++i) {
        tn::Texture t;
        t.name = fmt::format("L01A/tex/{}", i);
        t.width = t.height = 32;
        t.rgba.assign(32 * 32 * 4, static_cast<std::uint8_t>(i));
        scene.textures.push_back(std::move(t));
    }
    scene.textureSlotsA = {0, 1, 2, 3};  // a few fixed-size textures to resample
    scene.actorModels.clear();
    scene.actors.clear();
    for (std::size_t m = 0; m < kModels; ++m) {
        tn::ActorModel model =
            tn::test::makeChainModel({.nodes = 6, .pointsPerObject = 12, .clipFrames = 30});
        model.id = static_cast<std::uint16_t>(100 + m);
        for (tn::ActorModelMesh& mesh : model.meshes)
            mesh.textureIndex = static_cast<std::int32_t>(m % kTextures);
        scene.actorModels.push_back(std::move(model));
    }
    return scene;
}

void BM_ApplyModsToLevel(benchmark::State& state) {
    tn::test::TempDir dir;
    const tn::Scene level = makeLevel();

    // The mod: the export's model files under the level ids, and the PNGs.
    const fs::path exported = dir / "export";
    tn::exportModels(level, exported, nullptr, 0);
    const fs::path mod = dir / "mods/big";
    tn::test::writeText(mod / "mod.json", "{}");
    for (std::size_t m = 0; m < kModels; ++m) {
        const std::vector<std::string> keys = tn::modelKeys(level, m);
        fs::create_directories(mod / "models/orl/l01a");
        fs::copy_file(exported / "models/orl" / (keys.back() + ".gltf"),
                      mod / "models/orl" / (keys.front() + ".gltf"));
    }
    std::vector<std::uint8_t> rgba(64 * 64 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<std::uint8_t> png = tn::test::pngFile(64, 64, rgba);
    for (std::size_t i = 0; i < kTextures; ++i)
        tn::test::writeBytes(mod / fmt::format("textures/orl/l01a/{}.png", i), png);
    const std::vector<std::string> order = {"big"};
    const tn::mods::ModSet set = tn::mods::loadModSet(dir / "mods", order);
    // Report each override once, before timing.
    {
        tn::Scene warm = level;
        tn::mods::applyModsToScene(warm, set, 1.0);
        if (warm.notes.size() != 0)
            state.SkipWithError(warm.notes.front().c_str());
    }

    std::uint64_t levels = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tn::Scene scene = level;
        state.ResumeTiming();
        tn::mods::applyModsToScene(scene, set, 1.0);
        benchmark::DoNotOptimize(scene.actorModels.data());
        ++levels;
    }
    const auto rate = [&](std::size_t per) {
        return benchmark::Counter(static_cast<double>(levels * per), benchmark::Counter::kIsRate);
    };
    state.counters["levels/s"] = rate(1);
    state.counters["textures/s"] = rate(kTextures);
    state.counters["models/s"] = rate(kModels);
}
BENCHMARK(BM_ApplyModsToLevel)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
