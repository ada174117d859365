// The first world: construction on a large written level (2000 entity
// templates with states, steps and rules, 400 descriptors with parts and
// flipbooks, one large part list named by every template, 16 ground zones),
// with the time per build and the peak of heap bytes live during one build
// (counted by this program's operator new); and the cost of one tick with 10,
// 100 and 400 actors that cull by distance and view and hang on each other;
// the draw list with 400 actors in view, and the layout of a long message,
// laid out again every tick as a message actor does; ticks of 10, 100 and
// 400 actors of every type with random tables, and their construction.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "data/bze.h"
#include "game/orl/world.h"
#include "support/actor_model_builder.h"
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

// 400 actors in view, each drawing a three-node model, a fifth of them
// walk-on platforms of class 2 (so every item searches the platforms), on
// ground with slopes under the boxes.
void BM_OrlDrawList(benchmark::State& state) {
    constexpr int kActors = 400;
    OrlLevelWriter w;
    w.entity(orlPlayerEntity({640, 0, 640}));
    HeightfieldWriter h;
    std::vector<std::vector<std::int8_t>> cells(32, std::vector<std::int8_t>(32, 0));
    for (std::size_t r = 0; r < 32; ++r)
        for (std::size_t c = 0; c < 32; ++c)
            cells[r][c] = static_cast<std::int8_t>(-static_cast<int>((r * 7 + c * 3) % 20));
    h.zones.push_back(HeightfieldZoneSpec::grid(0, cells));
    w.ground(h.write());
    for (int k = 0; k < kActors; ++k)
        w.entity(orlEntity(0x07, {orlTagId(static_cast<std::int16_t>(k + 1)),
                                  orlPosition(40 + k % 20 * 60, k % 7 == 0 ? -300 : 0, 40 + k / 20 * 60),
                                  orlFlags(k % 5 == 0 ? 0x8 : 0), orlClassByte(2), orlBoxLow(-30, 0, -30),
                                  orlBoxHigh(30, -60, 30, 45), orlDrawParam(50)}));
    const tn::BzeFile level = w.parse();
    tn::Scene scene;
    scene.actorModels.push_back(makeChainModel({}));
    scene.modelIndexById = {{50, 0}};
    tn::game::OrlWorld world(level, &scene, 0);
    world.playerModel = &scene.actorModels[0];
    world.playerDrawParam = 50;
    world.player.pose.applyFrame(scene.actorModels[0].basePose, 0);
    for (std::size_t i = 0; i < world.actors.size(); ++i) {
        tn::game::OrlActor& a = world.actors[i];
        world.templates[static_cast<std::size_t>(a.templateIndex)].modelIndex = 0;
        a.pose.applyFrame(scene.actorModels[0].basePose, 0);
        a.updated = a.inView = 1;
        world.updateOrder.push_back(i);
    }
    std::size_t items = 0;
    for (auto _ : state) {
        const auto list = world.drawList();
        items = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["actors in view"] = kActors;
    state.counters["items"] = static_cast<double>(items);
    state.counters["lists/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OrlDrawList)->Unit(benchmark::kMicrosecond);

// A message of about 4 KB (words, line feeds, counters, key names and
// buttons, centring) shown by a message actor and laid out again each tick.
void BM_OrlMessageLayout(benchmark::State& state) {
    std::string text;
    for (int k = 0; text.size() < 4000; ++k) {
        text += "Collect the stones >BG\x07 and press >DJ\x02x to jump, ";
        if (k % 3 == 0)
            text += ">CC0 a centred line\n";
        if (k % 5 == 0)
            text += "\n";
    }
    OrlLevelWriter w;
    w.entity(orlPlayerEntity({640, 0, 640}));
    w.ground(ground());
    w.entity(orlEntity(0x08, {orlClass(32), orlTagId(68)}));
    const std::vector<std::uint8_t> block = orlMessageBlock({text});
    w.messageText({block, block, block, block, block, block});
    const tn::BzeFile level = w.parse();
    tn::game::OrlWorld world(level, nullptr, 0);
    world.showMessage(0, nullptr);
    std::size_t actor = world.actors.size();
    for (std::size_t i = 0; i < world.actors.size(); ++i)
        if (world.actors[i].free == 0 && world.actors[i].type == 32)
            actor = i;
    if (actor == world.actors.size()) {
        state.SkipWithError("no message actor");
        return;
    }
    world.updateMessage(actor);  // the tick it was shown: no second layout
    std::size_t runs = 0;
    for (auto _ : state) {
        world.glyphRuns.clear();
        world.updateMessage(actor);
        runs = world.glyphRuns.size();
        benchmark::DoNotOptimize(world.glyphRuns.data());
    }
    state.counters["text bytes"] = static_cast<double>(text.size());
    state.counters["glyph runs"] = static_cast<double>(runs);
    state.counters["layouts/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OrlMessageLayout)->Unit(benchmark::kMicrosecond);

// The actor behaviours: ticks per second with 10, 100 and 400 actors of every
// type (random tables from a fixed seed, see orlMixedActorLevel), with the
// player walking; and the construction of such a level with its heap peak.
void BM_OrlMixedActorTick(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const tn::BzeFile level = orlMixedActorLevel(2026, n).parse();
    tn::game::OrlWorld world(level, nullptr, 0);
    world.respawnPoint = {640, 0, 640};
    tn::game::PadInput pad;
    std::uint32_t tick = 0;
    std::size_t live = 0;
    for (auto _ : state) {
        pad.buttons = (++tick & 32) != 0 ? 0x1000 : 0x4000;
        world.tick(pad);
        world.menuState() = 0;
        world.exitRequest = -1;
        if ((world.player.flags & 0x1000000) != 0 && tick % 60 == 0)
            world.respawnPlayer();
        world.audio.commands.clear();
    }
    for (const tn::game::OrlActor& a : world.actors)
        live += a.free == 0;
    state.counters["actors"] = n;
    state.counters["live at end"] = static_cast<double>(live);
    state.counters["ticks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OrlMixedActorTick)->Arg(10)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_BuildMixedActorLevel(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const tn::BzeFile level = orlMixedActorLevel(2026, n).parse();
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = gLive.load();
        gPeak = before;
        {
            tn::game::OrlWorld world(level, nullptr, 0);
            benchmark::DoNotOptimize(world.actors.data());
        }
        peak = std::max(peak, gPeak.load() - before);
    }
    state.counters["actors"] = n;
    state.counters["peak heap MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_BuildMixedActorLevel)->Arg(10)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
