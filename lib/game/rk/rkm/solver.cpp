// The contact solver's pass loop.
#include "game/rk/rkm/solver.h"

#include <algorithm>
#include <array>
#include <climits>

#include "data/endian.h"
#include "game/rk/actor_flags.h"
#include "game/rk/rkm/dispatch.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/rkm/vec_ops.h"

namespace tn::game::rkm {
using namespace vec;
namespace {

// Normal y thresholds (y grows downward; 1.0 = 0x4000).
constexpr std::int16_t kFloorY = -11000;     // below: a floor
constexpr std::int16_t kWallY = -10999;      // at or above: a wall (level contacts)
constexpr std::int16_t kSlopeHighY = -1000;  // steep slopes that may slip
constexpr std::int16_t kCeilingY = 12000;
constexpr std::int32_t kShallowCrease = 12139;
constexpr std::int32_t kNearContact = 99;  // squared travel of a contact that is remembered
constexpr std::int32_t kCarryHalveLimit = 200000;
constexpr std::int32_t kCreaseHalveLimit = 32000;
constexpr std::int32_t kHeadOnDot = -0x50000;
constexpr std::int16_t kHardLanding = 180;
constexpr std::int16_t kBodyLanding = 20;
constexpr std::int16_t kCeilingRise = -30;
constexpr std::int32_t kStepNudge = 220;

// Body flag bits.
constexpr std::uint32_t kContactOnGround = 0x1;
constexpr std::uint32_t kContactStanding = 0x2;
constexpr std::uint32_t kContactWall = 0x4;
constexpr std::uint32_t kContactPlatform = 0x8;
constexpr std::uint32_t kContactLandedOn = 0x10;
constexpr std::uint32_t kContactCarried = 0x40000000;
constexpr std::uint32_t kContactSlipStates = 0x420;
constexpr std::uint32_t kContactAfterFloor = 0x421;
constexpr std::uint32_t kContactCrease = 0x423;
constexpr std::uint32_t kContact2Ceiling = 0x800000;
constexpr std::uint32_t kActorWallEvent = 0x4;
constexpr std::uint32_t kResultHardLanding = 0x1;
constexpr std::uint32_t kResultOnBody = 0x2;
constexpr std::uint32_t kResultStoodOn = 0x4;
constexpr std::uint32_t kResultSlipping = 0x40;
constexpr std::uint32_t kResultStopped = 0x400;
constexpr std::uint32_t kResultHeadOn = 0x8000;
constexpr std::uint32_t kSurfaceSlippery = 0x40;
constexpr std::uint32_t kEventWall = 0x4;
constexpr std::uint32_t kEventStanding = 0xa;
constexpr std::uint32_t kModeWallDrop = 0x40;
constexpr std::uint32_t kModeCarry = 0x80;

struct Remembered {
    Vec16 normal{};
    Body* partner = nullptr;
};

W32 dot3(Vec16 a, const Vec32& b) {
    return W32(a[0]) * b[0] + W32(a[1]) * b[1] + W32(a[2]) * b[2];
}

// Each component × 0x4000 / the rounded length; 0 when the squared length
// does not fit in 32 bits or is 0.
Vec16 normalised(Sweep& sweep) {
    const Vec16 n = sweep.normal;
    std::int64_t s = 0;
    for (std::size_t a = 0; a < 3; ++a) {
        const std::int64_t sq = std::int64_t{n[a]} * n[a];
        sweep.squares[a] = wrap32(sq);
        s += sq;
    }
    if (s > INT32_MAX)
        return {};
    const std::int32_t len = rootHalfEven(s);
    return {trunc16(checkedDiv(std::int64_t{n[0]} * kUnit, len, 0)),
            trunc16(checkedDiv(std::int64_t{n[1]} * kUnit, len, 0)),
            trunc16(checkedDiv(std::int64_t{n[2]} * kUnit, len, 0))};
}

void setStanding(Body& body, Body* a, Body* b) {
    if (a != nullptr)
        a->resultFlags |= kResultStoodOn;
    if (b != nullptr)
        b->resultFlags |= kResultStoodOn;
    body.resultFlags |= kResultOnBody;
}

int contactPassOf(Body& body, Sweep& sweep, SweepRequest& request, const SweepContext& ctx) {
    if (ctx.view != nullptr)
        return solverContactPass(body, sweep, request, *ctx.polygons, ctx.candidates, *ctx.view);
    const PolygonList& list = *ctx.polygons;
    BodyProxy* const* candidates = ctx.candidates;
    const CollisionView& view = contextView(ctx);
    if (sweep.mode & kModeFootProbe)
        return footContactPass(body, sweep, request, list, candidates, view);
    if (sweep.mode & kModeCapsule)
        return capsuleContactPass(body, sweep, request, list, candidates, view);
    if (sweep.mode & kModeSphere)
        return sphereContactPass(body, sweep, request, list, candidates, view);
    if (sweep.mode & kModeBox)
        return boxContactPass(body, sweep, request, list, candidates, view);
    return kContactNone;
}

int runContactPass(Body& body, Sweep& sweep, SweepRequest& request, const SweepContext& ctx) {
    if (!ctx.passObserver)
        return contactPassOf(body, sweep, request, ctx);
    ctx.passObserver(sweep);
    const int code = contactPassOf(body, sweep, request, ctx);
    ctx.passObserver(sweep);
    return code;
}

// Whether the initial motion went with the requested step while `now` goes
// against it.
bool turnedAgainstStep(const Sweep& sweep, const SweepRequest& request, Vec16 now) {
    const Vec16 initial = unpackXYZ(sweep.initialMotionXY, sweep.initialMotionZ);
    return dot3(initial, request.step) >= 0 && dot3(now, request.step) < 0;
}

// Floor friction and slide (once per sweep).
void slideOnFloor(Body& body, Sweep& sweep, SweepRequest& request, const SweepContext& ctx, Vec16 n,
                  Body* partner) {
    if (sweep.frictionDone) {
        body.contactFlags &= ~kContactAfterFloor;
        return;
    }
    sweep.frictionDone = 1;
    // The surface record holds four unsigned words; the first scales the
    // speed value. The product fits 32 bits for every speed value and word;
    // the sum with gripB is kept to 16 bits as the game keeps it.
    W32 f = sweep.speedLimit;
    if (sweep.groundSurface != nullptr)
        f = (W32(sweep.speedLimit) * W32(std::int32_t{loadU16LE(sweep.groundSurface)})) >> 12;
    else if (partner != nullptr)
        f = (W32(sweep.speedLimit) * partner->gripA) >> 12;
    f = W32(trunc16((f + body.gripB).v));
    f = std::clamp(f, W32(0), W32(kWholeStep));

    const V nv = widen(n);
    V v = widen(sweep.motion);
    const V s = widen(request.step);
    if (body.collideFlags & kRkCollideBouncy) {
        // In 64 bits: |v|² and s·v pass 2^31 for motions and steps past
        // some 26,000 units, and the game's 32-bit sums then wrapped; the
        // same steps give the game's values wherever they fit in 32 bits.
        using L = std::array<std::int64_t, 3>;
        const L nl = {nv.x.v, nv.y.v, nv.z.v}, sl = {s.x.v, s.y.v, s.z.v};
        L vl = {v.x.v, v.y.v, v.z.v};
        const auto dotL = [](const L& x, const L& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
        const std::int64_t b = dotL(nl, vl) >> 14;
        for (std::size_t i = 0; i < 3; ++i)
            vl[i] -= (nl[i] * b) >> 14;
        for (std::size_t i = 0; i < 3; ++i)
            vl[i] -= (vl[i] * f.v + 2048) >> 12;
        std::int64_t vv = dotL(vl, vl);
        if (vv == 0)
            vv = 1;
        // The step less its part along the motion, v × (s·v) / |v|² per
        // component with the product taken before the division: what is
        // left lies across the motion. (A quotient (s·v) / |v|² taken first
        // is 0 for any step shorter along the motion than the motion itself:
        // the whole step was then left as the part across the motion, and
        // 220/4096 of it was added.) The product in 128 bits:
        // it passes 2^63 only for steps past 2^31, and is the game's value
        // wherever its 32-bit product fits.
        const std::int64_t sv = dotL(sl, vl);
        L nudged{};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto along = static_cast<std::int64_t>(__int128{vl[i]} * sv / vv);
            nudged[i] = vl[i] + (((sl[i] - along) * kStepNudge + 2048) >> 12);
        }
        sweep.motion = holdAlong16(nudged[0], nudged[1], nudged[2]);
    } else {
        if (v.y >= 1) {
            const W32 drop = ((f * W32((W32(5) * ctx.frameStep).v & INT32_MAX)) + 4095) >> 12;
            v.y = std::max(v.y - drop, W32(0));
        }
        const W32 a = dot(nv, v) >> 14;
        const V vs = {v.x - awayFromZero(nv.x * a, 14), v.y - awayFromZero(nv.y * a, 14),
                      v.z - awayFromZero(nv.z * a, 14)};
        const W32 b = dot(nv, s) >> 14;
        const V ss = s - ((nv * b) >> 14);
        const V diff = ss - vs;
        // Carried whole in 32 bits (no sum here passes 2^31 for 16-bit
        // motions and steps); held along its direction where it does not
        // fit 16.
        v = {vs.x + awayFromZero(diff.x * f, 12), vs.y + awayFromZero(diff.y * f, 12),
             vs.z + awayFromZero(diff.z * f, 12)};
        sweep.motion = holdAlong16(v);
    }
    if (sweep.groundSurface != nullptr && (surfaceCode(sweep.groundSurface) & kSurfaceSlippery) &&
        ((body.contactFlags & kContactSlipStates) || turnedAgainstStep(sweep, request, sweep.motion))) {
        request.moveEvents |= kResultSlipping;
        body.resultFlags |= kResultSlipping;
    }
    body.contactFlags &= ~kContactAfterFloor;
}

// The passes ran out with motion left (a body met at time 0 on every pass,
// for example a neighbour grazing the side, keeps the polygons from their
// turn).
//
// The game takes that rest whole, never tested against the level, and it can
// carry the shape into or through a wall (the more so with a moving partner's
// share in it). It runs only when all the passes were used and motion is
// left; the rest is then tested against the level alone:
// - a contact the rest moves into stops the shape there;
// - a rest that meets nothing is taken as the game takes it;
// - a rest that meets nothing but was pushed out of a polygon it overlapped
//   keeps the push (the shape ends outside what it overlapped, and the rest
//   is taken from there, as a pass would).
void stopAtLevel(Body& body, Sweep& sweep, SweepRequest& request, const SweepContext& ctx) {
    if (ctx.view == nullptr || ctx.polygons == nullptr || sweep.fullMotion == Vec16{})
        return;
    Sweep rest = sweep;
    rest.toi = rest.remaining;
    rest.bestDistance = INT32_MAX;
    rest.totalPush = {};
    rest.pushedEver = 0;
    int code = solverLevelPass(body, rest, request, *ctx.polygons, *ctx.view);
    // The pass may have gathered again (the list is rewritten or grown): the
    // sweep's count follows it whatever the pass found, since the ledge and
    // wall catches read the list after the sweep.
    sweep.polygonCount = rest.polygonCount;
    // A contact the rest leaves (a sphere within reach of an edge it moves
    // away from meets it at time 0) does not stop it, as a pass keeps a
    // motion that leaves its contact.
    std::int64_t into = 0;
    for (std::size_t a = 0; a < 3; ++a)
        into += std::int64_t{rest.normal[a]} * rest.fullMotion[a];
    if (code != kContactNone && into >= 0)
        code = kContactNone;
    if (code == kContactNone && rest.pushedEver == 0)
        return;
    if (code == kContactNone) {
        sweep.centre = rest.centre;  // pushed only: the push is kept
        return;
    }
    sweep.centre = add16(rest.centre, rest.travel);
    sweep.fullMotion = {};
}

}  // namespace

std::int32_t packXY(std::int16_t x, std::int16_t y) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) |
                                     (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16));
}

