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

// Deferred flushes happen only when asked: the files in the order they were
// noted (each once), then their folders deepest first, up to the root and
// not beyond it; a file outside the root flushes its own folder only. What
// cannot be flushed is returned, and the list starts empty again.
TEST(Durable, DeferredFlushOrder) {
    std::vector<std::string> order;
    bool fail = false;
    DeferredFlush deferred("out/", [&](const fs::path& path, bool folder) {
        order.push_back((folder ? "D " : "F ") + path.string());
        return !(fail && path == fs::path("out/b/x.png"));
    });
    deferred.add("out/a/b/1.gltf");
    deferred.add("out/b/x.png");
    deferred.add("out/a/b/1.gltf");
    deferred.add("elsewhere/e.txt");
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(deferred.flush().empty());
    EXPECT_EQ(order, (std::vector<std::string>{"F out/a/b/1.gltf", "F out/b/x.png", "F elsewhere/e.txt",
                                               "D out/a/b", "D out/a", "D out/b", "D elsewhere", "D out"}));

    order.clear();
    fail = true;
    deferred.add("out/b/x.png");
    EXPECT_EQ(deferred.flush(), (std::vector<fs::path>{"out/b/x.png"}));
    EXPECT_EQ(order, (std::vector<std::string>{"F out/b/x.png", "D out/b", "D out"}));
    order.clear();
    EXPECT_TRUE(deferred.flush().empty());
    EXPECT_TRUE(order.empty());
}

// The real flush: files and folders that exist flush; a file gone since its
// rename, or a link put in its place, is reported.
TEST(Durable, DeferredFlushOnDisk) {
    TempDir dir;
    writeText(dir / "out/a/1.bin", "1");
    writeText(dir / "target", "t");
    fs::create_symlink(dir / "target", dir / "out/link");
    DeferredFlush deferred(dir / "out");
    deferred.add(dir / "out/a/1.bin");
    deferred.add(dir / "out/gone.bin");
    deferred.add(dir / "out/link");
    EXPECT_EQ(deferred.flush(), (std::vector<fs::path>{dir / "out/gone.bin", dir / "out/link"}));
}

}  // namespace
}  // namespace tn
