// The generic actor routine of the second world (class 14 and most actors):
// the state machine's first-tick step, damage, the current state's motion
// request turned into the world, the collision move and what the actor
// touched, its position (free or on a carrier), attacks, the animation, the
// event and per-tick programs of the state, and the tail (carrying, boxes,
// the fall-out respawn, depth zones, loose attachment, the carrying frame).
#include <algorithm>

#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/carry_rules.h"
#include "game/rk/script_banks.h"
#include "game/rk/state_values.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {

namespace {

// Masks of flagsA that only this routine tests.
constexpr std::uint32_t kGroundOrWall = kRkFlagsAGround | kRkFlagsAWall;
// Standing on the ground or on another actor: needed before a touched pushable is pushed, and for
// an end-on-ground state to end its step.
constexpr std::uint32_t kGroundOrOnActor = kRkFlagsAGround | kRkFlagsAOnActor;
// Cleared first thing each update, so these bits only ever describe the current tick.
constexpr std::uint32_t kClearedEachTick = 0x340000;
// Event bits of flagsA that stay set after the event program; matched bits in flagsB and flagsC
// are all cleared.
constexpr std::uint32_t kEventKeptA = 0x20004104;
// The status bits that survive a state's first-tick step, per word.
constexpr std::uint32_t kTransientKeepA = 0xefae772f;
// Applied with &= near the end of the update, after the tail's checks, so any other bit set this
// tick is gone before the next.
constexpr std::uint32_t kTransientKeepB = 0xfb6fba04;
constexpr std::uint32_t kTransientKeepC = 0xfff6b77a;
// A carrier of one of these kinds drops an orbiting rider.
constexpr std::uint32_t kKindFlatCarrier = 0x10004;

// Variable-bank index set to 128 on the first tick of an actor whose moveFlags drive the health
// bar.
constexpr std::size_t kHealthBarByte = 1;
// Save byte; while it is zero, a player with the camera-held flag loses its x and z velocity.
constexpr std::size_t kSaveCameraLock = 138;
// Together these catch a wrap of y across the 16-bit range: old y above 30000, new y below -30000
// and y velocity above 3200, so 31000 turning into -32000 is a fall-out, not an ordinary move.
constexpr std::int32_t kFallTop = 30000;
constexpr std::int32_t kFallBottom = -30000;
constexpr std::int32_t kFallSpeed = 3200;
// An actor in a depth zone whose zoneDepth is below this gets the shallow flag.
constexpr std::int32_t kShallowDepth = 200;
// Clip packet type whose object id, counted from 1, names the reference part.
constexpr std::uint16_t kReferencePacket = 10;
// Only the touched list's reserve size; nothing here caps the list at this count.
constexpr std::size_t kMaxTouched = 15;

void setBit(std::uint32_t& word, std::uint32_t bit, bool on) {
    word = on ? (word | bit) : (word & ~bit);
}

RkMatrix3 identity3() {
    return PartTransform{}.m;
}

// Angles outside -2048..2048 are reduced modulo 4096 into that range.
std::int16_t intoHalfTurns(std::int16_t v) {
    // Values already in range, both ends included, come back unchanged.
    if (v >= -2048 && v <= 2048)
        return v;
    return static_cast<std::int16_t>(halfTurnRange(v));
}

}  // namespace

