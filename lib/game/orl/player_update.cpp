// One tick of the player: resolve the state and step, steer from the pad,
// run the jump, slide and slope, resolve the move against the ground and the
// solid actors, apply it (free, on a pole or on a platform), test the step's
// moves, pick up, animate, and keep the hit box, the barrier guard and the
// per-tick flags. The moves, picking up and the animation are in
// player_moves.cpp.
//
// Every actor index the player keeps (pole, platform, carrier, held, grab
// candidate) is looked at only through liveActor: a slot freed since it was
// stored is treated as no actor.
#include <cmath>

#include "game/fixed.h"
#include "game/orl/actor_geometry.h"
#include "game/orl/player_flags.h"
#include "game/orl/player_math.h"
#include "game/orl/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

// Runs one player tick as a fixed sequence of numbered steps, each reading the flags that earlier
// steps leave. The step record is fetched once, reset to state 1's first step when missing, and
// drives steering, climbing, jumping, striking and the move resolution. runPlayerMoves may replace
// it before picking up and animation. The move vector d is built in stages (stick vertical,
// heading times speed, slide and slope, resolution), and its final value sets p.moved, nonzero
// when any component is. oldFlags keeps the entry flags for the edge test.
constexpr std::uint32_t kCamPartRunning = 0x100;
constexpr std::uint32_t kCamPartAwakeBit = 0x200;
constexpr std::uint16_t kKeepWhileFrozen = 0x800;  // the pressed bit that survives a part camera
// -4095..4095 keeping the sign.
std::int32_t reduceTurn(std::int32_t a) {
    // C++ % truncates toward zero, so 5000 gives 904 and -5000 gives -904.
    return a % 4096;
}

}  // namespace

