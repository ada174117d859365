// The capped walk up a chain of links: loops and long chains end after the
// cap, a chain that ends early ends there, and `next` is never asked past
// the last node visited.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

#include "game/chain_walk.h"

namespace tn::game {
namespace {

struct Node {
    char name;
    int next;  // index into the table, -1 for none
};

// a -> b -> c -> a (a loop), d -> d (names itself), e -> f -> end.
constexpr std::array<Node, 6> kNodes = {{{'a', 1}, {'b', 2}, {'c', 0}, {'d', 3}, {'e', 5}, {'f', -1}}};

struct Walk {
    std::string visited;
    int nextCalls = 0;
    const Node* found = nullptr;
};

Walk walk(std::size_t first, std::size_t cap, char stopAt = 0) {
    Walk w;
    const auto next = [&](const Node& n) -> const Node* {
        ++w.nextCalls;
        return n.next < 0 ? nullptr : &kNodes[static_cast<std::size_t>(n.next)];
    };
    w.found = walkChain(&kNodes[first], cap, next, [&](const Node& n) {
        w.visited += n.name;
        return n.name == stopAt;
    });
    return w;
}

TEST(ChainWalk, VisitsAtMostTheCap) {
    const struct {
        std::size_t first, cap;
        char stopAt;
        const char* visited;
        int nextCalls;
        char found;  // 0 for none
    } cases[] = {
        {0, 7, 0, "abcabca", 6, 0},  // a loop ends after the cap
        {0, 1, 0, "a", 0, 0},        {0, 0, 0, "", 0, 0},
        {3, 4, 0, "dddd", 3, 0},                               // a node naming itself
        {4, 64, 0, "ef", 2, 0},                                // a chain shorter than the cap ends at its top
        {0, 64, 'c', "abc", 2, 'c'}, {0, 2, 'c', "ab", 1, 0},  // the cap comes first
    };
    for (const auto& c : cases) {
        const Walk w = walk(c.first, c.cap, c.stopAt);
        EXPECT_EQ(w.visited, c.visited) << c.first << " cap " << c.cap;
        EXPECT_EQ(w.nextCalls, c.nextCalls) << c.first << " cap " << c.cap;
        EXPECT_EQ(w.found == nullptr ? 0 : w.found->name, c.found) << c.first << " cap " << c.cap;
    }
}

TEST(ChainWalk, NullFirstVisitsNothing) {
    int visits = 0;
    const Node* none = nullptr;
    EXPECT_EQ(walkChain(
                  none, 5, [](const Node&) -> const Node* { return nullptr; },
                  [&](const Node&) { return ++visits > 0; }),
              nullptr);
    EXPECT_EQ(visits, 0);
}

}  // namespace
}  // namespace tn::game
