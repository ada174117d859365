// The sweep driver's 27 steps, in order.
#include "game/rk/rkm/sweep.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "game/rk/actor_flags.h"
#include "game/rk/rkm/broad_phase.h"
#include "game/rk/rkm/collision_view.h"
#include "game/rk/rkm/dispatch.h"
#include "game/rk/rkm/gather_mends.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/rkm/sensing.h"
#include "game/rk/rkm/solver.h"
#include "game/rk/rkm/vec_ops.h"

namespace tn::game::rkm {
using namespace vec;
namespace {

// Body flag bits.
constexpr std::uint32_t kContactOnGround = 0x1;
constexpr std::uint32_t kContactStandingOrPlatform = 0xa;
constexpr std::uint32_t kContactWallOrStanding = 0x6;
constexpr std::uint32_t kContactFalling = 0x20;
constexpr std::uint32_t kContactAtRest = 0x100;
constexpr std::uint32_t kContactNoGravity = 0x200;
constexpr std::uint32_t kContactGroundSteady = 0x400;
constexpr std::uint32_t kContactSlowResponse = 0x4000;
constexpr std::uint32_t kContactSlowerResponse = 0x80000;
constexpr std::uint32_t kContactHangStates = 0x420;
constexpr std::uint32_t kContact2NoGravity = 0x200;
constexpr std::uint32_t kContact2WallHang = 0x0c000000;
constexpr std::uint32_t kResultOnBody = 0x2;
constexpr std::uint32_t kEventRest = 0x100;

// Limit flag bits.
constexpr std::uint32_t kLimitResponse = 0x80000000;
constexpr std::uint32_t kLimitNoGravity = 0xa2008601;
constexpr std::uint32_t kLimitInstant = 0x2000400;
constexpr std::uint32_t kLimitTarget = 0x400000;
constexpr std::uint32_t kLimitMedium = 0xa00;
constexpr std::uint32_t kLimitSlow = 0x20000000;
constexpr std::uint32_t kLimitWallDrop = 0x8000;
constexpr std::uint32_t kLimitCarry = 0x10000000;
constexpr std::uint32_t kLimitLedge = 0x2000000;
constexpr std::uint32_t kLimitWall = 0x400;
constexpr std::uint32_t kLimitRest = 0x80000001;
constexpr std::uint32_t kLimitStopVelocity = 0x1;
constexpr std::uint32_t kLimit2GroundResponse = 0x80000000;
constexpr std::uint32_t kLimit2Instant = 0x20000;
constexpr std::uint32_t kLimit2NoLevel = 0x40000000;
constexpr std::uint32_t kLimit2Ledge = 0x2000000;
constexpr std::uint32_t kLimit2Wall = 0x1000000;
constexpr std::uint32_t kLimit3Slowest = 0x1;
constexpr std::uint32_t kLimit3Slow = 0x8;
constexpr std::uint32_t kLimit3SpeedCap = 0x20;

// Speed values with this bit name a byte of the world's table.
constexpr std::int16_t kSpeedFromTable = 0x4000;
constexpr std::int16_t kSpeedIndexBits = 0x6000;
constexpr std::int32_t kSpeedByteScale = 32;

constexpr std::uint32_t kModeOption10 = 0x10;
constexpr std::uint32_t kModeWallDrop = 0x40;
constexpr std::uint32_t kModeCarry = 0x80;
constexpr std::uint32_t kModeKinds = kModeCapsule | kModeSphere | kModeBox;

constexpr std::int32_t kSmallestShape = 10;
constexpr std::int32_t kMinInnerRadius = 8;
constexpr std::int32_t kCapsuleMinLength = 20;
constexpr std::int16_t kFootDepth = 8;
constexpr std::int16_t kFallingSpeed = 50;
constexpr std::int32_t kQueryMargin = 50;
constexpr std::int32_t kSensorMargin = 300;
constexpr std::int32_t kGravityPerFrameStep = 5;
constexpr std::int32_t kSpeedCapStep = 160;

// The working members that a sweep hands back unchanged: `toi` through the
// x and y of the second box axis.
struct SavedWorking {
    static constexpr std::size_t kBegin = offsetof(Sweep, toi);
    static constexpr std::size_t kEnd = offsetof(Sweep, boxAxes) + sizeof(Vec16) + 2 * sizeof(std::int16_t);
    std::array<unsigned char, kEnd - kBegin> bytes{};
};
static_assert(offsetof(Sweep, boxAxes) + sizeof(Vec16) * 3 <= sizeof(Sweep));

class WorkingGuard {
  public:
    explicit WorkingGuard(Sweep& s) : sweep_(s) {
        std::memcpy(saved_.bytes.data(), reinterpret_cast<const unsigned char*>(&s) + SavedWorking::kBegin,
                    saved_.bytes.size());
    }
    ~WorkingGuard() {
        std::memcpy(reinterpret_cast<unsigned char*>(&sweep_) + SavedWorking::kBegin, saved_.bytes.data(),
                    saved_.bytes.size());
    }
    WorkingGuard(const WorkingGuard&) = delete;
    WorkingGuard& operator=(const WorkingGuard&) = delete;

