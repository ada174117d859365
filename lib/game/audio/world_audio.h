#pragma once
// The sound-effect voices that each game world owns: the level's sound
// definitions and tables, its effects and speech banks, 24 voices through
// which the world's logic asks for sounds, and the playback bookkeeping whose
// every change is queued as an AudioCommand for the engine's mixer.
//
// Sound numbers count the effects bank from 1 (1..N) and continue into the
// speech bank (N+1..N+M). A playback instance is named sound * 10 + slot; a
// looping sound holds a pair of slots (2p: the part before the loop start,
// 2p+1: the endless loop) and is always named by the first of the pair.
//
// What the bookkeeping assumes of the mixer: play starts the sound from its
// first frame at the given rate, volume and pan, and a sound with a loop then
// repeats frames loopStart..loopEnd-1 until stopped; volume, stop, pause and
// resume act on one instance.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "data/aiff.h"
#include "game/audio/sound_def.h"
#include "game/audio/sound_table.h"
#include "game/audio/volumes.h"
#include "game/v3.h"

namespace tn::game {

inline constexpr std::size_t kVoiceCount = 24;
inline constexpr std::size_t kSlotsPerSound = 10;
inline constexpr std::size_t kMaxLoops = 10;
inline constexpr std::uint32_t kMaxSoundNumber = 127;  // channels hold sounds 0..127
inline constexpr std::uint32_t kTicksPerSecond = 30;

// SoundVoice::flags.
inline constexpr std::uint16_t kVoiceStart = 0x0001;    // start requested
inline constexpr std::uint16_t kVoiceStop = 0x0002;     // stop requested
inline constexpr std::uint16_t kVoicePlaying = 0x0004;  // started
inline constexpr std::uint16_t kVoiceActive = 0x8000;

// triggerSound modes.
inline constexpr unsigned kTriggerStart = 0x1;
inline constexpr unsigned kTriggerStop = 0x2;

// AudioSlot::state.
inline constexpr std::uint8_t kSlotFree = 0;
inline constexpr std::uint8_t kSlotTimed = 1;    // plays until its length has passed
inline constexpr std::uint8_t kSlotLooping = 2;  // plays until stopped
inline constexpr std::uint8_t kSlotPaused = 3;

// AudioCommand::kind.
inline constexpr std::uint8_t kAudioPlay = 0;
inline constexpr std::uint8_t kAudioVolume = 1;
inline constexpr std::uint8_t kAudioStop = 2;
inline constexpr std::uint8_t kAudioPause = 3;
inline constexpr std::uint8_t kAudioResume = 4;

// One of the world's 24 sound requests.
struct SoundVoice {
    std::uint16_t flags = 0;   // kVoice... bits; 0 = free
    std::int32_t owner = 0;    // the world's numbering; 0 = nobody
    std::int16_t def = -1;     // index into WorldAudio::defs; -1 before first use
    std::uint8_t volumeA = 0;  // last volume pair
    std::uint8_t volumeB = 0;

    bool active() const { return (flags & kVoiceActive) != 0; }
    std::uint16_t pair() const { return volumePair(volumeA, volumeB); }
    bool operator==(const SoundVoice&) const = default;
};

// One playback instance of a sound.
struct AudioSlot {
    std::uint8_t state = kSlotFree;
    std::uint32_t start = 0;   // tick at which it started or resumed
    std::uint64_t length = 0;  // frames * 30 while timed (against rate * ticks); remaining part while paused
    std::uint32_t rate = 0;    // samples per second
    std::int32_t volume = 0;   // hundredths of a decibel
    std::int32_t pan = 0;

    // Looping, or timed and still within its length at this tick.
    bool busy(std::uint32_t tick) const;
    bool operator==(const AudioSlot&) const = default;
};

// The playback bookkeeping of one sound number.
struct AudioChannel {
    std::array<AudioSlot, kSlotsPerSound> slots{};

    AudioChannel() {
        for (AudioSlot& s : slots)
            s.rate = 1;
    }
    bool operator==(const AudioChannel&) const = default;
};

// One looping sound in progress; one per (sound, owner).
struct LoopTracker {
    std::uint16_t sound = 0;
    std::uint8_t slot = 0;  // first slot of its pair: 0, 2, 4, 6 or 8
    std::int32_t owner = 0;
    bool introDone = false;  // the loop now lives in slot + 1

