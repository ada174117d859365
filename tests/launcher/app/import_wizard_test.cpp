// The import wizard, driven through its buttons while it runs modally: the
// folders page's Next rule, the validation texts of each kind of folder, the
// roots written on Finish and kept on Cancel, the data copy with its progress,
// failure and cancel, and results of older runs that must not count. Game
// folders come from the PE and container writers; slow steps are held on
// latches, never timed.
#include "app/import_wizard.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QThreadPool>
#include <QTimer>
#include <QWizard>
#include <future>
#include <thread>

#include "data/folders.h"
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

// Drives the import wizard, which runImportWizard shows modally over a parent, from a zero-delay
// timer that fires once the modal loop runs. Page 0 holds the two folder fields, and page 1
// validates them through the tools' inspector off the GUI thread and shows a log. Page 2 chooses
// between using the folders in place and copying Datas into dataDir. The roots handed in change
// only on Finish, and only the newest validation or the copy actually made decides them. Tests
// swap in inspectors and copiers that hold a step on a promise. kRk describes the Rakhavel folder.
const GameFolder kRk{.form = BzeForm::RkPlain, .exeName = "RK.EXE", .exe = {.fill = 0x5a}};

// Two fixture games and a release table that knows both executables.
struct Games {
    TempDir dir;
    fs::path orl = dir / "orl";
    fs::path rk = dir / "rk";
    std::vector<KnownDigest> table;

    Games() {
        GameFolder{}.write(orl);
        kRk.write(rk);
        // Slot 0 is the first game and slot 1 the second. The release names are what the
        // validation log and reports print.
        table = {{DigestKind::Sha256, tn::test::sha256sumOf(orl / "GAME.EXE"), 0, "Orl 1.6"},
                 {DigestKind::Sha256, tn::test::sha256sumOf(rk / "RK.EXE"), 1, "RK EN ISO"}};
    }
    GameInspector inspector() const {
        return [t = table](const fs::path& root) { return inspectGameFolder(root, t); };
    }
    // Leaves the copier empty; the tests using these tools still find real copies of Datas in
    // dataDir.
    ImportTools tools() const { return ImportTools{inspector(), {}}; }
};

// Page ids follow the wizard's order: 0 is the folders page, 1 the validation page, 2 the install
// page.
FoldersPage* foldersPage(QWizard& w) {
    return qobject_cast<FoldersPage*>(w.page(0));
}
ValidatePage* validatePage(QWizard& w) {
    return qobject_cast<ValidatePage*>(w.page(1));
}
InstallPage* installPage(QWizard& w) {
    return qobject_cast<InstallPage*>(w.page(2));
}
// The slot-th line edit on the folders page: 0 for the first game, 1 for the second.
QLineEdit* field(QWizard& w, int slot) {
    return foldersPage(w)->findChildren<QLineEdit*>().at(slot);
}

// Presses a wizard button the way a user does: nothing happens while it is
// disabled.
void press(QWizard& w, QWizard::WizardButton which) {
    w.button(which)->click();
}

bool nextEnabled(QWizard& w) {
    return w.button(QWizard::NextButton)->isEnabled();
}

// Runs the wizard over a parent window and calls `drive` once it shows. A
// drive that stopped early (a failed assertion) still ends the wizard.
bool runWizard(fs::path& orlRoot, fs::path& rkRoot, const ImportTools& tools,
               const std::function<void(QWizard&)>& drive) {
    QWidget parent;
    bool driven = false;
    // The timer fires inside runImportWizard's modal loop, so the wizard already exists as a child
    // of parent. A failing ASSERT returns only from this lambda.
    QTimer::singleShot(0, &parent, [&] {
        QWizard* wizard = parent.findChild<QWizard*>();
        ASSERT_NE(wizard, nullptr);
        driven = true;
        drive(*wizard);
        if (wizard->isVisible())
            wizard->reject();
    });
    // Blocks until the wizard closes. It returns true only when Finish closed it, as the Finish
    // and Cancel cases check.
    const bool finished = runImportWizard(&parent, orlRoot, rkRoot, tools);
    EXPECT_TRUE(driven);
    return finished;
}