  private:
    Sweep& sweep_;
    SavedWorking saved_;
};

std::int16_t speedValue(const SweepLimits* limits, const SweepContext& ctx) {
    if (limits == nullptr)
        return static_cast<std::int16_t>(kWholeStep);
    const std::int16_t v = limits->speed;
    if (v > 0 && (v & kSpeedFromTable)) {
        const auto index = static_cast<std::size_t>(v & ~kSpeedIndexBits);
        const std::int8_t byte =
            ctx.speedTable != nullptr ? static_cast<std::int8_t>(ctx.speedTable->get(index)) : std::int8_t{0};
        return trunc16(std::int32_t{byte} * kSpeedByteScale);
    }
    return v;
}

std::uint32_t shapeMode(const Body& body) {
    const bool foot = (body.kindFlags & kRkKindFootProbe) != 0;
    if (body.kindFlags & kRkKindSphere)
        return foot ? (kModeFootProbe | kModeSphere) : kModeSphere;
    if (body.kindFlags & kRkKindCapsule)
        return foot ? (kModeFootProbe | kModeCapsule) : kModeCapsule;
    if (body.kindFlags & kRkKindBox)
        return foot ? (kModeFootProbe | kModeBox) : kModeBox;
    return kModeFootProbe | kModeSphere;
}

struct Response {
    std::array<int, 3> k{};
};

Response responseShifts(const Body& body, std::uint32_t lf, std::uint32_t lf2, std::uint32_t lf3, Sweep& sw) {
    Response r;
    if (lf & kLimitResponse)
        r.k = {10, 11, 10};
    else if ((body.contactFlags & kContactOnGround) && (lf2 & kLimit2GroundResponse))
        r.k = {10, 0, 10};
    if ((lf2 & kLimit2Instant) || (lf & kLimitInstant)) {
        r.k = {12, 12, 12};
        if ((lf & kLimitTarget) && body.targetValid != 0)
            sw.mode |= kModeOption10;
    }
    if (body.contactFlags & kContactSlowerResponse) {
        r.k = {10, 9, 10};
    } else if (body.contactFlags & kContactSlowResponse) {
        r.k = {10, 10, 10};
    } else if (lf3 & kLimit3Slowest) {
        r.k = {9, 9, 9};
        sw.frictionDone = 1;
    } else if (lf3 & kLimit3Slow) {
        r.k = {8, 8, 8};
        sw.frictionDone = 1;
    } else if (lf & kLimitMedium) {
        r.k = {11, 11, 11};
    } else if (lf & kLimitSlow) {
        r.k = {8, 8, 8};
    }
    return r;
}

// Steps 8-11: half extents, shape kind, centre and box set-up.
void buildShape(const Body& body, Sweep& sw, const MATRIX& r) {
    const W32 hx = (W32(body.boxHigh[0]) + 1 - body.boxLow[0]) >> 1;
    const W32 hy = (W32(body.boxLow[1]) + 1 - body.boxHigh[1]) >> 1;
    const W32 hz = (W32(body.boxHigh[2]) + 1 - body.boxLow[2]) >> 1;
    sw.halfExtent = {std::max(hx, W32(2)).low16(), std::max(hy, W32(2)).low16(),
                     std::max(hz, W32(2)).low16()};
    const Vec16 ext = sw.halfExtent;
    const W32 longest = std::max({hx, hy, hz});
    const int axis = hz > std::max(hx, hy) ? 2 : (hy >= hx ? 1 : 0);
    sw.boundRadius = longest.low16();
    sw.innerRadius = std::min({hx, hy, hz}).low16();
    if (hx == 0 || hy == 0 || hz == 0)
        sw.mode |= kModeDegenerateBox;

    W32 k = 0;
    auto capsuleSetup = [&] {
        const std::size_t a = static_cast<std::size_t>(axis);
        k = std::max(W32(ext[(a + 1) % 3]), W32(ext[(a + 2) % 3]));
        Vec16 local{};
        local[a] = (longest - k).low16();
        sw.innerRadius = std::max(k, W32(kMinInnerRadius)).low16();
        if (W32(sw.boundRadius) - k <= kCapsuleMinLength)
            sw.mode = (sw.mode & ~(kModeCapsule | kModeSphere)) | kModeSphere;
        sw.axis = transform(r, local);
        sw.points[0] = sw.axis;
        sw.points[1] = neg16(sw.axis);
    };
    const bool foot = (sw.mode & kModeFootProbe) != 0;
    if (longest >= kSmallestShape || (foot && !(body.kindFlags & kRkKindCollides))) {
        if (sw.mode & kModeCapsule)
            capsuleSetup();
        else if (sw.mode & kModeSphere)
            sw.innerRadius =
                longest >= kSmallestShape ? longest.low16() : std::max(longest, W32(kMinInnerRadius)).low16();
        else
            sw.innerRadius = std::max(W32(sw.innerRadius), W32(kMinInnerRadius)).low16();
    } else {
        sw.boundRadius = sw.innerRadius = kSmallestShape;
        sw.mode = (sw.mode & ~kModeKinds) | kModeSphere;
    }

    const Vec16 c = {trunc16(body.boxLow[0] + ext[0]), trunc16(body.boxLow[1] - ext[1]),
                     trunc16(body.boxLow[2] + ext[2])};
    if (sw.mode & kModeCapsule)
        sw.halfExtent = {k.low16(), (W32(sw.boundRadius) - k).low16(), k.low16()};
    const Vec16 rc = transform(r, c);
    if (foot)
        sw.footOffset = {trunc16(-rc[0]), trunc16(-kFootDepth - rc[1]), trunc16(-rc[2])};
    sw.centre = add16(body.position, rc);

    if (sw.mode & kModeBox) {
        const std::int64_t s = dotWide(ext, ext);
        sw.squares = {ext[0] * ext[0], ext[1] * ext[1], ext[2] * ext[2]};
        sw.boundRadius = s > INT32_MAX ? std::int16_t{1} : trunc16(rootHalfEven(s) + 1);
        sw.boxAxes = {transform(r, {ext[0], 0, 0}), transform(r, {0, ext[1], 0}),
                      transform(r, {0, 0, ext[2]})};
        for (std::size_t j = 0; j < 8; ++j) {
            Vec16 p{};
            for (std::size_t a = 0; a < 3; ++a)
                p = (j >> a) & 1 ? add16(p, sw.boxAxes[a]) : sub16(p, sw.boxAxes[a]);
            sw.points[j] = p;
        }
    }
}

// The context's six probe entries, or the characters' own table.
WallProbeTable wallProbesOf(const SweepContext& ctx) {
    if (ctx.wallProbes == nullptr)
        return kWallProbes;
    WallProbeTable t{};
    std::copy_n(ctx.wallProbes, t.size(), t.begin());
    return t;
}

// The displacement, end less start, from the two 16-bit values sign-extended
// first, so that the difference is whole: the game's own rule (the request's
// `moved` is 32 bits). Two coordinates that fit can lie more than 32,767
// apart (a slide that turns a step of 32,767 a little toward an axis, from
// a start on the other side of the origin: from x = -1,992 to 30,778), and
// a difference kept to 16 bits would point the other way (-32,766), where
// the caller puts the walker. (The camera sweep's end is not held inside
// the coordinates and can wrap past their limit: there it takes the
// difference modulo 2^16 instead, a departure; see there.)
Vec32 movedOf(const Sweep& sw) {
    return {std::int32_t{sw.end[0]} - sw.start[0], std::int32_t{sw.end[1]} - sw.start[1],
            std::int32_t{sw.end[2]} - sw.start[2]};
}

}  // namespace

void sweep(Body& body, SweepRequest& req, const SweepLimits* limits, Sweep& sw, const SweepContext& ctx) {
    WorkingGuard guard(sw);

    // 1. Limits.
    const std::uint32_t lf = limits ? limits->limitFlags : 0;
    const std::uint32_t lf2 = limits ? limits->limitFlags2 : 0;
    const std::uint32_t lf3 = limits ? limits->limitFlags3 : 0;
    sw.speedLimit = speedValue(limits, ctx);

    // 2. Outputs.
    req.touchedCount = 0;
    req.primary = nullptr;
    req.events = 0;
    req.ceilingEvents = 0;
    req.moveEvents = 0;
    sw.frictionDone = 0;
    sw.groundPolygon = nullptr;

    // 3. Shape mode.
    sw.mode = shapeMode(body);
    if ((body.collideFlags & kRkCollideNoLevel) || (lf2 & kLimit2NoLevel))
        sw.mode |= kModeNoLevel;
    if (body.moveFlags & kRkMoveBoxAsSphere)
        sw.mode |= kModeBoxAsSphere;
    if (lf & kLimitWallDrop)
        sw.mode |= kModeWallDrop;
    if (lf & kLimitCarry)
        sw.mode |= kModeCarry;

    // 4. Pending push and drift join the step.
    for (std::size_t a = 0; a < 3; ++a)
        req.step[a] = wrapAdd(wrapAdd(req.step[a], body.push[a]), req.drift[a]);

    // 5. This tick's motion from the stored velocity.
    sw.remaining = static_cast<std::int16_t>(kWholeStep);
    sw.body = &body;
    for (std::size_t a = 0; a < 3; ++a)
        sw.motion[a] = static_cast<std::int16_t>(body.velocity[a] >> 4);
    if (req.drift[1] > std::max<std::int16_t>(sw.motion[1], 0))
        sw.motion[1] = req.drift[1];
    sw.groundSurface = nullptr;
    sw.contactSurface = nullptr;
    sw.initialMotionXY = packXY(sw.motion[0], sw.motion[1]);
    sw.initialMotionZ = sw.motion[2];

    // 6. Gravity. The motion is carried in 32 bits through the response
    // below and stored after it (see there).
    V motion = widen(sw.motion);
    if (!(body.contactFlags2 & kContact2NoGravity) && !(lf & kLimitNoGravity) && !(lf3 & kLimit3Slowest) &&
        !(body.contactFlags & kContactNoGravity))
        motion.y = motion.y + trunc16(kGravityPerFrameStep * std::int64_t{ctx.frameStep});

    // 7. Orientation.
    const MATRIX r = rotationFromAngles(body.angles);
    sw.rotation = r;
    sw.rotation.t = {};
    sw.inverse = MATRIX{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            sw.inverse.m[i][j] = r.m[j][i];

    // 8-11. Shape.
    buildShape(body, sw, r);

    // 12. Contact flags before the move.
    if (body.contactFlags & kContactOnGround) {
        if (motion.y >= 0)
            body.contactFlags |= kContactGroundSteady;
        else
            body.contactFlags &= ~kContactGroundSteady;
    } else if (motion.y > kFallingSpeed && !(body.contactFlags & kContactNoGravity)) {
        body.contactFlags |= kContactFalling;
    }

    // 13. Response toward the requested step.
    const Response resp = responseShifts(body, lf, lf2, lf3, sw);
    for (std::size_t a = 0; a < 3; ++a) {
        const int k = resp.k[a];
        if (k == 0)
            continue;
        const W32 d = (W32(req.step[a]) - W32(body.velocity[a] >> 4)) << k;
        motion[a] = motion[a] + awayFromZero(d, 12);
    }
    // The game keeps the motion to 16 bits after gravity and again after
    // the response; the sum past the limit wrapped to the opposite sign (a
    // step of 32,767 down with the fall of 10 became 32,759 up). For a
    // requested step of 16-bit components the sums fit in 32 bits and are
    // stored once here, held along the motion's direction where they do not
    // fit 16; wherever they fit, the game's value (its wraps cancel).
    sw.motion = holdAlong16(motion);

    // 14.
    body.contactFlags &= ~kContactWallOrStanding;
    body.resultFlags &= ~kResultOnBody;
    sw.start = sw.centre;
    sw.fullMotion = sw.motion;
    // A motion whose end the coordinates cannot hold is cut along its own
    // direction to one whose end they can (the end wrapped to the far side
    // of the coordinates, beyond every wall); an end that fits is the
    // game's.
    holdEndAlong16(sw.centre, sw.fullMotion, sw.motion);
    sw.end = add16(sw.centre, sw.motion);

    // 15. Bodies near the path.
    // The reach is kept to 16 bits held at the limit: the game keeps the low
    // 16 bits, and a motion within some tens of units of 32,767 (a requested
    // step) gave a negative reach, so nothing was gathered and the shape went
    // through every wall on its path.
    const std::int32_t len = rootHalfEven(saturatedSquares({sw.motion[0], sw.motion[1], sw.motion[2]}));
    W32 q = W32(len) + body.radius + kQueryMargin;
    const auto reach16 = [](W32 v) { return saturate16(v.v); };
    if (body.kindFlags & kRkKindCollides) {
        const W32 reach = (body.collideFlags & kRkCollideSensors) ? q + kSensorMargin : q;
        sw.candidateCount =
            ctx.pool != nullptr
                ? static_cast<std::int16_t>(gatherBodies(sw.centre, &body, reach16(reach), ctx.solidBodies,
                                                         ctx.presentBodies, *ctx.pool))
                : std::int16_t{0};
    } else {
        sw.candidateCount = 0;
    }
    BodyProxy* const* candidates = ctx.candidates;

    if (sw.mode & kModeNoLevel) {
        // 16. No level collision: the step is taken as it stands.
        req.moved = req.step;
        for (std::size_t a = 0; a < 3; ++a)
            sw.centre[a] = trunc16(sw.centre[a] + std::int64_t{req.step[a]});
    } else {
        // 17. Level polygons near the path, then the solver.
        Vec16 point = sw.centre;
        if (sw.mode & kModeFootProbe) {
            point = add16(point, sw.footOffset);
            q -= body.radius;
        }
        if (ctx.view != nullptr && ctx.polygons != nullptr) {
            sw.polygonCount =
                static_cast<std::int16_t>(gatherPolygons(*ctx.view, point, reach16(q), &body, *ctx.polygons));
            // The game gathers around the start with the motion's length as
            // radius and keeps, in the leaves' order, what fits in the list's
            // limits (marks, slots, edge distances). A long motion over a
            // floor of many polygons fills the list with floor before the
            // wall ahead is reached, and the shape goes through that wall:
            // a walker moving 1,500 units a tick from the middle of a floor
            // grid of 1,058 triangles listed 198 polygons, the wall ahead not
            // among them, and ended 764 units past the wall's face.
            // A list a limit stopped records no cover, so the solver's first
            // pass, which keeps the shape's path inside what was gathered
            // (the widening, needed anyway for the paths that pushes and a
            // partner's share make), gathers it again nearest the path. Here
            // only the cover is recorded where the limits left out nothing
            // within the shape's reach of its path (the reach the widening
            // keeps gathered: the bound radius, or the foot probe's reach
            // around its point): the widening then leaves alone a list the
            // limits filled exactly (198 slots, every polygon listed), or cut
            // only far from the path, and it is the game's, slot for slot.
            if (ctx.polygons->cover.full) {
                const GatherPath path{point, add16(point, sw.motion)};
                const std::int32_t shapeReach =
                    (sw.mode & kModeFootProbe) ? kFootGatherReach : sw.boundRadius;
                coverWhereCut(*ctx.view, point, reach16(q), *ctx.polygons, path, shapeReach);
            }
        } else {
            // No level collision data: no polygons, but bodies still meet.
            sw.polygonCount = 0;
            if (ctx.polygons != nullptr)
                ctx.polygons->slots[0] = {};
        }
        sw.push = {};
        sw.pushed = 0;
        if ((sw.polygonCount != 0 || sw.candidateCount != 0) && ctx.polygons != nullptr)
            solveContacts(body, sw, req, ctx);

        // 18. Results, then the catches.
        sw.centre = sw.end;
        req.moved = movedOf(sw);
        if (((lf2 & kLimit2Ledge) && (body.contactFlags & kContactHangStates)) || (lf & kLimitLedge)) {
            if (ctx.polygons != nullptr)
                hangFromLedge(body, sw, req, *ctx.polygons, candidates, contextView(ctx));
        }
        if (((lf2 & kLimit2Wall) && (body.contactFlags & kContactHangStates)) || (lf & kLimitWall)) {
            if (ctx.polygons != nullptr)
                grabWall(body, sw, *ctx.polygons, contextView(ctx), wallProbesOf(ctx));
        } else {
            body.contactFlags2 &= ~kContact2WallHang;
        }

        // 19. Velocity back into the body. The game keeps motion × 16 to 16
        // bits: a motion past ±2,047 units a tick (a partner's shares given
        // back) would be stored with the opposite sign, and the walker flung
        // back the way it came on its next move. It is held at the 16-bit
        // limits instead; below them it is the game's.
        for (std::size_t a = 0; a < 3; ++a)
            body.velocity[a] = saturate16(std::int32_t{sw.motion[a]} * 16);
        req.moved = movedOf(sw);
    }

    // 20. Bodies the shape touches.
    if ((body.kindFlags & kRkKindCollides) && !(sw.mode & kModeDegenerateBox) && candidates != nullptr) {
        if (body.kindFlags & kRkKindSpheresOnly)
            collectTouched(body.kindFlags, body.collideFlags, body.contactFlags2, sw, req, candidates);
        else if (sw.mode & kModeSphere)
            touchBodies(SphereMover{}, body, sw, req, candidates);
        else if (sw.mode & kModeCapsule)
            touchBodies(CapsuleMover{}, body, sw, req, candidates);
        else if (sw.mode & kModeBox)
            touchBodies(BoxMover{}, body, sw, req, candidates);
    }

    // 21. The caller's callback.
    if ((body.collideFlags & kRkCollideCallback) && !(sw.mode & kModeDegenerateBox))
        ctx.callback(body, sw);

    // 22. Box sensors.
    if ((body.collideFlags & kRkCollideSensors) && candidates != nullptr)
        senseBoxes(body, sw, candidates);

    // 23. Rest.
    const bool still = body.velocity == Vec16{} && req.moved == Vec32{};
    if (still && ((body.contactFlags & kContactStandingOrPlatform) || (lf & kLimitRest))) {
        if (!(body.contactFlags & kContactAtRest))
            req.events |= kEventRest;
        body.contactFlags |= kContactAtRest;
    } else {
        body.contactFlags &= ~kContactAtRest;
    }

    // 24.
    if (lf & kLimitStopVelocity)
        body.velocity = {};

    // 25.
    const int touched = std::clamp<int>(req.touchedCount, 0, kMaxTouched);
    for (int i = 0; i < touched; ++i)
        if (Body* t = req.touched[static_cast<std::size_t>(i)])
            t->state &= ~kBodyListed;
    body.push = {};

    // 26. Horizontal speed cap.
    if ((lf3 & kLimit3SpeedCap) && limits != nullptr) {
        const std::int64_t m = std::int64_t{limits->horizontalLimit} * 16;
        const std::int32_t s2 = saturatedSquares({body.velocity[0], body.velocity[2]});
        if (m * m < s2) {
            const std::int64_t n = rootHalfEven(s2);
            const std::int64_t capped = std::max(m, n - kSpeedCapStep);
            body.velocity[0] = trunc16(checkedDiv(std::int64_t{body.velocity[0]} * capped, n, 0));
            body.velocity[2] = trunc16(checkedDiv(std::int64_t{body.velocity[2]} * capped, n, 0));
        }
    }

    // 27.
    req.lastNormalXY = sw.lastNormalXY;
    req.lastNormalZ = sw.lastNormalZ;
    body.groundPolygon = sw.groundPolygon;
}

}  // namespace tn::game::rkm
