/*
 * Tests version parsing and ordering, path containment and the update root's link layout, where
 * each version lives in versions/<x.y.z> and the current and previous links point into those
 * folders. The Links fixture builds a temporary root with executable stub programs and relative
 * links, which currentVersion, previousVersion, installedBinary, newerInstalledLauncher,
 * switchLink and rollback read or replace. Separate tests check that concurrent switchLink calls
 * report no errors and leave no temporary entries, and that a root reached through a symbolic link
 * behaves like a plain folder.
 */
#include "update/version.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/tools.h"
#include "update/update_root.h"

namespace tovrin::update {
namespace {

namespace fs = std::filesystem;
using tn::test::TempDir;

// A version is exactly three dot-separated decimal numbers with no leading zeros, sign, spaces or
// suffix, each at most 2147483647, the largest 32-bit int; 2147483648 and 4294967297 both fail.
TEST(Version, Grammar) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"1.2.3", true},
        {"0.0.0", true},
        {"2147483647.0.0", true},
        {"0.10.2", true},
        {"0.2147483647.2147483647", true},
        {"1.2", false},
        {"1.2.3.4", false},
        {"1..3", false},
        {"01.2.3", false},
        {"1.02.3", false},
        {"1.2.03", false},
        {"1.2.2147483648", false},
        {"4294967297.0.0", false},
        {" 1.2.3", false},
        {"1.2.3 ", false},
        {"+1.2.3", false},
        {"v1.2.3", false},
        {"-1.2.3", false},
        {"", false},
        {"1.2.", false},
        {".1.2", false},
        {"1.2.3-rc1", false},
        {"1.2.x", false},
        {"1.2.3\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseVersion(c.text).has_value(), c.valid) << c.text;
    // The view holds six characters ending in a zero byte, and it must fail rather than be cut off
    // at the zero.
    EXPECT_EQ(parseVersion(std::string_view("1.2.3\0", 6)), std::nullopt);
    // Checks which field gets which number, with major at the 32-bit maximum.
    const auto v = parseVersion("2147483647.10.0");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 2147483647);
    EXPECT_EQ(v->minor, 10);
    EXPECT_EQ(v->patch, 0);
}

TEST(Version, Order) {
    // Each field is compared as a number, so 1.10.0 is above 1.9.9 even though its text sorts
    // lower.
    EXPECT_GT(*parseVersion("1.10.0"), *parseVersion("1.9.9"));
    EXPECT_LT(*parseVersion("0.12.4"), *parseVersion("0.13.0"));
    EXPECT_LT(*parseVersion("1.2.3"), *parseVersion("1.2.4"));
    // Version is built in the order major, minor, patch.
    EXPECT_EQ(*parseVersion("0.12.4"), (Version{0, 12, 4}));
    // formatVersion writes back the same text that was parsed.
    EXPECT_EQ(formatVersion(*parseVersion("10.0.7")), "10.0.7");
}

TEST(UpdateRoot, IsInside) {
    EXPECT_TRUE(isInside("/x/app/versions/1.0.0/tovrin-launcher", "/x/app"));
    EXPECT_TRUE(isInside("/x/app", "/x/app"));
    EXPECT_TRUE(isInside("/x/app/", "/x/app"));
    EXPECT_TRUE(isInside("/x/app/a", "/x/app/"));
    // Containment works on whole path components: /x/application shares a text prefix with /x/app
    // but is not inside it.
    EXPECT_FALSE(isInside("/x/application", "/x/app"));
    EXPECT_FALSE(isInside("/a/bc", "/a/b"));
    EXPECT_FALSE(isInside("/x", "/x/app"));
    // '..' is resolved first, so /x/app/../other ends up outside /x/app.
    EXPECT_FALSE(isInside("/x/app/../other", "/x/app"));
    // An empty root contains nothing.
    EXPECT_FALSE(isInside("/x/app", ""));

    // Links on the way are resolved before comparing.
    TempDir dir;
    fs::create_directories(dir / "real/app");
    fs::create_directory_symlink(dir / "real", dir / "alias");
    // Both arguments are resolved, so alias and real name the same folder whichever side uses the
    // link.
    EXPECT_TRUE(isInside(dir / "alias/app/versions/1.0.0/x", dir / "real/app"));
    EXPECT_TRUE(isInside(dir / "real/app/x", dir / "alias/app"));
    EXPECT_FALSE(isInside(dir / "alias/other", dir / "real/app"));
}

