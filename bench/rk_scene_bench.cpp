// Second-game scene build plus actor load on a synthetic level at four sizes
// (the argument is the size in halves: 1 = x0.5, 2 = x1, 4 = x2, 8 = x4 of the
// large level): time per build and per triangle, and the peak of heap bytes
// live during one build (counted by this program's operator new), so that
// growth faster than the level shows at a glance.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <vector>

#include "scene/rk/actor_loader.h"
#include "scene/rk/scene_builder.h"
#include "support/rk_level_writer.h"
#include "support/tim_writer.h"

#include "heap_peak.h"

namespace {

using namespace tn::test;

// Counts of the x1 level; the others scale every count but the leaves of a
// world model (a 16-bit child reference reaches 256 KB).
constexpr int kTextures = 256;
constexpr int kWorlds = 8;
constexpr int kLeaves = 64;
constexpr int kPrimsPerLeaf = 48;
constexpr int kProps = 400;
constexpr int kActorKinds = 40;
constexpr int kActors = 800;

int scaled(int count, int halves) {
    return std::max(1, count * halves / 2);
}

std::vector<std::uint8_t> bigOctree(int textures) {
    RkOctreeWriter w;
    // A two-level tree: the root, 8 branches, leaves under them.
    const auto root = w.branch();
    std::vector<std::size_t> mids;
    for (int i = 0; i < 8; ++i) {
        mids.push_back(w.branch());
        w.setChild(root, static_cast<unsigned>(i), mids.back());
    }
    std::vector<std::size_t> leaves;
    for (int l = 0; l < kLeaves; ++l) {
        std::vector<RkOctreePoint> points;
        for (int k = 0; k < 64; ++k) {
            points.push_back({static_cast<std::int16_t>(l * 10 + k), static_cast<std::int16_t>(k),
                              static_cast<std::int16_t>(l)});
        }
        std::vector<RkOctreePrim> prims;
        for (int q = 0; q < kPrimsPerLeaf; ++q) {
            RkOctreePrim p;
            p.flagsA = static_cast<std::uint8_t>(0x24 | ((q % 3) ? 0x08 : 0) | ((q % 7 == 0) ? 0x02 : 0));
            p.texture = static_cast<std::uint16_t>((l * 7 + q) % (textures + 8));
            p.index = {static_cast<std::uint8_t>(q), static_cast<std::uint8_t>(q + 1),
                       static_cast<std::uint8_t>(q + 2), static_cast<std::uint8_t>(q + 3)};
            p.uv = {{{0, 0}, {255, 0}, {255, 255}, {0, 255}}};
            prims.push_back(p);
        }
        leaves.push_back(w.leaf(std::move(points), std::move(prims)));
    }
    for (std::size_t l = 0; l < leaves.size(); ++l)
        w.setChild(mids[l / 8], static_cast<unsigned>(l % 8), leaves[l]);
    return w.write();
}

std::vector<std::uint8_t> meshBlock(int objects, int prims, std::uint16_t firstTexture) {
    RkActorMeshWriter w;
    for (int o = 0; o < objects; ++o) {
        std::vector<RkActorPoint> pts;
        for (int k = 0; k < 16; ++k)
            pts.push_back({static_cast<std::int16_t>(k), static_cast<std::int16_t>(o), 0,
                           static_cast<std::uint16_t>(o * 16 + k)});
        w.objects.push_back(pts);
    }
    for (int q = 0; q < prims; ++q) {
        RkActorPrim p;
        p.texture = static_cast<std::uint16_t>(firstTexture + q % 8);
        p.flagsB = 0x80;
        const auto base = static_cast<std::uint16_t>((q * 3) % (objects * 16 - 4));
        p.index = {base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2),
                   static_cast<std::uint16_t>(base + 3)};
        w.groups[q % 2 ? 3 : 2].push_back(p);
    }
    return w.write();
}

