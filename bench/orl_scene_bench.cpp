// First-game scene build on the large synthetic level of scene_levels.h; the
// argument is the size in halves (1, 2, 4, 8: x0.5 to x4). Prints the time per build and
// per primitive and the peak of heap bytes live during one build (counted by
// this program's operator new), so growth against the level size shows at a
// glance.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "data/bze.h"
#include "scene/orl/scene_builder.h"

#include "heap_peak.h"
#include "scene_levels.h"

namespace {

void BM_BuildOrlScene(benchmark::State& state) {
    const tn::BzeFile level = tn::parseBze(tn::bench::orlSceneLevel(static_cast<int>(state.range(0))));
    std::size_t peak = 0;
    tn::Scene last;
    for (auto _ : state) {
        const std::size_t before = gLive.load();
        gPeak = before;
        tn::Scene s = tn::buildOrlScene(level, "BENCH");
        peak = std::max(peak, gPeak.load() - before);
        benchmark::DoNotOptimize(s.worldMeshes.data());
        state.PauseTiming();
        last = std::move(s);  // the previous scene is freed outside the timing
        state.ResumeTiming();
    }
    state.counters["primitives"] = static_cast<double>(last.primitiveCount);
    state.counters["textures"] = static_cast<double>(last.textures.size());
    state.counters["models"] = static_cast<double>(last.worldModelCount + last.rigidPropCount) +
                               static_cast<double>(last.actorModels.size());
    state.counters["container MB"] = static_cast<double>(level.bytes.size()) / 1e6;
    state.counters["peak_heap_MB_per_build"] = static_cast<double>(peak) / 1e6;
    // Time per primitive: the counter is primitives per second, inverted.
    state.counters["us_per_primitive"] =
        benchmark::Counter(static_cast<double>(last.primitiveCount) * 1e-6,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_BuildOrlScene)
    ->ArgName("size_halves")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
