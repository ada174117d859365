// Second-game world construction on a synthetic level of 2,000 placed
// actors, 500 resources and a 20,000-triangle collision block: time per
// construction and the peak of heap bytes live during one (counted by this
// program's operator new). Resources are meshes, base poses and clips that
// actors share in 50 distinct lists, plus frame tables; every actor carries
// a state record, a transition and a small program. Then 1,000 spawns with
// the active list fetched between them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/rk/world.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"

#include "heap_peak.h"

namespace {

using namespace tn::test;

constexpr int kActors = 2000;
constexpr int kResources = 500;
constexpr int kPolygons = 20000;
constexpr int kLists = 50;  // distinct tag-15 lists: mesh, pose and two clips each

RkPackedPacket create(std::uint8_t object, std::uint8_t parentPlusOne) {
    return {0, 12, 0, {static_cast<std::uint16_t>(object | (parentPlusOne << 8))}};
}
RkPackedPacket place(std::uint8_t node, std::int16_t yaw) {
    return {node, 13, 0xa, {0, static_cast<std::uint16_t>(yaw), 0, 0, 0, 0}};
}

tn::BzeFile makeLevel() {
    RkLevelWriter w;
    w.addCollision(rkFloorGrid(kPolygons, 32, 12, 5).write());

    RkActorMeshWriter mesh;
    mesh.objects.push_back({{0, 0, 0, 0}, {40, 0, 0, 1}, {0, -40, 0, 2}});
    RkActorPrim prim;
    prim.index = {0, 1, 2, 0};
    mesh.groups[0] = {prim};
    const RkBlockRef meshRef = w.add(3, mesh.write());
    const RkBlockRef pose = w.add(3, writePackedTod(2, {{create(1, 0), place(1, 0)}}));
    std::vector<std::vector<RkPackedPacket>> frames;
    for (std::int16_t i = 0; i < 8; ++i)
        frames.push_back({place(1, static_cast<std::int16_t>(i * 64))});
    const RkBlockRef clip = w.add(3, writePackedTod(2, frames));
    const RkBlockRef table = w.add(3, writeFrameTable({{1, 2, 3, 4}, {5, 6, 7, 8}}));

    RkChunkWriter& s = w.stream;
    // Resources 1000 + 4k .. + 3 for list k: mesh (13), pose (1), clips 40
    // and 41; the rest are frame tables with a program.
    for (int r = 0; r < kResources; ++r) {
        const auto id = static_cast<std::uint16_t>(1000 + r);
        const int list = r / 4;
        if (list < kLists) {
            switch (r % 4) {
                case 0:
                    s.chunk(34, {rkId(13, id), rkRef(36, meshRef)});
                    break;
                case 1:
                    s.chunk(34, {rkId(1, id), rkRef(37, pose)});
                    break;
                default:
                    s.chunk(34, {rkId(static_cast<std::uint16_t>(38 + r % 4), id), rkRef(37, clip)});
                    break;
            }
        } else {
            auto tags = RkProgramAsm().open(1).end(1).tags;
            tags.insert(tags.begin(), {rkId(0x17, id), rkRef(63, table)});
            s.chunk(34, tags);
        }
    }
    for (int i = 0; i < kActors + 2; ++i) {
        const auto entity = static_cast<std::uint16_t>(i < 2 ? 2 + i : 100 + i);
        const auto first = static_cast<std::uint16_t>(1000 + 4 * (i % kLists));
        std::vector<RkTagData> tags = {rkId(entity),
                                       rkPosition(static_cast<std::int16_t>(i % 30000), 0, 0),
                                       rkKey(first),
                                       rkKey(static_cast<std::uint16_t>(first + 1)),
                                       rkKey(static_cast<std::uint16_t>(first + 2)),
                                       rkKey(static_cast<std::uint16_t>(first + 3))};
        RkStateRecData state;
        state.id = 1;
        state.animation = 40;
        tags.push_back(rkStateRecord(state));
        tags.push_back(rkTransition(1, {1, 1, 1, 1, 1}));
        const auto program = RkProgramAsm().open(1).end(1).open(2).call(0, 1, 0).tags;
        tags.insert(tags.end(), program.begin(), program.end());
        s.chunk(7, tags);
    }
    s.end();
    return tn::parseBze(w.write());
}

void BM_ConstructRkWorld(benchmark::State& state) {
    const tn::BzeFile file = makeLevel();
    const tn::Scene scene;  // no scene models: the world builds every model itself
    std::size_t peak = 0, actors = 0, active = 0, models = 0;
    for (auto _ : state) {
        const std::size_t before = gLive.load();
        gPeak = before;
        {
            tn::game::RkWorld world(file, &scene, nullptr, 0);
            actors = world.actors.size();
            active = world.activeActors().size();
            models = world.actorModels().size();
            peak = std::max(peak, gPeak.load() - before);
        }
    }
    state.counters["level_MB"] = static_cast<double>(file.bytes.size()) / 1e6;
    state.counters["peak_heap_MB_per_build"] = static_cast<double>(peak) / 1e6;
    state.counters["list_actors"] = static_cast<double>(actors);
    state.counters["active_actors"] = static_cast<double>(active);
    state.counters["built_models"] = static_cast<double>(models);
}
BENCHMARK(BM_ConstructRkWorld)->UseRealTime()->Unit(benchmark::kMillisecond);

// Spawning: 1,000 copies of a template into a world that already holds a
// level's worth of list actors, with the active list fetched between spawns
// as a tick's programs do. A spawn extends a valid cached list instead of
// rebuilding it, so the cost per spawn should not grow with the number of
// actors already there (compare the two sizes).

constexpr int kSpawns = 1000;
constexpr std::uint16_t kTemplateKey = 40;

std::unique_ptr<tn::game::RkWorld> worldWith(int listActors) {
    auto w = std::make_unique<tn::game::RkWorld>(tn::game::RkWorld::Blank{});
    w->slotsUsed.assign(17, true);
    auto place = [&](tn::game::RkActor& a) {
        a.serial = w->actorSerial++;
        a.slot = static_cast<std::int32_t>(w->slotsUsed.size());
        w->slotsUsed.push_back(true);
    };
    place(w->players[0]);
    place(w->players[1]);
    for (int i = 0; i < listActors; ++i) {
        tn::game::RkActor& a = w->actors.emplace_back();
        a.id = w->nextActorId++;
        place(a);
    }
    // A template of a typical size: a few state records, transitions and programs.
    tn::game::RkActor t;
    t.entityId = kTemplateKey;
    t.states.resize(12);
    t.transitions.resize(8);
    for (std::uint16_t p = 0; p < 6; ++p)
        t.programs[p].commands.resize(10);
    t.ownModel = std::make_shared<tn::ActorModel>();
    t.model = t.ownModel.get();
    w->actorTemplates.emplace(kTemplateKey, std::move(t));
    return w;
}

void spawnsWithActiveList(benchmark::State& state) {
    const int listActors = static_cast<int>(state.range(0));
    std::int64_t listed = 0;  // entries of the lists fetched
    for (auto _ : state) {
        state.PauseTiming();
        auto w = worldWith(listActors);
        w->activeActors();
        state.ResumeTiming();
        for (int i = 0; i < kSpawns; ++i) {
            tn::game::RkActor* a = w->spawnActor(kTemplateKey, tn::game::V3{i, 0, -i}, 0);
            benchmark::DoNotOptimize(a);
            // The list is fetched again after every spawn, never held across one.
            const auto& active = w->activeActors();
            listed += static_cast<std::int64_t>(active.size());
            benchmark::DoNotOptimize(active.back());
        }
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["spawns"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSpawns, benchmark::Counter::kIsRate);
    state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(spawnsWithActiveList)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
