// Second-world tick under script load: 256 actors spawned from one template
// on a grid, each running a 20-command program every tick (set-up actions,
// event-word and engine-word writes, and one broadcast that runs a short
// program on the neighbours within reach), then the world's `tick` with
// both pads. Reports ticks per second, the actors still running at the end
// and any command the world skipped as unsupported.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "game/pad_input.h"
#include "game/rk/world.h"
#include "support/rk_level_writer.h"

namespace {

using namespace tn::game;

constexpr int kTickActors = 256;
constexpr std::uint16_t kTickTemplate = 40;
constexpr std::int32_t kGridStep = 100;
constexpr std::int32_t kBroadcastReach = 150;  // the grid neighbours: up to 4 and the actor itself

// Program 1: 19 actions on the actor and the world, and the broadcast of
// program 2 as its tenth command.
ScriptProgram everyTickProgram() {
    tn::test::RkProgramAsm p;
    p.open(1);
    for (int i = 0; i < 3; ++i) {
        p.actionU(24, 0x10, 12);    // third event word or
        p.actionU(25, 0x10, 12);    // third event word and not
        p.actionS(109, 0x1234, 0);  // engine word A
    }
    p.actionV(0x8, 2, kBroadcastReach, 0);  // broadcast program 2
    for (int i = 0; i < 5; ++i) {
        p.actionS(117, static_cast<std::uint16_t>(i), 0);  // engine word B
        p.actionU(24, 0x20, 12);
    }
    return p.program();
}

ScriptProgram broadcastProgram() {
    tn::test::RkProgramAsm p;
    p.open(2);
    p.actionU(24, 0x40, 12);
    p.actionU(25, 0x40, 12);
    return p.program();
}

std::unique_ptr<RkWorld> tickWorld() {
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    w->slotLimit = kTickActors + 16;
    RkActor t;
    t.entityId = kTickTemplate;
    t.kindFlags = 0x8000;  // reached by broadcasts
    t.actorClass = 6;      // no class routine: the programs are what is measured
    t.programs[1] = everyTickProgram();
    t.programs[2] = broadcastProgram();
    t.states.resize(1);
    t.states[0].id = 100;
    w->actorTemplates.emplace(kTickTemplate, std::move(t));
    for (int i = 0; i < kTickActors; ++i)
        w->spawnActor(kTickTemplate, V3{(i % 16) * kGridStep, 0, (i / 16) * kGridStep}, 0);
    return w;
}

void BM_RkTickWithPrograms(benchmark::State& state) {
    auto w = tickWorld();
    PadInput pad1, pad2;
    std::int64_t ticks = 0;
    for (auto _ : state) {
        // Fetched afresh every tick: programs and the tick may change the list.
        const std::vector<RkActor*> active = w->activeActors();
        for (RkActor* a : active)
            if (a->entityId == kTickTemplate)
                benchmark::DoNotOptimize(w->runProgram(*a, 1));
        pad1.buttons = static_cast<std::uint16_t>(ticks * 0x9e37);
        w->tick(pad1, pad2);
        ++ticks;
    }
    state.counters["ticks"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
    std::int64_t running = 0;
    for (const RkActor& a : w->actors)
        running += a.entityId == kTickTemplate ? 1 : 0;
    state.counters["actors"] = static_cast<double>(running);
    std::string skipped;
    for (const std::string& key : w->unsupported)
        skipped += key + " ";
    state.SetLabel(skipped.empty() ? "all commands supported" : "unsupported: " + skipped);
}
BENCHMARK(BM_RkTickWithPrograms)->Unit(benchmark::kMicrosecond);

}  // namespace
