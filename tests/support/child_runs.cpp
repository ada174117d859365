#include "support/child_runs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "support/tools.h"

namespace tn::test {

bool isChildRun(const char* variable) {
    return std::getenv(variable) != nullptr;
}

std::string hashText(std::uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

void printChildHash(const char* tag, std::uint64_t hash) {
    std::printf("%s%s\n", tag, hashText(hash).c_str());
    std::fflush(stdout);
}

namespace {

std::string hashAfterTag(const std::string& text, const std::string& tag) {
    const std::size_t at = text.find(tag);
    if (at == std::string::npos || text.size() - at - tag.size() < 16)
        return {};
    return text.substr(at + tag.size(), 16);
}

}  // namespace

ChildHashes hashesOfTwoChildren(const char* variable, const std::string& test, const char* tag,
                                const std::function<void()>& meanwhile) {
    namespace fs = std::filesystem;
    const TempDir dir;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string child =
        std::string(variable) + "=1 " + shellQuote(self) + " " + shellQuote("--gtest_filter=" + test);
    // Both children run side by side, each in a fresh process, while this
    // process does its own work.
    auto children = std::async(std::launch::async, [&] {
        // The shell's status is the first failing child's: a bare `wait`
        // would answer 0 whatever the background child did.
        return runCommand(child + " > " + shellQuote((dir / "a").string()) + " & first=$!; " + child + " > " +
                          shellQuote((dir / "b").string()) + "; second=$?; wait $first; first=$?; " +
                          "[ $first -eq 0 ] && [ $second -eq 0 ]");
    });
    meanwhile();
    ChildHashes out;
    out.exitCode = children.get().exitCode;
    out.first = hashAfterTag(readText(dir / "a"), tag);
    out.second = hashAfterTag(readText(dir / "b"), tag);
    return out;
}

}  // namespace tn::test
