// The player's first update, poles and ropes, and the heading and stay-on
// tests of whatever the player hangs on or stands on.
//
// A pole or rope is a pendulum actor: its `transform` and `transformOrigin`
// are its world matrix and the point it applies at, and the player's `local`
// is a point in that frame (y grows down the pole from its pivot). Every index
// the player keeps (`pole`, `platform`, `carrier`, `held`) may name a slot
// freed since it was stored, so each is checked with liveActor where it is
// read.
#include <algorithm>
#include <cmath>

#include "game/fixed.h"
#include "game/orl/actor_geometry.h"
#include "game/orl/player_flags.h"
#include "game/orl/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

constexpr std::uint32_t kRemoved = kOrlRemove;
constexpr std::uint32_t kPoleKind = 0x400000;  // a stiff pole; without it a rope
constexpr std::uint32_t kCatchable = 0x4 | kPoleKind;
constexpr std::int32_t kHandBelowPivot = 300;  // the hands hang this far above `local` y
// Rope points kept for the catch test: the games' buffer held this many.
constexpr std::size_t kMaxRopePoints = 20;

// (a·b + c·d + e·f) >> 12 in wrapping 32 bits, kept as 16 bits.
std::int16_t dot12(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t e,
                   std::int32_t f) {
    return trunc16(wrapAdd(wrapAdd(wrapMul(a, b), wrapMul(c, d)), wrapMul(e, f)) >> 12);
}

V3 offsetBy(V3 base, V3 r) {
    return {wrapAdd(base.x, r.x), wrapAdd(base.y, r.y), wrapAdd(base.z, r.z)};
}

}  // namespace

void OrlWorld::startPlayer() {
    OrlPlayer& p = player;
    p.started = 1;
    p.lean = 0;
    invulnerable = 0;
    const bool hasStart = std::any_of(playerStates.begin(), playerStates.end(),
                                      [](const OrlPlayerState& s) { return s.id == 2; });
    p.state = hasStart ? 2 : 1;
    p.step = 0;
    p.animation = 0;
    turnLeft = -1;
    p.flags = 0;
    p.status() = 0;
    slide = {};
    slope = {};
    slideBlend = 2048;
    lastGood = p.pos;
    bounceSpeed = 0;
    resetCamera();
}

void OrlWorld::releasePole() {
    player.flags &= ~kPlayerAttached;
    player.pole = kOrlNoLink;
}

