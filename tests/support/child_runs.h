#pragma once
// Determinism across processes: a test starts two fresh copies of its own
// test program side by side, each running only that test with a marker
// variable set; the copies print one hash line and the parent compares them
// with each other and with its own run. Fresh processes catch state that
// lives outside the world (registries, statics, allocation addresses).
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tn::test {

// True inside a child started by hashesOfTwoChildren with this variable.
bool isChildRun(const char* variable);

// In a child: prints "<tag><16 hex digits>" on its own line and flushes.
void printChildHash(const char* tag, std::uint64_t hash);

// Folds one more hash into a running digest of a run (order-sensitive).
inline std::uint64_t foldHash(std::uint64_t folded, std::uint64_t hash) {
    return folded * 0x100000001b3ull ^ hash;
}

// A whole run's hashes folded in order, from 0.
inline std::uint64_t foldHashes(std::span<const std::uint64_t> hashes) {
    std::uint64_t folded = 0;
    for (std::uint64_t h : hashes)
        folded = foldHash(folded, h);
    return folded;
}

// The hash as the children print it: 16 lower-case hex digits.
std::string hashText(std::uint64_t hash);

struct ChildHashes {
    int exitCode = -1;   // of the shell that ran both children
    std::string first;   // the 16 hex digits each child printed after `tag`,
    std::string second;  // empty when its output had no such line
};

// Runs this test program twice at once as children, each with `variable`=1
// and --gtest_filter=`test` (the full "Suite.Name"), while `meanwhile` runs in
// this process; returns once both children and `meanwhile` are done.
ChildHashes hashesOfTwoChildren(const char* variable, const std::string& test, const char* tag,
                                const std::function<void()>& meanwhile);

}  // namespace tn::test
