// Game roots, the case-blind lookup of levels and the level cache of the
// validate command, called in-process.
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "modkit/level_loader.h"
#include "support/error_text.h"
#include "support/orl_level_writer.h"
#include "support/pcm_tools.h"
#include "support/rk_level_writer.h"
#include "support/tim_writer.h"
#include "support/tools.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using modkit::findChildNoCase;
using modkit::LevelCache;
using modkit::loadLevel;
using modkit::resolveGameRoot;
using modkit::sceneProvider;

// A first-game level with one 2 x 1 texture of id 4.
std::vector<std::uint8_t> orlLevelBytes() {
    test::OrlLevelWriter w;
    w.texture(4,
              test::writeTim(test::tim16Bit(2, 1, {test::timColour(31, 0, 0), test::timColour(0, 0, 31)})));
    return w.write();
}

std::vector<std::uint8_t> rkLevelBytes() {
    test::RkLevelWriter w;
    w.stream.end();
    return w.write();
}

// Only the ASCII letters A to Z are lowered; the digits, '-', '_', the characters next to both
// letter ranges and the bytes above 0x7F all come through unchanged.
TEST(ModkitLevels, ToLowerChangesOnlyAsciiLetters) {
    EXPECT_EQ(modkit::toLower("L01A-Z_\xc3\x89\x80@[`{"), "l01a-z_\xc3\x89\x80@[`{");
}

// Names are matched without regard to case, but the whole name must match: a prefix such as "Data"
// finds nothing. A missing folder or an empty path gives an empty path rather than an error.
TEST(ModkitLevels, FindChildIgnoresCase) {
    test::TempDir dir;
    fs::create_directories(dir / "DATAS/BZE");
    test::writeText(dir / "DATAS/BZE/L01A.BZE", "");
    EXPECT_EQ(findChildNoCase(dir.path(), "Datas"), dir / "DATAS");
    EXPECT_EQ(findChildNoCase(dir / "DATAS/BZE", "l01a.bze"), dir / "DATAS/BZE/L01A.BZE");
    EXPECT_EQ(findChildNoCase(dir.path(), "Data"), fs::path());
    EXPECT_EQ(findChildNoCase(dir / "missing", "x"), fs::path());
    EXPECT_EQ(findChildNoCase(fs::path(), "x"), fs::path());
    // A file where a folder is expected lists nothing.
    EXPECT_EQ(findChildNoCase(dir / "DATAS/BZE/L01A.BZE", "x"), fs::path());
}

// With both Datas and DATAS the first in the file system's listing wins;
// Python's os.listdir gives the same raw listing order.
TEST(ModkitLevels, FindChildTakesTheFirstListedMatch) {
    // The test is skipped where python3 is not available, since it asks Python for the reference
    // listing.
    test::requireTool("python3");
    test::TempDir dir;
    fs::create_directories(dir / "root/Datas");
    fs::create_directories(dir / "root/DATAS");
    fs::create_directories(dir / "root/datas");
    const std::string first = test::runPython(
        dir.path(), "first.py",
        "import os, sys\nprint([n for n in os.listdir(sys.argv[1]) if n.lower() == 'datas'][0], end='')\n",
        test::shellQuote((dir / "root").string()));
    // The expected path is whichever spelling Python listed first, not a fixed one, so the check
    // holds whatever order the file system lists entries in.
    EXPECT_EQ(findChildNoCase(dir / "root", "datas"), dir / "root" / first);
}

