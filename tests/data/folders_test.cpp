/*
 * Tests how configDir, dataDir, stateDir and xdgDir build folder paths from the environment, each
 * ending in "tovrin". An absolute XDG variable is used as the base, while a relative, empty or
 * unset one falls back to HOME plus a fixed subfolder, and an unset or empty HOME gives ".". Each
 * case sets all the variables it depends on through ScopedEnv. IsolatedHome checks that computing
 * a path creates nothing on disk.
 */
#include "data/folders.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "support/tools.h"

namespace tn {
namespace {

using test::IsolatedHome;
using test::ScopedEnv;

TEST(Folders, FollowTheEnvironment) {
    using Fn = std::function<std::filesystem::path()>;
    // Wrapping the three getters in std::function lets one case table pick any of them per row.
    const Fn config = configDir, data = dataDir, state = stateDir;
    struct Case {
        const char* name;
        Fn fn;
        // In the rows, {} and std::nullopt alike leave a variable unset, while "" sets it to an
        // empty value, as in "empty data" and "HOME empty".
        std::optional<std::string> xdgConfig, xdgData, xdgState, home;
        std::string expected;
    } cases[] = {
        {"absolute config", config, "/cfg", {}, {}, "/home/u", "/cfg/tovrin"},
        {"absolute config, HOME unset", config, "/cfg", {}, {}, std::nullopt, "/cfg/tovrin"},
        {"relative config ignored", config, "cfg", {}, {}, "/home/u", "/home/u/.config/tovrin"},
        {"unset config", config, std::nullopt, {}, {}, "/home/u", "/home/u/.config/tovrin"},
        {"empty data", data, {}, "", {}, "/home/u", "/home/u/.local/share/tovrin"},
        {"data with trailing separator", data, {}, "/data/", {}, "/home/u", "/data/tovrin"},
        {"absolute data", data, {}, "/d", {}, "/home/u", "/d/tovrin"},
        {"state, HOME unset", state, {}, {}, std::nullopt, std::nullopt, "./.local/state/tovrin"},
        {"state, HOME empty", state, {}, {}, std::nullopt, "", "./.local/state/tovrin"},
        {"absolute state", state, {}, {}, "/var/st", "/home/u", "/var/st/tovrin"},
        {"relative HOME stays relative",
         state,
         {},
         {},
         std::nullopt,
         "rel/home",
         "rel/home/.local/state/tovrin"},
        {"HOME with trailing separator", config, std::nullopt, {}, {}, "/home/u/", "/home/u/.config/tovrin"},
        // Each folder reads only its own variable.
        {"config ignores the others", config, std::nullopt, "/d", "/s", "/h", "/h/.config/tovrin"},
        {"data ignores the others", data, "/c", std::nullopt, "/s", "/h", "/h/.local/share/tovrin"},
        {"state ignores the others", state, "/c", "/d", std::nullopt, "/h", "/h/.local/state/tovrin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env{{"XDG_CONFIG_HOME", c.xdgConfig},
                      {"XDG_DATA_HOME", c.xdgData},
                      {"XDG_STATE_HOME", c.xdgState},
                      {"HOME", c.home}};
        // A trailing separator in the base is not doubled: "/data/" gives "/data/tovrin".
        EXPECT_EQ(c.fn().native(), c.expected);
    }
}

TEST(Folders, XdgDirTakesAnyVariableAndFallback) {
    // TN_TEST_DIR starts unset, so the fallback folder below HOME is used.
    ScopedEnv env{{"TN_TEST_DIR", std::nullopt}, {"HOME", "/h"}};
    EXPECT_EQ(xdgDir("TN_TEST_DIR", ".cache").native(), "/h/.cache/tovrin");
    env.set("TN_TEST_DIR", "/x/y");
    EXPECT_EQ(xdgDir("TN_TEST_DIR", ".cache").native(), "/x/y/tovrin");
    // Read on every call, never cached.
    env.set("TN_TEST_DIR", "/z");
    EXPECT_EQ(xdgDir("TN_TEST_DIR", ".cache").native(), "/z/tovrin");
}

TEST(Folders, CreateNothing) {
    IsolatedHome home;
    for (const auto& dir : {configDir(), dataDir(), stateDir()}) {
        EXPECT_EQ(dir.filename(), "tovrin");
        // Neither the folder nor its parent may exist after the paths are computed.
        EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
        EXPECT_FALSE(std::filesystem::exists(dir.parent_path())) << dir;
    }
    EXPECT_EQ(configDir(), home.home() / ".config/tovrin");
}

}  // namespace
}  // namespace tn
