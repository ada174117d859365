#pragma once
// Integer arithmetic of the worlds, as the games did it.
//
// The original code works in 32-bit registers: sums and products wrap modulo
// 2^32, values stored into 16-bit fields keep their low 16 bits, and a product
// with a factor where 1.0 = 4096 (sines, cosines, scales, matrix entries) is
// brought back with an arithmetic shift right by 12, which rounds toward minus
// infinity (an integer division by 4096 would round toward zero and differ for
// negative products). Signed overflow is undefined in C++, so every wrapping
// operation goes through unsigned arithmetic here; world code uses these and
// never hand-rolls them.
#include <cstdint>

namespace tn::game {

// The low 16 bits of v, read as a signed value (a store into a 16-bit field).
constexpr std::int16_t trunc16(std::int64_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(v)));
}

// The low 32 bits of v, read as a signed value.
constexpr std::int32_t wrap32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// Sums, differences and products modulo 2^32.
constexpr std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapNeg(std::int32_t a) {
    return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
}
// a << n with the bits shifted out of 32 lost (n in 0..31).
constexpr std::int32_t wrapShl(std::int32_t a, unsigned n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (n & 31u));
}

// Arithmetic shift right by 12: the fixed-point scale-back, toward minus
// infinity ((-1 * 4095) >> 12 is -1, not 0).
constexpr std::int32_t shr12(std::int32_t v) {
    return v >> 12;
}
constexpr std::int64_t shr12(std::int64_t v) {
    return v >> 12;
}

// (a × b) >> 12 with the product in wrapping 32 bits, as the games computed it.
constexpr std::int32_t mul12(std::int32_t a, std::int32_t b) {
    return wrapMul(a, b) >> 12;
}

// (a × b) >> 12 with the product in 64 bits: for code that must not wrap where
// the games' values never grew large enough to (far points, long moves). It
// equals mul12 whenever the 32-bit product did not overflow.
constexpr std::int64_t mul12Wide(std::int64_t a, std::int64_t b) {
    return (a * b) >> 12;
}

}  // namespace tn::game
