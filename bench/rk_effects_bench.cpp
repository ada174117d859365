// Second-world effects pass: `updateEffects` with a 1,000-streak level
// effect in view and 120 particles spread over six emitters (point sprites,
// lines, flat quads and sprites in an anchor part's frame), the camera
// turning a little every tick. Particles live 100 ticks from staggered ages;
// each one that ends is replaced at once through `allocParticle`, so the
// pool stays at 120 in use. Reports passes per second and draw items per
// pass.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

#include "game/rk/world.h"

namespace {

using namespace tn::game;

constexpr std::uint16_t kStreaks = 1000;
constexpr std::size_t kEmitters = 6;
constexpr std::size_t kPerEmitter = kRkParticlePool / kEmitters;
constexpr std::uint8_t kLifetime = 100;

void fillEmitter(RkWorld& w, std::size_t index, std::size_t count) {
    Emitter& e = w.emitters[index];
    for (std::size_t k = e.particles.size(); k < count; ++k) {
        Particle* p = w.allocParticle(index);
        if (p == nullptr)
            return;
        const auto i = static_cast<std::int16_t>(k);
        p->position = {static_cast<std::int16_t>(i * 37 - 400), static_cast<std::int16_t>(i * 11 - 100),
                       static_cast<std::int16_t>(600 + i * 13)};
        p->velocity = {static_cast<std::int16_t>(i * 7 - 60), -200, static_cast<std::int16_t>(90 - i * 5)};
        p->age = static_cast<std::int8_t>(k * kLifetime / count);
        p->size = 64;
    }
}

std::unique_ptr<RkWorld> effectsWorld() {
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    w->camEye = {0, -300, 0};
    w->camLookA = {0, -200, 1000};
    w->players[0].position = {100, -100, 900};
    RkLevelEffect& le = w->levelEffect;
    le.flags = 0x2;
    le.full = le.current = le.goal = kStreaks;
    const std::array<std::uint16_t, kEmitters> modes{0x0000, 0x0040, 0x4000, 0x2000, 0x0240, 0x4100};
    for (std::size_t i = 0; i < kEmitters; ++i) {
        Emitter& e = w->emitters[i];
        e.emitMode = modes[i];
        e.totalFrames = kLifetime;
        e.resource = static_cast<std::int32_t>(i);
        e.resourceByte = 3;
        e.pull = {0, 20, 0};
        e.channels[0].firstStep = 8;
        e.channels[1].firstStep = 1;
        e.sourceActor = 0;
        e.sourcePart = -1;
        fillEmitter(*w, i, kPerEmitter);
    }
    return w;
}

void BM_RkUpdateEffects(benchmark::State& state) {
    auto w = effectsWorld();
    std::int64_t passes = 0;
    std::int64_t items = 0;
    for (auto _ : state) {
        w->camLookA.x = static_cast<std::int32_t>(passes % 200) - 100;
        w->updateEffects();
        items += static_cast<std::int64_t>(w->effectItems.size());
        for (std::size_t i = 0; i < kEmitters; ++i)
            fillEmitter(*w, i, kPerEmitter);
        ++passes;
    }
    state.counters["passes"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate);
    state.counters["items"] = passes == 0 ? 0.0 : static_cast<double>(items) / static_cast<double>(passes);
    state.counters["pool"] = static_cast<double>(w->particlePool);
}
BENCHMARK(BM_RkUpdateEffects)->Unit(benchmark::kMicrosecond);

}  // namespace