std::int32_t OrlWorld::findPole(std::int32_t& height) {
    const OrlPlayer& p = player;
    for (std::size_t i = 0; i < actors.size(); ++i) {
        OrlActor& a = actors[i];
        if (a.free != 0 || (a.flags & kRemoved) != 0 || !solidClass(a) || (a.kindFlags & kCatchable) == 0 ||
            (a.flags & 0x1) != 0 || a.zone != p.zone || a.pose.nodes.size() < 2)
            continue;
        const std::int32_t dx = trunc16(wrapSub(p.pos.x, a.pos.x));
        const std::int32_t dy = trunc16(wrapSub(p.pos.y, a.pos.y));
        const std::int32_t dz = trunc16(wrapSub(p.pos.z, a.pos.z));
        if (static_cast<std::uint32_t>(dx * dx) + static_cast<std::uint32_t>(dz * dz) > a.radiusSq)
            continue;
        const std::int32_t c = cosOf(a.angle), sNeg = sinOf(-std::int32_t{a.angle});
        const std::int32_t m = a.margin;
        const std::int32_t u = (dz * sNeg + dx * c) >> 12;
        if (u < -m || u > m)
            continue;
        const std::int32_t w = trunc16((dz * c - dx * sNeg) >> 12);
        const std::int32_t below = dy - kHandBelowPivot;
        if ((a.kindFlags & kPoleKind) != 0) {
            if (w < -m || w > m || dy < kHandBelowPivot || segmentLengthOf(a) < below)
                continue;
            height = dy;
            return static_cast<std::int32_t>(i);
        }
        // A rope: the points of its nodes in its own (y, w) plane, the pivot
        // first, each node's offset from the node above it turned by that
        // node's x angle, then the whole chain by the rope's swing angle.
        const std::size_t n = std::min(a.pose.nodes.size(), kMaxRopePoints);
        std::array<std::int32_t, kMaxRopePoints> ys{}, ws{};
        for (std::size_t k = 1; k < n; ++k) {
            const PoseNode& above = a.pose.nodes[k - 1];
            const PoseNode& node = a.pose.nodes[k];
            const std::int32_t ca = cosOf(above.angles[0]), sa = sinOf(above.angles[0]);
            const std::int32_t ty = trunc16(node.translation[1]), tz = trunc16(node.translation[2]);
            ys[k] = wrapAdd(ys[k - 1], rotSum12(ca, ty, -sa, tz));
            ws[k] = wrapAdd(ws[k - 1], rotSum12(sa, ty, ca, tz));
        }
        const std::int32_t cs = cosOf(a.swingAngle), ss = sinOf(a.swingAngle);
        for (std::size_t k = 0; k < n; ++k) {
            const std::int32_t y16 = trunc16(ys[k]), w16 = trunc16(ws[k]);
            ys[k] = rotSum12(cs, y16, -ss, w16);
            ws[k] = rotSum12(ss, y16, cs, w16);
        }
        // Segments from the lowest up; segment k joins points k - 1 and k.
        for (std::size_t k = n - 1; k >= 1; --k) {
            const std::int64_t w0 = std::min(ws[k - 1], ws[k]), w1 = std::max(ws[k - 1], ws[k]);
            const std::int64_t top = std::min(ys[k - 1], ys[k]), bottom = std::max(ys[k - 1], ys[k]);
            if (w >= w0 - m && w <= w1 + m && top < below && below < bottom) {
                currentSegmentOf(a) = static_cast<std::int16_t>(k);
                height = dy;
                return static_cast<std::int32_t>(i);
            }
        }
    }
    return kOrlNoLink;
}

std::int32_t OrlWorld::climbPole(std::int32_t speed) {
    constexpr std::int32_t kOn = 0, kPastEnd = 1, kBottom = 2;
    if (!liveActor(player.pole))
        return kPastEnd;  // nothing to climb: the caller lets go
    OrlActor& a = actors[static_cast<std::size_t>(player.pole)];
    const std::int32_t c = wrapSub(wrapAdd(speed, player.local.y), kHandBelowPivot);
    const bool bottom = c <= 0;
    const std::int32_t length = segmentLengthOf(a);
    if ((a.kindFlags & kPoleKind) != 0)
        return bottom ? kBottom : (c >= length ? kPastEnd : kOn);
    // The first segment whose end lies below c. The products stay far inside
    // 32 bits (fewer than kMaxPoseNodes segments of a 16-bit length) but are
    // formed as the games did, wrapping.
    const std::size_t n = a.pose.nodes.size();
    for (std::size_t k = 1; k < n; ++k) {
        if (c < wrapMul(static_cast<std::int32_t>(k), length)) {
            if (c <= 0)
                break;
            currentSegmentOf(a) = static_cast<std::int16_t>(k);
            return kOn;
        }
    }
    currentSegmentOf(a) = 1;
    return bottom ? kBottom : kPastEnd;
}

V3 OrlWorld::polePoint() const {
    if (!liveActor(player.pole))
        return player.pos;
    const OrlActor& a = actors[static_cast<std::size_t>(player.pole)];
    return offsetBy(a.transformOrigin, applyMatrix(a.transform, player.local));
}