    bool operator==(const LoopTracker&) const = default;
};

// One entry of the mixer's queue.
struct AudioCommand {
    std::uint8_t kind = kAudioPlay;
    std::int32_t slot = 0;             // sound * 10 + slot index
    const AiffSound* sound = nullptr;  // play only; owned by a bank of the WorldAudio
    std::uint32_t rate = 0;            // play only
    std::int32_t volume = 0;           // play and volume
    std::int32_t pan = 0;              // play only

    bool operator==(const AudioCommand&) const = default;
};

// Locates an emitter: gets the voice's owner, its definition's flags and a
// zeroed position; returns true when the owner has no position (the sound
// plays at (100, 100)), otherwise writes the position and returns false. It
// must not call back into the WorldAudio. An empty function answers true for
// every owner.
using EmitterCallback = std::function<bool(int owner, std::uint16_t flags, V3& position)>;

struct WorldAudio {
    bool secondGame = false;          // volume law, pitch rule, range rule, release rule
    bool enabled = true;              // while false, update, pause and resume do nothing
    std::int32_t masterVolume = 100;  // percent
    std::vector<SoundDef> defs;
    std::vector<SoundTableEntry> tableA;  // effects
    std::vector<SoundTableEntry> tableB;  // speech
    SoundBank bank;                       // effects; may be null
    SoundBank speech;                     // may be null
    std::array<SoundVoice, kVoiceCount> voices{};
    std::vector<AudioCommand> commands;  // oldest first; emptied only by the host
    std::vector<AudioChannel> channels;  // by sound number, grown on demand, at most 128
    std::vector<LoopTracker> loops;      // at most 10
    std::uint32_t tick = 0;
    std::vector<std::uint16_t> paused;  // sound numbers left paused by pauseAll

    WorldAudio() = default;
    explicit WorldAudio(bool second) : secondGame(second) {}

    // Appends one level record of this world's game; records that are too
    // short, and records past the game's limit, are ignored.
    void addSoundDef(const std::uint8_t* record, std::size_t size);

    // The sound with this number, or null for 0, for a number past both banks
    // and for a sound that failed to parse.
    const AiffSound* sound(std::uint32_t number) const;

    // mode bit 0 asks a free voice to start the first definition with this id
    // (a chance sound advances seed and may be dropped); otherwise bit 1 asks
    // a voice of that id to stop, the owner's first, else anyone's.
    void triggerSound(int owner, std::int16_t id, unsigned mode, std::uint32_t& seed);
    // Stops the owner's voices whose definition has kSoundOwnerRelease.
    void releaseOwner(int owner);
    // A voice of this id (and owner, unless 0) has its start requested or plays.
    bool isPlaying(std::int16_t id, int owner) const;

    // One tick: starts, stops and follows the voices' sounds and queues the
    // mixer commands. Called once per world tick with the camera's eye and target.
    void update(const V3& eye, const V3& target, const EmitterCallback& emitter);
    void pauseAll();
    void resumeAll();

    // Volume pair of a voice: (100, 100) without a position, otherwise
    // positionalVolumes over the definition's range, plus the added volume.
    std::uint16_t emitterVolumes(const SoundVoice& voice, const SoundDef& def, const EmitterCallback& emitter,
                                 const V3& eye, const V3& target) const;
    // Sets the volume of the sound's slots (or slot pairs) in use and queues
    // a volume command for each.
    void setChannelVolume(std::uint32_t number, bool paired, std::int32_t volume);

    // Sounds in the effects bank (0 for a null bank).
    std::size_t effectCount() const { return bank ? bank->size() : 0; }

  private:
    const SoundDef* defOf(const SoundVoice& voice) const;
    void updateVoice(SoundVoice& voice, const V3& eye, const V3& target, const EmitterCallback& emitter);
    void startVoice(SoundVoice& voice, const SoundDef& def, std::uint32_t number, const AiffSound& snd,
                    std::uint8_t tableVolume, std::uint8_t note, const V3& eye, const V3& target,
                    const EmitterCallback& emitter);
    void stopVoice(SoundVoice& voice, std::uint32_t number, const AiffSound& snd);
    void followVoice(SoundVoice& voice, const SoundDef& def, std::uint32_t number, const AiffSound& snd,
                     std::uint8_t tableVolume, const V3& eye, const V3& target,
                     const EmitterCallback& emitter);
    std::int32_t voiceVolume(std::uint16_t pair, std::uint8_t tableVolume) const;
    LoopTracker* findLoop(std::uint32_t number, int owner);
};

}  // namespace tn::game
