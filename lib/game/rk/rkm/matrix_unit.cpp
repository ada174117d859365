/*
 * Models the registers of a fixed-point matrix unit: load copies a matrix row by row into a
 * 9-entry register, and each operation sets input, acc and result, so callers may read those
 * fields afterwards.
 */
#include "game/rk/rkm/matrix_unit.h"

#include <algorithm>

#include "game/fixed.h"

namespace tn::game::rkm {

void MatrixUnit::load(std::array<std::int32_t, 9>& reg, const MATRIX& m) {
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c)
            reg[3 * r + c] = m.m[r][c];
    }
}

Vec16 MatrixUnit::low16() const {
    return {trunc16(acc[0]), trunc16(acc[1]), trunc16(acc[2])};
}

Vec16 MatrixUnit::transform(const std::array<std::int32_t, 9>& reg, Vec16 v, bool perTerm) {
    input = {v[0], v[1], v[2]};
    for (std::size_t r = 0; r < 3; ++r) {
        if (perTerm) {
            std::int32_t sum = 0;
            // Each product is shifted by 12 before adding, so small terms vanish: row (1,1,0) on
            // input (2048,2048,0) gives 0 here, but 4096 >> 12 = 1 in the 64-bit path.
            for (std::size_t c = 0; c < 3; ++c)
                sum = wrapAdd(sum, wrapMul(reg[3 * r + c], input[c]) >> 12);
            acc[r] = sum;
        } else {
            std::int64_t sum = 0;
            for (std::size_t c = 0; c < 3; ++c)
                sum += std::int64_t{reg[3 * r + c]} * input[c];
            acc[r] = wrap32(sum) >> 12;
        }
    }
    result = acc;
    return low16();
}

Vec16 MatrixUnit::square(Vec16 v) {
    input = {v[0], v[1], v[2]};
    for (std::size_t a = 0; a < 3; ++a) {
        acc[a] = input[a] * input[a];
        // acc keeps the full square (at most 0x8000² = 2^30); only result saturates.
        result[a] = std::min(acc[a], 0x7fff);
    }
    return low16();
}

Vec16 MatrixUnit::outerProduct(Vec16 first, Vec16 v) {
    matrixA[0] = first[0];
    matrixA[4] = first[1];
    matrixA[8] = first[2];
    input = {v[0], v[1], v[2]};
    // The cross product uses matrixA's diagonal, just overwritten; A's other entries stay as
    // loaded.
    const std::int32_t dx = matrixA[0], dy = matrixA[4], dz = matrixA[8];
    acc = {wrapSub(wrapMul(dy, input[2]), wrapMul(dz, input[1])),
           wrapSub(wrapMul(dz, input[0]), wrapMul(dx, input[2])),
           wrapSub(wrapMul(dx, input[1]), wrapMul(dy, input[0]))};
    for (std::size_t a = 0; a < 3; ++a)
        result[a] = std::clamp(acc[a], -0x8000, 0x7fff);
    return low16();
}

Vec16 MatrixUnit::storeDifference(Vec32 d) {
    for (std::size_t a = 0; a < 3; ++a)
        result[a] = std::clamp(d[a], -0x8000, 0x7fff);
    // Returns the saturated result rather than acc's low bits; acc is left unchanged.
    return {static_cast<std::int16_t>(result[0]), static_cast<std::int16_t>(result[1]),
            static_cast<std::int16_t>(result[2])};
}

}  // namespace tn::game::rkm
