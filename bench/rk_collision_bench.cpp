// Level collision: segment casts and polygon gatherings per second on floor
// grids of 1k, 5k and 20k triangles, and the load of a 20k-triangle block
// (time, and the bytes the parsed record holds). A leaf reference reaches
// the first 256 KiB of the polygon table, about 5400 triangles: the 20k
// grid's octree covers those, its tables hold all 20k.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <random>
#include <vector>

#include "game/rk/collision.h"
#include "game/rk/rkm/rkm.h"
#include "support/rk_collision_writer.h"

namespace {

using tn::game::RkCollision;
using tn::game::V3;

const std::vector<std::uint8_t>& gridBlock(std::size_t count) {
    static std::vector<std::uint8_t> blocks[3];
    const std::size_t slot = count <= 1000 ? 0 : (count <= 5000 ? 1 : 2);
    if (blocks[slot].empty())
        blocks[slot] = tn::test::rkFloorGrid(count, 32, 12, 5).write();
    return blocks[slot];
}

RkCollision load(const std::vector<std::uint8_t>& block) {
    RkCollision c;
    c.readTables(block.data(), block.size());
    return c;
}

// Half the width of a grid of `count` triangles of 32-unit squares.
int gridHalf(std::size_t count) {
    std::size_t side = 1;
    while (2 * side * side < count)
        ++side;
    return static_cast<int>(side) * 16;
}

// Segments from above the floor down through it, spread over the grid; a
// sixth of them slanted.
std::vector<std::pair<V3, V3>> segments(std::size_t n, int spread) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> xz(-spread, spread), slant(-100, 100);
    std::vector<std::pair<V3, V3>> out;
    for (std::size_t i = 0; i < n; ++i) {
        const V3 s{xz(rng), -200, xz(rng)};
        const V3 d = i % 6 == 0 ? V3{slant(rng), 400, slant(rng)} : V3{0, 400, 0};
        out.emplace_back(s, d);
    }
    return out;
}

void castSegment(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const RkCollision c = load(gridBlock(count));
    const auto segs = segments(4096, gridHalf(count) - 100);
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const auto& [s, d] = segs[i++ & 4095];
        const auto hit = c.castSegment(s, d, 0, 0, {});
        hits += hit.hit ? 1 : 0;
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(castSegment)->Arg(1000)->Arg(5000)->Arg(20000);

void gatherPolygons(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> copy = gridBlock(count);
    tn::game::rkm::CollisionView view = tn::game::rkm::makeCollisionView(copy);
    tn::game::rkm::PolygonList list;
    const auto segs = segments(4096, gridHalf(count) - 100);
    std::size_t i = 0, slots = 0;
    for (auto _ : state) {
        const V3 s = segs[i++ & 4095].first;
        const tn::game::rkm::Vec16 centre{static_cast<std::int16_t>(s.x), -10,
                                          static_cast<std::int16_t>(s.z)};
        slots += static_cast<std::size_t>(tn::game::rkm::gatherPolygons(view, centre, 48, nullptr, list));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["slots"] = static_cast<double>(slots) / static_cast<double>(state.iterations());
}
BENCHMARK(gatherPolygons)->Arg(1000)->Arg(5000)->Arg(20000);

void loadBlock(benchmark::State& state) {
    const auto& block = gridBlock(20000);
    std::size_t held = 0;
    for (auto _ : state) {
        RkCollision c = load(block);
        held = c.block.capacity() + c.polygons.capacity() * sizeof(c.polygons[0]) +
               c.edges.capacity() * sizeof(c.edges[0]) + c.vertices.capacity() * sizeof(c.vertices[0]) +
               c.surfaces.capacity() * sizeof(c.surfaces[0]) +
               c.polygonIndexByRef.capacity() * sizeof(c.polygonIndexByRef[0]);
        benchmark::DoNotOptimize(c);
    }
    state.counters["block_bytes"] = static_cast<double>(block.size());
    state.counters["bytes_held"] = static_cast<double>(held);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(loadBlock)->Unit(benchmark::kMillisecond);

}  // namespace
