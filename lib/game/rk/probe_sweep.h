#pragma once
// The probe: what a sphere moving along a straight line from a start point
// would hit first, the level and, on request, the bodies of the world. Class
// routines, script conditions and per-tick passes ask it for line of sight,
// release paths, support and shadows; nothing moves.
#include <cstdint>

namespace tn::game {

struct RkActor;

// Which bodies the probe looks at: a body is taken when any include mask
// meets its word (kindFlags, moveFlags, collideFlags in that order) and no
// exclude mask does.
struct RkBodyFilter {
    std::uint32_t includeKind = 0;
    std::uint32_t includeMove = 0;
    std::uint32_t includeCollide = 0;
    std::uint32_t excludeKind = 0;
    std::uint32_t excludeMove = 0;
    std::uint32_t excludeCollide = 0;
};

// Radius of the small probe sphere of the carry, release, platform and shadow
// probes.
inline constexpr std::int32_t kRkProbeRadius = 5;

struct RkProbeResult {
    RkActor* actor = nullptr;  // the actor of the body hit; null for the level or nothing
    bool hit = false;
};

}  // namespace tn::game
