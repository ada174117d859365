// Second-world actor pass and zone pass. The actor pass runs over 2 to 256
// actors on a grid in front of a camera that sways a little every pass (so
// sleeping actors wake now and then), with a mix of zone, distance, frustum,
// box-corner and level-of-detail tests; the zone pass walks 50 zones in a
// 7 x 7 grid plus one joined by doors to their neighbours. Reports passes per
// second, actors present and zones listed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "game/rk/world.h"

namespace {

using namespace tn::game;

constexpr std::uint16_t kPassTemplate = 40;
constexpr int kPassGridStep = 150;
constexpr int kZoneGrid = 7;
constexpr int kZoneCellSize = 1000;

// Cull-bit mixes handed out in turn: distance; zone and frustum; frustum
// with box corners (animated); distance with level of detail; always on.
constexpr std::uint16_t kCullMixes[] = {0x02, 0x09, 0x0c, 0x402, 0};

std::unique_ptr<RkWorld> passWorld(int actors) {
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    w->slotLimit = actors + 16;
    w->camEye = {0, -200, -1500};
    w->camLookA = {0, -200, 0};
    RkActor t;
    t.entityId = kPassTemplate;
    w->actorTemplates.emplace(kPassTemplate, std::move(t));
    for (int i = 0; i < actors; ++i) {
        RkActor* a =
            w->spawnActor(kPassTemplate, V3{(i % 16 - 8) * kPassGridStep, 0, (i / 16) * kPassGridStep}, 0);
        if (a == nullptr)
            break;
        a->cullFlags = kCullMixes[i % 5];
        a->viewDistance = 2500;
        a->radius = 80;
        a->boxLow = {-60, -120, -60};
        a->boxHigh = {60, 0, 60};
        a->animated = 1;
        a->zone = static_cast<std::uint8_t>(1 + i % 3);
        a->flagsB |= 0x8000;
        a->lodNear = 4;
        a->lodFar = 8;
        a->kindFlags = 0x100;
    }
    w->visibleZones.fill({-1, 0, 0, 0, 0});
    w->visibleZones[0] = {1, -256, -106, 256, 109};
    w->visibleZones[1] = {2, -100, -100, 100, 100};
    return w;
}

void BM_RkActorPass(benchmark::State& state) {
    auto w = passWorld(static_cast<int>(state.range(0)));
    std::int64_t passes = 0;
    for (auto _ : state) {
        const std::int32_t sway = static_cast<std::int32_t>((passes % 64) - 32) * 8;
        w->camEye.x = sway;
        w->camLookA.x = sway;
        w->actorPass();
        ++passes;
    }
    state.counters["passes"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate);
    std::int64_t present = 0;
    for (const RkActor& a : w->actors)
        present += a.present;
    state.counters["present"] = static_cast<double>(present);
}
BENCHMARK(BM_RkActorPass)->Arg(2)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

ZonePortal benchDoor(std::int16_t target, bool alongX, int at, int mid) {
    ZonePortal p;
    p.target = target;
    const auto point = [&](int a, int y) { return alongX ? V3{at, y, a} : V3{a, y, at}; };
    p.points = {point(mid - 200, -400), point(mid + 200, -400), point(mid + 200, 0), point(mid - 200, 0),
                point(mid, -200)};
    return p;
}

std::unique_ptr<RkWorld> zoneWorld() {
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    const auto number = [](int i, int j) { return static_cast<std::int16_t>(1 + i * kZoneGrid + j); };
    const int origin = -kZoneGrid * kZoneCellSize / 2;
    for (int i = 0; i < kZoneGrid; ++i)
        for (int j = 0; j < kZoneGrid; ++j) {
            Zone& z = w->zones[static_cast<std::size_t>(number(i, j))];
            z.present = 1;
            const int x0 = origin + i * kZoneCellSize, z0 = origin + j * kZoneCellSize;
            z.corner = {static_cast<std::int16_t>(x0), 0, static_cast<std::int16_t>(z0)};
            z.size = {kZoneCellSize, 1000, kZoneCellSize};
            const auto door = [&](int ni, int nj, bool alongX, int at, int mid) {
                if (ni >= 0 && ni < kZoneGrid && nj >= 0 && nj < kZoneGrid)
                    z.portals.push_back(benchDoor(number(ni, nj), alongX, at, mid));
            };
            door(i, j + 1, false, z0 + kZoneCellSize, x0 + kZoneCellSize / 2);
            door(i + 1, j, true, x0 + kZoneCellSize, z0 + kZoneCellSize / 2);
            door(i - 1, j, true, x0, z0 + kZoneCellSize / 2);
            door(i, j - 1, false, z0, x0 + kZoneCellSize / 2);
        }
    // Zone 0 covers everything and leads into the grid's middle.
    w->zones[0].present = 1;
    w->zones[0].corner = {static_cast<std::int16_t>(origin), 0, static_cast<std::int16_t>(origin)};
    w->zones[0].size = {kZoneGrid * kZoneCellSize, 1000, kZoneGrid * kZoneCellSize};
    w->worldZone = static_cast<std::uint8_t>(number(kZoneGrid / 2, 0));
    w->camEye = {0, -300, origin + 200};
    w->camLookA = {0, -300, 0};
    return w;
}

void BM_RkZonePass(benchmark::State& state) {
    auto w = zoneWorld();
    std::int64_t passes = 0;
    for (auto _ : state) {
        w->camLookA.x = static_cast<std::int32_t>((passes % 64) - 32) * 40;
        w->zonePass();
        ++passes;
    }
    state.counters["passes"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate);
    int listed = 0;
    for (const VisibleZone& e : w->visibleZones)
        listed += e.zone >= 0 ? 1 : 0;
    state.counters["zones"] = listed;
}
BENCHMARK(BM_RkZonePass)->Unit(benchmark::kMicrosecond);

}  // namespace
