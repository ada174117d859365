// The first world: construction on a large written level (2000 entity
// templates with states, steps and rules, 400 descriptors with parts and
// flipbooks, one large part list named by every template, 16 ground zones),
// with the time per build and the peak of heap bytes live during one build
// (counted by this program's operator new); and the cost of one tick with 10,
// 100 and 400 actors that cull by distance and view and hang on each other.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "data/bze.h"
#include "game/orl/world.h"
#include "support/heightfield_writer.h"
#include "support/orl_level_writer.h"

#include "heap_peak.h"

namespace {

using namespace tn::test;

constexpr int kTemplates = 2000;
constexpr int kDescriptors = 400;
constexpr int kZones = 16;
constexpr int kBigPartRecords = 2000;

std::vector<std::uint8_t> ground() {
    HeightfieldWriter h;
    for (int z = 0; z < kZones; ++z)
        h.zones.push_back(HeightfieldZoneSpec::grid(
            static_cast<std::uint16_t>(z),
            std::vector<std::vector<std::int8_t>>(32, std::vector<std::int8_t>(32, 0)), (z % 4) * 1280,
            (z / 4) * 1280));
    return h.write();
}

tn::BzeFile largeLevel() {
    OrlLevelWriter w;
    w.entity(orlPlayerEntity({640, 0, 640}));
    w.ground(ground());
    // One descriptor with a long part list, named by every template.
    std::vector<OrlTag> big = {orlDescriptorHead(3, 1)};
    for (int k = 0; k < kBigPartRecords; ++k) {
        OrlPartRecordSpec p;
        p.id = static_cast<std::int16_t>(k);
        p.frame = static_cast<std::uint16_t>(k);
        big.push_back(orlPartRecord(p));
    }
    w.chunk(0x22, big);
    for (int d = 0; d < kDescriptors; ++d) {
        OrlPartRecordSpec p;
        p.id = static_cast<std::int16_t>(d);
        w.chunk(0x22, {orlDescriptorHead(4, static_cast<std::uint16_t>(100 + d)), orlColour(1, 2, 3),
                       orlPartRecord(p)});
        w.flipbook(static_cast<std::uint16_t>(100 + d), 5, {{1, 2}, {3, 4}, {5, 6}});
    }
    for (int t = 0; t < kTemplates; ++t) {
        OrlStepSpec step;
        step.id = 1;
        OrlRuleSpec rule;
        rule.id = 1;
        w.entity(orlEntity(
            t % 10 == 0 ? 0x08 : 0x07,
            {orlClass(static_cast<std::uint8_t>(t % 40)), orlTagId(static_cast<std::int16_t>(t)),
             orlPosition(t * 37 % 5000, 0, t * 53 % 5000), orlCull(0x23, 3000), orlBoxLow(-50, -100, -50),
             orlBoxHigh(50, 0, 50, 70), orlRef(1), orlRef(static_cast<std::uint16_t>(100 + t % kDescriptors)),
             orlState(1, {1}), orlState(2, {1}), orlStep(step), orlStep(step), orlRule(rule)}));
    }
    return w.parse();
}

void BM_BuildOrlWorld(benchmark::State& state) {
    const tn::BzeFile level = largeLevel();
    std::size_t peak = 0, actors = 0;
    for (auto _ : state) {
        const std::size_t before = gLive.load();
        gPeak = before;
        {
            tn::game::OrlWorld world(level, nullptr, 0);
            actors = world.actors.size();
            benchmark::DoNotOptimize(world.templates.data());
        }
        peak = std::max(peak, gPeak.load() - before);
    }
    state.counters["templates"] = kTemplates;
    state.counters["actors"] = static_cast<double>(actors);
    state.counters["container MB"] = static_cast<double>(level.bytes.size()) / 1e6;
    state.counters["peak heap MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_BuildOrlWorld)->Unit(benchmark::kMillisecond);

void BM_OrlWorldTick(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    OrlLevelWriter w;
    w.entity(orlPlayerEntity({640, 0, 640}));
    w.ground(ground());
    for (int k = 0; k < n; ++k)
        w.entity(orlEntity(
            0x07, {orlClass(static_cast<std::uint8_t>(k % 3 == 0 ? 21 : 1)),
                   orlTagId(static_cast<std::int16_t>(k)), orlPosition(k * 97 % 4000, 0, k * 61 % 4000),
                   orlCull(0x22, 2500), orlBoxLow(-40, -80, -40), orlBoxHigh(40, 0, 40, 60)}));
    const tn::BzeFile level = w.parse();
    tn::game::OrlWorld world(level, nullptr, 0);
    world.player.started = 1;
    world.resetCamera();
    // Every fourth actor hangs on the one before it.
    for (int k = 3; k < n; k += 4)
        world.attachActor(static_cast<std::size_t>(k), k - 1, false);
    tn::game::PadInput pad;
    std::uint32_t tick = 0;
    for (auto _ : state) {
        pad.buttons = (++tick & 16) != 0 ? 0x1 : 0;
        world.tick(pad);
        world.audio.commands.clear();
    }
    state.counters["actors"] = n;
    state.counters["ticks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OrlWorldTick)->Arg(10)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace
