// The player's health, damage, death and respawn, the state setter used by
// the level script, the triggers and the actors, and the sounds that follow
// the player's step.
#include <algorithm>

#include <fmt/format.h>

#include "game/fixed.h"
#include "game/orl/player_flags.h"
#include "game/orl/world.h"

namespace tn::game {

// Linear search; if ids repeat the first match wins, and nullptr means no record has that id.
const OrlPlayerStep* OrlWorld::findPlayerState(std::int16_t id) const {
    const auto it = std::find_if(playerSteps.begin(), playerSteps.end(),
                                 [id](const OrlPlayerStep& s) { return s.id == id; });
    return it == playerSteps.end() ? nullptr : &*it;
}

// A missing state, a step index at or past kOrlStateSteps or the list-end marker all give nullptr.
const OrlPlayerStep* OrlWorld::currentPlayerStep() const {
    const OrlPlayerState* state = findStateEntry(static_cast<std::uint16_t>(player.state));
    if (state == nullptr || player.step >= kOrlStateSteps)
        return nullptr;
    const std::int16_t id = state->steps[player.step];
    if (id == kOrlStepListEnd)
        return nullptr;
    return findPlayerState(id);
}

void OrlWorld::setPlayerState(std::uint16_t id) {
    OrlPlayer& p = player;
    // killPlayer sets the state directly, and the dying flag is cleared only by respawnPlayer,
    // which zeroes all flags.
    if ((p.flags & kPlayerDying) != 0)
        return;
    const OrlPlayerState* state = findStateEntry(id);
    // Unknown ids are recorded in unsupported and leave the player unchanged.
    if (state == nullptr) {
        unsupported.insert(fmt::format("state {}", id));
        return;
    }
    p.state = static_cast<std::int16_t>(id);
    p.lean = 0;
    p.step = 0;
    p.animation = 0;
    // Only the first step of the new state decides whether the jump flags are cleared.
    if (const OrlPlayerStep* first = findPlayerState(state->steps[0]);
        first != nullptr && (first->modeFlags & kModeClearsJump) != 0)
        p.flags &= ~(kPlayerJumping | kPlayerPastTop | kPlayerFalling);
    // -1 means no queued turn; steerPlayer skips its turning when it sees it.
    turnLeft = -1;
}

// The death state id is not looked up here, and the dying flag makes setPlayerState ignore every
// later request until respawn.
void OrlWorld::killPlayer(std::uint16_t id) {
    OrlPlayer& p = player;
    invulnerable = 0;
    p.step = 0;
    p.state = static_cast<std::int16_t>(id);
    p.flags &= ~kPlayerGliding;
    p.flags |= kPlayerDying;
    if (p.pole != kOrlNoLink || p.carrier != kOrlNoLink || p.platform != kOrlNoLink)
        p.flags &= ~(kPlayerAttached | kPlayerOnPlatform);  // the attached player falls
    else
        p.flags |= kPlayerAttached;  // the player stays where it is
    // The carrier's back-link is cleared only if it still points at the player, before the links
    // themselves are reset.
    if (liveActor(p.carrier) && actors[static_cast<std::size_t>(p.carrier)].child == kOrlPlayerLink)
        actors[static_cast<std::size_t>(p.carrier)].child = kOrlNoLink;
    p.platform = p.carrier = p.pole = kOrlNoLink;
    p.carrierNode = -1;
    // The held actor is detached; bit 0x800 is swapped for 0x1000, the same swap throwHeld makes
    // for a plain throw.
    if (liveActor(p.held)) {
        OrlActor& a = actors[static_cast<std::size_t>(p.held)];
        if (a.type == kOrlHeldRemovedOnDeath)
            a.flags |= kOrlRemove;
        a.parent = kOrlNoLink;
        a.linkNode = -1;
        a.flags &= ~0x800u;
        a.flags |= 0x1000u;
    }
    p.held = kOrlNoLink;
    turnLeft = -1;
}

// Returns 1 when the hit lands and 0 when it is ignored. Once the first checks pass the actor is
// marked 0x8000, even if the step then refuses the hit.
int OrlWorld::hurtPlayer(OrlActor& actor, const OrlStepRecord* hit) {
    OrlPlayer& p = player;
    if (invulnerable > 0 || exitRequest >= 0 || levelCounters[kOrlNoDamageCounter] != 0 ||
        (p.flags & (kPlayerDying | kPlayerLocked)) != 0)
        return 0;
    actor.flags |= 0x8000;
    const OrlPlayerStep* step = currentPlayerStep();
    if (step == nullptr || (step->moveFlags & kMoveHurtable) == 0)
        return 0;
    p.contactTag = actor.tag;
    actor.hitBy = 1;

    std::uint8_t& health = counters[kOrlHealthCounter];
    // Health is an unsigned byte and the death check below reads it as signed. Each landed hit
    // restarts the invulnerability window.
    const auto take = [&](int amount) {
        health = static_cast<std::uint8_t>(health - amount);
        p.flags |= kPlayerHurt;
        invulnerable = kOrlInvulnerableTicks;
    };
    // One point is taken when there is no hit record, for an actor with kind bit 0x10000000 and
    // flag 0x1, or for a record with flagsA 0x20.
    const bool fixed = hit == nullptr || ((actor.kindFlags & 0x10000000) != 0 && (actor.flags & 0x1) != 0) ||
                       (hit->flagsA & 0x20) != 0;
    if (fixed) {
        take(1);
    } else {
        // The damage value is signed; nothing is taken for 0 or less, and
        // never more than 2 at once.
        const std::int16_t d = static_cast<std::int16_t>(hit->value);
        if (d > 0)
            take(std::min<int>(d, 2));
    }
    actor.flags2 |= 0x4000;
    // Example: health 1 hit for 2 becomes 255, which is -1 as int8, so both bits of 0x6000 are
    // set.
    if (static_cast<std::int8_t>(health) <= 0)
        actor.flags2 |= 0x6000;
    return 1;
}

void OrlWorld::respawnPlayer() {
    OrlPlayer& p = player;
    p.flags = 0;
    p.pole = kOrlNoLink;
    p.pos = respawnPoint;
    p.angle = trunc16(respawnAngle);
    invulnerable = kOrlInvulnerableTicks;
    placeCamera(respawnPoint);
    counters[kOrlHealthCounter] = kOrlRespawnHealth;
}

// soundBits remembers which of the two looping sounds is playing; follow triggers only on a change
// and flips the bit, so repeated calls with the same wish do nothing.
void OrlWorld::updatePlayerSounds(std::int16_t id) {
    constexpr std::int16_t kCarryStep = 139;  // the step whose sound 27 follows the pad's directions
    constexpr std::int16_t kGlideSound = 13, kCarrySound = 27;
    constexpr std::uint8_t kGlideBit = 0x8, kCarryBit = 0x10;
    const bool a = (player.flags & kPlayerGliding) != 0;
    // pressed > 0x0fff holds when any bit above the low twelve is set.
    const bool b = (player.status() & 0x4) != 0 && padLatch.pressed > 0x0fff && id == kCarryStep;
    const auto follow = [&](bool want, std::uint8_t bit, std::int16_t sound) {
        if (want == ((soundBits & bit) != 0))
            return;
        soundBits ^= bit;
        audio.triggerSound(kOrlPlayerSoundOwner, sound, want ? kTriggerStart : kTriggerStop, rngSeed);
    };
    follow(a, kGlideBit, kGlideSound);
    follow(b, kCarryBit, kCarrySound);
}

}  // namespace tn::game
