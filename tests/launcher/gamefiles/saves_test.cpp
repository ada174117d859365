/*
 * Tests the launcher's save-folder functions: where saves and settings live, how backup folders
 * are named, and how saves are backed up, listed and restored. Each test builds its saves with
 * makeSaves under an isolated home or temporary folder, calls the functions directly, and checks
 * copies against their sources with diffSaveTrees. Backups are plain folders named by UTC time.
 * Restores back up the current saves before replacing them.
 */
#include "gamefiles/saves.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <set>
#include <thread>

#include "support/deep_tree.h"
#include "support/tools.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using tn::test::IsolatedHome;
using tn::test::readText;
using tn::test::TempDir;
using tn::test::writeText;

// Returns "" when the trees match, so EXPECT_EQ against "" prints diff's output on failure;
// --no-dereference compares links as links instead of following them, and 2>&1 keeps diff's errors
// in that output.
std::string diffSaveTrees(const fs::path& a, const fs::path& b) {
    const auto r = tn::test::runCommand("diff -r --no-dereference " + tn::test::shellQuote(a.string()) + " " +
                                        tn::test::shellQuote(b.string()) + " 2>&1");
    return r.exitCode == 0 ? "" : "differs: " + r.out;
}

// The tag goes into slot1.sav so a test can tell which copy of the saves it is reading, and
// orl/slot2.sav makes the copy recurse into a subfolder.
void makeSaves(const fs::path& saves, const char* tag = "1") {
    writeText(saves / "slot1.sav", std::string("progress ") + tag);
    writeText(saves / "orl/slot2.sav", "more");
}

// The saves folder ignores a relative XDG_DATA_HOME and falls back to the home default, while an
// absolute XDG_CONFIG_HOME moves the settings file.
TEST(Saves, FoldersUnderTheUserHome) {
    IsolatedHome home;
    EXPECT_EQ(savesDir(), home.home() / ".local/share/tovrin/saves");
    EXPECT_EQ(settingsPath(), home.home() / ".config/tovrin/settings.ini");
    tn::test::ScopedEnv env{{"XDG_DATA_HOME", "relative/data"}, {"XDG_CONFIG_HOME", "/cfg"}};
    EXPECT_EQ(savesDir(), home.home() / ".local/share/tovrin/saves");
    EXPECT_EQ(settingsPath(), fs::path("/cfg/tovrin/settings.ini"));
    // Asking for the paths creates no folders.
    EXPECT_FALSE(fs::exists(home.home() / ".local"));
}

TEST(Saves, NameFormats) {
    // 2026-03-14 09:30:05 UTC
    const std::time_t t = 1773480605;
    // A count of 1 adds no suffix; from 2 on, "-N" goes after the tag, so tag "-before-restore"
    // with count 3 ends in "-before-restore-3".
    EXPECT_EQ(backupName(t, "", 1), "20260314-093005Z");
    EXPECT_EQ(backupName(t, "", 2), "20260314-093005Z-2");
    EXPECT_EQ(backupName(t, "-before-restore", 1), "20260314-093005Z-before-restore");
    EXPECT_EQ(backupName(t, "-before-restore", 3), "20260314-093005Z-before-restore-3");
}

// A missing folder, an empty folder and a plain file each count as having no saves.
TEST(Saves, NothingToBackUp) {
    IsolatedHome home;
    const fs::path b = home.home() / "backups";
    fs::create_directories(home.home() / "empty");
    writeText(home.home() / "file", "x");
    for (const char* s : {"missing", "empty", "file"}) {
        const fs::path saves = home.home() / s;
        EXPECT_EQ(backupSaves(saves, b, nullptr, ""), "no saves in " + saves.string());
    }
    // When there is nothing to back up, the backups folder is not created either.
    EXPECT_FALSE(fs::exists(b));
}

