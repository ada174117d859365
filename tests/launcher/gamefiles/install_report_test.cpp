/*
 * Tests inspectGameFolder, which scans a game folder into an InstallReport (detected game,
 * executable, counts, failures, data folder spelling), and formatInstallReport, which renders that
 * report as an indented text block. The container helper builds level containers with BzeWriter,
 * parses them back to find section offsets, and can corrupt chosen sections so that decode
 * failures can be counted. The cases cover every output line and its fallbacks, detection from a
 * container alone, which entries count as the data folder, per-file failure counting, unreadable
 * files, and a scan that fails as a whole.
 */
#include "gamefiles/install_report.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "data/bze.h"
#include "gamefiles/inventory.h"
#include "support/bze_writer.h"
#include "support/deep_tree.h"
#include "support/tools.h"
#include "support/unprivileged.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using tn::test::BzeForm;
using tn::test::BzeWriter;
using tn::test::TempDir;
using tn::test::writeBytes;

// Section i gets id 3 + i and 100 bytes of value i. Writing 0xf8 at a broken section's first byte
// makes only that section fail to decode; the container header stays valid. Indexes in broken are
// positions in the parsed section list.
Bytes container(BzeForm form, int sections, std::vector<std::size_t> broken = {}) {
    BzeWriter w;
    w.form = form;
    for (int i = 0; i < sections; ++i)
        w.add(3 + i, Bytes(100, static_cast<std::uint8_t>(i)));
    Bytes file = w.write();
    // A copy is parsed so that file itself stays free to be edited below.
    const tn::BzeFile parsed = tn::parseBze(Bytes(file));
    for (std::size_t i : broken)
        file.at(parsed.sections.at(i).offset) = 0xf8;  // reserved LZSS header bits
    return file;
}

TEST(InstallReport, FormatsEveryLine) {
    InstallReport r;
    r.folder = "/games/orl";
    r.detected = true;
    r.game = 0;
    r.exe = "Orl.exe";
    r.exeVersion = "Orl 1.6";
    r.exeSha256 = std::string(64, 'a');
    r.fileCount = 12;
    // 1572864 bytes is 1.5 × 1048576, printed as "1.5 MiB".
    r.totalBytes = 1572864;
    r.bzeCount = 3;
    r.decodeFailures = 1;
    r.datasName = "DATAS";
    EXPECT_EQ(formatInstallReport(r),
              "/games/orl\n"
              "  game: Lepo Hopkin: Orlimar\n"
              "  executable: Orl.exe (Orl 1.6)\n"
              "  exe SHA-256: " +
                  std::string(64, 'a') +
                  "\n"
                  "  files: 12 (1.5 MiB), BZE levels: 3, decode failures: 1\n"
                  "  data directory: DATAS\n");
    // Game 1 selects the second game's name line.
    r.game = 1;
    r.exe.clear();  // the fallbacks are chosen one by one
    // Without an executable the line says "not found" but still shows the version in parentheses.
    EXPECT_NE(formatInstallReport(r).find("  game: Lepo Hopkin & Vork: Rakhavel\n"
                                          "  executable: not found (Orl 1.6)\n"),
              std::string::npos);
}

TEST(InstallReport, MissingFolderTakesEveryFallback) {
    TempDir dir;
    writeBytes(dir / "file", {1});
    fs::create_directories(dir / "empty");  // scanned, but holds nothing: 0.0 MiB
    // A missing path, a plain file and an empty folder all give the same fallback report, and
    // folder keeps the path exactly as given.
    for (const fs::path& p : {dir / "missing", dir / "file", dir / "empty"}) {
        const InstallReport r = inspectGameFolder(p);
        EXPECT_EQ(r.folder, p);
        EXPECT_EQ(formatInstallReport(r), p.string() +
                                              "\n  game: not detected\n"
                                              "  executable: not found (unknown version)\n"
                                              "  exe SHA-256: -\n"
                                              "  files: 0 (0.0 MiB), BZE levels: 0, decode failures: 0\n"
                                              "  data directory: missing Datas/\n");
    }
}

TEST(InstallReport, DetectedThroughAContainer) {
    TempDir dir;
    writeBytes(dir / "DATAS/BZE/L01.BZE", container(BzeForm::RkPlain, 1));
    // Sized so that the two files add up to exactly 1572864 bytes, which prints as 1.5 MiB.
    writeBytes(dir / "DATAS/other.bin", Bytes(1572864 - fs::file_size(dir / "DATAS/BZE/L01.BZE"), 0));
    const InstallReport r = inspectGameFolder(dir.path());
    EXPECT_TRUE(r.detected);
    // A plain container of the second form is enough to detect game 1 with no executable present.
    EXPECT_EQ(r.game, 1);
    EXPECT_EQ(r.datasName, "DATAS");
    EXPECT_EQ(r.fileCount, 2u);
    EXPECT_EQ(r.bzeCount, 1u);
    EXPECT_EQ(r.totalBytes, 1572864u);
    EXPECT_EQ(formatInstallReport(r), dir.path().string() +
                                          "\n  game: Lepo Hopkin & Vork: Rakhavel\n"
                                          "  executable: not found (unknown version)\n"
                                          "  exe SHA-256: -\n"
                                          "  files: 2 (1.5 MiB), BZE levels: 1, decode failures: 0\n"
                                          "  data directory: DATAS\n");
}

