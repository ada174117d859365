// Shape-kind dispatch: the contact passes of the four mover kinds and the
// end-of-sweep body passes of the three solid kinds.
#include "game/rk/rkm/dispatch.h"

#include <algorithm>
#include <array>

#include "data/endian.h"
#include "game/rk/actor_flags.h"
#include "game/rk/collision.h"
#include "game/rk/rkm/body_contacts.h"
#include "game/rk/rkm/broad_phase.h"
#include "game/rk/rkm/contact_collector.h"
#include "game/rk/rkm/gather_mends.h"
#include "game/rk/rkm/polygon.h"
#include "game/rk/rkm/polygon_record.h"
#include "game/rk/rkm/segment.h"
#include "game/rk/rkm/vec_ops.h"

namespace tn::game::rkm {
using namespace vec;
namespace {

constexpr std::size_t kPolygonSurfaceAt = 6;
constexpr std::int16_t kFloorNormalY = -11000;
constexpr std::int32_t kFootPushLimit = 3;
constexpr std::int32_t kPushLimit = 25;

constexpr std::int32_t kQueryMargin = 50;  // as the sweep driver's query radius

enum class Kind { Foot, Capsule, Sphere, Box };

// The gathering a solver pass may widen (the same list and view the pass
// reads), or none for the plain passes.
struct Widen {
    PolygonList* list = nullptr;
    CollisionView* view = nullptr;
};

// Keeps the shape, swept from centre `from` to centre `to`, inside what the
// sweep gathered: polygons beyond it could never stop it. The foot probe's
// point is the shape of a foot probe's polygon tests.
//
// The game's passes test only what the sweep gathered at its start, around
// the motion it began with; pushes out of other bodies and a moving
// partner's share can carry the shape past that, through walls that were
// never listed. This runs in the solver's passes (not in the contact passes
// the engine calls directly), before the pushes are limited and before the
// polygon tests, and gathers only when the shape would leave what the list
// covers: a sweep that stays inside it tests exactly the game's list.
//
// It is also what gathers again a first gathering that a limit cut before
// the wall on the path (the sweep records no cover for such a list, see
// coverWhereCut): one mechanism for every path the list does not cover, the
// first pass's path among them, rather than a second gathering in the sweep
// driver doing the same before the solver.
void keepGathered(Sweep& sweep, const Widen* widen, Vec16 from, Vec16 to) {
    if (widen == nullptr)
        return;
    const bool foot = (sweep.mode & kModeFootProbe) != 0;
    const Vec16 offset = foot ? sweep.footOffset : Vec16{};
    const std::int32_t reach = foot ? kFootGatherReach : sweep.boundRadius;
    const int slots = widenGathering(*widen->view, *widen->list, add16(sweep.centre, offset),
                                     add16(from, offset), add16(to, offset), reach, kQueryMargin);
    if (slots >= 0)
        sweep.polygonCount = static_cast<std::int16_t>(slots);
}

void applyPush(Sweep& sweep) {
    sweep.centre = add16(sweep.centre, sweep.push);
    sweep.end = add16(sweep.end, sweep.push);
    sweep.totalPush = add16(sweep.totalPush, sweep.push);
    sweep.push = {};
    sweep.pushedEver = 1;
    sweep.pushed = 0;
}

bool polygonTest(Kind kind, Sweep& sweep, const PolygonSlot& slot, const CollisionView& view) {
    switch (kind) {
        case Kind::Foot:
            return footVsPolygon(sweep, slot, view);
        case Kind::Capsule:
            return capsuleVsPolygon(sweep, slot, view);
        case Kind::Sphere:
            return sphereVsPolygon(sweep, slot, view);
        case Kind::Box:
            if (sweep.mode & kModeBoxAsSphere)
                return sphereVsPolygon(sweep, slot, view);
            PolygonEntry entry;
            return boxVsPolygon(sweep, slot, view, entry);
    }
    return false;
}

bool bodyContacts(Kind kind, Body& body, Sweep& sweep, SweepRequest& request, BodyProxy* const* candidates) {
    Kind shape = kind;
    if (kind == Kind::Foot)
        shape = (sweep.mode & kModeSphere)    ? Kind::Sphere
                : (sweep.mode & kModeCapsule) ? Kind::Capsule
                                              : Kind::Box;
    switch (shape) {
        case Kind::Sphere:
            return collectContacts(SphereMover{}, body, sweep, request, candidates);
        case Kind::Capsule:
            return collectContacts(CapsuleMover{}, body, sweep, request, candidates);
        default:
            return collectContacts(BoxMover{}, body, sweep, request, candidates);
    }
}

// The bodies a pass meets: the candidates (when the body collides with
// bodies) or none (the level alone: the rest of a motion the solver's
// passes left, see stopAtLevel in the solver).
enum class Bodies { Candidates, None };

// The best contact a pass holds, as the pair tests leave it.
struct BestContact {
    std::int16_t toi;
    Vec16 travel;
    Vec16 normal;
    std::int32_t bestDistance;
    static BestContact of(const Sweep& s) { return {s.toi, s.travel, s.normal, s.bestDistance}; }
    void restore(Sweep& s) const {
        s.toi = toi;
        s.travel = travel;
        s.normal = normal;
        s.bestDistance = bestDistance;
    }
};

// A polygon test of the pass. In the rest's pass against the level alone, a
// contact the rest moves away from is set aside and the best contact before
// it is kept.
//
// The game meets a polygon the shape touches at time 0 whichever way the
// shape moves, and a contact at distance 0 is never replaced (only a nearer
// one is taken), so no polygon tested after it can stop the motion. The rest
// that the solver's last pass left is then taken whole (a contact the rest
// leaves does not stop it), into whatever lay behind: a walker touching a
// pillar's edge while it falls to the floor went through the floor by the
// whole fall. Only that pass does this; everywhere else the game's rule holds.
bool levelTest(Kind kind, Sweep& sweep, const PolygonSlot& slot, const CollisionView& view, Bodies bodies) {
    if (bodies == Bodies::Candidates)
        return polygonTest(kind, sweep, slot, view);
    const BestContact before = BestContact::of(sweep);
    if (!polygonTest(kind, sweep, slot, view))
        return false;
    std::int64_t into = 0;
    for (std::size_t a = 0; a < 3; ++a)
        into += std::int64_t{sweep.normal[a]} * sweep.fullMotion[a];
    if (into < 0)
        return true;
    before.restore(sweep);
    return false;
}

// How far the point where a pass leaves the walker may reach into a polygon
// the pass's test passed by before the test toward that point below changes
// what the game does: one pass of pushes within the push limit (5 units: the
// pushes of a pass are limited against the level only past 25 in squared
// length) plus the unit the rest of the motion is rounded by. The game's own
// rules leave a walker that deep at the end of a pass: pushes under the
// limit are not checked against the level, the limit stops a push where the
// push lengthened by the inner radius crosses a plane 8 units before the
// face (a push at a slant leaves the centre some units in), and a wall the
// pass's end clears pushes nothing out. The corner fault below leaves
// walkers 7 units in (17 from the wall's plane) and beyond.
//
// The bound holds for the point where each pass leaves the walker, with
// what the earlier passes of the move left there, not for what one pass
// adds: the limit judges the pushes of each pass alone, and the passes
// after one whose limit took the centre back add theirs to what it left. A
// first pass limited against a wall at a slant leaves the centre some units
// in; a second pass pushes it further, under the limit, and meets a
// neighbour at once; the wall, passed by both times because the walk leads
// away from it, is never tested (RkMoveLimitedEndTest replays such a move).
constexpr std::int32_t kPlannedEndDepth = 6;

// Whether a sphere of `radius` at `end` reaches more than `depth` into the
// polygon: the game's overlap test of the sphere shrunk by `depth` (the
// plane value below radius - depth within the edges, or the nearest edge
// segment nearer than it), or `end` behind the plane (past the face) from a
// `centre` in front of it, within radius - depth of every edge line.
bool reachesDeeperThan(const PolygonSlot& slot, const CollisionView& view, Vec16 centre, Vec16 end,
                       std::int32_t radius, std::int32_t depth) {
    const std::int32_t shrunk = radius - depth;
    if (shrunk <= 0)
        return true;
    if (spherePolygonOverlap(end, shrunk, slot, view).code == kPolygonPushed)
        return true;
    const polygon_detail::Poly poly(slot, view);
    if (poly.pv(end) >= 0 || poly.pv(centre) < 0)
        return false;
    for (int k = 0; k < poly.edges; ++k) {
        if ((poly.ev(k, end) >> 14) >= shrunk)
            return false;
    }
    return true;
}

// Whether the pass's shape is judged by a sphere's depth (a sphere, or a
// box swept as one against the level).
bool judgedAsSphere(Kind kind, const Sweep& sweep) {
    return kind == Kind::Sphere || (kind == Kind::Box && (sweep.mode & kModeBoxAsSphere));
}

// Where the pass leaves the walker: at the contact it met (the solver moves
// the centre there and starts its next pass from it), or, having met
// nothing, at the end the centre leads to (the end less `keptInEnd`, what
// the push limit took back from the centre but not from the end); the
// solver takes the whole motion to it.
Vec16 plannedEnd(const Sweep& sweep, int code, Vec16 keptInEnd) {
    return code == kContactNone ? sub16(sweep.end, keptInEnd) : add16(sweep.centre, sweep.travel);
}

// A polygon the game's test passed by, tested again toward `towards`, the
// pass's planned end (where it leaves the walker), when that point reaches
// more than kPlannedEndDepth into the polygon; in a pass whose push limit
// took the centre back, and for a sphere in every later pass of the move.
//
// The game's polygon tests judge the motion by the pass's end: the sphere
// test takes an end clear of the plane as no contact, before its push out
// of what the sphere already cuts. The push limit moves only the centre
// back; the end keeps the pushes the bodies gave, and a polygon the motion
// from the centre goes into can lie clear behind it. With no other contact
// the solver takes the whole motion from the centre into the polygon (a
// walker resting in a corner of the room, pushed toward one wall and away
// from the other, walked 7 units into the other; a faster step goes through
// it). A walker the limit held against a wall is pressed into it: the next
// passes' pushes, under the limit, go unchecked, and the wall, clear of
// their ends, pushes nothing out (as above).
//
// Tested again toward that point, the polygon is met (the motion goes into
// it) or pushes the centre out (it does not). Only a polygon the game's test
// did not meet is tested again (after the push out of it that test gave, if
// any), so every contact and push the game finds stays as it finds it, and
// a pass whose point reaches no deeper than kPlannedEndDepth keeps the
// game's result. A pass that met something is judged at that contact, where
// the solver moves the centre and starts its next pass, never by its end,
// which the walker does not reach: the next pass judges the walls from the
// contact. A move whose push limit never took the centre back keeps the
// game's result whatever its pushes add up to (a walker squeezed between
// two neighbours sinks into a pillar pass by pass, rk_move_wedged_test.cpp).
// How often the soaks' walkers need this test, and how deep the passes
// leave them with it off, is tabled in bench/README.md.
//
// A shape other than a sphere is judged by its end: tested again, whatever
// the depth, in every pass whose push limit took the centre back and that
// met nothing.
bool testTowardPlannedEnd(Kind kind, Sweep& sweep, const PolygonSlot& slot, const CollisionView& view,
                          Bodies bodies, Vec16 towards) {
    if (judgedAsSphere(kind, sweep) &&
        !reachesDeeperThan(slot, view, sweep.centre, towards, sweep.boundRadius, kPlannedEndDepth))
        return false;
    const Vec16 end = sweep.end;
    sweep.end = towards;
    sweep.push = {};
    const bool hit = levelTest(kind, sweep, slot, view, bodies);
    sweep.end = end;
    if (sweep.pushed)
        applyPush(sweep);
    return hit;
}

// The pass's record of a level contact it met.
void takeLevelContact(Sweep& sweep, int& code, const PolygonSlot& slot, const std::uint8_t* surface) {
    code = kContactLevel;
    sweep.contactSurface = surface;
    if (sweep.normal[1] < kFloorNormalY) {
        sweep.groundPolygon = slot.polygon;
        sweep.groundSurface = surface;
    }
}

int contactPass(Kind kind, Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                BodyProxy* const* candidates, const CollisionView& view, const Widen* widen = nullptr,
                Bodies bodies = Bodies::Candidates) {
    // A box swept as a sphere has its half height as radius for the whole
    // pass (its body tests read the box members, not the radius).
    const std::int16_t savedRadius = sweep.boundRadius;
    if (kind == Kind::Box && (sweep.mode & kModeBoxAsSphere))
        sweep.boundRadius = sweep.halfExtent[1];

    int code = kContactNone;
    sweep.touchedBody = nullptr;
    const PolygonSlot& ground = list.slots[0];
    if (ground.polygon != nullptr) {
        sweep.push = {};
        const std::uint8_t* surface = surfaceOf(view, ground.polygon);
        if (!(surfaceCode(surface) & kSurfaceNoBodies) && levelTest(kind, sweep, ground, view, bodies)) {
            sweep.groundPolygon = ground.polygon;
            sweep.groundSurface = surface;
            sweep.contactSurface = surface;
            code = kContactLevel;
        }
        if (sweep.pushed)
            applyPush(sweep);
    }
    if (bodies == Bodies::Candidates && (body.kindFlags & kRkKindCollides) &&
        bodyContacts(kind, body, sweep, request, candidates))
        code = kContactBody;
    const std::int32_t limit = kind == Kind::Foot ? kFootPushLimit : kPushLimit;
    // What the push limit took back from the centre but not from the end.
    Vec16 keptInEnd{};
    if (dot(sweep.totalPush, sweep.totalPush) > limit) {
        const Vec16 p0 = sub16(sweep.centre, sweep.totalPush);
        keepGathered(sweep, widen, p0, add16(p0, extendedPush(sweep)));
        const Vec16 pushed = sweep.centre;
        limitPush(sweep, list, view);
        keptInEnd = sub16(pushed, sweep.centre);
    }
    // The pushes moved `end` with them.
    keepGathered(sweep, widen, sweep.centre, sweep.end);
    if (keptInEnd != Vec16{})
        keepGathered(sweep, widen, sweep.centre, sub16(sweep.end, keptInEnd));

    const int count = std::clamp<int>(sweep.polygonCount, 0, kPolygonSlots);
    // The polygons the game's test passed by, for the test toward the
    // planned end once the pass is over: in a pass whose push limit took the
    // centre back and, for a sphere in the solver's passes, in every later
    // pass of the move.
    const bool sphere = judgedAsSphere(kind, sweep);
    if (keptInEnd != Vec16{} && widen != nullptr)
        sweep.pushLimitTookCentreBack = true;
    const bool retest = keptInEnd != Vec16{} || (sphere && widen != nullptr && sweep.pushLimitTookCentreBack);
    std::array<std::int16_t, kPolygonSlots> passedBy;
    int passedByCount = 0;
    for (int s = 0; s < count; ++s) {
        if (s == 0 && sweep.totalPush == Vec16{})
            continue;
        const PolygonSlot& slot = list.slots[static_cast<std::size_t>(s)];
        if (slot.polygon == nullptr)
            continue;
        const std::uint8_t* surface = surfaceOf(view, slot.polygon);
        if (surfaceCode(surface) & kSurfaceNoBodies)
            continue;
        sweep.push = {};
        bool hit = levelTest(kind, sweep, slot, view, bodies);
        if (sweep.pushed)
            applyPush(sweep);
        if (!hit && retest)
            passedBy[static_cast<std::size_t>(passedByCount++)] = static_cast<std::int16_t>(s);
        if (hit)
            takeLevelContact(sweep, code, slot, surface);
    }
    // A sphere is judged where the pass leaves it, whatever it met; the
    // other shapes by their end, only in a pass that met nothing.
    if (sphere || code == kContactNone) {
        for (int k = 0; k < passedByCount; ++k) {
            const PolygonSlot& slot =
                list.slots[static_cast<std::size_t>(passedBy[static_cast<std::size_t>(k)])];
            const Vec16 towards = plannedEnd(sweep, sphere ? code : kContactNone, keptInEnd);
            if (testTowardPlannedEnd(kind, sweep, slot, view, bodies, towards))
                takeLevelContact(sweep, code, slot, surfaceOf(view, slot.polygon));
        }
    }
    sweep.boundRadius = savedRadius;
    return code;
}

// The touched-list filter is the very condition by which the contact
// collectors pass a candidate by: what they do not collide with, the end
// passes list. (A disabled proxy has no kind bits, so no test below
// accepts it.)
bool considered(const Body& mover, const BodyProxy& proxy, const Body& owner) {
    return detail::skipCandidate(mover, proxy, owner);
}

// Sphere (centre c, radius r) against a box given by its centre, its
// world-to-box matrix and its half extents.
bool sphereInBox(Vec16 c, std::int32_t r, Vec16 boxCentre, const MATRIX& toBox, Vec16 half) {
    const Vec16 d = transform(toBox, sub16(c, boxCentre));
    W32 r2 = W32(r) * r;
    for (std::size_t a = 0; a < 2; ++a) {
        const W32 e = wabs(W32(d[a])) - half[a];
        if (e >= 0) {
            r2 -= e * e;
            if (r2 < 0)
                return false;
        }
    }
    const W32 e = wabs(W32(d[2])) - half[2];
    return e < 0 || r2 - e * e >= 0;
}

bool within(Vec16 p, Vec16 half) {
    for (std::size_t a = 0; a < 3; ++a) {
        if (wabs(W32(p[a])) > half[a])
            return false;
    }
    return true;
}

bool cornersContained(const Sweep& sweep, const BodyProxy& proxy) {
    const Vec16 offset = sub16(sweep.centre, proxy.centre);
    for (const Vec16& corner : sweep.points) {
        if (within(transform(proxy.toLocal, add16(corner, offset)), proxy.boxHalf))
            return true;
    }
    for (int k = 0; k < 8; ++k) {
        Vec16 c = proxy.centre;
        c = (k & 1) ? add16(c, proxy.endA) : sub16(c, proxy.endA);
        c = (k & 2) ? add16(c, proxy.endB) : sub16(c, proxy.endB);
        c = (k & 4) ? add16(c, proxy.axisAB) : sub16(c, proxy.axisAB);
        if (within(transform(sweep.inverse, sub16(c, sweep.centre)), sweep.halfExtent))
            return true;
    }
    return false;
}

bool sphereOverlaps(const Sweep& sweep, const BodyProxy& proxy) {
    return (spheresOverlap(sweep.centre[0], sweep.centre[1], sweep.centre[2], sweep.boundRadius, proxy) &
            0xff) != 0;
}

bool sphereTouches(const Sweep& sweep, const BodyProxy& proxy) {
    if (proxy.flags & (kProxySphereOnly | kProxySphere))
        return sphereOverlaps(sweep, proxy);
    if (proxy.flags & kProxyCapsule)
        return pointNearSegment({sub16(sweep.centre, proxy.endA), proxy.axisAB,
                                 (W32(sweep.boundRadius) + proxy.capsuleRadius).v})
            .near;
    if (proxy.flags & kProxyBox)
        return sphereInBox(sweep.centre, sweep.boundRadius, proxy.centre, proxy.toLocal, proxy.boxHalf);
    return false;
}

bool capsuleTouches(Sweep& sweep, const BodyProxy& proxy) {
    const Vec16 start = add16(sweep.centre, sweep.points[0]);
    const Vec16 axis = sub16(sweep.points[1], sweep.points[0]);
    const W32 radius = sweep.halfExtent[0];
    if (proxy.flags & kProxySphereOnly)
        return sphereOverlaps(sweep, proxy);
    if (proxy.flags & kProxySphere)
        return pointNearSegment({sub16(proxy.centre, start), axis, (radius + proxy.radius).v}).near;
    if (proxy.flags & kProxyCapsule) {
        const W32 reach = radius + proxy.capsuleRadius;
        return W32(segmentSeparation(axis, proxy.axisAB, sub16(proxy.endA, start)).distSq) < reach * reach;
    }
    if (proxy.flags & kProxyBox) {
        const Vec16 p = transform(proxy.toLocal, sub16(start, proxy.centre));
        const Vec16 d = transform(proxy.toLocal, axis);
        return sweepPointBox(proxy.boxHalf, p, d, radius.low16(), sweep.pointBoxAxis).hit;
    }
    return false;
}

bool boxTouches(Sweep& sweep, const BodyProxy& proxy) {
    if (proxy.flags & kProxySphereOnly)
        return sphereOverlaps(sweep, proxy);
    if (proxy.flags & kProxySphere)
        return sphereInBox(proxy.centre, proxy.radius, sweep.centre, sweep.inverse, sweep.halfExtent);
    if (proxy.flags & kProxyCapsule) {
        const Vec16 p = transform(sweep.inverse, sub16(proxy.endA, sweep.centre));
        const Vec16 d = transform(sweep.inverse, proxy.axisAB);
        return sweepPointBox(sweep.halfExtent, p, d, trunc16(proxy.capsuleRadius), sweep.pointBoxAxis).hit;
    }
    if (proxy.flags & kProxyBox)
        return cornersContained(sweep, proxy);
    return false;
}

template <typename Test>
void touchPass(Body& body, Sweep& sweep, SweepRequest& request, BodyProxy* const* candidates, Test test) {
    const int count = std::clamp<int>(sweep.candidateCount, 0, kMaxCandidates);
    for (int i = 0; i < count; ++i) {
        const BodyProxy& proxy = *candidates[i];
        Body& owner = *proxy.owner;
        if ((owner.state & kBodyListed) || !considered(body, proxy, owner))
            continue;
        if (!test(sweep, proxy))
            continue;
        if (request.touchedCount >= 0 && request.touchedCount < kMaxTouched) {
            request.touched[static_cast<std::size_t>(request.touchedCount++)] = &owner;
            owner.state |= kBodyListed;
        }
    }
}

}  // namespace

const CollisionView& contextView(const SweepContext& context) {
    static const CollisionView kNoLevel{};
    return context.view != nullptr ? *context.view : kNoLevel;
}

const std::uint8_t* surfaceOf(const CollisionView& view, const std::uint8_t* polygon) {
    return view.surfaces + kRkSurfaceSize * std::size_t{loadU16LE(polygon + kPolygonSurfaceAt)};
}

std::uint32_t surfaceCode(const std::uint8_t* surface) {
    return loadU32LE(surface + kRkSurfaceCodeAt);
}

int footContactPass(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                    BodyProxy* const* candidates, const CollisionView& view) {
    return contactPass(Kind::Foot, body, sweep, request, list, candidates, view);
}
int capsuleContactPass(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                       BodyProxy* const* candidates, const CollisionView& view) {
    return contactPass(Kind::Capsule, body, sweep, request, list, candidates, view);
}
int sphereContactPass(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                      BodyProxy* const* candidates, const CollisionView& view) {
    return contactPass(Kind::Sphere, body, sweep, request, list, candidates, view);
}
int boxContactPass(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                   BodyProxy* const* candidates, const CollisionView& view) {
    return contactPass(Kind::Box, body, sweep, request, list, candidates, view);
}

namespace {

// The solver's pass of the sweep's kind (foot probe, capsule, sphere, box in
// that order of the mode bits; none without one), widening the gathering
// first where the path leaves it (keepGathered says why).
int widenedPass(Body& body, Sweep& sweep, SweepRequest& request, PolygonList& list,
                BodyProxy* const* candidates, CollisionView& view, Bodies bodies) {
    Kind kind = Kind::Sphere;
    if (sweep.mode & kModeFootProbe)
        kind = Kind::Foot;
    else if (sweep.mode & kModeCapsule)
        kind = Kind::Capsule;
    else if (sweep.mode & kModeSphere)
        kind = Kind::Sphere;
    else if (sweep.mode & kModeBox)
        kind = Kind::Box;
    else
        return kContactNone;
    const Widen widen{&list, &view};
    keepGathered(sweep, &widen, sweep.centre, sweep.end);
    return contactPass(kind, body, sweep, request, list, candidates, view, &widen, bodies);
}

}  // namespace

void startSolverPasses(Sweep& sweep) {
    sweep.pushLimitTookCentreBack = false;
}

int solverContactPass(Body& body, Sweep& sweep, SweepRequest& request, PolygonList& list,
                      BodyProxy* const* candidates, CollisionView& view) {
    return widenedPass(body, sweep, request, list, candidates, view, Bodies::Candidates);
}

int solverLevelPass(Body& body, Sweep& sweep, SweepRequest& request, PolygonList& list, CollisionView& view) {
    return widenedPass(body, sweep, request, list, nullptr, view, Bodies::None);
}

void touchBodies(SphereMover, Body& body, Sweep& sweep, SweepRequest& request, BodyProxy* const* candidates) {
    touchPass(body, sweep, request, candidates, sphereTouches);
}
void touchBodies(CapsuleMover, Body& body, Sweep& sweep, SweepRequest& request,
                 BodyProxy* const* candidates) {
    touchPass(body, sweep, request, candidates, capsuleTouches);
}
void touchBodies(BoxMover, Body& body, Sweep& sweep, SweepRequest& request, BodyProxy* const* candidates) {
    touchPass(body, sweep, request, candidates, boxTouches);
}

int footContactPassEntry(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                         BodyProxy* const* candidates, const CollisionView& view) {
    return footContactPass(body, sweep, request, list, candidates, view);
}
int capsuleContactPassEntry(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                            BodyProxy* const* candidates, const CollisionView& view) {
    return capsuleContactPass(body, sweep, request, list, candidates, view);
}
int sphereContactPassEntry(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                           BodyProxy* const* candidates, const CollisionView& view) {
    return sphereContactPass(body, sweep, request, list, candidates, view);
}
int boxContactPassEntry(Body& body, Sweep& sweep, SweepRequest& request, const PolygonList& list,
                        BodyProxy* const* candidates, const CollisionView& view) {
    return boxContactPass(body, sweep, request, list, candidates, view);
}
void touchBodiesEntry(SphereMover tag, Body& body, Sweep& sweep, SweepRequest& request,
                      BodyProxy* const* candidates) {
    touchBodies(tag, body, sweep, request, candidates);
}
void touchBodiesEntry(CapsuleMover tag, Body& body, Sweep& sweep, SweepRequest& request,
                      BodyProxy* const* candidates) {
    touchBodies(tag, body, sweep, request, candidates);
}
void touchBodiesEntry(BoxMover tag, Body& body, Sweep& sweep, SweepRequest& request,
                      BodyProxy* const* candidates) {
    touchBodies(tag, body, sweep, request, candidates);
}
void collectTouchedEntry(const Body& body, const Sweep& sweep, SweepRequest& request,
                         BodyProxy* const* candidates) {
    collectTouched(body.kindFlags, body.collideFlags, body.contactFlags2, sweep, request, candidates);
}

}  // namespace tn::game::rkm
