// The per-tick processing of the world sound voices: each request becomes a
// playback slot and a play command, looping sounds move from their intro to
// their loop, followed emitters change the loop's volume, and stop requests
// free slots with stop commands.
#include <algorithm>

#include "game/audio/world_audio.h"

namespace tn::game {
namespace {

// What a voice's definition finds in the tables.
struct TableLookup {
    std::uint64_t number = 0;  // sound number; 0 = none
    std::uint8_t volume = 0;
    std::uint8_t note = 0;
};

TableLookup lookUp(const SoundDef& def, const std::vector<SoundTableEntry>& effects,
                   const std::vector<SoundTableEntry>& speech, std::size_t effectCount) {
    const bool isSpeech = (def.flags & kSoundSpeech) != 0;
    const std::vector<SoundTableEntry>& table = isSpeech ? speech : effects;
    const std::size_t index = def.tableIndex();
    TableLookup found;
    if (index >= table.size())
        return found;
    const SoundTableEntry& e = table[index];
    found.volume = e.volume;
    found.note = e.note;
    // Speech entries count within the speech bank, which follows the effects.
    if (e.sound != 0)
        found.number = isSpeech ? e.sound + std::uint64_t{effectCount} : e.sound;
    return found;
}

std::int32_t instance(std::uint32_t number, std::size_t slot) {
    return static_cast<std::int32_t>(number * kSlotsPerSound + slot);
}

std::uint64_t timedLength(const AiffSound& snd) {
    return std::uint64_t{snd.frames()} * kTicksPerSecond;
}

}  // namespace

std::uint16_t WorldAudio::emitterVolumes(const SoundVoice& voice, const SoundDef& def,
                                         const EmitterCallback& emitter, const V3& eye,
                                         const V3& target) const {
    V3 position{};
    if (!emitter || emitter(voice.owner, def.flags, position))
        return volumePair(100, 100);
    int range = kDefaultSoundRange;
    if (secondGame && (def.flags & kSoundRange) != 0)
        range = def.range;
    const std::uint16_t pair = positionalVolumes(position, eye, target, range, secondGame);
    if ((def.flags & kSoundAddVolume) == 0)
        return pair;
    const auto add = [&](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::min(v + int{def.volume}, 127));
    };
    return volumePair(add(volumeA(pair)), add(volumeB(pair)));
}

void WorldAudio::setChannelVolume(std::uint32_t number, bool paired, std::int32_t volume) {
    if (number >= channels.size())
        return;
    auto& slots = channels[number].slots;
    const std::size_t step = paired ? 2 : 1;
    for (std::size_t k = 0; k < kSlotsPerSound; k += step) {
        const bool inUse = slots[k].state != kSlotFree || (paired && slots[k + 1].state != kSlotFree);
        if (!inUse)
            continue;
        slots[k].volume = volume;
        if (paired)
            slots[k + 1].volume = volume;
        commands.push_back({kAudioVolume, instance(number, k), nullptr, 0, volume, 0});
    }
}

std::int32_t WorldAudio::voiceVolume(std::uint16_t pair, std::uint8_t tableVolume) const {
    return secondGame ? rkVoiceVolume(pair, tableVolume, masterVolume)
                      : orlVoiceVolume(pair, tableVolume, masterVolume);
}

LoopTracker* WorldAudio::findLoop(std::uint32_t number, int owner) {
    for (LoopTracker& t : loops)
        if (t.sound == number && t.owner == owner)
            return &t;
    return nullptr;
}

void WorldAudio::update(const V3& eye, const V3& target, const EmitterCallback& emitter) {
    if (!enabled)
        return;
    ++tick;

    // A loop's intro has played once rate * elapsed ticks reaches loopStart * 30:
    // the mixer is now repeating the loop, which the pair's second slot stands for.
    for (LoopTracker& t : loops) {
        if (t.introDone)
            continue;
        const AiffSound* snd = sound(t.sound);
        if (snd == nullptr || t.sound >= channels.size() || t.slot + 1u >= kSlotsPerSound)
            continue;
        AudioSlot& intro = channels[t.sound].slots[t.slot];
        if (intro.state != kSlotTimed)
            continue;
        if (std::uint64_t{intro.rate} * std::uint32_t(tick - intro.start) <
            std::uint64_t{snd->loopStart} * kTicksPerSecond)
            continue;
        intro.state = kSlotFree;
        channels[t.sound].slots[t.slot + 1u].state = kSlotLooping;
        t.introDone = true;
    }

    for (SoundVoice& voice : voices)
        if (voice.active())
            updateVoice(voice, eye, target, emitter);
}

