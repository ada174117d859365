// The second world's follow camera: the pivot that is tested against the
// level, the look-at point, the eye 400 units behind the pivot, the framing
// of both players, the orbit buttons, the first-person look and the shake.
//
// Positions come from level data and scripts and can be anywhere in the
// 32-bit range: sums and differences wrap (fixed.h), products are taken in
// 64 bits, and every double is clamped before it becomes an integer.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {

namespace {

// camFlags bits.
constexpr std::uint32_t kCamSnap = 0x04;
constexpr std::uint32_t kCamSteer = 0x10;
constexpr std::uint32_t kCamGuided = 0x20;
constexpr std::uint32_t kCamGuidedNow = 0x40;
constexpr std::uint32_t kCamFollowOne = 0x80;
constexpr std::uint32_t kCamFrameBoth = 0x100;
// Set when look mode ends. A sweep contact, steering, guidance or an update that finds the pivot
// at distance with no steer or guide bits clears it. While it is set, the sideways push against a
// steep downward view is held back.
constexpr std::uint32_t kCamSweepPending = 0x400;
constexpr std::uint32_t kCamAtDistance = 0x1000;
// Set whenever a frozen or scripted update returns early, and cleared once the eye is within 2000
// units of its target point. While it is set, a far pivot does not snap, and every update casts
// the line of sight both ways.
constexpr std::uint32_t kCamRecheck = 0x2000;

// cameraTuning indexes.
constexpr std::size_t kDistance = 0, kBaseDistance = 1, kNearLimit = 2, kSidePush = 3, kEyeHeight = 4,
                      kVerticalSlack = 5, kLookHeight = 6, kSweepRadius = 7, kSteer = 8, kResetPush = 9,
                      kGuideGain = 10, kDamping = 11;

// Segment permissions of the line-of-sight and blocking casts.
constexpr std::int32_t kCastMargin = 8;
constexpr std::int32_t kSightPermission = 0;
constexpr std::int32_t kBlockPermission = 11;
constexpr std::int32_t kBackPermission = 9;
// A bit of a surface code: a blocking polygon on such a surface guides the pivot toward its corner
// mean instead of steering it away.
constexpr std::uint32_t kGuideSurface = 0x10;

// Compared with the squared distance built from the low 16 bits of each difference. Differences
// (2000, 0, 1600) give 6,560,000, which is far.
constexpr std::int64_t kFarSquared = 6'250'000;  // 2500²

V3 raised(V3 p, std::int32_t h) {
    // Every look, eye and target height in this file is applied through this subtraction from y,
    // with wrapping.
    p.y = wrapSub(p.y, h);
    return p;
}
// Dot products of 32-bit vectors need more than 64 bits.
__int128 dot(const V3& a, const V3& b) {
    // Each product can reach 2^62 and three of them overflow int64, so the sum is taken in 128
    // bits.
    return __int128{a.x} * b.x + __int128{a.y} * b.y + __int128{a.z} * b.z;
}

// The yaw of a vector (angle of x over z) and its pitch (angle of y over the
// rounded horizontal length).
struct Heading {
    std::int32_t yaw = 0, pitch = 0;
};
Heading headingOf(const V3& v) {
    // The horizontal length is saturated to 32 bits so that angleFromDelta gets an int32 even for
    // lengths past 2^31.
    const std::int32_t h = saturate32(vecLength(v.x, 0, v.z));
    return {angleFromDelta(v.x, v.z), angleFromDelta(v.y, h)};
}

// ((v · k) >> 12) for a fixed-point factor, wrapped to 32 bits.
std::int32_t scaled(std::int32_t v, std::int32_t k) {
    // k is a factor with 4096 as one. For example, v 1000 with k 2048 gives 500.
    return wrap32((std::int64_t{v} * k) >> 12);
}

const RkActor& defaultCameraActor() {
    // One default actor at the origin for the whole process.
    static const RkActor actor{};
    return actor;
}

}  // namespace

std::int64_t vecLength(std::int64_t x, std::int64_t y, std::int64_t z) {
    const double dx = static_cast<double>(x), dy = static_cast<double>(y), dz = static_cast<double>(z);
    // Squares and sum are taken in double, so components past 2^26 lose low bits before the root.
    // (3, 4, 0) gives 5.
    return doubleRootHalfAway(dx * dx + dy * dy + dz * dz);
}

