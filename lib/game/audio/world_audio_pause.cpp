// Pausing and resuming every playing slot when the world pauses. A paused
// timed slot keeps the part still to play; a paused loop needs none.
#include "game/audio/world_audio.h"

namespace tn::game {
namespace {

std::int32_t instance(std::size_t number, std::size_t slot) {
    return static_cast<std::int32_t>(number * kSlotsPerSound + slot);
}

}  // namespace

void WorldAudio::pauseAll() {
    if (!enabled || !paused.empty())
        return;
    for (std::size_t n = 0; n < channels.size(); ++n) {
        for (std::size_t k = 0; k < kSlotsPerSound; ++k) {
            AudioSlot& s = channels[n].slots[k];
            if (s.state == kSlotLooping) {
                // The mixer knows a loop by its pair's first slot, under which it started.
                commands.push_back({kAudioPause, instance(n, k & ~std::size_t{1}), nullptr, 0, 0, 0});
                s.length = 0;
            } else if (s.busy(tick)) {
                commands.push_back({kAudioPause, instance(n, k), nullptr, 0, 0, 0});
                s.length -= std::uint64_t{s.rate} * std::uint32_t(tick - s.start);
            } else {
                continue;
            }
            s.state = kSlotPaused;
            if (paused.empty() || paused.back() != n)
                paused.push_back(static_cast<std::uint16_t>(n));
        }
    }
}

void WorldAudio::resumeAll() {
    if (!enabled)
        return;
    // One-shots: slot 0 decides. A paused slot 0 continues; a free or spent
    // slot 0 plays the sound again from its beginning at its own rate.
    for (const std::uint16_t n : paused) {
        const AiffSound* snd = sound(n);
        if (snd == nullptr || snd->loops() || n >= channels.size())
            continue;
        AudioSlot& s = channels[n].slots[0];
        if (s.busy(tick))
            continue;
        if (s.state == kSlotPaused) {
            s.state = kSlotTimed;
            s.start = tick;
            commands.push_back({kAudioResume, instance(n, 0), nullptr, 0, 0, 0});
        } else {
            s.state = kSlotTimed;
            s.start = tick;
            s.length = std::uint64_t{snd->frames()} * kTicksPerSecond;
            s.rate = snd->sampleRate;
            commands.push_back({kAudioPlay, instance(n, 0), snd, s.rate, s.volume, s.pan});
        }
    }
    // Loops continue where they were: in the loop itself, or in the intro,
    // whose check then measures from this tick.
    for (const LoopTracker& t : loops) {
        if (t.sound >= channels.size() || t.slot + 1u >= kSlotsPerSound)
            continue;
        auto& slots = channels[t.sound].slots;
        AudioSlot& s = t.introDone ? slots[t.slot + 1u] : slots[t.slot];
        if (s.state != kSlotPaused)
            continue;
        s.state = t.introDone ? kSlotLooping : kSlotTimed;
        s.start = tick;
        commands.push_back({kAudioResume, instance(t.sound, t.slot), nullptr, 0, 0, 0});
    }
    for (std::size_t n = 0; n < channels.size(); ++n) {
        for (std::size_t k = 0; k < kSlotsPerSound; ++k) {
            AudioSlot& s = channels[n].slots[k];
            if (s.state != kSlotPaused)
                continue;
            s.state = kSlotFree;
            commands.push_back({kAudioStop, instance(n, k), nullptr, 0, 0, 0});
        }
    }
    paused.clear();
}

}  // namespace tn::game