void OrlWorld::updatePlayer() {
    OrlPlayer& p = player;
    // A nonzero replay counter skips the freeze reset and keeps control even while the player is
    // locked.
    const bool replay = counters[kOrlReplayCounter] != 0;

    // 1-2.
    const std::uint32_t oldFlags = p.flags;
    // These flags are results of this tick that later steps set again, so each tick starts with
    // them clear.
    p.flags &= ~(kPlayerPushedBlock | kPlayerPushing | kPlayerGrabSeen);
    // While a part camera runs, or the player was locked on entry, slide and slope are zeroed and
    // slideBlend returns to 2048. Unless the camera's awake bit is set, every pressed bit except
    // kKeepWhileFrozen is dropped.
    if (!replay && ((camera.flags & kCamPartRunning) != 0 || (oldFlags & kPlayerLocked) != 0)) {
        slideBlend = 2048;
        slide = {};
        slope = {};
        if ((camera.flags & kCamPartAwakeBit) == 0)
            padLatch.pressed &= kKeepWhileFrozen;
    }
    // 3.
    if (p.started == 0)
        startPlayer();
    // 4.
    const OrlPlayerStep* step = currentPlayerStep();
    // With no step for the current state and index, the player falls back to state 1, step 0, with
    // the hurt marks cleared. A grounded player on a pole lets go and takes its pole-local heading
    // as its world angle.
    if (step == nullptr) {
        p.state = 1;
        p.step = 0;
        p.animation = 0;
        p.flags &= ~(kPlayerHurt | kPlayerHurtMark);
        if (p.pole >= 0 && (p.flags & kPlayerGrounded) != 0) {
            p.pole = kOrlNoLink;
            p.flags &= ~kPlayerAttached;
            p.angle = p.localAngle;
        }
        // The lookup is repeated because state and step were just changed.
        step = currentPlayerStep();
        if (step == nullptr)
            return;  // construction refuses tables without state 1's first step
    }
    // 5.
    p.status() = (p.status() & ~0x6u) | ((step->modeFlags & kModeStatus2) != 0 ? 0x2u : 0u) |
                 ((step->modeFlags & kModeCarryBox) != 0 ? 0x4u : 0u);

    // Control is off only when the player is locked outside replay; steering and the jump arc then
    // do not run, and speed stays 0.
    const bool control = replay || (p.flags & kPlayerLocked) == 0;
    // A link counts here by its sign alone.
    const bool attached = p.pole >= 0 || p.platform >= 0 || p.carrier >= 0;
    std::int16_t speed = 0;
    // 6.
    if (control)
        steerPlayer(*step, attached, speed);
    // 7.
    if ((step->modeFlags & kModeFaceCamera) != 0) {
        const std::int32_t a = angleFromDelta(wrapSub(camera.eye.x, p.pos.x), wrapSub(camera.eye.z, p.pos.z));
        // Unattached, the world angle faces the camera. Attached, localAngle is shifted by the
        // wrapped gap between the world angle and the camera bearing.
        if (!attached)
            p.angle = trunc16(a);
        else
            p.localAngle = trunc16(p.localAngle - wrapOnce(p.angle - reduceTurn(a)));
    }
    // 8.
    if ((p.flags & kPlayerGrounded) == 0)
        p.lean = 0;
    // 9. Jump cut.
    if ((step->moveFlags & kMoveJump) != 0 && (step->modeFlags & kModeNoJumpCut) == 0 &&
        (padLatch.held & 0x40) == 0 && (p.flags & kPlayerPastTop) == 0 && p.jumpPhase >= 1537 &&
        p.jumpPhase <= 2047)
        p.jumpPhase = 2048;
    // 10.
    V3 d{};
    // With a vertical flag and the stick off centre, d.y is the step speed times the stick
    // magnitude (capped at 127) over 64. Stick (90, 90) reaches the cap, so speed 64 gives d.y
    // 127, or -127 with kMoveNegateVertical.
    if ((step->moveFlags & (kMoveNegateVertical | kMoveStickVertical)) != 0 &&
        (padLatch.stickX != 0 || padLatch.stickY != 0)) {
        std::int32_t m =
            std::min(doubleRootHalfEven(static_cast<double>(std::int64_t{padLatch.stickX} * padLatch.stickX +
                                                            std::int64_t{padLatch.stickY} * padLatch.stickY)),
                     127);
        if ((step->moveFlags & kMoveNegateVertical) != 0)
            m = -m;
        d.y = trunc16(wrapMul(step->speed, m) >> 6);
    }
    // 11. Climbing.
    std::int32_t h = p.angle;
    // A climb result of 2 cancels a negated vertical move. A result of 1 leaves the pole: the next
    // step of the state follows, and localAngle becomes both the world angle and this tick's
    // heading.
    if ((step->moveFlags & kMoveClimb) != 0 && liveActor(p.pole)) {
        p.local.x = p.local.z = 0;
        const std::int32_t r = climbPole(speed);
        if (r == 2) {
            if ((step->moveFlags & kMoveNegateVertical) != 0)
                d.y = 0;
        } else if (r == 1) {
            h = p.localAngle;
            p.step = static_cast<std::uint16_t>(p.step + 1);
            p.pole = kOrlNoLink;
            p.angle = trunc16(h);
            p.flags &= ~kPlayerAttached;
        }
    }
    // 12.
    d.x = mul12(sinOf(h), speed);
    // Horizontal move: speed along heading h in 12-bit fixed point, so a zero speed gives no
    // horizontal move.
    d.z = mul12(cosOf(h), speed);
    // 13-14.
    slideAndSlope(control, d);
    // 15. Jump.
    if ((step->moveFlags & kMoveJump) != 0 &&
        ((p.flags & (kPlayerJumping | kPlayerPastTop | kPlayerFalling)) == 0 ||
         (p.flags & kPlayerBounced) != 0)) {
        // A jump starts at phase 1024 and may start again after a bounce. The jump cut above sends
        // a phase still in 1537..2047 to 2048 once pad bit 0x40 is released before the top.
        p.jumpHeight = step->jumpHeight;
        p.jumpRate = step->jumpRate;
        p.jumpPhase = 1024;
        p.flags &= ~(kPlayerGrounded | kPlayerAttached | kPlayerPastTop | kPlayerFalling | kPlayerBounced |
                     kPlayerSliding);
        p.flags |= kPlayerJumping;
        // Jumping off a pole or platform turns localAngle into a world angle by adding that
        // actor's angle. Only the pole link is dropped here.
        if (p.pole >= 0) {
            if (liveActor(p.pole))
                p.angle = trunc16(p.localAngle + actors[static_cast<std::size_t>(p.pole)].angle);
            p.pole = kOrlNoLink;
        } else if (liveActor(p.platform)) {
            p.angle = trunc16(p.localAngle + actors[static_cast<std::size_t>(p.platform)].angle);
        }
    }
    // The arc runs while jumping, except when falling without a bounce.
    if ((p.flags & kPlayerJumping) != 0 && (p.flags & (kPlayerFalling | kPlayerBounced)) != kPlayerFalling &&
        control)
        jumpArc(p);
    // 16-17.
    if ((step->moveFlags & (kMoveHandStrike | kMoveAttack)) != 0)
        p.flags |= kPlayerStriking;
    else
        p.flags &= ~kPlayerStriking;
    playerActions(*step);
    // 18.
    throwHeld(*step);
    // 19. Pole push.
    if ((step->moveFlags & kMoveClimb) != 0 && (padLatch.pressed & 0x8) != 0 && liveActor(p.pole)) {
        // Pad bit 0x8 on a pole adds 4 to its swing counter, unless the pole's kind flag 0x400000
        // is set.
        OrlActor& pole = actors[static_cast<std::size_t>(p.pole)];
        if ((pole.kindFlags & 0x400000) == 0)
            swingCounterOf(pole) = wrapAdd(swingCounterOf(pole), 4);
    }
    // 20-22.
    const std::int32_t c = resolvePlayerMove(*step, replay, speed, d);
    // 23. Grab search.
    if (c == -1 && d.x == 0 && d.y == 0 && d.z == 0) {
        // A result of -1 with no move left starts a grab search at a point 100 ahead and 50 down,
        // turned by heading and lean. A hit marks the actor with 0x8000 and sets kPlayerGrabSeen,
        // which lasts only this tick.
        const V3 r = applyMatrix(anglesMatrix(0, p.angle, p.lean), {0, -50, 100});
        const V3 at{wrapAdd(p.pos.x, r.x), wrapAdd(p.pos.y, r.y), wrapAdd(p.pos.z, r.z)};
        const std::int32_t i = actorContaining(at, 0x2802, 0x2000000, kOrlPlayerLink);
        if (i >= 0) {
            grabCandidate = i;
            p.flags |= kPlayerGrabSeen;
            actors[static_cast<std::size_t>(i)].flags |= 0x8000;
        }
    }
    // 24. Edge.
    if ((oldFlags & kPlayerFalling) == 0 && (oldFlags & (kPlayerGrounded | kPlayerOnPlatform)) != 0 &&
        (p.flags & kPlayerFalling) != 0)
        p.status() |= 0x200;
    // 25-28.
    step = runPlayerMoves(step);
    // From here on, pickUp, gliding and animation use the step that runPlayerMoves returned.
    pickUp(*step);
    if ((step->moveFlags & kMoveGlide) != 0) {
        p.flags &= ~(kPlayerJumping | kPlayerPastTop | kPlayerFalling);
        p.flags |= kPlayerGliding;
    } else {
        p.flags &= ~kPlayerGliding;
    }
    animatePlayer(*step, speed);
    // 29. Hand point.
    if (playerModel != nullptr && p.handPending != 0) {
        // The hand point is rebuilt only on request and when a model exists. It stays invalid if
        // the hand node is negative or its position is not valid.
        p.handPending = 0;
        p.handValid = 0;
        if (p.handNode >= 0) {
            const OrlNodePoint hp =
                nodePosition(p.pose, p.handNode, p.pos,
                             {0, static_cast<std::uint16_t>(p.angle), static_cast<std::uint16_t>(p.lean)},
                             {4096, 4096, 4096}, {0, 0, 0});
            if (hp.valid) {
                p.hand = hp.point;
                p.handValid = 1;
            }
        }
    }
    // 30.
    updatePlayerSounds(step->id);
    // 31.
    updatePlayerBox(*step);
    // 32. Barrier cells.
    {
        V3 at = p.pos;
        GroundHit hit;
        hit.zone = p.zone;
        heightfield.groundAt(at, hit);
        // When the ground lookup reports kStopped, the position returns to the last good one and
        // is settled vertically, using box[4] as the top under override 1 or the default
        // otherwise. Only the new height is kept in lastGood.
        if ((hit.flags & GroundHit::kStopped) != 0) {
            p.pos = lastGood;
            V3 none{};
            GroundHit again;
            moveVertical(p, none, again, p.boxOverride == 1 ? p.box[4] : defaultPlayerTop);
            p.pos.y = wrapAdd(p.pos.y, none.y);
            lastGood.y = p.pos.y;
        } else {
            lastGood = p.pos;
        }
    }
    // 33. End flags.
    const std::uint32_t before = p.flags;
    // Falling is cleared when the flags before this clearing show ground, attachment or a
    // platform, or when any link is set.
    p.flags &= ~(kPlayerTickOnly | kPlayerPushing | kPlayerBlocked | kPlayerLocked);
    if ((before & (kPlayerGrounded | kPlayerAttached | kPlayerOnPlatform)) != 0 || p.carrier >= 0 ||
        p.platform >= 0 || p.pole >= 0)
        p.flags &= ~kPlayerFalling;
    // These status bits, including the 0x200 edge bit, last one tick.
    p.status() &= ~(0x1u | 0x40u | 0x200u);
    // 34.
    if (invulnerable != 0) {
        // The count drops by one each tick, and the hurt marks are cleared once it is 29 or less.
        // A count of 60 keeps them for 31 ticks.
        if (invulnerable <= 29)
            p.flags &= ~(kPlayerHurt | kPlayerHurtMark);
        invulnerable = wrapSub(invulnerable, 1);
    }
    // 35.
    if ((p.flags & kPlayerDying) == 0)
        runTriggerZones(p, nullptr);
    // 36.
    p.moved = d.x | d.y | d.z;
}

}  // namespace tn::game
