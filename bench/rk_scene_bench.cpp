// Second-game scene build plus actor load on the synthetic level of
// scene_levels.h at four sizes (the argument is the size in halves: 1 = x0.5,
// 2 = x1, 4 = x2, 8 = x4): time per build and per triangle, and the peak of heap bytes
// live during one build (counted by this program's operator new), so that
// growth faster than the level shows at a glance.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <vector>

#include "data/bze.h"
#include "scene/rk/actor_loader.h"
#include "scene/rk/scene_builder.h"

#include "heap_peak.h"
#include "scene_levels.h"

namespace {

void BM_BuildRkSceneAndActors(benchmark::State& state) {
    const tn::BzeFile file = tn::parseBze(tn::bench::rkSceneLevel(static_cast<int>(state.range(0))));
    std::size_t meshes = 0, models = 0, actors = 0, triangles = 0, peak = 0;
    for (auto _ : state) {
        const std::size_t before = gLive.load();
        gPeak = before;
        tn::Scene scene = tn::buildRkScene(file, "BIG", 1.0);
        tn::loadRkActors(scene, file);
        peak = std::max(peak, gPeak.load() - before);
        meshes = scene.worldMeshes.size();
        models = scene.actorModels.size();
        actors = scene.actors.size();
        triangles = scene.triangleCount;
        benchmark::DoNotOptimize(scene);
    }
    state.counters["level_MB"] = static_cast<double>(file.bytes.size()) / 1e6;
    state.counters["peak_heap_MB_per_build"] = static_cast<double>(peak) / 1e6;
    state.counters["world_meshes"] = static_cast<double>(meshes);
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["actor_models"] = static_cast<double>(models);
    state.counters["actors"] = static_cast<double>(actors);
    // Time per triangle: the counter is triangles per second, inverted.
    state.counters["us_per_triangle"] =
        benchmark::Counter(static_cast<double>(triangles) * 1e-6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildRkSceneAndActors)
    ->ArgName("size_halves")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
