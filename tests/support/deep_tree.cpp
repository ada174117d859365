/*
 * Builds the deep chain one level at a time with mkdirat and openat, each relative to a descriptor
 * of the level above. No single call therefore sees more than one 200-byte name, even though the
 * full path of 25 levels of 201 bytes is far past the limit.
 */
#include "support/deep_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "support/tools.h"

namespace tn::test {

namespace {
constexpr int kLevels = 25;
constexpr std::size_t kNameLength = 200;  // 25 x 201 bytes is well past 4096
}  // namespace

void makeDeepTree(const std::filesystem::path& top) {
    std::filesystem::create_directories(top);
    int cur = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string name(kNameLength, 'd');
    for (int i = 0; i < kLevels && cur >= 0; ++i) {
        if (::mkdirat(cur, name.c_str(), 0755) != 0) {
            ::close(cur);
            cur = -1;
            break;
        }
        // If openat fails, next is -1 and the loop ends at the throw below.
        const int next = ::openat(cur, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(cur);
        cur = next;
    }
    if (cur < 0)
        throw std::runtime_error("cannot build a deep tree in " + top.string());
    // The bottom file is created on a best-effort basis; a failure here is not reported.
    const int f = ::openat(cur, "bottom.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (f >= 0)
        ::close(f);
    ::close(cur);
}

void removeDeepTree(const std::filesystem::path& top) {
    runCommand("rm -rf " + shellQuote(top.string()));
}

}  // namespace tn::test
