// The player's contacts with solid actors: landing on walk-on actors,
// pushing blocks, touching grabbable actors and enemies, and the player's
// attack and hand strike.
//
// An enemy's "template entry" is the step record it is playing
// (OrlWorld::currentStep): its flag byte is the low byte of the step's flags
// A, its 32-bit entry flags are flags A, and its damage value is the step's
// value.
#include "game/fixed.h"
#include "game/orl/player_flags.h"
#include "game/orl/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

// Player flags.
constexpr std::uint32_t kRising = 0x1;  // with kAirborne clear: rising in a jump
constexpr std::uint32_t kJumpMask = 0x9;
constexpr std::uint32_t kOnPlatform = 0x4;
constexpr std::uint32_t kStanding = 0x10;

// Actor kind bits.
constexpr std::uint32_t kKindPushable = 0x4000;
constexpr std::uint32_t kKindGrabbable = 0x2802;
constexpr std::uint32_t kKindHittable = 0x80;

constexpr std::uint32_t kContactMask = 0x9A690A;
constexpr std::int32_t kLandReach = -99;  // a height answer below this is a side contact
constexpr std::int32_t kStepReach = -30;  // answers from here up are stepped over
constexpr std::int32_t kPushAhead = 150;  // the pushing search looks this far ahead
constexpr std::int32_t kPushHeight = 50;  // ... at this height above the feet
constexpr std::int32_t kTopGap = 4;       // stand this far into the top of a walk-on actor

}  // namespace