// Steps run in a fixed order, and the state is read again after each step that can call
// changeState (damage, release, move, attack, programs), because S may no longer be current.
void RkWorld::updateGenericActor(RkActor& a) {
    // 1, with 24 as the guard: the body is marked moved on every way out.
    const V3 oldPosition = a.position;
    // Snapshot before the tick, handed to markBodyMoved on exit.
    const std::array<std::int16_t, 3> oldAngles = a.angles;
    const std::array<std::int16_t, 6> oldBox = {a.boxLow[0],  a.boxLow[1],  a.boxLow[2],
                                                a.boxHigh[0], a.boxHigh[1], a.boxHigh[2]};
    // The destructor runs on every return, early ones included, so the body is always reported
    // with its old position, angles and box.
    struct MarkMoved {
        RkWorld& w;
        RkActor& a;
        const V3& position;
        const std::array<std::int16_t, 3>& angles;
        const std::array<std::int16_t, 6>& box;
        ~MarkMoved() { w.markBodyMoved(a, position, angles[0], angles[1], angles[2], box, true); }
    } markMoved{*this, a, oldPosition, oldAngles, oldBox};
    // raisedFlags later holds only the bits the move raised this tick, which is what the event
    // program tests.
    a.flagsA &= ~kClearedEachTick;
    a.raisedFlags = {};

    // 2: first tick.
    if (!(a.flagsB & kRkFlagsBStarted)) {
        if (!a.boxes.empty()) {
            a.boxSnap = 1;
            stepActorBox(a);
        }
        // A removed actor is marked finished without the started flag, so if it is updated again
        // this first-tick branch runs again.
        if (removedForGood(a)) {
            a.flagsA |= kRkFlagsAFinished;
            return;
        }
        a.flagsB |= kRkFlagsBStarted;
        a.flagsA |= kRkFlagsANotMoving;
        if (currentState(a) == nullptr)
            changeState(a, kStateCodeStart);
        // The health at the first tick becomes maxHealth.
        if (a.moveFlags & kRkMoveDrivesHealthBar) {
            varBank.set(kHealthBarByte, 128);
            a.maxHealth = a.health;
        }
    }

    const bool player = isPlayerCharacter(a);
    const bool lepo = a.entityId == 2;
    // The low bit of activePlayer picks one of two player slots; only that player is held by the
    // camera latch.
    RkActor& activeOne = players[static_cast<std::size_t>(activePlayer & 1)];

    // 3: player pre-step.
    if (player) {
        if (a.flagsC & kRkFlagsCRecovering) {
            std::uint8_t& t = playerTimers[lepo ? 0 : 1];
            // Recovery ends once all of timer bits 0x3c are set; the player's own bit, 0x40 for
            // entity 2 and 0x80 otherwise, is then cleared.
            if ((t & 0x3c) == 0x3c) {
                t = static_cast<std::uint8_t>(t & ~(lepo ? 0x40u : 0x80u));
                a.flagsC &= ~kRkFlagsCRecovering;
            }
        }
        if (cameraYawLatch != 0 && &a == &activeOne) {
            a.flagsA |= kRkFlagsACameraHeld;
            a.flagsB |= kRkFlagsBRidingOrHidden;
        }
        // With the camera lock byte at zero, a held player keeps only its y velocity.
        if (save[kSaveCameraLock] == 0 && (a.flagsA & kRkFlagsACameraHeld)) {
            a.velocity[0] = 0;
            a.velocity[2] = 0;
        }
    }

    // 4, 5.
    if (cameraYawLatch != 0)
        markRidingOnPlayer(a);
    std::array<std::int16_t, 3> oldForward{};
    // The third row of the frame matrix before the tick, compared at the end with the new matrix
    // to get frameTurn.
    if (a.kindFlags & kRkKindPlatform)
        oldForward = frameMatrix(a).m[2];

    // 6: no state, or damage took the tick.
    if (currentState(a) == nullptr || applyPendingDamage(a))
        return;
    // Damage may have changed or cleared the state, so it is read again.
    const RkStateRec* S = currentState(a);
    if (S == nullptr)
        return;

    // 7: copies of state bits.
    setBit(a.flagsB, kRkFlagsBStateBit2000, (S->stateFlags & 0x2000) != 0);
    if (player) {
        idleKey[lepo ? 0 : 1] = 0;
        setBit(a.flagsB, kRkFlagsBStateBit1000, (S->stateFlags & 0x1000) != 0);
    }

    // 8: carry mode.
    if (a.parentId >= 0 && carrierOf(a) == nullptr)
        detachActor(a);
    // A carrier that no longer exists was detached just above, so carried needs a live carrier and
    // tight attachment (attachLoose 0).
    const bool carried = a.parentId >= 0 && carrierOf(a) != nullptr && a.attachLoose == 0;

    // 9: the state's motion request in local axes.
    std::array<std::int32_t, 3> L{};
    // applyStateMotion fills L with the state's request in local axes; false ends the tick, the
    // guard still marking the body.
    if (!applyStateMotion(a, S, carried, L))
        return;

    // 10: root motion from the clip's reference part.
    if (!carried && (S->stateFlags & kRkStateRootMotion) && a.attachPartIndex >= 0 &&
        static_cast<std::size_t>(a.attachPartIndex) < a.pose.nodes.size() && a.pose.countdown == 0) {
        // Root motion: the reference part's yaw is added to the actor's, and the reference point's
        // offset from the position goes into push; a reference x of 120 with a position x of 100
        // adds 20 to push[0].
        a.angles[1] =
            trunc16(a.angles[1] + a.pose.nodes[static_cast<std::size_t>(a.attachPartIndex)].angles[1]);
        a.push[0] = trunc16(a.push[0] + wrapSub(a.referencePoint.x, a.position.x));
        a.push[1] = trunc16(a.push[1] + wrapSub(a.referencePoint.y, a.position.y));
        a.push[2] = trunc16(a.push[2] + wrapSub(a.referencePoint.z, a.position.z));
    }

    // 11: jump impulse.
    a.flagsA &= ~kRkFlagsAJumped;
    // The lift is subtracted from local y; the jumped flag later keeps the actor from drifting
    // with a carrier and keeps D in M.
    if (S->motionFlags & kRkMotionJump) {
        L[1] = trunc16(static_cast<std::int64_t>(L[1]) - resolveStateValue(varBank, S->lift));
        a.flagsA &= ~kRkFlagsASurfaceHits;
        a.flagsA |= kRkFlagsAJumped;
    }

    // 12.
    releaseHeld(a);
    // releaseHeld may have changed the state.
    if (const RkStateRec* now = currentState(a))
        S = now;
    // A stop state drops push and velocity, and also skips the world step below.
    if (S->motionFlags & kRkMotionStop) {
        a.push = {};
        a.velocity = {};
    }

    // 13: the world step W = R · (L × 32), rounded back by 32.
    std::array<int, 3> W{};
    // The camera hold skips the step as well, so W stays zero.
    const bool stepping = !(S->motionFlags & kRkMotionStop) && !(a.flagsA & kRkFlagsACameraHeld);
    if (stepping) {
        RkMatrix3 r = identity3();
        // This collide flag swaps the order of the bank (angles[2]) and pitch (angles[0])
        // rotations; yaw is applied last either way.
        if (a.collideFlags & kRkCollideBankBeforePitch) {
            rotateMatrixRows(r, a.angles[2], 0, 1, 1);
            rotateMatrixRows(r, a.angles[0], 1, 2, 1);
        } else {
            rotateMatrixRows(r, a.angles[0], 1, 2, 1);
            rotateMatrixRows(r, a.angles[2], 0, 1, 1);
        }
        rotateMatrixRows(r, a.angles[1], 0, 2, -1);
        // Scaling by 32 keeps fraction bits through the rotation.
        const V3 scaled{trunc16(static_cast<std::int64_t>(L[0]) * 32),
                        trunc16(static_cast<std::int64_t>(L[1]) * 32),
                        trunc16(static_cast<std::int64_t>(L[2]) * 32)};
        const V3 w = transformVector(r, scaled);
        // Rounds to nearest: a rotated 96 gives (96+16)>>5 = 3, and 112 gives 4.
        W = {wrapAdd(w.x, 16) >> 5, wrapAdd(w.y, 16) >> 5, wrapAdd(w.z, 16) >> 5};
    }

    // 14: drift with the carrier.
    V3 D{};
    // D is how far the attachment point lies from the actor, found while stepping carried and not
    // jumping, or for any loose attachment; a carried actor takes the yaw attachedPosition gives,
    // while a loose one turns by mul12 of the parent's params[3], the state's param30 and the
    // carrier's frameTurn.
    if (RkActor* parent = carrierOf(a);
        parent != nullptr && a.parentId >= 0 &&
        ((stepping && carried && !(a.flagsA & kRkFlagsAJumped)) || a.attachLoose == 1)) {
        std::int16_t yaw = a.angles[1];
        const V3 p = attachedPosition(a, *parent, &yaw);
        D = {trunc16(wrapSub(p.x, a.position.x)), trunc16(wrapSub(p.y, a.position.y)),
             trunc16(wrapSub(p.z, a.position.z))};
        if (carried)
            a.angles[1] = yaw;
        else
            a.angles[1] =
                trunc16(a.angles[1] + (mul12(mul12(parent->params[3], S->param30), parent->frameTurn)));
    }

    // 15: the move.
    std::array<int, 3> M = W;
    // M starts as W and stays W for states that do not collide.
    std::vector<RkActor*> touched;
    touched.reserve(kMaxTouched);
    if (S->motionFlags & kRkMotionCollide) {
        const std::array<std::uint32_t, 3> before = {a.flagsA, a.flagsB, a.flagsC};
        // move is given W and D together; unless the actor jumped or hangs loose, D is taken back
        // out, leaving in M only the motion relative to the carrier.
        const RkMoveResult r = move(a, W, touched, S, D);
        M = {r.moved.x, r.moved.y, r.moved.z};
        if (!(a.flagsA & kRkFlagsAJumped) && a.attachLoose == 0) {
            M[0] = wrapSub(M[0], D.x);
            M[1] = wrapSub(M[1], D.y);
            M[2] = wrapSub(M[2], D.z);
        }
        // Only bits the move switched on count as raised.
        const std::array<std::uint32_t, 3> after = {a.flagsA, a.flagsB, a.flagsC};
        for (std::size_t k = 0; k < 3; ++k)
            a.raisedFlags[k] = after[k] & ~before[k];
        // An orbiting rider that hits ground or a wall while on a flat-kind carrier is dropped,
        // and gravity returns.
        if (RkActor* parent = carrierOf(a); parent != nullptr && a.parentId >= 0 &&
                                            (S->motionFlags & kRkMotionOrbit) && (a.flagsA & kGroundOrWall) &&
                                            (parent->kindFlags & kKindFlatCarrier)) {
            detachActor(a);
            a.flagsA &= ~kRkFlagsANoGravity;
        }
        // After a bounce the actor does not settle on the ground actor move found.
        const bool bounced = exchangeTouches(a, touched, M);
        for (RkActor* x : touched) {
            // A pushable is pushed only while the actor asks for local z motion and stands on the
            // ground or an actor; otherwise a blocking-kind actor other than the carrier sets the
            // blocker flag for any non-player, but for players only where its moveFlags name
            // entity 2 or 3.
            if (L[2] != 0 && (x->kindFlags & kRkKindPushable) && (a.flagsA & kGroundOrOnActor)) {
                pushActor(a, *x, M, W, 0);
            } else if ((x->kindFlags & kRkKindBlockingKinds) && x->id != a.parentId) {
                const bool blocks = !player || (lepo && (x->moveFlags & kRkMoveBlocksLepo)) ||
                                    (a.entityId == 3 && (x->moveFlags & kRkMoveBlocksVork));
                if (blocks)
                    a.flagsA |= kRkFlagsATouchingBlocker;
            }
        }
        // Probes 100 past the box front on local z and 100 toward local -y, turned by the actor's
        // angles; the first pushable near that point is pushed in mode 1, unless flagsA bit
        // 0x40000 is set.
        if ((S->motionFlags & kRkMotionPushProbe) && !(a.flagsA & 0x40000)) {
            const RkMatrix3 probe = anglesRotation(a.angles);
            const V3 ahead = transformVector(probe, V3{0, -100, trunc16(a.boxHigh[2] + 100)});
            const V3 point{wrapAdd(a.position.x, ahead.x), wrapAdd(a.position.y, ahead.y),
                           wrapAdd(a.position.z, ahead.z)};
            const std::vector<RkActor*> near = actorsNearPoint(a, point, kRkKindPushable, 1);
            if (!near.empty() && near.front() != nullptr)
                pushActor(a, *near.front(), M, W, 1);
        }
        settleOnActor(a, bounced ? nullptr : r.ground, M);
    } else {
        // Without collision the velocity is 16 times this tick's displacement: D 0, W 2 and push 1
        // on an axis give 48.
        a.flagsA &= ~kRkFlagsAGround;
        a.velocity[0] = wrapMul(wrapAdd(wrapAdd(D.x, W[0]), a.push[0]), 16);
        a.velocity[1] = wrapMul(wrapAdd(wrapAdd(D.y, W[1]), a.push[1]), 16);
        a.velocity[2] = wrapMul(wrapAdd(wrapAdd(D.z, W[2]), a.push[2]), 16);
    }
    if (const RkStateRec* now = currentState(a))
        S = now;

    // 16, 17.
    if ((S->stateFlags & kRkStateBlockerAhead) && findBlockerAhead(a, probePoint(a)) != nullptr)
        a.flagsA |= kRkFlagsATouchingBlocker;
    // A colliding state never sets this flag here, whatever M is.
    if (!(S->motionFlags & kRkMotionCollide) && M[0] == 0 && M[1] == 0 && M[2] == 0)
        a.flagsA |= kRkFlagsANotMoving;

    // 18: the position, on the carrier or free (16-bit wrap per axis).
    if (RkActor* parent = carrierOf(a); parent != nullptr && a.parentId >= 0 && a.attachLoose == 0) {
        // The carrier-relative move is turned by the carrier's negative yaw into its frame and
        // added to the offset; an orbit adds only y. The position is then rebuilt from the offset.
        if (!(S->motionFlags & kRkMotionOrbit)) {
            RkMatrix3 r = identity3();
            rotateMatrixRows(r, -static_cast<std::int32_t>(parent->angles[1]), 0, 2, -1);
            const V3 d = transformVector(r, V3{M[0], M[1], M[2]});
            a.attachOffset[0] = trunc16(a.attachOffset[0] + static_cast<std::int64_t>(d.x));
            a.attachOffset[1] = trunc16(a.attachOffset[1] + static_cast<std::int64_t>(d.y));
            a.attachOffset[2] = trunc16(a.attachOffset[2] + static_cast<std::int64_t>(d.z));
        } else {
            a.attachOffset[1] = trunc16(a.attachOffset[1] + static_cast<std::int64_t>(M[1]));
        }
        a.position = attachedPosition(a, *parent, nullptr);
    } else if (!(S->motionFlags & kRkMotionOrbit)) {
        // Free and not orbiting: each axis wraps at 16 bits. A free orbiting actor is not moved
        // here.
        a.position.x = trunc16(static_cast<std::int64_t>(a.position.x) + M[0]);
        a.position.y = trunc16(static_cast<std::int64_t>(a.position.y) + M[1]);
        a.position.z = trunc16(static_cast<std::int64_t>(a.position.z) + M[2]);
    }

    // 19.
    resolveAttack(a, touched);
    // The attack may have changed the state.
    if (const RkStateRec* now = currentState(a))
        S = now;
    if (S->aimFlags & kRkAimOwnsBank)
        a.flagsA &= ~kRkFlagsANoGravity;
    // Reset before animateState, which sets it for the current clip.
    a.animationDone = 0;

    // 20.
    const std::uint32_t played = animateState(a, *S);

    // 21: the event program on the bits raised this tick.
    bool applied = false;
    // Event bits are the raised bits the actor's eventWords listen to; they are cleared whether or
    // not a program ran, and a state result changes the state and skips step 22.
    const std::array<std::uint32_t, 3> e = {a.raisedFlags[0] & a.eventWords[0],
                                            a.raisedFlags[1] & a.eventWords[1],
                                            a.raisedFlags[2] & a.eventWords[2]};
    if ((e[0] | e[1] | e[2]) != 0) {
        std::uint32_t result = kNoScript;
        bool ran = false;
        if (a.eventProgram != 0) {
            if (const ScriptProgram* p = findProgram(a, a.eventProgram)) {
                result = runScript(a, *p);
                ran = true;
            }
        }
        a.flagsC &= ~e[2];
        a.flagsB &= ~e[1];
        // kEventKeptA bits stay set in flagsA.
        a.flagsA &= ~(e[0] & ~kEventKeptA);
        if (ran && isStateResult(result)) {
            changeState(a, result);
            applied = true;
        }
    }

    // 22: the state's per-tick programs, then the end of its clip or step.
    if (!applied) {
        if (const RkStateRec* now = currentState(a))
            S = now;
        // Taken before param8's program runs, so the second program belongs to the state in force
        // before it.
        const std::uint16_t second = S->param12;
        if (S->param8 != 0) {
            if (const ScriptProgram* p = findProgram(a, S->param8)) {
                const std::uint32_t r = runScript(a, *p);
                if (isStateResult(r)) {
                    changeState(a, r);
                    applied = true;
                }
            }
        }
        // The second program runs only when the first gave no state result.
        if (!applied && second != 0) {
            const std::uint32_t r = runProgram(a, second);
            if (isStateResult(r)) {
                changeState(a, r);
                applied = true;
            }
        }
    }
    // With no state change, the step ends when the clip finished or, for end-on-ground states, on
    // touching ground or an actor.
    if (!applied) {
        if (const RkStateRec* now = currentState(a))
            S = now;
        bool stepEnds = false;
        // Clearing playingAnimation makes the next state's clip start over rather than continue.
        if (played == kPlayFinished) {
            a.playingAnimation = 0;
            stepEnds = true;
        } else if ((S->motionFlags & kRkMotionEndOnGround) && (a.flagsA & kGroundOrOnActor)) {
            a.flagsA &= ~kRkFlagsAHitBits;
            stepEnds = true;
        }
        if (stepEnds) {
            // A finishing state returns here and skips the whole tail.
            if (S->motionFlags & kRkMotionFinishAtEnd) {
                a.flagsA |= kRkFlagsAFinished;
                return;
            }
            changeState(a, kStateCodeNextStep);
        }
    }

    // 23: the tail.
    pickUp(a);
    // A box change left pending is stepped now.
    if (a.boxPending != 0)
        stepActorBox(a);

    // A player that fell through the bottom wrapped to the top of the 16-bit
    // range: back to the checkpoint, and the camera starts over.
    if (player && a.position.y < kFallBottom && oldPosition.y > kFallTop &&
        static_cast<std::int16_t>(a.velocity[1]) > kFallSpeed) {
        // checkpoint[3] is the yaw; velocity is zeroed so the player does not keep falling, and
        // the camera is set up again.
        a.position = {checkpoint[0], checkpoint[1], checkpoint[2]};
        a.angles[1] = checkpoint[3];
        a.velocity = {};
        camInitialised = 0;
    }

    // Actors attached to this one share its zone.
    for (RkActor* c : activeActors())
        if (c != &a && c->parentId == a.id)
            c->zone = a.zone;

    // Read before the keep masks, so the comparison below sees last tick's value whatever the
    // masks do with the bit.
    const bool depthBefore = (a.flagsB & kRkFlagsBInDepthZone) != 0;
    a.flagsA &= kTransientKeepA;
    a.flagsB &= kTransientKeepB;
    a.flagsC &= kTransientKeepC;

    if (const RkStateRec* now = currentState(a))
        S = now;
    // Trigger boxes run for trigger-box kinds or depth-zone states; a state result they return
    // changes the state.
    if ((a.kindFlags & kRkKindTriggerBoxes) || (S->stateFlags & kRkStateDepthZones)) {
        const std::uint32_t r = runTriggerBoxes(a);
        if (isStateResult(r))
            changeState(a, r);
        const bool depthNow = (a.flagsB & kRkFlagsBInDepthZone) != 0;
        // On entering a depth zone, gravity is switched off, pitch and bank are reduced into
        // ±2048, and riders of blocking kinds are dropped.
        if (!depthBefore && depthNow) {
            if (a.zoneDepth < kShallowDepth)
                a.flagsB |= kRkFlagsBShallow;
            a.flagsA |= kRkFlagsANoGravity;
            a.angles[0] = intoHalfTurns(a.angles[0]);
            a.angles[2] = intoHalfTurns(a.angles[2]);
            dropRiders(a, kRkKindBlockingKinds);
        } else if (depthBefore && depthNow) {
            if (a.zoneDepth < kShallowDepth)
                a.flagsB |= kRkFlagsBShallow;
        } else if (depthBefore) {
            // On leaving, gravity returns and pitch and bank go to zero; the same happens below if
            // this tick ran no trigger boxes.
            a.flagsA &= ~kRkFlagsANoGravity;
            a.angles[0] = 0;
            a.angles[2] = 0;
        }
    } else if (depthBefore) {
        a.flagsA &= ~kRkFlagsANoGravity;
        a.angles[0] = 0;
        a.angles[2] = 0;
    }

    // Loose attachment: the offset follows where the actor really is.
    if (RkActor* parent = carrierOf(a); parent != nullptr && a.parentId >= 0 && a.attachLoose == 1) {
        // The gap between attachment point and actual position is scaled by 16 and taken into the
        // carrier part's frame, or the actor's frame, by the transpose.
        const V3 p = attachedPosition(a, *parent, nullptr);
        const PartTransform f = a.parentPart >= 0 ? partMatrix(parent, a.parentPart) : actorMatrix(*parent);
        const std::array<std::int32_t, 3> diff = {
            trunc16(static_cast<std::int64_t>(wrapSub(p.x, a.position.x)) * 16),
            trunc16(static_cast<std::int64_t>(wrapSub(p.y, a.position.y)) * 16),
            trunc16(static_cast<std::int64_t>(wrapSub(p.z, a.position.z)) * 16)};
        const V3 d = transposeVector(f.m, V3{diff[0], diff[1], diff[2]});
        // Rounded by (+8)>>4 and subtracted: a gap of 2 scales to 32, and if the frame leaves it
        // at 32, (32+8)>>4 = 2 comes off the offset.
        a.attachOffset[0] = trunc16(static_cast<std::int64_t>(a.attachOffset[0]) - ((trunc16(d.x) + 8) >> 4));
        a.attachOffset[1] = trunc16(static_cast<std::int64_t>(a.attachOffset[1]) - ((trunc16(d.y) + 8) >> 4));
        a.attachOffset[2] = trunc16(static_cast<std::int64_t>(a.attachOffset[2]) - ((trunc16(d.z) + 8) >> 4));
    }

    // How far the carrying frame turned this tick.
    if (a.kindFlags & kRkKindPlatform) {
        const V3 v = transformVector(frameMatrix(a).m, V3{oldForward[0], oldForward[1], oldForward[2]});
        // The old forward row put through the new frame matrix; its x,z angle is how far the frame
        // turned, and zero when both are zero.
        a.frameTurn = (v.x != 0 || v.z != 0) ? trunc16(angleFromDelta(v.x, v.z)) : std::int16_t{0};
    }
}

