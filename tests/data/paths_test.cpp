#include "data/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/tools.h"

namespace tn {
namespace {

namespace fs = std::filesystem;

TEST(Paths, LexicalContainment) {
    struct Case {
        const char* path;
        const char* root;
        bool within;
        bool below;
    };
    const Case cases[] = {
        {"/a/b", "/a/b", true, false},   {"/a/b/", "/a/b", true, false},   {"/a/b", "/a/b/", true, false},
        {"/a/b/c", "/a/b", true, true},  {"/a/b/c", "/a/b/", true, true},  {"/a/b/c/", "/a/b", true, true},
        {"/a/bc", "/a/b", false, false},  // a name that merely starts like the root
        {"/a", "/a/b", false, false},    {"/x/b/c", "/a/b", false, false}, {"/a/b/c", "", false, false},
        {"", "/a", false, false},        {"/", "/", true, false},          {"/a", "/", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWithin(c.path, c.root), c.within) << c.path << " in " << c.root;
        EXPECT_EQ(isBelow(c.path, c.root), c.below) << c.path << " below " << c.root;
    }
}

class PathsOnDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root() / "sub" / "deep");
        fs::create_directories(dir_.path() / "outside");
        std::ofstream(root() / "sub" / "file.bin") << "x";
        std::ofstream(dir_.path() / "outside" / "secret") << "s";
        std::ofstream(dir_.path() / "rootsibling") << "s";
        fs::create_directory_symlink(dir_.path() / "outside", root() / "out-link");
        fs::create_directory_symlink("sub", root() / "in-link");
        fs::create_symlink("../rootsibling", root() / "rel-out");
        fs::create_symlink("loop-b", root() / "loop-a");
        fs::create_symlink("loop-a", root() / "loop-b");
    }
    fs::path root() const { return dir_.path() / "root"; }
    test::TempDir dir_;
};

TEST_F(PathsOnDisk, ResolveInsideTable) {
    struct Case {
        std::string relative;
        const char* expected;  // relative to the resolved root; nullptr: refused
    };
    const Case cases[] = {
        {"sub/file.bin", "sub/file.bin"},
        {"sub/missing.bin", "sub/missing.bin"},  // need not exist
        {"./sub/file.bin", "sub/file.bin"},
        {"sub//file.bin", "sub/file.bin"},
        {"sub/deep/", "sub/deep"},             // trailing separator
        {"in-link/file.bin", "sub/file.bin"},  // a link that stays inside
        {"", nullptr},
        {".", nullptr},  // the folder itself is not below it
        {"./", nullptr},
        {"..", nullptr},
        {"../root/sub/file.bin", nullptr},  // leaves and comes back: still refused
        {"sub/../sub/file.bin", nullptr},
        {"sub/deep/..", nullptr},
        {"/etc/passwd", nullptr},
        {"//etc/passwd", nullptr},
        {"out-link/secret", nullptr},  // a link that leads out
        {"out-link", nullptr},
        {"rel-out", nullptr},
        {std::string("sub/file.bin\0x", 14), nullptr},
        {std::string(1, '\0'), nullptr},
    };
    const fs::path canonRoot = fs::canonical(root());
    for (const Case& c : cases) {
        const auto r = resolveInside(root(), c.relative);
        if (c.expected == nullptr) {
            EXPECT_FALSE(r.has_value()) << "'" << c.relative << "' -> " << r.value_or("").string();
        } else {
            ASSERT_TRUE(r.has_value()) << c.relative;
            EXPECT_EQ(r->lexically_normal().lexically_relative(canonRoot).lexically_normal(),
                      fs::path(c.expected).lexically_normal())
                << c.relative;
        }
    }
}

// Names made from data are joined by their text alone: links inside the
// folder, even those that lead out of it, are the user's and are not looked at.
TEST_F(PathsOnDisk, JoinBelowTable) {
    struct Case {
        std::string relative;
        const char* expected;  // relative to the folder as given; nullptr: refused
    };
    const Case cases[] = {
        {"sub/file.bin", "sub/file.bin"},
        {"a/b/c.png", "a/b/c.png"},  // need not exist
        {"./sub/file.bin", "./sub/file.bin"},
        {"sub/deep/", "sub/deep/"},
        {"out-link/secret", "out-link/secret"},  // a link the user placed: written through
        {"rel-out", "rel-out"},
        {"..png", "..png"},  // a name that merely starts with two dots
        {"", nullptr},
        {".", nullptr},  // the folder itself is not below it
        {"./", nullptr},
        {"..", nullptr},
        {"../root/sub/file.bin", nullptr},
        {"sub/../sub/file.bin", nullptr},
        {"sub/deep/..", nullptr},
        {"/etc/passwd", nullptr},
        {"//etc/passwd", nullptr},
        {std::string("sub/file.bin\0x", 14), nullptr},
        {std::string(1, '\0'), nullptr},
    };
    for (const Case& c : cases) {
        const auto r = joinBelow(root(), c.relative);
        if (c.expected == nullptr)
            EXPECT_FALSE(r.has_value()) << "'" << c.relative << "' -> " << r.value_or("").string();
        else
            EXPECT_EQ(r, std::optional<fs::path>(root() / c.expected)) << c.relative;
    }
}

TEST_F(PathsOnDisk, LoopingLinkIsNeitherInsideNorOutside) {
    EXPECT_FALSE(resolveInside(root(), "loop-a").has_value());
    EXPECT_FALSE(staysInside(root() / "loop-a", root()));
}

TEST_F(PathsOnDisk, StaysInsideFollowsLinks) {
    EXPECT_TRUE(staysInside(root() / "in-link" / "file.bin", root()));
    EXPECT_TRUE(staysInside(root(), root()));
    EXPECT_TRUE(staysInside(root() / "sub" / "not-yet", root() / "sub" / ""));
    EXPECT_FALSE(staysInside(root() / "out-link" / "secret", root()));
    EXPECT_FALSE(staysInside(root() / "rel-out", root()));
    EXPECT_FALSE(staysInside(dir_.path(), root()));
    // A root reached through a link is compared by where it leads.
    EXPECT_TRUE(staysInside(dir_.path() / "outside" / "secret", root() / "out-link"));
}

}  // namespace
}  // namespace tn
