#pragma once
// A hash over the state of a second-game world that a tick can change: the
// players and every list actor (with their poses and the countdowns in their
// programs), the templates, the world's counters, camera, script and save
// banks, random state, tick count, emitters, sound bookkeeping, the surface
// codes scripts rewrite and the record of what the world could not run.
// Two runs that agree on every tick's hash ran alike; determinism and replay
// tests compare these per tick.
//
// Left out: the body registry (a cache the movement rebuilds from the
// world) and the world's registry generation, which is drawn from a
// process-wide counter and so differs with the worlds built before it.
// Pointers go in as the id or index they name, never as addresses.
#include <cstdint>

#include "game/pad_input.h"
#include "game/rk/world.h"
#include "support/state_hash_record.h"

namespace tn::test {

std::uint64_t rkStateHash(const game::RkWorld& w);
// The part of the hash one actor contributes (for tests that want to say
// which actor diverged).
std::uint64_t rkActorHash(const game::RkActor& a);

// One tick of the world, its state hash added to the run.
void tickRecorded(game::RkWorld& w, RecordedRun& run, const game::PadInput& a, const game::PadInput& b);

}  // namespace tn::test