V3 rotateOffset(std::int32_t pitch, std::int32_t yaw, V3 v) {
    const std::int32_t y = trunc16(v.y), z = trunc16(v.z);
    // With pitch 0, where sinOf gives 0 and cosAtAbs gives 4096, the result is (z·sinOf(yaw), y,
    // z·cosAtAbs(yaw)) / 4096: z is turned about the vertical axis and y is kept.
    const std::int32_t sA = sinOf(pitch), cA = cosAtAbs(pitch), sB = sinOf(yaw), cB = cosAtAbs(yaw);
    // Every factor is a table entry (|e| <= 4096) or a 16-bit value, so no
    // sum below leaves 32 bits.
    const std::int32_t bx =
        trunc16(wrapAdd(trunc16(wrapMul(sB, sA) >> 12) * y, trunc16(wrapMul(sB, cA) >> 12) * z) >> 12);
    const std::int32_t by = trunc16(wrapSub(y * cA, z * sA) >> 12);
    const std::int32_t bz =
        trunc16(wrapAdd(trunc16(wrapMul(sA, cB) >> 12) * y, trunc16(wrapMul(cB, cA) >> 12) * z) >> 12);
    return {bx, by, bz};
}

void RkWorld::cameraStep() {
    // The shake runs after the update, so its offset on the look-at point is added after step 21
    // saved the look point. The follow path reloads camSavedLook next update, so there the offset
    // never accumulates.
    updateCamera();
    shakeStep();
}

void RkWorld::shakeStep() {
    if (shakeAmplitude == 0) {
        shakeOffset = 0;
        return;
    }
    // (amplitude · table entry) >> 11: at a table entry of 4096 the offset is twice the amplitude.
    shakeOffset = trunc16((std::int32_t{shakeAmplitude} * sinOf(shakePhase & kAngleMask)) >> 11);
    camLookA.x = wrapAdd(camLookA.x, shakeOffset);
    shakePhase = trunc16(std::int32_t{shakePhase} + shakeSpeed);
    // The phase is not reset, so once it passes 2047 each later step takes 3 off the amplitude.
    // For example, 10 goes to 7, 4, 1, 0.
    if (shakePhase > 2047)
        shakeAmplitude = shakeAmplitude <= 3 ? std::int16_t{0} : trunc16(shakeAmplitude - 3);
}

void RkWorld::placeBehind(const RkActor& target) {
    placeBehindAt(target, cameraTuning[kLookHeight]);
}

void RkWorld::placeBehindAt(const RkActor& target, std::int32_t height) {
    // Inside a depth zone the look point stays at the target's own height.
    const V3 t = raised(target.position, (target.flagsB & kRkFlagsBInDepthZone) ? 0 : height);
    const std::int32_t a = target.angles[1] + 2048;
    camLookA = camSavedLook = camSavedEye = t;
    // The pivot and eye start 100 units from t in x and z, along the angle angles[1] + 2048, at
    // t's height.
    const V3 p{wrapAdd(t.x, (sinOf(a) * 100) >> 12), t.y, wrapAdd(t.z, (cosAtAbs(a) * 100) >> 12)};
    camSavedPivot = camPivot = camEye = p;
}

void RkWorld::snapBehind(const RkActor& target) {
    cameraBlend = 4096;
    // Clears the low seven bits and sets kCamSnap, adding kCamFollowOne when framing both.
    camFlags = (camFlags & ~0x7fu) | ((camFlags & kCamFrameBoth) ? 0x84u : 0x04u);
    placeBehind(target);
    camVelocity = {};
    camSplitTicks = camOrbit = camSettleTicks = 0;
    camLastPlayer = tickPlayer;
}

void RkWorld::resetCamera(const RkActor& target) {
    // Read before the tuning is reloaded. The first reset takes camStartHeight; later ones keep
    // the look height a script may have changed.
    const std::int32_t h0 = camInitialised != 0 ? cameraTuning[kLookHeight] : camStartHeight;
    camPivot = camLookA = camEye = camSavedPivot = camSavedLook = camSavedEye = {};
    camVelocity = camOrbitOffset = {};
    cameraTuning = kRkCameraTuning;
    // Both values set kCamSnap and kCamFollowOne. The second-pad option also sets kCamFrameBoth.
    camFlags = (save[kRkSaveOptions] & kRkOptionSecondPad) ? 0x384u : 0x284u;
    cameraBlend = 4096;
    camBlendFrom = {};
    camOrbit = camSettleTicks = 0;
    camGuideDir = camGuidePoint = camBlockNormal = {};
    camSplitTicks = 0;
    // -1 matches no polygon index, so the first blocking polygon is never taken as the one already
    // guiding.
    camLastPolygon = -1;
    camInitialised = 1;
    placeBehindAt(target, h0);
    camLastPlayer = tickPlayer;
    cameraTuning[kLookHeight] = 300;
}