void WorldAudio::updateVoice(SoundVoice& voice, const V3& eye, const V3& target,
                             const EmitterCallback& emitter) {
    const SoundDef* def = defOf(voice);
    const TableLookup found = def != nullptr ? lookUp(*def, tableA, tableB, effectCount()) : TableLookup{};
    // A request whose sound is missing, failed to parse or lies past the 128
    // channels can never play: it is released, so that such requests cannot
    // keep voices busy until none is left.
    const AiffSound* snd =
        found.number <= kMaxSoundNumber ? sound(static_cast<std::uint32_t>(found.number)) : nullptr;
    if (snd == nullptr) {
        voice.flags = 0;
        return;
    }
    const auto number = static_cast<std::uint32_t>(found.number);
    if (channels.size() <= number)
        channels.resize(number + 1);

    if ((voice.flags & kVoiceStart) != 0)
        startVoice(voice, *def, number, *snd, found.volume, found.note, eye, target, emitter);
    else if ((voice.flags & kVoiceStop) != 0)
        stopVoice(voice, number, *snd);
    else if ((voice.flags & kVoicePlaying) != 0)
        followVoice(voice, *def, number, *snd, found.volume, eye, target, emitter);
}

void WorldAudio::startVoice(SoundVoice& voice, const SoundDef& def, std::uint32_t number,
                            const AiffSound& snd, std::uint8_t tableVolume, std::uint8_t note, const V3& eye,
                            const V3& target, const EmitterCallback& emitter) {
    if (voice.owner == 0) {
        voice.flags = 0;
        return;
    }
    // A stop asked together with the start stays and is carried out next tick.
    voice.flags = static_cast<std::uint16_t>((voice.flags & ~(kVoiceStart | kVoicePlaying)) | kVoicePlaying);

    std::uint16_t pair;
    if ((def.flags & kSoundFixedVolume) != 0) {
        const auto v = static_cast<std::uint8_t>(def.volume);
        pair = volumePair(v, v);
    } else {
        pair = emitterVolumes(voice, def, emitter, eye, target);
    }
    voice.volumeA = volumeA(pair);
    voice.volumeB = volumeB(pair);
    const std::uint32_t rate = secondGame ? snd.sampleRate : pitchShiftRate(snd.sampleRate, note);
    const std::int32_t volume = voiceVolume(pair, tableVolume);

    auto& slots = channels[number].slots;
    std::size_t k = 0;
    if (!snd.loops()) {
        while (k < kSlotsPerSound && slots[k].busy(tick))
            ++k;
        if (k == kSlotsPerSound)
            return;  // stays playing without a slot
    } else {
        while (k < kSlotsPerSound && (slots[k].busy(tick) || slots[k + 1].state == kSlotLooping))
            k += 2;
        if (k == kSlotsPerSound)
            return;
        if (loops.size() >= kMaxLoops || findLoop(number, voice.owner) != nullptr)
            return;
        loops.push_back(
            {static_cast<std::uint16_t>(number), static_cast<std::uint8_t>(k), voice.owner, false});
    }
    const std::int32_t pan = pairPan(pair);
    slots[k] = {kSlotTimed, tick, timedLength(snd), rate, volume, pan};
    commands.push_back({kAudioPlay, instance(number, k), &snd, rate, volume, pan});
}

void WorldAudio::stopVoice(SoundVoice& voice, std::uint32_t number, const AiffSound& snd) {
    auto& slots = channels[number].slots;
    if (snd.loops()) {
        const auto it = std::find_if(loops.begin(), loops.end(), [&](const LoopTracker& t) {
            return t.sound == number && t.owner == voice.owner;
        });
        if (it != loops.end()) {
            slots[it->slot].state = kSlotFree;
            slots[it->slot + 1u].state = kSlotFree;
            commands.push_back({kAudioStop, instance(number, it->slot), nullptr, 0, 0, 0});
            loops.erase(it);
        }
    } else {
        // Every instance of a one-shot stops, whoever started it.
        for (std::size_t k = 0; k < kSlotsPerSound; ++k) {
            if (slots[k].state == kSlotFree)
                continue;
            slots[k].state = kSlotFree;
            commands.push_back({kAudioStop, instance(number, k), nullptr, 0, 0, 0});
        }
    }
    voice.flags = 0;
}

void WorldAudio::followVoice(SoundVoice& voice, const SoundDef& def, std::uint32_t number,
                             const AiffSound& snd, std::uint8_t tableVolume, const V3& eye, const V3& target,
                             const EmitterCallback& emitter) {
    if (!snd.loops()) {
        // Only slot 0 tells whether the one-shot still plays.
        if (!channels[number].slots[0].busy(tick))
            voice.flags = 0;
        return;
    }
    if ((def.flags & kSoundFollowEmitter) == 0)
        return;
    const std::uint16_t pair = emitterVolumes(voice, def, emitter, eye, target);
    voice.volumeA = volumeA(pair);
    voice.volumeB = volumeB(pair);
    if (!secondGame) {
        if (pair == 0) {
            voice.flags = kVoiceActive | kVoiceStop;  // out of range: stopped next tick
            return;
        }
        setChannelVolume(number, true, orlVoiceVolume(pair, tableVolume, masterVolume));
        return;
    }
    setChannelVolume(number, true, rkVoiceVolume(pair, tableVolume, masterVolume));
    // The start handling runs again next tick: it queues nothing while the
    // loop's tracker exists and starts the loop when the earlier start found
    // no room, so the volume follows the emitter every second tick.
    voice.flags |= kVoiceStart;
}

}  // namespace tn::game
