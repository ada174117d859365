#pragma once
// The second game's 768-byte block of options and progress, exchanged with
// the engine between levels. The world keeps its own copy; scripts see the
// bytes from 88 on as their save bank (680 bytes, indexes 0..679).
//
//   0        level number
//   24..31   pad-1 direction masks (four u16)     64..71  pad-2 direction masks
//   32..47   pad-1 button map (eight u16)         72..87  pad-2 button map
//   88..137  25 u16 script counters (88..89: health the HUD shows)
//   147      language 0..6        149, 150  button presets of pad 1 and pad 2
//   152      music byte           153       1 when the world got no save block
//   160      lives                164       option bits
//   165, 166 the players' health  500..688  1512 save flag bits
#include <array>
#include <cstddef>
#include <cstdint>

#include "data/endian.h"

namespace tn::game {

inline constexpr std::size_t kRkSaveSize = 768;
inline constexpr std::size_t kRkSaveBankStart = 88;
inline constexpr std::size_t kRkSaveBankSize = kRkSaveSize - kRkSaveBankStart;  // 680

inline constexpr std::size_t kRkSaveLevel = 0;
inline constexpr std::size_t kRkSaveDirectionsP1 = 24;
inline constexpr std::size_t kRkSaveButtonMapP1 = 32;
inline constexpr std::size_t kRkSaveDirectionsP2 = 64;
inline constexpr std::size_t kRkSaveButtonMapP2 = 72;
inline constexpr std::size_t kRkSaveLanguage = 147;
inline constexpr std::size_t kRkSaveTickMark = 148;
inline constexpr std::size_t kRkSavePresetP1 = 149;
inline constexpr std::size_t kRkSavePresetP2 = 150;
inline constexpr std::size_t kRkSaveMusic = 152;
inline constexpr std::size_t kRkSaveFresh = 153;
inline constexpr std::size_t kRkSaveTransitionTimer = 159;  // also lifts closed text boxes while set
inline constexpr std::size_t kRkSaveLives = 160;
inline constexpr std::size_t kRkSavePlayerDown = 162;  // 0x1, 0x2: player 1 or 2 is down; option bits
inline constexpr std::size_t kRkSaveOptions = 164;
// Bits of the options byte.
inline constexpr std::uint8_t kRkOptionTwoPads = 0x02;      // player control: both pads drive
inline constexpr std::uint8_t kRkOptionVork = 0x04;         // Vork is under control
inline constexpr std::uint8_t kRkOptionSwitchLatch = 0x08;  // player control: switch button held
inline constexpr std::uint8_t kRkOptionSecondPad = 0x10;    // the second pad is in use
inline constexpr std::uint8_t kRkOptionSummonLatch = 0x20;  // player control: summon button held
inline constexpr std::size_t kRkSaveHealthP1 = 165;
inline constexpr std::size_t kRkSaveHealthP2 = 166;
inline constexpr std::size_t kRkSaveFlagBits = 500;

struct RkSaveData {
    std::array<std::uint8_t, kRkSaveSize> bytes{};

    std::uint8_t& operator[](std::size_t i) { return bytes[i]; }
    std::uint8_t operator[](std::size_t i) const { return bytes[i]; }

    // The save bank as scripts address it: index 0 is byte 88. An index past
    // the block reads 0 and a write there is ignored, so every caller can pass
    // a masked script value unchecked.
    std::uint8_t bankByte(std::size_t index) const {
        return index < kRkSaveBankSize ? bytes[kRkSaveBankStart + index] : 0;
    }
    void setBankByte(std::size_t index, std::uint8_t value) {
        if (index < kRkSaveBankSize)
            bytes[kRkSaveBankStart + index] = value;
    }

    std::uint16_t u16At(std::size_t offset) const {
        if (offset >= kRkSaveSize - 1)
            return 0;
        return loadU16LE(bytes.data() + offset);
    }
    void setU16At(std::size_t offset, std::uint16_t value) {
        if (offset >= kRkSaveSize - 1)
            return;
        storeU16LE(bytes.data() + offset, value);
    }
};
static_assert(sizeof(RkSaveData) == kRkSaveSize);

// The script variable bank (1024 bytes). Byte 9 is the pause state, byte 34
// the music state, bytes 510..511 the running actor's local word. Scripts
// mask indexes with 0x1fff, so reads past the bank answer 0 and writes there
// are dropped rather than trusted.
inline constexpr std::size_t kRkVarBankSize = 1024;
inline constexpr std::size_t kRkVarPauseState = 9;
inline constexpr std::size_t kRkVarMusicState = 34;
inline constexpr std::size_t kRkVarLocalWord = 510;

struct RkVarBank {
    std::array<std::uint8_t, kRkVarBankSize> bytes{};

    std::uint8_t operator[](std::size_t i) const { return i < kRkVarBankSize ? bytes[i] : 0; }
    std::uint8_t get(std::size_t i) const { return i < kRkVarBankSize ? bytes[i] : 0; }
    void set(std::size_t i, std::uint8_t value) {
        if (i < kRkVarBankSize)
            bytes[i] = value;
    }
    std::uint16_t localWord() const { return loadU16LE(bytes.data() + kRkVarLocalWord); }
    void setLocalWord(std::uint16_t value) { storeU16LE(bytes.data() + kRkVarLocalWord, value); }
};
static_assert(sizeof(RkVarBank) == kRkVarBankSize);

}  // namespace tn::game