Vec16 unpackXYZ(std::int32_t xy, std::int16_t z) {
    return {trunc16(xy), trunc16(static_cast<std::uint32_t>(xy) >> 16), z};
}

void solveContacts(Body& body, Sweep& sweep, SweepRequest& request, const SweepContext& ctx) {
    sweep.lastNormalXY = 0;
    sweep.lastNormalZ = 0;
    startSolverPasses(sweep);
    Vec16 carry{};
    std::array<Remembered, kRememberedContacts> memory{};
    int remembered = 0;

    int pass = 0;
    for (; pass < kSolverPasses; ++pass) {
        if (sweep.remaining == 0)
            break;
        sweep.toi = sweep.remaining;
        sweep.bestDistance = INT32_MAX;
        sweep.totalPush = {};
        sweep.pushedEver = 0;
        const int code = runContactPass(body, sweep, request, ctx);
        if (code == kContactNone)
            break;

        sweep.centre = add16(sweep.centre, sweep.travel);
        const Vec16 n = normalised(sweep);
        sweep.normal = n;
        const V nv = widen(n);
        Body* partner = code == kContactBody ? sweep.touchedBody : nullptr;

        // Wall flag.
        const bool wasWall = (body.contactFlags & kContactWall) != 0;
        body.contactFlags &= ~kContactWall;
        if (code == kContactLevel && n[1] >= kWallY) {
            body.contactFlags |= kContactWall;
            if (!wasWall && (body.actorFlags[0] & kActorWallEvent))
                request.events |= kEventWall;
        }

        // A partner moving into the mover carries it.
        if (sweep.touchedBody != nullptr) {
            const Body& p = *sweep.touchedBody;
            const Vec16 vp = {static_cast<std::int16_t>(p.velocity[0] >> 4),
                              static_cast<std::int16_t>(p.velocity[1] >> 4),
                              static_cast<std::int16_t>(p.velocity[2] >> 4)};
            W32 d = dot(nv, widen(vp));
            if (d > 0 && dot(nv, widen(sweep.motion)) < 0) {
                W32 vv = dot(vp, vp);
                Vec16 share = vp;
                if (!(vv < d)) {
                    halveWhile(d, vv, kCarryHalveLimit);
                    const W32 a = checkedDiv(d * kWholeStep, vv, 0);
                    for (std::size_t i = 0; i < 3; ++i)
                        share[i] = checkedDiv(W32(vp[i]) * a, kWholeStep, 0).low16();
                }
                // Held at the 16-bit limits: the game keeps these to 16
                // bits, and a sum past the limit (shares taken in pass after
                // pass, or a partner's velocity at the limit) wraps to a
                // motion of the opposite sign, which no player could mean.
                // Below the limits the sums are the game's.
                sweep.motion = subSat16(sweep.motion, share);
                carry = addSat16(carry, share);
            }
        }

        // The motion's part along the normal.
        const Vec16 entering = sweep.motion;
        const W32 d = dot(nv, widen(entering));
        const W32 a = d >> 14;
        // The game keeps this part and the slide to 16 bits. For motions of
        // 16-bit components both fit in 32 (|d| < 3 × 2^29, each product
        // below 2^31): they are carried whole here and the slide is held
        // along its direction where it does not fit (holdAlong16), the game's
        // value wherever it does.
        const V k = {awayFromZero(nv.x * a, 14), awayFromZero(nv.y * a, 14), awayFromZero(nv.z * a, 14)};
        if (d < kHeadOnDot && ((W32(5) * dot(entering, entering)) >> 3) < a * a &&
            (code == kContactLevel ||
             (partner != nullptr && (partner->collideFlags & kRkCollideHeadOnPartner)))) {
            body.resultFlags |= kResultHeadOn;
            request.moveEvents |= kResultHeadOn;
        }
        Vec16 normal = n;  // as used by the response below
        if (sweep.bestDistance > kNearContact) {
            remembered = 0;
            if (d < 0)
                sweep.motion = holdAlong16(widen(entering) - k);
        } else {
            if (remembered < kRememberedContacts)
                memory[static_cast<std::size_t>(remembered++)] = {n, partner};
            if (d < 0) {
                const Vec16 less = holdAlong16(widen(entering) - k);
                bool creased = false;
                for (int i = 0; i < remembered && !creased; ++i) {
                    const Remembered& mi = memory[static_cast<std::size_t>(i)];
                    if (!(dot(less, mi.normal) < 1 && dot(n, mi.normal) < 0))
                        continue;
                    const V raw = cross(n, mi.normal);
                    const V c = raw >> 14;
                    if (c.isZero())
                        continue;
                    creased = true;
                    const W32 len = rootHalfEven(dot(c, c).v);
                    const W32 cy = checkedDiv(W32(raw.y.v & ~0x3fff), len, 0);
                    if (wabs(cy) <= kShallowCrease && entering[1] > 0) {
                        setStanding(body, mi.partner, partner);
                        normal = {0, static_cast<std::int16_t>(-kUnit), 0};
                        body.contactFlags = (body.contactFlags & ~kContactCrease) | kContactStanding;
                    }
                    W32 dt = dot(widen(entering), c);
                    W32 q = dot(c, c);
                    V line = c;
                    if (dt < 0) {
                        dt = -dt;
                        q = -q;
                        line = -c;
                    }
                    halveWhile(dt, q, kCreaseHalveLimit);
                    // A squared length halved to 0 projects to nothing.
                    // The projection is as long as the motion at most, and
                    // is held along the crease where it does not fit.
                    Vec16 along{};
                    if (q != 0)
                        along = holdAlong16(checkedDiv(c.x * dt, q, 0).v, checkedDiv(c.y * dt, q, 0).v,
                                            checkedDiv(c.z * dt, q, 0).v);
                    sweep.motion = along;
                    // Wedged when the motion along the crease goes on into
                    // a third remembered contact: the projection and the
                    // crease itself both point into it. The game's rule
                    // reads "the crease's dot with n_j"; we read the crease
                    // as the line the motion runs along, turned toward the
                    // motion (`line`), not as the cross product came out.
                    // That product's sign follows the order of the two
                    // normals (n × n_i = −(n_i × n)): read as it comes, a
                    // motion projected along −c could never be wedged, and
                    // a walker pressed into the same corner would be wedged
                    // or not by which wall it happened to meet first.
                    for (int j = 0; j < remembered; ++j) {
                        if (j == i)
                            continue;
                        const Remembered& mj = memory[static_cast<std::size_t>(j)];
                        if (dot(along, mj.normal) < 0 && dot(line, widen(mj.normal)) < 0) {
                            setStanding(body, mi.partner, partner);
                            if (mj.partner != nullptr)
                                mj.partner->resultFlags |= kResultStoodOn;
                            body.contactFlags = (body.contactFlags & ~kContactCrease) | kContactStanding;
                            sweep.motion = {};
                            break;
                        }
                    }
                }
                if (!creased)
                    sweep.motion = less;
            }
        }

        // Classification.
        if (normal[1] < kFloorY) {
            if (code == kContactLevel) {
                body.contactFlags |= kContactStanding;
            } else if (partner != nullptr) {
                if (partner->kindFlags & kRkKindPlatform) {
                    request.primary = partner;
                    body.contactFlags |= kContactPlatform;
                } else {
                    if (partner->collideFlags & kRkCollidePrimary)
                        request.primary = partner;
                    body.resultFlags |= kResultOnBody;
                    partner->resultFlags |= kResultStoodOn;
                    body.contactFlags |= kContactStanding;
                }
                if (entering[1] > kBodyLanding)
                    partner->contactFlags |= kContactLandedOn;
            }
            if (entering[1] > kHardLanding) {
                request.moveEvents |= kResultHardLanding;
                body.resultFlags |= kResultHardLanding;
            }
            if (!(body.contactFlags & kContactStanding) && sweep.groundSurface != nullptr)
                body.groundSurface = sweep.groundSurface;
            slideOnFloor(body, sweep, request, ctx, normal, partner);
        } else {
            if (normal[1] < kSlopeHighY && sweep.contactSurface != nullptr &&
                (surfaceCode(sweep.contactSurface) & kSurfaceSlippery) &&
                ((body.contactFlags & kContactSlipStates) ||
                 turnedAgainstStep(sweep, request, sweep.motion))) {
                request.moveEvents |= kResultSlipping;
                body.resultFlags |= kResultSlipping;
            }
            // Judged on the motion that met the ceiling (the slide has taken
            // its upward part away by now).
            if (normal[1] > kCeilingY && entering[1] < kCeilingRise) {
                request.ceilingEvents |= kContact2Ceiling;
                body.contactFlags2 |= kContact2Ceiling;
            }
        }

        // Carry by a current.
        if ((sweep.mode & kModeCarry) && body.currentFactor != 0) {
            // In 64 bits with the whole normal part: the game's products
            // of a factor below 2^16 and a 16-bit part fit in 32 bits, and
            // a part or a motion past 16 bits is what it wrapped.
            const std::int64_t c = body.currentFactor;
            const std::int64_t lx = (c * k.x.v + 2048) >> 12, lz = (c * k.z.v + 2048) >> 12;
            const std::int64_t ly =
                k.y < 1 ? (c * k.y.v + 2048) >> 12 : (c * std::max<std::int64_t>(k.y.v - 10, 0) + 2048) >> 12;
            sweep.motion = holdAlong16(sweep.motion[0] - lx, sweep.motion[1] - ly, sweep.motion[2] - lz);
            if (sweep.motion[1] < 0) {
                body.parent = nullptr;
                body.attachment = nullptr;
                body.contactFlags &= ~kEventStanding;
                request.events &= ~kEventStanding;
                request.primary = nullptr;
            }
            if (lx != 0 || ly != 0 || lz != 0) {
                body.contactFlags |= kContactCarried;
                request.events |= kContactCarried;
            }
        }

        // Walls.
        const bool isWall = normal[1] >= kWallY;
        if ((body.collideFlags & kRkCollideStopsAtWalls) && isWall &&
            W32(normal[0]) * entering[0] + W32(normal[2]) * entering[2] < 0) {
            body.resultFlags |= kResultStopped;
            request.moveEvents |= kResultStopped;
            sweep.motion = {};
        }
        if ((sweep.mode & kModeWallDrop) && isWall && normal[1] < 0 && request.step[1] >= 0 && d < 0) {
            const Vec16 initial = unpackXYZ(sweep.initialMotionXY, sweep.initialMotionZ);
            sweep.motion = {0, (W32(initial[1]) + W32(5) * ctx.frameStep).low16(), 0};
        }
        bool dropRest = false;
        if ((body.collideFlags & kRkCollideStopOnContact) && d < 0) {
            body.resultFlags |= kResultStopped;
            request.moveEvents |= kResultStopped;
            sweep.motion = {};
            dropRest = true;
        }

        // Rest of the step.
        sweep.remaining = trunc16(W32(sweep.remaining).v - sweep.toi);
        if (dropRest)
            sweep.remaining = 0;
        const W32 rem = sweep.remaining;
        sweep.fullMotion = {awayFromZero(W32(sweep.motion[0]) * rem, 12).low16(),
                            awayFromZero(W32(sweep.motion[1]) * rem, 12).low16(),
                            awayFromZero(W32(sweep.motion[2]) * rem, 12).low16()};
        // An end past the coordinates' limits wraps to their far side, where
        // every wall lies behind it: a rest of -32,248 from x = -524 ended at
        // x = 32,764, past the -x wall. The rest is cut along its direction
        // to what the coordinates hold.
        holdEndAlong16(sweep.centre, sweep.fullMotion, sweep.motion);
        sweep.end = add16(sweep.centre, sweep.fullMotion);
        sweep.lastNormalXY = packXY(normal[0], normal[1]);
        sweep.lastNormalZ = normal[2];
        if (sweep.fullMotion == Vec16{})
            break;
    }
    if (pass == kSolverPasses)
        stopAtLevel(body, sweep, request, ctx);
    holdEndAlong16(sweep.centre, sweep.fullMotion, sweep.motion);
    sweep.end = add16(sweep.centre, sweep.fullMotion);
    // The shares given back, held at the 16-bit limits (see above).
    sweep.motion = addSat16(sweep.motion, carry);
}

}  // namespace tn::game::rkm
