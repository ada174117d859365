/*
 * Runs the shared parent-chain walk over a plain list of parent indices.
 */
#include "scene/parent_chain.h"

namespace tn {

ParentChains resolveParentChains(std::span<const std::int64_t> parents) {
    return resolveParentChains(parents.size(), [&](std::size_t i) { return parents[i]; });
}

}  // namespace tn
