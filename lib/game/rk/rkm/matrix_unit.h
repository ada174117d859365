#pragma once
// The matrix unit: a few registers and the vector operations the movement
// mathematics runs on them. A value, not module-wide state: a sweep owns one.
//   transform   acc[r] = (64-bit sum of row r × input, cut to 32 bits) >> 12
//   per term    acc[r] = sum of (32-bit product >> 12)
//   square      acc = (x², y², z²), result saturated to 0..0x7fff
//   outer       acc = diagonal of A × input (cross product, no shift),
//               result saturated to −0x8000..0x7fff
// Every operation returns the low 16 bits of acc.
#include <array>
#include <cstdint>

#include "game/rk/rkm/records.h"

namespace tn::game::rkm {

struct MatrixUnit {
    Vec32 result{};
    Vec32 acc{};
    std::array<std::int32_t, 9> matrixA{};
    std::array<std::int32_t, 9> matrixB{};
    std::array<std::int32_t, 9> matrixC{};
    Vec32 input{};

    void loadA(const MATRIX& m) { load(matrixA, m); }
    void loadB(const MATRIX& m) { load(matrixB, m); }
    void loadC(const MATRIX& m) { load(matrixC, m); }

    Vec16 transformA(Vec16 v) { return transform(matrixA, v, false); }
    Vec16 transformB(Vec16 v) { return transform(matrixB, v, false); }
    Vec16 transformC(Vec16 v) { return transform(matrixC, v, false); }
    Vec16 transformAPerTerm(Vec16 v) { return transform(matrixA, v, true); }
    Vec16 square(Vec16 v);
    // Loads the diagonal of A with `first`, then first × v.
    Vec16 outerProduct(Vec16 first, Vec16 v);
    // result = d saturated to 16 bits; returns it.
    Vec16 storeDifference(Vec32 d);

  private:
    static void load(std::array<std::int32_t, 9>& reg, const MATRIX& m);
    Vec16 transform(const std::array<std::int32_t, 9>& reg, Vec16 v, bool perTerm);
    Vec16 low16() const;
};

}  // namespace tn::game::rkm
