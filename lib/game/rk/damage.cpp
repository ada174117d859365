// Touch, attack and damage between the second world's actors.
//
// A hit is recorded on the victim (flagsA 0x4000000 from a non-player,
// 0x8000000 from a player character, a pending damage value and the hurt
// reaction) by the attacker's routine, and applied at the start of the
// victim's next generic tick. Nothing here trusts a state index, an actor id
// or a carrier chain: states come from level data and attachments from
// scripts.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/carry_rules.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

// The varBank slot that applyPendingDamage fills with the 0–128 health-bar value of an actor whose
// moveFlags drive the bar.
constexpr std::size_t kVarHealthBar = 1;
// Health both players get back when both are down; on game over it is also written into both saved
// health bytes.
constexpr std::int16_t kRespawnHealth = 6;
constexpr std::uint8_t kLivesAfterGameOver = 3;
// Written to gameOverCode when both players are down and no lives remain.
constexpr std::int32_t kGameOver = 5;

// How far outside a box face a point still counts as near.
constexpr std::int64_t kNearReach = 125;

// Actors with entity id 3 additionally mark their victims with kRkFlagsCHitByVork, whether the hit
// comes from touch, landing or an attack.
bool isVork(const RkActor& a) {
    return a.entityId == 3;
}

// The reaction bits handed to the attacker: a hit on a non-player, or a
// player hurt (2) or knocked out (3) by this damage.
std::uint32_t hitResult(const RkActor& victim, std::int16_t damage) {
    // A non-player victim always yields 0x100000, whatever the damage. For a player with 5 health,
    // damage 4 yields 2 (hurt) and damage 5 or more yields 3 (knocked out).
    if (!isPlayerCharacter(victim))
        return 0x100000;
    return damage < victim.health ? 2u : 3u;
}

// Declared ahead so exchangeTouches can call it; the definition follows in the second anonymous
// namespace.
void landOnTop(RkWorld& world, RkActor& mover, RkActor& t, std::array<int, 3>& moved);

}  // namespace

// Releases every active actor whose parentId is this actor and whose kindFlags share a bit with
// riderKinds. Each rider loses its held bit and gains flagsB 0x80, which makes resolveAttack skip
// it. Its 0x80 event runs while it is still attached, and only then is it detached.
void RkWorld::dropRiders(RkActor& actor, std::uint32_t riderKinds) {
    // A copy: event programs may spawn, which rebuilds the active list.
    const std::vector<RkActor*> list = activeActors();
    for (RkActor* r : list) {
        if (r->parentId != actor.id || r == &actor || !(r->kindFlags & riderKinds))
            continue;
        r->flagsA &= ~kRkFlagsAHeld;
        r->flagsB |= 0x80;
        if (r->eventWords[1] & 0x80)
            runEventScript(*r, 0, 0x80, 0);
        detachActor(*r);
    }
}

