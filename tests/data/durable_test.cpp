#include "data/durable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "support/tools.h"
#include "support/unprivileged.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeText;

// A file that cannot be flushed at all (as folders cannot on some file
// systems; a pipe stands in for one here) is no write error, so links can
// still be switched there; a bad descriptor is.
TEST(Durable, UnsupportedFlushIsNoError) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_TRUE(syncFd(fds[1]));
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_FALSE(syncFd(fds[1]));
}

TEST(Durable, Folders) {
    TempDir dir;
    writeText(dir / "file", "x");
    EXPECT_TRUE(syncFolder(dir.path()));
    EXPECT_FALSE(syncFolder(dir / "missing"));
    EXPECT_FALSE(syncFolder(dir / "file"));
    fs::create_directory_symlink(dir.path(), dir / "alias");
    EXPECT_TRUE(syncFolder(dir / "alias"));  // the folder a link names
}

// A tree with a FIFO and links in it: the FIFO is never opened (it would wait
// for a writer) and the links are not followed, dangling or not.
TEST(Durable, TreeSkipsWhatItCannotFlush) {
    TempDir dir;
    writeText(dir / "tree/a/b.bin", "b");
    writeText(dir / "tree/c.bin", "c");
    ASSERT_EQ(::mkfifo((dir / "tree/a/pipe").c_str(), 0644), 0);
    fs::create_symlink(dir / "nowhere", dir / "tree/dangling");
    fs::create_directory_symlink(dir / "tree", dir / "tree/a/loop");
    const auto r = test::runInChildWithin(
        std::chrono::seconds(20), [&] { return std::string(syncTree(dir / "tree") ? "ok" : "failed"); });
    ASSERT_TRUE(r.has_value()) << "syncTree blocked";
    EXPECT_EQ(*r, "ok");
    EXPECT_FALSE(syncTree(dir / "missing"));
}

}  // namespace
}  // namespace tn
