// One world sound tick: 24 active voices whose emitters have positions, 10 of
// them looping sounds that follow their emitters, 14 long one-shots. The
// mixer's side (draining the queue) is part of each iteration.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/audio/world_audio.h"

namespace {

using namespace tn::game;

tn::AiffSound longSound(bool loops) {
    tn::AiffSound s;
    s.channels = 1;
    s.bits = 16;
    s.sampleRate = 8000;
    s.samples.assign(8000 * 60, 0);  // a minute
    if (loops) {
        s.loopStart = 4000;
        s.loopEnd = 8000 * 60;
    }
    return s;
}

WorldAudio makeWorld(bool secondGame) {
    WorldAudio audio(secondGame);
    audio.bank = std::make_shared<std::vector<tn::AiffSound>>(
        std::vector<tn::AiffSound>{longSound(true), longSound(true), longSound(false), longSound(false)});
    audio.tableA = {
        {1, 0, 100, 0, 60, 0}, {2, 0, 100, 0, 60, 0}, {3, 0, 100, 0, 64, 0}, {4, 0, 100, 0, 55, 0}};
    audio.defs = {{1, 0, 0, kSoundFollowEmitter, 0, 0, 0},
                  {2, 0, 1, kSoundFollowEmitter | kSoundAddVolume, 10, 0, 0},
                  {3, 0, 2, 0, 0, 0, 0},
                  {4, 0, 3, kSoundAddVolume, 20, 0, 0}};
    std::uint32_t seed = 0;
    for (int owner = 1; owner <= 24; ++owner) {
        const std::int16_t id = owner <= 5 ? 1 : owner <= 10 ? 2 : owner <= 17 ? 3 : 4;
        audio.triggerSound(owner, id, kTriggerStart, seed);
    }
    return audio;
}

void BM_WorldAudioUpdate(benchmark::State& state) {
    const bool second = state.range(0) != 0;
    WorldAudio audio = makeWorld(second);
    std::vector<V3> positions(25);
    for (int i = 0; i < 25; ++i)
        positions[i] = {i * 97 - 1200, (i % 5) * 40, 1500 - i * 61};
    const EmitterCallback emitter = [&](int owner, std::uint16_t, V3& p) {
        p = positions[static_cast<std::size_t>(owner)];
        return false;
    };
    const V3 eye{0, -300, -2000};
    const V3 target{0, 0, 0};
    // Two ticks start everything; then the tick count is held so that the
    // minute-long sounds never run out however many iterations run.
    audio.update(eye, target, emitter);
    audio.update(eye, target, emitter);
    audio.commands.clear();
    const std::uint32_t steady = audio.tick;
    std::size_t commands = 0;
    for (auto _ : state) {
        audio.update(eye, target, emitter);
        commands += audio.commands.size();
        audio.commands.clear();
        audio.tick = steady;
        benchmark::DoNotOptimize(audio.voices.data());
    }
    state.counters["commands/update"] =
        benchmark::Counter(static_cast<double>(commands) / static_cast<double>(state.iterations()));
    state.counters["loops"] = static_cast<double>(audio.loops.size());
    state.SetLabel(second ? "second game" : "first game");
}
BENCHMARK(BM_WorldAudioUpdate)->Arg(0)->Arg(1);

}  // namespace
