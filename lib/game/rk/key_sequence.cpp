// The hidden key sequence and the hidden button sequences.
#include "game/rk/key_sequence.h"

#include "game/rk/world.h"

namespace tn::game {

namespace {

// Save bytes the button sequences change.
constexpr std::size_t kSaveCheatUses = 140;  // one bit per sequence used
constexpr std::size_t kSaveHudCounter = 88;  // u16 at 88..89

// The effect of completing sequence k (0..4; the others have none).
void applyButtonSequence(RkWorld& w, std::size_t k) {
    RkSaveData& save = w.save;
    switch (k) {
        case 0:
            save[kSaveCheatUses] |= 0x01;
            save[171] = 255;
            break;
        case 1:
            save[kSaveCheatUses] |= 0x02;
            save.setU16At(kSaveHudCounter, 999);
            break;
        case 2:
            save[kSaveCheatUses] |= 0x04;
            save[kRkSavePlayerDown] |= 0x04;
            save[173] |= 0xfd;
            save[174] = 255;
            break;
        case 3: {
            save[kSaveCheatUses] |= 0x08;
            save[kRkSaveHealthP1] = 6;
            save[kRkSaveHealthP2] = 6;
            if (save[kRkSaveLives] <= 2)
                save[kRkSaveLives] = 3;
            const unsigned active = w.activePlayer == 1 ? 1 : 0;
            RkActor& other = w.players[1 - active];
            if (other.flagsA & kRkFlagsADead) {
                other.position = w.players[active].position;
                other.flagsA = 0;
                other.flagsB = 0;
                other.flagsC = 0;
                other.health = 6;
                save[kRkSavePlayerDown] &= 0xfc;
            }
            break;
        }
        case 4:
            save[kSaveCheatUses] |= 0x10;
            for (std::size_t i = 210; i <= 221; ++i)
                save[i] = 1;
            break;
        default:
            break;  // sequences 5..10 have no effect
    }
}

}  // namespace

void RkWorld::matchKeySequence(std::span<const char, 256> keysDown) {
    // The position is a member the engine and the state hash see; anything
    // outside 0..12 starts over rather than indexing past the sequence.
    std::size_t p = keySequencePos >= 0 && static_cast<std::size_t>(keySequencePos) <= kRkKeySequenceLength
                        ? static_cast<std::size_t>(keySequencePos)
                        : 0;
    // Code 255 is never looked at.
    for (std::size_t code = 0; code < 255; ++code) {
        if (keysDown[code] == 0)
            continue;
        if (p < kRkKeySequenceLength) {
            if (code == kRkKeySequence[p]) {
                ++p;
                continue;
            }
            // A key still held from the step before.
            if (p > 0 && code == kRkKeySequence[p - 1])
                continue;
            p = 0;
            break;
        }
        if (code != kRkKeySequence[kRkKeySequenceLength - 1]) {
            p = 0;
            break;
        }
    }
    keySequencePos = static_cast<std::int32_t>(p);
    if (p == kRkKeySequenceLength)
        hiddenMode = 1;
}

void RkWorld::matchButtonSequences() {
    if (hiddenMode == 0)
        return;
    const std::uint16_t b = pads[0].raw;
    if (b == static_cast<std::uint16_t>(lastPadButtons))
        return;
    lastPadButtons = static_cast<std::int16_t>(b);
    if (b == 0)
        return;
    for (std::size_t k = 0; k < kRkButtonSequenceCount; ++k) {
        std::uint8_t q = buttonSequencePos[k];
        const std::uint8_t before = q;
        // Codes 5..7 (positions 4..6) are per sequence.
        const bool tailMatches = q >= kRkSequenceCommonCodes && q < kRkButtonSequenceLength &&
                                 kRkButtonSequenceTails[k][q - kRkSequenceCommonCodes] == b;
        if (b == kRkSequenceFirstButton && q < kRkSequenceCommonCodes)
            ++q;
        else if (tailMatches)
            ++q;
        else
            q = 0;
        buttonSequencePos[k] = q;
        if (q == kRkButtonSequenceLength && before != q)
            applyButtonSequence(*this, k);
    }
}

}  // namespace tn::game