// Names are the UTC time whatever the local zone is.
TEST(Saves, BackupNamedByUtcTime) {
    IsolatedHome home;
    // A zone far from UTC makes a name built from local time differ from the UTC one, and tzset
    // makes the C library reread TZ.
    tn::test::ScopedEnv tz{{"TZ", "Asia/Tokyo"}};
    ::tzset();
    const fs::path saves = home.home() / "saves";
    makeSaves(saves);
    // The date format matches the backup name, and the first 16 characters cut the trailing
    // newline, e.g. "20260314-093005Z".
    auto utcNow = [] { return tn::test::runCommand("date -u +%Y%m%d-%H%M%SZ").out.substr(0, 16); };
    const std::string before = utcNow();
    fs::path created;
    ASSERT_EQ(backupSaves(saves, home.home() / "backups", &created, ""), "");
    const std::string after = utcNow();
    const std::string name = created.filename().string();
    // The backup ran between the two clock readings, so its name must equal one of them.
    EXPECT_TRUE(name == before || name == after) << name << " not in [" << before << ", " << after << "]";
    EXPECT_EQ(created.parent_path(), home.home() / "backups");
    EXPECT_EQ(diffSaveTrees(saves, created), "");
    // Unsets TZ and rereads it so later tests see the process's usual zone.
    tz.set("TZ", std::nullopt);
    ::tzset();
}

TEST(Saves, BackupsInOneSecondGetNumbers) {
    IsolatedHome home;
    const fs::path saves = home.home() / "saves";
    makeSaves(saves);
    bool sameSecond = false;
    // Each attempt uses a fresh backups folder so its numbering starts again from the bare
    // timestamp.
    for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
        const fs::path b = home.home() / fmt::format("backups{}", attempt);
        std::vector<std::string> names;
        for (int i = 0; i < 3; ++i) {
            fs::path created;
            ASSERT_EQ(backupSaves(saves, b, &created, ""), "");
            names.push_back(created.filename().string());
        }
        // The clock may tick between any two backups: a third name that
        // does not begin with the first one's second means try again.
        sameSecond = names[1] == names[0] + "-2" && names[2].starts_with(names[0]);
        if (!sameSecond)
            continue;
        // Within one second, the third backup takes the next free number after "-2".
        EXPECT_EQ(names[2], names[0] + "-3");
    }
    EXPECT_TRUE(sameSecond);
}

// Backups started at the same moment each claim a folder of their own.
TEST(Saves, ConcurrentBackupsNeverShareAFolder) {
    IsolatedHome home;
    const fs::path saves = home.home() / "saves";
    makeSaves(saves);
    const fs::path b = home.home() / "backups";
    constexpr int kThreads = 8;
    std::vector<fs::path> created(kThreads);
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { results[i] = backupSaves(saves, b, &created[i], ""); });
    for (auto& t : threads)
        t.join();
    std::set<fs::path> distinct;
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], "");
        distinct.insert(created[i]);
        EXPECT_EQ(diffSaveTrees(saves, created[i]), "");
    }
    // Eight distinct paths means no two calls returned the same folder.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
    // Every claimed folder holds a complete backup that listBackups counts.
    EXPECT_EQ(listBackups(b).size(), static_cast<std::size_t>(kThreads));
}

TEST(Saves, FailedBackupLeavesNothing) {
    IsolatedHome home;
    const fs::path saves = home.home() / "saves";
    makeSaves(saves);
    writeText(home.home() / "notafolder", "x");
    // A regular file where the backups folder should be gives the system error text after "backup
    // failed: ".
    const std::string m = backupSaves(saves, home.home() / "notafolder", nullptr, "");
    EXPECT_EQ(m, "backup failed: Not a directory");

    // A tree too deep for its path names makes the copy fail partway.
    tn::test::makeDeepTree(saves / "deep");
    const fs::path b = home.home() / "backups";
    EXPECT_EQ(backupSaves(saves, b, nullptr, ""), "backup failed: File name too long");
    EXPECT_TRUE(listBackups(b).empty());
    // is_empty would throw on a missing path, so the backups folder exists but holds no partial
    // backup.
    EXPECT_TRUE(fs::is_empty(b));
    tn::test::removeDeepTree(saves / "deep");
}

