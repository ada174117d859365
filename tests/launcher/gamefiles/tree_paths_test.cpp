#include "gamefiles/tree_paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace tovrin
