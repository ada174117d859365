// The player's step moves (state transitions from the pad, the flags, what
// it holds and rides, and a level-script item), picking up the grab
// candidate, the step's animation with the respawn at the end of a dying
// step, and the hit box.
#include <cmath>

#include "game/fixed.h"
#include "game/orl/actor_geometry.h"
#include "game/orl/player_flags.h"
#include "game/orl/world.h"
#include "game/random.h"

#include <fmt/format.h>

namespace tn::game {
namespace {

// buttonsAll value that turns the all-buttons test off.
constexpr std::uint16_t kNoButtonTest = 0xFFF1;
// m.next value that runs the move but keeps the current step.
constexpr std::int16_t kStayInState = -13;
constexpr std::int16_t kDropHeld = 211;
// Taken instead of the move's target when leaving state 5 or 18 while falling.
constexpr std::int16_t kFallingLandingState = 7;
// A pickup candidate needs at least one of these kind bits.
constexpr std::uint32_t kGrabbableKinds = 0x2802;
constexpr std::int16_t kStopAtStepChangeSound = 74;
constexpr std::int32_t kStopSoundOnStepMode = 3;
// Floor of the squared carry radius; its square root is about 80.6.
constexpr std::int32_t kSmallestCarryRadiusSq = 6500;

bool sharesBit(std::uint32_t a, std::uint32_t b) {
    return (a & b) != 0;
}

}  // namespace

// Scans the step's move group, which must sit contiguously in playerMoves, and takes the first
// move whose every test passes: held kind, ridden kind, flag and status polarity, buttons, then
// the script condition. The move's action and held action run and the next step record is
// returned; with no match or kStayInState the given step is returned.
const OrlPlayerStep* OrlWorld::runPlayerMoves(const OrlPlayerStep* step) {
    OrlPlayer& p = player;
    if (step->moves == 0)
        return step;
    const std::int16_t group = step->moves;
    std::size_t first = 0;
    while (first < playerMoves.size() && playerMoves[first].group != group)
        ++first;
    // The ridden actor is the carrier first, then the pole, then the platform.
    const std::int32_t rides = p.carrier >= 0 ? p.carrier : p.pole >= 0 ? p.pole : p.platform;
    const OrlActor* ridden = liveActor(rides) ? &actors[static_cast<std::size_t>(rides)] : nullptr;
    const std::uint16_t pressed = padLatch.pressed;
    for (std::size_t k = first; k < playerMoves.size() && playerMoves[k].group == group; ++k) {
        const OrlPlayerMove& m = playerMoves[k];
        if (m.heldMask != 0 &&
            !(liveActor(p.held) && sharesBit(actors[static_cast<std::size_t>(p.held)].kindFlags, m.heldMask)))
            continue;
        if (m.ridingMask != 0 && !(ridden != nullptr && sharesBit(ridden->kindFlags, m.ridingMask))) {
            bool special = false;
            // Ridden mask bit 0x8000 can pass without a kind match: from flagsA 0x10 of the ridden
            // enemy's current step, or from status bit 0x40 when there is no such step.
            if ((m.ridingMask & 0x8000) != 0) {
                const OrlStepRecord* entry =
                    ridden != nullptr && ridden->type == kOrlEnemyType ? currentStep(*ridden) : nullptr;
                special = entry != nullptr ? (entry->flagsA & 0x10) != 0 : (p.status() & 0x40) != 0;
            }
            if (!special)
                continue;
        }
        // With polarity bit 0x2 set the flag test passes only when no bit is shared, and when
        // clear only when one is; bit 0x1 does the same for status.
        if (m.flagMask != 0 && sharesBit(p.flags, m.flagMask) == ((m.polarity & 0x2) != 0))
            continue;
        if (m.statusMask != 0 && sharesBit(p.status(), m.statusMask) == ((m.polarity & 0x1) != 0))
            continue;
        // Both button tests read pressed, so stale timed buttons do not count.
        if (m.buttonsAny != 0 && (pressed & m.buttonsAny) == 0)
            continue;
        if (m.buttonsAll != kNoButtonTest && (pressed & m.buttonsAll) != m.buttonsAll)
            continue;
        if (!evalCondition(m.script, nullptr))
            continue;

        // The action runs before the held and state changes, and also when next is kStayInState.
        runAction(m.script, nullptr);
        if (m.heldAction != 0 && liveActor(p.held)) {
            OrlActor& held = actors[static_cast<std::size_t>(p.held)];
            if (m.heldAction == kDropHeld) {
                held.flags |= kOrlRemove;
                held.parent = kOrlNoLink;
                p.held = kOrlNoLink;
            } else {
                std::int16_t wanted = m.heldAction;
                if (held.type == kOrlHeldRemovedOnDeath) {
                    // The attached sequence plays its template's states: the
                    // request is the index of the state with that id (-1 none).
                    wanted = -1;
                    if (held.templateIndex >= 0 &&
                        static_cast<std::size_t>(held.templateIndex) < templates.size()) {
                        const auto& states = templates[static_cast<std::size_t>(held.templateIndex)].states;
                        for (std::size_t s = 0; s < states.size(); ++s)
                            if (states[s].id == m.heldAction) {
                                wanted = static_cast<std::int16_t>(s);
                                break;
                            }
                    }
                }
                // The request is set together with a cleared animId and animation counter.
                requestedAnimationOf(held) = wanted;
                held.animId = 0;
                animationCounterOf(held) = 0;
            }
        }
        if (m.next == kStayInState)
            return step;
        std::int16_t target = m.next;
        p.step = 0;
        // Leaving state 5 or 18 while falling goes to the landing state and clears the falling
        // flag, whatever the move asked for.
        if ((p.state == 5 || p.state == 18) && (p.flags & kPlayerFalling) != 0) {
            p.flags &= ~kPlayerFalling;
            target = kFallingLandingState;
        }
        const OrlPlayerState* s = findStateEntry(static_cast<std::uint16_t>(target));
        const OrlPlayerStep* next = s != nullptr ? findPlayerState(s->steps[0]) : nullptr;
        if (next == nullptr) {
            unsupported.insert(fmt::format("state {}", target));
            // An unknown target falls back to state 1 and is recorded in unsupported.
            p.state = 1;
            next = currentPlayerStep();
            if (next == nullptr)
                return step;  // construction refuses tables without state 1's first step
        } else {
            p.state = target;
        }
        // A new step invalidates the hand position, so pickUp and throwHeld wait until it is valid
        // again.
        p.handValid = 0;
        p.animation = 0;
        if ((next->modeFlags & kModeClearsJump) != 0)
            p.flags &= ~(kPlayerJumping | kPlayerPastTop | kPlayerFalling);
        return next;
    }
    return step;
}

// Takes grabCandidate on a pickup step once the hand is valid, nothing is held and the candidate
// is live, not marked for removal, grabbable and not the ridden actor. For kind 0x2000 the
// candidate is replaced by the first actor containing one of three points at local x 0, -100 or
// 100 (y -50, z 100), rotated by the player's angle and lean.
void OrlWorld::pickUp(const OrlPlayerStep& step) {
    OrlPlayer& p = player;
    if (p.held != kOrlNoLink || (step.moveFlags & kMovePickUp) == 0 || p.handValid != 1 ||
        !liveActor(grabCandidate))
        return;
    std::int32_t cand = grabCandidate;
    const OrlActor& seen = actors[static_cast<std::size_t>(cand)];
    const std::int32_t rides = p.carrier >= 0 ? p.carrier : p.pole >= 0 ? p.pole : p.platform;
    if ((seen.flags & kOrlRemove) != 0 || (seen.kindFlags & kGrabbableKinds) == 0 || cand == rides)
        return;
    if ((seen.kindFlags & 0x2000) != 0) {
        const OrlMatrix16 m = anglesMatrix(0, p.angle, p.lean);
        cand = -1;
        for (const std::int32_t x : {0, -100, 100}) {
            const V3 r = applyMatrix(m, {x, -50, 100});
            const V3 at{wrapAdd(p.pos.x, r.x), wrapAdd(p.pos.y, r.y), wrapAdd(p.pos.z, r.z)};
            cand = actorContaining(at, kGrabbableKinds, 0x2000000, kOrlPlayerLink);
            if (cand >= 0)
                break;
        }
        if (cand < 0)
            return;
    }
    OrlActor& a = actors[static_cast<std::size_t>(cand)];
    // The old parent's child link is cleared only if it points at this actor.
    if (liveActor(a.parent) && actors[static_cast<std::size_t>(a.parent)].child == cand)
        actors[static_cast<std::size_t>(a.parent)].child = kOrlNoLink;
    p.held = cand;
    grabCandidate = kOrlNoLink;
    a.parent = kOrlPlayerLink;
    // 0x800 is set while held; throwHeld and killPlayer clear it.
    a.flags &= ~(0x2u | 0x10u | 0x1000u | 0x80000u);
    a.flags |= 0x800u;
    a.linkNode = attachNode(kOrlPlayerLink, true);
    a.linkOffset = {};
    a.pushX = a.pushZ = 0;
    a.angleX = a.angleZ = 0;
}

// No bounds check: once the index passes the state's steps, currentPlayerStep returns nullptr.
void OrlWorld::advancePlayerStep() {
    if (playMode == kStopSoundOnStepMode)
        audio.triggerSound(kOrlPlayerSoundOwner, kStopAtStepChangeSound, kTriggerStop, rngSeed);
    player.step = static_cast<std::uint16_t>(player.step + 1);
    player.animation = 0;
}

// A new step animation is only started that tick. Otherwise the model advances, unless animMode is
// negative and speed is 0. When it finishes, state 1 draws a step 0..3 that then advances to 1..4,
// and a dying player respawns.
void OrlWorld::animatePlayer(const OrlPlayerStep& step, std::int16_t speed) {
    OrlPlayer& p = player;
    if (step.animation != p.animation) {
        if (playerModel != nullptr)
            animateModel(*playerModel, p.pose, static_cast<std::uint16_t>(step.animation),
                         static_cast<std::uint16_t>(step.animMode), playerParts, -1);
        p.animation = step.animation;
        return;
    }
    if (step.animMode < 0 && speed == 0)
        return;
    bool ended = false;
    if (playerModel != nullptr)
        ended = animateModel(*playerModel, p.pose, static_cast<std::uint16_t>(step.animation), 0, playerParts,
                             -1) == kPlayFinished;
    if (ended) {
        if (p.state == 1)
            p.step = static_cast<std::uint16_t>(randomDraw(rngSeed) & 3);  // a random idle variant
        advancePlayerStep();
        if ((p.flags & kPlayerDying) != 0)
            respawnPlayer();
        return;
    }
    // Ground-advancing steps move on as soon as the player is grounded or on a platform.
    if ((step.moveFlags & kMoveAdvanceOnGround) != 0 &&
        (p.flags & (kPlayerGrounded | kPlayerOnPlatform)) != 0)
        advancePlayerStep();
}

// A carry-box step takes the held actor's box, with its min Y in slot 4, which boxOverride 1 makes
// the vertical limit in resolvePlayerMove.
void OrlWorld::updatePlayerBox(const OrlPlayerStep& step) {
    OrlPlayer& p = player;
    if (liveActor(p.held)) {
        const OrlActor& a = actors[static_cast<std::size_t>(p.held)];
        if ((step.modeFlags & kModeCarryBox) != 0) {
            p.box = {a.boxMinX, a.boxMaxY, a.boxMinZ, a.boxMaxX, a.boxMinY, a.boxMaxZ};
            p.boxRadius = a.radius;
            p.boxOverride = 1;
            return;
        }
        setDefaultPlayerBox();
        if ((a.kindFlags & 0x2000) != 0 && (step.moveFlags & kMoveThrow) == 0) {
            // The carried object's reach: Y·Y + 4900 wraps in 16 bits, so
            // Y from 167 to 259 falls to the smallest radius.
            const std::int16_t y = trunc16(std::int32_t{a.boxMaxZ} + a.margin + 90);
            p.box[5] = y;
            std::int32_t s = trunc16(std::int32_t{y} * y + 4900);
            if (s < kSmallestCarryRadiusSq)
                s = kSmallestCarryRadiusSq;
            p.boxRadius = static_cast<std::uint16_t>(doubleRootHalfEven(s));
        }
        return;
    }
    // With nothing held, a carry-box step keeps whatever box is set.
    if ((step.modeFlags & kModeCarryBox) == 0)
        setDefaultPlayerBox();
}

}  // namespace tn::game
