#pragma once
// Small value rules of the state records shared by the class routines and the
// state motion: variable references, signed 12-bit angles and easing.
#include <cstdint>

#include "game/rk/save_data.h"

namespace tn::game {

// A state field is used as it stands unless it is positive with any of bits
// 0x6000: then it names a signed byte of the variable bank at its low 13 bits.
// Those reach 8191 in a 1024-byte bank, so the read goes through the bank's
// bounded accessor (0 past it).
inline std::int32_t resolveStateValue(const RkVarBank& bank, std::int32_t value) {
    if (value > 0 && (value & 0x6000) != 0)
        return static_cast<std::int8_t>(bank.get(static_cast<std::size_t>(value & 0x1fff)));
    return value;
}

// The low 12 bits of an angle taken into -2048..2047.
constexpr std::int32_t signedAngle(std::int32_t v) {
    return ((v & 0xfff) ^ 0x800) - 0x800;
}

// The low 12 bits taken into -2047..2048 (values above 2048 lose 4096).
constexpr std::int32_t halfTurnRange(std::int32_t v) {
    const std::int32_t a = v & 0xfff;
    return a > 2048 ? a - 4096 : a;
}

// v moved toward 0 by `by`, never past it.
constexpr std::int32_t towardZero(std::int32_t v, std::int32_t by) {
    if (v > 0)
        return v > by ? v - by : 0;
    return v < -by ? v + by : 0;
}

}  // namespace tn::game
