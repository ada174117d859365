/*
 * Tests copyGameData and moveIntoPlace. copyGameData copies a game's data folder into a
 * destination through a staging sibling "<dest>.partial", then swaps it in, parking the previous
 * copy as "<dest>.old". makeGame builds a source tree and runs inspectGameFolder, so each test
 * starts from the InstallReport that copyGameData takes as input. diffTrees then compares the
 * copied tree with the source using the system diff. The cases cover progress calls, destinations
 * refused because the swap would move or clear the original data, cancellation, empty sources,
 * read-only files and links, and the rule that an interrupted swap is put back before anything
 * else happens.
 */
#include "gamefiles/game_copy.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "support/tools.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using tn::test::TempDir;
using tn::test::writeBytes;
using tn::test::writeText;

// Returns an empty string when `diff -r` exits with 0, otherwise "differs: " followed by diff's
// merged output, so an EXPECT_EQ against "" prints the differences when it fails.
std::string diffTrees(const fs::path& a, const fs::path& b) {
    tn::test::requireTool("diff");
    const auto r = tn::test::runCommand("diff -r " + tn::test::shellQuote(a.string()) + " " +
                                        tn::test::shellQuote(b.string()) + " 2>&1");
    return r.exitCode == 0 ? "" : "differs: " + r.out;
}

// A game folder whose data folder is spelled `datas`, holding random files.
InstallReport makeGame(const fs::path& game, const char* datas = "DATAS", int files = 12) {
    // The generator is seeded with the file count, so the same call writes the same bytes each
    // time; sizes are drawn from 0 to 40000, so a zero-length file can occur.
    std::mt19937 rng(static_cast<unsigned>(files));
    for (int i = 0; i < files; ++i) {
        Bytes b(std::uniform_int_distribution<std::size_t>(0, 40000)(rng));
        for (auto& c : b)
            c = static_cast<std::uint8_t>(rng());
        // Files spread over three d folders and two sub folders, for example i = 5 gives
        // "d2/sub1/f5.bin", so the copy has nested folders to recreate.
        writeBytes(game / datas / fmt::format("d{}/sub{}/f{}.bin", i % 3, i % 2, i), b);
    }
    // A file outside the data folder, which the copied tree compared below must not contain.
    writeText(game / "GAME.EXE", "exe");
    InstallReport r = inspectGameFolder(game);
    // copyGameData reads from the folder named by datasName, so the report must carry the spelling
    // that was given.
    EXPECT_EQ(r.datasName, datas);
    return r;
}

// Shared cancel flag for the calls that never cancel; nothing sets it.
const std::atomic<bool> kNoCancel{false};

TEST(GameCopy, CopiesIntoDatasWithProgress) {
    TempDir tmp;
    const InstallReport r = makeGame(tmp / "game");
    const fs::path dest = tmp / "data/orl";
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    // An empty message means the copy succeeded.
    EXPECT_EQ(copyGameData(
                  r, dest, [&](std::uint64_t d, std::uint64_t t) { calls.emplace_back(d, t); }, kNoCancel),
              "");
    // The copy lands under "Datas" even though the source spells it "DATAS".
    EXPECT_EQ(diffTrees(tmp / "game/DATAS", dest / "Datas"), "");
    // One progress call per copied file: twelve files give twelve calls.
    ASSERT_EQ(calls.size(), 12u);
    std::uint64_t total = 0;
    // The expected total is the sum of the source's regular file sizes.
    for (const auto& e : fs::recursive_directory_iterator(tmp / "game/DATAS"))
        if (e.is_regular_file())
            total += e.file_size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Every call reports the same total, the done count never decreases, and the last call
        // reaches the total.
        EXPECT_EQ(calls[i].second, total);
        if (i > 0) {
            EXPECT_GE(calls[i].first, calls[i - 1].first);
        }
    }
    EXPECT_EQ(calls.back().first, total);
    // After a successful copy neither the staging folder nor the parked previous copy is left
    // behind.
    EXPECT_FALSE(fs::exists(tmp / "data/orl.partial"));
    EXPECT_FALSE(fs::exists(tmp / "data/orl.old"));

    // Again over the existing copy, with no progress callback: replaced whole.
    writeText(dest / "Datas/stale.txt", "old");
    // An empty std::function is accepted in place of the progress callback.
    EXPECT_EQ(copyGameData(r, dest, {}, kNoCancel), "");
    EXPECT_EQ(diffTrees(tmp / "game/DATAS", dest / "Datas"), "");
    EXPECT_FALSE(fs::exists(tmp / "data/orl.old"));
}

