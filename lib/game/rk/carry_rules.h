#pragma once
// Small shared rules of the damage, carrying and platform routines.
#include <cstddef>
#include <cstdint>

#include "game/chain_walk.h"
#include "game/rk/actor.h"
#include "game/rk/actor_flags.h"
#include "game/rk/part_transform.h"
#include "game/rk/world.h"

namespace tn::game {

// The permission mask of a probe sweep from the actor: its own surface
// groups plus the common ones, bodies included.
inline std::int32_t probePermission(const RkActor& a) {
    return static_cast<std::int32_t>(((a.collideFlags & kRkCollideSurfaceGroups) >> 24) | 0x101);
}

inline bool isPlayerCharacter(const RkActor& a) {
    return (a.kindFlags & kRkKindPlayerCharacter) != 0;
}

// Whether `upper` is `lower` or carries it, directly or through carriers.
// Scripts can attach actors in a loop, so the walk stops after the chain cap.
inline bool carriesOnChain(RkWorld& world, const RkActor& upper, const RkActor& lower) {
    // `lower` itself, then up to kTransformChainCap carriers, as every
    // carrier walk takes.
    if (&lower == &upper)
        return true;
    return walkChain(
               world.carrierOf(lower), kTransformChainCap,
               [&](const RkActor& a) { return world.carrierOf(a); },
               [&](const RkActor& a) { return &a == &upper; }) != nullptr;
}

// The rotation of an actor's angles without its scale: the identity turned
// by the bank (rows 0 and 1), the yaw (rows 0 and 2, sign −1) and the pitch
// (rows 1 and 2). For pitch and bank 0 its local x axis is (cos, 0, −sin)
// and its local z axis (sin, 0, cos) of the yaw.
inline RkMatrix3 anglesRotation(const std::array<std::int16_t, 3>& angles) {
    RkMatrix3 m{{{kTransformOne, 0, 0}, {0, kTransformOne, 0}, {0, 0, kTransformOne}}};
    rotateMatrixRows(m, angles[2], 0, 1, 1);
    rotateMatrixRows(m, angles[1], 0, 2, -1);
    rotateMatrixRows(m, angles[0], 1, 2, 1);
    return m;
}

// m^T × v >> 12 per component: a world vector taken into the frame of m.
inline V3 transposeVector(const RkMatrix3& m, const V3& v) {
    V3 out;
    std::int32_t* o[3] = {&out.x, &out.y, &out.z};
    for (std::size_t j = 0; j < 3; ++j) {
        const std::int64_t s =
            std::int64_t{m[0][j]} * v.x + std::int64_t{m[1][j]} * v.y + std::int64_t{m[2][j]} * v.z;
        *o[j] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(s)));
        *o[j] >>= 12;
    }
    return out;
}

}  // namespace tn::game
