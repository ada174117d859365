#pragma once
// Helpers shared by the world sound tests: decoded sounds, banks, a world
// record filled the way both worlds fill theirs, and the mixer's side of the
// command queue.
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <fmt/format.h>

#include "game/audio/world_audio.h"

namespace tn::game::testing {

// A mono sound of `frames` frames at `rate`, optionally looping.
inline AiffSound makeSound(std::uint32_t frames, std::uint32_t rate, std::uint32_t loopStart = 0,
                           std::uint32_t loopEnd = 0) {
    AiffSound s;
    s.channels = 1;
    s.bits = 16;
    s.sampleRate = rate;
    s.samples.assign(frames, 0);
    s.loopStart = loopStart;
    s.loopEnd = loopEnd;
    return s;
}

inline SoundBank makeBank(std::vector<AiffSound> sounds) {
    return std::make_shared<std::vector<AiffSound>>(std::move(sounds));
}

// One command as the mixer reads it, with the sound named by its number.
struct Cmd {
    std::uint8_t kind = 0;
    std::int32_t slot = 0;
    std::uint32_t sound = 0;  // play only: the sound number whose sound is sent
    std::uint32_t rate = 0;
    std::int32_t volume = 0;
    std::int32_t pan = 0;

    bool operator==(const Cmd&) const = default;
};

inline Cmd play(std::int32_t slot, std::uint32_t rate, std::int32_t volume, std::int32_t pan) {
    return {kAudioPlay, slot, static_cast<std::uint32_t>(slot / 10), rate, volume, pan};
}
inline Cmd setVolume(std::int32_t slot, std::int32_t volume) {
    return {kAudioVolume, slot, 0, 0, volume, 0};
}
inline Cmd stop(std::int32_t slot) {
    return {kAudioStop, slot, 0, 0, 0, 0};
}
inline Cmd pause(std::int32_t slot) {
    return {kAudioPause, slot, 0, 0, 0, 0};
}
inline Cmd resume(std::int32_t slot) {
    return {kAudioResume, slot, 0, 0, 0, 0};
}

inline std::ostream& operator<<(std::ostream& os, const Cmd& c) {
    static constexpr const char* kNames[] = {"play", "volume", "stop", "pause", "resume"};
    return os << fmt::format("{{{} {} sound {} rate {} volume {} pan {}}}", c.kind < 5 ? kNames[c.kind] : "?",
                             c.slot, c.sound, c.rate, c.volume, c.pan);
}

// Empties the queue as the mixer does after a tick. A play command's sound
// pointer becomes the number of the sound it points at (UINT32_MAX when it
// points at no sound of the record).
inline std::vector<Cmd> drain(WorldAudio& audio) {
    std::vector<Cmd> out;
    for (const AudioCommand& c : audio.commands) {
        std::uint32_t number = 0;
        if (c.sound != nullptr) {
            number = UINT32_MAX;
            for (std::uint32_t n = 1; n <= 255; ++n)
                if (audio.sound(n) == c.sound)
                    number = n;
        }
        out.push_back({c.kind, c.slot, number, c.rate, c.volume, c.pan});
    }
    audio.commands.clear();
    return out;
}

// Emitter positions by owner; owners without a position answer true.
struct Emitters {
    std::map<int, V3> positions;
    std::vector<std::pair<int, std::uint16_t>> asked;  // (owner, flags) in call order

    EmitterCallback callback() {
        return [this](int owner, std::uint16_t flags, V3& position) {
            asked.emplace_back(owner, flags);
            const auto it = positions.find(owner);
            if (it == positions.end())
                return true;
            position = it->second;
            return false;
        };
    }
};

}  // namespace tn::game::testing