class Links : public ::testing::Test {
  protected:
    // The root is not created until install or link runs, which lets tests start with no root at
    // all.
    fs::path root() const { return dir_.path() / "app"; }
    // Creates versions/<version> and, unless withLauncher is false, three stub scripts with mode
    // 0755 so the executable checks pass.
    void install(const std::string& version, bool withLauncher = true) {
        const fs::path folder = root() / "versions" / version;
        fs::create_directories(folder);
        if (withLauncher) {
            for (const char* name : {"tovrin-launcher", "tovrin", "tovrin-modkit"}) {
                tn::test::writeText(folder / name, "#!/bin/sh\n");
                fs::permissions(folder / name, fs::perms(0755));
            }
        }
    }
    // Replaces whatever entry has the name, ignoring the error when there is none, and stores the
    // target text unchanged, so a relative target resolves against the root.
    void link(const char* name, const std::string& target) {
        std::error_code ec;
        fs::remove(root() / name, ec);
        fs::create_directories(root());
        fs::create_symlink(target, root() / name);
    }
    TempDir dir_;
};

TEST_F(Links, ReadLinkVersion) {
    // A missing root gives no version rather than an error.
    EXPECT_EQ(currentVersion(root()), std::nullopt);  // no root at all
    install("1.2.3");
    link("current", "versions/1.2.3");
    EXPECT_EQ(currentVersion(root()), "1.2.3");
    EXPECT_EQ(previousVersion(root()), std::nullopt);
    // Only the last component of the link text is read, so the target need not exist:
    // /somewhere/else/1.2.0 gives 1.2.0.
    link("previous", "/somewhere/else/1.2.0");
    EXPECT_EQ(previousVersion(root()), "1.2.0");

    // A trailing slash or a name that is not a version gives no current version, and then neither
    // lookup finds a program.
    for (const char* bad : {"versions/1.2.3/", "versions/latest", "versions/v1.2.3"}) {
        link("current", bad);
        EXPECT_EQ(currentVersion(root()), std::nullopt) << bad;
        EXPECT_TRUE(installedBinary(root(), "0.12.4", "tovrin").empty()) << bad;
        EXPECT_TRUE(newerInstalledLauncher(root(), "0.12.4").empty()) << bad;
    }
    fs::remove(root() / "current");
    fs::create_directory(root() / "current");  // a real folder, not a link
    EXPECT_EQ(currentVersion(root()), std::nullopt);
}

TEST_F(Links, InstalledBinaries) {
    install("0.12.4");
    install("0.13.0");
    install("0.11.0");
    link("current", "versions/0.12.4");
    // The path goes through the current link, not the versions folder, and is given when the
    // installed version is the same as the running one or newer.
    EXPECT_EQ(installedBinary(root(), "0.12.4", "tovrin"), root() / "current/tovrin");
    // The launcher needs a strictly newer version, so an equal one gives an empty path.
    EXPECT_TRUE(newerInstalledLauncher(root(), "0.12.4").empty());

    link("current", "versions/0.13.0");
    EXPECT_EQ(installedBinary(root(), "0.12.4", "tovrin-modkit"), root() / "current/tovrin-modkit");
    // 0.13.0 is newer than 0.12.4, so the launcher under current is offered.
    EXPECT_EQ(newerInstalledLauncher(root(), "0.12.4"), root() / "current/tovrin-launcher");

    link("current", "versions/0.11.0");
    // Current 0.11.0 is older than the running 0.12.4, so both lookups come back empty.
    EXPECT_TRUE(installedBinary(root(), "0.12.4", "tovrin").empty());
    EXPECT_TRUE(newerInstalledLauncher(root(), "0.12.4").empty());

    // An unparsable running version lets any installed version pass.
    EXPECT_EQ(installedBinary(root(), "dev", "tovrin"), root() / "current/tovrin");
    EXPECT_EQ(newerInstalledLauncher(root(), "dev"), root() / "current/tovrin-launcher");

    // Missing or not executable: empty.
    EXPECT_TRUE(installedBinary(root(), "dev", "missing").empty());
    // Without execute bits installedBinary gives an empty path, even though the file exists.
    fs::permissions(root() / "versions/0.11.0/tovrin", fs::perms(0644));
    EXPECT_TRUE(installedBinary(root(), "dev", "tovrin").empty());
}