// Applies the hit recorded on this actor by another actor's touch or attack routine. It returns
// true when entering the death state returns 0, or when the new state's programs leave the actor
// finished. Otherwise it clears the hit marks and returns false.
bool RkWorld::applyPendingDamage(RkActor& actor) {
    const RkStateRec* s = currentState(actor);
    const std::uint32_t motion = s != nullptr ? s->motionFlags : 0;
    const std::uint32_t stateFlags = s != nullptr ? s->stateFlags : 0;
    // A hit counts in four cases. A player hit counts when the current state accepts player hits
    // (motion 0x10000). A non-player hit counts when stateFlags has 0x8. A landing by a player
    // counts in a state with stateFlags 0x8000 but without motion 0x10000. A forced hit always
    // counts.
    const bool counts = ((actor.flagsA & kRkFlagsAHitByPlayer) && (motion & 0x10000)) ||
                        ((actor.flagsA & kRkFlagsAHitByOther) && (stateFlags & 0x8)) ||
                        (!(motion & 0x10000) && (stateFlags & 0x8000) &&
                         (actor.flagsA & (kRkFlagsAHitByPlayer | kRkFlagsALandedOn)) ==
                             (kRkFlagsAHitByPlayer | kRkFlagsALandedOn)) ||
                        (actor.flagsB & kRkFlagsBForcedHit);
    // The landed-on mark is cleared on every call, whether or not the hit counts, so it lives for
    // one tick only.
    actor.flagsA &= ~kRkFlagsALandedOn;
    if (counts && !(actor.flagsC & kRkFlagsCRecovering) && !(actor.flagsA & kRkFlagsADead)) {
        // A player hurt by nonzero damage starts a recovery timer: entity 2 uses timer 0 at 0x40,
        // the other timer 1 at 0x80. It also becomes recovering, so further hits are not applied
        // here.
        if (isPlayerCharacter(actor) && actor.pendingDamage != 0) {
            if (actor.entityId == 2)
                playerTimers[0] = 0x40;
            else
                playerTimers[1] = 0x80;
            actor.flagsC |= kRkFlagsCRecovering;
        }
        // Computed in 32 bits and floored at zero: health 3 with damage 5 leaves 0, not a wrapped
        // value.
        const std::int32_t left = std::int32_t{actor.health} - actor.pendingDamage;
        actor.health = trunc16(std::max(0, left));
        actor.pendingDamage = 0;
        if (actor.moveFlags & kRkMoveDrivesHealthBar) {
            // Scales health to 0–128 of maxHealth, e.g. 3 of 6 gives 64. The floor of 1 on the
            // divisor avoids dividing by zero.
            const std::int32_t bar =
                std::int32_t{actor.health} * 128 / std::max<std::int32_t>(1, actor.maxHealth);
            varBank.set(kVarHealthBar, static_cast<std::uint8_t>(bar));
        }
        bool changed = true;
        // Undying kinds never enter the death branch, even at 0 health; they take the hurt path
        // instead.
        if (!(actor.kindFlags & kRkKindUndying) && actor.health < 1) {
            actor.flagsA |= kRkFlagsADead;
            if (isPlayerCharacter(actor))
                save[kRkSavePlayerDown] |= actor.entityId == 2 ? 0x10 : 0x20;
            // Only a zero result from changeState ends the call here. Any other result falls
            // through to the same follow-ups as a hurt.
            if (changeState(actor, kStateCodeDeath) == 0) {
                actor.flagsA &= ~0x0c000000u;
                actor.flagsC &= ~kRkFlagsCHitByVork;
                return true;
            }
        } else if (actor.hurtCode == -1) {
            changed = false;
        } else {
            changeState(actor, kStateCodeHurt);
        }
        if (changed) {
            // Pose status bits 0x3000 and animationDone are reset only when no animation is
            // playing.
            if (actor.playingAnimation == 0) {
                actor.pose.status &= ~0x3000u;
                actor.animationDone = 0;
            }
            actor.attachPartIndex = -1;
            dropRiders(actor, kRkKindBlockingKinds);
            // The new state's two programs, read before either runs (the
            // first may change the state).
            const RkStateRec* now = currentState(actor);
            const std::uint16_t first = now != nullptr ? now->param8 : 0;
            const std::uint16_t second = now != nullptr ? now->param12 : 0;
            // Runs param8 and then param12, skipping zeros. Any result that isStateResult accepts
            // switches the state straight away.
            for (std::uint16_t program : {first, second}) {
                if (program == 0)
                    continue;
                const std::uint32_t r = runProgram(actor, program);
                if (isStateResult(r))
                    changeState(actor, r);
            }
            if (actor.flagsA & kRkFlagsAFinished)
                return true;
        }
    }
    // 0x0c000000 is the pair of hit-by bits (from a non-player and from a player), so the next hit
    // is judged afresh.
    actor.flagsA &= ~0x0c000000u;
    actor.flagsB &= ~kRkFlagsBForcedHit;
    actor.flagsC &= ~kRkFlagsCHitByVork;
    return false;
}