// Cases in the table show the order of precedence. The option for the requested game (root-orl or
// root-rk) comes first, then root, then a non-empty orl_root or rk_root from settings, then
// TOVRIN_DATA joined with "orl" or "rk", and last "./orl" or "./rk". For example, {false, root=/r,
// root-rk=/k} gives /r, because root-rk does not apply to the first game.
TEST(ModkitLevels, RootResolutionOrder) {
    test::IsolatedHome home;
    const fs::path settings = home.home() / ".config/tovrin/settings.ini";
    const struct {
        bool rk;
        modkit::OptionMap options;
        const char* settings;  // null: no file
        std::optional<std::string> data;
        fs::path root;
    } cases[] = {
        {false, {}, nullptr, std::nullopt, "./orl"},
        {true, {}, nullptr, std::nullopt, "./rk"},
        {false, {}, nullptr, "", "orl"},
        {true, {}, nullptr, "/d", "/d/rk"},
        {false, {}, "orl_root = /s/o\nrk_root = /s/r\n", "/d", "/s/o"},
        {true, {}, "orl_root = /s/o\nrk_root = /s/r\n", "/d", "/s/r"},
        {true, {}, "orl_root = /s/o\n", "/d", "/d/rk"},
        {false, {}, "orl_root =\n", "/d", "/d/orl"},
        {false, {{"root", "/r"}}, "orl_root = /s/o\n", "/d", "/r"},
        {true, {{"root", "/r"}, {"root-rk", "/k"}}, nullptr, "/d", "/k"},
        {false, {{"root", "/r"}, {"root-rk", "/k"}}, nullptr, "/d", "/r"},
        {false, {{"root-orl", "/o"}, {"root", "/r"}}, nullptr, "/d", "/o"},
        // Kept as given, relative or not.
        {false, {{"root", "games/x"}}, nullptr, "/d", "games/x"},
    };
    // An empty TOVRIN_DATA joined with "orl" gives the relative path "orl". An empty orl_root in
    // settings counts as unset, so /d/orl is used.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root.string());
        test::ScopedEnv env{{"TOVRIN_DATA", c.data}};
        // The settings file is removed before each case so that a file written by the previous
        // case is not read.
        fs::remove(settings);
        if (c.settings != nullptr)
            test::writeText(settings, c.settings);
        EXPECT_EQ(resolveGameRoot(c.rk, c.options), c.root);
    }
}

TEST(ModkitLevels, LoadsAnUpperCaseCopyUnderTheRequestedName) {
    test::TempDir dir;
    test::writeBytes(dir / "DATAS/BZE/L01A.BZE", orlLevelBytes());
    // Each spelling finds the same upper-case L01A.BZE, but scene.level keeps the spelling that
    // was asked for.
    for (const std::string name : {"l01a", "L01A", "L01a"}) {
        SCOPED_TRACE(name);
        const auto level = loadLevel(false, dir.path(), name);
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->scene.level, name);
        ASSERT_EQ(level->scene.textures.size(), 1u);
        EXPECT_EQ(level->scene.textures[0].width, 2);
        // The container parses into three sections.
        EXPECT_EQ(level->bze.sections.size(), 3u);
    }
}

