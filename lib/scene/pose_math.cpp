/*
 * Turns fixed-point angles and scales into float matrices and splits matrices back apart. Angles
 * and scales become Rx*Ry*Rz*diag(scale), and composeTransforms multiplies two such matrices.
 * quaternionFromMatrix and extractScale recover a rotation and column lengths from a matrix for
 * interpolation. scaledAway tests whether a world matrix rounds to nearly nothing at 4096 scale.
 */
#include "scene/pose_math.h"

#include <cmath>

namespace tn {

namespace {
constexpr float kPi = 3.1415927f;
constexpr float kAngleUnit = 0.000244140625f;  // 1/4096
}  // namespace

// a = 1024 gives 2048 * pi / 4096 = pi / 2.
float angleRadians(std::int32_t a) {
    const float f = static_cast<float>(a);
    return (f + f) * kPi * kAngleUnit;
}

namespace {

// Rx * Ry * Rz * diag(k) written out; column j of the rotation scaled by k[j].
Mat3 rotationScale(float ax, float ay, float az, std::int32_t scx, std::int32_t scy, std::int32_t scz) {
    const float sx = std::sin(ax), cx = std::cos(ax);
    const float sy = std::sin(ay), cy = std::cos(ay);
    const float sz = std::sin(az), cz = std::cos(az);
    // The same 1/4096 factor makes scale 4096 exactly 1.0.
    const float kx = static_cast<float>(scx) * kAngleUnit;
    const float ky = static_cast<float>(scy) * kAngleUnit;
    const float kz = static_cast<float>(scz) * kAngleUnit;
    Mat3 m;
    m[0] = cy * cz * kx;
    m[1] = -cy * sz * ky;
    m[2] = sy * kz;
    m[3] = (cx * sz + sx * sy * cz) * kx;
    m[4] = (cx * cz - sx * sy * sz) * ky;
    m[5] = -sx * cy * kz;
    m[6] = (sx * sz - cx * sy * cz) * kx;
    m[7] = (sx * cz + cx * sy * sz) * ky;
    m[8] = cx * cy * kz;
    return m;
}

}  // namespace

Mat3 rotationScaleMatrix(const std::array<std::int32_t, 3>& angles,
                         const std::array<std::int32_t, 3>& scale) {
    return rotationScale(angleRadians(angles[0]), angleRadians(angles[1]), angleRadians(angles[2]), scale[0],
                         scale[1], scale[2]);
}

Mat3 rotationScaleMatrix16(const Angles16& angles, const Scales& scale) {
    return rotationScaleMatrix({angles[0], angles[1], angles[2]}, scale);
}

Mat3 composeTransforms(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Element (i, j) is row i of a dotted with column j of b.
            r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
        }
    }
    return r;
}

std::array<float, 4> quaternionFromMatrix(const Mat3& m) {
    const float m00 = m[0], m01 = m[1], m02 = m[2];
    const float m10 = m[3], m11 = m[4], m12 = m[5];
    const float m20 = m[6], m21 = m[7], m22 = m[8];
    const float trace = m00 + m11 + m22;
    // Each branch divides by s, so the branch is picked where the square-root argument is large
    // and s stays away from zero.
    if (trace > 0.0f) {
        const float s = 2.0f * std::sqrt(trace + 1.0f);
        return {s / 4.0f, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    }
    if (m00 > m11 && m00 > m22) {
        const float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
        return {(m21 - m12) / s, s / 4.0f, (m01 + m10) / s, (m02 + m20) / s};
    }
    if (m11 > m22) {
        const float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
        return {(m02 - m20) / s, (m01 + m10) / s, s / 4.0f, (m12 + m21) / s};
    }
    const float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
    return {(m10 - m01) / s, (m02 + m20) / s, (m12 + m21) / s, s / 4.0f};
}

bool extractScale(const Mat3& m, Mat3& normalised, std::array<float, 3>& lengths) {
    for (int j = 0; j < 3; ++j) {
        // Scale sits in the columns (rotationScale multiplies column j by k[j]), so column lengths
        // recover it.
        const float len = std::sqrt(m[j] * m[j] + m[3 + j] * m[3 + j] + m[6 + j] * m[6 + j]);
        lengths[j] = len;
        if (len < 0.0001f)
            return false;
        normalised[j] = m[j] / len;
        normalised[3 + j] = m[3 + j] / len;
        normalised[6 + j] = m[6 + j] / len;
    }
    const Mat3& n = normalised;
    const float det = n[0] * (n[4] * n[8] - n[5] * n[7]) - n[1] * (n[3] * n[8] - n[5] * n[6]) +
                      n[2] * (n[3] * n[7] - n[4] * n[6]);
    // A negative determinant is a mirror, which no unit quaternion can represent.
    return det > 0.0f;
}

bool scaledAway(const Mat3& m) {
    // lroundf of a NaN or huge value is unspecified; such an element is simply not 0.
    for (int k = 0; k < 8; ++k) {
        const float v = 4096.0f * m[k];
        if (!(std::fabs(v) < 0.5f))
            return false;
    }
    // For example, m[8] = 0.05 gives 204.8, which still counts as scaled away.
    const float v22 = 4096.0f * m[8];
    // lroundf(v22) taken as unsigned is at most 255: v22 rounds to 0..255.
    return v22 > -0.5f && v22 < 255.5f;
}

}  // namespace tn
