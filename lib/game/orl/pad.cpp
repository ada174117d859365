/*
 * Turns one tick of pad input into the latch words the game reads. The live path remaps buttons
 * through the chosen preset, removes timed buttons whose hold count ran out from pressed, and
 * folds an analog stick outside the dead zone into direction bits and signed stick values. The
 * replay path instead takes four ready words from a span. InputRecorder stores or returns one
 * 16-bit word per step as two complemented bytes. update ages the hold counters against the
 * previous call's held word, so each call counts as one tick.
 */
#include "game/orl/pad.h"

#include <algorithm>

namespace tn::game {
namespace {

// The buttons that stop counting as pressed when held, with their counters.
constexpr std::array<std::uint16_t, 3> kTimedButtons = {0x40, 0x80, 0x04};
// Reload value of each hold counter: with 2, a timed button held from tick t reads pressed at t,
// t+1 and t+2 and is stale from t+3 until released.
constexpr std::uint8_t kHoldTicks = 2;
// Stick offset from the centre that must be exceeded before a direction bit is set: with centre
// 127, x below 77 or above 177.
constexpr int kDeadZone = 50;
constexpr std::uint16_t kLowBitsMask = 0x0fff;  // words above this carry direction bits
// High-byte bits pass through mapButtons unchanged.
constexpr std::uint16_t kUnmappedMask = 0xff00;
constexpr std::uint16_t kReplayFlagSource = 0x0800;  // live pad bit that marks replayed input
constexpr std::uint16_t kReplayFlag = 0x0100;

// The high byte is copied as is, and each set source bit ORs in its slot's preset word, so sources
// mapped to the same word merge. Example with preset 1: source 0x20 sits in slot 1 and yields
// 0x04.
std::uint16_t mapButtons(const std::array<std::uint16_t, kPadMappedButtons>& mapping, std::uint16_t w) {
    std::uint16_t out = w & kUnmappedMask;
    for (std::size_t i = 0; i < kPadMappedButtons; ++i)
        if ((w & kPadPresetSources[i]) != 0)
            out = static_cast<std::uint16_t>(out | mapping[i]);
    return out;
}

// Digital directions give full deflection.
void axesFrom(PadLatch& l, std::uint16_t w) {
    // Left wins over right and up over down when both are set; up is positive, as for stickY.
    l.stickX = (w & kPadLeft) ? -128 : (w & kPadRight) ? 127 : 0;
    l.stickY = (w & kPadUp) ? 127 : (w & kPadDown) ? -128 : 0;
}

// Direction bits are ORed in after pressed has been masked, so they are never removed as stale and
// bypass the preset mapping.
void addBits(PadLatch& l, std::uint16_t bits) {
    l.raw = static_cast<std::uint16_t>(l.raw | bits);
    l.held = static_cast<std::uint16_t>(l.held | bits);
    l.pressed = static_cast<std::uint16_t>(l.pressed | bits);
}

}  // namespace

void PadLatch::setPreset(std::uint8_t index) {
    mapping = kPadPresets[index < kPadPresetCount ? index : 0];
}

void PadLatch::update(const PadInput& pad, bool menuOpen, bool blocked,
                      std::span<const std::uint16_t>* replay, bool cueBusy) {
    // held is zeroed as well, so on the next unblocked tick every timed button counts as newly
    // pressed and its counter is reloaded.
    if (!menuOpen && blocked) {
        raw = held = stale = pressed = 0;
        stickX = stickY = extra = 0;
        return;
    }
    // The hold counters age on the previous tick's remapped word, not on this tick's input.
    const std::uint16_t old = held;
    staleMask = 0;
    extra = (replay == nullptr && !menuOpen) ? pad.extra : std::int16_t{0};

    // With the menu open the counters are frozen and nothing is stale.
    if (!menuOpen) {
        for (std::size_t i = 0; i < kTimedButtons.size(); ++i) {
            if ((old & kTimedButtons[i]) == 0)
                holdCount[i] = kHoldTicks;
            else if (holdCount[i] != 0)
                --holdCount[i];
            else
                staleMask = static_cast<std::uint16_t>(staleMask | kTimedButtons[i]);
        }
        stale = old & staleMask;
    } else {
        stale = 0;
    }
    // held is rebuilt from scratch; the busy-cue return below leaves it at 0.
    held = 0;

    if (replay != nullptr) {
        if (cueBusy) {
            raw = stale = pressed = 0;
            return;  // the sticks keep their values; nothing is consumed
        }
        std::array<std::uint16_t, 4> w{};
        // A short span is padded with zeros and emptied, so a final partial record still plays.
        const std::size_t take = std::min<std::size_t>(4, replay->size());
        std::copy_n(replay->begin(), take, w.begin());
        *replay = replay->subspan(take);
        pressed = w[0];
        stale = w[1];
        held = w[2];
        raw = w[3];
        // The flag is read from the live pad, not from the recorded words, and goes into raw, held
        // and pressed.
        if ((pad.buttons & kReplayFlagSource) != 0)
            addBits(*this, kReplayFlag);
        // Replayed sticks come from the recorded pressed word's direction bits, so they are always
        // full deflection or 0.
        axesFrom(*this, pressed);
        return;
    }

    raw = pad.buttons;
    // Menus see the unmapped pad word; play sees the preset mapping.
    held = menuOpen ? pad.buttons : mapButtons(mapping, pad.buttons);
    // Stale timed buttons leave pressed but stay in held.
    pressed = static_cast<std::uint16_t>(held & ~stale);
    if (pad.buttons > kLowBitsMask || pad.analog == 0) {
        axesFrom(*this, pad.buttons);
        return;
    }
    // Widened to int so the centre subtraction cannot wrap in 8 bits.
    const int x = pad.stickX, y = pad.stickY, cx = centreX, cy = centreY;
    if (x < cx - kDeadZone) {
        addBits(*this, kPadLeft);
        // Example: centre 127 and x = 20 give stickX = -107 with the left bit set.
        stickX = static_cast<std::int16_t>(x - cx);
    } else if (x > cx + kDeadZone) {
        addBits(*this, kPadRight);
        stickX = static_cast<std::int16_t>(x - cx);
    } else {
        stickX = 0;
    }
    if (y < cy - kDeadZone) {
        addBits(*this, kPadUp);
        // Inverted so up is positive: centre 127 and y = 20 give 106 with the up bit set.
        stickY = static_cast<std::int16_t>(cy - 1 - y);
    } else if (y > cy + kDeadZone) {
        addBits(*this, kPadDown);
        stickY = static_cast<std::int16_t>(cy - 1 - y);
    } else {
        stickY = 0;
    }
}

// Recording stops on the tick whose push makes the size exceed kMaxBytes; that tick's word is kept
// and position still advances.
void InputRecorder::step(std::uint16_t& word) {
    if (mode == kRecording) {
        bytes.push_back(static_cast<std::uint8_t>(~(word >> 8)));
        bytes.push_back(static_cast<std::uint8_t>(~word));
        if (bytes.size() > kMaxBytes)
            mode = kIdle;
        position += 2;
    } else if (mode == kPlaying) {
        const std::uint64_t n = bytes.size();
        const std::uint64_t p = position;
        if (p < n) {
            const unsigned hi = static_cast<std::uint8_t>(~bytes[static_cast<std::size_t>(p)]);
            const unsigned lo =
                p + 1 < n ? static_cast<std::uint8_t>(~bytes[static_cast<std::size_t>(p + 1)]) : 0u;
            word = static_cast<std::uint16_t>(hi << 8 | lo);
        } else {
            word = 0;
            if (p > n)
                mode = kIdle;
        }
        position += 2;
    }
}

}  // namespace tn::game
