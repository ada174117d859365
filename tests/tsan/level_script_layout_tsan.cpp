// Built with ThreadSanitizer in a program of its own (see tests/CMakeLists.txt):
// the tag tables behind levelScriptLayout are built on first use, and
// scene builders on several threads may be the first users together. An
// unsynchronised build shows up here as a data race report, which fails the
// test even when the threads happen not to overlap.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "data/level_script.h"

namespace tn {
namespace {

TEST(LevelScriptLayout, FirstUseFromManyThreads) {
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<const LevelScriptLayout*> seen(kThreads);
    std::vector<LevelScriptLayout> copies(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = levelScriptLayout(0x22);
            if (seen[i] != nullptr)
                copies[i] = *seen[i];  // read the whole table, as the parser does
        });
    for (auto& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(copies[0][0x0d], 12);  // chunk 0x22 takes tag 0x0d with a 12-byte value
    EXPECT_EQ(copies[0][0x01], kLevelScriptRefused);
    for (int i = 1; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], seen[0]) << "thread " << i;
        EXPECT_EQ(copies[i], copies[0]) << "thread " << i;
    }
}

}  // namespace
}  // namespace tn
