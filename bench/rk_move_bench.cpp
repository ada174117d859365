// Second-world movement: moves per second for sphere, capsule and box movers
// among 2 to 256 bodies on floors of 1k, 5k and 20k triangles; probe sweeps
// and camera sweeps per second; the body registry's sync alone, and its
// rebuild when another world takes it over.
//
// Floors are rkFloorGrid grids of 32-unit cells (leaves of up to 12, five
// levels deep, as the world bench builds them). A leaf names a polygon by a
// 16-bit quarter offset, so leaves reach only the first 256 KiB of the
// polygon table (about 5,400 triangles): the bodies stand on the grid's first
// rows, which every floor's leaves reach; the 20k floor's other triangles are
// in the tables only.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/random.h"
#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "support/rk_collision_writer.h"

namespace {

using namespace tn::game;

constexpr std::int16_t kCell = 32;

std::int16_t s16(int v) {
    return static_cast<std::int16_t>(v);
}

// The first corner of the grid (its smallest x and z).
int gridOrigin(std::size_t count) {
    const std::size_t squares = (count + 1) / 2;
    std::size_t side = 1;
    while (side * side < squares)
        side++;
    return -static_cast<int>(side) * kCell / 2;
}

const std::vector<std::uint8_t>& floorBlock(std::size_t count) {
    static std::array<std::vector<std::uint8_t>, 3> blocks;
    const std::size_t k = count <= 1000 ? 0 : (count <= 5000 ? 1 : 2);
    if (blocks[k].empty())
        blocks[k] = tn::test::rkFloorGrid(count, kCell, 12, 5).write();
    return blocks[k];
}

enum Shape { kSphere, kCapsule, kBox };

void shapeActor(RkActor& a, int shape, int h) {
    switch (shape) {
        case kSphere:
            a.kindFlags = 0x10 | 0x100;
            a.boxLow = {s16(-h), s16(h), s16(-h)};
            a.boxHigh = {s16(h - 1), s16(-(h - 1)), s16(h - 1)};
            a.radius = s16(h + 2);
            break;
        case kCapsule:
            a.kindFlags = 0x1 | 0x100;
            a.boxLow = {s16(-h), s16(3 * h), s16(-h)};
            a.boxHigh = {s16(h - 1), s16(-(3 * h - 1)), s16(h - 1)};
            a.radius = s16(3 * h + 2);
            break;
        default:
            a.kindFlags = 0x40000 | 0x100;
            a.boxLow = {s16(-h), s16(h), s16(-h)};
            a.boxHigh = {s16(h - 1), s16(-(h - 1)), s16(h - 1)};
            a.radius = s16(2 * h);
            break;
    }
}

// A world on the floor with `bodies` actors of the given shape standing in
// a patch of 600 x 400 units near the grid's first corner.
struct Scene {
    std::unique_ptr<RkWorld> world = std::make_unique<RkWorld>(RkWorld::Blank{});
    std::vector<RkActor*> movers;
    std::vector<V3> home;
    RkStateRec walk;

    Scene(std::size_t polygons, int shape, int bodies) {
        const std::vector<std::uint8_t>& block = floorBlock(polygons);
        RkWorld& w = *world;
        w.collision.readTables(block.data(), block.size());
        w.frameStep = 2;
        w.proxyPoolSize = 32;
        walk.stateFlags = 0x20000;
        walk.param30 = 4096;
        const int origin = gridOrigin(polygons);
        const int across = bodies <= 16 ? 4 : 16;
        for (int i = 0; i < bodies; ++i) {
            RkActor& a = w.actors.emplace_back();
            a.id = 10 + i;
            a.serial = static_cast<std::uint32_t>(10 + i);
            a.marked = 1;
            a.present = 1;
            shapeActor(a, shape, 15);
            const V3 at{origin + 50 + (i % across) * 600 / across, -60,
                        origin + 50 + (i / across) * 400 / 16};
            a.position = at;
            movers.push_back(&a);
            home.push_back(at);
        }
        w.activeCacheOwner = nullptr;
    }

