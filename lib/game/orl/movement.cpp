// Vertical movement shared by the player and the actors: the jump arc and
// the move that resolves gravity, landing, stepping and falling against the
// heightfield. y grows downward: "above" is a smaller y.
#include <algorithm>

#include "game/fixed.h"
#include "game/orl/actor_geometry.h"
#include "game/orl/player_flags.h"
#include "game/orl/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

// Body flags go by the player's names (player_flags.h): actor bodies share them.
constexpr std::int32_t kDrop = 200;          // a missing zone counts as a drop this deep
constexpr std::int32_t kMaxFall = 70;        // per tick, airborne and at the end of a fall
constexpr std::int32_t kGlideFall = 12;      // per tick on a gliding step
constexpr std::int32_t kStepUpAtOnce = -69;  // smaller rises are climbed by halves
constexpr std::int32_t kFallPhaseStep = 68;
constexpr std::uint16_t kFallPhaseEnd = 3140;
constexpr std::uint16_t kTopPhase = 2048;
constexpr std::uint16_t kFallPhaseFull = 3071;  // past it a fall goes at full speed

// Only the jump arc reads jumpPhase as signed. The vertical move reads it
// unsigned, as it is stored: actors reuse the field as a counter, and a phase
// of 0x8000 or more is past the top of an arc and past the end of a fall.

// A hit that stands for "no ground here": a hole under the end point, or no
// zone at all. Landing on it does not ground the object.
bool noFloor(const GroundHit& hit) {
    return hit.flags == GroundHit::kHole || hit.flags == GroundHit::kNoZone;
}

void groundAgain(OrlBody& o) {
    o.jumpPhase = kTopPhase;
    o.flags &= ~(kPlayerFalling | kPlayerGliding);
}

}  // namespace

OrlMatrix16 anglesMatrix(std::int32_t ax, std::int32_t ay, std::int32_t az) {
    const std::int32_t sx = trunc16(sinOf(ax)), cx = trunc16(cosOf(ax));
    const std::int32_t sy = trunc16(sinOf(ay)), cy = trunc16(cosOf(ay));
    const std::int32_t sz = trunc16(sinOf(az)), cz = trunc16(cosOf(az));
    const std::int32_t m = trunc16(-p12(sy, -sz));
    const std::int32_t o = trunc16(-p12(sy, cz));
    OrlMatrix16 r{};
    r[0] = p12(cy, cz);
    r[1] = p12(cy, -sz);
    r[2] = trunc16(sy);
    r[3] = trunc16(p12(sz, cx) - p12(sx, o));
    r[4] = trunc16(p12(cz, cx) - p12(sx, m));
    r[5] = trunc16(-p12(cy, sx));
    r[6] = trunc16(p12(sz, sx) + p12(cx, o));
    r[7] = trunc16(p12(cx, m) + p12(cz, sx));
    r[8] = p12(cy, cx);
    return r;
}

void OrlWorld::jumpArc(OrlBody& o) const {
    const std::int32_t phase = static_cast<std::int16_t>(o.jumpPhase);
    const bool attachedOnly = (o.flags & (kPlayerAttached | kPlayerOnPlatform)) == kPlayerAttached;
    // The product is negated before the shift, which rounds toward minus
    // infinity: -(h·s) >> 12, not -((h·s) >> 12).
    const std::int32_t lift = wrapNeg(wrapMul(o.jumpHeight, sinOf(phase)));
    bool ends = attachedOnly;
    if (phase <= 2047) {
        o.flags &= ~kPlayerPastTop;
        if (!ends)
            o.fallSpeed = trunc16(lift >> 12);
    } else {
        o.flags |= kPlayerPastTop;
        ends = ends || phase > 3072;
        // Coming down at twice the rising speed, always even.
        if (!ends)
            o.fallSpeed = trunc16((lift >> 11) & ~std::int32_t{1});
    }
    if (!ends) {
        o.jumpPhase = static_cast<std::uint16_t>(o.jumpPhase + static_cast<std::uint16_t>(o.jumpRate));
        return;
    }
    o.fallSpeed = 0;
    o.flags &= ~(kPlayerJumping | kPlayerPastTop);
    if ((o.flags & kPlayerGrounded) == 0)
        o.flags |= kPlayerFalling;
}