// For each touched actor, in turn: records the contact both ways, applies t's touch damage to the
// mover, lets t react to being landed on, may attach the mover on top of t, and finally runs t's
// events. It returns true when any touched actor bounced the mover (flagsB 0x8).
bool RkWorld::exchangeTouches(RkActor& mover, std::span<RkActor* const> touched, std::array<int, 3>& moved) {
    // The touch bit an actor leaves on the other: 128 from a player character, 64 otherwise.
    const std::uint32_t p = isPlayerCharacter(mover) ? 128 : 64;
    bool bounced = false;
    for (RkActor* tp : touched) {
        if (tp == nullptr || tp == &mover)
            continue;
        RkActor& t = *tp;
        const bool wasHarmful = (t.flagsA & kRkFlagsAHarmful) != 0;
        const std::uint32_t tBit = isPlayerCharacter(t) ? 128 : 64;
        mover.lastContactId = t.id;
        t.lastContactId = mover.id;
        mover.flagsA |= tBit;
        mover.raisedFlags[0] |= tBit;
        t.flagsA |= p;

        // Touch damage from a harmful touched actor.
        const RkStateRec* ts = currentState(t);
        const RkStateRec* ms = currentState(mover);
        std::uint32_t r = 0;
        // Touch damage needs four things. The touched actor must be harmful. Its state must have
        // the touch-attack bit 0x1000000. The mover must be hurtable. The touched actor's state
        // must also target the mover's side: 0x40000 for players, 0x80000 for others.
        if (wasHarmful && ts != nullptr && ms != nullptr && (ts->motionFlags & 0x1000000) &&
            (mover.kindFlags & kRkKindCanBeHurt) &&
            (ts->motionFlags & (isPlayerCharacter(mover) ? 0x40000u : 0x80000u))) {
            bool hit = false;
            // These acceptance tests match those in applyPendingDamage, so a recorded hit is one
            // that will count there.
            if (!isPlayerCharacter(t)) {
                if (ms->stateFlags & 0x8) {
                    mover.flagsA |= kRkFlagsAHitByOther;
                    hit = true;
                }
            } else if (ms->motionFlags & 0x10000) {
                mover.flagsA |= kRkFlagsAHitByPlayer;
                if (isVork(t))
                    mover.flagsC |= kRkFlagsCHitByVork;
                hit = true;
            }
            if (hit) {
                // The reaction r goes both to t.flagsB and, through eventWords[1], to t's events
                // below. r stays 0 when there is no touch damage.
                mover.pendingDamage = ts->param32;
                mover.hurtCode = ts->param42;
                r = hitResult(mover, mover.pendingDamage);
                t.flagsB |= r;
            }
        }

        // Reactions to a mover that landed on t.
        if (t.flagsA & kRkFlagsALandedOn) {
            // Class 5 bounces the mover when the mover's turnStep has bit 0x100 set.
            if (t.actorClass == 5) {
                if (mover.turnStep & 0x100) {
                    mover.flagsB |= 0x8;
                    mover.raisedFlags[1] |= 0x8;
                    bounced = true;
                }
            } else if (t.actorClass == 14 && !(mover.flagsA & (kRkFlagsADead | kRkFlagsAHitByOther)) &&
                       ts != nullptr && ms != nullptr) {
                // In a stompable state, t takes the mover's state damage, and the resulting
                // reaction goes to the mover.
                if (ts->stateFlags & 0x8000) {
                    t.pendingDamage = ms->param32;
                    if (isPlayerCharacter(mover)) {
                        t.flagsA |= kRkFlagsAHitByPlayer;
                        if (isVork(mover))
                            t.flagsC |= kRkFlagsCHitByVork;
                    } else {
                        t.flagsA |= kRkFlagsAHitByOther;
                    }
                    const std::uint32_t r2 = hitResult(t, t.pendingDamage);
                    mover.flagsB |= r2;
                    mover.raisedFlags[1] |= r2;
                    t.hurtCode = ms->param42;
                }
                // Bit 0x10000000 bounces the mover whether or not damage was dealt.
                if (ts->stateFlags & 0x10000000) {
                    mover.flagsB |= 0x8;
                    mover.raisedFlags[1] |= 0x8;
                    bounced = true;
                }
            }
        }
        // Attaches the mover on top of t only when several conditions hold. The mover must not
        // already be carried, and its state must allow landing (0x100). It must be a non-player or
        // have one of flagsA 0x80420 set. Finally, carriesOnChain must report false for the pair.
        if ((t.kindFlags & kRkKindLandable) && ms != nullptr && (ms->motionFlags & 0x100) &&
            mover.parentId < 0 && ((mover.flagsA & 0x80420) || !isPlayerCharacter(mover)) &&
            !carriesOnChain(*this, mover, t))
            landOnTop(*this, mover, t, moved);

        // Events of the touched actor.
        const std::uint32_t e0 = (p | (t.flagsA & kRkFlagsALandedOn)) & t.eventWords[0];
        const std::uint32_t e1 = r & t.eventWords[1];
        if (e0 != 0 || e1 != 0)
            runEventScript(t, e0, e1, 0);
    }
    return bounced;
}