// L02A and L03A lie outside Datas/bze, so "../L02A" and "../../L03A" would reach them if a name
// were joined as a raw path. Getting null here shows that a name is matched only as one entry of
// the bze folder, with ".bze" appended and no separators allowed.
TEST(ModkitLevels, NamesThatAreNotFound) {
    test::TempDir dir;
    test::writeBytes(dir / "Datas/bze/L01A.bze", orlLevelBytes());
    test::writeBytes(dir / "Datas/L02A.bze", orlLevelBytes());
    test::writeBytes(dir / "L03A.bze", orlLevelBytes());
    for (const std::string name :
         {"", ".", "..", "L01", "L01A.bze", "../L02A", "../../L03A", "./L01A", "L01A/", "/L01A"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(loadLevel(false, dir.path(), name), nullptr);
    }
    EXPECT_EQ(loadLevel(false, dir / "missing", "L01A"), nullptr);
    // Datas without bze.
    test::TempDir bare;
    fs::create_directories(bare / "Datas");
    EXPECT_EQ(loadLevel(false, bare.path(), "L01A"), nullptr);
}

TEST(ModkitLevels, LoadErrors) {
    test::TempDir dir;
    const fs::path bze = dir / "Datas/bze";
    test::writeBytes(bze / "orl.bze", orlLevelBytes());
    test::writeBytes(bze / "rk.bze", rkLevelBytes());
    // 100 zero bytes are shorter than the 2048-byte header, so the parse fails before any builder
    // runs.
    test::writeBytes(bze / "short.bze", std::vector<std::uint8_t>(100, 0));
    fs::create_directories(bze / "folder.bze");
    // A FIFO, a folder and a dangling symlink all exist under a matching name, so lookup succeeds
    // and the failure comes from the open or sizing step.
    ASSERT_EQ(::mkfifo((bze / "fifo.bze").c_str(), 0644), 0);
    fs::create_symlink(dir / "gone", bze / "dangling.bze");

    // The builder is chosen by the request, not by the container.
    EXPECT_EQ(test::errorOf([&] { loadLevel(true, dir.path(), "orl"); }), "buildRkScene: not a Rakhavel BZE");
    EXPECT_EQ(test::errorOf([&] { loadLevel(false, dir.path(), "rk"); }), "buildOrlScene: not a Orlimar BZE");
    EXPECT_EQ(test::errorOf([&] { loadLevel(false, dir.path(), "short"); }),
              "bze: file is 100 bytes, header needs 2048");
    // Nothing but a regular file is opened: a FIFO would block the read.
    EXPECT_EQ(test::errorOf<std::runtime_error>([&] { loadLevel(false, dir.path(), "fifo"); }),
              "cannot size " + (bze / "fifo.bze").string());
    EXPECT_EQ(test::errorOf<std::runtime_error>([&] { loadLevel(false, dir.path(), "folder"); }),
              "cannot size " + (bze / "folder.bze").string());
    // The dangling link fails at open, before sizing, unlike the FIFO and the folder.
    EXPECT_EQ(test::errorOf<std::runtime_error>([&] { loadLevel(false, dir.path(), "dangling"); }),
              "cannot open " + (bze / "dangling.bze").string());
    // "RK" finds rk.bze case-blind and builds with the second game's builder.
    const auto rk = loadLevel(true, dir.path(), "RK");
    ASSERT_NE(rk, nullptr);
    EXPECT_EQ(rk->scene.game, GameId::rk);
}

TEST(ModkitLevels, SceneProviderLoadsEachKeyOnce) {
    test::TempDir dir;
    const fs::path file = dir / "orl/Datas/bze/L01A.bze";
    test::writeBytes(file, orlLevelBytes());
    test::writeBytes(dir / "rk/Datas/bze/R1.bze", rkLevelBytes());
    // The options give each game its own root, so the same level name resolves against different
    // folders per game.
    LevelCache cache{{}, {{"root-orl", (dir / "orl").string()}, {"root-rk", (dir / "rk").string()}}};

    const Scene* a = sceneProvider(&cache, GameId::orl, "l01a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->level, "l01a");
    // The second request is answered from the cache: the file is gone by then.
    fs::remove(file);
    // The same pointer comes back with the file deleted, which proves the scene was not read
    // again.
    EXPECT_EQ(sceneProvider(&cache, GameId::orl, "l01a"), a);
    // Another spelling is another key and reads the disk again.
    EXPECT_EQ(sceneProvider(&cache, GameId::orl, "L01A"), nullptr);
    test::writeBytes(file, orlLevelBytes());
    // L01A was cached as null while the file was missing, and writing the file back does not clear
    // that entry.
    EXPECT_EQ(sceneProvider(&cache, GameId::orl, "L01A"), nullptr);  // the failure is remembered
    EXPECT_EQ(sceneProvider(&cache, GameId::orl, "l01a"), a);

    // Any game value but the first game's is the second game.
    const Scene* r = sceneProvider(&cache, static_cast<GameId>(7), "r1");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->game, GameId::rk);
    EXPECT_EQ(sceneProvider(&cache, GameId::rk, "r1"), r);

    // Errors are swallowed and remembered as null.
    EXPECT_EQ(sceneProvider(&cache, GameId::rk, "l01a"), nullptr);  // no such level in the rk root
    test::writeBytes(dir / "rk/Datas/bze/bad.bze", std::vector<std::uint8_t>(10, 0));
    // A 10-byte file fails the header check; the exception is caught and null is stored.
    EXPECT_EQ(sceneProvider(&cache, GameId::rk, "bad"), nullptr);

    // The five keys are 0/l01a, 0/L01A, 1/r1, 1/l01a and 1/bad. Each key is the game index, a
    // slash and the name exactly as requested.
    EXPECT_EQ(cache.levels.size(), 5u);
    EXPECT_NE(cache.levels.at("0/l01a"), nullptr);
    EXPECT_EQ(cache.levels.at("0/L01A"), nullptr);
    EXPECT_NE(cache.levels.at("1/r1"), nullptr);
    EXPECT_EQ(cache.levels.at("1/bad"), nullptr);
}

}  // namespace
}  // namespace tn
