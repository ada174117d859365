// The tovrin-modkit program's command line, run as a child process: usage,
// exit statuses, the new and validate commands and standard output failures.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modkit/modkit_runner.h"
#include "support/pcm_tools.h"
#include "support/tools.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using test::ModkitHome;
using test::runModkitProgram;

std::string usageText() {
    return test::readText(test::sourceDir() / "tests/fixtures/modkit/usage.txt");
}

TEST(ModkitCli, NoArgumentsPrintsTheUsage) {
    ModkitHome home;
    const auto run = runModkitProgram(home, {});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, usageText());
}

// Command lines refused before anything is read: usage on standard error,
// nothing on standard output, status 2.
TEST(ModkitCli, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"help"},
        {"EXPORT", "--game", "orl", "--level", "L01A", "--out", "o"},
        {"validate"},
        {"validate", "a", "b"},
        {"new"},
        {"new", "a", "b"},
        // The dangling option becomes a second positional argument.
        {"new", "m", "--name"},
        // game takes "--level" as its value; level is then missing.
        {"export", "--game", "--level", "L01A", "--out", "o"},
        {"export", "--level", "L01A", "--out", "o"},
        {"export", "--game", "orl", "--out", "o"},
        {"export", "--game", "orl", "--level", "L01A"},
        // A misspelt or wrongly cased kind would write nothing and answer 0.
        {"export", "--game", "orl", "--level", "L01A", "--out", "o", "--what", "Textures"},
        {"export", "--game", "orl", "--level", "L01A", "--out", "o", "--what", "model"},
        {"export", "--game", "orl", "--level", "L01A", "--out", "o", "--what", ""},
        {"export", "--game", "orl", "--level", "L01A", "--out", "o", "--what", "all", "--what", "ALL"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
        ModkitHome home;
        const auto run = runModkitProgram(home, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, usageText());
        EXPECT_FALSE(fs::exists(home.path() / "o"));
    }
}

