// First-game scene build on a large synthetic level: at size x1, 320 TIMs
// (64 x 64, 8-bit), 60 world models, 40 props and 20 actor models with clips
// (about 50,000 primitives in all); the argument is the size in halves (1, 2,
// 4, 8: x0.5 to x4, every count scaled alike). Prints the time per build and
// per primitive and the peak of heap bytes live during one build (counted by
// this program's operator new), so growth against the level size shows at a
// glance.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "data/bze.h"
#include "scene/orl/scene_builder.h"
#include "support/orl_level_writer.h"
#include "support/tim_writer.h"
#include "support/tod_writer.h"

#include "heap_peak.h"

namespace {

using namespace tn::test;

constexpr int kTextures = 320;
constexpr int kWorldModels = 60;
constexpr int kWorldPrims = 600;
constexpr int kProps = 40;
constexpr int kPropPrims = 250;
constexpr int kActors = 20;
constexpr int kActorObjects = 10;
constexpr int kActorPrimsPerObject = 20;

OrlPrimitiveStream randomPrims(std::mt19937& rng, int count, std::uint16_t vertices, bool cells,
                               int textures) {
    const std::uint8_t types[] = {0x34, 0x38, 0x3c, 0x40, 0x4a, 0x4e, 0x48, 0x4c};
    OrlPrimitiveStream s;
    int made = 0;
    while (made < count) {
        const std::uint8_t type = types[rng() % std::size(types)];
        const int n = std::min<int>(1 + static_cast<int>(rng() % 8), count - made);
        std::vector<OrlPrim> group;
        for (int i = 0; i < n; ++i) {
            OrlPrim p;
            p.type = type;
            p.flags = (rng() % 4 == 0) ? 0x08 : 0;
            p.tpage = static_cast<std::uint8_t>(rng() << 5);
            p.texture = static_cast<std::uint16_t>(rng() % static_cast<unsigned>(textures));
            for (auto& v : p.vertices)
                v = static_cast<std::uint16_t>(rng() % vertices);
            for (auto& uv : p.uv)
                uv = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
            for (auto& c : p.colours)
                c = {128, 128, 128};
            group.push_back(p);
        }
        s.group(group);
        made += n;
        if (cells && made % 50 < n)
            s.cell();
    }
    return s;
}

std::vector<OrlVertex> randomVertices(std::mt19937& rng, int count, std::uint16_t firstSlot) {
    std::vector<OrlVertex> v;
    for (int i = 0; i < count; ++i)
        v.push_back({static_cast<float>(rng() % 4000), static_cast<float>(rng() % 4000),
                     static_cast<float>(rng() % 4000), static_cast<std::uint16_t>(firstSlot + i), false});
    return v;
}

// A count of the x1 level scaled to `halves` / 2, at least one.
int scaled(int count, int halves) {
    return std::max(1, count * halves / 2);
}

std::vector<std::uint8_t> makeLevel(int halves) {
    const int textures = scaled(kTextures, halves);
    const int worldModels = scaled(kWorldModels, halves);
    const int props = scaled(kProps, halves);
    const int actors = scaled(kActors, halves);
    std::mt19937 rng(7);
    OrlLevelWriter w;
    std::vector<std::uint16_t> palette(256);
    for (auto& c : palette)
        c = static_cast<std::uint16_t>(rng() | 1);
    for (int t = 0; t < textures; ++t) {
        std::vector<std::uint8_t> indices(64 * 64);
        for (auto& i : indices)
            i = static_cast<std::uint8_t>(rng() % 32);
        w.texture(t, writeTim(tim8Bit(64, 64, indices, palette)));
    }
    for (int m = 0; m < worldModels; ++m) {
        const auto block =
            orlSingleObject(randomVertices(rng, 400, 0), randomPrims(rng, kWorldPrims, 400, true, textures));
        w.world({.model = w.addBlock(block.write()),
                 .position = {{m * 1000, 0, 0}},
                 .rotation = std::nullopt,
                 .scale = std::nullopt,
                 .group = static_cast<std::uint16_t>(m % 60),
                 .option = std::nullopt});
    }
    for (int p = 0; p < props; ++p) {
        const auto key = static_cast<std::uint16_t>(1000 + p);
        const auto block =
            orlSingleObject(randomVertices(rng, 200, 0), randomPrims(rng, kPropPrims, 200, false, textures));
        w.asset(key, 1, kOrlAssetModel, w.addBlock(block.write()));
        OrlEntity e;
        e.position = {{p * 500, 0, 100}};
        e.rotation = {{0, static_cast<std::int16_t>(p * 100), 0}};
        e.assets = {key};
        w.entity(e);
    }
    for (int a = 0; a < actors; ++a) {
        const auto key = static_cast<std::uint16_t>(2000 + 10 * a);
        OrlModelBlock model;
        TodWriter base;
        base.frame();
        TodWriter walk(4);
        for (int o = 0; o < kActorObjects; ++o) {
            OrlObject obj;
            obj.vertices = randomVertices(rng, 12, static_cast<std::uint16_t>(12 * o));
            obj.primitives = randomPrims(rng, kActorPrimsPerObject,
                                         static_cast<std::uint16_t>(12 * kActorObjects), false, textures);
            model.objects.push_back(obj);
            const auto id = static_cast<std::uint16_t>(o + 1);
            base.control(id, false, 0).objectNumber(id, id).parent(id, o == 0 ? 0 : o);
        }
        base.frame();
        for (int f = 0; f < 8; ++f) {
            walk.frame();
            for (int o = 0; o < kActorObjects; ++o)
                walk.coordinate(static_cast<std::uint16_t>(o + 1),
                                std::array<std::int16_t, 3>{0, static_cast<std::int16_t>(f * 64), 0},
                                std::nullopt, std::array<std::int32_t, 3>{0, 50, 0});
        }
        w.asset(key, 7, kOrlAssetModel, w.addBlock(model.write()));
        w.asset(key + 1, 4, kOrlAssetClip, w.addBlock(base.bytes()));
        w.asset(key + 2, 9, kOrlAssetClip, w.addBlock(walk.bytes()));
        for (int i = 0; i < 2; ++i) {
            OrlEntity e;
            e.type = 0x07;
            e.position = {{a * 300, 0, i * 300}};
            e.assets = {key, static_cast<std::uint16_t>(key + 1), static_cast<std::uint16_t>(key + 2)};
            w.entity(e);
        }
    }
    return w.write();
}

void BM_BuildOrlScene(benchmark::State& state) {
    const tn::BzeFile level = tn::parseBze(makeLevel(static_cast<int>(state.range(0))));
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
