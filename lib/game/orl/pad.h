#pragma once
// The first world's view of the pad (remapped buttons, hold time-outs, stick
// folded into direction bits, replayed input) and the host's input recorder.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "game/pad_input.h"

namespace tn::game {

inline constexpr int kPadPresetCount = 4;
inline constexpr int kPadMappedButtons = 8;

// The four button presets: row p, slot i is the word that source bit
// kPadPresetSources[i] produces.
inline constexpr std::array<std::uint16_t, kPadMappedButtons> kPadPresetSources = {0x80, 0x20, 0x10, 0x40,
                                                                                   0x04, 0x01, 0x08, 0x02};
inline constexpr std::array<std::array<std::uint16_t, kPadMappedButtons>, kPadPresetCount> kPadPresets = {{
    {0x80, 0x20, 0x10, 0x40, 0x04, 0x01, 0x08, 0x02},
    {0x80, 0x04, 0x20, 0x40, 0x08, 0x01, 0x10, 0x02},
    {0x04, 0x08, 0x10, 0x80, 0x20, 0x01, 0x40, 0x02},
    {0x20, 0x08, 0x80, 0x10, 0x01, 0x02, 0x04, 0x40},
}};

struct PadLatch {
    std::uint16_t raw = 0;      // the pad's word (plus stick direction bits)
    std::uint16_t held = 0;     // remapped word (plus direction bits)
    std::uint16_t stale = 0;    // 0x40/0x80/0x04 whose hold time ran out this tick
    std::uint16_t pressed = 0;  // held without stale: what the game acts on
    std::int16_t stickX = 0;    // -128..127
    std::int16_t stickY = 0;    // -128..127, positive = up
    std::int16_t extra = 0;
    std::uint8_t centreX = 127;
    std::uint8_t centreY = 127;
    std::array<std::uint8_t, 3> holdCount = {2, 2, 2};  // for 0x40, 0x80, 0x04
    std::uint16_t staleMask = 0;
    std::array<std::uint16_t, kPadMappedButtons> mapping = kPadPresets[0];

    // Copies preset `index` into mapping; indices above 3 select preset 0.
    void setPreset(std::uint8_t index);

    // One tick. A non-null `replay` is replay mode: four words per tick
    // (pressed, stale, held, raw) are taken from its front and the span is
    // advanced past them; while `cueBusy` nothing is taken and no button is
    // seen. `blocked` (with the menu closed) clears the outputs and keeps the
    // hold counters.
    void update(const PadInput& pad, bool menuOpen, bool blocked, std::span<const std::uint16_t>* replay,
                bool cueBusy);
};

// Records one 16-bit word per tick into bytes (the complement of the high
// byte, then of the low byte) and plays a recording back.
struct InputRecorder {
    static constexpr std::uint8_t kIdle = 0;
    static constexpr std::uint8_t kRecording = 1;
    static constexpr std::uint8_t kPlaying = 2;
    // Recording stops once the buffer holds more than this many bytes.
    static constexpr std::size_t kMaxBytes = 0xFFFFA;

    std::uint8_t mode = kIdle;
    std::vector<std::uint8_t> bytes;
    std::uint64_t position = 0;

    // Recording reads `word`, playing back writes it; idle does nothing.
    void step(std::uint16_t& word);
};

}  // namespace tn::game