// The not-found message shows which root each command line chose.
TEST(ModkitCli, ExportRootsAndOptionParsing) {
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> tovrinData;
        std::string err;
    } cases[] = {
        // No option, no settings file, TOVRIN_DATA unset: the working folder.
        {{"--game", "orl", "--level", "L01A"}, std::nullopt, "L01A.bze not found under ./orl/Datas/bze"},
        // Set but empty: the relative folder.
        {{"--game", "rk", "--level", "L01A"}, "", "L01A.bze not found under rk/Datas/bze"},
        {{"--game", "rk", "--level", "x"}, "/games", "x.bze not found under /games/rk/Datas/bze"},
        // Only "rk" selects the second game.
        {{"--game", "RK", "--level", "x"}, "/games", "x.bze not found under /games/orl/Datas/bze"},
        // The later of two values wins.
        {{"--game", "orl", "--game", "rk", "--level", "x"}, "/g", "x.bze not found under /g/rk/Datas/bze"},
        {{"--game", "rk", "--level", "x", "--root", "/r", "--root-rk", "/k"},
         "/g",
         "x.bze not found under /k/Datas/bze"},
        {{"--game", "orl", "--level", "x", "--root", "/r", "--root-rk", "/k"},
         "/g",
         "x.bze not found under /r/Datas/bze"},
        {{"--game", "orl", "--level", "x", "--root", "/r", "--root-orl", "/o"},
         "/g",
         "x.bze not found under /o/Datas/bze"},
        // An equals sign is part of the option's name: what stays "all" and
        // the value "music" is taken by that option.
        {{"--game", "orl", "--level", "x", "--what=music", "music"},
         "/g",
         "x.bze not found under /g/orl/Datas/bze"},
        // Stray positional arguments are ignored.
        {{"stray", "--game", "orl", "--level", "x", "more"}, "/g", "x.bze not found under /g/orl/Datas/bze"},
        // A level name is a file name: separators and ".." are never found.
        {{"--game", "orl", "--level", "../x"}, "/g", "../x.bze not found under /g/orl/Datas/bze"},
        {{"--game", "orl", "--level", ".."}, "/g", "...bze not found under /g/orl/Datas/bze"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        ModkitHome home;
        home.tovrinData = c.tovrinData;
        std::vector<std::string> args = {"export", "--out", "o"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = runModkitProgram(home, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tovrin-modkit: " + c.err + "\n");
        EXPECT_FALSE(fs::exists(home.path() / "o"));
    }
}

TEST(ModkitCli, ExportRootFromSettings) {
    const struct {
        std::string settings;
        std::string err;
    } cases[] = {
        {"orl_root = /set/orl\nrk_root = /set/rk\n", "x.bze not found under /set/orl/Datas/bze"},
        // An empty value leaves the environment rule in force.
        {"orl_root =\n", "x.bze not found under /env/orl/Datas/bze"},
        // Lines the reader cannot use are skipped silently.
        {"garbage\norl_root = /set/orl\n", "x.bze not found under /set/orl/Datas/bze"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        ModkitHome home;
        home.tovrinData = "/env";
        test::writeText(home.config() / "tovrin/settings.ini", c.settings);
        const auto run = runModkitProgram(home, {"export", "--game", "orl", "--level", "x", "--out", "o"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "tovrin-modkit: " + c.err + "\n");
    }
}

// The mod.json that new writes, read back by Python: key order and values.
constexpr std::string_view kReadModJson = R"(
import json, sys
doc = json.load(open(sys.argv[1]), object_pairs_hook=list)
for key, value in doc:
    print(f"{key}={value}")
)";

std::string modJsonPairs(const fs::path& scratch, const fs::path& modJson) {
    return test::runPython(scratch, "modjson.py", kReadModJson, test::shellQuote(modJson.string()));
}

TEST(ModkitNew, WritesTheSkeleton) {
    test::requireTool("python3");
    ModkitHome home;
    auto run = runModkitProgram(home, {"new", "my mod é!"});
    const fs::path folder = home.modsRoot() / "my mod é!";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, folder.string() + "\n");
    EXPECT_EQ(modJsonPairs(home.path(), folder / "mod.json"),
              "id=my mod é!\nname=my mod é!\nversion=1.0\nauthor=\ndescription=\ngame=both\n");

    const fs::path other = home.path() / "elsewhere";
    run = runModkitProgram(home, {"new", "--name", "Shiny", "hd", "--author", "Ann", "--version", "2",
                                  "--game", "psx", "--description", "Sharper", "--mods-dir", other.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, (other / "hd").string() + "\n");
    // The game value is written as given.
    EXPECT_EQ(modJsonPairs(home.path(), other / "hd/mod.json"),
              "id=hd\nname=Shiny\nversion=2\nauthor=Ann\ndescription=Sharper\ngame=psx\n");
}

// An id is joined onto the mods folder, so it must be one plain component.
TEST(ModkitNew, RefusesIdsThatLeaveTheModsFolder) {
    for (const std::string id : {"", ".", "..", "a/b", "../escape", "/abs"}) {
        SCOPED_TRACE(id);
        ModkitHome home;
        fs::create_directories(home.modsRoot());
        const auto run = runModkitProgram(home, {"new", id});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  fmt::format(
                      "tovrin-modkit: invalid mod id '{}': not a folder name inside the mods folder\n", id));
        EXPECT_TRUE(fs::is_empty(home.modsRoot()));
        EXPECT_FALSE(fs::exists(home.data() / "tovrin/escape"));
        EXPECT_FALSE(fs::exists("/abs/mod.json"));
    }
}

TEST(ModkitNew, NeverOverwritesAnExistingModJson) {
    ModkitHome home;
    const fs::path folder = home.modsRoot() / "kept";
    const std::string original = "{\"name\": \"Kept\", \"swap\": {\"orl:a\": \"b\"}}\n";
    test::writeText(folder / "mod.json", original);
    const auto run = runModkitProgram(home, {"new", "kept", "--name", "Other"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              fmt::format("tovrin-modkit: {} exists; not overwritten\n", (folder / "mod.json").string()));
    EXPECT_EQ(test::readText(folder / "mod.json"), original);

    // A dangling link in its place counts as there.
    fs::create_directories(home.modsRoot() / "linked");
    fs::create_symlink(home.path() / "nowhere.json", home.modsRoot() / "linked/mod.json");
    EXPECT_EQ(runModkitProgram(home, {"new", "linked"}).status, 1);
    EXPECT_FALSE(fs::exists(home.path() / "nowhere.json"));

    // A folder that holds files but no mod.json becomes a mod.
    test::writeText(home.modsRoot() / "started/textures/readme.txt", "x");
    const auto started = runModkitProgram(home, {"new", "started"});
    EXPECT_EQ(started.status, 0);
    EXPECT_TRUE(fs::is_regular_file(home.modsRoot() / "started/mod.json"));
    EXPECT_EQ(test::readText(home.modsRoot() / "started/textures/readme.txt"), "x");
}

TEST(ModkitNew, ModsFolderThatCannotBeCreated) {
    ModkitHome home;
    test::writeText(home.path() / "file", "");
    const auto run = runModkitProgram(home, {"new", "m", "--mods-dir", (home.path() / "file").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, fmt::format("tovrin-modkit: cannot create {}: Not a directory\n",
                                   (home.path() / "file/m").string()));
}

// Standard output on a full device: the results never arrived, so the run
// failed, however far the command got.
TEST(ModkitCli, FullStandardOutputFails) {
    ASSERT_TRUE(fs::exists("/dev/full"));
    const std::vector<std::vector<std::string>> cases = {
        {"new", "m"},
        {"export", "--game", "orl", "--level", "x", "--what", "music", "--out", "o"},
        {"validate", "nomod"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        ModkitHome home;
        home.stdoutFile = "/dev/full";
        const auto run = runModkitProgram(home, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "tovrin-modkit: cannot write standard output: No space left on device\n");
    }
}

}  // namespace
}  // namespace tn
