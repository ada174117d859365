// Actor type 14, the general creature: one tick of its state machine, hit
// reactions, attack windows, rules and animation. The movement phase that
// runs between the attacks and the rules is in actor_enemy_move.cpp.
//
// The enemy's template tables describe everything it does: the state record
// it is in (`state` is the index of that record), the position in its step
// list (`stepNo`) and the step record it plays (`step`, an index into the
// template's steps). Both indexes come from level data and are checked
// before every use; the step record is re-read through `currentStep` after
// each call that may change it.
//
// Actor records never move during a tick (the world step reserves room for
// spawns), but spawning, rule actions and trigger zones may write any actor,
// so references are taken afresh from the index after each of those calls.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/fixed.h"
#include "game/orl/actor_geometry.h"
#include "game/orl/enemy_flags.h"
#include "game/orl/player_flags.h"
#include "game/orl/world.h"
#include "game/random.h"

namespace tn::game {
namespace {

// Entered on a taken hit. If the template lacks the chosen one, a hurt is ignored and a death
// removes the actor at once.
constexpr std::int16_t kHurtState = 3;
constexpr std::int16_t kDyingState = 4;

// The rate byte the model-driven animation rate gives the pose lies in
// 2..5: the accumulator is held in 0..2457 and scaled by 3/2048.
constexpr std::int32_t kRateAccumulatorMax = 2457;
// Taken off after each tick's rate is read, so without new bouncing the rate drifts down.
constexpr std::int32_t kRateDecay = 8;
// Player distance (max + min/4 of |dx|, |dz|) under which option 0x4 makes
// the enemy the camera's focus.
constexpr std::int64_t kFocusRange = 2000;

// Matches record ids, while an actor's `state` holds a record index.
bool hasState(const OrlTemplate& t, std::int16_t id) {
    return std::any_of(t.states.begin(), t.states.end(),
                       [id](const OrlStateRecord& s) { return s.id == id; });
}

}  // namespace

// Returns kOrlStepListEnd for a missing template, a state index out of range or a step position
// past kOrlStateSteps, so callers can treat every bad index as the end of the list.
std::int16_t OrlWorld::enemyStepIdAt(const OrlActor& a) const {
    const OrlTemplate* t = templateOf(a);
    if (t == nullptr || a.state < 0 || static_cast<std::size_t>(a.state) >= t->states.size() ||
        a.stepNo >= kOrlStateSteps)
        return kOrlStepListEnd;
    return t->states[static_cast<std::size_t>(a.state)].steps[a.stepNo];
}

// Besides the state, the motion and hit flags and the hover direction are dropped, so the new
// state starts without them.
void OrlWorld::enterEnemyStateFromRule(OrlActor& a, std::int16_t stateId) const {
    enterState(a, stateId);
    a.flags &= ~(kEnemyHopping | kEnemyPastTop | kEnemyFalling | kEnemyHitByShot | kEnemyHitByPlayer);
    a.hoverDir = 0;
}

// The phases run in the numbered order; each later phase re-reads the step, because earlier phases
// may change the state.
void OrlWorld::updateEnemy(std::size_t index) {
    if (index >= actors.size())
        return;
    const OrlTemplate* tp = templateOf(actors[index]);
    // A template without steps or states leaves the enemy untouched.
    if (tp == nullptr || tp->steps.empty() || tp->states.empty())
        return;
    const OrlTemplate& t = *tp;

    // 1. First update.
    {
        OrlActor& a = actors[index];
        // A negative state marks an enemy that has never started. If neither start state can be
        // entered, the state stays negative and the next tick tries again.
        if (a.state < 0) {
            a.flags2 |= 0x80;
            enterState(a, hasState(t, kOrlStartState) ? kOrlStartState : kOrlIdleState);
            a.jumpPhase = 2048;
            a.jumpHeight = 128;
            a.wanderTimer = a.wanderDir = 0;
            a.hoverDir = 0;
            if (a.state < 0)
                return;
        }
    }

    // 2. Hit reaction.
    bool taken = false;
    {
        OrlActor& a = actors[index];
        const OrlStepRecord* s = currentStep(a);
        // A hit is taken in one of three ways: a player-only step hit by the player; a step taking
        // marked player hits when both the player bit and 0x80 are set; or a step taking shots hit
        // by a shot.
        if ((a.flags & (kEnemyHitByShot | kEnemyHitByPlayer)) != 0 && s != nullptr) {
            const std::uint32_t fa = s->flagsA, fb = s->flagsB;
            taken = ((fa & kStepHitsOnlyFromPlayer) != 0 && (a.flags & kEnemyHitByPlayer) != 0) ||
                    ((fa & kStepHitsOnlyFromPlayer) == 0 && (fb & kStepTakesMarkedPlayerHit) != 0 &&
                     (a.flags & (kEnemyHitByPlayer | 0x80)) == (kEnemyHitByPlayer | 0x80)) ||
                    ((fb & kStepTakesShotHit) != 0 && (a.flags & kEnemyHitByShot) != 0);
        }
        if (taken) {
            // The per-type value acts as health. Example: 3 minus a hit of 5 gives -2, so the
            // enemy dies unless its kind never dies. The hit value is cleared so it counts once.
            a.param = trunc16(std::int32_t{a.param} - a.hitValue);
            a.hitValue = 0;
            const std::int16_t reaction =
                a.param < 1 && (a.kindFlags & kKindNeverDies) == 0 ? kDyingState : kHurtState;
            if (hasState(t, reaction)) {
                enterState(a, reaction);
                a.flags &= ~(kEnemyHopping | kEnemyPastTop);
                const OrlStepRecord* n = currentStep(a);
                // The reaction state may leave no playable step; then the tick ends there.
                if (a.step < 0 || n == nullptr)
                    return;
                // The new heading is the player's heading plus 2048, kept to 16 bits.
                if ((n->flagsB & kStepFaceAwayOnHit) != 0)
                    a.angle = trunc16(std::int32_t{player.angle} + 2048);
            } else if (reaction == kDyingState) {
                a.flags |= kOrlRemove;
                return;
            }
        }
    }

    // 3. Step check.
    if (!taken) {
        OrlActor& a = actors[index];
        // A step position past 4, the end of the list or a missing step record sends the enemy
        // back to idle and drops its pending hits.
        if (a.stepNo > 4 || enemyStepIdAt(a) == kOrlStepListEnd || currentStep(a) == nullptr) {
            enterState(a, kOrlIdleState);
            a.flags &= ~(kEnemyHitByShot | kEnemyHitByPlayer);
            if (currentStep(a) == nullptr)
                return;
        }
    }
    if (currentStep(actors[index]) == nullptr)
        return;

    // 4. Animation rate driven by the model.
    {
        OrlActor& a = actors[index];
        // The accumulator is a world field, shared by every enemy whose step uses the model rate.
        if ((currentStep(a)->flagsB & kStepModelRate) != 0) {
            rateAccumulator = std::clamp(rateAccumulator, 0, kRateAccumulatorMax);
            rateByteOf(a) = static_cast<std::uint8_t>(((rateAccumulator * 3) >> 11) + 2);
            rateAccumulator -= kRateDecay;
        }
    }

    // 5. and 6. Attack window and attacks.
    enemyAttacks(index);

    // 7. Movement.
    moveEnemy(index);
    // Movement may remove the enemy or leave it without a step; then the tick ends there.
    if (currentStep(actors[index]) == nullptr || (actors[index].flags & kOrlRemove) != 0)
        return;

    // 8. Rules.
    if (!enemyRules(index))
        return;

    // 9. Trigger zones and animation.
    if (currentStep(actors[index]) != nullptr) {
        {
            OrlActor& a = actors[index];
            const std::uint32_t fb = currentStep(a)->flagsB;
            // Trigger zones run when either the kind or the current step asks for them.
            if ((a.kindFlags & kKindRunsTriggers) != 0 || (fb & kStepRunsTriggers) != 0)
                runTriggerZones(a, &a);
        }
        OrlActor& a = actors[index];
        const OrlStepRecord* s = currentStep(a);
        if (s == nullptr)
            return;
        // The same clip as last tick continues with mode 0; a new clip starts with the step's
        // mode.
        const std::uint16_t clip = s->animId;
        const std::uint32_t result =
            clip != a.animId ? animateActor(index, clip, s->animMode) : animateActor(index, 0, 0);
        // Frame events of the clip may have written any actor; the record
        // stays where it is.
        a.animId = clip;
        if ((a.pose.status & kPoseFinished) != 0)
            a.flags &= ~(kEnemyReleased | kEnemyDropped | kEnemyHitByShot | kEnemyHitByPlayer);
        bool ends = result == kPoseFinished;
        // A step marked to end when attached also ends once flag 0x2 or 0x10 is set, and drops its
        // hit flags.
        if (!ends && (s->flagsA & kStepEndsWhenAttached) != 0 && (a.flags & (0x2 | 0x10)) != 0) {
            ends = true;
            a.flags &= ~(kEnemyHitByShot | kEnemyHitByPlayer);
        }
        if (ends) {
            a.animId = 0;
            // Only the low byte of flagsA is tested here.
            if ((s->flagsA & 0xff & kStepRemoveAtEnd) != 0) {
                a.flags |= kOrlRemove;
                return;
            }
            a.flags &= ~kEnemyReleased;
            // Moves to the next entry of the step list; an id with no step record falls back to
            // record 0, and the pose restarts at frame 0. At the list's end the step is left as
            // is, and the next tick's step check returns the enemy to idle.
            ++a.stepNo;
            const std::int16_t next = enemyStepIdAt(a);
            if (a.stepNo < kOrlStateSteps && next != kOrlStepListEnd) {
                const auto found = std::find_if(
                    t.steps.begin(), t.steps.end(),
                    [next](const OrlStepRecord& r) { return std::int32_t{r.id} == std::int32_t{next}; });
                a.step = found == t.steps.end() ? std::int16_t{0}
                                                : static_cast<std::int16_t>(found - t.steps.begin());
                a.pose.frame = 0;
                a.pose.countdown = 0;
            }
        }
    }

    OrlActor& a = actors[index];
    const OrlStepRecord* s = currentStep(a);

    // 10. Model-driven rate: the height of node 1 (a body bouncing in its
    // clip) feeds the accumulator that step 4 turns into a rate.
    if (s != nullptr && (s->flagsB & kStepModelRate) != 0 && a.pose.nodes.size() >= 2) {
        const std::int32_t h = a.pose.nodes[1].translation[1];
        if (a.pose.frame != 1)
            rateAccumulator = wrapAdd(rateAccumulator, wrapSub(h, rateLastHeight));
        rateLastHeight = h;
    }

    // 11. Camera focus.
    if (s != nullptr && (s->flagsB & kStepCameraFocus) != 0) {
        // Precedence: the step's focus flag, then the always-focus option, then the near option.
        // Example: dx 1200 and dz 800 give 1200 + 200 = 1400, under 2000, so the enemy takes the
        // focus.
        cameraFocus = static_cast<std::int32_t>(index);
    } else if ((a.optionFlags & kOptionAlwaysFocus) != 0) {
        cameraFocus = static_cast<std::int32_t>(index);
    } else if ((a.optionFlags & kOptionFocusNear) != 0) {
        const std::int64_t dx = std::llabs(std::int64_t{player.pos.x} - a.pos.x);
        const std::int64_t dz = std::llabs(std::int64_t{player.pos.z} - a.pos.z);
        if (std::max(dx, dz) + (std::min(dx, dz) >> 2) < kFocusRange)
            cameraFocus = static_cast<std::int32_t>(index);
    }

    // 12. End of the tick.
    if ((a.optionFlags & kOptionAtCameraEye) != 0)
        a.pos = {camera.eye.x, wrapSub(camera.eye.y, a.param), camera.eye.z};
    // Keeps this tick's relative angle for comparison on the next tick.
    a.prevRelAngle = a.relAngle;
    // Hits and the per-tick contact flags are cleared at the end, so each tick sees only what
    // happened since the last one.
    a.hitBy = 0;
    a.flags &= ~(0x80u | kEnemyCarried | kEnemyTouchedPlayer | kEnemyMoveCut | 0x800000u | kEnemyHitActor |
                 kEnemyTouchedActor);
    a.flags2 &= ~(kEnemyMetWall | 0x2000u | 0x4000u);
}

// Assumes a current step, which updateEnemy checks before the call. A step without attack bits, or
// a released or dropped enemy, closes the attack window and the body attack.
void OrlWorld::enemyAttacks(std::size_t index) {
    OrlActor& a = actors[index];
    const OrlStepRecord& s = *currentStep(a);
    const std::uint32_t fa = s.flagsA;
    if ((fa & (kStepStrike | kStepHitsActors | kStepBodyAttack)) == 0 ||
        (a.flags & (kEnemyReleased | kEnemyDropped)) != 0) {
        a.flags &= ~(kEnemyAttackOpen | kEnemyBodyActive);
        return;
    }
    a.flags |= kEnemyAttackOpen;
    const bool playerOpen = (player.flags & (kPlayerDying | kPlayerHurt)) == 0;
    const auto hurtWithStep = [&] {
        // The player's state changes only when hurtPlayer reports a hit and the step names a
        // nonzero state.
        if (hurtPlayer(actors[index], &s) != 0 && s.playerState != 0)
            setPlayerState(static_cast<std::uint16_t>(s.playerState));
    };

    // Strike: the attacking node of the clip in the player's box.
    if ((fa & kStepStrike) != 0 && a.attackPointValid != 0 && playerOpen && inPlayerBox(a.attackPoint))
        hurtWithStep();

    // An enemy hanging on the player hits others only while the player strikes with a valid hand.
    const bool onPlayer = actors[index].parent == kOrlPlayerLink;
    const bool carried = onPlayer && (player.flags & kPlayerStriking) != 0 && player.handValid != 0;
    // Each side records the other's tag, and the struck actor receives the step's damage value.
    const auto markHit = [&](std::int32_t j, std::uint32_t extraFlags, bool markSelf) {
        OrlActor& self = actors[index];
        OrlActor& other = actors[static_cast<std::size_t>(j)];
        other.hitBy = static_cast<std::uint16_t>(self.tag);
        other.flags |= extraFlags;
        self.hitBy = static_cast<std::uint16_t>(other.tag);
        other.hitValue = s.value;
        if (markSelf)
            self.flags |= kEnemyTouchedActor;
    };

    // Point attack: the actor containing the attack point is hit. While carried, the hit counts as
    // both shot and player, and this enemy is not marked.
    if ((fa & kStepBodyAttack) == 0) {
        if ((fa & kStepHitsActors) != 0 && actors[index].attackPointValid != 0) {
            const std::int32_t j =
                actorContaining(actors[index].attackPoint, 0x80, 0, static_cast<std::int32_t>(index));
            if (liveActor(j)) {
                if (!onPlayer)
                    markHit(j, kEnemyHitByShot, true);
                else if (carried)
                    markHit(j, kEnemyHitByShot | kEnemyHitByPlayer, false);
            }
        }
        return;
    }

    // Body attack: the player touched this enemy earlier (hurtPlayer or the
    // player's own contact test marked it with 0x8000).
    OrlActor& b = actors[index];
    // Touch-based: it hurts only when the player has touched this enemy and is open to harm,
    // unless the kind hurts through the guard.
    const bool touched = (b.flags & kEnemyTouchedPlayer) != 0;
    b.flags |= kEnemyBodyActive;
    if ((playerOpen || (b.kindFlags & kKindHurtsThroughGuard) != 0) && touched)
        hurtWithStep();
    if ((fa & kStepHitsActors) != 0) {
        const std::int32_t j = findPartner(index);
        if (liveActor(j)) {
            // While carried, a body hit sets no flags on the partner, only its hit tag and damage.
            if (!onPlayer)
                markHit(j, kEnemyHitByShot, true);
            else if (carried)
                markHit(j, 0, false);
        }
    }
}

// The player never appears in an actor's parent chain, so hanging on the player cannot loop.
// Example: with A hanging on B, hanging B on A is refused because A's chain reaches B.
bool OrlWorld::wouldLinkLoop(std::int32_t child, std::int32_t parent) const {
    if (parent == kOrlPlayerLink)
        return false;
    return child == parent || parentChainReaches(parent, child);
}

// The player is grabbed when the rule's tag is the player's and the player is not dying; any other
// tag grabs the first actor found with it, under the enemy or under the player. Without KeepLink
// the enemy records the grabbed one as its child.
void OrlWorld::enemyGrab(std::size_t index, const OrlRuleRecord& r) {
    OrlActor& a = actors[index];
    const std::uint32_t f = r.ruleFlags;
    const auto targetTag = static_cast<std::int16_t>(r.valueB);
    if (targetTag == player.tag && (player.flags & kPlayerDying) == 0) {
        if ((f & kRuleCopyParam) != 0)
            player.param = a.param;
        player.carrier = static_cast<std::int32_t>(index);
        // With no valid attack point the player hangs on node -1.
        player.carrierNode = a.attackPointValid != 0 ? a.attackNode : std::int16_t{-1};
        player.local = {};
        player.localAngle = 0;
        player.pos = linkPoint(static_cast<std::int32_t>(index), player.carrierNode, {});
        player.pole = player.platform = kOrlNoLink;
        turnLeft = -1;
        if ((f & kRuleKeepLink) == 0)
            a.child = kOrlPlayerLink;
        return;
    }
    const std::int32_t k = findActorByTag(targetTag);
    if (k < 0)
        return;
    const std::int32_t parent = (f & kRuleToPlayer) != 0 ? kOrlPlayerLink : static_cast<std::int32_t>(index);
    OrlActor& target = actors[static_cast<std::size_t>(k)];
    if ((f & kRuleCopyParam) != 0)
        target.param = a.param;
    detachActor(static_cast<std::size_t>(k));
    target.flags &= ~(kEnemyAttached | kEnemyOnPlatform);
    // The tagged actor may be this enemy or one it hangs on: hanging it here
    // would close a loop of links, so it stays loose.
    if (wouldLinkLoop(k, parent))
        return;
    attachActor(static_cast<std::size_t>(k), parent, true);
    if ((f & kRuleKeepLink) == 0)
        actors[index].child = k;
}

// A held player is set down at the link point and loses its carrier only if that carrier is this
// enemy; a held actor loses its parent and tilt. Both take the enemy's zone, lose the motion flags
// and are marked released.
void OrlWorld::enemyRelease(std::size_t index) {
    OrlActor& a = actors[index];
    constexpr std::uint32_t kLoses = kEnemyHopping | kEnemyPastTop | kEnemyFalling | kEnemyCarried;
    if (a.child == kOrlPlayerLink) {
        player.pos = linkPoint(static_cast<std::int32_t>(index), player.carrierNode, {});
        if (player.carrier == static_cast<std::int32_t>(index)) {
            player.carrier = kOrlNoLink;
            player.carrierNode = -1;
        }
        player.zone = a.zone;
        player.lean = 0;
        player.flags = (player.flags & ~kLoses) | kEnemyReleased;
    } else if (liveActor(a.child)) {
        OrlActor& c = actors[static_cast<std::size_t>(a.child)];
        c.parent = kOrlNoLink;
        c.flags = (c.flags & ~kLoses) | kEnemyReleased;
        c.angleX = c.angleZ = 0;
        c.zone = a.zone;
    }
    a.child = kOrlNoLink;
}

// Any carrier still pointing at the player as its child lets go before every player link is
// dropped; the camera is then placed at the new position.
void OrlWorld::movePlayerToEnemy(std::size_t index) {
    const OrlActor& a = actors[index];
    player.pos = a.attackPointValid != 0 ? a.attackPoint : a.pos;
    player.angle = a.angle;
    if (liveActor(player.carrier) && actors[static_cast<std::size_t>(player.carrier)].child == kOrlPlayerLink)
        actors[static_cast<std::size_t>(player.carrier)].child = kOrlNoLink;
    player.flags &= ~(kPlayerAttached | kPlayerOnPlatform);
    player.carrierNode = -1;
    player.pole = player.platform = player.carrier = kOrlNoLink;
    placeCamera(player.pos);
}

// Assumes the template and a current step exist. Rules of one id must be contiguous: the scan
// starts at the first match and stops at the first record with another id. Returns false only when
// the enemy removed itself. The first applying rule that neither goes on nor keeps the step sets
// the next state, so there is at most one state change per tick.
bool OrlWorld::enemyRules(std::size_t index) {
    const OrlTemplate& t = *templateOf(actors[index]);
    const std::int16_t ruleId = currentStep(actors[index])->ruleId;
    if (ruleId == 0)
        return true;
    const auto first = std::find_if(t.rules.begin(), t.rules.end(),
                                    [ruleId](const OrlRuleRecord& r) { return r.id == ruleId; });
    for (auto it = first; it != t.rules.end() && it->id == ruleId; ++it) {
        const OrlRuleRecord& r = *it;
        if (!ruleApplies(index, r, true))
            continue;
        const std::uint32_t f = r.ruleFlags;
        std::int16_t next = r.secondId;
        if (f != 0) {
            if ((f & kRuleDetach) != 0)
                detachActor(index);
            if ((f & kRuleStartSound) != 0)
                playActorSound(static_cast<std::int32_t>(index), static_cast<std::uint16_t>(r.valueA), 1);
            if ((f & kRuleStopSound) != 0)
                playActorSound(static_cast<std::int32_t>(index), static_cast<std::uint16_t>(r.valueA), 2);
            // Spawn, grab, attach to player, side choice and tagged removal exclude one another;
            // the first one present in this chain wins.
            if ((f & kRuleSpawn) != 0) {
                const OrlActor& a = actors[index];
                const V3 at = a.attackPointValid != 0 ? a.attackPoint : a.pos;
                const std::int32_t k = spawnFromTemplate(static_cast<std::uint16_t>(r.valueB), at, a.angle);
                if (k >= 0) {
                    OrlActor& made = actors[static_cast<std::size_t>(k)];
                    made.zone = actors[index].zone;
                    if ((f & kRuleCopyParam) != 0)
                        made.param = actors[index].param;
                    // Without KeepLink the spawn stands free, with an angle drawn in 0..4095 when
                    // asked; with it, it hangs on this enemy or on the player.
                    if ((f & kRuleKeepLink) == 0) {
                        if ((f & kRuleRandomAngle) != 0)
                            made.angle = static_cast<std::int16_t>(randomDraw(rngSeed) & 0xfff);
                    } else {
                        attachActor(
                            static_cast<std::size_t>(k),
                            (f & kRuleToPlayer) != 0 ? kOrlPlayerLink : static_cast<std::int32_t>(index),
                            true);
                    }
                }
            } else if ((f & kRuleGrab) != 0) {
                enemyGrab(index, r);
            } else if ((f & kRuleToPlayer) != 0) {
                // Hanging on the player never loops, so this always attaches.
                if (!wouldLinkLoop(static_cast<std::int32_t>(index), kOrlPlayerLink))
                    attachActor(index, kOrlPlayerLink, true);
            } else if ((f & kRuleChooseBySide) != 0) {
                const OrlActor& a = actors[index];
                // Example: with boxMinZ -50, a player at local z -80 picks valueA. A player inside
                // the z span skips to the next rule, keeping the effects already done.
                const auto local = a.toLocal(wrapSub(player.pos.x, a.pos.x), wrapSub(player.pos.y, a.pos.y),
                                             wrapSub(player.pos.z, a.pos.z));
                if (local[2] < a.boxMinZ)
                    next = static_cast<std::int16_t>(r.valueA);
                else if (local[2] > a.boxMaxZ)
                    next = static_cast<std::int16_t>(r.valueB);
                else
                    continue;
            } else if ((f & kRuleRemoveTagged) != 0) {
                const std::int32_t k = findActorByTag(static_cast<std::int16_t>(r.valueB));
                if (k >= 0)
                    actors[static_cast<std::size_t>(k)].flags |= kOrlRemove;
            }
            if ((f & kRuleExit) != 0)
                exitRequest = static_cast<std::int32_t>(r.valueA);
            if ((f & kRulePlayerState) != 0)
                setPlayerState(static_cast<std::uint16_t>(r.valueB));
            if ((f & kRuleRespawnHere) != 0) {
                respawnPoint = actors[index].pos;
                respawnAngle = actors[index].angle;
            }
            if ((f & kRuleMovePlayer) != 0)
                movePlayerToEnemy(index);
            if ((f & kRuleRelease) != 0)
                enemyRelease(index);
            if ((f & kRuleRemove) != 0) {
                // A valueB of 1 kills the player with valueA instead of removing the enemy, and
                // the rule goes on.
                if (r.valueB != 1) {
                    actors[index].flags |= kOrlRemove;
                    return false;
                }
                killPlayer(static_cast<std::uint16_t>(r.valueA));
            }
            if ((f & kRuleRemoveSelf) != 0) {
                actors[index].flags |= kOrlRemove;
                return false;
            }
            // GoOn keeps the effects and tests the next rule; KeepStep ends the scan with no state
            // change.
            if ((f & kRuleGoOn) != 0)
                continue;
            if ((f & kRuleKeepStep) != 0)
                break;
        }
        enterEnemyStateFromRule(actors[index], next);
        break;
    }
    return true;
}

}  // namespace tn::game
