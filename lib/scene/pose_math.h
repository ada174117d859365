#pragma once
// Fixed-point-to-float pose mathematics: 3 x 3 single-precision matrices,
// row-major (element (r, c) at 3r + c), applied to column vectors (p' = M p + t).
// Angles are 4096 per turn, scale factors 4096 = 1.0.
#include <array>
#include <cstdint>

namespace tn {

using Mat3 = std::array<float, 9>;
using Point3 = std::array<float, 3>;
using Angles16 = std::array<std::int16_t, 3>;  // instance angles x, y, z (4096 per turn)
using Scales = std::array<std::int32_t, 3>;    // scale factors x, y, z (4096 = 1.0)

inline constexpr Mat3 kIdentity3 = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Scales kUnitScale = {4096, 4096, 4096};

// The world transform of a pose node, and the form of an instance's root transform.
struct NodeTransform {
    Mat3 m = kIdentity3;
    Point3 t{};
};

// Radians of a 4096-per-turn angle: ((float)a + (float)a) * 3.1415927 * 1/4096 in floats.
float angleRadians(std::int32_t a);

// Rx * Ry * Rz * diag(scale / 4096).
Mat3 rotationScaleMatrix(const std::array<std::int32_t, 3>& angles, const std::array<std::int32_t, 3>& scale);
Mat3 rotationScaleMatrix16(const Angles16& angles, const Scales& scale);

// A * B.
Mat3 composeTransforms(const Mat3& a, const Mat3& b);

// Unit quaternion (w, x, y, z) of a rotation matrix.
std::array<float, 4> quaternionFromMatrix(const Mat3& m);

// Splits m into a rotation (normalised columns) and three column lengths; false
// for a degenerate column (lengths below 0.0001) or a mirroring matrix.
bool extractScale(const Mat3& m, Mat3& normalised, std::array<float, 3>& lengths);

// The scaled-away test of a node's world matrix (see pose_math.cpp).
bool scaledAway(const Mat3& m);

}  // namespace tn
