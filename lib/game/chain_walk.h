#pragma once
// The capped walk up a chain of links taken from data: an actor's carrier,
// a pose part's parent. Scripts and models can make such chains loop (A
// carrying B carrying A, a part naming itself as its parent), so every walk
// from one node upward goes through walkChain, which visits a bounded number
// of nodes and never recurses. (Whole node lists of a scene are resolved by
// scene/parent_chain.h instead.)
#include <cstddef>

namespace tn::game {

// Visits `first` and then the nodes that `next` leads to, one after the
// other, until `next` gives null, `visit` returns true, or `maxNodes` nodes
// were visited. Returns the node for which `visit` returned true, else null.
// `next` is asked only for a node that is going to be visited, so a walk cut
// by the cap looks no further.
template <typename Node, typename Next, typename Visit>
Node* walkChain(Node* first, std::size_t maxNodes, Next&& next, Visit&& visit) {
    Node* node = first;
    for (std::size_t visited = 0; node != nullptr && visited < maxNodes;) {
        if (visit(*node))
            return node;
        if (++visited == maxNodes)
            break;
        node = next(*node);
    }
    return nullptr;
}

}  // namespace tn::game
