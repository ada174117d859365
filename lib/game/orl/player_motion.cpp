// The player's motion within one update: steering from the stick, the slide
// and slope blending of the displacement, throwing or putting down the held
// actor, and the resolution of the move against poles, platforms, the
// ground and the solid actors, then its application.
#include <cmath>

#include "game/fixed.h"
#include "game/orl/actor_geometry.h"
#include "game/orl/player_flags.h"
#include "game/orl/player_math.h"
#include "game/orl/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

constexpr std::int32_t kRunStick = 120;  // stick value from which a walk becomes a run
constexpr std::int32_t kSlopeProbeReach = 160;
// Clearance probes start from p.pos.y minus this value.
constexpr std::int32_t kCarryClearanceLift = 100;
// Mask passed to blockingActor for the throw offset.
constexpr std::uint32_t kThrowBlockMask = 0x20100;

// One heightfield move from `from` by (dx, dz); returns the resolved offsets.
std::array<std::int32_t, 2> groundMove(const Heightfield& ground, V3 from, std::int16_t zone, std::int32_t dx,
                                       std::int32_t dz, GroundHit* out = nullptr) {
    // Works on copies of the offsets, so the caller sees the result only through the returned
    // pair; hit is seeded with the zone and copied out only when asked for.
    GroundHit hit;
    hit.zone = zone;
    ground.move(from, dx, dz, hit);
    if (out != nullptr)
        *out = hit;
    return {dx, dz};
}

}  // namespace

// box[1] and box[4] are left as they are; boxOverride 0 makes resolvePlayerMove use
// defaultPlayerTop as the vertical limit.
void OrlWorld::setDefaultPlayerBox() {
    OrlPlayer& p = player;
    p.box[0] = -70;
    p.box[2] = -40;
    p.box[3] = 70;
    p.box[5] = 40;
    p.boxRadius = 80;
    p.boxOverride = 0;
}

