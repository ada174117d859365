// Ledge and wall catches, box sensors and detaching.
#include "game/rk/rkm/sensing.h"

#include <algorithm>
#include <climits>

#include "data/endian.h"
#include "game/rk/actor_flags.h"
#include "game/rk/rkm/dispatch.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/rkm/polygon_record.h"
#include "game/rk/rkm/vec_ops.h"
#include "game/trig.h"

namespace tn::game::rkm {
using namespace vec;
using polygon_detail::Poly;

// Ahead of the body by 210: two side probes at the hands (both must hit),
// two wider ones, one above and one at the feet.
const WallProbeTable kWallProbes = {{{-180, -130, 210, 0},
                                     {180, -130, 210, 0},
                                     {-220, -130, 210, 0},
                                     {220, -130, 210, 0},
                                     {0, -160, 210, 0},
                                     {0, 250, 210, 0}}};

namespace {

constexpr std::uint16_t kLepo = 2;
constexpr std::uint16_t kVork = 3;
constexpr std::int32_t kLepoReach = 370;
constexpr std::int32_t kOtherReach = 345;
constexpr std::int32_t kHangAllowance = 30;
constexpr std::int32_t kVorkAllowance = 100;
constexpr std::int32_t kReachAhead = 60;
constexpr std::int32_t kCeilingNormalY = 11999;
constexpr std::int32_t kFloorNormalY = -11999;
constexpr std::int32_t kCeilingMargin = 50;
constexpr std::int32_t kLedgePlaneReach = 40;
constexpr std::int32_t kEdgeSlack = 10;
constexpr std::int32_t kPlacementGap = 10;
constexpr std::int32_t kOpenLedgeStep = 3;
constexpr std::int32_t kLedgeHalveLimit = 200000;
constexpr std::int32_t kCeilingEdgeSlack = 2 * kUnit;
constexpr std::int32_t kWallNormalY = 999;
constexpr std::int16_t kBackOff = -80;
constexpr std::int32_t kWallHangDrop = 130;
constexpr std::int32_t kWallCrossings = 3;
constexpr std::int32_t kWallEdgeFar = 81920;  // an edge value exactly 5 units out still counts
constexpr std::int32_t kWallEdgeNear = 0x10000;
constexpr std::int32_t kNearMove = 9;  // squared distance within which the body stays put
constexpr std::int32_t kSensorReach = 300;
constexpr std::int32_t kSensorSide = 2;

constexpr std::uint32_t kSurfaceLedge = 0x1;
constexpr std::uint32_t kSurfaceClimbable = 0x8;
constexpr std::uint32_t kContactHangClear = 0x421;
constexpr std::uint32_t kContactFallClear = 0x22;
constexpr std::uint32_t kContactFalling = 0x20;
constexpr std::uint32_t kContact2NoGravity = 0x200;
constexpr std::uint32_t kContact2Ledge = 0x300;
constexpr std::uint32_t kContact2WallHang = 0x0c000000;
constexpr std::uint32_t kContact2WallHeld = 0x8000000;
constexpr std::uint32_t kModeCarryOffset = 0x10;
constexpr std::int32_t kBoxFaceNormalY = 12000;

// Rows (c, 0, s), (0, 4096, 0), (−s, 0, c) of the body's yaw.
MATRIX yawRotation(std::int16_t yaw) {
    const std::int32_t c = cosAtAbs(yaw);
    const std::int32_t s = sinOf(yaw);
    MATRIX m;
    m.m = {{{trunc16(c), 0, trunc16(s)},
            {0, static_cast<std::int16_t>(kMatrixOne), 0},
            {trunc16(-s), 0, trunc16(c)}}};
    return m;
}

// The catches read the polygon list as the sweep left it, not only what the
// game's gathering would have listed: the leaves our octree walk found
// between the probe points and the polygons a widening appended (for a push
// or the rest of a motion beyond the first sphere) are in it too, so a ledge
// or a wall that the game's probe points missed can be caught. That is kept:
// whatever the list holds is level geometry near the body's path, really
// there, and a catch only places the body in front of the wall or on the
// edge it found; the game misses those polygons only because its probes
// fall in other leaves, which depends on how the level's octree happens to
// be cut, not on where the body is.
int slotCount(const Sweep& sweep) {
    return std::clamp<int>(sweep.polygonCount, 0, kPolygonSlots);
}

// Where the segment from `probe` along `dir` (at most kWallCrossings times
// its length) crosses the wall's plane from behind, when that point lies
// inside the polygon's edges.
bool wallCrossing(const Poly& poly, Vec16 probe, Vec16 dir, Vec16& hit) {
    const W32 behind = poly.pv(probe);
    if (behind >= 0)
        return false;
    const W32 speed = dot(poly.n, widen(dir));
    if (speed <= 0 || -behind > speed * kWallCrossings)
        return false;
    const Vec16 x = add16(probe, scaled16(dir, -behind, speed));
    for (int k = 0; k < poly.edges; ++k) {
        const W32 e = poly.ev(k, x).v & ~(kUnit - 1);
        if (!(e == kWallEdgeFar || e <= kWallEdgeNear))
            return false;
    }
    hit = x;
    return true;
}

bool insideEdges(const Poly& poly, Vec16 p, W32 slack) {
    for (int k = 0; k < poly.edges; ++k)
        if (poly.ev(k, p) > slack)
            return false;
    return true;
}

}  // namespace

void grabWall(Body& body, Sweep& sweep, const PolygonList& list, const CollisionView& view,
              const WallProbeTable& probes) {
    const MATRIX yaw = yawRotation(body.angles[1]);
    const Vec16 back = transform(yaw, {0, 0, kBackOff});
    std::array<Vec16, kWallProbeCount> points{};
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = add16(sweep.end, transform(yaw, {probes[i][0], probes[i][1], probes[i][2]}));

    std::array<bool, kWallProbeCount> hit{};
    std::array<Vec16, kWallProbeCount> at{};
    const int count = slotCount(sweep);
    for (int s = 0; s < count; ++s) {
        const PolygonSlot& slot = list.slots[static_cast<std::size_t>(s)];
        if (slot.polygon == nullptr)
            continue;
        const Poly poly(slot, view);
        if (wabs(poly.n.y) > kWallNormalY || !(poly.code & kSurfaceClimbable) ||
            poly.pv(sweep.end) <= kUnit - 1)
            continue;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (!hit[i])
                hit[i] = wallCrossing(poly, points[i], back, at[i]);
    }
    std::int16_t bits = 0;
    for (std::size_t i = 2; i < points.size(); ++i)
        if (hit[i])
            bits = static_cast<std::int16_t>(bits | (1 << (i - 2)));
    body.contactWord2 = static_cast<std::int16_t>((body.contactWord2 & ~0xf) | bits);

    if (!(hit[0] && hit[1])) {
        body.contactFlags2 &= ~kContact2WallHang;
        body.contactFlags = (body.contactFlags & ~kContactFallClear) | kContactFalling;
        return;
    }
    Vec16 mid = {trunc16((W32(at[0][0]) + at[1][0]).v / 2), trunc16((W32(at[0][1]) + at[1][1]).v / 2),
                 trunc16((W32(at[0][2]) + at[1][2]).v / 2)};
    mid = add16(mid, back);
    mid[1] = trunc16(mid[1] + kWallHangDrop);
    const Vec16 off = sub16(mid, sweep.end);
    if (dot(off, off) > kNearMove)
        sweep.end = mid;
    const Vec16 across = sub16(at[1], at[0]);
    body.angles[1] = trunc16(angleFromDelta(across[0], across[2]) - 1024);
    if (!(body.contactFlags2 & kContact2WallHeld)) {
        body.contactFlags &= ~kContactHangClear;
        body.contactFlags2 |= kContact2WallHang;
    }
    sweep.motion = {};
}

void hangFromLedge(Body& body, Sweep& sweep, SweepRequest& request, PolygonList& list,
                   BodyProxy* const* candidates, const CollisionView& view) {
    const MATRIX yaw = yawRotation(body.angles[1]);
    const W32 reach = body.typeWord == kLepo ? kLepoReach : kOtherReach;
    const W32 allowance =
        W32(sweep.halfExtent[1]) + kHangAllowance + (body.typeWord == kVork ? kVorkAllowance : 0);

    Vec16& offset = list.ledgeOffsets[body.typeWord == kLepo ? 0 : 1];
    offset = (sweep.mode & kModeCarryOffset) ? add16(offset, body.push) : Vec16{};
    const Vec16 end = sub16(sweep.end, offset);
    const Vec16 ahead =
        add16(end, transform(yaw, {0, (W32(sweep.boundRadius) - body.boxLow[1] - reach).low16(),
                                   (W32(sweep.halfExtent[0]) + kReachAhead).low16()}));

    const int count = slotCount(sweep);
    // A ceiling over the reach point abandons the catch.
    for (int s = 0; s < count; ++s) {
        const PolygonSlot& slot = list.slots[static_cast<std::size_t>(s)];
        if (slot.polygon == nullptr)
            continue;
        const Poly poly(slot, view);
        if (poly.n.y <= kCeilingNormalY)
            continue;
        const W32 g = poly.pv(ahead) >> 14;
        if (g < 0 || g > W32(sweep.boundRadius) + kCeilingMargin)
            continue;
        const Vec16 onPlane = sub16(ahead, narrow((poly.n * g) >> 14));
        if (insideEdges(poly, onPlane, kCeilingEdgeSlack))
            return;
    }

    const W32 cz = (W32(body.boxLow[2]) + body.boxHigh[2]) >> 1;
    const Vec16 centreAhead = transform(yaw, {0, 0, cz.low16()});
    Vec16 q = sub16(end, centreAhead);
    q[1] = (W32(q[1]) - allowance).low16();

    auto isLedgeFloor = [&](const Poly& poly, Vec16 at) {
        return poly.n.y < kFloorNormalY && (poly.code & kSurfaceLedge) && poly.edges > 0 &&
               wabs(poly.pv(at) >> 14) <= kLedgePlaneReach;
    };
    bool found = false;
    Vec16 best{};
    W32 bestDist = INT32_MAX;
    // One edge from vk along e with the outward unit normal en: the nearest
    // point of it to q, when it is an open ledge, competes by horizontal
    // distance. `skip` is the polygon slot the edge belongs to (−1 for a box).
    auto tryEdge = [&](Vec16 vk, Vec16 e, const V& en, int skip) {
        W32 t = dot(sub16(q, vk), e), len2 = dot(e, e);
        Vec16 x = vk;
        if (t > 0) {
            if (t >= len2) {
                x = add16(vk, e);
            } else {
                halveWhile(t, len2, kLedgeHalveLimit);
                x = add16(vk, scaled16(e, t, len2));
            }
        }
        // Open ledge: just beyond the edge no other ledge floor goes on.
        const Vec16 beyond = add16(x, narrow((en * kOpenLedgeStep) >> 14));
        for (int o = 0; o < count; ++o) {
            const PolygonSlot& other = list.slots[static_cast<std::size_t>(o)];
            if (o == skip || other.polygon == nullptr)
                continue;
            const Poly op(other, view);
            if (isLedgeFloor(op, beyond) && insideEdges(op, beyond, 0))
                return false;
        }
        const W32 dx = W32(q[0]) - x[0], dz = W32(q[2]) - x[2];
        const W32 d2 = dx * dx + dz * dz;
        if (d2 >= bestDist)
            return false;
        bestDist = d2;
        best = x;
        found = true;
        return true;
    };
    const W32 walkLimit = W32(sweep.halfExtent[0]) + kEdgeSlack;
    for (int s = 0; s < count; ++s) {
        const PolygonSlot& slot = list.slots[static_cast<std::size_t>(s)];
        if (slot.polygon == nullptr)
            continue;
        const Poly poly(slot, view);
        if (!isLedgeFloor(poly, ahead))
            continue;
        for (int k = 0; k < poly.edges; ++k) {
            if ((poly.ev(k, ahead) >> 14) > walkLimit)
                break;
            if (poly.ev(k, end) >= 0)
                tryEdge(poly.vertex(k), poly.edgeVec(k), poly.edgeNormal(k), s);
        }
    }

    // Without a polygon edge: the top or bottom faces of ledge boxes.
    Body* ledgeOwner = nullptr;
    const int boxes = found ? 0 : std::clamp<int>(sweep.candidateCount, 0, kMaxCandidates);
    for (int i = 0; i < boxes; ++i) {
        const BodyProxy& box = *candidates[i];
        if (!(box.flags & kProxyBox) || (box.flags & kProxyFilterA) || box.owner == nullptr ||
            !(box.owner->moveFlags & kRkMoveKeepsAncestor))
            continue;
        const std::array<Vec16, 3> halfAxes = {box.endA, box.endB, box.axisAB};
        for (std::size_t f = 0; f < 3; ++f) {
            if (wabs(W32(box.unitAxes[f][1])) < kBoxFaceNormalY)
                continue;
            // The face that looks up (−y): its outward normal has y < 0.
            const bool up = box.unitAxes[f][1] < 0;
            const V n = up ? widen(box.unitAxes[f]) : -widen(box.unitAxes[f]);
            const Vec16 faceCentre = up ? add16(box.centre, halfAxes[f]) : sub16(box.centre, halfAxes[f]);
            if (wabs(dot(n, widen(sub16(ahead, faceCentre))) >> 14) > kLedgePlaneReach)
                continue;
            const std::size_t a = (f + 1) % 3, b = (f + 2) % 3;
            // The face's four edges, each from one corner along a doubled
            // half axis, with the other axis's unit vector as outward normal.
            struct FaceEdge {
                std::size_t along, across;
                bool plus;
            };
            const FaceEdge edges[4] = {{a, b, true}, {b, a, true}, {a, b, false}, {b, a, false}};
            for (const FaceEdge& fe : edges) {
                const V en = fe.plus ? widen(box.unitAxes[fe.across]) : -widen(box.unitAxes[fe.across]);
                const Vec16 mid =
                    fe.plus ? add16(faceCentre, halfAxes[fe.across]) : sub16(faceCentre, halfAxes[fe.across]);
                const Vec16 vk = sub16(mid, halfAxes[fe.along]);
                const Vec16 e = add16(halfAxes[fe.along], halfAxes[fe.along]);
                if ((dot(en, widen(sub16(ahead, vk))) >> 14) > walkLimit)
                    break;
                if (dot(en, widen(sub16(end, vk))) >= 0 && tryEdge(vk, e, en, -1))
                    ledgeOwner = box.owner;
            }
        }
    }
    const W32 c = cz + sweep.halfExtent[0];
    if (!found || (c + kReachAhead) * (c + kReachAhead) < bestDist)
        return;

    const W32 dx = W32(q[0]) - best[0], dz = W32(q[2]) - best[2];
    const W32 n = rootHalfEven((dx * dx + dz * dz).v);
    Vec16 placed = add16(best, centreAhead);
    // A ledge point straight below the reference point has no horizontal
    // direction: the body is placed without the horizontal offset.
    if (n != 0) {
        placed[0] = (W32(placed[0]) + checkedDiv(dx * (c + kPlacementGap), n, 0)).low16();
        placed[2] = (W32(placed[2]) + checkedDiv(dz * (c + kPlacementGap), n, 0)).low16();
    }
    placed[1] = (W32(body.boxLow[1]) + reach + best[1] - sweep.boundRadius).low16();
    // The offset taken back for the search is put back on. An end past the
    // coordinates' limits would wrap to their far side, behind every wall,
    // as any end of the sweep would: the offset is cut along its own
    // direction to what the coordinates hold (an end that fits is the
    // game's).
    Vec16 back = offset;
    holdEndAlong16(placed, back);
    sweep.end = add16(placed, back);
    body.angles[1] = trunc16(angleFromDelta(-dx.v, -dz.v));
    if (!(body.contactFlags2 & kContact2NoGravity)) {
        body.contactFlags &= ~kContactHangClear;
        body.contactFlags2 |= kContact2Ledge;
    }
    if (ledgeOwner != nullptr)
        request.primary = ledgeOwner;
    sweep.motion = {};
    sweep.axis = sub16(sweep.end, sweep.start);
    if (dot(sweep.axis, sweep.axis) <= kNearMove)
        sweep.end = sweep.start;
}

void senseBoxes(Body& body, const Sweep& sweep, BodyProxy* const* candidates) {
    const W32 hx = sweep.halfExtent[0], hz = sweep.halfExtent[2];
    const std::int16_t farX = (hx + kSensorReach).low16(), farZ = (hz + kSensorReach).low16();
    const std::int16_t sideX = (hx + kSensorSide).low16(), sideZ = (hz + kSensorSide).low16();
    const std::array<std::array<Vec16, 3>, 4> groups = {{
        {{{trunc16(-farX), 0, 0}, {trunc16(-farX), 0, trunc16(-sideZ)}, {trunc16(-farX), 0, sideZ}}},
        {{{farX, 0, 0}, {farX, 0, trunc16(-sideZ)}, {farX, 0, sideZ}}},
        {{{0, 0, trunc16(-farZ)}, {trunc16(-sideX), 0, trunc16(-farZ)}, {sideX, 0, trunc16(-farZ)}}},
        {{{0, 0, farZ}, {trunc16(-sideX), 0, farZ}, {sideX, 0, farZ}}},
    }};
    constexpr std::array<std::int16_t, 4> kGroupBits = {0x1, 0x2, 0x8, 0x4};
    const int count = std::clamp<int>(sweep.candidateCount, 0, kMaxCandidates);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        bool inside = false;
        for (const Vec16& local : groups[g]) {
            const Vec16 p = add16(sweep.end, transform(sweep.rotation, local));
            for (int i = 0; i < count && !inside; ++i) {
                const BodyProxy& box = *candidates[i];
                if (!(box.flags & kProxyBox) || (box.flags & kProxyDisabled) || box.owner == nullptr ||
                    !(box.owner->collideFlags & kRkCollideSensors))
                    continue;
                const Vec16 l = transform(box.toLocal, sub16(p, box.centre));
                inside = wabs(W32(l[0])) <= box.boxHalf[0] && wabs(W32(l[1])) <= box.boxHalf[1] &&
                         wabs(W32(l[2])) <= box.boxHalf[2];
            }
            if (inside)
                break;
        }
        if (inside)
            body.contactWord = static_cast<std::int16_t>(body.contactWord & ~kGroupBits[g]);
    }
}

void detach(Body& body) {
    body.parent = nullptr;
    body.attachment = nullptr;
}

}  // namespace tn::game::rkm