namespace {

// The mover came down on t from above within its front half: it is attached
// on top of t and carried.
void landOnTop(RkWorld& world, RkActor& mover, RkActor& t, std::array<int, 3>& moved) {
    const std::int32_t dx = trunc16(std::int64_t{mover.position.x} - t.position.x);
    const std::int32_t dz = trunc16(std::int64_t{mover.position.z} - t.position.z);
    const std::int32_t h = trunc16(std::int64_t{mover.position.y} - t.position.y);
    const std::int32_t yaw = t.angles[1];
    const std::int32_t b = angleFromDelta(dx, dz);
    // Keeps the mover only when bit 0x800 of the bearing minus 1024 minus yaw is clear. For
    // example, a bearing equal to yaw + 2048 gives 1024 and passes, while a bearing equal to yaw
    // gives -1024, which has the bit set and is rejected.
    if (((b - 1024 - yaw) & 0x800) != 0)
        return;
    if (!(h < t.boxLow[1] && t.boxHigh[1] < std::int32_t{mover.boxHigh[1]} + h))
        return;
    const std::int32_t c = cosOf(yaw), s = sinOf(yaw);
    // Turns the offset into t's frame with 12-bit fixed-point cosine and sine.
    const std::int32_t x = (dx * c - dz * s) >> 12;
    const std::int32_t z = (dz * c + dx * s) >> 12;
    mover.attachOffset = {x, h, z};
    mover.attachYaw = trunc16(angleFromDelta(x, z) - 2048);
    world.attachActor(t, mover);
    mover.parentPart = -1;
    mover.attachLoose = 0;
    // Zeroes both this tick's movement and the velocity, so from here on the mover travels only
    // with t.
    moved = {0, 0, 0};
    mover.velocity = {0, 0, 0};
    mover.flagsA &= ~0x421u;
    mover.flagsA |= kRkFlagsANoGravity;
    world.dropRiders(mover, kRkKindRiderKindsOnLanding);
}

}  // namespace