// Computes this tick's speed and turn from the stick, in 4096-unit angles. The target heading is
// the stick direction, relative to the camera yaw unless kMoveAbsoluteStick is set; the turn is
// queued in turnLeft and applied bit by bit, and the speed falls off as the heading error grows.
void OrlWorld::steerPlayer(const OrlPlayerStep& step, bool attached, std::int16_t& speed) {
    OrlPlayer& p = player;
    if ((step.moveFlags & kMoveSteer) != 0) {
        // The yaw is refreshed only while not jumping or falling, so an airborne player keeps the
        // frame the jump started in.
        if ((p.flags & (kPlayerJumping | kPlayerPastTop | kPlayerFalling)) == 0)
            cameraYaw = trunc16(angleFromDelta(wrapSub(camera.target.x, camera.eye.x),
                                               wrapSub(camera.target.z, camera.eye.z)));
        const std::int32_t sx = padLatch.stickX, sy = padLatch.stickY;
        if (sx == 0 && sy == 0) {
            speed = 0;
        } else {
            // m is the stick magnitude and v rescales it. Example: stick (60, 0) gives m = 60, v =
            // 20, g = 20; stick (127, 0) gives v = 154, capped to g = 128.
            const std::int32_t m =
                doubleRootHalfEven(static_cast<double>(std::int64_t{sx} * sx + std::int64_t{sy} * sy));
            const std::int32_t v = trunc16(2 * m - 100);
            const std::int32_t g = v > 128 ? 128 : v;
            const bool walkRun = (step.modeFlags & kModeWalkRun) != 0;
            if (walkRun)
                p.step = v >= kRunStick ? 1 : 0;
            if ((step.modeFlags & kModeRateFromStick) != 0) {
                // Walking scales g by 4369/4096; the remainder t % 32 carries to the next tick.
                // Example: rateCarry 0, walking g 40 gives add 42, animRate 4, rateCarry 10.
                const std::int32_t add = walkRun && v < kRunStick ? (g * 4369) >> 12 : g;
                const std::int32_t t = rateCarry + add;
                p.animRate = static_cast<std::uint8_t>(5 - t / 32);
                rateCarry = t % 32;
            }
            // Example: step.speed 30 at g 128 gives w = 60. A zero result is raised to 1, so w is
            // never 0 here.
            std::int32_t w = trunc16(wrapMul(wrapMul(step.speed, g), 2) >> 7);
            if (w == 0)
                w = 1;
            const std::int32_t l = angleFromDelta(sx, sy);
            if (!attached) {
                // e is the heading error; speed scales with f = 2048 - |e|, so an error of 1024
                // gives half of w and a reversed stick nearly 0.
                std::int32_t e = wrapOnce((step.moveFlags & kMoveAbsoluteStick) != 0 ? l : l + cameraYaw);
                p.angle = trunc16(wrapOnce(p.angle));
                e = wrapOnce(e - p.angle);
                turnLeft = trunc16(e);
                // The lean follows one eighth of the error.
                p.lean = trunc16(e >> 3);
                const std::int32_t f = e >= 0 ? trunc16(2048 - e) : trunc16(e + 2048);
                speed = trunc16(wrapMul(f, w) >> 11);
            } else {
                // Attached, the heading comes from the attachment and the turn goes to localAngle
                // below.
                p.angle = attachedHeading(1000);
                // % keeps the sign of the sum.
                const std::int32_t wanted = (cameraYaw + l) % 4096;
                const std::int32_t dd = wrapOnce(p.angle - wanted);
                turnLeft = trunc16(-dd);
                speed = trunc16(wrapMul(2048 - (dd < 0 ? -dd : dd), w) >> 11);
            }
        }
    } else {
        speed = 0;
        // Without steering the lean becomes minus a quarter of itself each tick until the quarter
        // rounds to 0. Example: 40, -10, 3, 0.
        const std::int32_t q = p.lean >> 2;
        p.lean = q == 0 ? std::int16_t{0} : trunc16(-q);
    }
    // Constant-speed steps add twice their step speed on top of any stick speed.
    if ((step.moveFlags & kMoveConstantSpeed) != 0)
        speed = trunc16(speed + 2 * step.speed);
    // A quarter of the queued turn is applied per tick; when the quarter rounds to 0 the rest is
    // applied and the queue empties. Example: 16 turns 4, 3, 2, 1, 1, 1, 1, then 3.
    if (turnLeft != -1) {
        const std::int32_t q = turnLeft >> 2;
        std::int32_t turn = q;
        if (q == 0) {
            turn = turnLeft;
            turnLeft = -1;
        } else {
            turnLeft = trunc16(turnLeft - q);
        }
        if (!attached)
            p.angle = trunc16(p.angle + turn);
        else
            p.localAngle = trunc16(p.localAngle + turn);
    }
}

