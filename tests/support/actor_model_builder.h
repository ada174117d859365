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
    bool turning = true;           // false: the clip leaves every node unturned
    std::uint16_t markObject = 0;  // object id that every clip frame marks (type 10), 0 none
};

// Node k (object id k + 1) shows object k and hangs under node k - 1 (node 0 under the root).
// Frame f of the walking clip moves node 0 to x = f and turns node k by
// f·64 + k·16 about y and z (unless `turning` is false).
ActorModel makeChainModel(const ChainModelOptions& options = {});

}  // namespace tn::test
