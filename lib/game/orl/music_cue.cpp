// Music cues (set pieces the level script starts by number, played as a
// stretch of one long music stream per language) and the sound and music
// switches the host offers.
#include "game/orl/world.h"

namespace tn::game {
namespace {

constexpr std::uint8_t kCueIdle = 0;
constexpr std::uint8_t kCueStarting = 2;
constexpr std::uint8_t kCuePlaying = 4;
constexpr std::uint8_t kCueRequested = 8;
constexpr std::int32_t kMusicAudible = 50;

bool isCue(unsigned n) {
    return n >= kOrlFirstCue && n <= kOrlLastCue;
}

}  // namespace

// A language index at or past kOrlLanguages is ignored, leaving every row unchanged.
void OrlWorld::setCueLengths(unsigned lang, const std::array<std::uint32_t, kOrlCueCount>& lengths) {
    if (lang < kOrlLanguages)
        cueLengths[lang] = lengths;
}

// Advances the cue by one state per call: requested becomes starting, starting reads the length
// and becomes playing, and playing returns to idle once its time is up.
void OrlWorld::stepMusicCue() {
    switch (cueState()) {
        case kCueRequested:
            cueState() = kCueStarting;
            break;
        case kCueStarting: {
            // A number outside the cue range gives a length of zero, so the cue goes idle on the
            // next step.
            const std::uint64_t samples =
                isCue(cueNumber) ? cueLengths[language][cueNumber - kOrlFirstCue] : 0;
            cueMillis = static_cast<std::uint32_t>(samples * 1000 / kOrlCueRate);
            cueStart = tickCount;
            cueState() = kCuePlaying;
            break;
        }
        // For example, a cueMillis of 1000 ends after 30 ticks, since 30 × 1000 ≥ 1000 × 30.
        case kCuePlaying:
            // Elapsed ticks at 30 a second against milliseconds, without division.
            if (std::uint64_t{tickCount - cueStart} * 1000 >= std::uint64_t{cueMillis} * 30)
                cueState() = kCueIdle;
            break;
        default:
            break;
    }
}

OrlCueSpan OrlWorld::musicCueSpan() const {
    OrlCueSpan span;
    if (cueState() != kCuePlaying || musicVolume < kMusicAudible || !isCue(cueNumber))
        return span;
    const OrlCueRow& row = cueLengths[language];
    const std::size_t k = cueNumber - kOrlFirstCue;
    if (row[k] == 0)
        return span;
    // Cues of one language lie end to end in its stream, so the start is the sum of the earlier
    // lengths: lengths 5 and 7 put cue index 2 at 12.
    for (std::size_t j = 0; j < k; ++j)
        span.start += row[j];
    span.length = row[k];
    span.valid = true;
    return span;
}

void OrlWorld::toggleSound() {
    if (effectsVolume > 0) {
        savedEffectsVolume = effectsVolume;
        effectsVolume = 0;
        audio.pauseAll();
    } else {
        // With no positive saved volume, sound comes back at 100.
        effectsVolume = savedEffectsVolume > 0 ? savedEffectsVolume : 100;
        audio.resumeAll();
    }
}

void OrlWorld::toggleMusic() {
    if (musicVolume > 0) {
        savedMusicVolume = musicVolume;
        musicVolume = 0;
        // The last nonzero request is kept, so turning music back on can resume it, but only when
        // it is audible, no fade runs and no cue is active.
        if (musicRequest != 0)
            savedTrack = musicRequest;
        musicRequest = 0;
        return;
    }
    musicVolume = savedMusicVolume > 0 ? savedMusicVolume : 100;
    if (musicVolume >= kMusicAudible && fadeKind == 0 && cueState() == kCueIdle)
        musicRequest = savedTrack;
}

}  // namespace tn::game
