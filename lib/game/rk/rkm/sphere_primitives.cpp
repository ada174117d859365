// Sphere primitives: swept sphere against a point, a line, a segment and a
// box; static sphere overlap with a segment and a box; swept point against a
// box. The arithmetic is the original's, step by step: 32-bit products,
// arithmetic shifts, truncating division, 16-bit component sums. The point
// and line sweeps leave it only where it fails with positions and motions of
// thousands of units (a 32-bit value that would wrap, a scaled edge kept in
// too few bits, a late contact the wrapping travel hid); each exact form
// says where and why.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "game/rk/rkm/numeric.h"
#include "game/rk/rkm/sphere.h"
#include "game/rk/rkm/vec_ops.h"
#include "game/rk/rkm/wrap_int.h"

namespace tn::game::rkm {
namespace {

struct V {
    W32 x, y, z;
    W32& operator[](int a) { return a == 0 ? x : (a == 1 ? y : z); }
    W32 operator[](int a) const { return a == 0 ? x : (a == 1 ? y : z); }
};

V widen(Vec16 v) {
    return {v[0], v[1], v[2]};
}
Vec16 narrow(const V& v) {
    return {v.x.low16(), v.y.low16(), v.z.low16()};
}
W32 dot(const V& a, const V& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V cross(const V& a, const V& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Component differences and sums of 16-bit vectors, wrapped to 16 bits.
Vec16 sub16(Vec16 a, Vec16 b) {
    return {trunc16(a[0] - b[0]), trunc16(a[1] - b[1]), trunc16(a[2] - b[2])};
}
Vec16 add16(Vec16 a, Vec16 b) {
    return {trunc16(a[0] + b[0]), trunc16(a[1] + b[1]), trunc16(a[2] + b[2])};
}
W32 sumSquares12(const V& c) {
    return (c.x >> 12) * (c.x >> 12) + (c.y >> 12) * (c.y >> 12) + (c.z >> 12) * (c.z >> 12);
}
// "The smallest count j of at least 1 for which v >> (j − 1) < bound".
int smallestShift(W32 v, W32 bound) {
    int j = 1;
    while ((v >> (j - 1)) >= bound)
        ++j;
    return j;
}
// A zero component counts as positive.
W32 signedOf(W32 magnitude, std::int32_t sign) {
    return sign >= 0 ? magnitude : -magnitude;
}

using vec::dotWide;

// Whether an exact value is one a 32-bit register holds unchanged.
constexpr bool fits32(std::int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

// The reduction measure of the point sweep, Σ((p × d)_i >> 12)², exact. Each
// term reaches 2^38 (the cross product's components fill 32 bits, see
// sweepSpherePoint), so the game's 32-bit sum wraps once |p × d| passes
// about 1.9 × 10^8.
std::int64_t sumSquares12Wide(const std::array<std::int64_t, 3>& c) {
    std::int64_t s = 0;
    for (const std::int64_t x : c)
        s += (x >> 12) * (x >> 12);
    return s;
}

using I128 = __int128;

// The nearest integer to √v (v >= 0), a half never arising: as rootHalfEven
// below 2^48, and exact up to 2^127.
std::int64_t rootNearest(I128 v) {
    auto n = static_cast<I128>(std::sqrt(static_cast<long double>(v)));
    while (n > 0 && n * n > v)
        --n;
    while ((n + 1) * (n + 1) <= v)
        ++n;
    return static_cast<std::int64_t>(v > n * n + n ? n + 1 : n);
}

// The corner contact of sweepSpherePoint where one of the game's 32-bit
// values would wrap (the gates in sweepSpherePoint): the game's quadratic
// unscaled, H = |d|²·r² and J = |p × d|² in 128 bits, K = −p·d − √(H − J)
// over |d|², which is |p + t·d| = r at its least t. Where the game's
// reductions are both 0 (k = n = 0: a short cross product and r below 64)
// these are the game's own steps, so a wrap of H alone changes nothing but
// the wrap. The wraps, and what each did:
// - H = |d|²·r² (scaled by 4^n): the game scales H only once r²/4096 is at
//   least 1, so below a radius of 64 it wrapped for a motion past about
//   46,341/r units a pass (1,930 for a walker): as good as always negative or
//   below J, and the corner passed almost head-on was missed.
// - The reduction measure Σ((p × d) >> 12)², past 2^31 (|p × d| past about
//   1.9 × 10^8: a point thousands of units off a path of thousands): the
//   wrapped measure chose too small a reduction k, |p × d|² >> 2k wrapped in
//   J, and a point passed thousands of units away was reported met. The
//   game's reductions are not kept here: past that measure they leave
//   |d|² >> 2k with a few bits only (about 2^30 / |p × d / d|²), and H
//   with them.
// - |p|², |d|² and p · d (three products of up to 2^30 each), r² past a
//   radius of 46,340, the guard G = (r² >> 12)(F >> 12), the root shifted
//   back by k + n and K after it: each wraps only with positions, motions
//   or radii of tens of thousands. (Once the gates before them pass, J
//   stays below 2^31 and p · d within ±(2^31 − 1): see their gates.)
// The head-on pass (J = 0) stays the game's no contact.
SweepHit pointContactWide(Vec16 p16, Vec16 d16, std::int32_t radius) {
    SweepHit out;
    out.normal = {0, static_cast<std::int16_t>(kUnit), 0};
    const std::int64_t r2 = std::int64_t{radius} * radius;
    // |p|² is below 3 × 2^30: a radius past 56,755 is always within reach,
    // and below it H < 9 × 2^60.
    if (dotWide(p16, p16) < r2) {
        out.code = kSweepWithinReach;
        return out;
    }
    const std::array<std::int64_t, 3> c = {std::int64_t{p16[1]} * d16[2] - std::int64_t{p16[2]} * d16[1],
                                           std::int64_t{p16[2]} * d16[0] - std::int64_t{p16[0]} * d16[2],
                                           std::int64_t{p16[0]} * d16[1] - std::int64_t{p16[1]} * d16[0]};
    std::int64_t a = dotWide(d16, d16);
    const I128 h = I128{a} * r2;
    if (h == 0) {
        out.code = kSweepBeyond;
        return out;
    }
    const I128 j = I128{c[0]} * c[0] + I128{c[1]} * c[1] + I128{c[2]} * c[2];
    if (j > h || j == 0) {
        out.code = kSweepNoContact;
        return out;
    }
    const std::int64_t kk0 = -dotWide(p16, d16) - rootNearest(h - j);
    if (kk0 < 0) {
        out.code = kSweepApart;
        return out;
    }
    if (kk0 > a) {
        out.code = kSweepBeyond;
        return out;
    }
    std::int64_t kk = kk0;
    while (kk > 200000 || a > INT32_MAX) {
        kk >>= 1;
        a >>= 1;
    }
    out.travel = vec::scaledWide16(d16, static_cast<std::int32_t>(kk), static_cast<std::int32_t>(a));
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const W32 contact = trunc16(p16[axis] + out.travel[axis]);
        out.normal[axis] = checkedDiv(contact * kUnit, W32(radius), 0).low16();
    }
    out.time =
        checkedDiv(W32(static_cast<std::int32_t>(kk)) * kWholeStep, W32(static_cast<std::int32_t>(a)), 0).v;
    out.code = kSweepHit;
    return out;
}

// The least scaled |u|² the line test keeps to its own arithmetic: below
// it, fewer than four bits of the edge are left.
constexpr std::int32_t kLeastScaledEdgeSquare = 16;

I128 dotWide(const std::array<std::int64_t, 3>& a, const std::array<std::int64_t, 3>& b) {
    return I128{a[0]} * b[0] + I128{a[1]} * b[1] + I128{a[2]} * b[2];
}

std::array<std::int64_t, 3> crossWide(Vec16 a, Vec16 b) {
    return {std::int64_t{a[1]} * b[2] - std::int64_t{a[2]} * b[1],
            std::int64_t{a[2]} * b[0] - std::int64_t{a[0]} * b[2],
            std::int64_t{a[0]} * b[1] - std::int64_t{a[1]} * b[0]};
}

// The least r >= 0 with r² >= v (v >= 0).
I128 rootUp(I128 v) {
    auto r = static_cast<I128>(std::sqrt(static_cast<long double>(v)));
    while (r > 0 && r * r >= v)
        --r;
    while (r * r < v)
        ++r;
    return r;
}

// The edge-line contact of sweepSphereLine where the game's scaling leaves
// too little of the edge. The game scales u × p and u × d down until their
// reduced squares are at most 32, and |u|² by the square of that scale; a
// short edge against a long motion then keeps |u|² in fewer than four bits
// or none: at 0 the edge counts as no line at all, and below that every
// distance from the line reads up to √2 too long. The contact came late or
// never, and a sphere moving thousands of units a pass went on past a
// pillar's edge into it (and, the edge's test failing, past its corner
// too). The same quadratic, N t² + 2 O t + V with N = |u × d|², O = (u ×
// p)·(u × d) and V = |u × p|² − r²|u|², unscaled in 128 bits, with the
// root taken up (the sphere stops short of the line, never past it).
// Where the game keeps four bits of |u|² or more, it keeps its own.
SweepHit lineContactWide(Vec16 u16, Vec16 p16, Vec16 d16, std::int16_t radius) {
    SweepHit out;
    const std::array<std::int64_t, 3> a = crossWide(u16, p16), b = crossWide(u16, d16);
    const std::int64_t uu = dotWide(u16, u16);
    const std::int64_t r2 = std::int64_t{radius} * radius;
    const I128 mm = dotWide(a, a);
    if (uu == 0) {
        out.code = kSweepNoContact;
        return out;
    }
    if (mm < I128{r2} * uu) {
        out.code = kSweepWithinReach;
        return out;
    }
    const I128 nn = dotWide(b, b);
    if (nn == 0) {
        out.code = kSweepNoContact;
        return out;
    }
    const I128 o = dotWide(a, b);
    if (o >= 0) {
        out.code = kSweepApart;
        return out;
    }
    const I128 v = mm - I128{r2} * uu;
    const I128 disc = o * o - nn * v;
    if (disc < 0) {
        out.code = kSweepNoContact;
        return out;
    }
    const I128 x = -o - rootUp(disc);
    if (x < 0) {
        out.code = kSweepApart;
        return out;
    }
    if (x >= nn) {
        out.code = kSweepBeyond;
        return out;
    }
    for (std::size_t axis = 0; axis < 3; ++axis)
        out.travel[axis] = static_cast<std::int16_t>(I128{d16[axis]} * x / nn);
    out.time = static_cast<std::int32_t>(I128{kWholeStep} * x / nn);
    out.code = kSweepHit;
    return out;
}

// Whether motion × X, the line test's travel product, passes 32 bits on some
// axis (a motion past 4,295 units a pass with X near its cap of 500,000).
// Below that the game's travel held, and its contact, late or not, is its
// own; past it the game put the sphere somewhere off its path, so there is
// no result of the game's to keep.
bool travelWraps32(Vec16 d16, std::int32_t x) {
    return std::any_of(d16.begin(), d16.end(), [x](std::int16_t c) { return !fits32(std::int64_t{c} * x); });
}

// Whether the line test's contact X/N, as the game's arithmetic gives it,
// puts the centre more than a unit inside the sphere's reach of the line,
// measured exactly. Why it comes late: the quadratic's terms are kept near
// 2^14.5 (the larger reduced square at most 32), and the discriminant
// O² − N·V is formed from factors cut to about 16 bits, a relative
// precision near 2^-15 of O² ≤ N·M. A root off by δe/(2·root) stops the
// sphere where N t² + 2 O t + V reads δe/N instead of 0, that is δe/(2 r N U)
// of distance, about dist²/(2^16·r) with M ≈ U·dist² (dist the larger of the
// start's and the motion's parts square to the line). Once a and b are
// scaled, the scaled |u|² is about 2^29 / dist², so about 2^13/(r·U) units;
// the rounding of |u|² (low by up to 1: distances read up to r/(2U) long)
// adds to it. With a walker's radius that passes a unit below a scaled |u|²
// of a few hundred, and reaches tens of units from 16 to 32. Where the
// travel held in 32 bits those are the game's own contacts. The exact check:
// the distance of p + (X/N)·d from the line is |a0·N + X·b0| / (N·|u|) with
// a0 = u × p and b0 = u × d unscaled, below r − 1 where
// |a0·N + X·b0|² < (r − 1)²·N²·|u|². N < 2^30 (|b| ≤ about 2^14.9 after the
// scaling) and 0 ≤ X ≤ N, so every term stays below 2^126.
bool contactDeeperThanAUnit(Vec16 u16, Vec16 p16, Vec16 d16, std::int16_t radius, std::int32_t x,
                            std::int32_t n) {
    // (A larger N only comes from the game's own sums wrapping; nothing is
    // measured then.)
    if (radius <= 1 || n <= 0 || n >= (1 << 30) || x < 0 || x > n)
        return false;
    const std::array<std::int64_t, 3> a = crossWide(u16, p16), b = crossWide(u16, d16);
    I128 len = 0;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const I128 q = I128{a[axis]} * n + I128{b[axis]} * x;
        len += q * q;
    }
    const I128 reach = I128{radius - 1} * (radius - 1) * n * n * dotWide(u16, u16);
    return len < reach;
}

}  // namespace

SweepHit sweepSpherePoint(Vec16 p16, Vec16 d16, std::int32_t radius) {
    // The game's steps in 32-bit registers, each value checked against its
    // exact one before it is used: where one would wrap, the same steps are
    // taken in 64 bits instead (pointContactWide says what each wrap did).
    // The components of p × d never wrap: each product lies within
    // [−2^30 + 2^15, 2^30], so their difference within 2^31 − 2^15.
    SweepHit out;
    out.normal = {0, static_cast<std::int16_t>(kUnit), 0};
    const V p = widen(p16), d = widen(d16);
    const W32 r = radius;
    if (!fits32(std::int64_t{radius} * radius) || !fits32(dotWide(p16, p16)))
        return pointContactWide(p16, d16, radius);
    const W32 r2 = r * r;
    if (dot(p, p) < r2) {
        out.code = kSweepWithinReach;
        return out;
    }
    V c = cross(p, d);
    if (!fits32(sumSquares12Wide({c.x.v, c.y.v, c.z.v})) || !fits32(dotWide(d16, d16)))
        return pointContactWide(p16, d16, radius);
    W32 b = sumSquares12(c);
    int k = 0;
    while (b > 64) {
        b >>= 2;
        ++k;
    }
    c = {c.x >> k, c.y >> k, c.z >> k};
    W32 a = dot(d, d);
    const W32 f = a >> (2 * k);
    if (!fits32(std::int64_t{(r2 >> 12).v} * (f >> 12).v))
        return pointContactWide(p16, d16, radius);
    W32 g = (r2 >> 12) * (f >> 12);
    int n = 0;
    while (g > 64) {
        g >>= 2;
        ++n;
    }
    if (!fits32(std::int64_t{(f >> n).v} * (r2 >> n).v))
        return pointContactWide(p16, d16, radius);
    const W32 h = (f >> n) * (r2 >> n);
    if (h == 0) {
        out.code = kSweepBeyond;
        return out;
    }
    // This gate on |c'|² (c' = (p × d) >> k, J before its shift) is never
    // taken: it is kept so that every 32-bit value of these steps is checked
    // before use. The measure B = Σ((p × d)_i >> 12)² is exact once its own
    // gate has passed, and the quartering leaves B >> 2k ≤ 64. Each
    // |(p × d)_i| < 4096 (|(p × d)_i >> 12| + 1), so |p × d| < 4096 (√B + √3).
    // With k = 0, B ≤ 64 and |c'| = |p × d| < 4096 (8 + √3) < 39,863; with
    // k ≥ 1, B < 65 × 4^k and the shift by k (rounding down) adds less than
    // a unit to each component's size, so |c'| < 4096 (√65 + √3 / 2) + √3 <
    // 36,600. Either way |c'|² < 39,863² < 1.59 × 10^9, below 2^31.
    const std::int64_t cc =
        std::int64_t{c.x.v} * c.x.v + std::int64_t{c.y.v} * c.y.v + std::int64_t{c.z.v} * c.z.v;
    if (!fits32(cc))
        return pointContactWide(p16, d16, radius);
    const W32 j = dot(c, c) >> (2 * n);
    if (j > h || j == 0) {
        out.code = kSweepNoContact;
        return out;
    }
    // −(p · d) wraps where p · d does, and at −2^31; the root shifted back,
    // and K after it, where they pass 2^31. The gate's first two tests, on
    // p · d and on −2^31, are never taken, as the gate on J is not: the
    // gates above have held |p|² and |d|² to 2^31 − 1, so by Cauchy–Schwarz
    // |p · d| ≤ |p| |d| ≤ 2^31 − 1. They are kept, as that gate is, so that
    // every 32-bit value of these steps is checked before use.
    const std::int64_t pd = dotWide(p16, d16);
    const W32 l = rootHalfEven((h - j).v);
    const std::int64_t back = std::int64_t{l.v} << (k + n);
    if (!fits32(pd) || pd == INT32_MIN || !fits32(back) || !fits32(-pd - back))
        return pointContactWide(p16, d16, radius);
    W32 kk = -W32(static_cast<std::int32_t>(pd));
    kk -= l << (k + n);
    if (kk < 0) {
        out.code = kSweepApart;
        return out;
    }
    if (kk > a) {
        out.code = kSweepBeyond;
        return out;
    }
    while (kk > 200000) {
        kk >>= 1;
        a >>= 1;
    }
    // kk <= a here; a is 0 only with kk = 0, and then nothing moves. The
    // travel's products (motion × kk, kk up to 200,000) are taken in 64 bits:
    // in 32 they wrap for a motion past 10,737 units a pass, and the sphere
    // was put somewhere off its path.
    out.travel = vec::scaledWide16(d16, kk, a);
    for (int axis = 0; axis < 3; ++axis) {
        const W32 contact =
            trunc16(p16[static_cast<std::size_t>(axis)] + out.travel[static_cast<std::size_t>(axis)]);
        out.normal[static_cast<std::size_t>(axis)] = checkedDiv(contact * kUnit, r, 0).low16();
    }
    out.time = checkedDiv(kk * kWholeStep, a, 0).v;
    out.code = kSweepHit;
    return out;
}

SweepHit sweepSphereLine(Vec16 u16, Vec16 p16, Vec16 d16, std::int16_t radius) {
    SweepHit out;
    const V u = widen(u16), p = widen(p16), d = widen(d16);
    // a = u × p and b = u × d, so that the distance of p + t·d from the line
    // is |a + t·b| / |u| and O = a·b is negative while the sphere closes in
    // (the order of b's factors is the one that makes the quadratic
    // N t² + 2 O t + V below describe that distance).
    V a = cross(u, p);
    V b = cross(u, d);
    W32 uu = dot(u, u);

    // Scale a and b (and |u|² by the square) until the larger of their
    // reduced squares is at most 32. a and b round to nearest by 2^D; |u|²
    // is divided by 2^(2D) but rounded with 2^D only (a half only when
    // D = 1), as the original does, so it tends to come out low.
    W32 m = std::max(sumSquares12(a), sumSquares12(b));
    int shift = 0;
    while (m > 32) {
        m >>= 2;
        ++shift;
    }
    if (shift > 0) {
        const W32 half = W32(1) << (shift - 1);
        for (int i = 0; i < 3; ++i) {
            a[i] = (a[i] + half) >> shift;
            b[i] = (b[i] + half) >> shift;
        }
        uu = (uu + (W32(1) << shift)) >> (2 * shift);
    }

    if (shift > 0 && uu < kLeastScaledEdgeSquare)
        return lineContactWide(u16, p16, d16, radius);
    if (uu == 0) {
        out.code = kSweepNoContact;
        return out;
    }
    const W32 r2 = W32(radius) * W32(radius);
    const W32 mm = dot(a, a);
    if (checkedDiv(mm, uu, 0) < r2) {
        out.time = 0;
        out.code = kSweepWithinReach;
        return out;
    }
    W32 nn = dot(b, b);
    if (nn == 0) {
        out.code = kSweepNoContact;
        return out;
    }
    W32 o = dot(a, b);
    if (o >= 0) {
        out.code = kSweepApart;
        return out;
    }

    // Distance of the line from the origin along the motion: reject when
    // the sphere's reach cannot span it. Nq reaches 0 when N is small
    // against T: then the quotient is unbounded and nothing is reachable.
    {
        W32 q = wabs(dot(p, b));
        W32 nq = nn;
        int s = 0;
        while (q > 30000) {
            q >>= 1;
            ++s;
            nq = nn >> (2 * s);
        }
        if (r2 < checkedDiv(q * q, nq, INT32_MAX)) {
            out.code = kSweepNoContact;
            return out;
        }
    }

    // Constant term V of the quadratic N t² + 2 O t + V.
    W32 v;
    {
        W32 q = (r2 >> 8) * (uu >> 8);
        int k = 0;
        while (q > 30000) {
            q >>= 2;
            ++k;
        }
        const W32 h = k > 0 ? W32(1) << (k - 1) : W32(0);
        v = ((mm >> (2 * k)) - ((r2 + h) >> k) * ((uu + h) >> k)) << (2 * k);
    }

    // Discriminant O² − V·N within 32 bits; `power` counts the factors of 2
    // taken out of it.
    bool rootZero = false;
    W32 e;
    int power = 0;
    auto equalOrBelow = [&](W32 y) {  // true when the test has ended
        if (y < v) {
            out.code = kSweepNoContact;
            return true;
        }
        if (y == v)
            rootZero = true;
        return false;
    };
    bool haveE = false;
    const W32 minusO = -o;
    // Whether V and N both start small enough to be multiplied as they are.
    // It is decided once, before V takes the product: the large-term scaling
    // below is for terms that start large, and V × N of small terms past
    // 30,000 is not one of them (scaled again, V came out N times too large
    // and a sphere resting just beyond reach of a short edge went through it).
    const bool smallTerms = wabs(v) <= 30000 && nn <= 30000;
    if (smallTerms) {
        v = v * nn;
        if (!(minusO > 30000)) {
            const W32 y = o * o;
            if (equalOrBelow(y))
                return out;
            if (!rootZero) {
                e = y - v;
                power = 0;
                haveE = true;
            }
        }
        // else the large-O step below, with c = 0
    }
    int c = 0;
    if (!haveE && !rootZero) {
        W32 y;
        if (!smallTerms) {
            if (wabs(v) > 30000) {
                c = 1;
                while ((wabs(v) >> (c - 1)) > 60001)
                    ++c;
                v >>= c;
            }
            W32 z = nn;
            if (nn > 30000) {
                const int j = smallestShift(nn, 60002);
                z = nn >> j;
                c += j;
            }
            v = v * z;
            y = o * o;
            if (!(minusO > 30000))
                y >>= c;
        }
        if (minusO > 30000) {
            const int j = smallestShift(minusO, 60002);
            y = (minusO >> j) * (minusO >> j);
            if (c < 2 * j) {
                v >>= 2 * j - c;
                if (equalOrBelow(y))
                    return out;
                if (!rootZero) {
                    e = y - v;
                    power = 2 * j;
                    haveE = true;
                }
            } else if (2 * j < c) {
                y >>= c - 2 * j;
            }
        }
        if (!haveE && !rootZero) {
            if (equalOrBelow(y))
                return out;
            if (!rootZero) {
                e = y - v;
                power = c;
                if (c & 1) {
                    if (e > 999999999) {
                        e >>= 1;
                        power = c + 1;
                    } else {
                        e <<= 1;
                        power = c - 1;
                    }
                }
                haveE = true;
            }
        }
    }
    if (haveE) {
        W32 root = rootHalfEven(e.v);
        int half = power >> 1;
        if (!(power < 2 || root > 999999999)) {
            do {
                root *= 2;
                --half;
            } while (root < 999999999 && half != 0);
        }
        o = (o >> half) + root;
        nn >>= half;
    }

    W32 x = -o;
    if (x < 0) {
        out.code = kSweepApart;
        return out;
    }
    if (o + nn != 0 && x >= nn) {
        out.code = kSweepBeyond;
        return out;
    }
    if (x > 499999 && o != -500000) {
        W32 before;
        do {
            before = x;
            x >>= 1;
            nn >>= 1;
        } while (before >= 1000002);
    }
    // N is 0 here only when O + N = 0 left X = 0 too: no motion, time 0.
    // The travel's products (motion × X, X up to 500,000) are taken in 64
    // bits: in 32 they wrap for a motion past 4,295 units a pass (a walker's
    // requested step may be up to 32,767), and the sphere was put off its
    // path: one 1,000 from an edge line, moving 20,000 toward it, was given
    // -289 of the -976 that takes it to touch the line, at the line's time.
    // Where the game's 32-bit travel (motion × X) would wrap, a contact its
    // arithmetic makes more than a unit late is taken from the exact
    // quadratic instead (contactDeeperThanAUnit says why it comes late).
    if (travelWraps32(d16, x.v) && contactDeeperThanAUnit(u16, p16, d16, radius, x.v, nn.v))
        return lineContactWide(u16, p16, d16, radius);
    out.travel = vec::scaledWide16(d16, x, nn);
    out.time = checkedDiv(x * kWholeStep, nn, 0).v;
    out.code = kSweepHit;
    return out;
}

Overlap sphereSegmentOverlap(Vec16 p16, Vec16 s16, std::int32_t radius) {
    Overlap out;
    const V p = widen(p16), s = widen(s16);
    const W32 r = radius;
    V q = p;
    W32 g = dot(s, s);
    W32 h = dot(s, p);
    W32 e;
    if (h > g) {
        q = widen(sub16(p16, s16));
        e = dot(q, q);
    } else if (h < 0) {
        e = dot(p, p);
    } else {
        // The distance from the line uses |s|² as it was: the halving only
        // keeps s × h within 32 bits for the nearest point.
        W32 gh = g;
        while (h > 200000) {
            h >>= 1;
            gh >>= 1;
        }
        for (int a = 0; a < 3; ++a)
            q[a] = trunc16(p[a].v - checkedDiv(s[a] * h, gh, 0).v);
        V c = cross(s, p);
        W32 gc = g;
        while (sumSquares12(c) > 64) {
            c = {c.x >> 2, c.y >> 2, c.z >> 2};
            gc >>= 4;
        }
        // A g quartered to 0 stands for a line far longer than the cross
        // product: the point is out of reach.
        e = checkedDiv(dot(c, c), gc, INT32_MAX);
    }
    if (e >= r * (r + 2) || (e.v & 0x800000) != 0)
        return out;
    const W32 t = rootHalfEven((e << 8).v);
    const W32 u = t >> 4;
    if (u >= r || u <= 0)
        return out;
    const W32 w = r - u + 2;
    out.push = {checkedDiv(q.x * w, u, 0).low16(), checkedDiv(q.y * w, u, 0).low16(),
                checkedDiv(q.z * w, u, 0).low16()};
    out.overlap = true;
    return out;
}

ShapeHit sweepSphereSegment(Vec16 p, Vec16 s16, Vec16 d, std::int16_t radius, std::int16_t limit) {
    ShapeHit out;
    const SweepHit line = sweepSphereLine(s16, p, d, radius);
    if (line.code == kSweepNoContact || line.code == kSweepApart || line.code == kSweepBeyond)
        return out;
    Vec16 c16 = p;
    if (line.code == kSweepHit) {
        if (limit < line.time)
            return out;
        c16 = add16(p, line.travel);
    }
    const V s = widen(s16), c = widen(c16);
    W32 w = wrap32(dotWide(s16, s16));
    W32 b = wrap32(dotWide(s16, c16));
    if (b >= 0 && b <= w) {
        while (b > 200000) {
            b >>= 1;
            w >>= 1;
        }
        for (int a = 0; a < 3; ++a) {
            const W32 off = trunc16(c[a].v - checkedDiv(s[a] * b, w, 0).v);
            out.normal[static_cast<std::size_t>(a)] = checkedDiv(off * kUnit, radius, 0).low16();
        }
        if (line.code == kSweepWithinReach)
            return out;
        out.travel = line.travel;
        out.time = line.time;
        out.hit = true;
        return out;
    }
    const Vec16 end = b > w ? sub16(p, s16) : p;
    const SweepHit cap = sweepSpherePoint(end, d, radius);
    if (cap.code != kSweepHit || cap.time > limit)
        return ShapeHit{};
    out.hit = true;
    out.travel = cap.travel;
    out.normal = cap.normal;
    out.time = cap.time;
    return out;
}

Overlap sphereBoxOverlap(Vec16 p16, Vec16 h16, std::int32_t radius) {
    Overlap out;
    const V p = widen(p16), h = widen(h16);
    const W32 r = radius;
    V q = p;
    W32 sum = 0;
    int outside = 0;
    W32 ext[3];
    for (int a = 0; a < 3; ++a) {
        ext[a] = wabs(p[a]) - h[a];
        if (ext[a] > 0) {
            if (ext[a] >= r)
                return out;
            q[a] = signedOf(h[a], p[a].v);
            sum += ext[a] * ext[a];
            if (r * r < sum)
                return out;
            ++outside;
        }
    }
    int axis = 0;
    W32 m = ext[0];
    for (int a = 1; a < 3; ++a) {
        if (ext[a] > m) {
            m = ext[a];
            axis = a;
        }
    }
    if (outside >= 2) {
        const Vec16 rel = sub16(p16, narrow(q));
        const W32 dist = distanceOfSquare(sum.v);
        const W32 f = r - dist + 1;
        out.push = {checkedDiv(W32(rel[0]) * f, dist, 0).low16(),
                    checkedDiv(W32(rel[1]) * f, dist, 0).low16(),
                    checkedDiv(W32(rel[2]) * f, dist, 0).low16()};
    } else {
        out.push[static_cast<std::size_t>(axis)] = signedOf(r - m + 1, p[axis].v).low16();
    }
    out.overlap = true;
    return out;
}

ShapeHit sweepPointBox(Vec16 h16, Vec16 p16, Vec16 d16, std::int16_t margin, std::int16_t& axisWord) {
    ShapeHit out;
    const V h = widen(h16), p = widen(p16), d = widen(d16);
    W32 tEnter = 0, tExit = kWholeStep;
    int hitAxis = -1;
    W32 ratioNum = 0, ratioDen = 1;
    W32 best = -50000;
    for (int a = 0; a < 3; ++a) {
        const W32 e = wabs(p[a]) - (h[a] + margin);
        if (e > 0) {
            if (d[a] == 0 || (d[a] > 0) == (p[a] > 0))
                return out;
            const W32 speed = wabs(d[a]);
            const W32 t = checkedDiv(e * kWholeStep, speed, 0);
            if (t > tEnter) {
                if (t > tExit)
                    return out;
                tEnter = t;
                hitAxis = a;
                ratioNum = e;
                ratioDen = speed;
            }
        } else if (d[a] != 0 && e > best) {
            best = e;
            axisWord = static_cast<std::int16_t>(a);
        }
    }
    for (int a = 0; a < 3; ++a) {
        if (d[a] == 0)
            continue;
        const W32 face = signedOf(h[a] + margin, d[a].v);
        W32 exit = checkedDiv((face - p[a]) * kWholeStep, d[a], 0);
        if (exit < tEnter)
            return out;
        if (a == 0 && exit > 4095)
            exit = kWholeStep;
        tExit = std::min(tExit, exit);
    }
    out.hit = true;
    out.time = tEnter.v;
    if (hitAxis >= 0) {
        for (int a = 0; a < 3; ++a)
            out.travel[static_cast<std::size_t>(a)] = checkedDiv(d[a] * ratioNum, ratioDen, 0).low16();
    }
    const int normalAxis = hitAxis >= 0 ? hitAxis : axisWord;
    if (normalAxis >= 0 && normalAxis < 3)
        out.normal[static_cast<std::size_t>(normalAxis)] =
            static_cast<std::int16_t>(d[normalAxis] > 0 ? -kUnit : kUnit);
    return out;
}

ShapeHit sweepSphereBox(Vec16 p16, Vec16 h16, Vec16 d16, std::int16_t radius, std::int16_t limit,
                        BoxSweepScratch& scratch) {
    ShapeHit out;
    const V p = widen(p16), h = widen(h16), d = widen(d16);
    W32 t0 = -1;
    Vec16 travel{};
    for (int a = 0; a < 3; ++a) {
        const W32 c = wabs(p[a]) - h[a] - radius;
        if (c < 0)
            continue;
        if (d[a] == 0 || (d[a] > 0) == (p[a] > 0))
            return out;
        const W32 speed = wabs(d[a]);
        const W32 t = checkedDiv(c * kWholeStep, speed, 0);
        if (t > t0) {
            if (t > limit)
                return out;
            t0 = t;
            travel = {checkedDiv(d.x * c, speed, 0).low16(), checkedDiv(d.y * c, speed, 0).low16(),
                      checkedDiv(d.z * c, speed, 0).low16()};
            scratch.axis = a;
        }
    }
    const Vec16 q = add16(p16, travel);
    bool outside[3];
    int outsideCount = 0;
    for (std::size_t a = 0; a < 3; ++a) {
        outside[a] = std::abs(std::int32_t{q[a]}) > h16[a];
        outsideCount += outside[a] ? 1 : 0;
    }

    // Edges between two outside axes: along z (x, y), along y (x, z), along x (y, z).
    const int pairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
    bool first = true;
    for (const auto& pr : pairs) {
        const int a1 = pr[0], a2 = pr[1], e = pr[2];
        if (!outside[a1] || !outside[a2])
            continue;
        Vec16 dir{};
        dir[static_cast<std::size_t>(e)] = h16[static_cast<std::size_t>(e)];
        Vec16 k{};
        k[static_cast<std::size_t>(a1)] = signedOf(h[a1], p[a1].v).low16();
        k[static_cast<std::size_t>(a2)] = signedOf(h[a2], p[a2].v).low16();
        const SweepHit line = sweepSphereLine(dir, sub16(p16, k), d16, radius);
        if (line.code == kSweepNoContact || line.code == kSweepApart || line.code == kSweepBeyond)
            return ShapeHit{};
        if (first) {
            first = false;
            scratch.edge = static_cast<std::int16_t>(e);
            if (line.code == kSweepHit) {
                t0 = line.time;
                if (t0 > limit)
                    return ShapeHit{};
                travel = line.travel;
            } else {
                travel = {};
            }
        } else if (line.code == kSweepHit && line.time > t0) {
            scratch.edge = static_cast<std::int16_t>(e);
            t0 = line.time;
            if (t0 > limit)
                return ShapeHit{};
            travel = line.travel;
        }
    }

    if (first) {
        // No edge test ran. A face entry leaves the centre outside on exactly
        // the entry axis; no entry (a sphere within reach at the start, which
        // the callers push clear beforehand) is reported as no contact.
        if (outsideCount != 1 || t0 < 0)
            return ShapeHit{};
        const auto axis = static_cast<std::size_t>(scratch.axis);
        out.normal[axis] = static_cast<std::int16_t>(q[axis] >= 0 ? kUnit : -kUnit);
        out.travel = travel;
        out.time = t0.v;
        out.hit = true;
        return out;
    }
    const Vec16 q2 = add16(p16, travel);
    const auto e = static_cast<std::size_t>(scratch.edge);
    if (std::abs(std::int32_t{q2[e]}) <= h16[e]) {
        for (std::size_t a = 0; a < 3; ++a) {
            if (a == e)
                continue;
            const W32 off = trunc16(q2[a] >= 0 ? q2[a] - h16[a] : q2[a] + h16[a]);
            out.normal[a] = checkedDiv(off * kUnit, radius, 0).low16();
        }
        out.travel = travel;
        out.time = t0.v;
        out.hit = true;
        return out;
    }
    const Vec16 corner{signedOf(h.x, q2[0]).low16(), signedOf(h.y, q2[1]).low16(),
                       signedOf(h.z, q2[2]).low16()};
    const SweepHit cap = sweepSpherePoint(sub16(p16, corner), d16, radius);
    if (cap.code != kSweepHit || cap.time > limit)
        return ShapeHit{};
    out.hit = true;
    out.travel = cap.travel;
    out.normal = cap.normal;
    out.time = cap.time;
    return out;
}

}  // namespace tn::game::rkm