// Marks the attacker harmful for exchangeTouches, then records hits on the victims it reaches,
// either by touch or by a probe around its reference point.
void RkWorld::resolveAttack(RkActor& attacker, std::span<RkActor* const> touched) {
    const RkStateRec* sp = currentState(attacker);
    if (sp == nullptr) {
        attacker.flagsA &= ~kRkFlagsAHarmful;
        return;
    }
    const RkStateRec s = *sp;
    if (s.motionFlags & 0x1040000)
        attacker.flagsA |= kRkFlagsAHarmful;
    else
        attacker.flagsA &= ~kRkFlagsAHarmful;
    // No attack happens without a side bit (0xc0000), with attacker flagsA 0x410000 set, or with
    // flagsB 0x80 set, as dropRiders leaves on released riders.
    if (!(s.motionFlags & 0xc0000) || (attacker.flagsA & 0x410000) || (attacker.flagsB & 0x80))
        return;

    std::vector<RkActor*> victims;
    // Touched actors become victims only when both 0x1000000 and 0x800000 are set.
    if ((s.motionFlags & 0x1800000) == 0x1800000)
        victims.assign(touched.begin(), touched.end());
    const bool touchOnly = (s.motionFlags & 0x1000000) && !(s.motionFlags & 0x200000);
    // The probe fills the list up to 10 victims. For example, 4 touched actors leave room for 6
    // nearby ones; 10 touched actors skip the probe entirely.
    if (!touchOnly && attacker.attachPartIndex >= 0 && victims.size() <= 9) {
        const std::vector<RkActor*> near =
            actorsNearPoint(attacker, attacker.referencePoint, kRkKindCanBeHurt, 10 - victims.size());
        victims.insert(victims.end(), near.begin(), near.end());
    }
    if (s.motionFlags & 0x40000000)
        unsupported.insert("attack part probe 0x448240");

    bool parentAllows = true;
    // A carried attacker hits only if its carrier has kindFlags 0x1000c, or is in a 0x20000 state
    // with an attach part.
    if (const RkActor* parent = carrierOf(attacker); parent != nullptr) {
        const RkStateRec* ps = currentState(*parent);
        parentAllows = (parent->kindFlags & 0x1000c) ||
                       (ps != nullptr && (ps->motionFlags & 0x20000) && parent->attachPartIndex >= 0);
    }
    if (!parentAllows)
        return;
    const bool byPlayer = isPlayerCharacter(attacker);
    for (RkActor* vp : victims) {
        if (vp == nullptr || vp == &attacker)
            continue;
        RkActor& v = *vp;
        const RkStateRec* vs = currentState(v);
        // Skips victims already carrying a hit mark or bit 0x2000000.
        if (!(v.kindFlags & kRkKindCanBeHurt) || (v.flagsA & 0xe000000) || vs == nullptr)
            continue;
        const std::uint32_t need = isPlayerCharacter(v) ? 0x40000 : 0x80000;
        if (!(s.motionFlags & need))
            continue;
        if (byPlayer) {
            if (!(vs->motionFlags & 0x10000))
                continue;
            v.flagsA |= kRkFlagsAHitByPlayer;
            if (isVork(attacker))
                v.flagsC |= kRkFlagsCHitByVork;
        } else {
            if (!(vs->stateFlags & 0x8))
                continue;
            v.flagsA |= kRkFlagsAHitByOther;
        }
        // With several victims, lastContactId ends at the last one hit, while the reaction bits
        // accumulate on the attacker.
        attacker.lastContactId = v.id;
        v.pendingDamage = s.param32;
        v.lastContactId = attacker.id;
        const std::uint32_t r = hitResult(v, s.param32);
        attacker.flagsB |= r;
        attacker.raisedFlags[1] |= r;
        v.hurtCode = s.param42;
    }
}

// Returns, in active-list order, at most limit actors matching kindMask whose box lies within
// kNearReach of point. It excludes actors that are absent or finished, the actor itself, its
// riders and its carrier. A limit of 0 returns an empty list.
std::vector<RkActor*> RkWorld::actorsNearPoint(const RkActor& actor, V3 point, std::uint32_t kindMask,
                                               std::size_t limit) {
    std::vector<RkActor*> out;
    if (limit == 0)
        return out;
    // No program runs in this walk, so the cached list stays valid.
    for (RkActor* bp : activeActors()) {
        const RkActor& b = *bp;
        if (!b.present || !(b.kindFlags & kindMask) || (b.flagsA & kRkFlagsAFinished) || bp == &actor ||
            b.parentId == actor.id || actor.parentId == b.id)
            continue;
        const std::int64_t dx = std::int64_t{point.x} - b.position.x;
        const std::int64_t dy = std::int64_t{point.y} - b.position.y;
        const std::int64_t dz = std::int64_t{point.z} - b.position.z;
        // A cheap sphere test comes first: for a radius of 100, points more than 225 away on any
        // axis or in length are dropped.
        const std::int64_t reach = std::int64_t{b.radius} + kNearReach;
        if (dx > reach || dx < -reach || dy > reach || dy < -reach || dz > reach || dz < -reach ||
            dx * dx + dy * dy + dz * dz > reach * reach)
            continue;
        if (b.boxLow == std::array<std::int16_t, 3>{} && b.boxHigh == std::array<std::int16_t, 3>{})
            continue;
        // The point in b's frame (turned by b's yaw), 16-bit values.
        const std::int64_t c = cosOf(b.angles[1]), sn = sinOf(-std::int32_t{b.angles[1]});
        const std::int32_t x16 = trunc16(dx), y16 = trunc16(dy), z16 = trunc16(dz);
        const std::int32_t lx = trunc16((c * x16 + sn * z16) >> 12);
        const std::int32_t lz = trunc16((c * z16 - sn * x16) >> 12);
        // How far the point lies outside each face, positive outside. On y, boxLow[1] is the bound
        // the point is tested above. For example, boxHigh[0] = 50 with lx = 100 gives 50, which is
        // near enough.
        const std::int32_t ox = lx > b.boxHigh[0] ? lx - b.boxHigh[0] : b.boxLow[0] - lx;
        const std::int32_t oy = y16 > b.boxLow[1] ? y16 - b.boxLow[1] : b.boxHigh[1] - y16;
        const std::int32_t oz = lz > b.boxHigh[2] ? lz - b.boxHigh[2] : b.boxLow[2] - lz;
        if (ox > kNearReach || oy > kNearReach || oz > kNearReach)
            continue;
        out.push_back(bp);
        if (out.size() >= limit)
            break;
    }
    return out;
}

