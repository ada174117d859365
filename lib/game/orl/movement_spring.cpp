// The player's response to springs: a hard landing launches it, a soft one
// makes it wobble on the spring's top until it leaves.
//
// The wobble's products come from level data (the spring's top offset and
// radius, the player's height) and may leave 32 bits; they wrap as the games'
// registers did, through the helpers of fixed.h, and the divisions are made
// in 64 bits so that INT_MIN / -1 cannot trap.
#include <cmath>

#include "game/fixed.h"
#include "game/orl/player_flags.h"
#include "game/orl/world.h"
#include "game/random.h"
#include "game/trig.h"

namespace tn::game {
namespace {

constexpr std::uint32_t kSpringKinds = 0x900000;
constexpr std::uint32_t kRoundSpring = 0x100000;
constexpr std::uint32_t kNoLaunch = 0x800000;
constexpr std::uint32_t kStoodOn = 0x8000;

constexpr std::int32_t kTimerStep = 64;
constexpr std::int32_t kPhaseStep = 100;
constexpr std::int32_t kSoftLanding = 4;  // launch speeds up to this wobble instead

}  // namespace

void OrlWorld::springBounce(std::int32_t touched, V3& d) {
    OrlPlayer& p = player;
    const auto endBounce = [&] {
        if ((p.flags & kPlayerBounced) != 0) {
            p.flags &= ~(kPlayerAttached | kPlayerBounced);
            p.flags |= kPlayerFalling;
        }
    };
    if (!liveActor(touched) || (actors[static_cast<std::size_t>(touched)].kindFlags & kSpringKinds) == 0 ||
        (p.flags & (kPlayerJumping | kPlayerPastTop)) == kPlayerJumping) {
        endBounce();
        return;
    }
    OrlActor& s = actors[static_cast<std::size_t>(touched)];
    s.flags |= kStoodOn;
    if ((p.flags & kPlayerOnPlatform) != 0) {
        p.platform = kOrlNoLink;
        p.lean = 0;
        p.flags &= ~(kPlayerAttached | kPlayerOnPlatform | kPlayerFalling);
        p.flags |= kPlayerGrounded;
    }
    const bool round = (s.kindFlags & kRoundSpring) != 0;
    std::int32_t r = 0;
    if (round) {
        const std::int64_t dx = trunc16(wrapSub(p.pos.x, s.pos.x)), dz = trunc16(wrapSub(p.pos.z, s.pos.z));
        r = saturate32(doubleRootHalfAway(static_cast<double>(dx * dx + dz * dz)));
        if (r > s.radius) {
            endBounce();
            return;
        }
    }
    const std::int32_t h = trunc16(wrapSub(p.pos.y, s.pos.y));

    if ((p.flags & kPlayerBounced) == 0) {
        bounceAmplitude = static_cast<std::int32_t>(randomDraw(rngSeed) & 7) + 7;
        bounceSpeed = (-h) >> 4;
        if (bounceSpeed <= kSoftLanding || (s.kindFlags & kNoLaunch) != 0)
            bounceSpeed = 0;
        p.flags &= ~(kPlayerJumping | kPlayerPastTop | kPlayerFalling);
        p.flags |= kPlayerAttached | kPlayerBounced;
        bouncePhase = bounceTimer = 1024;
        if (p.held != kOrlNoLink)
            dropHeld();
        if (bounceSpeed != 0) {
            d.y = wrapAdd(d.y, bounceSpeed);
            bounceTimer = wrapAdd(bounceTimer, kTimerStep);
            return;
        }
    } else if (bounceSpeed != 0) {
        if (bounceTimer < 2048) {
            d.y = wrapAdd(d.y, mul12(bounceSpeed, sinOf(bounceTimer)));
            bounceTimer = wrapAdd(bounceTimer, kTimerStep);
        } else {
            bounceTimer = bounceSpeed = 0;
        }
        return;
    }

    // The wobble: o is 4096 with the player exactly on the top (and, on a
    // round spring, at its rim); the pull grows with the distance from there.
    // Each ratio is h × 4096 / top (resp. r × 4096 / radius) with the product
    // wrapped to 32 bits; a zero top or radius adds nothing.
    const std::int32_t top = s.boxMinY;
    std::int32_t o = checkedDiv32(wrapMul(h, 4096), top, 0);
    o = wrapAdd(o, checkedDiv32(wrapMul(r, 4096), s.radius, 0));
    const std::int32_t k = round ? 80 : 120;
    const std::int32_t f = wrapMul(sinOf(bounceTimer), wrapSub(mul12(o, k), k));
    std::int32_t t = 0;
    if (bounceTimer > 1023) {
        t = wrapAdd(f >> 12, mul12(sinOf(bouncePhase), bounceAmplitude));
    } else {
        bounceTimer = wrapAdd(bounceTimer, kTimerStep);
        t = f >> 12;
    }
    if (std::int64_t{top} + 10 < std::int64_t{h} + t)
        d.y = wrapAdd(d.y, t);

    bouncePhase = wrapAdd(bouncePhase, kPhaseStep);
    if (bouncePhase > 4096) {
        bouncePhase -= 4096;
        bounceAmplitude = static_cast<std::int32_t>(randomDraw(rngSeed) & 7) + 9;
    }
}

}  // namespace tn::game
