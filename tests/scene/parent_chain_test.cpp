#include "scene/parent_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tn {
namespace {

// Parents as plain indices, -1 for none, for comparing against the tables.
std::vector<std::int64_t> parentsOf(const ParentChains& c) {
    std::vector<std::int64_t> out;
    for (const std::size_t p : c.parent)
        out.push_back(p == kNoParent ? -1 : static_cast<std::int64_t>(p));
    return out;
}

// Every node once in `order`, each after its parent.
void expectParentsFirst(const ParentChains& c, const std::string& what) {
    const std::size_t n = c.parent.size();
    ASSERT_EQ(c.order.size(), n) << what;
    std::vector<std::size_t> position(n, kNoParent);
    for (std::size_t k = 0; k < n; ++k) {
        ASSERT_LT(c.order[k], n) << what;
        ASSERT_EQ(position[c.order[k]], kNoParent) << what << ": node " << c.order[k] << " twice";
        position[c.order[k]] = k;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (c.parent[i] != kNoParent) {
            EXPECT_LT(position[c.parent[i]], position[i]) << what << ": node " << i;
        }
    }
}

TEST(ParentChain, ResolvesLoopsAndOutOfRangeParents) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* what;
        std::vector<std::int64_t> parents;
        std::vector<std::int64_t> resolved;
        std::vector<std::uint8_t> loopCut;
    } cases[] = {
        {"no nodes", {}, {}, {}},
        {"self-parent", {0}, {-1}, {1}},
        // Node 0 is walked first and reaches 1, whose parent is on the walk.
        {"two-cycle", {1, 0}, {1, -1}, {0, 1}},
        {"two-cycle reached from above", {-1, 2, 1}, {-1, 2, -1}, {0, 0, 1}},
        {"three-cycle with a tail", {1, 2, 0, 0}, {1, 2, -1, 0}, {0, 0, 1, 0}},
        {"tail walked before its cycle", {-1, 3, 3, 4, 3}, {-1, 3, 3, 4, -1}, {0, 0, 0, 0, 1}},
        {"parents out of range", {4, -1, -2, 2}, {-1, -1, -1, 2}, {0, 0, 0, 0}},
        {"extreme indices", {kMin, kMax, 1}, {-1, -1, 1}, {0, 0, 0}},
        {"forest", {-1, 0, 0, -1, 3, 4}, {-1, 0, 0, -1, 3, 4}, {0, 0, 0, 0, 0, 0}},
        {"children before their parents", {2, 2, -1}, {2, 2, -1}, {0, 0, 0}},
        {"two loops side by side", {0, 2, 1, 3}, {-1, 2, -1, -1}, {1, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        const ParentChains r = resolveParentChains(c.parents);
        EXPECT_EQ(parentsOf(r), c.resolved) << c.what;
        EXPECT_EQ(r.loopCut, c.loopCut) << c.what;
        expectParentsFirst(r, c.what);
    }
    // The order is the walks from each unresolved node in index order, top first.
    EXPECT_EQ(resolveParentChains(std::vector<std::int64_t>{2, 2, -1}).order,
              (std::vector<std::size_t>{2, 0, 1}));
}

TEST(ParentChain, LongChainsAndLongLoops) {
    // Far deeper than a recursive walk could go.
    const std::size_t n = 200000;
    std::vector<std::int64_t> parents(n);
    for (std::size_t i = 0; i < n; ++i)
        parents[i] = i + 1 < n ? static_cast<std::int64_t>(i + 1) : -1;
    ParentChains r = resolveParentChains(parents);
    EXPECT_EQ(r.parent[0], 1u);
    EXPECT_EQ(r.parent[n - 2], n - 1);
    EXPECT_EQ(r.parent[n - 1], kNoParent);
    EXPECT_EQ(r.order.front(), n - 1);
    EXPECT_EQ(r.order.back(), 0u);
    expectParentsFirst(r, "chain");

    // Closed into one loop of 200,000: the walk from node 0 cuts it at the last node.
    parents[n - 1] = 0;
    r = resolveParentChains(parents);
    EXPECT_EQ(r.parent[n - 1], kNoParent);
    EXPECT_EQ(r.loopCut[n - 1], 1);
    EXPECT_EQ(std::count(r.loopCut.begin(), r.loopCut.end(), 1), 1);
    EXPECT_EQ(r.parent[0], 1u);
    expectParentsFirst(r, "loop");
}

TEST(ParentChain, CallableFormReadsAnyIndexType) {
    // Pose nodes hold 32-bit parents; the callable form takes them as they are.
    const std::vector<std::int32_t> parents = {1, 0, -2};
    const ParentChains r = resolveParentChains(parents.size(), [&](std::size_t i) { return parents[i]; });
    EXPECT_EQ(parentsOf(r), (std::vector<std::int64_t>{1, -1, -1}));
    EXPECT_EQ(r.loopCut, (std::vector<std::uint8_t>{0, 1, 0}));
}

}  // namespace
}  // namespace tn
