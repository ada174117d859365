#pragma once
// Sphere primitives of the movement mathematics and the sphere mover's
// contact tests against body proxies.
//
// In every primitive p is the moving centre relative to the other shape (its
// centre, the line's point, the segment's start, the box's centre in the
// box frame); d is the motion; times hold 4096 = the whole motion; normals
// 1.0 = 0x4000. Component sums wrap at 16 bits, products at 32.
#include <cstdint>

#include "game/rk/rkm/records.h"

namespace tn::game::rkm {

// Result of a swept primitive that reports a SweepResult code.
struct SweepHit {
    std::int32_t code = 0;
    Vec16 travel{};
    Vec16 normal{};
    std::int32_t time = 0;
};

// Result of a swept primitive that reports hit or no hit.
struct ShapeHit {
    bool hit = false;
    Vec16 travel{};
    Vec16 normal{};
    std::int32_t time = 0;
};

struct Overlap {
    bool overlap = false;
    Vec16 push{};
};

SweepHit sweepSpherePoint(Vec16 p, Vec16 d, std::int32_t r);
// Sphere against the infinite line through the origin with direction u.
// travel is zero unless the code is 1; time is written on codes 1 and 4.
SweepHit sweepSphereLine(Vec16 u, Vec16 p, Vec16 d, std::int16_t r);
// Segment from the origin to s.
Overlap sphereSegmentOverlap(Vec16 p, Vec16 s, std::int32_t r);
ShapeHit sweepSphereSegment(Vec16 p, Vec16 s, Vec16 d, std::int16_t r, std::int16_t limit);
// Box centred at the origin with half extents h.
Overlap sphereBoxOverlap(Vec16 p, Vec16 h, std::int32_t r);
ShapeHit sweepSphereBox(Vec16 p, Vec16 h, Vec16 d, std::int16_t r, std::int16_t limit,
                        BoxSweepScratch& scratch);
// A point with margin m against the box (slab test). `axisWord` names the
// axis of the smallest inside depth; it is read, when the point starts inside
// on every axis with motion, from the caller's previous call.
ShapeHit sweepPointBox(Vec16 h, Vec16 p, Vec16 d, std::int16_t m, std::int16_t& axisWord);

// Pair tests of a sphere mover (`centre`, `boundRadius`, `motion`) against a
// proxy: true when the swept test found a contact within `toi`; the nearest
// contact so far is kept in `bestDistance`, `normal`, `travel`. Each may set
// `push` and `pushed` even when it returns false.
bool sphereVsSphere(Sweep& sweep, const BodyProxy& proxy);
bool sphereVsCapsule(Sweep& sweep, const BodyProxy& proxy);
bool sphereVsBox(Sweep& sweep, const BodyProxy& proxy);

// Tags that pick the mover's overload of collectContacts.
struct SphereMover {};
struct CapsuleMover {};
struct BoxMover {};

// Runs the pair test of each candidate (`sweep.candidateCount`, read again
// after every candidate), applies pushes, lists touched owners and sets the
// standing flags; true when a test reported a contact.
bool collectContacts(SphereMover, Body& body, Sweep& sweep, SweepRequest& request,
                     BodyProxy* const* candidates);
// The same routine under the second name the dispatch layer calls.
bool collectContactsEntry(SphereMover, Body& body, Sweep& sweep, SweepRequest& request,
                          BodyProxy* const* candidates);

}  // namespace tn::game::rkm
