// Second-world follow camera: `updateCamera` per tick over a floor of
// 1k / 5k / 20k triangles (rkFloorGrid, 32-unit cells) fenced by four solid
// walls, with player 0 walking a circle and turning, so that every update
// casts its blocking segment and sweeps the pivot's sphere through the
// level. Leaves reach the first ~5,400 triangles of a grid (16-bit leaf
// references), so the 20k floor differs in its tables and octree only.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "game/trig.h"
#include "support/rk_collision_writer.h"

namespace {

using namespace tn::game;

constexpr std::int16_t kCamCell = 32;
constexpr std::int16_t kWallAt = 900;     // walls at ±900 in x and z
constexpr std::int16_t kWallHigh = 2000;  // from the floor up to y = −2000

std::vector<std::uint8_t> cameraLevel(std::size_t triangles) {
    tn::test::RkCollisionWriter c = tn::test::rkFloorGrid(triangles, kCamCell, 12, 5);
    const std::uint16_t wall = c.addSurface(0);
    const std::int16_t t = 64;
    c.addSolidBox({-kWallAt - t, -kWallHigh, -kWallAt - t}, {kWallAt + t, 0, -kWallAt}, wall);
    c.addSolidBox({-kWallAt - t, -kWallHigh, kWallAt}, {kWallAt + t, 0, kWallAt + t}, wall);
    c.addSolidBox({-kWallAt - t, -kWallHigh, -kWallAt}, {-kWallAt, 0, kWallAt}, wall);
    c.addSolidBox({kWallAt, -kWallHigh, -kWallAt}, {kWallAt + t, 0, kWallAt}, wall);
    c.centreRoot();
    c.buildOctree(12, 5);
    return c.write();
}

void BM_RkUpdateCamera(benchmark::State& state) {
    const auto triangles = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> block = cameraLevel(triangles);
    RkBodyRegistry::instance().reset();
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    w->collision.readTables(block.data(), block.size());
    RkActor& p = w->players[0];
    p.position = {0, -1, 0};
    w->resetCamera(p);
    std::int32_t angle = 0;
    for (auto _ : state) {
        // A circle of radius 500 around the origin, 64 ticks a turn, facing
        // along the path.
        angle = (angle + 64) & 0xfff;
        p.position = {(sinOf(angle) * 500) >> 12, -1, (cosAtAbs(angle) * 500) >> 12};
        p.angles[1] = static_cast<std::int16_t>(angle + 1024);
        w->cameraStep();
        benchmark::DoNotOptimize(w->camEye);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["polygons"] = static_cast<double>(w->collision.polygons.size());
    RkBodyRegistry::instance().reset();
}
BENCHMARK(BM_RkUpdateCamera)->Arg(1000)->Arg(5000)->Arg(20000);

}  // namespace
