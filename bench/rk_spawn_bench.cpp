// Spawning in the second world: 1,000 copies of a template into a world that
// already holds a level's worth of list actors, with the active list fetched
// and walked between spawns as a tick's programs do. A spawn extends a valid
// cached list instead of rebuilding it, so the cost per spawn should not
// grow with the number of actors already there (compare the two sizes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "game/rk/world.h"

namespace {

using tn::game::RkActor;
using tn::game::RkWorld;

constexpr int kSpawns = 1000;
constexpr std::uint16_t kTemplateKey = 40;

std::unique_ptr<RkWorld> worldWith(int listActors) {
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    w->slotsUsed.assign(17, true);
    auto place = [&](RkActor& a) {
        a.serial = w->actorSerial++;
        a.slot = static_cast<std::int32_t>(w->slotsUsed.size());
        w->slotsUsed.push_back(true);
    };
    place(w->players[0]);
    place(w->players[1]);
    for (int i = 0; i < listActors; ++i) {
        RkActor& a = w->actors.emplace_back();
        a.id = w->nextActorId++;
        place(a);
    }
    // A template of a typical size: a few state records, transitions and programs.
    RkActor t;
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
            RkActor* a = w->spawnActor(kTemplateKey, tn::game::V3{i, 0, -i}, 0);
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