bool RkWorld::lookMode(RkActor& s) {
    // The pad follows kRkMovePad1, while the orbit buttons in updateCamera follow kRkMovePad2.
    const RkPadState& pad = pads[(s.moveFlags & kRkMovePad1) ? 0 : 1];
    RkActor& other = players[tickPlayer == 1 ? 0 : 1];
    const bool active = (pad.pressed & 0x3) == 0x3 && lookState != 1 && lookBlock == 0 &&
                        (s.flagsA & 0x20d4421) == 0 && !(s.flagsB & kRkFlagsBStateBit2000) &&
                        (cameraControl & 0x2010) == 0 && pauseState() == 0 &&
                        !((s.flagsA & 0x20000000) && (s.flagsB & 0x80000)) && save[159] == 0;
    if (active) {
        s.flagsA |= kRkFlagsACameraHeld;
        cameraControl |= 0x400000;
        // The stick moves the view by 5/16 of its axis each update. An axisY of 64 turns the pitch
        // by 20, held within ±990; the yaw is held within ±1980.
        lookPitch = static_cast<std::int16_t>(std::clamp(lookPitch - ((pad.axisY * 5) >> 4), -990, 990));
        lookYaw = static_cast<std::int16_t>(std::clamp(lookYaw + ((pad.axisX * 5) >> 4), -1980, 1980));
        V3 h = (s.flagsB & kRkFlagsBInDepthZone) ? s.position : raised(s.position, 400);
        V3 offset{};
        // The head point is swept 400 units of radius and moved by what the sweep reached, so the
        // first-person eye stays out of walls.
        cameraSweep(s, h, offset, 400, true);
        h = add(h, offset);
        camPivot = camLookA = h;
        const std::int32_t yaw = s.angles[1] + lookYaw;
        // The eye sits 400 units behind the head along the look direction, while pivot and look-at
        // share the head point.
        camEye = sub(h, rotateOffset(lookPitch, yaw, V3{0, 0, 400}));
        cameraPitch = static_cast<std::uint16_t>(lookPitch);
        cameraYaw = static_cast<std::uint16_t>(yaw);
        cameraYawLatch = 1;
        // The 0x10000 bit makes the event script run once per entry into look mode, and moves the
        // bit off the other player.
        if (!(s.flagsB & 0x10000)) {
            s.flagsB |= 0x10000;
            if (s.eventWords[1] & 0x10000)
                runEventScript(s, 0, 0x10000, 0);
            other.flagsB &= ~0x10000u;
        }
        return true;
    }
    lookPitch = -200;
    lookYaw = 0;
    // cameraYawLatch is set only while looking. On the first update after it, the actor is turned
    // to the last look yaw and the follow camera snaps behind it.
    if (cameraYawLatch != 0) {
        s.angles[0] = s.angles[2] = 0;
        s.angles[1] = static_cast<std::int16_t>(cameraYaw);
        lookState = 3;
        snapBehind(s);
        camFlags |= kCamSweepPending;
    }
    cameraControl &= ~0x400010u;
    cameraYawLatch = 0;
    s.flagsB &= ~0x10000u;
    return false;
}