std::int16_t OrlWorld::attachedHeading(std::int32_t length) {
    const std::int32_t e = trunc16(mul12(length, sinOf(player.localAngle)));
    const std::int32_t f = trunc16(mul12(length, cosOf(player.localAngle)));
    std::int32_t ex = 0, ez = 0;
    if (liveActor(player.carrier)) {
        const V3 q0 = linkPoint(player.carrier, player.carrierNode, {0, 0, 0});
        const V3 q1 = linkPoint(player.carrier, player.carrierNode, {e, 0, f});
        ex = wrapSub(q1.x, q0.x);
        ez = wrapSub(q1.z, q0.z);
    } else {
        OrlMatrix16 m{};
        if (liveActor(player.pole)) {
            m = actors[static_cast<std::size_t>(player.pole)].transform;
        } else if (liveActor(player.platform)) {
            const OrlActor& a = actors[static_cast<std::size_t>(player.platform)];
            m = anglesMatrix(a.angleX, a.angle, a.angleZ);
        } else {
            return player.angle;  // nothing to be relative to
        }
        ex = wrapAdd(wrapMul(e, m[0]), wrapMul(f, m[2])) >> 12;
        ez = wrapAdd(wrapMul(e, m[6]), wrapMul(f, m[8])) >> 12;
    }
    return static_cast<std::int16_t>(angleFromDelta(ex, ez));
}

bool OrlWorld::onPlatform(const OrlActor& p, const OrlBody& who, std::array<std::int16_t, 3> angles,
                          const std::array<std::int16_t, 6>& box) const {
    const OrlMatrix16 pm = anglesMatrix(p.angleX, p.angle, p.angleZ);
    // A point in P's frame: the transpose of P's matrix, columns 0 and 2.
    const auto frameX = [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        return dot12(pm[0], x, pm[3], y, pm[6], z);
    };
    const auto frameZ = [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        return dot12(pm[2], x, pm[5], y, pm[8], z);
    };
    const std::int32_t dx = trunc16(wrapSub(who.pos.x, p.pos.x));
    const std::int32_t dy = trunc16(wrapSub(who.pos.y, p.pos.y));
    const std::int32_t dz = trunc16(wrapSub(who.pos.z, p.pos.z));
    const std::int32_t m = p.margin;
    const std::int32_t minX = p.boxMinX, maxX = p.boxMaxX, minZ = p.boxMinZ, maxZ = p.boxMaxZ;
    const std::int32_t cx = (minX >> 1) + (maxX >> 1), cz = (minZ >> 1) + (maxZ >> 1);

    // The side of P the player's centre lies on picks the bounds; the x bound
    // of the other side is never tested (a player right of the centre stays
    // on however far it reaches past the left edge).
    const std::int32_t r = angleFromDelta(frameX(dx, dy, dz) - cx, frameZ(dx, dy, dz) - cz);
    // The margin is added on both sides, also to the minimum x.
    const std::int32_t e = (r >= 0 ? maxX : minX) + m - cx;
    const std::int32_t f = angleFromDelta(e, maxZ + m - cz);
    const std::int32_t b = angleFromDelta(e, minZ - m - cz);
    const auto meets = [&](std::int32_t x, std::int32_t z) {
        const bool zLow = z >= minZ - m, zHigh = z <= maxZ + m;
        if (r >= 0) {
            if (x > maxX + m)
                return false;
            if (r < f)
                return zHigh;
            if (r < b)
                return zLow && zHigh;
            return zLow;
        }
        if (x < minX - m)
            return false;
        if (r > f)
            return zHigh;
        if (r > b)
            return zLow && zHigh;
        return zLow;
    };

    // The four horizontal corners of the player's box (minX, maxY, minZ,
    // maxX, minY, maxZ), turned as the player is, then its centre.
    const OrlMatrix16 turn = anglesMatrix(angles[0], angles[1], angles[2]);
    const std::array<std::array<std::int32_t, 2>, 4> corners = {
        {{box[0], box[5]}, {box[3], box[5]}, {box[0], box[2]}, {box[3], box[2]}}};
    for (const auto& c : corners) {
        const V3 t = applyMatrix(turn, {c[0], 0, c[1]});
        const std::int32_t x = trunc16(wrapAdd(t.x, dx)), z = trunc16(wrapAdd(t.z, dz));
        if (meets(frameX(x, 0, z), frameZ(x, 0, z)))
            return true;
    }
    return meets(frameX(dx, 0, dz), frameZ(dx, 0, dz));
}

}  // namespace tn::game