// d is the player's move for this step and is changed in place. The method returns the index of
// the touched actor, or -1. While the player rides a live platform and is not rising, the vertical
// move is zeroed and no search is made.
std::int32_t OrlWorld::collideActors(V3& d, std::uint32_t moveFlags, std::int32_t speed) {
    OrlPlayer& p = player;
    if (p.platform != kOrlNoLink) {
        const bool onIt =
            liveActor(p.platform) && (actors[static_cast<std::size_t>(p.platform)].flags & kOrlRemove) == 0;
        // A removed or dead platform, or a rising player, ends the ride. The player starts to fall
        // unless rising.
        if (onIt && (p.flags & kJumpMask) != kRising) {
            d.y = 0;
            return -1;
        }
        p.platform = kOrlNoLink;
        p.flags &= ~(kOnPlatform | kStanding);
        if ((p.flags & kRising) == 0)
            p.flags |= kPlayerFalling;
    }
    V3 pushed = d;
    // blockingActor returns the blocking actor and writes a corrected move into pushed. Its y is
    // the height answer h used below.
    const std::int32_t r =
        blockingActor(p, kOrlPlayerLink, contactMargin, p.boxRadius, p.box, kContactMask, pushed);
    if (r < 0)
        return -1;
    V3 move = d;
    // With moveFlags 0x20 clear the actor becomes the grab candidate and the raw move is used.
    // Otherwise the corrected move is used.
    if ((moveFlags & 0x20) == 0)
        grabCandidate = r;
    else
        move = pushed;
    // Each horizontal axis is run through the heightfield alone, from the player's position with a
    // fresh hit. The results gx and gz become the slide-along move used when an actor blocks.
    std::int32_t gx = move.x, gz = move.z;
    {
        V3 s = p.pos;
        std::int32_t zero = 0;
        GroundHit hit;
        hit.zone = p.zone;
        heightfield.move(s, gx, zero, hit);
        s = p.pos;
        zero = 0;
        hit = GroundHit{};
        hit.zone = p.zone;
        heightfield.move(s, zero, gz, hit);
    }
    OrlActor& a = actors[static_cast<std::size_t>(r)];
    const std::int32_t h = pushed.y;
    const bool grounded = (p.flags & (kPlayerFalling | 0x8)) == 0 || (p.flags & 0x10000) != 0;
    const OrlStepRecord* entry = a.type == kOrlEnemyType ? currentStep(a) : nullptr;
    // Called only where entry is non-null.
    const auto hitMark = [&] {
        if ((entry->flagsA & 0x8000) != 0) {
            a.hitBy = 1;
            a.hitValue = 1;
            a.flags |= 0x4000000;
            p.contactTag = a.tag;
        }
        if ((entry->flagsA & 0x10000000) != 0)
            p.status() |= 0x40;
    };
    const bool dyingOrHurt = (p.flags & (kPlayerDying | kPlayerHurt)) != 0;

    // Landing needs the player to be neither standing, dying nor rising, with h at least -99. For
    // example, h = -50 lands, while h = -120 is a side contact.
    if ((a.kindFlags & kOrlKindWalkOn) != 0 && (p.flags & (kStanding | kPlayerDying)) == 0 &&
        (p.flags & kJumpMask) != kRising && h >= kLandReach) {
        // Coming down from the air marks the actor 0x80. A marked actor or an airborne landing
        // triggers the enemy's hit marks unless the player is dying or hurt.
        if (!grounded)
            a.flags |= 0x80;
        if (entry != nullptr && ((a.flags & 0x80) != 0 || !grounded) && !dyingOrHurt)
            hitMark();
        // The player is kept in the actor's local frame, 4 into its top, with a relative angle, so
        // that later steps can carry the player.
        const auto l = a.toLocal(wrapSub(wrapAdd(p.pos.x, d.x), a.pos.x), wrapSub(p.pos.y, a.pos.y),
                                 wrapSub(wrapAdd(p.pos.z, d.z), a.pos.z));
        p.local = {l[0], a.boxMinY + kTopGap, l[2]};
        p.localAngle = trunc16(p.angle - a.angle);
        p.pos.y = wrapAdd(a.pos.y, a.boxMinY + kTopGap);
        d.y = 0;
        p.platform = r;
        p.flags &= ~(kRising | 0x2u | 0x8u | kPlayerFalling);
        p.flags |= kOnPlatform | kStanding;
        return r;
    }

    // Every contact other than landing records who touched whom.
    a.hitBy = static_cast<std::uint16_t>(p.tag);
    p.contactTag = a.tag;
    // A push needs the probe 150 ahead to find this same actor and a nonzero speed. With moveFlags
    // 0x4000000 the push vector is stored and the full move is kept. Otherwise the player slides
    // along.
    if ((a.kindFlags & kKindPushable) != 0 && (p.flags & (kRising | kStanding)) == 0) {
        const V3 ahead{wrapAdd(p.pos.x, mul12(sinOf(p.angle), kPushAhead)), wrapSub(p.pos.y, kPushHeight),
                       wrapAdd(p.pos.z, mul12(cosOf(p.angle), kPushAhead))};
        const std::int32_t found = actorContaining(ahead, kKindPushable, kOrlKindNoPushOut, kOrlNoLink);
        if (found == r && speed != 0) {
            p.flags |= 0x20000;
            a.flags |= 0x8000;
            if ((moveFlags & 0x4000000) != 0) {
                a.pushX = trunc16(d.x);
                a.pushZ = trunc16(d.z);
                p.flags |= 0x4000;
                return r;
            }
        } else {
            a.flags |= 0x8000;
        }
        d.x = gx;
        d.z = gz;
        return r;
    }
    // A grabbable actor is only handled when the player holds nothing. The contact counts as side
    // when h is below -99 or the player is grounded. A top contact marks 0x80, and a top contact
    // or an earlier mark hits an enemy.
    if (!liveActor(p.held) && (a.kindFlags & kKindGrabbable) != 0) {
        p.flags |= 0x40000;
        const bool had80 = (a.flags & 0x80) != 0;
        const bool side = h < kLandReach || grounded;
        a.flags |= side ? 0x8000u : 0x8080u;
        if (entry != nullptr && (!side || had80)) {
            hitMark();
            return r;
        }
        // The move is kept for actors with kOrlKindNoPushOut, with moveFlags 0x40, or for low
        // edges with h of -30 and up. Otherwise the player slides.
        if ((a.kindFlags & kOrlKindNoPushOut) != 0 || (moveFlags & 0x40) != 0 || h >= kStepReach)
            return r;
        d.x = gx;
        d.z = gz;
        return r;
    }
    // Other kinds return with d unchanged.
    if ((a.kindFlags & (0x20000 | 0x100)) == 0)
        return r;
    const bool had80 = (a.flags & 0x80) != 0;
    const bool side = h < kLandReach || grounded;
    a.flags |= side ? 0x8000u : 0x8080u;
    if ((!side || had80) && entry != nullptr && !dyingOrHurt) {
        hitMark();
        return r;
    }
    // A player who is not standing on a walk-on actor has h added to the vertical move. For
    // example, h = -40 lowers d.y by 40.
    if ((p.flags & kStanding) == 0 && (a.kindFlags & kOrlKindWalkOn) != 0) {
        if (h >= kLandReach) {
            d.y = wrapAdd(d.y, h);
            return r;
        }
        if ((a.kindFlags & kOrlKindNoPushOut) != 0)
            return r;
    } else if ((a.kindFlags & kOrlKindNoPushOut) != 0 || h >= kStepReach) {
        return r;
    }
    d.x = gx;
    d.z = gz;
    return r;
}

