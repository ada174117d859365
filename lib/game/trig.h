#pragma once
// Angles and trigonometry shared by both worlds.
//
// An angle counts 4096 units per turn; only its low 12 bits select a
// direction. In the ground plane angle a faces (x = sin a, z = cos a): 0 faces
// +z, 1024 +x, 2048 -z, 3072 -x. Sines and cosines come from two 4096-entry
// tables with 1.0 = 4096; a product with an entry is scaled back with
// shr12/mul12 (fixed.h).
#include <array>
#include <cstdint>

namespace tn::game {

inline constexpr int kAngleSteps = 4096;
inline constexpr std::int32_t kAngleMask = 0xfff;

// Entry i is 4096 × cos(2πi/4096) (resp. sin), computed in double precision and
// truncated toward zero: cos 0 = 4096, cos 512 = 2896, cos 1024 = 0,
// sin 4095 = -6. Every entry fits in 16 bits. The tables are filled during
// static initialisation; no static initialiser of the library reads them.
extern const std::array<std::int32_t, kAngleSteps> cosTable;
extern const std::array<std::int32_t, kAngleSteps> sinTable;

// The table entries of an angle (any value: it is reduced with & 0xfff, so -1
// and 4095 read the same entry).
inline std::int32_t cosOf(std::int32_t angle) {
    return cosTable[static_cast<std::size_t>(angle & kAngleMask)];
}
// The cosine looked up at the angle's absolute value, as the second game's
// geometry code does (the table truncates, so it is not exactly symmetric).
inline std::int32_t cosAtAbs(std::int32_t angle) {
    const std::int64_t a = angle;
    return cosOf(static_cast<std::int32_t>((a < 0 ? -a : a) & kAngleMask));
}
inline std::int32_t sinOf(std::int32_t angle) {
    return sinTable[static_cast<std::size_t>(angle & kAngleMask)];
}

// The direction of the delta (a, b) in angle units: atan2(a, b) × 2048/π in
// double precision, rounded to nearest with ties to even. Callers pass
// (Δx, Δz). The result lies in -2048..2048 and is not wrapped; (0, 0) gives 0
// and (0, -1) gives 2048.
int angleFromDelta(int a, int b);

}  // namespace tn::game