TEST(InstallReport, DatasFolderSpelling) {
    TempDir target;
    TempDir a;
    fs::create_symlink(target.path(), a / "datas");  // a link to a folder counts
    EXPECT_EQ(inspectGameFolder(a.path()).datasName, "datas");
    TempDir b;
    writeBytes(b / "Datas", {1});  // a file does not
    fs::create_directories(b / "Datas2");
    // "Datas2" is not taken as a spelling, so the name must match in full.
    EXPECT_EQ(inspectGameFolder(b.path()).datasName, "");
}

TEST(InstallReport, CountsDecodeFailuresOncePerFile) {
    TempDir dir;
    Bytes unparsable = container(BzeForm::OrlCompressed, 1);
    unparsable[0] = 7;  // first header word neither 0 nor 1
    writeBytes(dir / "Datas/bze/broken.bze", unparsable);
    // Two broken sections in one file still count once: broken.bze and two.bze give 2 failures,
    // while good.bze and script.bze give none.
    writeBytes(dir / "Datas/bze/two.bze", container(BzeForm::OrlCompressed, 3, {0, 2}));
    writeBytes(dir / "Datas/bze/good.bze", container(BzeForm::OrlCompressed, 2));
    // A level-script error alone is no decode failure.
    BzeWriter script;
    script.form = BzeForm::RkPlain;
    script.add(1, {'x'});
    writeBytes(dir / "Datas/bze/script.bze", script.write());

    InstallReport r = inspectGameFolder(dir.path());
    EXPECT_EQ(r.bzeCount, 4u);
    EXPECT_EQ(r.decodeFailures, 2u);
    EXPECT_EQ(r.fileCount, 4u);

    // A file that is not read (a link out of the folder) is a failure too.
    TempDir outside;
    writeBytes(outside / "x.bin", {1});
    fs::create_symlink(outside / "x.bin", dir / "Datas/x.bin");
    r = inspectGameFolder(dir.path());
    // The outside link is counted as a file (fileCount 5) and as one more failure (3).
    EXPECT_EQ(r.decodeFailures, 3u);
    EXPECT_EQ(r.fileCount, 5u);
}

// A file that cannot be read keeps its path and nothing else, its entry holds
// the reader's message, and with a container whose section 3 does not decode
// the report counts two failures.
TEST(InstallReport, UnreadableFileAndBrokenSection) {
    TempDir dir;
    // Mode 0755 lets the unprivileged user enter the temporary folder.
    fs::permissions(dir.path(), fs::perms(0755));
    writeBytes(dir / "Datas/bze/L01.bze", container(BzeForm::OrlCompressed, 2, {0}));
    const fs::path locked = dir / "Datas/locked.bin";
    writeBytes(locked, Bytes(5000, 7));
    // The file keeps no permission bits at all.
    fs::permissions(locked, fs::perms::none);
    // Run as an unprivileged user, since a privileged one could open the file despite its mode.
    const std::string seen = tn::test::runUnprivileged([&] {
        const FolderInventory inv = scanGameFolder(dir.path());
        // Entries are sorted by path, so "Datas/bze/L01.bze" is entry 0 and the locked file is
        // entry 1.
        const InventoryEntry& e = inv.entries.at(1);
        const InstallReport r = inspectGameFolder(dir.path());
        return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", e.path, e.error, e.size, e.sha256, e.format,
                           r.fileCount, r.bzeCount, r.decodeFailures);
    });
    EXPECT_EQ(seen, "Datas/locked.bin|cannot open " + locked.string() + "|0|||2|1|2");
}

TEST(InstallReport, FailedScanIsOneFailure) {
    TempDir dir;
    fs::create_directories(dir / "Datas");
    writeBytes(dir / "Datas/a.bin", Bytes(10, 1));
    // A tree too deep to walk makes the whole scan fail: one failure, no files counted and nothing
    // detected, yet the data folder spelling is still found.
    tn::test::makeDeepTree(dir / "deep");
    const InstallReport r = inspectGameFolder(dir.path());
    EXPECT_EQ(r.decodeFailures, 1u);
    EXPECT_EQ(r.fileCount, 0u);
    EXPECT_FALSE(r.detected);
    EXPECT_EQ(r.datasName, "Datas");
    tn::test::removeDeepTree(dir / "deep");
}

}  // namespace
}  // namespace tovrin
