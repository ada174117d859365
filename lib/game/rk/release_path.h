#pragma once
// The line along which a released actor is put back beside its carrier:
// from the carrier's centre (its height clamped to the carrier's box)
// toward the released actor and a little beyond, so that a probe along it
// finds a wall the actor would otherwise end up in.
#include <cstdint>

#include "game/v3.h"

namespace tn::game {

struct RkActor;

struct RkReleaseLine {
    V3 start;                  // 16-bit components
    V3 delta;                  // stretched by the keep-off distance, 16-bit components
    std::int32_t keepOff = 0;  // how far the actor stays from what the probe hits
};

RkReleaseLine releaseLine(const RkActor& carrier, const RkActor& released);
// The probe's travelled delta shortened by the keep-off distance (zero when
// it is shorter than that).
V3 shortenedTravel(const V3& travelled, std::int32_t keepOff);

}  // namespace tn::game
