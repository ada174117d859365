#pragma once
// How actor programs address the world's two byte banks. Every index a
// program supplies is a 16-bit operand from level data, so each access goes
// through the banks' bounded accessors and answers "not valid" instead of
// reaching past them.
//
//   variable bank  V(x): byte x, 0 <= x <= 1023
//   save bank      G(x): save byte x + 88, 0 <= x <= 679
//   save counters  C(x): for an even x <= 48 a u16 in save bytes x + 88, x + 89
//   save flag bits bit n (0 <= n <= 1511): bit n % 8 of save byte 500 + n / 8
#include <cstddef>
#include <cstdint>
#include <optional>

#include "game/rk/save_data.h"

namespace tn::game {

inline constexpr std::uint32_t kRkLastCounter = 48;
inline constexpr std::uint32_t kRkSaveFlagCount = 1512;

inline bool varValid(std::uint32_t x) {
    return x < kRkVarBankSize;
}
inline bool bankValid(std::uint32_t x) {
    return x < kRkSaveBankSize;
}
// An even index up to 48 names a 16-bit counter rather than a byte.
inline bool isCounter(std::uint32_t x) {
    return x <= kRkLastCounter && (x & 1u) == 0;
}
inline std::uint16_t counterAt(const RkSaveData& save, std::uint32_t x) {
    return save.u16At(kRkSaveBankStart + x);
}
inline void setCounterAt(RkSaveData& save, std::uint32_t x, std::uint16_t value) {
    save.setU16At(kRkSaveBankStart + x, value);
}
// The save value at x: C(x) for a counter index, else the byte G(x); none
// past the bank.
inline std::optional<std::uint16_t> saveValue(const RkSaveData& save, std::uint32_t x) {
    if (!bankValid(x))
        return std::nullopt;
    return isCounter(x) ? counterAt(save, x) : save.bankByte(x);
}
// Writes the save value at x (a counter or a byte, the byte keeping the low
// eight bits); nothing past the bank.
inline void setSaveValue(RkSaveData& save, std::uint32_t x, std::uint32_t value) {
    if (!bankValid(x))
        return;
    if (isCounter(x))
        setCounterAt(save, x, static_cast<std::uint16_t>(value));
    else
        save.setBankByte(x, static_cast<std::uint8_t>(value));
}
inline bool saveFlag(const RkSaveData& save, std::uint32_t n) {
    return n < kRkSaveFlagCount && ((save[kRkSaveFlagBits + n / 8] >> (n % 8)) & 1u) != 0;
}
inline void setSaveFlag(RkSaveData& save, std::uint32_t n, bool on) {
    if (n >= kRkSaveFlagCount)
        return;
    const auto bit = static_cast<std::uint8_t>(1u << (n % 8));
    std::uint8_t& b = save[kRkSaveFlagBits + n / 8];
    b = static_cast<std::uint8_t>(on ? (b | bit) : (b & ~bit));
}

}  // namespace tn::game