// Fills the two fields and moves to the validation page; true once its run
// has delivered (the log no longer reads "Scanning…").
bool validate(QWizard& w, const QString& first, const QString& second) {
    field(w, 0)->setText(first);
    field(w, 1)->setText(second);
    press(w, QWizard::NextButton);
    // Next leaves page 0 only when the page is complete. Otherwise there is no run to wait for,
    // and the call reports failure.
    if (w.currentId() != 1)
        return false;
    // runUntil keeps processing events until the log leaves the placeholder that the validation
    // page shows while its run is pending.
    return test::runUntil(
        [&] { return validatePage(w)->validationLog->toPlainText() != QStringLiteral("Scanning…"); });
}

QString q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// Every value the bar takes from now on, kept on the bar itself.
const std::vector<int>& barValues(QProgressBar* bar) {
    // Allocated on the heap so the returned reference outlives this call, and freed when the bar
    // is destroyed. Values the bar took before this call are not recorded.
    auto* seen = new std::vector<int>;
    QObject::connect(bar, &QObject::destroyed, [seen] { delete seen; });
    // Using bar as the context object ends the connection together with the bar.
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [seen](int v) { seen->push_back(v); });
    return *seen;
}

// Runs a shell command and expects exit code 0, printing its output on failure. Here it runs diff
// -r to compare directory trees.
void runOrFail(const std::string& command) {
    const tn::test::CommandResult r = tn::test::runCommand(command);
    EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.out;
}

