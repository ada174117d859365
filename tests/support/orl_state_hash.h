#pragma once
// A hash over the state of a first-game world that a tick changes: the player
// record and its machinery, every actor slot, the counters, the camera, the
// pad latch, the random seed and the outputs the host reads (HUD slots,
// fade, glyph runs and the draw list). Two runs that
// agree on every tick's hash ran alike; tests of determinism and replay
// compare these per tick.
#include <cstdint>

#include "game/orl/world.h"
#include "game/pad_input.h"
#include "support/state_hash_record.h"

namespace tn::test {

std::uint64_t orlStateHash(const game::OrlWorld& w);

// One tick of the world, its state hash added to the run.
void tickRecorded(game::OrlWorld& w, RecordedRun& run, const game::PadInput& pad);

}  // namespace tn::test