void OrlWorld::dropHeld() {
    if (liveActor(player.held)) {
        OrlActor& a = actors[static_cast<std::size_t>(player.held)];
        a.linkNode = -1;
        a.parent = kOrlNoLink;
        a.flags &= ~0x800u;
        a.flags |= 0x1000u;
    }
    player.held = kOrlNoLink;
}

V3 OrlWorld::platformPoint() const {
    if (!liveActor(player.platform))
        return player.pos;
    const OrlActor& a = actors[static_cast<std::size_t>(player.platform)];
    const V3 r = applyMatrix(anglesMatrix(a.angleX, a.angle, a.angleZ), player.local);
    return {wrapAdd(a.pos.x, r.x), wrapAdd(a.pos.y, r.y), wrapAdd(a.pos.z, r.z)};
}

void OrlWorld::placeCamera(V3 p) {
    constexpr std::int32_t kBehind = -100, kAbove = 400;
    const std::int32_t a = player.angle;
    camera.target = camera.targetSave = {p.x, wrapSub(p.y, kAbove), p.z};
    camera.eye = {wrapAdd(p.x, mul12(sinOf(a), kBehind)), wrapSub(p.y, kAbove),
                  wrapAdd(p.z, mul12(cosOf(a), kBehind))};
    camera.eyeGoal = camera.eyeSave = camera.goalSave = camera.eye;
    camera.yaw = camera.viewAngle = static_cast<std::uint16_t>(a + 2048);
    camera.flags |= kCamSnap;
    camera.snapCount = 0;
}

void OrlWorld::slopeProbe(std::int32_t ox, std::int32_t oz, std::int32_t& push, std::int32_t sign) const {
    const std::int32_t y16 = trunc16(player.pos.y);
    V3 p{wrapAdd(player.pos.x, ox), player.pos.y, wrapAdd(player.pos.z, oz)};
    GroundHit hit;
    heightfield.groundAt(p, hit);
    // A slope cell, neither a barrier nor a hole, from 100 above to 199 below.
    constexpr std::uint16_t kKinds = GroundHit::kStopped | GroundHit::kHole | GroundHit::kSlope;
    if ((hit.flags & kKinds) != GroundHit::kSlope)
        return;
    const std::int64_t rel = std::int64_t{hit.ground} - player.pos.y;
    if (rel < -100 || rel > 199)
        return;
    push = wrapAdd(push, wrapMul(wrapMul(sign, wrapSub(hit.ground, y16)), 3000) >> 12);
}

