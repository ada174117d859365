#pragma once
// Vector arithmetic of the segment, capsule, box and polygon routines: 16-bit
// vectors widened to wrapping 32-bit components, so that the formulas read as
// the original computed them (products and sums modulo 2^32, arithmetic
// shifts, truncating division, stores keeping the low 16 bits).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "game/fixed.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/rkm/records.h"
#include "game/rk/rkm/wrap_int.h"

namespace tn::game::rkm::vec {

struct V {
    W32 x, y, z;

    W32& operator[](std::size_t a) { return a == 0 ? x : (a == 1 ? y : z); }
    W32 operator[](std::size_t a) const { return a == 0 ? x : (a == 1 ? y : z); }
    bool isZero() const { return x == 0 && y == 0 && z == 0; }
};

inline V widen(Vec16 v) {
    return {v[0], v[1], v[2]};
}
inline V widen(const Vec32& v) {
    return {v[0], v[1], v[2]};
}
inline Vec16 narrow(const V& v) {
    return {v.x.low16(), v.y.low16(), v.z.low16()};
}
inline Vec32 wide32(const V& v) {
    return {v.x.v, v.y.v, v.z.v};
}
inline W32 dot(const V& a, const V& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline W32 dot(Vec16 a, Vec16 b) {
    return dot(widen(a), widen(b));
}
// The matrix unit's outer product: first × second, 32-bit, no shift.
inline V cross(const V& a, const V& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline V cross(Vec16 a, Vec16 b) {
    return cross(widen(a), widen(b));
}
inline V operator+(const V& a, const V& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V operator-(const V& a, const V& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V operator-(const V& a) {
    return {-a.x, -a.y, -a.z};
}
inline V operator*(const V& a, W32 s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline V operator>>(const V& a, int k) {
    return {a.x >> k, a.y >> k, a.z >> k};
}
// (c + 2^(k−1)) >> k per component, c itself when k is 0.
inline V roundedShift(const V& a, int k) {
    if (k <= 0)
        return a;
    const W32 half = W32(1) << (k - 1);
    return {(a.x + half) >> k, (a.y + half) >> k, (a.z + half) >> k};
}

// x >> s rounded away from zero: (x > 0 ? x + 2^s − 1 : x) >> s.
inline W32 awayFromZero(W32 x, int s) {
    return (x > 0 ? x + ((W32(1) << s) - 1) : x) >> s;
}

// Component sums and differences of 16-bit vectors, wrapped to 16 bits.
inline Vec16 add16(Vec16 a, Vec16 b) {
    return {trunc16(a[0] + b[0]), trunc16(a[1] + b[1]), trunc16(a[2] + b[2])};
}
inline Vec16 sub16(Vec16 a, Vec16 b) {
    return {trunc16(a[0] - b[0]), trunc16(a[1] - b[1]), trunc16(a[2] - b[2])};
}
// The same held at the 16-bit limits instead of wrapped (for velocities,
// whose wrapped sum would point the other way).
inline Vec16 addSat16(Vec16 a, Vec16 b) {
    return {saturate16(a[0] + b[0]), saturate16(a[1] + b[1]), saturate16(a[2] + b[2])};
}
inline Vec16 subSat16(Vec16 a, Vec16 b) {
    return {saturate16(a[0] - b[0]), saturate16(a[1] - b[1]), saturate16(a[2] - b[2])};
}
inline Vec16 neg16(Vec16 a) {
    return {trunc16(-a[0]), trunc16(-a[1]), trunc16(-a[2])};
}

// A motion worked out wider than 16 bits (a slide, a projection, a
// response), stored as the game stores it: the low 16 bits of each
// component wherever all three fit, which is the game's value bit for bit.
// A motion that does not fit is the one the game wrapped to the opposite
// sign (a slide of (20308, 0, 35538) along a pillar's edge became
// (20308, 0, −29998), and the walker went back the way it came): it is held
// along its own direction instead, its largest component at the limit and
// the others scaled with it (truncated toward zero), so that it keeps the
// plane or line it was projected on.
inline Vec16 holdAlong16(std::int64_t x, std::int64_t y, std::int64_t z) {
    const auto fits = [](std::int64_t c) { return c >= INT16_MIN && c <= INT16_MAX; };
    if (fits(x) && fits(y) && fits(z))
        return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z)};
    const std::int64_t m = std::max({x < 0 ? -x : x, y < 0 ? -y : y, z < 0 ? -z : z});
    const auto one = [m](std::int64_t c) { return static_cast<std::int16_t>(c * INT16_MAX / m); };
    return {one(x), one(y), one(z)};
}
inline Vec16 holdAlong16(const V& v) {
    return holdAlong16(v.x.v, v.y.v, v.z.v);
}

// A motion `full` from `from` whose end the 16-bit coordinates cannot hold
// (an end past ±32,767 wraps to the far side of the coordinates, where the
// polygon tests see it behind every wall): `full` and the motion it was
// scaled from, `motion`, are cut along their own direction to the longest
// part whose end fits (the axis that runs out first ends at the limit, the
// others are scaled with it and truncated toward zero). An end that fits
// changes nothing. Both are cut alike so that the solver's time keeps its
// meaning: `full` stays the motion times the time left.
inline void holdEndAlong16(Vec16 from, Vec16& full, Vec16& motion) {
    std::int64_t num = 1, den = 1;  // the part kept, num / den
    for (std::size_t a = 0; a < 3; ++a) {
        const std::int64_t end = std::int64_t{from[a]} + full[a];
        std::int64_t room = 0, run = 0;
        if (end > INT16_MAX) {
            room = INT16_MAX - from[a];
            run = full[a];
        } else if (end < INT16_MIN) {
            room = from[a] - std::int64_t{INT16_MIN};
            run = -std::int64_t{full[a]};
        } else {
            continue;
        }
        if (room * den < num * run) {
            num = room;
            den = run;
        }
    }
    if (num == den)
        return;
    for (std::size_t a = 0; a < 3; ++a) {
        full[a] = static_cast<std::int16_t>(std::int64_t{full[a]} * num / den);
        motion[a] = static_cast<std::int16_t>(std::int64_t{motion[a]} * num / den);
    }
}

// The same for an end that no motion was scaled to (a catch's place moved
// by a carried offset): `full` alone is cut.
inline void holdEndAlong16(Vec16 from, Vec16& full) {
    Vec16 unused = full;
    holdEndAlong16(from, full, unused);
}

// (c.x >> 12)² + (c.y >> 12)² + (c.z >> 12)², the measure of the reductions.
inline W32 sumSquares12(const V& c) {
    return (c.x >> 12) * (c.x >> 12) + (c.y >> 12) * (c.y >> 12) + (c.z >> 12) * (c.z >> 12);
}

// "Halve (a, b) while a > limit".
inline void halveWhile(W32& a, W32& b, std::int32_t limit) {
    while (a > limit) {
        a >>= 1;
        b >>= 1;
    }
}

// v × num / den per component (32-bit products, truncating division), each
// kept to 16 bits; a zero divisor gives 0 on every axis.
inline Vec16 scaled16(Vec16 v, W32 num, W32 den) {
    return {checkedDiv(W32(v[0]) * num, den, 0).low16(), checkedDiv(W32(v[1]) * num, den, 0).low16(),
            checkedDiv(W32(v[2]) * num, den, 0).low16()};
}

// The same with the products in 64 bits: equal to scaled16 wherever its
// products fit in 32 bits. For a contact's travel, motion × gap / approach:
// the gap is halved to at most 500,000, so a motion past 4,295 units a pass
// wraps the 32-bit product, and the travel came out pointing elsewhere (a
// walker asking to rise 7,990 units under a ceiling 1,274 above was put 825
// units down, through the floor).
inline Vec16 scaledWide16(Vec16 v, W32 num, W32 den) {
    auto one = [&](std::int16_t c) {
        return trunc16(tn::game::checkedDiv(std::int64_t{c} * num.v, std::int64_t{den.v}, 0));
    };
    return {one(v[0]), one(v[1]), one(v[2])};
}

// The dot product of two 16-bit vectors, exact in 64 bits.
inline std::int64_t dotWide(Vec16 a, Vec16 b) {
    return std::int64_t{a[0]} * b[0] + std::int64_t{a[1]} * b[1] + std::int64_t{a[2]} * b[2];
}

// A unit-length normal from a 16-bit difference: each component × 0x4000 / r.
inline Vec16 normalOver(Vec16 diff, W32 r) {
    return {checkedDiv(W32(diff[0]) * kUnit, r, 0).low16(), checkedDiv(W32(diff[1]) * kUnit, r, 0).low16(),
            checkedDiv(W32(diff[2]) * kUnit, r, 0).low16()};
}

// The matrix unit's plain transform: each row's three products summed in 32
// bits, then >> 12, kept to 16 bits.
inline Vec16 transform(const MATRIX& m, Vec16 v) {
    Vec16 out{};
    for (std::size_t r = 0; r < 3; ++r)
        out[r] = ((W32(m.m[r][0]) * v[0] + W32(m.m[r][1]) * v[1] + W32(m.m[r][2]) * v[2]) >> 12).low16();
    return out;
}
// The per-term transform: each product >> 12 before the three are added.
inline Vec16 transformPerTerm(const MATRIX& m, Vec16 v) {
    Vec16 out{};
    for (std::size_t r = 0; r < 3; ++r)
        out[r] = (((W32(m.m[r][0]) * v[0]) >> 12) + ((W32(m.m[r][1]) * v[1]) >> 12) +
                  ((W32(m.m[r][2]) * v[2]) >> 12))
                     .low16();
    return out;
}

}  // namespace tn::game::rkm::vec