    // One tick: every body asks for a small random step.
    void tick(std::vector<RkActor*>& touched) {
        RkWorld& w = *world;
        touched.clear();
        for (std::size_t i = 0; i < movers.size(); ++i) {
            RkActor& a = *movers[i];
            const std::array<int, 3> step = {static_cast<int>(randomDraw(w.randomState) % 9) - 4, 0,
                                             static_cast<int>(randomDraw(w.randomState) % 9) - 4};
            const RkMoveResult r = w.move(a, step, touched, &walk, {});
            a.position = {a.position.x + r.moved.x, a.position.y + r.moved.y, a.position.z + r.moved.z};
            // A body that walked off the floor starts again from its place.
            if (a.position.y > 1000 || a.position.y < -1000)
                a.position = home[i];
        }
    }
};

void BM_Move(benchmark::State& state) {
    RkBodyRegistry::instance().reset();
    Scene scene(static_cast<std::size_t>(state.range(2)), static_cast<int>(state.range(0)),
                static_cast<int>(state.range(1)));
    std::vector<RkActor*> touched;
    std::int64_t moves = 0;
    for (auto _ : state) {
        scene.tick(touched);
        moves += static_cast<std::int64_t>(scene.movers.size());
        benchmark::DoNotOptimize(touched.data());
    }
    state.counters["moves/s"] = benchmark::Counter(static_cast<double>(moves), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Move)
    ->ArgNames({"shape", "bodies", "polygons"})
    ->ArgsProduct({{kSphere, kCapsule, kBox}, {2, 16, 64, 256}, {1000, 5000, 20000}});

void BM_SweepProbe(benchmark::State& state) {
    RkBodyRegistry::instance().reset();
    Scene scene(5000, kSphere, static_cast<int>(state.range(0)));
    RkWorld& w = *scene.world;
    std::vector<RkActor*> touched;
    for (int t = 0; t < 30; ++t)
        scene.tick(touched);
    const RkBodyFilter solid{0x100, 0, 0, 0, 0, 0};
    RkActor& from = *scene.movers.front();
    std::int64_t probes = 0;
    for (auto _ : state) {
        V3 d{static_cast<std::int32_t>(randomDraw(w.randomState) % 700), 40,
             static_cast<std::int32_t>(randomDraw(w.randomState) % 500)};
        const RkProbeResult r = w.sweepProbe(from, from.position, d, 10, 1, solid, true, {});
        benchmark::DoNotOptimize(r);
        ++probes;
    }
    state.counters["probes/s"] = benchmark::Counter(static_cast<double>(probes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SweepProbe)->ArgName("bodies")->Arg(2)->Arg(64)->Arg(256);

void BM_CameraSweep(benchmark::State& state) {
    RkBodyRegistry::instance().reset();
    Scene scene(5000, kSphere, static_cast<int>(state.range(0)));
    RkWorld& w = *scene.world;
    std::vector<RkActor*> touched;
    for (int t = 0; t < 30; ++t)
        scene.tick(touched);
    const int origin = gridOrigin(5000);
    std::int64_t sweeps = 0;
    for (auto _ : state) {
        V3 d{static_cast<std::int32_t>(randomDraw(w.randomState) % 600), 120,
             static_cast<std::int32_t>(randomDraw(w.randomState) % 400)};
        const bool hit = w.cameraSweep(w.players[0], {origin + 20, -100, origin + 20}, d, 40, false);
        benchmark::DoNotOptimize(hit);
        ++sweeps;
    }
    state.counters["sweeps/s"] = benchmark::Counter(static_cast<double>(sweeps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CameraSweep)->ArgName("bodies")->Arg(2)->Arg(64)->Arg(256);

// The registry's share of a move alone: one sync with a mover among n
// bodies, with (1) or without (0) a model, so that the modelled bodies carry
// a stored rotation, or (2) modelled with every second body carried; between syncs the mover is moved and
// turned by hand as a routine would, and every other body stays as it was.
void BM_SyncBodies(benchmark::State& state) {
    RkBodyRegistry::instance().reset();
    static const tn::ActorModel model;
    Scene scene(1000, kSphere, static_cast<int>(state.range(0)));
    if (state.range(1) != 0) {
        for (RkActor* a : scene.movers)
            a->model = &model;
    }
    if (state.range(1) == 2) {
        // Every second body carried whole by the one before it.
        for (std::size_t i = 1; i < scene.movers.size(); i += 2)
            scene.movers[i]->parentId = scene.movers[i - 1]->id;
    }
    RkWorld& w = *scene.world;
    std::size_t next = 0;
    for (auto _ : state) {
        RkActor& a = *scene.movers[next];
        next = (next + 1) % scene.movers.size();
        w.syncBodies(&a);
        const V3 was = a.position;
        const auto angles = a.angles;
        a.position.x += 1;
        a.angles[1] = static_cast<std::int16_t>(a.angles[1] + 16);
        w.markBodyMoved(a, was, angles[0], angles[1], angles[2], {}, false);
    }
    state.counters["syncs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SyncBodies)->ArgNames({"bodies", "modelled"})->ArgsProduct({{2, 64, 256}, {0, 1, 2}});

// Two worlds take turns: each move finds the registry built for the other
// and rebuilds it (block copy, proxies, working state) before enrolling.
void BM_RegistryRebuild(benchmark::State& state) {
    RkBodyRegistry::instance().reset();
    const auto polygons = static_cast<std::size_t>(state.range(1));
    Scene a(polygons, kSphere, static_cast<int>(state.range(0)));
    Scene b(polygons, kSphere, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        a.world->syncBodies(a.movers.front());
        b.world->syncBodies(b.movers.front());
    }
    state.counters["rebuilds/s"] =
        benchmark::Counter(2.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RegistryRebuild)->ArgNames({"bodies", "polygons"})->ArgsProduct({{2, 256}, {1000, 20000}});

}  // namespace
