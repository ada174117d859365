#pragma once
// Zone and screen tests of the second world: the visible-zone list that the
// zone pass writes for the next actor pass, and the camera frame both passes
// project points with.
#include <array>
#include <cstdint>
#include <utility>

#include "game/v3.h"

namespace tn::game {

inline constexpr std::size_t kVisibleZoneCount = 16;

// One entry of the visible-zone list: a zone number (-1 empty) and the
// rectangle on the 640 × 480 screen (centred on 0, y down) through which the
// zone was first seen.
struct VisibleZone {
    std::int16_t zone = 0;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The viewer's frame in doubles: eye, unit forward, right and up vectors and
// the two view-factor scales.
struct RkViewFrame {
    V3 eye;
    std::array<double, 3> f{0, 0, 1}, r{1, 0, 0}, u{0, 1, 0};
    double kx = 1, ky = 1;
};

// Builds the frame looking from `eye` at `target` (forward (0, 0, 1) when the
// two coincide) with the world's view factors.
RkViewFrame makeViewFrame(V3 eye, V3 target, const std::array<double, 2>& viewFactors);

// A point in the frame's camera space before any truncation: depth z along
// the forward vector, x along the right vector times kx, y along the up
// vector times ky.
struct RkCameraPoint {
    double x = 0, y = 0, z = 0;
};
RkCameraPoint toCamera(const RkViewFrame& frame, V3 point);

// Screen position of a camera-space point (y before the 2560/4096 factor):
// x and y truncated and clamped to 16 bits, divided by the depth term
// w = z + 1 (z ≥ 0) or −z, and clamped to -1024..1023.
std::pair<std::int16_t, std::int16_t> projectToScreen(double x, double y, double z);

}  // namespace tn::game
