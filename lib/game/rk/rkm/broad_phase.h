#pragma once
// Broad phase of a sweep: the other bodies whose bounding sphere reaches the
// query sphere, with their collision proxies refreshed; the plain sphere
// pass that lists touched bodies; and two small sphere and segment tests.
//
// Proxies live in a fixed pool kept most recently used first. A body without
// a proxy takes a free one, or, with none free, the least recently used one,
// whose body loses it; so with fewer proxies than gathered bodies a proxy can
// pass from one candidate to the next within one gathering (the candidate
// array then names the same proxy twice, owned by the later body).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "game/rk/rkm/records.h"

namespace tn::game::rkm {

// The proxy pool and the candidate array (the body registry owns them).
struct ProxyPool {
    BodyProxy* freeProxies = nullptr;
    BodyProxy* activeHead = nullptr;
    BodyProxy* activeTail = nullptr;
    std::array<BodyProxy*, kMaxCandidates> candidates{};
};

// Resets every proxy (identity matrices) and chains them, in array order,
// into the pool's free list; the active list and the candidates are cleared.
void resetProxyPool(ProxyPool& pool, std::span<BodyProxy> proxies);

// Parent chains come from the level and its scripts: walks stop after this
// many steps.
inline constexpr std::size_t kMaxParentSteps = 64;

// Whether `ancestor` lies on `body`'s parent chain, its parent first. The
// game's walk has no bound; a chain from the data may loop (A the parent of
// B the parent of A), and this one looks at most kMaxParentSteps parents up,
// so an ancestor farther up is not found.
bool isAncestor(const Body* ancestor, const Body* body);

// Collects up to 25 bodies, the first list first, whose bounding sphere
// reaches the sphere (centre, radius); refreshes their proxies and puts them
// in the pool's candidate array in collection order. Returns the count.
int gatherBodies(Vec16 centre, const Body* mover, std::int16_t radius, Body* const* first,
                 Body* const* second, ProxyPool& pool);

// Refreshes (or first assigns) the body's proxy.
void updateProxy(Body& body, ProxyPool& pool);

// Gives the body's proxy back to the pool's free list (unlinked from the
// active list); nothing when the body has none.
void releaseProxy(Body& body, ProxyPool& pool);

// The rotation R = Ry · Rz · Rx of a body's angles, as the sweep builds it.
MATRIX rotationFromAngles(Vec16 angles);

// Appends the candidates the mover's sphere reaches to the request's touched
// list (at most 15, each body once per sweep).
void collectTouched(std::uint32_t moverKindFlags, std::uint32_t moverCollideFlags,
                    std::uint32_t moverContactFlags2, const Sweep& sweep, SweepRequest& request,
                    BodyProxy* const* candidates);

// Low byte: 1 when the point's squared distance from the proxy's centre is
// at most (radius + proxy radius)²; the other bits: that squared distance
// with its low eight bits cleared.
std::uint32_t spheresOverlap(std::int16_t x, std::int16_t y, std::int16_t z, std::int32_t radius,
                             const BodyProxy& proxy);

struct PointSegment {
    Vec16 point{};
    Vec16 direction{};
    std::int32_t radius = 0;
};
struct NearSegment {
    bool near = false;
    std::int32_t distSq = 0;
};
// The point against the segment from the origin to `direction`; a zero
// direction counts as the origin.
NearSegment pointNearSegment(const PointSegment& record);

}  // namespace tn::game::rkm