TEST(ImportWizard, FoldersPageNeedsOneNonBlankField) {
    IsolatedHome home;
    ImportState state;
    // The page is built alone over a shared ImportState. Its edits start from the roots given: a
    // first root and an empty second one.
    FoldersPage page(state, {fs::path("/games/orl"), fs::path()});
    int changed = 0;
    QObject::connect(&page, &QWizardPage::completeChanged, [&] { ++changed; });
    EXPECT_EQ(state.folderEdits[0]->text(), "/games/orl");  // starts from the current roots
    EXPECT_EQ(state.folderEdits[1]->text(), "");
    struct Case {
        const char* first;
        const char* second;
        bool complete;
    };
    // Fields holding only spaces and tabs count as empty. Next needs at least one field with
    // another character, and surrounding blanks do not matter.
    const Case cases[] = {
        {"", "", false}, {" \t ", "  ", false}, {"x", "", true}, {"", " y ", true}, {"a", "b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + "|" + c.second);
        state.folderEdits[0]->setText(QString::fromUtf8(c.first));
        state.folderEdits[1]->setText(QString::fromUtf8(c.second));
        EXPECT_EQ(page.isComplete(), c.complete);
    }
    EXPECT_GE(changed, 5);  // every change of a field re-evaluates Next
}

TEST(ImportWizard, ValidationTextAndNextForEachKindOfFolder) {
    IsolatedHome home;
    Games games;
    const fs::path corrupt = games.dir / "corrupt";
    GameFolder{.corruptContainer = true}.write(corrupt);
    const fs::path noExe = games.dir / "no exe";
    GameFolder{.executable = false}.write(noExe);
    const std::string orlOk = "Lepo Hopkin: Orlimar: OK\n" + games.orl.string() + "\n";
    const std::string rkOk = "Lepo Hopkin & Vork: Rakhavel: OK\n" + games.rk.string() + "\n";
    const std::string orlBad = "Lepo Hopkin: Orlimar: NOT USABLE (ignored)\n";
    struct Case {
        const char* name;
        QString first, second;
        std::vector<std::string> parts;  // in this order in the text; the first one starts it
        bool next;
    };
    // A Rakhavel folder typed in the first field is not usable there. The first game reads NOT
    // USABLE and Next stays off, though the second field is empty.
    const Case cases[] = {
        {"both usable", q(games.orl), q(games.rk), {orlOk, rkOk}, true},
        {"only the second", "", q(games.rk), {"Lepo Hopkin: Orlimar: skipped\n\n" + rkOk}, true},
        {"second game in the first field",
         q(games.rk),
         "",
         {orlBad + games.rk.string() + "\n", "Lepo Hopkin & Vork: Rakhavel: skipped\n\n"},
         false},
        {"one corrupt container", q(corrupt), "", {orlBad, "decode failures: 1\n"}, false},
        {"missing executable", q(noExe), "", {orlBad, "  executable: not found (unknown version)\n"}, false},
        {"blanks around the path", "  " + q(games.orl) + " \t", "", {orlOk}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path orlRoot, rkRoot;
        runWizard(orlRoot, rkRoot, games.tools(), [&](QWizard& w) {
            ASSERT_TRUE(validate(w, c.first, c.second));
            const std::string text = validatePage(w)->validationLog->toPlainText().toStdString();
            // Each part is searched from the end of the previous match, so the parts must appear
            // in the listed order.
            std::size_t at = 0;
            for (const std::string& part : c.parts) {
                const std::size_t found = text.find(part, at);
                ASSERT_NE(found, std::string::npos) << "missing: " << part << "\nin:\n" << text;
                // Comparing addresses picks out the first element itself, even if a later part had
                // equal text.
                if (&part == &c.parts.front()) {
                    EXPECT_EQ(found, 0u) << text;
                }
                at = found + part.size();
            }
            EXPECT_EQ(nextEnabled(w), c.next);
            // Back stays enabled whatever the result, so a failed validation can be corrected.
            EXPECT_TRUE(w.button(QWizard::BackButton)->isEnabled());
        });
    }
}

TEST(ImportWizard, FinishInPlaceWritesOnlyUsableRootsAndCancelWritesNone) {
    IsolatedHome home;
    Games games;
    const fs::path corrupt = games.dir / "corrupt";
    GameFolder{.corruptContainer = true}.write(corrupt);
    struct Case {
        const char* name;
        bool finish;
        fs::path orl, rk;  // the roots afterwards
    };
    // Finish writes only the usable second root, and the corrupt first folder leaves /old/orl in
    // place. Cancel writes neither root.
    const Case cases[] = {
        {"finish", true, "/old/orl", games.rk},
        {"cancel", false, "/old/orl", "/old/rk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path orlRoot = "/old/orl", rkRoot = "/old/rk";
        const bool finished = runWizard(orlRoot, rkRoot, games.tools(), [&](QWizard& w) {
            EXPECT_EQ(field(w, 0)->text(), "/old/orl");
            // A folder is typed for the first game, but it is not usable.
            ASSERT_TRUE(validate(w, q(corrupt), q(games.rk)));
            ASSERT_TRUE(nextEnabled(w));
            press(w, QWizard::NextButton);
            ASSERT_EQ(w.currentId(), 2);
            // Using the folders in place is the default choice, so Finish is enabled without any
            // copy.
            EXPECT_TRUE(installPage(w)->useInPlaceRadio->isChecked());
            EXPECT_TRUE(w.button(QWizard::FinishButton)->isEnabled());
            if (c.finish)
                press(w, QWizard::FinishButton);
            else
                w.reject();
        });
        EXPECT_EQ(finished, c.finish);
        EXPECT_EQ(orlRoot, c.orl);
        EXPECT_EQ(rkRoot, c.rk);
    }
}

TEST(ImportWizard, ValidationThatThrowsLeavesNextOff) {
    IsolatedHome home;
    fs::path orlRoot, rkRoot;
    // The inspector throws for any path. The log shows the exception text after "Validation
    // failed:", and Next stays disabled.
    const ImportTools tools{[](const fs::path&) -> InstallReport { throw std::runtime_error("disk <gone>"); },
                            {}};
    EXPECT_FALSE(runWizard(orlRoot, rkRoot, tools, [&](QWizard& w) {
        ASSERT_TRUE(validate(w, "/somewhere", ""));
        EXPECT_EQ(validatePage(w)->validationLog->toPlainText(), "Validation failed: disk <gone>");
        EXPECT_FALSE(nextEnabled(w));
        press(w, QWizard::BackButton);
        EXPECT_EQ(w.currentId(), 0);
    }));
}

// An older validation, held until a newer one has been shown, must change
// neither the page nor the roots that Finish writes.
TEST(ImportWizard, OnlyTheNewestValidationCounts) {
    IsolatedHome home;
    Games games;
    std::promise<void> release;
    std::shared_future<void> latch = release.get_future().share();
    const GameInspector plain = games.inspector();
    const fs::path held = games.orl;
    const ImportTools tools{[plain, held, latch](const fs::path& root) {
                                if (root == held)
                                    latch.wait();
                                return plain(root);
                            },
                            {}};
    fs::path orlRoot = "/old/orl", rkRoot;
    EXPECT_TRUE(runWizard(orlRoot, rkRoot, tools, [&](QWizard& w) {
        field(w, 0)->setText(q(games.orl));
        press(w, QWizard::NextButton);
        // The first run is blocked on the latch, so the placeholder is still shown and Next is
        // off.
        EXPECT_EQ(validatePage(w)->validationLog->toPlainText(), "Scanning…");
        EXPECT_FALSE(nextEnabled(w));
        press(w, QWizard::BackButton);
        // Going back and validating only the second folder starts a newer run, which completes
        // while the first is still held.
        ASSERT_TRUE(validate(w, "", q(games.rk)));
        const QString shown = validatePage(w)->validationLog->toPlainText();
        EXPECT_TRUE(shown.startsWith("Lepo Hopkin: Orlimar: skipped\n\n")) << shown.toStdString();
        ASSERT_TRUE(nextEnabled(w));

        // Releasing the latch lets the first run end. waitForDone waits for the pool's work, and
        // the two event calls deliver its queued result, which must leave the shown log untouched.
        release.set_value();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(validatePage(w)->validationLog->toPlainText(), shown);
        press(w, QWizard::NextButton);
        press(w, QWizard::FinishButton);
    }));
    // The held run validated games.orl, but it was outdated, so the first root keeps its old
    // value.
    EXPECT_EQ(orlRoot, "/old/orl");
    EXPECT_EQ(rkRoot, games.rk);
}

TEST(ImportWizard, ProgressOfTwoGamesFollowsTheirReportTotals) {
    struct Case {
        std::uint64_t earlier, done, total;
        int percent;
    };
    // copyPercent takes the bytes of games copied earlier plus the current game's done bytes, over
    // the total of both reports, truncated and capped at 100. A zero total gives 100. For example,
    // 0, 1 and 3 give 100 / 3 = 33, and 0, 7 and 5 are capped at 100.
    const Case cases[] = {
        {0, 0, 0, 100},
        {0, 5, 0, 100},
        {0, 150'000'000, 500'000'000, 30},
        {300'000'000, 0, 500'000'000, 60},
        {300'000'000, 100'000'000, 500'000'000, 80},
        {0, 1, 3, 33},   // truncated
        {0, 7, 5, 100},  // a folder that grew while copied
    };
    for (const Case& c : cases)
        EXPECT_EQ(copyPercent(c.earlier, c.done, c.total), c.percent)
            << c.earlier << " " << c.done << " " << c.total;

    // The bar through a whole run: reports of 300 MB and 200 MB, each copy
    // reporting half and then all of its game.
    IsolatedHome home;
    Games games;
    const GameInspector plain = games.inspector();
    ImportTools tools{[plain](const fs::path& root) {
                          InstallReport r = plain(root);
                          // The reports claim 300 MB for the first game and 200 MB for the second,
                          // a total of 500 MB.
                          r.totalBytes = r.game == 0 ? 300'000'000 : 200'000'000;
                          return r;
                      },
                      [](const InstallReport& report, const fs::path& dest, const CopyProgress& progress,
                         const std::atomic<bool>&) {
                          // Each fake copy reports half and then all of its game. It creates
                          // dest/Datas and returns an empty string, which the page shows as
                          // "Copied.".
                          progress(report.totalBytes / 2, report.totalBytes);
                          progress(report.totalBytes, report.totalBytes);
                          fs::create_directories(dest / "Datas");
                          return std::string();
                      }};
    fs::path orlRoot, rkRoot;
    EXPECT_TRUE(runWizard(orlRoot, rkRoot, tools, [&](QWizard& w) {
        ASSERT_TRUE(validate(w, q(games.orl), q(games.rk)));
        press(w, QWizard::NextButton);
        InstallPage* page = installPage(w);
        const std::vector<int>& seen = barValues(page->copyProgressBar);
        page->copyRadio->setChecked(true);
        page->copyNowButton->click();
        ASSERT_TRUE(test::runUntil([&] { return !page->copyBusy; }));
        // First game: half is 150 of 500, giving 30, and all is 300 of 500, giving 60. Second
        // game, with 300 earlier: half gives 400 of 500, which is 80, and all gives 100.
        EXPECT_EQ(seen, (std::vector<int>{30, 60, 80, 100}));
        EXPECT_EQ(page->copyStatus->text(), "Copied.");
        press(w, QWizard::FinishButton);
    }));
    // After a copy, Finish points both roots at the copies under dataDir.
    EXPECT_EQ(orlRoot, tn::dataDir() / "orl");
    EXPECT_EQ(rkRoot, tn::dataDir() / "rk");
}

// A real copy of many small files: the bar rises to 100, the copy matches its
// source, and Finish or Cancel decide only the roots.
TEST(ImportWizard, CopyOfManySmallFiles) {
    IsolatedHome home;
    Games games;
    // Sixty extra files of 1 to 500 bytes, each filled with one letter; f1.txt, for example, holds
    // 38 copies of b.
    for (int i = 0; i < 60; ++i)
        tn::test::writeText(
            games.orl / "Datas" / "many" / ("f" + std::to_string(i) + ".txt"),
            std::string(static_cast<std::size_t>(i * 37 % 500 + 1), static_cast<char>('a' + i % 26)));
    for (const bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "finish" : "cancel");
        fs::path orlRoot = "/old/orl", rkRoot = "/old/rk";
        const bool finished = runWizard(orlRoot, rkRoot, games.tools(), [&](QWizard& w) {
            ASSERT_TRUE(validate(w, q(games.orl), ""));
            press(w, QWizard::NextButton);
            InstallPage* page = installPage(w);
            EXPECT_EQ(page->copyRadio->text(), "Copy Datas/ into " + q(tn::dataDir()) +
                                                   "/<game>/ (≈500 MB per game; disc can be removed)");
            EXPECT_FALSE(page->copyNowButton->isEnabled());
            page->copyRadio->setChecked(true);
            EXPECT_TRUE(page->copyNowButton->isEnabled());
            EXPECT_FALSE(w.button(QWizard::FinishButton)->isEnabled());  // waits for a copy
            const std::vector<int>& values = barValues(page->copyProgressBar);
            page->copyNowButton->click();
            EXPECT_FALSE(page->copyNowButton->isEnabled());
            page->useInPlaceRadio->setChecked(true);  // toggling does not allow a second copy
            page->copyRadio->setChecked(true);
            EXPECT_FALSE(page->copyNowButton->isEnabled());
            ASSERT_TRUE(test::runUntil([&] { return page->copyStatus->text() == "Copied."; }));
            ASSERT_GE(values.size(), 2u);
            // The recorded values must never go down and must end at 100.
            int last = 0;
            for (const int v : values) {
                EXPECT_GE(v, last);
                last = v;
            }
            EXPECT_EQ(last, 100);
            EXPECT_EQ(page->copyProgressBar->value(), 100);
            EXPECT_TRUE(page->copyNowButton->isEnabled());  // a copy can be repeated
            ASSERT_TRUE(w.button(QWizard::FinishButton)->isEnabled());
            if (finish)
                press(w, QWizard::FinishButton);
            else
                w.reject();
        });
        EXPECT_EQ(finished, finish);
        // Cancel keeps the old root, yet the copy under dataDir/orl was still made. The diff below
        // checks that copy in both runs.
        EXPECT_EQ(orlRoot, finish ? tn::dataDir() / "orl" : fs::path("/old/orl"));
        EXPECT_EQ(rkRoot, "/old/rk");
        runOrFail("diff -r " + tn::test::shellQuote((games.orl / "Datas").string()) + " " +
                  tn::test::shellQuote((tn::dataDir() / "orl" / "Datas").string()));
        // The second field was empty, so nothing is copied for the second game.
        EXPECT_FALSE(fs::exists(tn::dataDir() / "rk"));
    }
}

TEST(ImportWizard, FirstCopyFailingStopsTheSecond) {
    IsolatedHome home;
    Games games;
    fs::path orlRoot = "/old/orl", rkRoot = "/old/rk";
    EXPECT_FALSE(runWizard(orlRoot, rkRoot, games.tools(), [&](QWizard& w) {
        ASSERT_TRUE(validate(w, q(games.orl), q(games.rk)));
        // Removing Datas after validation makes the first game's copy fail. The message names the
        // folder that cannot be opened.
        fs::remove_all(games.orl / "Datas");
        press(w, QWizard::NextButton);
        InstallPage* page = installPage(w);
        page->copyRadio->setChecked(true);
        page->copyNowButton->click();
        ASSERT_TRUE(test::runUntil([&] { return !page->copyBusy; }));
        EXPECT_EQ(page->copyStatus->text().toStdString(),
                  "Copy failed: cannot open " + (games.orl / "Datas").string());
        // After the failure the bar is back at 0, and Finish stays off until the in-place choice
        // is taken.
        EXPECT_EQ(page->copyProgressBar->value(), 0);
        EXPECT_FALSE(w.button(QWizard::FinishButton)->isEnabled());
        EXPECT_TRUE(page->copyNowButton->isEnabled());  // retry
        page->useInPlaceRadio->setChecked(true);
        EXPECT_TRUE(w.button(QWizard::FinishButton)->isEnabled());
        w.reject();
    }));
    // No folder exists for either game: the failed first copy leaves none, and the second copy
    // never starts.
    EXPECT_FALSE(fs::exists(tn::dataDir() / "rk"));
    EXPECT_FALSE(fs::exists(tn::dataDir() / "orl"));
    EXPECT_EQ(orlRoot, "/old/orl");
    EXPECT_EQ(rkRoot, "/old/rk");
}

// A copier that holds the first game's copy after its first file until
// `until` says go on (then it continues and reads the cancel flag as ever).
GameCopier heldCopier(std::shared_ptr<std::promise<void>> reached,
                      std::function<bool(const std::atomic<bool>&)> until) {
    // Wraps copyGameData. first is local to each call, so only the first progress report of game 0
    // is held; it sets reached, then spins until `until` returns true. The second game is never
    // held.
    return [reached, until](const InstallReport& report, const fs::path& dest, const CopyProgress& progress,
                            const std::atomic<bool>& cancel) {
        bool first = report.game == 0;
        return copyGameData(
            report, dest,
            [&](std::uint64_t done, std::uint64_t total) {
                progress(done, total);
                if (first) {
                    first = false;
                    reached->set_value();
                    // Yields instead of blocking, so each pass reads the cancel flag or the test's
                    // own flag again.
                    while (!until(cancel))
                        std::this_thread::yield();
                }
            },
            cancel);
    };
}

TEST(ImportWizard, ClosingDuringACopyKeepsTheOldData) {
    IsolatedHome home;
    Games games;
    for (int i = 0; i < 5; ++i)
        tn::test::writeText(games.orl / "Datas" / ("extra" + std::to_string(i)), "new data");
    const fs::path dest = tn::dataDir() / "orl";
    const fs::path reference = games.dir / "reference";
    // dest already holds an old copy. reference is the same tree, used afterwards to show that the
    // cancelled copy left dest unchanged.
    tn::test::writeText(dest / "Datas" / "old.txt", "old copy\n");
    tn::test::writeText(reference / "Datas" / "old.txt", "old copy\n");

    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> atFile = reached->get_future();
    ImportTools tools = games.tools();
    // The held copy resumes only once its cancel flag is set, which happens when the wizard is
    // rejected.
    tools.copy = heldCopier(reached, [](const std::atomic<bool>& cancel) { return cancel.load(); });
    fs::path orlRoot = "/old/orl", rkRoot = "/old/rk";
    EXPECT_FALSE(runWizard(orlRoot, rkRoot, tools, [&](QWizard& w) {
        ASSERT_TRUE(validate(w, q(games.orl), q(games.rk)));
        press(w, QWizard::NextButton);
        InstallPage* page = installPage(w);
        page->copyRadio->setChecked(true);
        page->copyNowButton->click();
        ASSERT_TRUE(test::runUntil(
            [&] { return atFile.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_FALSE(w.button(QWizard::FinishButton)->isEnabled());
        w.reject();  // returns only once the held copy has seen the flag
    }));
    EXPECT_EQ(orlRoot, "/old/orl");
    EXPECT_EQ(rkRoot, "/old/rk");
    runOrFail("diff -r " + tn::test::shellQuote(reference.string()) + " " +
              tn::test::shellQuote(dest.string()));
    // No orl.partial folder is left beside dest after the cancel.
    EXPECT_FALSE(fs::exists(tn::dataDir() / "orl.partial"));
    EXPECT_FALSE(fs::exists(tn::dataDir() / "rk"));
}

// Back to the folders page and forward again while a copy runs: the new
// validation and the page's fresh roots must not decide what Finish writes.
TEST(ImportWizard, BackAndNextDuringACopy) {
    IsolatedHome home;
    Games games;
    const fs::path corrupt = games.dir / "corrupt";
    GameFolder{.corruptContainer = true}.write(corrupt);
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> atFile = reached->get_future();
    // Shared so that the copier's captured flag and the test store to the same atomic.
    auto go = std::make_shared<std::atomic<bool>>(false);
    ImportTools tools = games.tools();
    tools.copy = heldCopier(reached, [go](const std::atomic<bool>&) { return go->load(); });
    fs::path orlRoot = "/old/orl", rkRoot = "/old/rk";
    EXPECT_TRUE(runWizard(orlRoot, rkRoot, tools, [&](QWizard& w) {
        ASSERT_TRUE(validate(w, q(games.orl), ""));
        press(w, QWizard::NextButton);
        InstallPage* page = installPage(w);
        page->copyRadio->setChecked(true);
        page->copyNowButton->click();
        ASSERT_TRUE(test::runUntil(
            [&] { return atFile.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        // Two presses go from the install page through the validation page back to the folders
        // page.
        press(w, QWizard::BackButton);
        press(w, QWizard::BackButton);
        ASSERT_EQ(w.currentId(), 0);
        // This validation has a corrupt first folder and a usable second one, unlike the one the
        // running copy began from.
        ASSERT_TRUE(validate(w, q(corrupt), q(games.rk)));
        ASSERT_TRUE(nextEnabled(w));
        press(w, QWizard::NextButton);
        ASSERT_EQ(w.currentId(), 2);
        // Finish stays off while the earlier copy is still running.
        EXPECT_FALSE(w.button(QWizard::FinishButton)->isEnabled());

        // Lets the held copy go on. It finishes the first game, and only that copy decides the
        // first root.
        go->store(true);
        ASSERT_TRUE(test::runUntil([&] { return !page->copyBusy; }));
        EXPECT_EQ(page->copyStatus->text(), "Copied.");
        press(w, QWizard::FinishButton);
    }));
    EXPECT_EQ(orlRoot, tn::dataDir() / "orl");  // the copy's root, not the later validation's
    // The later validation's usable second root is not written either.
    EXPECT_EQ(rkRoot, "/old/rk");
    runOrFail("diff -r " + tn::test::shellQuote((games.orl / "Datas").string()) + " " +
              tn::test::shellQuote((tn::dataDir() / "orl" / "Datas").string()));
}

// The Games page button opens the wizard with the window as its parent. After Finish the new root
// is in the record and in settings.ini; after a cancel, neither exists.
TEST(ImportWizard, GamesPageButtonSavesAndRechecksOnlyAfterFinish) {
    for (const bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "finish" : "cancel");
        IsolatedHome home;
        Games games;
        Launcher window;
        LauncherTest t(window);
        t.inspector() = games.inspector();
        QPushButton* importButton = t.button(QStringLiteral("Import original games…"));
        ASSERT_NE(importButton, nullptr);
        bool driven = false;
        QTimer::singleShot(0, &window, [&] {
            auto* w = window.findChild<QWizard*>();
            ASSERT_NE(w, nullptr);
            driven = true;
            EXPECT_EQ(w->windowTitle(), "Import original games");
            // If the validation does not complete, the wizard is rejected below, and the
            // expectations on the root then fail.
            if (validate(*w, "", q(games.rk))) {
                press(*w, QWizard::NextButton);
                if (finish)
                    press(*w, QWizard::FinishButton);
            }
            if (w->isVisible())
                w->reject();
        });
        importButton->click();
        EXPECT_TRUE(driven);
        const fs::path ini = tn::configDir() / "settings.ini";
        if (finish) {
            EXPECT_EQ(t.settings().rkRoot, games.rk);
            ASSERT_TRUE(fs::exists(ini));
            EXPECT_NE(tn::test::readText(ini).find("rk_root = " + games.rk.string() + "\n"),
                      std::string::npos);
        } else {
            EXPECT_TRUE(t.settings().rkRoot.empty());
            EXPECT_FALSE(fs::exists(ini));
        }
        // Lets any check started by the finished import complete before the window is destroyed.
        t.settle();
    }
}

}  // namespace
}  // namespace tovrin
