#pragma once
// Double-precision reference geometry for the movement mathematics' tests.
//
// Nothing here shares code or arithmetic with the fixed-point routines: it is
// plain textbook geometry on doubles, so that a fixed-point result that agrees
// with it within a stated tolerance is right for a reason of its own. Times
// are fractions of the whole motion (0..1); callers scale to 4096.
//
// Distances between convex shapes that move along straight lines are convex
// functions of time (the distance of a moving point from a fixed convex set),
// so the first time a distance falls to a radius is found by locating the
// minimum with a ternary search and then bisecting the falling side. Boxes
// and polygons (polytopes) use separating axes instead, which give the exact
// first contact time of two convex polytopes under linear motion.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace tn::test::ref {

struct D3 {
    double x = 0, y = 0, z = 0;
};

inline D3 operator+(D3 a, D3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline D3 operator-(D3 a, D3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline D3 operator-(D3 a) {
    return {-a.x, -a.y, -a.z};
}
inline D3 operator*(D3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double dot(D3 a, D3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline D3 cross(D3 a, D3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double len(D3 a) {
    return std::sqrt(dot(a, a));
}

// Closest points of segments p1..q1 and p2..q2 (the classic clamped solution
// of the two-parameter least-squares problem). Returns the squared distance;
// c1 and c2 receive the closest points.
inline double segmentSegment(D3 p1, D3 q1, D3 p2, D3 q2, D3* c1 = nullptr, D3* c2 = nullptr) {
    const D3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    double s = 0, t = 0;
    constexpr double kTiny = 1e-12;
    if (a <= kTiny && e <= kTiny) {
        s = t = 0;
    } else if (a <= kTiny) {
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double c = dot(d1, r);
        if (e <= kTiny) {
            s = std::clamp(-c / a, 0.0, 1.0);
        } else {
            const double b = dot(d1, d2), den = a * e - b * b;
            s = den > kTiny * a * e ? std::clamp((b * f - c * e) / den, 0.0, 1.0) : 0.0;
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = std::clamp(-c / a, 0.0, 1.0);
            } else if (t > 1) {
                t = 1;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    const D3 a1 = p1 + d1 * s, a2 = p2 + d2 * t;
    if (c1) {
        *c1 = a1;
    }
    if (c2) {
        *c2 = a2;
    }
    return dot(a1 - a2, a1 - a2);
}

inline double pointSegment(D3 p, D3 a, D3 b) {
    return std::sqrt(segmentSegment(p, p, a, b));
}

// A convex planar polygon, corners in order.
struct Polygon {
    std::vector<D3> corners;

    D3 normal() const {
        D3 n{};
        for (std::size_t i = 0; i < corners.size(); ++i) {
            n = n + cross(corners[i], corners[(i + 1) % corners.size()]);
        }
        const double l = len(n);
        return l > 0 ? n * (1.0 / l) : D3{};
    }
};

// Distance of a point from a convex polygon (its filled face).
inline double pointPolygon(D3 p, const Polygon& poly) {
    const D3 n = poly.normal();
    const D3 q = p - n * dot(p - poly.corners[0], n);
    bool inside = true;
    const std::size_t k = poly.corners.size();
    for (std::size_t i = 0; i < k; ++i) {
        const D3 e = poly.corners[(i + 1) % k] - poly.corners[i];
        if (dot(cross(e, q - poly.corners[i]), n) < 0) {
            inside = false;
        }
    }
    if (inside) {
        return std::abs(dot(p - poly.corners[0], n));
    }
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < k; ++i) {
        best = std::min(best, pointSegment(p, poly.corners[i], poly.corners[(i + 1) % k]));
    }
    return best;
}

// Distance of a segment from a convex polygon: 0 when it passes through the
// face, else the nearest of its ends against the face and of it against the
// polygon's edges.
inline double segmentPolygon(D3 a, D3 b, const Polygon& poly) {
    const D3 n = poly.normal();
    const double da = dot(a - poly.corners[0], n), db = dot(b - poly.corners[0], n);
    if ((da <= 0 && db >= 0) || (da >= 0 && db <= 0)) {
        if (da != db) {
            const D3 x = a + (b - a) * (da / (da - db));
            if (pointPolygon(x, poly) < 1e-9) {
                return 0;
            }
        }
    }
    double best = std::min(pointPolygon(a, poly), pointPolygon(b, poly));
    const std::size_t k = poly.corners.size();
    for (std::size_t i = 0; i < k; ++i) {
        best = std::min(best, std::sqrt(segmentSegment(a, b, poly.corners[i], poly.corners[(i + 1) % k])));
    }
    return best;
}

// First time in [0, 1] at which a convex function of time falls to at most
// `reach`, or nothing when it never does. Accurate to about 1e-9 of
// the step (70 ternary rounds shrink the bracket by (2/3)^70).
inline std::optional<double> firstWithin(const std::function<double(double)>& f, double reach) {
    if (f(0) <= reach) {
        return 0.0;
    }
    double lo = 0, hi = 1;
    for (int i = 0; i < 70; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (f(m1) <= f(m2)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    const double tMin = (lo + hi) / 2;
    if (f(tMin) > reach) {
        return std::nullopt;
    }
    lo = 0;
    hi = tMin;
    for (int i = 0; i < 50; ++i) {
        const double m = (lo + hi) / 2;
        (f(m) <= reach ? hi : lo) = m;
    }
    return hi;
}

// Swept sphere (centre c, radius r, motion d) against a fixed convex polygon.
inline std::optional<double> sphereVsPolygonTime(D3 c, double r, D3 d, const Polygon& poly) {
    return firstWithin([&](double t) { return pointPolygon(c + d * t, poly); }, r);
}

// Swept capsule (axis a..b, radius r, motion d) against a fixed polygon.
inline std::optional<double> capsuleVsPolygonTime(D3 a, D3 b, double r, D3 d, const Polygon& poly) {
    return firstWithin([&](double t) { return segmentPolygon(a + d * t, b + d * t, poly); }, r);
}

// Swept capsule (a2..b2 moving by d) against a fixed capsule (a1..b1), radius sum r.
inline std::optional<double> capsuleVsCapsuleTime(D3 a1, D3 b1, D3 a2, D3 b2, D3 d, double r) {
    return firstWithin([&](double t) { return std::sqrt(segmentSegment(a1, b1, a2 + d * t, b2 + d * t)); },
                       r);
}

// Oriented box: centre, three unit axes and half extents.
struct Box {
    D3 centre;
    std::array<D3, 3> axes{D3{1, 0, 0}, D3{0, 1, 0}, D3{0, 0, 1}};
    D3 half;

    double h(int i) const { return i == 0 ? half.x : i == 1 ? half.y : half.z; }
    double radiusOn(D3 n) const {
        return std::abs(dot(axes[0], n)) * half.x + std::abs(dot(axes[1], n)) * half.y +
               std::abs(dot(axes[2], n)) * half.z;
    }
    std::array<D3, 8> corners() const {
        std::array<D3, 8> out{};
        for (int j = 0; j < 8; ++j) {
            out[static_cast<std::size_t>(j)] = centre + axes[0] * ((j & 1) ? half.x : -half.x) +
                                               axes[1] * ((j & 2) ? half.y : -half.y) +
                                               axes[2] * ((j & 4) ? half.z : -half.z);
        }
        return out;
    }
};

// Distance of a point from a box (0 inside).
inline double pointBox(D3 p, const Box& b) {
    double s = 0;
    for (int i = 0; i < 3; ++i) {
        const double v = dot(p - b.centre, b.axes[static_cast<std::size_t>(i)]);
        const double e = std::abs(v) - b.h(i);
        if (e > 0) {
            s += e * e;
        }
    }
    return std::sqrt(s);
}

// Distance of a segment from a box: a convex function along the segment, so a
// ternary search over the segment parameter finds it.
inline double segmentBox(D3 a, D3 b, const Box& box) {
    double lo = 0, hi = 1;
    for (int i = 0; i < 70; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (pointBox(a + (b - a) * m1, box) <= pointBox(a + (b - a) * m2, box)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    return pointBox(a + (b - a) * ((lo + hi) / 2), box);
}

inline std::optional<double> sphereVsBoxTime(D3 c, double r, D3 d, const Box& box) {
    return firstWithin([&](double t) { return pointBox(c + d * t, box); }, r);
}

inline std::optional<double> capsuleVsBoxTime(D3 a, D3 b, double r, D3 d, const Box& box) {
    return firstWithin([&](double t) { return segmentBox(a + d * t, b + d * t, box); }, r);
}

// Separating-axis sweep of two convex polytopes, each given by its corners
// and the candidate axes. `mover` moves by d. Returns the first contact time
// in [0, 1] (0 when they already overlap) or nothing.
struct SatResult {
    bool overlapping = false;
    double depth = 0;  // smallest overlap over the axes, when overlapping
    std::optional<double> time;
};

inline SatResult satSweep(const std::vector<D3>& fixed, const std::vector<D3>& mover, D3 d,
                          const std::vector<D3>& axesIn) {
    SatResult res;
    double enter = 0, leave = 1;
    bool overlap = true;
    double depth = std::numeric_limits<double>::infinity();
    bool possible = true;
    for (D3 axis : axesIn) {
        const double l = len(axis);
        if (l < 1e-9) {
            continue;
        }
        axis = axis * (1.0 / l);
        double f0 = std::numeric_limits<double>::infinity(), f1 = -f0, m0 = f0, m1 = -f0;
        for (D3 p : fixed) {
            f0 = std::min(f0, dot(p, axis));
            f1 = std::max(f1, dot(p, axis));
        }
        for (D3 p : mover) {
            m0 = std::min(m0, dot(p, axis));
            m1 = std::max(m1, dot(p, axis));
        }
        const double v = dot(d, axis);
        if (m1 < f0 || f1 < m0) {
            overlap = false;
        } else {
            depth = std::min(depth, std::min(m1 - f0, f1 - m0));
        }
        // Interval of t with [m0 + vt, m1 + vt] meeting [f0, f1].
        if (std::abs(v) < 1e-12) {
            if (m1 < f0 || f1 < m0) {
                possible = false;
            }
            continue;
        }
        double t0 = (f0 - m1) / v, t1 = (f1 - m0) / v;
        if (t0 > t1) {
            std::swap(t0, t1);
        }
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    res.overlapping = overlap;
    res.depth = overlap ? depth : 0;
    if (possible && enter <= leave) {
        res.time = enter;
    }
    return res;
}

inline std::vector<D3> boxBoxAxes(const Box& a, const Box& b) {
    std::vector<D3> axes;
    for (const D3& x : a.axes) {
        axes.push_back(x);
    }
    for (const D3& x : b.axes) {
        axes.push_back(x);
    }
    for (const D3& x : a.axes) {
        for (const D3& y : b.axes) {
            axes.push_back(cross(x, y));
        }
    }
    return axes;
}

inline std::vector<D3> boxPolygonAxes(const Box& b, const Polygon& poly) {
    std::vector<D3> axes{poly.normal()};
    for (const D3& x : b.axes) {
        axes.push_back(x);
    }
    const std::size_t k = poly.corners.size();
    for (std::size_t i = 0; i < k; ++i) {
        const D3 e = poly.corners[(i + 1) % k] - poly.corners[i];
        for (const D3& x : b.axes) {
            axes.push_back(cross(e, x));
        }
    }
    return axes;
}

inline SatResult boxVsBox(const Box& fixed, const Box& mover, D3 d) {
    const auto fc = fixed.corners(), mc = mover.corners();
    return satSweep({fc.begin(), fc.end()}, {mc.begin(), mc.end()}, d, boxBoxAxes(fixed, mover));
}

inline SatResult boxVsPolygon(const Box& mover, D3 d, const Polygon& poly) {
    const auto mc = mover.corners();
    return satSweep(poly.corners, {mc.begin(), mc.end()}, d, boxPolygonAxes(mover, poly));
}

}  // namespace tn::test::ref
