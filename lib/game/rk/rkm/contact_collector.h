#pragma once
// The collector loop shared by the capsule and box movers: the candidate
// filters, the pair test of the proxy's shape, the push bookkeeping, the
// listing of touched owners and the ground and landing flags.
#include "game/rk/actor_flags.h"
#include "game/rk/rkm/records.h"
#include "game/rk/rkm/vec_ops.h"

namespace tn::game::rkm::detail {

inline constexpr std::int16_t kGroundNormalY = -11000;  // steeper than about 42° from level
inline constexpr std::int16_t kHardLanding = 180;
inline constexpr std::int16_t kLanding = 20;

// Mover and owner flag bits the filters and the ground handling read.
inline constexpr std::uint32_t kContact2ClassA = 0x1000;

// Whether the mover skips this candidate, in the collectors' order.
inline bool skipCandidate(const Body& body, const BodyProxy& proxy, const Body& owner) {
    return (proxy.flags & kProxyDisabled) ||
           ((body.kindFlags & kRkKindNeverMarked) && !(proxy.flags & kProxyFilterB)) ||
           (proxy.flags & kProxyFilterA) ||
           ((body.contactFlags2 & kContact2ClassA) && (owner.kindFlags & kRkKindCandidateClass)) ||
           ((body.collideFlags & kRkCollideCandidateClass) && (owner.kindFlags & kRkKindPlayerCharacter)) ||
           ((body.kindFlags & kRkKindPlayerCharacter) && (owner.collideFlags & kRkCollideCandidateClass));
}

template <typename SphereTest, typename CapsuleTest, typename BoxTest>
bool collect(Body& body, Sweep& sweep, SweepRequest& request, BodyProxy* const* candidates,
             SphereTest sphereTest, CapsuleTest capsuleTest, BoxTest boxTest) {
    sweep.totalPush = {};
    bool result = false;
    // The count is read again after every candidate.
    for (int i = 0; i < sweep.candidateCount && i < kMaxCandidates; ++i) {
        BodyProxy& proxy = *candidates[i];
        Body& owner = *proxy.owner;
        if (skipCandidate(body, proxy, owner))
            continue;
        bool contact = false;
        if (proxy.flags & kProxySphere)
            contact = sphereTest(sweep, proxy);
        else if (proxy.flags & kProxyCapsule)
            contact = capsuleTest(sweep, proxy);
        else if (proxy.flags & kProxyBox)
            contact = boxTest(sweep, proxy);
        if (contact) {
            sweep.touchedBody = &owner;
            if (sweep.normal[1] < kGroundNormalY)
                sweep.groundSurface = nullptr;
            result = true;
        }
        if (!sweep.pushed)
            continue;
        sweep.centre = vec::add16(sweep.centre, sweep.push);
        sweep.end = vec::add16(sweep.end, sweep.push);
        sweep.totalPush = vec::add16(sweep.totalPush, sweep.push);
        sweep.push = {};
        sweep.pushedEver = 1;
        sweep.pushed = 0;
        if (!(owner.state & kBodyListed)) {
            owner.state |= kBodyListed;
            if (request.touchedCount >= 0 && request.touchedCount <= kMaxTouched - 1)
                request.touched[static_cast<std::size_t>(request.touchedCount++)] = &owner;
        }
        if (contact && sweep.normal[1] < kGroundNormalY) {
            const std::int16_t dy = sweep.motion[1];
            if (owner.kindFlags & kRkKindPlatform) {
                body.contactFlags |= 0x8;
                request.primary = &owner;
                if (dy > kHardLanding) {
                    body.resultFlags |= 0x1;
                    request.moveEvents |= 0x1;
                    owner.contactFlags |= 0x10;
                } else if (dy > kLanding) {
                    owner.contactFlags |= 0x10;
                }
            } else {
                body.resultFlags |= 0x2;
                owner.resultFlags |= 0x4;
                if (dy > kLanding)
                    owner.contactFlags |= 0x10;
            }
        }
    }
    return result;
}

}  // namespace tn::game::rkm::detail
