#pragma once
// Parent chains taken from data (pose nodes, glTF node trees) may loop or
// point anywhere. This is the one walk that resolves them, so that every user
// breaks a loop at the same node:
//
// Nodes are resolved in index order. Resolving node i walks up its parents,
// marking each node of the walk, until a node whose parent index is out of
// range (negative or past the nodes: a root), a node already resolved, or a
// node whose parent is on the current walk. That last node closes a loop (a
// node naming itself is the shortest one): its link is cut and it becomes a
// root. So of two nodes that name each other, the one reached second from the
// lower index is cut, and the other stays under it.
//
// The walk is iterative: every node enters a walk once, so the whole
// resolution takes at most one step per node, however long the chains.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace tn {

inline constexpr std::size_t kNoParent = std::numeric_limits<std::size_t>::max();

struct ParentChains {
    // The node each node hangs under, or kNoParent for a root (parent index out
    // of range, or the link cut to open a loop).
    std::vector<std::size_t> parent;
    // 1 for a node whose in-range parent link was cut because it closed a loop.
    std::vector<std::uint8_t> loopCut;
    // Every node once, each after its parent: resolving transforms in this
    // order always finds the parent done.
    std::vector<std::size_t> order;
};

// `parentOf(i)` gives node i's parent index as any signed integer; values
// outside 0 .. count - 1 mean "no parent".
template <typename ParentOf>
ParentChains resolveParentChains(std::size_t count, ParentOf&& parentOf) {
    enum : std::uint8_t { kUnvisited = 0, kOnWalk = 1, kDone = 2 };
    ParentChains r;
    r.parent.assign(count, kNoParent);
    r.loopCut.assign(count, 0);
    r.order.reserve(count);
    std::vector<std::uint8_t> state(count, kUnvisited);
    std::vector<std::size_t> walk;
    for (std::size_t start = 0; start < count; ++start) {
        if (state[start] != kUnvisited)
            continue;
        walk.clear();
        std::size_t cur = start;
        // Each step takes an unvisited node, so a walk never exceeds `count` steps.
        while (walk.size() < count) {
            state[cur] = kOnWalk;
            walk.push_back(cur);
            const std::int64_t p = static_cast<std::int64_t>(parentOf(cur));
            if (p < 0 || static_cast<std::uint64_t>(p) >= count)
                break;  // a root
            const auto up = static_cast<std::size_t>(p);
            if (state[up] == kOnWalk) {
                r.loopCut[cur] = 1;  // closes a loop: cut here
                break;
            }
            r.parent[cur] = up;
            if (state[up] == kDone)
                break;
            cur = up;
        }
        for (std::size_t k = walk.size(); k-- > 0;) {
            state[walk[k]] = kDone;
            r.order.push_back(walk[k]);
        }
    }
    return r;
}

// The same over a list of parent indices.
ParentChains resolveParentChains(std::span<const std::int64_t> parents);

}  // namespace tn
