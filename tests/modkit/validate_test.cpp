// tovrin-modkit validate, run as a child process on mods made in the test
// (the skeleton by tovrin-modkit new, override files by the fixture writers)
// against a game folder made with the level writer.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modkit/modkit_runner.h"
#include "support/orl_level_writer.h"
#include "support/png_writer.h"
#include "support/tim_writer.h"
#include "support/tools.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using test::ModkitHome;
using test::runModkitProgram;

// A game folder whose level L01A has the textures 4 and 6.
fs::path gameWithLevel(const fs::path& root) {
    test::OrlLevelWriter w;
    w.texture(4, test::writeTim(test::tim16Bit(1, 1, {test::timColour(31, 0, 0)})));
    w.texture(6, test::writeTim(test::tim16Bit(1, 1, {test::timColour(0, 31, 0)})));
    test::writeBytes(root / "Datas/bze/L01A.bze", w.write());
    return root;
}

std::vector<std::uint8_t> png() {
    const std::vector<std::uint8_t> rgba = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    return test::pngFile(2, 2, rgba);
}

// The skeleton that new writes validates clean.
TEST(ModkitValidate, NewModHasNoFindings) {
    ModkitHome home;
    ASSERT_EQ(runModkitProgram(home, {"new", "pack", "--game", "orl"}).status, 0);
    const auto run = runModkitProgram(home, {"validate", (home.modsRoot() / "pack").string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "pack: 0 issue(s)\n");
}

// Findings in the order validation makes them, an error line per error and
// the count line; the level is loaded from the root the options name (the
// second texture file asks for it again, from the cache).
TEST(ModkitValidate, FindingsAgainstTheGameData) {
    ModkitHome home;
    home.tovrinData = (home.path() / "nowhere").string();
    const fs::path root = gameWithLevel(home.path() / "game");
    const fs::path mod = home.path() / "mods/pack";
    ASSERT_EQ(runModkitProgram(
                  home, {"new", "pack", "--game", "orl", "--mods-dir", (home.path() / "mods").string()})
                  .status,
              0);
    test::writeBytes(mod / "textures/orl/l01a/4.png", png());
    test::writeBytes(mod / "textures/orl/l01a/77.png", png());

    const struct {
        std::vector<std::string> options;
        std::string out;
    } warnings[] = {
        {{"--root-orl", root.string()},
         "warning: textures/orl/l01a/77.png: unknown texture id 77 in l01a\n"
         "pack: 1 issue(s)\n"},
        {{"--root", root.string()},
         "warning: textures/orl/l01a/77.png: unknown texture id 77 in l01a\n"
         "pack: 1 issue(s)\n"},
        // The second game's root does not serve the first game: without the
        // level its checks are skipped.
        {{"--root-rk", root.string()}, "pack: 0 issue(s)\n"},
    };
    for (const auto& c : warnings) {
        SCOPED_TRACE(c.options.front());
        std::vector<std::string> args = {"validate", mod.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto run = runModkitProgram(home, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, c.out);
    }

    // One error makes the status 1.
    test::writeText(mod / "sounds/orl/l01a/0.wav", "not a wave file");
    const auto run = runModkitProgram(home, {"validate", mod.string(), "--root-orl", root.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "error: sounds/orl/l01a/0.wav: not a RIFF/WAVE file\n"
              "warning: textures/orl/l01a/77.png: unknown texture id 77 in l01a\n"
              "pack: 2 issue(s)\n");
}

// The first finding is the description's own error.
TEST(ModkitValidate, FolderWithoutModJson) {
    ModkitHome home;
    fs::create_directories(home.path() / "bare");
    const auto run = runModkitProgram(home, {"validate", (home.path() / "bare").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "error: mod.json: no mod.json\nbare: 1 issue(s)\n");
}

// A level that cannot be built is no finding: the checks that need it are
// skipped.
TEST(ModkitValidate, UnreadableLevelSkipsItsChecks) {
    ModkitHome home;
    const fs::path root = home.path() / "game";
    test::writeBytes(root / "Datas/bze/L01A.bze", std::vector<std::uint8_t>(100, 0));
    const fs::path mod = home.path() / "pack";
    test::writeText(mod / "mod.json", "{\"game\": \"orl\"}\n");
    test::writeBytes(mod / "textures/orl/l01a/77.png", png());
    const auto run = runModkitProgram(home, {"validate", mod.string(), "--root", root.string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "pack: 0 issue(s)\n");
}

}  // namespace
}  // namespace tn