TEST(Saves, ListNewestFirst) {
    TempDir dir;
    // A missing backups folder lists as empty, not as an error.
    EXPECT_TRUE(listBackups(dir / "missing").empty());
    for (const char* n :
         {"20251231-235959Z", "20260101-000000Z", "20260101-000000Z-2", "20260101-000000Z-before-restore"})
        fs::create_directories(dir / n);
    // A regular file with a backup-like name is not listed.
    writeText(dir / "20990101-000000Z", "a file");
    // A link to a backup folder is listed under its own name.
    fs::create_directory_symlink(dir / "20251231-235959Z", dir / "20270101-000000Z");
    // Newest first is descending name order: "-before-restore" sorts above "-2" because 'b' is
    // above '2', and both sort above the bare timestamp they extend.
    const std::vector<fs::path> expected = {dir / "20270101-000000Z", dir / "20260101-000000Z-before-restore",
                                            dir / "20260101-000000Z-2", dir / "20260101-000000Z",
                                            dir / "20251231-235959Z"};
    EXPECT_EQ(listBackups(dir.path()), expected);
}

TEST(Saves, RestoreBacksUpTheCurrentSavesFirst) {
    IsolatedHome home;
    const fs::path saves = home.home() / "saves";
    const fs::path b = home.home() / "backups";
    makeSaves(saves, "old");
    fs::path kept;
    ASSERT_EQ(backupSaves(saves, b, &kept, ""), "");
    writeText(saves / "slot1.sav", "newer");
    writeText(saves / "extra.sav", "extra");

    EXPECT_EQ(restoreBackup(kept, saves, b), "");
    // The restored saves match the backup exactly, so extra.sav, absent from the backup, is gone.
    EXPECT_EQ(diffSaveTrees(kept, saves), "");
    // Restore leaves no working folders beside the saves.
    EXPECT_FALSE(fs::exists(home.home() / "saves.partial"));
    EXPECT_FALSE(fs::exists(home.home() / "saves.old"));
    const auto list = listBackups(b);
    ASSERT_EQ(list.size(), 2u);
    const std::string first = list[0].filename().string();
    // The newest backup is the automatic one taken just before the restore, and it holds the
    // edited saves.
    EXPECT_NE(first.find("Z-before-restore"), std::string::npos) << first;
    EXPECT_EQ(readText(list[0] / "slot1.sav"), "newer");
    EXPECT_EQ(readText(list[0] / "extra.sav"), "extra");
}

TEST(Saves, RestoreWithoutSavesAndRefusals) {
    IsolatedHome home;
    const fs::path b = home.home() / "backups";
    makeSaves(b / "20260101-000000Z");
    writeText(b / "note.txt", "x");
    // The saves' parent folder does not exist yet; the restore creates it.
    const fs::path saves = home.home() / "data/saves";

    EXPECT_EQ(restoreBackup(b / "note.txt", saves, b), (b / "note.txt").string() + " is not a backup");
    EXPECT_EQ(restoreBackup(b / "missing", saves, b), (b / "missing").string() + " is not a backup");

    EXPECT_EQ(restoreBackup(b / "20260101-000000Z", saves, b), "");
    EXPECT_EQ(diffSaveTrees(b / "20260101-000000Z", saves), "");
    EXPECT_EQ(listBackups(b).size(), 1u);  // no "-before-restore" backup of nothing

    // Restoring an empty backup over saves is allowed (after backing them up).
    fs::create_directories(b / "20250101-000000Z");
    EXPECT_EQ(restoreBackup(b / "20250101-000000Z", saves, b), "");
    EXPECT_TRUE(fs::is_directory(saves));
    EXPECT_TRUE(fs::is_empty(saves));
    // The original, the empty backup, and the before-restore copy of the saves it replaced.
    EXPECT_EQ(listBackups(b).size(), 3u);
}

