// The Games page: the usable rule, the status texts of checked folders (made
// with the PE and container writers), a slow check of an old folder that must
// not overwrite the new one's status, and the cards kept in step with Play's
// choice.
#include "app/game_status.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>
#include <future>

#include "gamefiles/inventory.h"
#include "launcher_access.h"
#include "support/game_folder.h"
#include "support/tools.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using tn::test::BzeForm;
using tn::test::GameFolder;
using tn::test::IsolatedHome;
using tn::test::TempDir;

// Tests the Games page and the usable() rule behind its status texts. usable needs a report
// detected for the asked game slot, with an executable, a data directory name and no decode
// failures. Games writes two game folders and a digest table for both; its inspector is put into
// the window through LauncherTest. refreshGames shows "Checking …" at once for each set root,
// settle waits for the result to be shown, and a result from a check replaced by a later refresh
// is dropped. Clicking a card and choosing in the Play combo keep each other in step.
TEST(GameStatus, UsableNeedsEveryCondition) {
    InstallReport good;
    good.detected = true;
    good.game = 1;
    good.exe = "RK.EXE";
    good.datasName = "DATAS";
    EXPECT_TRUE(usable(good, 1));
    EXPECT_FALSE(usable(good, 0));  // the other slot

    struct Case {
        const char* name;
        void (*spoil)(InstallReport&);
    };
    // Each case spoils exactly one field of a copy of good, so each false result shows that this
    // field alone is required.
    const Case cases[] = {
        {"not detected", [](InstallReport& r) { r.detected = false; }},
        {"other game", [](InstallReport& r) { r.game = 0; }},
        {"no executable", [](InstallReport& r) { r.exe.clear(); }},
        {"no Datas", [](InstallReport& r) { r.datasName.clear(); }},
        {"a decode failure", [](InstallReport& r) { r.decodeFailures = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallReport r = good;
        c.spoil(r);
        EXPECT_FALSE(usable(r, 1));
    }
}

// Finds the game's group box by its title and returns its label named status, or nullptr when no
// box matches. The titles are indexed by game slot. "&&" is Qt's escaped ampersand in a box title,
// so the second title displays with a single &.
QLabel* statusOf(Launcher& w, int game) {
    const char* titles[] = {"Lepo Hopkin: Orlimar", "Lepo Hopkin && Vork: Rakhavel"};
    for (QGroupBox* box : w.findChildren<QGroupBox*>())
        if (box->title() == titles[game])
            return box->findChild<QLabel*>(QStringLiteral("status"));
    return nullptr;
}

// Same search as statusOf, for the group's tool button named card.
QToolButton* cardOf(Launcher& w, int game) {
    const char* titles[] = {"Lepo Hopkin: Orlimar", "Lepo Hopkin && Vork: Rakhavel"};
    for (QGroupBox* box : w.findChildren<QGroupBox*>())
        if (box->title() == titles[game])
            return box->findChild<QToolButton*>(QStringLiteral("card"));
    return nullptr;
}

// Two fixture games whose executables differ, and a release table that knows
// both, as the real table knows the games' released executables.
struct Games {
    TempDir dir;
    fs::path orl = dir / "orl";
    fs::path rk = dir / "rk";
    std::vector<KnownDigest> table;

    Games() {
        GameFolder{}.write(orl);
        // The second folder uses the other container form, its own executable name and its own
        // fill. Its digest therefore differs from the first, and the table can tell the two games
        // apart.
        GameFolder{.form = BzeForm::RkPlain, .exeName = "RK.EXE", .exe = {.fill = 0x5a}}.write(rk);
        // Each entry ties the SHA-256 of a written executable to a game slot and a release name.
        // The Ready status later prints that name in parentheses.
        table = {
            {DigestKind::Sha256, tn::test::sha256sumOf(orl / "GAME.EXE"), 0, "Orl 1.6"},
            {DigestKind::Sha256, tn::test::sha256sumOf(rk / "RK.EXE"), 1, "RK EN ISO, unknown patch level"}};
    }
    std::function<InstallReport(const fs::path&)> inspector() const {
        // The lambda captures its own copy of the table, so the inspector stays usable after this
        // Games object is gone.
        return [t = table](const fs::path& root) { return inspectGameFolder(root, t); };
    }
};

TEST(GamesPage, StatusOfEachKindOfFolder) {
    IsolatedHome home;
    Games games;
    struct Case {
        const char* name;
        std::optional<GameFolder> folder;  // none: the folder does not exist
        const char* reportLine;            // a line of the report that says why
    };
    const Case cases[] = {
        {"other game", GameFolder{.form = BzeForm::RkPlain, .exeName = "RK.EXE", .exe = {.fill = 0x5a}},
         "  game: Lepo Hopkin & Vork: Rakhavel\n"},
        {"one corrupt container", GameFolder{.corruptContainer = true}, "decode failures: 1\n"},
        {"no executable", GameFolder{.executable = false}, "  executable: not found (unknown version)\n"},
        {"missing folder", std::nullopt, "  game: not detected\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder named after the case. The missing-folder case never writes its
        // folder.
        const fs::path folder = games.dir / c.name;
        if (c.folder)
            c.folder->write(folder);
        Launcher window;
        LauncherTest t(window);
        t.settings().orlRoot = folder;
        // An empty rkRoot keeps the second slot out of the check, so it shows the Not imported
        // text.
        t.settings().rkRoot.clear();
        t.inspector() = games.inspector();
        window.refreshGames();
        // Before settle, the check has not been delivered yet, and the status names the path being
        // checked.
        EXPECT_EQ(statusOf(window, 0)->text().toStdString(), "Checking " + folder.string() + " \u2026");
        EXPECT_EQ(statusOf(window, 1)->text(), "Not imported. Run the import wizard.");
        t.settle();
        // A newline is appended so that a report line at the very end still matches a pattern
        // ending in a newline.
        const std::string text = statusOf(window, 0)->text().toStdString() + "\n";
        EXPECT_TRUE(text.starts_with("PROBLEM: re-run the import wizard.\n" + folder.string() + "\n"))
            << text;
        EXPECT_NE(text.find(c.reportLine), std::string::npos) << text;
    }

    Launcher window;
    LauncherTest t(window);
    t.settings().orlRoot = games.orl;
    t.settings().rkRoot = games.rk;
    t.inspector() = games.inspector();
    window.refreshGames();
    t.settle();
    // The whole text once, built by hand: no white space after the last line.
    EXPECT_EQ(statusOf(window, 0)->text().toStdString(),
              "Ready.\n" + games.orl.string() +
                  "\n  game: Lepo Hopkin: Orlimar\n"
                  "  executable: GAME.EXE (Orl 1.6)\n"
                  "  exe SHA-256: " +
                  games.table[0].digest +
                  "\n"
                  "  files: 2 (0.0 MiB), BZE levels: 1, decode failures: 0\n"
                  "  data directory: Datas");
    EXPECT_TRUE(
        statusOf(window, 1)->text().startsWith("Ready.\n" + QString::fromStdString(games.rk.string())));
    // The status label is plain text, so markup characters in paths or report lines show as typed.
    EXPECT_EQ(statusOf(window, 0)->textFormat(), Qt::PlainText);
}

TEST(GamesPage, NoRootsStartNoCheck) {
    IsolatedHome home;
    Launcher window;
    LauncherTest t(window);
    EXPECT_EQ(statusOf(window, 0)->text(), "Not imported. Run the import wizard.");
    EXPECT_EQ(statusOf(window, 1)->text(), "Not imported. Run the import wizard.");
    // With neither root set, refreshGames starts nothing, so the window holds no future watcher.
    EXPECT_TRUE(window.findChildren<QFutureWatcherBase*>().isEmpty());
}

// After a new folder is set, the check of the old one may end last: it must
// not replace the new folder's status. The old check is held on a latch until
// the new result is shown; no timing is involved.
TEST(GamesPage, OlderCheckFinishingLastIsDropped) {
    IsolatedHome home;
    Games games;
    std::promise<void> release;
    std::shared_future<void> latch = release.get_future().share();

    Launcher window;
    LauncherTest t(window);
    const auto plain = games.inspector();
    const fs::path held = games.orl;
    // A check of the held folder blocks on the latch, while any other folder is inspected at once.
    t.inspector() = [plain, held, latch](const fs::path& root) {
        if (root == held)
            latch.wait();
        return plain(root);
    };
    t.settings().orlRoot = games.orl;  // usable: its late result would read "Ready."
    window.refreshGames();
    t.settings().orlRoot = games.dir / "nothing here";
    window.refreshGames();
    // Waits for the second check's PROBLEM text. The first check is still blocked on the latch at
    // this point.
    LauncherTest::waitUntil([&] { return statusOf(window, 0)->text().startsWith("PROBLEM"); });

    // Releasing the latch lets the old check finish last. Its "Ready." result must be discarded.
    release.set_value();
    t.settle();  // the held check has ended and its handler has run
    const std::string text = statusOf(window, 0)->text().toStdString();
    EXPECT_TRUE(
        text.starts_with("PROBLEM: re-run the import wizard.\n" + (games.dir / "nothing here").string()))
        << text;

    // An emptied root wins over a check still under way, too.
    std::promise<void> release2;
    // The first promise has already been set, so a new promise and a new latch are needed for the
    // second round.
    latch = release2.get_future().share();
    t.inspector() = [plain, held, latch](const fs::path& root) {
        if (root == held)
            latch.wait();
        return plain(root);
    };
    t.settings().orlRoot = games.orl;
    window.refreshGames();
    // Clearing the root and refreshing again replaces the held check without starting a new one.
    t.settings().orlRoot.clear();
    window.refreshGames();
    release2.set_value();
    t.settle();
    EXPECT_EQ(statusOf(window, 0)->text(), "Not imported. Run the import wizard.");
}

TEST(GamesPage, ExceptionInTheCheckBecomesItsStatus) {
    IsolatedHome home;
    Launcher window;
    LauncherTest t(window);
    // The exception's message becomes the status after the "check failed:" prefix, with its markup
    // characters unchanged.
    t.inspector() = [](const fs::path&) -> InstallReport { throw std::runtime_error("disk <gone>"); };
    t.settings().rkRoot = "/somewhere";
    window.refreshGames();
    t.settle();
    EXPECT_EQ(statusOf(window, 1)->text(), "PROBLEM: re-run the import wizard.\ncheck failed: disk <gone>");
}

TEST(GamesPage, CardsFollowThePlayChoice) {
    IsolatedHome home;
    Launcher window;
    auto* combo = window.findChild<QComboBox*>();
    QToolButton* first = cardOf(window, 0);
    QToolButton* second = cardOf(window, 1);
    ASSERT_TRUE(combo && first && second);
    EXPECT_EQ(first->text(), "Orlimar");
    EXPECT_EQ(second->text(), "Rakhavel");
    EXPECT_EQ(first->toolTip(), "Play starts Lepo Hopkin: Orlimar");
    EXPECT_EQ(second->toolTip(), "Play starts Lepo Hopkin & Vork: Rakhavel");
    // Combo index 0 means no game is chosen. Indices 1 and 2 choose the first and the second
    // card's game.
    EXPECT_EQ(combo->currentIndex(), 0);

    struct Step {
        const char* action;
        int combo;
        bool first, second;
    };
    // Clicking the checked card clears the choice back to 0, and clicking the other card moves it.
    // Choosing in the combo checks the matching card, and choosing 0 unchecks both.
    const Step steps[] = {
        {"click first", 1, true, false}, {"click first", 0, false, false}, {"click second", 2, false, true},
        {"click first", 1, true, false}, {"choose 2", 2, false, true},     {"click second", 0, false, false},
        {"choose 1", 1, true, false},    {"choose 0", 0, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.action);
        const std::string a = s.action;
        if (a == "click first")
            first->click();
        else if (a == "click second")
            second->click();
        else
            combo->setCurrentIndex(a.back() - '0');
        EXPECT_EQ(combo->currentIndex(), s.combo);
        EXPECT_EQ(first->isChecked(), s.first);
        EXPECT_EQ(second->isChecked(), s.second);
    }
}

}  // namespace
}  // namespace tovrin
