#pragma once
// Rotations shared by the player and the actors: 3 × 3 matrices with 16-bit
// entries where 4096 = 1.0, every product shifted back by 12 and truncated
// to 16 bits as it is formed, as the games computed them.
#include <array>
#include <cstdint>

#include "game/fixed.h"
#include "game/v3.h"

namespace tn::game {

using OrlMatrix16 = std::array<std::int16_t, 9>;

// Rz(az)·Ry(ay)·Rx(ax), row-major.
OrlMatrix16 rotationZYX(std::int32_t ax, std::int32_t ay, std::int32_t az);

// Rx(ax)·Ry(ay)·Rz(az): the orientation matrix of angles as the player and
// platform code builds it, row-major.
OrlMatrix16 anglesMatrix(std::int32_t ax, std::int32_t ay, std::int32_t az);

// M·v with v's components taken as 16-bit values; each row sum (wrapping
// 32 bits) shifted right by 12. The results are 32-bit.
V3 applyMatrix(const OrlMatrix16& m, V3 v);

// Turns (x, z) about the vertical axis: ((cos·x + sin·z) >> 12, y as i16,
// (cos·z − sin·x) >> 12) with x, y and z taken as 16-bit values.
V3 rotateAboutY(std::int32_t angle, std::int32_t x, std::int32_t y, std::int32_t z);

// (a·b + c·d) >> 12 in wrapping 32 bits: the rotation step of the range and
// push-out tests.
constexpr std::int32_t rotSum12(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b) +
                                     static_cast<std::uint32_t>(c) * static_cast<std::uint32_t>(d)) >>
           12;
}

// dx² + dz² of the 16-bit truncations, each square wrapping in 32 bits: the
// reach test of the blocking and solid-actor passes.
inline std::uint32_t squareSum16(std::int32_t dx, std::int32_t dz) {
    const std::int32_t x = trunc16(dx), z = trunc16(dz);
    return static_cast<std::uint32_t>(x * x) + static_cast<std::uint32_t>(z * z);
}

// (a·b) >> 12 truncated to 16 bits.
inline std::int16_t p12(std::int32_t a, std::int32_t b) {
    return trunc16(mul12(a, b));
}

}  // namespace tn::game