// Links are never followed out of the saves folder, and loops do not hang.
TEST(Saves, SymbolicLinksInSaves) {
    IsolatedHome home;
    TempDir outside;
    writeText(outside / "secret.txt", "secret");
    const fs::path saves = home.home() / "saves";
    makeSaves(saves);
    // A relative link that stays inside saves is copied as a regular file holding its target's
    // contents.
    fs::create_symlink("slot1.sav", saves / "alias.sav");
    fs::create_symlink(outside / "secret.txt", saves / "escape.txt");
    fs::create_directory_symlink(outside.path(), saves / "escapedir");
    // A link back to saves itself stays inside the tree, so it is kept as a link without a note,
    // and the walk does not loop through it.
    fs::create_directory_symlink("..", saves / "orl/up");
    fs::create_symlink("nowhere", saves / "dangling");
    // mkfifo returns 0 on success.
    ASSERT_EQ(::mkfifo((saves / "pipe").c_str(), 0644), 0);  // never opened, so never blocks
    std::vector<std::string> notes;
    fs::path created;
    ASSERT_EQ(backupSaves(saves, home.home() / "backups", &created, "", &notes), "");

    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(created / "alias.sav")));
    EXPECT_EQ(readText(created / "alias.sav"), "progress 1");
    EXPECT_EQ(fs::read_symlink(created / "escape.txt"), outside / "secret.txt");
    EXPECT_EQ(fs::read_symlink(created / "escapedir"), outside.path());
    EXPECT_EQ(fs::read_symlink(created / "orl/up"), "..");
    EXPECT_EQ(fs::read_symlink(created / "dangling"), "nowhere");
    // Sorted because the order of the notes follows the walk, which the test does not fix.
    std::sort(notes.begin(), notes.end());
    const std::string tail = ": symbolic link to a place outside " + saves.string() + ", kept as a link";
    EXPECT_EQ(notes, (std::vector<std::string>{
                         (saves / "dangling").string() + ": dangling symbolic link, kept as a link",
                         (saves / "escape.txt").string() + tail, (saves / "escapedir").string() + tail,
                         (saves / "pipe").string() + ": not a file or folder, not copied"}));
    // symlink_status checks the name itself, so a pipe copied under it would be found.
    EXPECT_FALSE(fs::exists(fs::symlink_status(created / "pipe")));

    // Restoring gives the links back as links.
    ASSERT_EQ(restoreBackup(created, saves, home.home() / "backups"), "");
    EXPECT_EQ(fs::read_symlink(saves / "escape.txt"), outside / "secret.txt");
    EXPECT_EQ(readText(saves / "alias.sav"), "progress 1");
}

// An earlier restore stopped between the swap's two renames: the saves folder
// is missing and "<saves>.old" holds the latest saves. They are put back and
// backed up before the restore replaces them.
TEST(Saves, RestoreAfterAnInterruptedSwapKeepsTheLatestSaves) {
    IsolatedHome home;
    const fs::path saves = home.home() / "saves";
    const fs::path b = home.home() / "backups";
    makeSaves(b / "20260101-000000Z", "old");
    // A leftover "<saves>.old" holding "latest" stands in the state the comment above describes.
    makeSaves(home.home() / "saves.old", "latest");

    ASSERT_EQ(restoreBackup(b / "20260101-000000Z", saves, b), "");
    EXPECT_EQ(diffSaveTrees(b / "20260101-000000Z", saves), "");
    // The leftover folder is used up, not left beside the restored saves.
    EXPECT_FALSE(fs::exists(home.home() / "saves.old"));
    const auto list = listBackups(b);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list[0].filename().string().find("Z-before-restore"), std::string::npos) << list[0];
    // The before-restore backup holds the recovered latest saves, not an empty folder.
    EXPECT_EQ(readText(list[0] / "slot1.sav"), "progress latest");
}

}  // namespace
}  // namespace tovrin