// Blends the requested displacement with two carried vectors: slide lags behind the input and
// slope adds a push sampled by slopeProbe. Airborne, slope copies the displacement and d is
// untouched; while sliding, slide creeps one unit per tick toward the input; otherwise slope
// decays and slide catches up at the slideBlend rate.
void OrlWorld::slideAndSlope(bool control, V3& d) {
    OrlPlayer& p = player;
    // Slope is sampled only with control and on the ground, at the point the move would reach.
    if (control && (p.flags & kPlayerGrounded) != 0) {
        V3 at{wrapAdd(p.pos.x, d.x), wrapAdd(p.pos.y, d.y), wrapAdd(p.pos.z, d.z)};
        GroundHit hit;
        hit.zone = p.zone;
        heightfield.groundAt(at, hit);
        if ((hit.flags & GroundHit::kSlope) != 0) {
            if ((p.flags & kPlayerSliding) == 0) {
                p.flags |= kPlayerSliding;
                // Entering a slide keeps a quarter of the current displacement as momentum.
                slide = {d.x >> 2, d.z >> 2};
            }
            std::int32_t px = 0, pz = 0;
            slopeProbe(kSlopeProbeReach, 0, px, 1);
            slopeProbe(-kSlopeProbeReach, 0, px, -1);
            slopeProbe(0, kSlopeProbeReach, pz, 1);
            slopeProbe(0, -kSlopeProbeReach, pz, -1);
            const std::array<std::int32_t, 2> target = {px, pz};
            for (std::size_t i = 0; i < 2; ++i) {
                // slope eases toward the probed target by 1/16 of the gap and snaps to it when
                // that rounds to 0.
                const std::int16_t step = trunc16(wrapSub(target[i], slope[i]) >> 4);
                slope[i] = step != 0 ? wrapAdd(slope[i], step) : target[i];
            }
        } else {
            p.flags &= ~kPlayerSliding;
        }
    }
    const std::array<std::int32_t, 2> disp = {d.x, d.z};
    if ((p.flags & (kPlayerJumping | kPlayerFalling)) != 0) {
        slope = disp;
    } else if ((p.flags & kPlayerSliding) != 0) {
        for (std::size_t i = 0; i < 2; ++i) {
            const std::int16_t diff = trunc16(disp[i] - slide[i]);
            // The input drags slide by at most one unit per tick on each axis.
            if (diff != 0)
                slide[i] = wrapAdd(slide[i], diff > 0 ? 1 : -1);
        }
        d.x = wrapAdd(slide[0], slope[0]);
        d.z = wrapAdd(slide[1], slope[1]);
    } else {
        for (std::size_t i = 0; i < 2; ++i) {
            const std::int16_t q = trunc16(slope[i] >> 2);
            // Off a slope the push loses a quarter per tick and is zeroed once that quarter rounds
            // to 0.
            slope[i] = q != 0 ? wrapSub(slope[i], q) : 0;
            // slideBlend is a 4096-based factor. At 2048, slide closes half the gap each tick and
            // snaps when the step rounds to 0; below 2048 there is no snap. Example: blend 2048,
            // slide 0, disp 10 gives slide 5.
            const std::int16_t x = trunc16(wrapMul(slideBlend, wrapSub(disp[i], slide[i])) >> 12);
            slide[i] = x != 0 || slideBlend != 2048 ? wrapAdd(slide[i], x) : disp[i];
        }
        d.x = wrapAdd(slide[0], slope[0]);
        d.z = wrapAdd(slide[1], slope[1]);
    }
    // Climbs 16 per tick up to 2048.
    slideBlend = slideBlend >= 2048 ? 2048 : slideBlend + 16;
}

// Releases the held actor only on a throw step or throw variant with a valid hand position. The
// horizontal hand offset is passed through blockingActor and the heightfield move before the actor
// is placed, and the player box returns to standing size.
void OrlWorld::throwHeld(const OrlPlayerStep& step) {
    OrlPlayer& p = player;
    const bool variant = (step.modeFlags & kModeThrowVariant) != 0;
    if (((step.moveFlags & kMoveThrow) == 0 && !variant) || p.handValid != 1 || !liveActor(p.held))
        return;
    OrlActor& a = actors[static_cast<std::size_t>(p.held)];
    a.flags &= ~(0x2u | 0x4u | 0x800u);
    // The variant sets 0x80000 instead of 0x1000; pickUp clears both again.
    a.flags |= variant ? 0x80000u : 0x1000u;
    V3 offset{trunc16(wrapSub(p.hand.x, p.pos.x)), trunc16(wrapSub(p.hand.y, p.pos.y)),
              trunc16(wrapSub(p.hand.z, p.pos.z))};
    blockingActor(p, kOrlPlayerLink, contactMargin, p.boxRadius, p.box, kThrowBlockMask, offset);
    const auto r = groundMove(heightfield, p.pos, p.zone, offset.x, offset.z);
    // Height is the hand's; only x and z go through the ground move.
    a.pos = {wrapAdd(p.pos.x, r[0]), p.hand.y, wrapAdd(p.pos.z, r[1])};
    a.angle = p.angle;
    a.zone = p.zone;
    a.parent = kOrlNoLink;
    a.linkNode = -1;
    setDefaultPlayerBox();
    p.held = kOrlNoLink;
}

