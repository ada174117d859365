// The release table as a packager builds it: this program's copy of the table
// is compiled with the digests of the fixture executables (test.cmake), and a
// game folder holding one of them is recognised without a table of the test's
// own, so that its report passes every condition of a usable folder.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "gamefiles/install_report.h"
#include "gamefiles/inventory.h"
#include "support/game_folder.h"
#include "support/tools.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using tn::test::BzeForm;
using tn::test::GameFolder;
using tn::test::TempDir;

// The digests test.cmake gives the build, from md5sum and sha256sum.
constexpr const char* kOrl10Md5 = "11ff3a2e870399d24afca3b0b435d947";
constexpr const char* kOrl16Md5 = "af880d7811047fb350d932e7db8fb6bb";
constexpr const char* kRkSha256 = "181eb3b8ae34c4bfb2a3f346540f575ef974baf74f892a7ef14124c5c6b10088";

std::string md5sumOf(const fs::path& file) {
    tn::test::requireTool("md5sum");
    const tn::test::CommandResult r = tn::test::runCommand("md5sum " + tn::test::shellQuote(file.string()));
    EXPECT_EQ(r.exitCode, 0);
    return r.out.substr(0, 32);
}

TEST(KnownReleases, TableHoldsTheBuildsDigests) {
    const auto table = knownReleaseDigests();
    ASSERT_EQ(table.size(), 3u);
    struct Row {
        DigestKind kind;
        const char* digest;
        int game;
        const char* label;
    };
    const Row rows[] = {{DigestKind::Md5, kOrl10Md5, 0, "Orl 1.0"},
                        {DigestKind::Md5, kOrl16Md5, 0, "Orl 1.6"},
                        {DigestKind::Sha256, kRkSha256, 1, "RK EN ISO, unknown patch level"}};
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(table[i].kind, rows[i].kind);
        EXPECT_EQ(table[i].digest, rows[i].digest);
        EXPECT_EQ(table[i].game, rows[i].game);
        EXPECT_EQ(table[i].label, rows[i].label);
    }
}

TEST(KnownReleases, RecognisedExecutableMakesTheFolderUsable) {
    struct Case {
        const char* name;
        GameFolder folder;
        const char* exe;      // "" when no release is recognised
        const char* version;  // its label
        int game;
        const char* md5;     // the fixture's digest by md5sum (nullptr: not checked)
        const char* sha256;  // and by sha256sum
    };
    const Case cases[] = {
        {"first game 1.0", GameFolder{.exe = {.fill = 0x10}}, "GAME.EXE", "Orl 1.0", 0, kOrl10Md5, nullptr},
        {"first game 1.6", GameFolder{}, "GAME.EXE", "Orl 1.6", 0, kOrl16Md5, nullptr},
        {"second game", GameFolder{.form = BzeForm::RkPlain, .exeName = "RK.EXE", .exe = {.fill = 0x5a}},
         "RK.EXE", "RK EN ISO, unknown patch level", 1, nullptr, kRkSha256},
        // An executable of no known release: the game comes from its level
        // container, and the folder stays unusable.
        {"unknown release", GameFolder{.exe = {.fill = 0x33}}, "", "", 0, nullptr, nullptr},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        c.folder.write(folder);
        const fs::path exe = folder / c.folder.exeName;
        // The fixtures still carry the digests the build was given.
        if (c.md5) {
            EXPECT_EQ(md5sumOf(exe), c.md5);
        }
        if (c.sha256) {
            EXPECT_EQ(tn::test::sha256sumOf(exe), c.sha256);
        }

        const InstallReport report = inspectGameFolder(folder);
        EXPECT_TRUE(report.detected);
        EXPECT_EQ(report.game, c.game);
        EXPECT_EQ(report.exe, c.exe);
        EXPECT_EQ(report.exeVersion, c.version);
        EXPECT_EQ(report.exeSha256, *c.exe ? tn::test::sha256sumOf(exe) : "");
        EXPECT_EQ(report.datasName, "Datas");
        EXPECT_EQ(report.decodeFailures, 0u);
        const std::string text = formatInstallReport(report);
        EXPECT_NE(text.find(*c.exe ? fmt::format("  executable: {} ({})\n", c.exe, c.version)
                                   : std::string("  executable: not found (unknown version)\n")),
                  std::string::npos)
            << text;
    }
}

}  // namespace
}  // namespace tovrin