// Handles a player reaching zero health. Bit b is 1 for entity 2 and 2 otherwise; a player already
// marked returns b at once.
int RkWorld::playerDown(RkActor& player) {
    const std::uint8_t b = player.entityId == 2 ? 1 : 2;
    std::uint8_t& down = save[kRkSavePlayerDown];
    if (down & b)
        return b;
    player.velocity = {0, 0, 0};
    if (!(down & 0x3)) {
        // The partner is still up: it takes over.
        if (&player == &activePlayerActor())
            save[kRkSaveOptions] ^= kRkOptionVork;
        // Swaps the health-path mark (0x10 or 0x20) for the down bit and returns the whole byte.
        // For example, entity 2 with 0x10 becomes 0x01.
        down = player.entityId == 2 ? static_cast<std::uint8_t>((down & ~0x10) | 1)
                                    : static_cast<std::uint8_t>((down & ~0x20) | 2);
        return down;
    }
    // Both are down.
    RkActor& a = activePlayerActor();
    a.velocity = {0, 0, 0};
    // Clears both down bits and both health-path marks before the revival below.
    down &= 0xcc;
    for (RkActor& p : players) {
        p.flagsA &= ~kRkFlagsADead;
        p.health = kRespawnHealth;
    }
    // Spends a life: the active player is detached, put at the checkpoint facing the camera yaw,
    // and summoned. The result is 1 when summonPartner succeeds.
    if (save[kRkSaveLives] > 0) {
        --save[kRkSaveLives];
        if (a.parentId >= 0) {
            a.flagsA &= ~0x208u;
            detachActor(a);
        }
        a.groundPolygonIndex = -1;
        a.position = {checkpoint[0], checkpoint[1], checkpoint[2]};
        a.flagsA &= ~kRkFlagsAGround;
        a.flagsA |= kRkFlagsASummoned;
        a.flagsB &= ~kRkFlagsBInDepthZone;
        a.angles[1] = trunc16(cameraYaw);
        a.attachPartIndex = -1;
        a.cullTimer = 0;
        if (a.eventWords[0] & 0x10000000)
            runEventScript(a, 0x10000000, 0, 0);
        return summonPartner(1) ? 1 : 0;
    }
    // With no lives left, game over is set and the saved health and lives are reset.
    pauseBlocked = 1;
    gameOverCode = kGameOver;
    save[kRkSaveHealthP1] = static_cast<std::uint8_t>(kRespawnHealth);
    save[kRkSaveHealthP2] = static_cast<std::uint8_t>(kRespawnHealth);
    save[kRkSaveLives] = kLivesAfterGameOver;
    return 0;
}

}  // namespace tn::game