TEST(GameCopy, RefusedSourcesAndDestinations) {
    TempDir tmp;
    const InstallReport r = makeGame(tmp / "game", "Datas", 2);
    InstallReport noDatas = r;
    // With no data folder name the copy is refused before any path is opened.
    noDatas.datasName.clear();
    EXPECT_EQ(copyGameData(noDatas, tmp / "d", {}, kNoCancel), "source has no Datas/ directory");
    InstallReport gone = r;
    gone.folder = tmp / "nowhere";
    // The error names the data folder under the missing game folder, using the report's "Datas"
    // spelling.
    EXPECT_EQ(copyGameData(gone, tmp / "d", {}, kNoCancel),
              "cannot open " + (tmp / "nowhere/Datas").string());

    // The game folder itself, a path inside its data folder, and a path that reaches back into the
    // game folder through ".." are all refused, so the check looks through "..".
    for (const fs::path& inside : {tmp / "game", tmp / "game/Datas/x", tmp / "game/../game/new"})
        EXPECT_EQ(copyGameData(r, inside, {}, kNoCancel), "destination is inside the original install")
            << inside;
    // The game folder inside the destination, or inside what the swap clears.
    EXPECT_EQ(copyGameData(r, tmp.path(), {}, kNoCancel), kInstallInsideDestination);
    TempDir tmp2;
    // The game lies inside "orl.old", the name the swap for "orl" parks the previous copy under or
    // clears.
    const InstallReport inOld = makeGame(tmp2 / "orl.old/game", "Datas", 2);
    EXPECT_EQ(copyGameData(inOld, tmp2 / "orl", {}, kNoCancel), kInstallInsideDestination);
    // The game folder is itself "rk.partial", the staging name for "rk".
    const InstallReport inPartial = makeGame(tmp2 / "rk.partial", "Datas", 2);
    EXPECT_EQ(copyGameData(inPartial, tmp2 / "rk", {}, kNoCancel), kInstallInsideDestination);
    // Both refused sources are still in place afterwards.
    EXPECT_TRUE(fs::exists(tmp2 / "orl.old/game/Datas"));
    EXPECT_TRUE(fs::exists(tmp2 / "rk.partial/Datas"));

    // A sibling is fine.
    EXPECT_EQ(copyGameData(r, tmp / "game-copy", {}, kNoCancel), "");
}

// "Datas" may be a link to a data folder elsewhere: a destination at, around or
// inside that folder (or one whose ".partial"/".old" sibling is it) would have
// the swap move or clear the original data, so it is refused like the game
// folder itself, and the original stays as it was.
TEST(GameCopy, DestinationsAroundALinkedDataFolder) {
    TempDir tmp;
    const fs::path data = tmp / "disc/orl-data";
    writeText(data / "bze/L01A.bze", "level");
    fs::create_directories(tmp / "game");
    // Datas is a directory link to a data folder outside the game folder.
    fs::create_directory_symlink(data, tmp / "game/Datas");
    const InstallReport r = inspectGameFolder(tmp / "game");
    ASSERT_EQ(r.datasName, "Datas");

    struct Case {
        fs::path dest;
        std::string error;
    };
    const std::string inside = "destination is inside the original install";
    // The first three targets lie at or inside the linked data folder; the fourth contains it and
    // gets the other message.
    const Case cases[] = {
        {data, inside},
        {data / "bze", inside},
        {data / "new/orl", inside},
        {tmp / "disc", kInstallInsideDestination},
    };
    // Destinations whose staging or previous sibling is the data folder.
    fs::create_directories(tmp / "pair");
    // These folders act as the linked data folders of game2 and game3, and are also the ".partial"
    // and ".old" siblings of "pair/rk" and "pair/orl".
    const fs::path partialData = tmp / "pair/rk.partial";
    const fs::path oldData = tmp / "pair/orl.old";
    for (const fs::path& d : {partialData, oldData})
        writeText(d / "keep.txt", "original");
    fs::create_directories(tmp / "game2");
    fs::create_directory_symlink(partialData, tmp / "game2/Datas");
    fs::create_directories(tmp / "game3");
    fs::create_directory_symlink(oldData, tmp / "game3/Datas");

    for (const Case& c : cases) {
        EXPECT_EQ(copyGameData(r, c.dest, {}, kNoCancel), c.error) << c.dest;
        // After each refusal the level file still holds its original content.
        EXPECT_EQ(tn::test::readText(data / "bze/L01A.bze"), "level") << c.dest;
    }
    EXPECT_EQ(copyGameData(inspectGameFolder(tmp / "game2"), tmp / "pair/rk", {}, kNoCancel),
              kInstallInsideDestination);
    EXPECT_EQ(copyGameData(inspectGameFolder(tmp / "game3"), tmp / "pair/orl", {}, kNoCancel),
              kInstallInsideDestination);
    for (const fs::path& d : {partialData, oldData})
        EXPECT_EQ(tn::test::readText(d / "keep.txt"), "original") << d;
    // The link in the game folder still resolves to a directory.
    EXPECT_TRUE(fs::is_directory(tmp / "game/Datas"));

    // Beside the data folder is fine.
    EXPECT_EQ(copyGameData(r, tmp / "disc/copy", {}, kNoCancel), "");
    // The copy reads through the link: the level file from the linked folder appears under the
    // destination's Datas.
    EXPECT_EQ(tn::test::readText(tmp / "disc/copy/Datas/bze/L01A.bze"), "level");
}

