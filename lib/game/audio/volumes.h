#pragma once
// The volume, pan and pitch laws of the world sound voices.
//
// A volume pair is two bytes, volumeA (low byte) and volumeB (high byte),
// 0..127 in normal use: (100, 100) is a sound without a position and (0, 0)
// a sound out of range. Mixer volumes are hundredths of a decibel: 0 is
// unattenuated, -10000 silent.
#include <cstdint>

#include "game/v3.h"

namespace tn::game {

inline constexpr std::int32_t kSilentVolume = -10000;
// Distance at which a positional sound falls silent unless its definition
// gives its own range (second game).
inline constexpr int kDefaultSoundRange = 4096;

inline constexpr std::uint16_t volumePair(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint16_t>(a | (b << 8));
}
inline constexpr std::uint8_t volumeA(std::uint16_t pair) {
    return static_cast<std::uint8_t>(pair);
}
inline constexpr std::uint8_t volumeB(std::uint16_t pair) {
    return static_cast<std::uint8_t>(pair >> 8);
}

// The pan sent with a play command: (volumeA - volumeB) * 3000 >> 7.
inline constexpr std::int32_t pairPan(std::uint16_t pair) {
    return ((static_cast<std::int32_t>(volumeA(pair)) - volumeB(pair)) * 3000) >> 7;
}

// Volume pair of an emitter seen from the eye looking at the target: the
// loudness falls linearly with the emitter's distance from the target (an
// octagonal distance estimate), and the emitter's bearing around the eye,
// relative to the eye-to-target direction, takes volume from one side. Exact
// for every position: differences and sums are taken in 64 bits.
std::uint16_t positionalVolumes(const V3& emitter, const V3& eye, const V3& target, int range,
                                bool secondGame);

// First game's law: never silent, -2977 for the pair (0, 0).
std::int32_t orlVoiceVolume(std::uint16_t pair, std::uint8_t tableVolume, int master);
// Second game's law: -10000 for master 0 or the pair (0, 0), otherwise at most 0.
std::int32_t rkVoiceVolume(std::uint16_t pair, std::uint8_t tableVolume, int master);

// First game's pitch: rate * 2^(5 - note / 12), rounded to the nearest
// integer (ties to even); the unchanged rate when that leaves 100..100000.
// Note 60 keeps the rate.
std::uint32_t pitchShiftRate(std::uint32_t sampleRate, std::uint8_t note);

}  // namespace tn::game
