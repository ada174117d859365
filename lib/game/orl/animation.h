#pragma once
// The world matrix of a model node of the first world: the node's rotation
// and scale under every parent up the chain, and under the root's.
#include <array>
#include <cstdint>

#include "game/orl/actor_geometry.h"
#include "scene/pose.h"

namespace tn::game {

// M_root · … · N_parent · N_node, each N the node's angle matrix (as
// OrlWorld::nodePosition builds it) with its columns scaled by the node's scale
// factors. Identity for a node outside the pose; a chain that leaves the node
// list or loops gives the product so far without the root part.
OrlMatrix16 nodeChainMatrix(const Pose& pose, std::int32_t node, std::array<std::uint16_t, 3> rootAngles,
                            std::array<std::int32_t, 3> rootScale);

}  // namespace tn::game