// Runs the stages in order, each adjusting d; requested keeps what the player asked for so the
// blocked test and climbing can compare with it. Returns the collideActors result.
std::int32_t OrlWorld::resolvePlayerMove(const OrlPlayerStep& step, bool replay, std::int16_t speed, V3& d) {
    OrlPlayer& p = player;
    const std::uint32_t mf = step.moveFlags;
    // 1. Catching a pole.
    if ((mf & kMoveCatchPole) != 0 && (p.flags & (kPlayerPastTop | kPlayerFalling | kPlayerGliding)) != 0 &&
        p.pole < 0 && p.platform < 0) {
        std::int32_t height = 0;
        const std::int32_t i = findPole(height);
        if (i >= 0) {
            p.pole = i;
            p.local = {0, height, 0};
            p.localAngle = 0;
            p.pos = polePoint();
            // Catching cancels this tick's displacement and the jump, and snaps the player to the
            // pole point.
            d = {};
            p.flags &= ~(kPlayerJumping | kPlayerPastTop | kPlayerFalling);
            p.flags |= kPlayerAttached;
        }
    } else if (liveActor(p.pole) || liveActor(p.platform)) {
        // 2. On a pole (or on a platform).
        const V3 at = liveActor(p.pole) ? polePoint() : platformPoint();
        // d receives only the part of the pull toward the attachment point that the heightfield
        // trims, the resolved minus the wanted offset; it is 0 when nothing blocks.
        const std::int32_t ax = wrapSub(at.x, p.pos.x), az = wrapSub(at.z, p.pos.z);
        const auto r = groundMove(heightfield, p.pos, p.zone, ax, az);
        d.x = wrapAdd(d.x, wrapSub(r[0], ax));
        d.z = wrapAdd(d.z, wrapSub(r[1], az));
        p.angle = attachedHeading(4096);
    }
    // Later stages change d; requested changes only by the carry clearance shifts.
    V3 requested = d;
    // 3. Carry clearance.
    if (liveActor(p.held) && (mf & kMoveThrow) == 0 && (step.modeFlags & kModeThrowVariant) == 0) {
        const OrlActor& held = actors[static_cast<std::size_t>(p.held)];
        if ((held.kindFlags & 0x2000) != 0 || held.type == kOrlHeldRemovedOnDeath) {
            const OrlMatrix16 m = anglesMatrix(0, p.angle, p.lean);
            // The corner bounds start at 0, so they always include the origin.
            std::int32_t minX = 0, maxX = 0, minZ = 0, maxZ = 0;  // the origin is one of the points
            for (const std::int16_t cx : {p.box[0], p.box[3]})
                for (const std::int16_t cz : {p.box[2], p.box[5]}) {
                    const V3 r = applyMatrix(m, {cx, 0, cz});
                    minX = std::min(minX, r.x);
                    maxX = std::max(maxX, r.x);
                    minZ = std::min(minZ, r.z);
                    maxZ = std::max(maxZ, r.z);
                }
            const V3 from{p.pos.x, wrapSub(p.pos.y, kCarryClearanceLift), p.pos.z};
            for (std::size_t k = 0; k < 4; ++k) {
                // Each probe is asked from the displacement as it stands.
                const std::int32_t ax = k < 2 ? wrapAdd(d.x, k == 0 ? minX : maxX) : 0;
                const std::int32_t az = k < 2 ? 0 : wrapAdd(d.z, k == 2 ? minZ : maxZ);
                const auto r = groundMove(heightfield, from, p.zone, ax, az);
                const std::int32_t sx = wrapSub(r[0], ax), sz = wrapSub(r[1], az);
                d.x = wrapAdd(d.x, sx);
                d.z = wrapAdd(d.z, sz);
                requested.x = wrapAdd(requested.x, sx);
                requested.z = wrapAdd(requested.z, sz);
            }
        }
    }
    // 4. Horizontal.
    GroundHit hit;
    // The axes are resolved one at a time from the same start, x then z; hit keeps the z result
    // for the vertical stage.
    d.x = groundMove(heightfield, p.pos, p.zone, d.x, 0, &hit)[0];
    d.z = groundMove(heightfield, p.pos, p.zone, 0, d.z, &hit)[1];
    // 5. Vertical.
    if (!(!replay && (p.flags & (kPlayerDying | kPlayerLocked)) != 0))
        moveVertical(p, d, hit, p.boxOverride == 1 ? p.box[4] : defaultPlayerTop);
    // 6. Blocked: the sums are compared, not the axes.
    if (std::int64_t{d.x} + d.z != std::int64_t{requested.x} + requested.z)
        p.flags |= kPlayerBlocked;
    // 7. Climbing.
    if ((mf & kMoveClimb) != 0) {
        // Climbing discards every trim and keeps the requested move; a hanging player who is
        // blocked or leaves the zone lets go and falls.
        d = requested;
        const bool hanging = p.pole >= 0 || (p.held >= 0 && (p.platform >= 0 || p.carrier >= 0));
        if (hanging && ((p.flags & kPlayerBlocked) != 0 || (hit.flags & GroundHit::kNoZone) != 0)) {
            if (liveActor(p.carrier) && actors[static_cast<std::size_t>(p.carrier)].child == kOrlPlayerLink)
                actors[static_cast<std::size_t>(p.carrier)].child = kOrlNoLink;
            p.platform = p.carrier = p.pole = kOrlNoLink;
            p.carrierNode = -1;
            p.flags &= ~(kPlayerGrounded | kPlayerAttached | kPlayerOnPlatform);
            p.flags |= kPlayerFalling;
        }
    }
    // 21. Solid actors.
    const std::int32_t c = collideActors(d, mf, speed);
    springBounce(c, d);
    // 22. Apply.
    const std::int32_t on = p.platform;
    if ((mf & kMoveClimb) == 0) {
        const bool onPole = liveActor(p.pole), onPlat = liveActor(p.platform);
        if (!onPole && !onPlat) {
            p.pos = {wrapAdd(p.pos.x, d.x), wrapAdd(p.pos.y, d.y), wrapAdd(p.pos.z, d.z)};
        } else {
            // On a pole or platform d is rotated into the actor's frame with 4096-based cos and
            // sin, added to local, and the world position is rebuilt from it.
            const std::int32_t a = actors[static_cast<std::size_t>(onPole ? p.pole : p.platform)].angle;
            const std::int32_t ca = cosOf(a), sa = sinOf(a);
            p.local.x = wrapAdd(p.local.x, wrapSub(wrapMul(d.x, ca), wrapMul(d.z, sa)) >> 12);
            p.local.y = wrapAdd(p.local.y, d.y);
            p.local.z = wrapAdd(p.local.z, wrapAdd(wrapMul(d.x, sa), wrapMul(d.z, ca)) >> 12);
            p.pos = onPole ? polePoint() : platformPoint();
        }
    } else if (liveActor(p.pole)) {
        p.local.y = wrapAdd(p.local.y, d.y);
        p.pos = polePoint();
    }
    if (liveActor(on)) {
        OrlActor& plat = actors[static_cast<std::size_t>(on)];
        // Leaving the platform, or being grounded, sets the player back to a heightfield-resolved
        // point measured from the platform's centre; staying on it marks the platform with 0x8000.
        if (!onPlatform(plat, p, {0, p.angle, p.lean}, p.box) || (p.flags & kPlayerGrounded) != 0) {
            const V3 from{plat.pos.x, p.pos.y, plat.pos.z};
            const auto r = groundMove(heightfield, from, p.zone, wrapSub(p.pos.x, plat.pos.x),
                                      wrapSub(p.pos.z, plat.pos.z));
            p.pos.x = wrapAdd(plat.pos.x, r[0]);
            p.pos.z = wrapAdd(plat.pos.z, r[1]);
            p.lean = 0;
            p.platform = kOrlNoLink;
            p.flags &= ~(kPlayerAttached | kPlayerOnPlatform | kPlayerFalling);
            p.flags |= kPlayerGrounded;
        } else {
            plat.flags |= 0x8000;
        }
    }
    return c;
}

}  // namespace tn::game