TEST_F(Links, SwitchLink) {
    install("1.0.0");
    install("1.1.0");
    fs::create_directories(root());
    // An empty string means success, and the link holds the target text exactly as given.
    EXPECT_EQ(switchLink(root() / "current", "versions/1.0.0"), "");
    EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/1.0.0");
    EXPECT_EQ(switchLink(root() / "current", "versions/1.1.0"), "");
    EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/1.1.0");
    // No temporary entry is left beside the replaced link.
    EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()),
              2);  // versions, current

    // A folder at the link's place cannot be replaced by a rename: the error
    // names the link, the folder stays, no temporary link remains.
    fs::create_directories(root() / "previous/inner");
    const fs::path link = root() / "previous";
    EXPECT_EQ(switchLink(link, "versions/1.0.0"), "cannot update " + link.string());
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(link)));
    for (const auto& e : fs::directory_iterator(root()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// A rollback on the GUI thread may run while an install on a worker switches
// the same links: each call needs a temporary name of its own, or one thread
// renames or removes the other's temporary link and reports a failure.
TEST_F(Links, SwitchLinkFromTwoThreadsAtOnce) {
    install("1.0.0");
    install("1.1.0");
    // The term (i + t) % 2 alternates the target on each round and gives neighbouring threads
    // opposite targets, so the threads keep overwriting each other's link.
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    std::vector<std::vector<std::string>> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i)
                if (std::string e =
                        switchLink(root() / "current", (i + t) % 2 ? "versions/1.0.0" : "versions/1.1.0");
                    !e.empty())
                    errors[t].push_back(e);
        });
    for (auto& th : threads)
        th.join();
    // Every thread must have collected no errors at all.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(errors[t], std::vector<std::string>{}) << "thread " << t;
    // Whichever thread wrote last, the link must still name a version that parses.
    ASSERT_TRUE(currentVersion(root()));
    // Only the link and the versions folder remain: no temporary link is left.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root()))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"current", "versions"}));
}

// An update root that is itself a link to a folder (moved to another disk and
// linked back) works like a plain one.
TEST_F(Links, RootReachedThroughALink) {
    const fs::path real = dir_.path() / "elsewhere/app";
    fs::create_directories(real / "versions/1.0.0");
    fs::create_directories(real / "versions/1.1.0");
    // root() itself is now a symbolic link to the real folder.
    fs::create_directory_symlink(real, root());
    EXPECT_EQ(switchLink(root() / "current", "versions/1.1.0"), "");
    EXPECT_EQ(switchLink(root() / "previous", "versions/1.0.0"), "");
    // rollback swaps current and previous and returns the version that is now current.
    EXPECT_EQ(rollback(root()), "1.0.0");
    // Reading through the real folder shows the links were replaced inside it, not the link that
    // leads to the root.
    EXPECT_EQ(fs::read_symlink(real / "current"), "versions/1.0.0");
    EXPECT_EQ(fs::read_symlink(real / "previous"), "versions/1.1.0");
}

TEST_F(Links, Rollback) {
    install("1.0.0");
    install("1.1.0");
    link("current", "versions/1.1.0");
    // Without a previous link there is nothing to roll back to.
    EXPECT_EQ(rollback(root()), std::unexpected(std::string("no previous version to roll back to")));

    link("previous", "versions/0.9.0");
    // A previous link to a folder that does not exist is refused, and current stays unchanged.
    EXPECT_EQ(rollback(root()), std::unexpected(std::string("versions/0.9.0 is missing")));
    EXPECT_EQ(currentVersion(root()), "1.1.0");

    link("previous", "versions/1.0.0");
    // The links are swapped, so previous now names 1.1.0.
    EXPECT_EQ(rollback(root()), "1.0.0");
    EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/1.0.0");
    EXPECT_EQ(fs::read_symlink(root() / "previous"), "versions/1.1.0");
    // A second rollback undoes the first.
    EXPECT_EQ(rollback(root()), "1.1.0");
    EXPECT_EQ(currentVersion(root()), "1.1.0");
    EXPECT_EQ(previousVersion(root()), "1.0.0");

    // A file where the previous version's folder should be.
    fs::remove_all(root() / "versions/1.0.0");
    // A plain file where the folder should be counts as missing too.
    tn::test::writeText(root() / "versions/1.0.0", "x");
    EXPECT_EQ(rollback(root()), std::unexpected(std::string("versions/1.0.0 is missing")));
}

}  // namespace
}  // namespace tovrin::update