void OrlWorld::playerActions(const OrlPlayerStep& step) {
    OrlPlayer& p = player;
    // The attack searches for a hittable solid actor. It skips the player's link, the actor ridden
    // (carrier first, then pole, then platform) and the held actor.
    if ((step.moveFlags & 0x800000) != 0) {
        const std::int32_t rides = p.carrier != kOrlNoLink ? p.carrier
                                   : p.pole != kOrlNoLink  ? p.pole
                                                           : p.platform;
        // The attack reaches across the player's box, from its top (the
        // player's height) down to the box's bottom.
        const std::array<std::int16_t, 6> reach = {p.box[0], p.box[1],    p.box[2],
                                                   p.box[3], playerTop(), p.box[5]};
        const std::int32_t i = findSolidActor(p.pos, kOrlPlayerLink, rides, p.held, reach, kKindHittable);
        if (i >= 0) {
            OrlActor& a = actors[static_cast<std::size_t>(i)];
            const OrlStepRecord* entry = currentStep(a);
            // Non-enemies are always hit. Enemies are hit only when their current step has flagsA
            // bit 0x40.
            if (a.type != kOrlEnemyType || (entry != nullptr && (entry->flagsA & 0x40) != 0)) {
                a.flags |= 0x4000000;
                a.hitBy = 1;
                a.hitValue = 1;
                p.contactTag = a.tag;
            }
        }
    }
    // The hand strike needs moveFlags 0x10000 and handValid exactly 1.
    if ((step.moveFlags & 0x10000) == 0 || p.handValid != 1)
        return;
    // Actors are tried in update order, skipping entries out of range. The first whose box
    // contains the hand decides.
    for (const std::uint64_t order : updateOrder) {
        if (order >= actors.size())
            continue;
        OrlActor& a = actors[order];
        if (a.free != 0 || (a.kindFlags & kKindHittable) == 0 || !solidClass(a) ||
            !a.contains(p.hand.x, p.hand.y, p.hand.z))
            continue;
        if (a.type == kOrlEnemyType) {
            const OrlStepRecord* entry = currentStep(a);
            // An enemy that is not open to hits ends the whole strike, so actors later in the
            // order are not tried.
            if (entry == nullptr || (entry->flagsA & 0x40) == 0)
                return;
        }
        // A bare hand hits for 1. A held actor adds flag 0x2000000, gives its step value (or 1) as
        // the hit value, and passes on its tag.
        if (!liveActor(p.held)) {
            a.flags |= 0x4000000;
            a.hitValue = 1;
            a.hitBy = 1;
        } else {
            const OrlActor& held = actors[static_cast<std::size_t>(p.held)];
            const OrlStepRecord* heldEntry = currentStep(held);
            a.flags |= 0x6000000;
            a.hitValue = heldEntry != nullptr ? heldEntry->value : 1;
            a.hitBy = static_cast<std::uint16_t>(held.tag);
        }
        p.contactTag = a.tag;
        return;
    }
}

}  // namespace tn::game
