#pragma once
// Line, segment and capsule primitives of the movement mathematics.
//
// Line A runs through the origin along u; line or segment B starts at w and
// runs along v (its parameter s holds 4096 at w + v). A capsule is a segment
// with a radius; two capsules are tested as their axes with the sum of their
// radii. Times hold 4096 = the whole motion, normals 1.0 = 0x4000 where a
// routine scales them. The swept tests report a SweepResult code.
//
// Zero divisors (each reachable only through rounding or degenerate input):
// a squared distance over a divisor shifted to 0 is the largest 32-bit value
// (the shapes count as far apart); a line parameter over a divisor halved to
// 0 is the largest 32-bit value (beyond the segment's end, so every caller
// clamps it); a normal over a zero radius has 0 on every axis.
#include <climits>
#include <cstdint>

#include "game/rk/rkm/records.h"
#include "game/rk/rkm/sphere.h"

namespace tn::game::rkm {

inline constexpr std::int32_t kFarSquared = INT32_MAX;

// Squared distance of point a from the line through the origin along d
// (d is never 0 from the callers).
std::int32_t pointLineDistSq(Vec16 a, Vec16 d);

struct LinePoint {
    std::int32_t s = 0;  // parameter on line B, 4096 = w + v; not clamped
    Vec16 p{};           // w + s·v
    bool notParallel = false;
};
LinePoint closestOnLines(Vec16 u, Vec16 v, Vec16 w);

struct Separation {
    Vec16 e{};  // from segment A's closest point to segment B's
    std::int32_t distSq = 0;
};
Separation segmentSeparation(Vec16 u, Vec16 v, Vec16 w);

struct CapsulePush {
    bool overlap = false;
    Vec16 push{};
    Vec16 direction{};
};
CapsulePush capsuleOverlap(Vec16 u, Vec16 v, Vec16 w, std::int32_t radiusSum);

struct LineDistance {
    std::int32_t distance = 0;
    Vec32 cross{};                  // u × v, 32-bit
    Vec32 normal{};                 // the reduced common normal (not parallel)
    std::int32_t normalLength = 0;  // its rounded length; 0 for parallel lines
    int shift = 0;                  // the reduction's shift
};
LineDistance lineLineDistance(Vec16 u, Vec16 v, Vec16 w);

// Line B (w + t·v) moving by m against line A (through the origin along u).
SweepHit sweepLineLine(Vec16 u, Vec16 v, Vec16 w, Vec16 m, std::int32_t radius);

// Capsule 2 (from w along v) moving by m against capsule 1 (from the origin
// along u); radius sum R, largest time allowed T.
ShapeHit sweepCapsuleCapsule(Vec16 u, Vec16 v, Vec16 w, Vec16 m, std::int16_t radiusSum, std::int16_t limit);

}  // namespace tn::game::rkm
