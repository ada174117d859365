// Second-world HUD update per tick: `updateHud` with everything it draws in
// use: the countdown clock running, both collection counters and the lives
// counter changing now and then, the health gauges filling and emptying,
// the ring menu turning every 40 ticks and opened and closed every 300
// (the status counters sliding with it), the spinning icons. Reports HUD
// updates per second and how many sprites and icons the last one showed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "game/rk/world.h"

namespace {

using namespace tn::game;

void hudBenchWorld(RkWorld& w) {
    for (int n = 0; n < 32; ++n)
        w.textureSizes.push_back({static_cast<std::int16_t>(10 + n), 24});
    w.save[0] = 5;
    w.players[0].entityId = 2;
    w.players[1].entityId = 3;
    w.updateHud();  // the reset
    w.save[172] |= 1;
    w.varBank.set(117, 60);
}

void BM_RkUpdateHud(benchmark::State& state) {
    RkWorld w{RkWorld::Blank{}};
    hudBenchWorld(w);
    std::int64_t tick = 0;
    for (auto _ : state) {
        // What scripts and routines change between HUD updates.
        if (tick % 45 == 0)
            w.save.setU16At(88, static_cast<std::uint16_t>(tick / 45 % 101));
        if (tick % 70 == 0)
            w.save.setU16At(90, static_cast<std::uint16_t>(tick / 70));
        if (tick % 500 == 0)
            w.save[160] = static_cast<std::uint8_t>(tick / 500 % 9);
        w.players[0].health = static_cast<std::int16_t>(tick / 30 % 7);
        w.players[1].health = static_cast<std::int16_t>(6 - tick / 50 % 7);
        std::uint8_t request = w.varBank.get(4);
        if (tick % 300 == 0)
            request ^= 0x02;
        if (tick % 40 == 20)
            request |= (tick / 40) % 2 ? 0x04 : 0x08;
        w.varBank.set(4, request);
        if (w.varBank.get(117) == 0)
            w.varBank.set(117, 60);
        w.updateHud();
        ++tick;
    }
    state.counters["updates"] = benchmark::Counter(static_cast<double>(tick), benchmark::Counter::kIsRate);
    state.counters["sprites"] = static_cast<double>(std::count_if(
        w.hudSprites.begin(), w.hudSprites.end(), [](const HudSprite& s) { return s.visible != 0; }));
    state.counters["icons"] = static_cast<double>(
        std::count_if(w.hudIcons.begin(), w.hudIcons.end(), [](const HudIcon& i) { return i.visible != 0; }));
}
BENCHMARK(BM_RkUpdateHud)->Unit(benchmark::kNanosecond);

}  // namespace