void OrlWorld::moveVertical(OrlBody& o, V3& d, GroundHit& hit, std::int16_t top) {
    hit.zone = o.zone;
    const V3 saved = o.pos;
    const std::int32_t y0 = o.pos.y;
    const bool rising = o.fallSpeed < 0;
    const std::int32_t c0 = rising ? wrapAdd(y0, o.fallSpeed) : y0;
    if (rising)
        o.pos.y = c0;

    std::int32_t mx = d.x, mz = d.z;
    heightfield.move(o.pos, mx, mz, hit);
    o.pos.x = wrapAdd(o.pos.x, mx);
    o.pos.z = wrapAdd(o.pos.z, mz);
    if ((hit.flags & GroundHit::kCutDiagonal) != 0) {
        // Stopped inside a diagonal move: the rest is tried one axis at a time.
        const std::array<std::array<std::int32_t, 2>, 2> rests = {
            {{wrapSub(d.x, mx), 0}, {0, wrapSub(d.z, mz)}}};
        for (const auto& rest : rests) {
            V3 s{o.pos.x, c0, o.pos.z};
            std::int32_t rx = rest[0], rz = rest[1];
            GroundHit again;
            again.zone = hit.zone;
            heightfield.move(s, rx, rz, again);
            hit = again;
            o.pos.y = s.y;
            if (rx != 0) {
                o.pos.x = wrapAdd(o.pos.x, rx);
                mx = wrapAdd(mx, rx);
            }
            if (rz != 0) {
                o.pos.z = wrapAdd(o.pos.z, rz);
                mz = wrapAdd(mz, rz);
            }
        }
    }
    if ((hit.flags & GroundHit::kStopped) != 0)
        o.flags |= kPlayerBlocked;
    if ((hit.flags & GroundHit::kHole) != 0) {
        // The ground below a hole: the zone under this one's base.
        const std::int16_t zone = hit.zone;
        V3 below{o.pos.x, wrapAdd(o.pos.y, 1), o.pos.z};
        hit.zone = -1;
        heightfield.groundAt(below, hit);
        hit.zone = zone;
        o.pos.y = below.y;
    }
    o.floorY = o.pos.y;
    o.floorOffset = hit.offset;
    const std::int64_t g = std::int64_t{o.floorY} + o.floorOffset;
    const std::int64_t y = y0;
    o.pos = saved;
    d.x = mx;
    d.z = mz;
    if (hit.zone != -1)
        o.zone = hit.zone;

    std::int64_t v = 0;
    if ((o.flags & kPlayerJumping) != 0) {
        std::int64_t c = std::int64_t{y0} + o.fallSpeed;
        bool lands = false;
        if (o.jumpPhase <= kTopPhase) {
            if (c + top < hit.zoneTop) {
                if (g < c) {
                    lands = true;
                } else {
                    V3 above{wrapAdd(saved.x, mx), wrapSub(hit.zoneTop, 1), wrapAdd(saved.z, mz)};
                    GroundHit roof;
                    heightfield.groundAt(above, roof);
                    if ((roof.flags & GroundHit::kHole) == 0)
                        c = std::min<std::int64_t>(g, std::int64_t{hit.zoneTop} - top);
                    else
                        lands = c == g;
                }
            } else {
                lands = g <= c;
            }
        } else {
            if (hit.flags == GroundHit::kHole)
                o.floorY = wrapAdd(o.floorY, 1);
            if (hit.flags == GroundHit::kNoZone && !(g < c))
                o.floorY = wrapAdd(o.floorY, 1);
            lands = g <= c;
        }
        if (!lands) {
            d.y = wrap32(c - y);
            if (c == g && !noFloor(hit)) {
                o.jumpPhase = kTopPhase;
                o.flags &= ~(kPlayerFalling | kPlayerGliding);
                o.flags |= kPlayerGrounded;
            }
            return;
        }
        o.flags &= ~(kPlayerJumping | kPlayerPastTop);
        v = g - y;
    } else {
        const std::int64_t f = g - y;
        if ((o.flags & kPlayerAttached) != 0)
            v = g < y + d.y ? f : d.y;
        else
            v = (hit.flags & GroundHit::kNoZone) != 0 ? kDrop : f;
    }

    if (v > kDrop - 1) {
        // A drop: the fall speed follows the phase from 2048 up.
        std::int64_t speed = kMaxFall;
        if (o.jumpPhase > kFallPhaseFull) {
            o.jumpPhase = kFallPhaseEnd;
        } else {
            speed = kMaxFall - (mul12(sinOf(o.jumpPhase + 1024), -kMaxFall));
            o.jumpPhase = static_cast<std::uint16_t>(o.jumpPhase + kFallPhaseStep);
        }
        if ((o.flags & kPlayerGliding) != 0)
            speed = kGlideFall;
        if (g > y + speed) {
            if ((o.flags & kPlayerAttached) != 0) {
                d.y = wrap32(v);
                o.flags &= ~kPlayerGrounded;
            } else {
                d.y = wrap32(speed);
                o.flags &= ~kPlayerGrounded;
                o.flags |= kPlayerFalling;
            }
        } else {
            d.y = wrap32(v);
            if (noFloor(hit)) {
                o.flags &= ~kPlayerGrounded;
                if ((o.flags & kPlayerAttached) == 0)
                    o.flags |= kPlayerFalling;
            } else {
                groundAgain(o);
                o.flags |= kPlayerGrounded;
            }
        }
        return;
    }
    std::int64_t dy = v;
    if ((o.flags & kPlayerGrounded) != 0) {
        if (v > 1 || (v < 0 && v >= kStepUpAtOnce))
            dy = v >> 1;
        if (y + dy == g && !noFloor(hit))
            groundAgain(o);
        if ((o.flags & kPlayerAttached) != 0)
            dy = v;
    } else if ((o.flags & kPlayerAttached) != 0) {
        if (y + dy == g && !noFloor(hit))
            groundAgain(o);
    } else {
        dy = std::clamp<std::int64_t>(v, -kMaxFall, kMaxFall);
        if (y + dy == g && !noFloor(hit)) {
            groundAgain(o);
            o.flags |= kPlayerGrounded;
        } else {
            o.flags |= kPlayerFalling;
        }
    }
    d.y = wrap32(dy);
}

}  // namespace tn::game