TEST(GameCopy, CancelAfterAFileKeepsTheOldCopy) {
    TempDir tmp;
    const InstallReport r = makeGame(tmp / "game");
    const fs::path dest = tmp / "orl";
    writeText(dest / "Datas/previous.txt", "keep me");
    // The cancel is raised after the 1st, 5th and 11th of twelve files, covering early, middle and
    // next-to-last stops.
    for (int k : {1, 5, 11}) {
        std::atomic<bool> cancel{false};
        int files = 0;
        EXPECT_EQ(copyGameData(
                      r, dest,
                      [&](std::uint64_t, std::uint64_t) {
                          if (++files == k)
                              cancel = true;
                      },
                      cancel),
                  "cancelled");
        EXPECT_EQ(files, k);  // the cancel takes effect before the next file
        // The staging folder is removed on cancel.
        EXPECT_FALSE(fs::exists(tmp / "orl.partial"));
        EXPECT_EQ(tn::test::readText(dest / "Datas/previous.txt"), "keep me");
        // The destination still holds exactly Datas and Datas/previous.txt, two entries, so
        // nothing from the cancelled copy reached it.
        EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dest), {}), 2);
    }
}

TEST(GameCopy, EmptySourceNeverCostsTheExistingCopy) {
    TempDir tmp;
    fs::create_directories(tmp / "game/Datas");
    const InstallReport r = inspectGameFolder(tmp / "game");
    writeText(tmp / "orl/Datas/previous.txt", "keep me");
    // A data folder with no entries is refused with kEmptySource, and the existing copy is kept
    // untouched.
    EXPECT_EQ(copyGameData(r, tmp / "orl", {}, kNoCancel), kEmptySource);
    EXPECT_EQ(tn::test::readText(tmp / "orl/Datas/previous.txt"), "keep me");
    EXPECT_FALSE(fs::exists(tmp / "orl.partial"));

    // Empty subfolders are content: they are copied as they are.
    fs::create_directories(tmp / "game/Datas/a/b");
    fs::create_directories(tmp / "game/Datas/c");
    EXPECT_EQ(copyGameData(r, tmp / "orl", {}, kNoCancel), "");
    EXPECT_EQ(diffTrees(tmp / "game/Datas", tmp / "orl/Datas"), "");
    EXPECT_TRUE(fs::is_directory(tmp / "orl/Datas/a/b"));
}