// Advances the current clip when the state's animation is already playing, otherwise starts it;
// sprites use the sprite player, and an actor without a model returns kPlayNoClip.
std::uint32_t RkWorld::animateState(RkActor& a, const RkStateRec& S) {
    if (a.kindFlags & kRkKindSprite) {
        const std::uint32_t r = a.playingAnimation == static_cast<std::int16_t>(S.animation)
                                    ? playSpriteAnimation(a, 0, 0)
                                    : playSpriteAnimation(a, S.animation, S.animationFlags);
        // For sprites, done is read from spriteFlags bit 0x2000.
        a.animationDone = (a.spriteFlags & 0x2000) ? 1 : 0;
        return r;
    }
    if (a.model == nullptr)
        return kPlayNoClip;
    a.animated = 1;
    Pose& pose = a.pose;
    // Old clip and cursor mark where the frames passed this tick begin.
    const Tod* oldClip = pose.clip;
    const std::uint64_t oldFrame = pose.cursor;
    auto atEnd = [&pose] {
        return pose.frame == pose.lastFrame && pose.lastFrame != 0 && pose.countdown == 0;
    };
    auto advance = [&] {
        const std::uint32_t r = a.model->playAnimation(pose, 0, 0);
        // Done means on the last frame with the countdown at zero, or the pose's started bit set.
        a.animationDone = atEnd() || (pose.status & kPoseStarted) ? 1 : 0;
        return r;
    };

    std::uint32_t played = 0;
    bool started = false;
    if (a.playingAnimation == static_cast<std::int16_t>(S.animation)) {
        played = advance();
    } else {
        bool cue = false;
        // A cue needs flag 0x80, any of 0xb and none of 0x30; an animation whose low byte is 106
        // asks for track 4.
        if ((S.animationFlags & 0x80) && (S.animationFlags & 0xb) && !(S.animationFlags & 0x30)) {
            // A music cue in place of a clip: the track is the clip id's low
            // byte less 102.
            const std::int32_t track = static_cast<std::int32_t>(S.animation & 0xff) - 102;
            // The request is stored every time; the music state is only set again when the track
            // differs or music is stopped.
            musicRequest = static_cast<std::uint8_t>(track);
            if (!(musicTrack == track && musicState() != 0)) {
                varBank.set(kRkVarMusicState, 2);
                musicTrack = static_cast<std::int16_t>(track);
                played = kPlayRunning;
                pose.status &= ~0x3100u;
                pose.stepDue = 0;
                a.animationDone = 0;
                cue = true;
            }
        }
        if (!cue) {
            // An unknown clip keeps the pose running on its old clip and leaves playingAnimation,
            // so the next tick tries again.
            if (a.model->findAnimation(S.animation) < 0) {
                advance();
                played = kPlayNoClip;
            } else {
                played = a.model->playAnimation(pose, S.animation, S.animationFlags);
                a.playingAnimation = static_cast<std::int16_t>(S.animation);
                a.animationDone = atEnd() ? 1 : 0;
                started = true;
            }
        }
    }

    // The reference part: the last type-10 packet of each frame passed.
    if (const Tod* clip = pose.clip; clip != nullptr && clip->frameStarts.size() >= 2) {
        // Frames passed run from the old cursor, or from 0 when the clip started, changed or
        // rewound, up to the new cursor capped at the frame count; a cursor moving from 3 to 5
        // scans frames 3 and 4.
        std::uint64_t from = oldFrame;
        if (started || clip != oldClip || pose.cursor < oldFrame)
            from = 0;
        const std::uint64_t frames = clip->frameStarts.size() - 1;
        const std::uint64_t to = std::min<std::uint64_t>(pose.cursor, frames);
        for (std::uint64_t f = from; f < to; ++f) {
            // A frame with no reference packet leaves the index at -1, and root motion is then
            // skipped.
            a.attachPartIndex = -1;
            const std::uint64_t first = clip->frameStarts[f];
            const std::uint64_t last =
                std::min<std::uint64_t>(clip->frameStarts[f + 1], clip->packets.size());
            for (std::uint64_t k = first; k < last; ++k) {
                const TodPacket& packet = clip->packets[k];
                if (packet.type == kReferencePacket && packet.objectId > 0)
                    a.attachPartIndex = static_cast<std::int32_t>(packet.objectId) - 1;
            }
            // The reference point is the part's origin in the world.
            if (a.attachPartIndex >= 0)
                a.referencePoint = partToWorld(a, a.attachPartIndex, V3{}, 0);
        }
    }

    // Clip events of a new frame.
    if (pose.stepDue != 0 && pose.clip != nullptr) {
        const auto it = clipPrograms.find(pose.clip);
        if (it != clipPrograms.end()) {
            const std::vector<ScriptProgram>& lists = it->second;
            // Each program list registered for the clip runs; their results are ignored.
            for (std::size_t i = 0; i < lists.size(); ++i)
                runScript(a, lists[i]);
        }
    }

    // A box from the pose's bounds unless the level gave boxes.
    if (a.boxes.empty() && pose.boxSet != 0) {
        // params[0] widens x and z on both sides: pose x from -50 to 50 with params[0] at 10 gives
        // -60 to 60; y and the radius come from the pose unchanged.
        const std::int32_t m = a.params[0];
        const auto b = [&pose](std::size_t i) {
            return static_cast<std::int32_t>(static_cast<std::int16_t>(pose.box[i]));
        };
        a.boxLow = {trunc16(b(0) - m), trunc16(b(1)), trunc16(b(2) - m)};
        a.boxHigh = {trunc16(b(3) + m), trunc16(b(4)), trunc16(b(5) + m)};
        a.radius = trunc16(b(6));
    }
    return played;
}

}  // namespace tn::game
