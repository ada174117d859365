#pragma once
// Small actor models for tests and benchmarks: a chain of nodes, each showing
// one object of a few points with one triangle mesh, a base pose that creates
// and chains the nodes, and a walking clip.
#include <cstddef>
#include <cstdint>

#include "scene/actor_model.h"

namespace tn::test {

struct ChainModelOptions {
    std::size_t nodes = 3;
    std::size_t pointsPerObject = 3;  // each object's points get consecutive slots
    std::uint16_t clipId = 1;
    std::uint16_t clipFrames = 8;  // frames of the walking clip (plus its end frame)
    std::uint16_t resolution = 2;  // period 1
    std::int32_t link = 100;       // translation of each node under its parent (x)
};

// Node k (object id k + 1) shows object k and hangs under node k - 1 (node 0 under the root).
ActorModel makeChainModel(const ChainModelOptions& options = {});

}  // namespace tn::test