void RkWorld::updateCamera() {
    // tickPlayer 1 picks players[1]; any other value picks players[0]. o is always the other one.
    const std::int32_t pIndex = tickPlayer == 1 ? 1 : 0;
    RkActor& p = players[static_cast<std::size_t>(pIndex)];
    RkActor& o = players[static_cast<std::size_t>(1 - pIndex)];

    // 1: the target.
    RkActor* sp = &p;
    if (RkActor* t = findActor(camTargetId)) {
        // Any actor found by camTargetId is taken only while its current state carries
        // kRkStateCameraTarget; otherwise S is the player.
        if (const RkStateRec* s = currentState(*t); s != nullptr && (s->stateFlags & kRkStateCameraTarget)) {
            t->flagsA |= kRkFlagsACameraHeld;
            sp = t;
        }
    }
    RkActor& s = *sp;

    // 2, 3, 4.
    if (camInitialised == 0)
        resetCamera(s);
    if (cameraControl & 0x0300) {
        camTargetId = -1;
        // A frozen camera drops its target and asks for a fresh sight check when it is released.
        camFlags = (camFlags & ~0x2004u) | kCamRecheck;
        return;
    }
    if (lookMode(s))
        return;

    // 5: scripted camera.
    if (cameraControl & 0x0c00) {
        const V3 wanted = (cameraControl & 0x0800) ? cameraPointB : raised(s.position, 400);
        auto ease = [](V3& a, const V3& to) {
            // Each call moves a quarter of the remaining difference with an arithmetic shift. A
            // difference of 1000 leaves 750. A difference of 3 never closes, while -3 still moves
            // by 1.
            a.x = wrapSub(a.x, wrapSub(a.x, to.x) >> 2);
            a.y = wrapSub(a.y, wrapSub(a.y, to.y) >> 2);
            a.z = wrapSub(a.z, wrapSub(a.z, to.z) >> 2);
        };
        if (cameraControl & 0x0020) {
            ease(camLookA, wanted);
            if (cameraControl & 0x0400)
                ease(camEye, cameraPointA);
        } else {
            camLookA = wanted;
            if (cameraControl & 0x0400)
                camEye = cameraPointA;
        }
        // Writing the saved points makes the follow path resume from the scripted view, not from
        // where it was before.
        if (cameraControl & 0x4000)
            camSavedPivot = camSavedEye = camEye;
        if (cameraControl & 0x8000)
            camSavedLook = camLookA;
        camPivot = camEye;
        if (cameraControl & 0x10000)
            cameraControl &= ~0x14400u;
        if (cameraControl & 0x0008)
            cameraControl &= ~0x8808u;
        cameraControl |= 0x0040;
        camFlags = (camFlags & ~0x2004u) | kCamRecheck;
        return;
    }

    // 6.
    const std::uint32_t before = cameraControl;
    // Each of these bits lasts one update. With 0x10008 set, the update does nothing after
    // clearing them.
    cameraControl &= ~0x1dc18u;
    if (before & 0x10008)
        return;

    // 7, 8.
    const bool flat = (s.flagsB & 0x60) == 0x40;
    // With flagsB 0x40 set and 0x20 clear, the eye and look heights drop to 0.
    const std::int32_t eyeH = flat ? 0 : cameraTuning[kEyeHeight];
    const std::int32_t lookH = flat ? 0 : cameraTuning[kLookHeight];
    // Every follow update starts from the points saved at its previous end, which drops the shake
    // offset and any scripted easing.
    camLookA = camSavedLook;
    camPivot = camSavedPivot;
    camEye = camSavedEye;
    const bool secondPadFree = (save[162] & 3) == 0;
    const V3 pTarget = raised(p.position, lookH);
    std::int32_t& distance = cameraTuning[kDistance];

    // 9: the target point G and the blend.
    V3 g{};
    auto followOneOrFrame = [&] {
        if ((camFlags & kCamFollowOne) || !secondPadFree) {
            if (cameraBlend < 4096) {
                const V3 d = sub(s.position, camBlendFrom);
                // With cameraBlend 1024, from (0, 0, 0) and S at (4000, 0, 0), G is (1000, 0, 0).
                g = add(camBlendFrom,
                        V3{scaled(d.x, cameraBlend), scaled(d.y, cameraBlend), scaled(d.z, cameraBlend)});
            } else {
                g = s.position;
            }
        } else {
            const V3 d = sub(o.position, p.position);
            // The shift by 13 halves the blend: at 4096, G is the midpoint of the players. With p
            // at x 0 and o at x 2000 it is x 1000.
            g = add(p.position, V3{wrap32((std::int64_t{d.x} * cameraBlend) >> 13),
                                   wrap32((std::int64_t{d.y} * cameraBlend) >> 13),
                                   wrap32((std::int64_t{d.z} * cameraBlend) >> 13)});
        }
    };
    auto snapFlags = [&] { return (camFlags & ~0x7fu) | ((camFlags & kCamFrameBoth) ? 0x84u : 0x04u); };
    {
        const V3 d = sub(camPivot, pTarget);
        const std::int64_t dx = trunc16(d.x), dy = trunc16(d.y), dz = trunc16(d.z);
        const bool far = (camFlags & kCamFollowOne) && dx * dx + dy * dy + dz * dz > kFarSquared;
        // A far pivot while following one snaps the camera behind S, unless a recheck is pending.
        if (far && !(camFlags & kCamRecheck)) {
            cameraBlend = 4096;
            camFlags = snapFlags();
            camLastPlayer = tickPlayer;
            g = s.position;
        } else {
            bool blocked = false;
            // The sight line is cast both ways only when the controlled player changed or a
            // recheck is pending.
            if (camLastPlayer != tickPlayer || (camFlags & kCamRecheck)) {
                blocked =
                    collision.castSegment(pTarget, sub(camPivot, pTarget), kCastMargin, kSightPermission, {})
                        .hit ||
                    collision.castSegment(camPivot, sub(pTarget, camPivot), kCastMargin, kSightPermission, {})
                        .hit;
            }
            if (blocked) {
                cameraBlend = 4096;
                camLastPlayer = tickPlayer;
                // A blocked sight line gives full blend, sets kCamSnap, and clears recheck along
                // with the other low bits.
                camFlags = (camFlags & kCamFrameBoth) ? ((camFlags & ~0x20ffu) | 0x84u)
                                                      : ((camFlags & ~0x207fu) | 0x04u);
            } else {
                camLastPlayer = tickPlayer;
                if (cameraBlend < 4096) {
                    // The blend closes one eighth of the remaining gap per update: 0, 512, 960 and
                    // so on. Once the gap is under 8 the step is 0 and it jumps to 4096.
                    const std::int32_t step = wrapSub(4096, cameraBlend) >> 3;
                    cameraBlend = step == 0 ? 4096 : wrapAdd(cameraBlend, step);
                }
            }
            followOneOrFrame();
        }
    }
    if (camSettleTicks < INT32_MAX)
        ++camSettleTicks;
    // Orbit input is read only when none of bits 0x38 is set; otherwise any pending orbit is
    // dropped.
    if ((camFlags & 0x38) == 0) {
        // 10: the orbit buttons of the pad that controls S.
        const std::uint16_t held = pads[(s.moveFlags & kRkMovePad2) ? 1 : 0].held;
        const bool left = held & 0x0001, right = held & 0x0002;
        if (!(held & 0x0004) && !(s.flagsA & kRkFlagsADead) && camTargetId < 0 &&
            !(cameraControl & 0x220000) && left != right)
            camOrbit = wrapAdd(camOrbit, left ? 0x5000 : -0x5000);
    } else {
        camOrbit = 0;
    }

    auto split = [&] {
        camSplitTicks = 0;
        // Following one restarts its blend at 0 from the current G, so the view slides from the
        // framed point to S.
        cameraBlend = 0;
        camBlendFrom = g;
        camFlags |= kCamFollowOne;
    };
    const V3 po = sub(o.position, p.position);
    const std::int64_t apartFlat = vecLength(po.x, 0, po.z);
    const std::int64_t apartHeight = std::abs(po.y);

    // 11: framing both players.
    if ((camFlags & 0x180) == kCamFrameBoth && secondPadFree) {
        // A unit forward vector from eye to look-at, with a horizontal right vector and an up
        // vector built from it. The length is held at 1 or more and the horizontal part at 1e-6 or
        // more, so no division is by zero.
        const double fx0 = static_cast<double>(camLookA.x) - camEye.x;
        const double fy0 = static_cast<double>(camLookA.y) - camEye.y;
        const double fz0 = static_cast<double>(camLookA.z) - camEye.z;
        const double fl = std::max(std::sqrt(fx0 * fx0 + fy0 * fy0 + fz0 * fz0), 1.0);
        const double fx = fx0 / fl, fy = fy0 / fl, fz = fz0 / fl;
        const double h = std::max(std::sqrt(fx * fx + fz * fz), 1e-6);
        const double rx = fz / h, rz = -fx / h;
        const double ux = -fy * fx / h, uy = h, uz = -fy * fz / h;
        std::int64_t result = 0;
        const V3 framed[4] = {p.position, V3{p.position.x, wrapAdd(p.position.y, p.boxHigh[1]), p.position.z},
                              o.position,
                              V3{o.position.x, wrapAdd(o.position.y, o.boxHigh[1]), o.position.z}};
        for (const V3& pt : framed) {
            const double vx = static_cast<double>(pt.x) - camEye.x;
            const double vy = static_cast<double>(pt.y) - camEye.y;
            const double vz = static_cast<double>(pt.z) - camEye.z;
            const double d = fx * vx + fy * vy + fz * vz;
            if (d >= 1.0) {
                // The screen offset is scaled by 248 over depth, less a margin of 90 up and 190
                // sideways. A side offset of 400 at depth 400 gives 58, which adds 40 to the
                // distance.
                const std::int64_t up =
                    truncSaturate64(std::fabs(ux * vx + uy * vy + uz * vz) * 248.0 / d - 90.0);
                const std::int64_t side = truncSaturate64(std::fabs(rx * vx + rz * vz) * 248.0 / d - 190.0);
                result = std::max(result, std::max(up, std::max<std::int64_t>(side, 0)));
            } else {
                // A point less than one unit in front of the eye, or behind it, forces the largest
                // growth, 40.
                result = 40;
            }
        }
        if (result == 0) {
            if (distance > cameraTuning[kBaseDistance])
                distance = wrapSub(distance, 30);
        } else if (result > 15) {
            distance = wrapAdd(distance, static_cast<std::int32_t>(std::min<std::int64_t>(result, 40)));
        }
        // Framing is given up once the distance passes 3000 or the players are more than 2700
        // apart flat or 1000 apart in height.
        if (!(distance <= 3000 && apartFlat <= 2700 && apartHeight <= 1000))
            split();
    }

    // 12: rejoin.
    if ((camFlags & 0x180) == 0x180 && secondPadFree) {
        if (camSplitTicks < INT32_MAX)
            ++camSplitTicks;
        // Eases a quarter of the way back to the base distance. From 2000 with base 1200 it goes
        // to 1800.
        distance = wrapSub(distance, wrapSub(distance, cameraTuning[kBaseDistance]) >> 2);
        // Rejoining needs over 30 split updates, the players close together, o in front of the eye
        // (positive dot product) and a clear line from the pivot to o.
        if (apartHeight <= 999 && apartFlat < 2300 && camSplitTicks > 30 &&
            dot(sub(o.position, camEye), sub(camLookA, camEye)) > 0) {
            const V3 oTarget = raised(o.position, lookH);
            if (!collision.castSegment(camPivot, sub(oTarget, camPivot), kCastMargin, kSightPermission, {})
                     .hit) {
                camFlags &= ~kCamFollowOne;
                // Framing restarts its blend at 0, so G slides from p toward the midpoint as the
                // blend rises.
                cameraBlend = 0;
            }
        }
    }

    // 13: what blocks the way from the pivot to S.
    const V3 sTarget = raised(s.position, lookH);
    V3 steerDir{};
    {
        const RkSegmentHit hit =
            collision.castSegment(camPivot, sub(sTarget, camPivot), kCastMargin, kBlockPermission, {});
        const bool valid =
            hit.hit && hit.polygon >= 0 && static_cast<std::size_t>(hit.polygon) < collision.polygons.size();
        // With no valid hit, or with guidance already on that polygon, the steer bits are cleared.
        if (!valid || ((camFlags & kCamGuided) && hit.polygon == camLastPolygon)) {
            camFlags &= ~0x18u;
        } else {
            const RkCollisionPolygon& poly = collision.polygons[static_cast<std::size_t>(hit.polygon)];
            const bool guide = poly.surface < collision.surfaces.size() &&
                               (collision.surfaces[poly.surface].code & kGuideSurface) != 0;
            bool blocking = true;
            if (!guide) {
                const RkSegmentHit back =
                    collision.castSegment(sTarget, sub(camPivot, sTarget), kCastMargin, kBackPermission, {});
                // A hit that the cast back from S does not confirm is not treated as blocking.
                if (!back.hit) {
                    camFlags &= ~0x18u;
                    blocking = false;
                } else {
                    camBlockNormal = {back.normal[0] >> 2, back.normal[1] >> 2, back.normal[2] >> 2};
                }
            }
            if (blocking) {
                camLastPolygon = hit.polygon;
                const V3 n{hit.normal[0] >> 2, hit.normal[1] >> 2, hit.normal[2] >> 2};
                const V3 v = add(n, camBlockNormal);
                const std::int64_t flatLength = vecLength(v.x, 0, v.z);
                const Heading hd = headingOf(v);
                // steerDir has length 8192 along the sum of the hit normal and the last back
                // normal. camBlockNormal keeps its old value after a guide hit.
                steerDir = rotateOffset(-hd.pitch, hd.yaw, V3{0, 0, 8192});
                if (guide) {
                    camGuideDir = n;
                    // The mean of the polygon's corners: the starting vertex
                    // of each edge.
                    std::int64_t sx = 0, sy = 0, sz = 0, count = 0;
                    // The loop stops at the first out-of-range edge or vertex. With no corner
                    // read, count is 0 and checkedDiv is given 0 as its fallback.
                    for (std::uint32_t e = 0; e < poly.edgeCount; ++e) {
                        const std::uint64_t ei = static_cast<std::uint64_t>(poly.firstEdge) + e;
                        if (poly.firstEdge < 0 || ei >= collision.edges.size())
                            break;
                        const std::uint16_t vi = collision.edges[ei].vertex;
                        if (vi >= collision.vertices.size())
                            break;
                        const V3& c = collision.vertices[vi];
                        sx += c.x;
                        sy += c.y;
                        sz += c.z;
                        ++count;
                    }
                    camGuidePoint = {wrap32(checkedDiv(sx, count, 0)), wrap32(checkedDiv(sy, count, 0)),
                                     wrap32(checkedDiv(sz, count, 0))};
                    camFlags |= kCamGuided;
                } else if (flatLength > 4) {
                    camFlags |= kCamSteer;
                } else {
                    camFlags |= kCamSnap;
                }
            }
        }
    }

    // 14: snap behind S.
    if (camFlags & kCamSnap) {
        const std::int32_t a = s.angles[1] + 2048;
        // Pushes the next moves along the angle angles[1] + 2048, at reset push times a table
        // entry.
        camVelocity = {wrapMul(sinOf(a), cameraTuning[kResetPush]), 0,
                       wrapMul(cosAtAbs(a), cameraTuning[kResetPush])};
        camFlags &= ~kCamSnap;
        placeBehind(s);
    }

    // 15: distance, steering and guide polygons.
    auto followsPlayer = [this] { return (camFlags & 0x190) == 0x110; };
    const V3 q = raised(followsPlayer() ? p.position : g, eyeH);
    V3 dir = sub(q, camEye);
    const std::int64_t r = vecLength(dir.x, dir.y, dir.z);
    if (r < 2000)
        camFlags &= ~kCamRecheck;
    // r is at most √3 · 2^32: no overflow.
    std::int64_t step = (r - distance) >> 2;
    if (step == 0) {
        if ((camFlags & 0x38) == 0)
            camFlags = (camFlags & ~kCamSweepPending) | kCamAtDistance;
        else
            camFlags |= kCamAtDistance;
    } else {
        camFlags &= ~kCamAtDistance;
    }
    const V3 gEye = raised(g, eyeH);
    if ((camFlags & kCamSteer) && !(camFlags & kCamGuided)) {
        camFlags &= ~kCamSweepPending;
        // At steer 30 and length 8192 the velocity is 245,760, which is 60 units per update before
        // damping.
        camVelocity = {wrapMul(steerDir.x, cameraTuning[kSteer]), wrapMul(steerDir.y, cameraTuning[kSteer]),
                       wrapMul(steerDir.z, cameraTuning[kSteer])};
        if ((camFlags & 0x180) == kCamFrameBoth)
            split();
    } else if (camFlags & kCamGuided) {
        camFlags = (camFlags & ~0x440u) | kCamGuidedNow;
        const V3 a = sub(camGuidePoint, camPivot);
        // The guide normal holds quartered normal components, and the product is shifted back by
        // 12.
        const auto along = static_cast<std::int64_t>(dot(camGuideDir, a) >> 12);
        const std::int64_t aLength = vecLength(a.x, a.y, a.z);
        if (along > -std::int64_t{cameraTuning[kSweepRadius]}) {
            dir = {wrapNeg(camGuideDir.x), wrapNeg(camGuideDir.y), wrapNeg(camGuideDir.z)};
        } else {
            // |A| is 0 when the pivot sits on the guide point: no pull then.
            auto pull = [&](std::int32_t c, std::int32_t guide) {
                const std::int32_t u =
                    trunc16(wrapAdd(wrap32(checkedDiv(std::int64_t{c} * 4096, aLength, 0)), guide));
                return static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(wrapMul(u, cameraTuning[kGuideGain])) & ~0xfffu);
            };
            camVelocity = add(camVelocity, V3{pull(a.x, camGuideDir.x), pull(a.y, camGuideDir.y),
                                              pull(a.z, camGuideDir.z)});
        }
        // Past the sweep radius along the normal, guidance ends and the pivot heads for G's eye
        // point.
        if (along > cameraTuning[kSweepRadius]) {
            camFlags &= ~0x460u;
            dir = sub(gEye, camPivot);
        }
        const V3 gp = sub(camGuidePoint, g);
        if (dot(camGuideDir, gp) < 0) {
            camFlags &= ~0x60u;
            dir = sub(gEye, camPivot);
        } else if (camFlags & kCamGuided) {
            // Step aims the pivot so that |A| + |GP| matches the distance.
            step = trunc16((aLength - distance + vecLength(gp.x, gp.y, gp.z)) >> 2);
        }
    }

    // 16: the move.
    V3 m{camVelocity.x >> 12, camVelocity.y >> 12, camVelocity.z >> 12};
    if (!followsPlayer()) {
        const Heading hd = headingOf(dir);
        m = add(add(m, camOrbitOffset), rotateOffset(-hd.pitch, hd.yaw, V3{0, 0, wrap32(step)}));
    }

    // 17: damping.
    for (std::int32_t* v : {&camVelocity.x, &camVelocity.y, &camVelocity.z}) {
        *v = wrap32(std::int64_t{*v} - ((std::int64_t{*v} * cameraTuning[kDamping]) >> 12));
        // Whole part 0 or -1 means -4096 ≤ v < 4096, which is dropped so the velocity stops
        // exactly.
        if ((*v >> 12) == -1 || (*v >> 12) == 0)
            *v = 0;
    }

    // 18: vertical follow and the sweep.
    if (!(camFlags & kCamGuidedNow) && !followsPlayer()) {
        if ((s.flagsA & 0x421) == 0) {
            if (camSettleTicks > 20 && !(camFlags & kCamAtDistance)) {
                std::int64_t e = std::int64_t{camLookA.y} - camPivot.y - eyeH + lookH;
                const std::int64_t slack = cameraTuning[kVerticalSlack];
                if (std::abs(e) > slack) {
                    const std::int64_t k = std::abs(e) - slack;
                    // Past the slack, small errors are scaled by their excess over 4096. An error
                    // of 100 with slack 50 moves 1; an error of 5000 moves fully.
                    if (k < 4096)
                        e = (e * k) >> 12;
                    m.y = wrap32(m.y + e);
                }
            }
        } else {
            std::int64_t e = std::int64_t{camLookA.y} - g.y + lookH;
            // Under 1024 the correction is quadratic: an error of 512 moves 256.
            if (4 * std::abs(e) < 4096)
                e = (e * std::abs(e)) >> 10;
            camSettleTicks = 0;
            m.y = wrap32(m.y - e);
        }
        const std::uint32_t old = camFlags;
        if (cameraSweep(s, camPivot, m, cameraTuning[kSweepRadius], false)) {
            camFlags &= ~kCamSweepPending;
            // A steering camera that hits something and can barely move (|m| under 10) snaps
            // behind S on the next update.
            if ((old & 0x18) && dot(m, m) < 100)
                camFlags |= kCamSnap;
            camSettleTicks = 0;
        }
    }

    // 19, 20: the pivot moves; the look-at point follows G.
    camPivot = add(camPivot, m);
    for (auto [a, b] : {std::pair{&camLookA.x, g.x}, std::pair{&camLookA.z, g.z}}) {
        const std::int64_t d = std::int64_t{*a} - b;
        // Quadratic easing: a gap of 100 closes by 19 and a gap of 256 closes by half. A gap of
        // 512 or more jumps straight to G.
        if (8 * std::abs(d) < 4096)
            *a = wrap32(*a - ((d * std::abs(d) * 8) >> 12));
        else
            *a = b;
    }
    {
        std::int64_t e = std::int64_t{camLookA.y} - g.y + lookH;
        const std::int64_t k = e < 0 ? 5 : 4;
        // Below G's look point (e < 0) the factor is 5, otherwise 4. For example, e of -500 moves
        // by 306.
        if (k * std::abs(e) < 4096)
            e = (e * std::abs(e) * k) >> 12;
        camLookA.y = wrap32(camLookA.y - e);
    }

    // 21: the eye, and the points the next update starts from.
    const Heading view = headingOf(sub(camLookA, camPivot));
    // The eye is 400 units behind the pivot on the line from the look-at point, so eye, pivot and
    // look-at stay aligned.
    camEye = add(camPivot, rotateOffset(-view.pitch, view.yaw, V3{0, 0, -400}));
    // Saved before the shake step, which the next update relies on.
    camSavedPivot = camPivot;
    camSavedLook = camLookA;
    camSavedEye = camEye;

    // 22: too close from above: push sideways.
    if (camEye.y < camLookA.y && !(camFlags & kCamSweepPending)) {
        const V3 pl = sub(camLookA, camPivot);
        if (vecLength(pl.x, 0, pl.z) < cameraTuning[kNearLimit]) {
            // The push is perpendicular to the view's yaw and goes into the velocity, so it acts
            // from the next update.
            const std::int32_t b = view.yaw - 1024;
            camVelocity.x = wrapAdd(camVelocity.x, wrapMul(sinOf(b), cameraTuning[kSidePush]));
            camVelocity.z = wrapAdd(camVelocity.z, wrapMul(cosAtAbs(b), cameraTuning[kSidePush]));
        }
    }

    // 23: the orbit.
    camOrbitOffset = {};
    if ((camOrbit >> 12) != -1 && (camOrbit >> 12) != 0) {
        const V3 d = sub(camPivot, g);
        const std::int32_t l = saturate32(vecLength(d.x, 0, d.z));
        // Turns the pivot about G by the orbit's whole units, keeping its flat distance. The
        // offset is added to the move of the next update.
        const std::int32_t a = angleFromDelta(d.x, d.z) + (camOrbit >> 12);
        camOrbitOffset = {wrapSub(wrap32((std::int64_t{sinOf(a)} * l) >> 12), d.x), 0,
                          wrapSub(wrap32((std::int64_t{cosAtAbs(a)} * l) >> 12), d.z)};
        // The orbit decays by 400/4096 each update: 20,480 loses 2000.
        camOrbit = wrapSub(camOrbit, wrap32((std::int64_t{camOrbit} * 400) >> 12));
    }
}

void RkWorld::tickCamera() {
    if (pauseState() != 0)
        return;
    // While frameStep is 0, the camera is reset on each tick instead of updated.
    if (frameStep != 0)
        cameraStep();
    else
        resetCamera(tag22Flag != 0 ? defaultCameraActor() : players[tickPlayer == 1 ? 1 : 0]);
}

}  // namespace tn::game