std::vector<std::uint8_t> clipBlock(int frames, int nodes) {
    std::vector<std::vector<RkPackedPacket>> f(static_cast<std::size_t>(frames));
    for (int n = 0; n < nodes; ++n)
        f[0].push_back({0, 12, 0, {static_cast<std::uint16_t>(n + 1)}});
    for (auto& frame : f) {
        for (int n = 0; n < nodes; ++n)
            frame.push_back({static_cast<std::uint8_t>(n + 1), 1, 0xa, {1, 2, 3, 4, 5, 6}});
    }
    return writePackedTod(2, f);
}

tn::BzeFile makeLevel(int halves) {
    const int textures = scaled(kTextures, halves);
    const int worlds = scaled(kWorlds, halves);
    const int props = scaled(kProps, halves);
    const int actorKinds = scaled(kActorKinds, halves);
    const int actors = scaled(kActors, halves);
    {
        RkLevelWriter w;
        w.form = BzeForm::RkCompressed;
        RkChunkWriter& s = w.stream;
        s.levelHeader(1);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> tims;
        for (int t = 0; t < textures; ++t) {
            std::vector<std::uint16_t> palette(256);
            for (int c = 0; c < 256; ++c)
                palette[c] = static_cast<std::uint16_t>(c * 97 + t);
            std::vector<std::uint8_t> pixels(64 * 64);
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = static_cast<std::uint8_t>(i * 31 + t);
            const auto ref = w.add(3, writeTim(tim8Bit(64, 64, pixels, palette)));
            tims.emplace_back(ref.offset, static_cast<std::uint32_t>(t));
        }
        s.timList(tims);
        const auto seq = w.add(3, writeSpriteSequence({{0, 0x64, 0, 1}, {0, 0x64, 0, 2}, {0, 0x64, 0, 3}}));
        s.assetSprite(23, 1000, seq);
        for (int k = 0; k < 8; ++k)
            s.chunk(7, {rkTagBytes(0x13, {0}), rkKey(1000),
                        rkTag(0x0b, {static_cast<std::uint16_t>(textures + k)})});
        for (int m = 0; m < worlds; ++m)
            s.chunk(0x20, {rkRef(0x24, w.add(3, bigOctree(textures))),
                           rkPosition(static_cast<std::int16_t>(m * 1000), 0, 0)});
        const auto prop = w.add(3, meshBlock(1, 64, 10));
        s.assetModel(13, 2000, prop);
        for (int p = 0; p < props; ++p) {
            s.chunk(7, {rkPosition(static_cast<std::int16_t>(p * 30), 0, static_cast<std::int16_t>(p)),
                        rkAngles(0, static_cast<std::int16_t>(p * 40), 0), rkKey(2000)});
        }
        for (int a = 0; a < actorKinds; ++a) {
            const auto key = static_cast<std::uint16_t>(3000 + 10 * a);
            s.assetModel(13, key, w.add(3, meshBlock(12, 400, static_cast<std::uint16_t>(a))));
            s.assetClip(1, static_cast<std::uint16_t>(key + 1), w.add(3, clipBlock(1, 12)));
            for (int c = 0; c < 6; ++c)
                s.assetClip(static_cast<std::int16_t>(40 + c), static_cast<std::uint16_t>(key + 2 + c),
                            w.add(3, clipBlock(40, 12)));
        }
        for (int i = 0; i < actors; ++i) {
            const auto key = static_cast<std::uint16_t>(3000 + 10 * (i % actorKinds));
            s.chunk(10,
                    {rkPosition(static_cast<std::int16_t>(i), 0, 0), rkId(static_cast<std::uint16_t>(i + 10)),
                     rkKey(key), rkKey(static_cast<std::uint16_t>(key + 1)),
                     rkKey(static_cast<std::uint16_t>(key + 2)), rkKey(static_cast<std::uint16_t>(key + 3)),
                     rkKey(static_cast<std::uint16_t>(key + 4)), rkKey(static_cast<std::uint16_t>(key + 5)),
                     rkKey(static_cast<std::uint16_t>(key + 6)), rkKey(static_cast<std::uint16_t>(key + 7))});
        }
        s.end();
        return tn::parseBze(w.write());
    }
}

void BM_BuildRkSceneAndActors(benchmark::State& state) {
    const tn::BzeFile file = makeLevel(static_cast<int>(state.range(0)));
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
