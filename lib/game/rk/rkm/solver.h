#pragma once
// The contact solver: moves the sweep's shape to the earliest contact of
// each pass, classifies it (floor, wall, ceiling, body), slides the rest of
// the motion along it with the floor's friction, handles creases between
// recent contacts and moving partners, and repeats for the rest of the step
// (at most 11 passes, 8 remembered contacts).
#include <cstdint>

#include "game/rk/rkm/records.h"

namespace tn::game::rkm {

inline constexpr int kSolverPasses = 11;
inline constexpr int kRememberedContacts = 8;

// Leaves its results in the sweep's `centre`, `end`, `fullMotion` and
// `motion` and in the body's and the request's flag words.
void solveContacts(Body& body, Sweep& sweep, SweepRequest& request, const SweepContext& context);

// The packed x and y of the sweep's `initialMotion` and of the last normals
// (two 16-bit values, x in the low half).
std::int32_t packXY(std::int16_t x, std::int16_t y);
Vec16 unpackXYZ(std::int32_t xy, std::int16_t z);

}  // namespace tn::game::rkm