TEST(GameCopy, ReadOnlyFilesAndLinks) {
    TempDir tmp;
    TempDir outside;
    writeText(outside / "secret.txt", "secret");
    const fs::path d = tmp / "game/Datas";
    writeText(d / "ro.bin", "disc");
    // The source file is readable but not writable by its owner.
    fs::permissions(d / "ro.bin", fs::perms::owner_read | fs::perms::group_read);
    writeText(d / "sub/real.txt", "real");
    writeText(tmp / "game/Bin/shared.txt", "shared");
    fs::create_symlink("sub", d / "dirlink");
    fs::create_symlink("sub/real.txt", d / "filelink.txt");
    fs::create_symlink("../Bin/shared.txt", d / "gamelink.txt");  // inside the game folder
    fs::create_symlink(outside / "secret.txt", d / "escape.txt");
    fs::create_symlink(outside.path(), d / "escapedir");
    const InstallReport r = inspectGameFolder(tmp / "game");
    std::vector<std::string> notes;
    ASSERT_EQ(copyGameData(r, tmp / "orl", {}, kNoCancel, &notes), "");
    const fs::path c = tmp / "orl/Datas";
    // The copy has owner write added while the group read bit is kept.
    EXPECT_TRUE((fs::status(c / "ro.bin").permissions() & fs::perms::owner_write) != fs::perms::none);
    EXPECT_TRUE((fs::status(c / "ro.bin").permissions() & fs::perms::group_read) != fs::perms::none);
    // A link to a folder inside the data folder becomes a real, empty directory: neither a link
    // nor a copy of sub's files.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(c / "dirlink")));
    EXPECT_TRUE(fs::is_empty(c / "dirlink"));
    // A link to a file becomes a regular file holding the target's bytes, also when the target is
    // elsewhere in the game folder.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c / "filelink.txt")));
    EXPECT_EQ(tn::test::readText(c / "filelink.txt"), "real");
    EXPECT_EQ(tn::test::readText(c / "gamelink.txt"), "shared");
    // Links that lead out of the game folder are left out, and each one adds a note through the
    // optional notes pointer.
    EXPECT_FALSE(fs::exists(fs::symlink_status(c / "escape.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(c / "escapedir")));
    // Sorted because the tests do not rely on the order in which notes are added.
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(
        notes,
        (std::vector<std::string>{
            "skipped " + (d / "escape.txt").string() + ": symbolic link to a place outside the game folder",
            "skipped " + (d / "escapedir").string() + ": symbolic link to a place outside the game folder",
        }));
}

TEST(MoveIntoPlace, SwapsAndPutsBackOnFailure) {
    TempDir tmp;
    const fs::path dest = tmp / "saves";
    writeText(dest / "old.txt", "old");
    writeText(tmp / "staging/new.txt", "new");
    // A successful swap renames staging to the destination and removes the previous contents,
    // leaving no ".old" and no staging folder.
    EXPECT_EQ(moveIntoPlace(tmp / "staging", dest), "");
    EXPECT_EQ(tn::test::readText(dest / "new.txt"), "new");
    EXPECT_FALSE(fs::exists(dest / "old.txt"));
    EXPECT_FALSE(fs::exists(tmp / "saves.old"));
    EXPECT_FALSE(fs::exists(tmp / "staging"));

    // No staging folder: nothing moves.
    EXPECT_EQ(moveIntoPlace(tmp / "missing", dest),
              "cannot move " + dest.string() + " into place: No such file or directory");
    EXPECT_EQ(tn::test::readText(dest / "new.txt"), "new");

    // The last rename fails (the staging folder went away with the old one):
    // the old folder is put back.
    writeText(dest / "inner/x.txt", "x");
    // Staging lies inside the destination, so parking the destination also moves staging away and
    // the second rename fails.
    const std::string message = moveIntoPlace(dest / "inner", dest);
    // Only the prefix is checked, since the system's error text after it is not fixed here.
    EXPECT_EQ(message.rfind("cannot move " + dest.string() + " into place: ", 0), 0u) << message;
    EXPECT_EQ(tn::test::readText(dest / "new.txt"), "new");
    EXPECT_EQ(tn::test::readText(dest / "inner/x.txt"), "x");
    EXPECT_FALSE(fs::exists(tmp / "saves.old"));
}

// A swap that stopped between its two renames left "<dest>.old" as the only
// copy: it is put back before anything is removed, even when the swap that
// follows cannot happen.
TEST(MoveIntoPlace, InterruptedSwapIsPutBackFirst) {
    TempDir tmp;
    const fs::path dest = tmp / "saves";
    // Only "saves.old" exists, the state a swap leaves when it stops after its first rename.
    writeText(tmp / "saves.old/slot1.sav", "only copy");
    // Even though this swap fails for lack of staging, "saves.old" has already been renamed back
    // to "saves".
    EXPECT_EQ(moveIntoPlace(tmp / "missing", dest),
              "cannot move " + dest.string() + " into place: No such file or directory");
    EXPECT_EQ(tn::test::readText(dest / "slot1.sav"), "only copy");
    EXPECT_FALSE(fs::exists(tmp / "saves.old"));

    // The same interrupted state again, now followed by a swap that can finish: the restored copy
    // is replaced and no ".old" remains.
    fs::rename(dest, tmp / "saves.old");
    writeText(tmp / "staging/slot1.sav", "new");
    EXPECT_EQ(moveIntoPlace(tmp / "staging", dest), "");
    EXPECT_EQ(tn::test::readText(dest / "slot1.sav"), "new");
    EXPECT_FALSE(fs::exists(tmp / "saves.old"));
}

}  // namespace
}  // namespace tovrin
