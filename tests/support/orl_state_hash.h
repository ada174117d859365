#pragma once
// A hash over the state of a first-game world that a tick changes: the player
// record and its machinery, every actor slot, the counters, the camera, the
// pad latch, the random seed and the outputs the host reads (HUD slots,
// fade, glyph runs and the draw list). Two runs that
// agree on every tick's hash ran alike; tests of determinism and replay
// compare these per tick.
#include <cstdint>

#include "game/orl/world.h"

namespace tn::test {

std::uint64_t orlStateHash(const game::OrlWorld& w);

}  // namespace tn::test
