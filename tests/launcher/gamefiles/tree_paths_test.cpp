#include "gamefiles/tree_paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>

#include "support/tools.h"
#include "support/unprivileged.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using tn::test::readText;
using tn::test::TempDir;
using tn::test::writeText;

// What the copy and the backups do after their walk judged an entry: copy the
// file it names now. Between the walk's check and the open, the entry may have
// been swapped for a link that leads out of the tree or for a FIFO: neither is
// followed or read.
TEST(CopyTreeFile, OnlyRegularFilesInsideTheTree) {
    TempDir dir;
    TempDir outside;
    writeText(outside / "secret.txt", "secret");
    const fs::path tree = fs::canonical(dir.path()) / "tree";
    writeText(tree / "a/file.bin", "inside");
    fs::permissions(tree / "a/file.bin", fs::perms(0440));
    fs::create_symlink("a/file.bin", tree / "alias.bin");
    fs::create_symlink(outside / "secret.txt", tree / "swapped.bin");
    fs::create_directory_symlink(outside.path(), tree / "away");
    ASSERT_EQ(::mkfifo((tree / "pipe").c_str(), 0644), 0);
    const OpenTree open(tree);
    ASSERT_TRUE(open.ok());
    const OpenTree* const trees[] = {&open};

    struct Case {
        const char* from;
        std::string outcome;  // "" for a copy of "inside"
    };
    const std::string loop = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
    const Case cases[] = {
        {"a/file.bin", ""},
        {"alias.bin", ""},
        {"swapped.bin", loop},
        {"away/secret.txt", loop},
        {"pipe", std::make_error_code(std::errc::invalid_argument).message()},
        {"missing", std::make_error_code(std::errc::no_such_file_or_directory).message()},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path to = dir / ("copy" + std::to_string(n++));
        const auto r = tn::test::runInChildWithin(std::chrono::seconds(20), [&] {
            std::uint64_t copied = 0;
            const std::error_code ec = copyTreeFile(trees, tree / c.from, to, S_IWUSR, &copied);
            return ec ? ec.message() : std::to_string(copied);
        });
        ASSERT_TRUE(r.has_value()) << c.from << ": blocked";
        if (c.outcome.empty()) {
            EXPECT_EQ(*r, "6") << c.from;
            EXPECT_EQ(readText(to), "inside") << c.from;
            EXPECT_EQ(fs::status(to).permissions(), fs::perms(0640)) << c.from;
        } else {
            EXPECT_EQ(*r, c.outcome) << c.from;
            EXPECT_FALSE(fs::exists(fs::symlink_status(to))) << c.from;
        }
    }

    // The copy is created afresh, never through a link planted at its name.
    writeText(dir / "victim", "precious");
    fs::create_symlink(dir / "victim", dir / "planted");
    EXPECT_EQ(copyTreeFile(trees, tree / "a/file.bin", dir / "planted", 0),
              std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(readText(dir / "victim"), "precious");
}

// A file copied over its target through the durable write: the target and a
// link in its place are replaced (the link's file untouched), a missing
// folder is made, and a folder whose entries cannot be flushed after the
// rename is reported, not passed over.
TEST(ReplaceWithTreeFile, ReplacesDurablyOrSaysWhy) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path top = fs::canonical(dir.path());
    const fs::path tree = top / "tree";
    writeText(tree / "model.glb", "new model");
    const OpenTree open(tree);
    ASSERT_TRUE(open.ok());
    const OpenTree* const trees[] = {&open};
    const fs::path mod = top / "mod";

    writeText(mod / "old.glb", "old model");
    writeText(top / "victim", "precious");
    fs::create_symlink(top / "victim", mod / "linked.glb");
    for (const char* name : {"old.glb", "linked.glb", "deeper/new.glb"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(replaceWithTreeFile(trees, tree / "model.glb", mod / name), std::error_code());
        EXPECT_FALSE(fs::is_symlink(mod / name));
        EXPECT_EQ(readText(mod / name), "new model");
    }
    EXPECT_EQ(readText(top / "victim"), "precious");
    EXPECT_EQ(replaceWithTreeFile(trees, tree / "missing.glb", mod / "old.glb"),
              std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(readText(mod / "old.glb"), "new model");

    // A folder its user may write and enter but not read: the rename works,
    // the flush of the folder's entries cannot be made.
    const fs::path shut = mod / "shut";
    fs::create_directories(shut);
    fs::permissions(tree, fs::perms(0755));
    fs::permissions(tree / "model.glb", fs::perms(0644));
    fs::permissions(mod, fs::perms(0755));
    fs::permissions(shut, fs::perms(0333));
    const std::string outcome = tn::test::runUnprivileged([&] {
        const OpenTree own(tree);
        const OpenTree* const ownTrees[] = {&own};
        return replaceWithTreeFile(ownTrees, tree / "model.glb", shut / "m.glb").message();
    });
    EXPECT_EQ(outcome, std::make_error_code(std::errc::permission_denied).message());
    fs::permissions(shut, fs::perms(0755));
    EXPECT_EQ(readText(shut / "m.glb"), "new model");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(shut), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tovrin
