// Speed of the movement mathematics' shape tests: pair tests per second for
// each mover and proxy shape, polygon tests per second per shape, and body
// gathering with 256 bodies over pools of 1, 25 and 256 proxies.
#include <benchmark/benchmark.h>

#include <array>
#include <climits>
#include <random>
#include <vector>

#include "game/rk/rkm/rkm.h"
#include "support/rk_collision_writer.h"

namespace {

using namespace tn::game::rkm;

// Narrows each coordinate to 16 bits with a plain cast; every value this file passes in fits that
// range, the largest being the random angle of up to 4095.
Vec16 v3(int x, int y, int z) {
    return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z)};
}

// Fixed pseudo-random scenes, the same on every run.
struct Scenes {
    std::vector<Vec16> starts, motions;
    explicit Scenes(std::size_t n) {
        std::mt19937 rng(42);
        // Each call builds a fresh distribution over the one shared engine, so the draw sequence
        // is fixed by the seed; the order in which the three draws of one v3 call land on x, y and
        // z is unspecified in C++.
        auto c = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (std::size_t i = 0; i < n; ++i) {
            starts.push_back(v3(c(-120, 120), c(-120, 120), c(-120, 120)));
            motions.push_back(v3(c(-60, 60), c(-60, 60), c(-60, 60)));
        }
    }
};

// The end point is centre plus motion on each axis; with starts in [-120, 120] and motions in
// [-60, 60] it stays within ±180, so the 16-bit casts never wrap.
Sweep moverSweep(bool box, Vec16 centre, Vec16 motion) {
    Sweep s;
    s.centre = centre;
    s.motion = motion;
    s.end = {static_cast<std::int16_t>(centre[0] + motion[0]),
             static_cast<std::int16_t>(centre[1] + motion[1]),
             static_cast<std::int16_t>(centre[2] + motion[2])};
    s.toi = 4096;
    s.remaining = 4096;
    s.bestDistance = INT32_MAX;
    // The bound radii cover each shape: the box corner lies at sqrt(15² + 20² + 10²) ≈ 26.9, under
    // 28, and the capsule reaches 20 along y plus its 12-unit half extent, exactly 32.
    if (box) {
        s.mode = kModeBox;
        s.halfExtent = v3(15, 20, 10);
        s.boxAxes = {v3(15, 0, 0), v3(0, 20, 0), v3(0, 0, 10)};
        s.boundRadius = 28;
    } else {
        s.mode = kModeCapsule;
        s.halfExtent = v3(12, 20, 12);
        s.points[0] = v3(0, -20, 0);
        s.points[1] = v3(0, 20, 0);
        s.boundRadius = 32;
    }
    s.innerRadius = 10;
    return s;
}

// The proxy keeps a pointer to owner, so the Body passed in must outlive the returned proxy;
// BM_PairTest declares it before the proxy for that reason.
BodyProxy proxyOf(int shape, tn::game::rkm::Body& owner) {
    BodyProxy p;
    p.owner = &owner;
    p.centre = v3(0, 0, 0);
    if (shape == 0) {
        p.flags = kProxySphere;
        p.radius = 25;
    } else if (shape == 1) {
        // The capsule runs from x = -30 to +30, and its bound radius of 40 is that half length of
        // 30 plus the capsule radius of 10.
        p.flags = kProxyCapsule;
        p.radius = 40;
        p.endA = v3(-30, 0, 0);
        p.axisAB = v3(60, 0, 0);
        p.capsuleRadius = 10;
    } else {
        p.flags = kProxyBox;
        p.radius = 25;
        p.boxHalf = v3(25, 15, 20);
    }
    return p;
}

