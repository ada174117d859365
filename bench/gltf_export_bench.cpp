// Model export throughput: one large actor model (many parts and points) with
// many clips written as its model file plus one animation file per clip.
// Prints files per second and MB/s of glTF text written.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"
#include "gltf/level_export.h"
#include "gltf/model_export.h"
#include "support/actor_model_builder.h"
#include "support/export_scene_builder.h"
#include "support/tools.h"

namespace {

namespace fs = std::filesystem;

std::uint64_t bytesUnder(const fs::path& root) {
    std::uint64_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            n += e.file_size();
    return n;
}

// `parts` nodes of 40 points each; `clips` clips of 60 frames.
void BM_ExportModel(benchmark::State& state) {
    const auto parts = static_cast<std::size_t>(state.range(0));
    const auto clips = static_cast<std::size_t>(state.range(1));
    const tn::Scene scene = tn::test::makeExportScene(tn::GameId::orl);
    tn::ActorModel model =
        tn::test::makeChainModel({.nodes = parts, .pointsPerObject = 40, .clipId = 1, .clipFrames = 59});
    const tn::Animation clip = model.animations.front();
    for (std::size_t c = 1; c < clips; ++c) {
        tn::Animation a = clip;
        a.id = static_cast<std::uint16_t>(c + 1);
        model.animations.push_back(std::move(a));
    }
    const std::vector<std::string> keys = {"lv/1", "big"};

    tn::test::TempDir dir;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        tn::ModelExportContext context{"", {}, dir.path(), "orl", scene, 0};
        tn::exportModel(context, model, keys, 1, "scene");
        files += context.fileCount;
        state.PauseTiming();
        bytes += bytesUnder(dir.path());
        fs::remove_all(dir.path() / "models");
        fs::remove_all(dir.path() / "animations");
        state.ResumeTiming();
    }
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}
// The level export (exportModels) of one such model, as the only model of a
// scene without textures: its model file, one animation file per clip and the
// id list. The files are what bench/gltf_vs_gltf_transform.sh hands to the
// peer writer.
void BM_ExportModels(benchmark::State& state) {
    const auto parts = static_cast<std::size_t>(state.range(0));
    const auto clips = static_cast<std::size_t>(state.range(1));
    tn::Scene scene;
    scene.game = tn::GameId::orl;
    scene.level = "BENCH";
    tn::ActorModel model =
        tn::test::makeChainModel({.nodes = parts, .pointsPerObject = 40, .clipId = 1, .clipFrames = 59});
    const tn::Animation clip = model.animations.front();
    for (std::size_t c = 1; c < clips; ++c) {
        tn::Animation a = clip;
        a.id = static_cast<std::uint16_t>(c + 1);
        model.animations.push_back(std::move(a));
    }
    const tn::ActorModel* simulation[] = {&model};

    tn::test::TempDir dir;
    const fs::path out = dir / "out";
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);  // each export writes into a fresh folder; the last one stays
        state.ResumeTiming();
        files += tn::exportModels(scene, out, simulation, 1);
        state.PauseTiming();
        bytes += bytesUnder(out);
        state.ResumeTiming();
    }
    tn::bench::keepForPeer(out, fmt::format("export{}x{}", parts, clips));
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ExportModel)->Args({30, 40})->Args({60, 100})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportModels)->Args({30, 40})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
