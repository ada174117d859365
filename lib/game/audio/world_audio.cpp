// Filling the sound record while a world is built, and the requests that the
// world's logic makes during a tick (start, stop, release, playing test).
#include "game/audio/world_audio.h"

namespace tn::game {

bool AudioSlot::busy(std::uint32_t now) const {
    if (state == kSlotLooping)
        return true;
    // Playing time is rate * elapsed ticks against frames * 30, in 64 bits;
    // the tick counter wraps, and so does the elapsed count.
    return state == kSlotTimed && std::uint64_t{rate} * std::uint32_t(now - start) < length;
}

void WorldAudio::addSoundDef(const std::uint8_t* record, std::size_t size) {
    if (defs.size() >= (secondGame ? kRkMaxSoundDefs : kOrlMaxSoundDefs))
        return;
    if (const auto def = decodeSoundDef(record, size, secondGame))
        defs.push_back(*def);
}

const AiffSound* WorldAudio::sound(std::uint32_t number) const {
    if (number == 0)
        return nullptr;
    const AiffSound* found = nullptr;
    const std::size_t effects = effectCount();
    if (number <= effects) {
        found = &(*bank)[number - 1];
    } else {
        const std::size_t index = number - effects - 1;
        if (!speech || index >= speech->size())
            return nullptr;
        found = &(*speech)[index];
    }
    return found->samples.empty() ? nullptr : found;
}

const SoundDef* WorldAudio::defOf(const SoundVoice& voice) const {
    if (voice.def < 0 || static_cast<std::size_t>(voice.def) >= defs.size())
        return nullptr;
    return &defs[static_cast<std::size_t>(voice.def)];
}

void WorldAudio::triggerSound(int owner, std::int16_t id, unsigned mode, std::uint32_t& seed) {
    if ((mode & kTriggerStart) != 0) {
        SoundVoice* voice = nullptr;
        for (SoundVoice& v : voices) {
            if (!v.active()) {
                voice = &v;
                break;
            }
        }
        if (voice == nullptr)
            return;
        std::size_t index = 0;
        while (index < defs.size() && defs[index].id != id)
            ++index;
        // defs holds at most 162 entries, so the index fits the voice's field.
        if (index == defs.size())
            return;
        const SoundDef& def = defs[index];
        if ((def.flags & kSoundChance) != 0) {
            seed = seed * 214013u + 2531011u;
            const std::uint32_t r = (seed >> 16) & 0x7fffu;
            if (r < std::uint32_t{def.chance} * 128u)
                return;
        }
        voice->flags = static_cast<std::uint16_t>(mode | kVoiceActive);
        voice->owner = owner;
        voice->def = static_cast<std::int16_t>(index);
        voice->volumeA = 0;
        voice->volumeB = 0;
        return;
    }
    if ((mode & kTriggerStop) == 0)
        return;
    SoundVoice* anyOwner = nullptr;
    for (SoundVoice& v : voices) {
        const SoundDef* def = v.active() ? defOf(v) : nullptr;
        if (def == nullptr || def->id != id)
            continue;
        if (v.owner == owner) {
            v.flags = kVoiceActive | kVoiceStop;
            return;
        }
        if (anyOwner == nullptr)
            anyOwner = &v;
    }
    if (anyOwner != nullptr)
        anyOwner->flags = kVoiceActive | kVoiceStop;
}

void WorldAudio::releaseOwner(int owner) {
    for (SoundVoice& v : voices) {
        if (!v.active() || v.owner != owner)
            continue;
        const SoundDef* def = defOf(v);
        if (def == nullptr || (def->flags & kSoundOwnerRelease) == 0)
            continue;
        // The first game drops a request that has not started yet; nothing
        // plays for it, so no stop is needed.
        if (!secondGame && (v.flags & kVoiceStart) != 0)
            v.flags = 0;
        else
            v.flags = kVoiceActive | kVoiceStop;
    }
}

bool WorldAudio::isPlaying(std::int16_t id, int owner) const {
    for (const SoundVoice& v : voices) {
        if (!v.active() || (v.flags & (kVoiceStart | kVoicePlaying)) == 0)
            continue;
        if (owner != 0 && v.owner != owner)
            continue;
        const SoundDef* def = defOf(v);
        if (def != nullptr && def->id == id)
            return true;
    }
    return false;
}

}  // namespace tn::game