// range(0): mover 0 capsule, 1 box; range(1): proxy 0 sphere, 1 capsule, 2 box.
void BM_PairTest(benchmark::State& state) {
    const bool box = state.range(0) != 0;
    tn::game::rkm::Body owner;
    const BodyProxy proxy = proxyOf(static_cast<int>(state.range(1)), owner);
    // Rows are the mover (capsule, box) and columns the proxy (sphere, capsule, box), so range(1)
    // must stay in 0..2.
    bool (*const tests[2][3])(Sweep&, const BodyProxy&) = {{capsuleVsSphere, capsuleVsCapsule, capsuleVsBox},
                                                           {boxVsSphere, boxVsCapsule, boxVsBox}};
    // The test is chosen once, before timing, so the loop measures only building a Sweep and one
    // call through the pointer.
    auto test = tests[box ? 1 : 0][state.range(1)];
    const Scenes scenes(1024);
    std::size_t i = 0;
    for (auto _ : state) {
        // A new Sweep per iteration keeps any state a test writes into it from carrying into the
        // next test.
        Sweep s = moverSweep(box, scenes.starts[i], scenes.motions[i]);
        benchmark::DoNotOptimize(test(s, proxy));
        i = (i + 1) % scenes.starts.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PairTest)->ArgsProduct({{0, 1}, {0, 1, 2}})->ArgNames({"box_mover", "proxy"});

// range(0): 0 sphere, 1 foot probe, 2 capsule, 3 box, against the gathered
// polygons of a box room.
void BM_PolygonTests(benchmark::State& state) {
    const auto room = tn::test::rkBoxRoom(200);
    std::vector<std::uint8_t> bytes = room.write();
    CollisionView view = makeCollisionView(bytes);
    // The polygons near 64 starts, gathered before timing.
    constexpr std::size_t kStarts = 64;
    const Scenes scenes(kStarts);
    std::vector<PolygonList> lists(kStarts);
    std::vector<int> counts(kStarts);
    std::vector<Vec16> starts(kStarts);
    for (std::size_t k = 0; k < kStarts; ++k) {
        starts[k] = v3(scenes.starts[k][0], scenes.starts[k][1] + 100, scenes.starts[k][2]);
        // Gathering within 120 units happens before the timed loop, so the timings cover only the
        // per-polygon tests; the count returned bounds the slots read later.
        counts[k] = gatherPolygons(view, starts[k], 120, nullptr, lists[k]);
    }
    std::size_t i = 0;
    std::int64_t tests = 0;
    for (auto _ : state) {
        // Shapes 0 to 2 use the capsule mover and only shape 3 the box mover; the sphere case then
        // narrows the capsule's bound radius from 32 to 20.
        Sweep s = moverSweep(state.range(0) == 3, starts[i], scenes.motions[i]);
        s.boundRadius = state.range(0) == 0 ? 20 : s.boundRadius;
        s.footOffset = v3(0, 20, 0);
        for (int k = 0; k < counts[i]; ++k) {
            const PolygonSlot& slot = lists[i].slots[static_cast<std::size_t>(k)];
            // Empty slots are skipped and not counted in tests.
            if (!slot.polygon)
                continue;
            // Each polygon gets its own copy of the sweep, so every test in one iteration starts
            // from the same mover state.
            Sweep t = s;
            PolygonEntry entry;
            switch (state.range(0)) {
                case 0:
                    benchmark::DoNotOptimize(sphereVsPolygon(t, slot, view));
                    break;
                case 1:
                    benchmark::DoNotOptimize(footVsPolygon(t, slot, view));
                    break;
                case 2:
                    benchmark::DoNotOptimize(capsuleVsPolygon(t, slot, view));
                    break;
                default:
                    benchmark::DoNotOptimize(boxVsPolygon(t, slot, view, entry));
                    break;
            }
            ++tests;
        }
        i = (i + 1) % kStarts;
    }
    // Items are the polygon tests actually run, not iterations, so the reported rate is per
    // polygon.
    state.SetItemsProcessed(tests);
}
BENCHMARK(BM_PolygonTests)->DenseRange(0, 3)->ArgNames({"shape"});

// 256 bodies spread over a 400-unit cube, gathered around moving centres;
// range(0) proxies in the pool.
void BM_GatherBodies(benchmark::State& state) {
    std::vector<tn::game::rkm::Body> bodies(256);
    std::mt19937 rng(7);
    auto c = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (auto& b : bodies) {
        b.position = v3(c(-200, 200), c(-200, 200), c(-200, 200));
        b.radius = 20;
        // The first draw picks 0x40000 one time in three; otherwise a second draw chooses 0x1 or
        // 0, so each of the three values comes out about a third of the time.
        b.kindFlags = static_cast<std::uint32_t>(c(0, 2) == 0 ? 0x40000 : (c(0, 1) ? 0x1 : 0));
        b.boxLow = v3(-10, 20, -10);
        b.boxHigh = v3(9, -19, 9);
        b.angles = v3(0, c(0, 4095), 0);
    }
    std::vector<tn::game::rkm::Body*> list;
    for (auto& b : bodies)
        list.push_back(&b);
    // The list ends in a nullptr, since gatherBodies is given only list.data() and no length.
    list.push_back(nullptr);
    std::vector<BodyProxy> proxies(static_cast<std::size_t>(state.range(0)));
    ProxyPool pool;
    // The pool is set up once, over a proxy vector of range(0) entries, and is reused by every
    // gather in the loop.
    resetProxyPool(pool, proxies);
    const Scenes scenes(1024);
    std::size_t i = 0;
    std::int64_t gathered = 0;
    for (auto _ : state) {
        gathered += gatherBodies(scenes.starts[i], nullptr, 150, list.data(), nullptr, pool);
        i = (i + 1) % scenes.starts.size();
    }
    state.SetItemsProcessed(state.iterations());
    // Candidates is the mean of gatherBodies' return values per call, gathering within 150 units
    // of each centre.
    state.counters["candidates"] =
        benchmark::Counter(static_cast<double>(gathered) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_GatherBodies)->Arg(1)->Arg(25)->Arg(256)->ArgNames({"pool"});

}  // namespace
