// Play and the Logs page, with a stand-in engine paced by the test: the
// command line, the log file byte for byte, the live view, the exit line and
// status, failed starts, and the engine when the window goes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <filesystem>
#include <memory>

#include "app/launcher.h"
#include "app/paths.h"
#include "data/folders.h"
#include "support/tools.h"
#include "window_driver.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::FakeEngine;
using test::runUntil;
using tn::test::IsolatedHome;
using tn::test::readText;
using tn::test::writeText;

// Launcher is declared first so it is built before the member initialisers below run findChild on
// it; each pointer is null when no child of that type has that object name, which the tests check
// before use.
struct Window {
    Launcher launcher;
    QPushButton* play = launcher.findChild<QPushButton*>(QStringLiteral("play"));
    QListWidget* logList = launcher.findChild<QListWidget*>(QStringLiteral("logList"));
    QPlainTextEdit* logView = launcher.findChild<QPlainTextEdit*>(QStringLiteral("logView"));

    // Returns the combo box whose first entry is "Collection menu", or null if there is none; in
    // the tests, entry 1 passes "--game orl" and entry 2 passes "--game rk".
    QComboBox* playCombo() {
        for (QComboBox* combo : launcher.findChildren<QComboBox*>())
            if (combo->count() > 0 && combo->itemText(0) == "Collection menu")
                return combo;
        return nullptr;
    }
    QString status() { return launcher.statusBar()->currentMessage(); }
};

// The one log file of the logs folder that is not in `except`.
fs::path runLog(const std::vector<std::string>& except = {}) {
    // Each entry not named in `except` counts as new; a second one fails the test but the later
    // one is still returned, and no new entry gives an empty path.
    fs::path found;
    for (const auto& entry : fs::directory_iterator(tn::stateDir() / "logs")) {
        const std::string name = entry.path().filename().string();
        if (std::find(except.begin(), except.end(), name) == except.end()) {
            EXPECT_TRUE(found.empty()) << "two new logs";
            found = entry.path();
        }
    }
    return found;
}

bool logHolds(const fs::path& log, const std::string& bytes) {
    // Checking existence first lets runUntil poll before the launcher has created the file.
    return fs::exists(log) && readText(log) == bytes;
}

// The paragraphs of the view, last first.
QStringList lastParagraphs(QPlainTextEdit* view, int count) {
    // Walks back from the last block, so element 0 is the final paragraph; the list is shorter
    // than `count` when the view holds fewer paragraphs.
    QStringList out;
    for (QTextBlock block = view->document()->lastBlock(); block.isValid() && out.size() < count;
         block = block.previous())
        out << block.text();
    return out;
}

TEST(PlayGame, RunsTheEngineWithALogAndShowsItsOutputLive) {
    IsolatedHome home;
    FakeEngine engine(updaterRoot());
    Window w;
    ASSERT_TRUE(w.play && w.logList && w.logView && w.playCombo());
    // Before any run the view holds this hint instead of a log, naming the logs folder under the
    // isolated home.
    EXPECT_EQ(w.logView->toPlainText(),
              "No game logs yet. Logs of games started here go to " +
                  QString::fromStdString((home.home() / ".local/state/tovrin/logs").string()));

    w.play->click();
    ASSERT_TRUE(runUntil([&] { return engine.started(); }));
    // Without a chosen game the engine gets no arguments.
    EXPECT_EQ(engine.arguments(), std::vector<std::string>{});
    EXPECT_FALSE(w.play->isEnabled());
    EXPECT_TRUE(fs::exists(tn::configDir() / "settings.ini"));  // saved before the start
    const fs::path log = runLog();
    // The log starts with the command line: "$ ", the program, one space, the arguments, then a
    // newline; with no arguments that leaves "$ <program> \n", and with a game it becomes "$
    // <program> --game orl\n".
    const std::string first = "$ " + engine.program().string() + " \n";
    EXPECT_EQ(readText(log), first);
    ASSERT_EQ(w.logList->count(), 1);
    EXPECT_EQ(w.logList->currentItem()->text(), QString::fromStdString(log.filename().string()));

    // "€" is e2 82 ac: the first chunk ends inside it.
    engine.send(R"(out  first line \xe2\x82)");
    // The log is written as raw bytes: the incomplete "€" is stored as its first two bytes, and
    // the leading space is kept.
    ASSERT_TRUE(runUntil([&] { return logHolds(log, first + " first line \xe2\x82"); }));
    // One write per line: bash's standard output is line-buffered.
    engine.send(R"(out \xac and more  \n)");
    std::string bytes = first + " first line \xe2\x82\xac and more  \n";
    ASSERT_TRUE(runUntil([&] { return logHolds(log, bytes); }));
    // The view shows "€" only once its third byte has arrived, and the wait is needed because the
    // view may update after the log.
    ASSERT_TRUE(runUntil([&] { return lastParagraphs(w.logView, 1).value(0) == "€ and more"; }))
        << w.logView->toPlainText().toStdString();
    // The view drops the leading space and the trailing spaces of each paragraph that the log
    // keeps.
    EXPECT_EQ(lastParagraphs(w.logView, 2), QStringList({"€ and more", "first line"}));

    engine.send("exit 3");
    ASSERT_TRUE(runUntil([&] { return w.play->isEnabled(); }));
    // The exit line is appended after a newline, so output that ends in "\n" is followed by an
    // empty line before "[exit 3]".
    bytes += "\n[exit 3]\n";
    EXPECT_EQ(readText(log), bytes);
    EXPECT_EQ(w.status(), "tovrin exited with code 3");
    EXPECT_FALSE(w.logView->toPlainText().contains("[exit"));  // shown when the log is opened again
}

TEST(PlayGame, PassesTheChosenGameAndMarksACrash) {
    struct Case {
        int choice;
        std::vector<std::string> arguments;
        const char* line;
    } cases[] = {
        {1, {"--game", "orl"}, " --game orl\n"},
        {2, {"--game", "rk"}, " --game rk\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        IsolatedHome home;
        FakeEngine engine(updaterRoot());
        Window w;
        w.playCombo()->setCurrentIndex(c.choice);
        w.play->click();
        ASSERT_TRUE(runUntil([&] { return engine.started(); }));
        EXPECT_EQ(engine.arguments(), c.arguments);
        // A kill ends the run as a crash: the log marks it ", crashed", while the status still
        // gives only the code.
        engine.send("kill");
        ASSERT_TRUE(runUntil([&] { return w.play->isEnabled(); }));
        // Killed by SIGKILL, signal 9.
        EXPECT_EQ(readText(runLog()), "$ " + engine.program().string() + c.line + "\n[exit 9, crashed]\n");
        EXPECT_EQ(w.status(), "tovrin exited with code 9");
    }
}

TEST(PlayGame, ShowsOutputLiveOnlyWhileTheRunsLogIsSelected) {
    IsolatedHome home;
    // notes.txt is left out of the list, so only the older .log file appears.
    writeText(tn::stateDir() / "logs/tovrin-20000101-000000.log", "old run\n");
    writeText(tn::stateDir() / "logs/notes.txt", "not a log");
    FakeEngine engine(updaterRoot());
    Window w;
    ASSERT_EQ(w.logList->count(), 1);
    w.play->click();
    ASSERT_TRUE(runUntil([&] { return engine.started(); }));
    // The new run's log is the only entry of the folder other than these two names.
    const fs::path log = runLog({"tovrin-20000101-000000.log", "notes.txt"});
    const std::string first = "$ " + engine.program().string() + " \n";
    ASSERT_EQ(w.logList->count(), 2);
    EXPECT_EQ(w.logList->item(0)->text(), QString::fromStdString(log.filename().string()));  // newest first

    w.logList->setCurrentRow(1);
    EXPECT_EQ(w.logView->toPlainText(), "old run\n");
    // With the older log selected, the output goes to the file but not into the view.
    engine.send(R"(out while away\n)");
    ASSERT_TRUE(runUntil([&] { return logHolds(log, first + "while away\n"); }));
    EXPECT_EQ(w.logView->toPlainText(), "old run\n");

    w.logList->setCurrentRow(0);
    // Selecting the run again reloads the whole file, including what was written while another log
    // was shown, and then live output resumes.
    EXPECT_EQ(w.logView->toPlainText(), QString::fromStdString(first + "while away\n"));
    engine.send(R"(out  back\n)");
    ASSERT_TRUE(runUntil([&] { return logHolds(log, first + "while away\n back\n"); }));
    ASSERT_TRUE(runUntil([&] { return lastParagraphs(w.logView, 1).value(0) == "back"; }));
    engine.send("exit 0");
    ASSERT_TRUE(runUntil([&] { return w.play->isEnabled(); }));
}

TEST(PlayGame, StartsNothingWithoutWhatARunNeeds) {
    IsolatedHome home;
    tn::test::TempDir emptyPath;
    // An empty PATH together with no installed engine leaves no program to run.
    tn::test::ScopedEnv path{{"PATH", emptyPath.path().string()}};
    {
        // No engine anywhere.
        Window w;
        // Answers the next message box with Ok and records that it was shown, together with its
        // title and text.
        auto box = test::answerNextMessageBox(QMessageBox::Ok);
        w.play->click();
        ASSERT_TRUE(box->shown);
        EXPECT_EQ(box->title, "tovrin");
        EXPECT_EQ(box->text, "Cannot find the tovrin executable.");
        EXPECT_TRUE(w.play->isEnabled());
        // The engine is looked up before the logs folder is made, so a missing engine creates
        // nothing.
        EXPECT_FALSE(fs::exists(tn::stateDir() / "logs"));
    }
    // The engine installed from here on lets the remaining blocks reach the later steps.
    FakeEngine engine(updaterRoot());
    {
        // A file where the logs folder should be.
        writeText(tn::stateDir() / "logs", "in the way");
        Window w;
        w.play->click();
        // The status ends with the system's error text for the failed folder creation.
        EXPECT_EQ(w.status(), "Cannot create the logs folder " +
                                  QString::fromStdString((tn::stateDir() / "logs").string()) +
                                  ": Not a directory");
        EXPECT_TRUE(w.play->isEnabled());
        // Removed so that the next block fails only on the configuration folder.
        fs::remove(tn::stateDir() / "logs");
    }
    {
        // A file where the configuration folder should be: the settings
        // cannot be saved.
        fs::remove_all(tn::configDir());
        writeText(tn::configDir(), "in the way");
        Window w;
        w.play->click();
        EXPECT_TRUE(w.play->isEnabled());
        // Settings are saved before the logs folder is made, so a failed save stops the start
        // before any log exists.
        EXPECT_FALSE(fs::exists(tn::stateDir() / "logs"));
        fs::remove(tn::configDir());
    }
    // None of the three blocks started the engine.
    EXPECT_FALSE(engine.started());
}

// A log file that cannot be opened does not stop the run: the engine starts,
// and its output is neither stored nor shown.
TEST(PlayGame, RunsTheEngineWithoutALogWhenItCannotBeWritten) {
    IsolatedHome home;
    FakeEngine engine(updaterRoot());
    // A folder where this run's log file would go (every name of the next
    // minute, so the start surely meets one), and an older log.
    const fs::path logs = tn::stateDir() / "logs";
    const QDateTime now = QDateTime::currentDateTime();
    // Run logs are named tovrin-yyyyMMdd-HHmmss.log; a folder for each second of the coming minute
    // means whatever second the run starts on, its log name is taken.
    for (int second = 0; second < 60; ++second)
        fs::create_directories(logs /
                               now.addSecs(second).toString("'tovrin-'yyyyMMdd-HHmmss'.log'").toStdString());
    writeText(logs / "tovrin-20000101-000000.log", "old run\n");
    Window w;
    w.play->click();
    ASSERT_TRUE(runUntil([&] { return engine.started(); }));
    EXPECT_FALSE(w.play->isEnabled());
    const QString status = w.status();
    const QString prefix = QString::fromStdString(logs.string()) + "/tovrin-";
    EXPECT_TRUE(status.startsWith("No log for this run: cannot write " + prefix)) << status.toStdString();
    EXPECT_TRUE(status.endsWith(".log: Is a directory")) << status.toStdString();
    // When no log can be written, no entry for this run is listed, and the older log stays
    // selected.
    ASSERT_EQ(w.logList->count(), 1);  // only the older log: none for this run
    EXPECT_EQ(w.logList->currentItem()->text(), "tovrin-20000101-000000.log");

    engine.send(R"(out unseen output\n)");
    engine.send("exit 4");
    ASSERT_TRUE(runUntil([&] { return w.play->isEnabled(); }));
    EXPECT_EQ(w.status(), "tovrin exited with code 4");
    EXPECT_EQ(w.logView->toPlainText(), "old run\n");
    // Nothing was written anywhere in the logs folder.
    for (const auto& entry : fs::recursive_directory_iterator(logs)) {
        if (!entry.is_directory()) {
            EXPECT_EQ(entry.path(), logs / "tovrin-20000101-000000.log");
        }
    }
    EXPECT_EQ(readText(logs / "tovrin-20000101-000000.log"), "old run\n");
}

TEST(PlayGame, ReleasesAnEngineThatFailsToStart) {
    IsolatedHome home;
    // The engine's script names an interpreter that does not exist, so starting it fails.
    FakeEngine engine(updaterRoot(), "/nonexistent/interpreter");
    Window w;
    w.play->click();
    ASSERT_TRUE(runUntil([&] { return w.play->isEnabled(); }));
    const QString program = QString::fromStdString(engine.program().string());
    EXPECT_EQ(w.status(), "Failed to start " + program);
    const fs::path log = runLog();
    // The log already holds the command line: it is written before the start is tried.
    EXPECT_EQ(readText(log), "$ " + engine.program().string() + " \n");

    // Play works again: the same program, now with an interpreter that exists.
    std::string script = readText(engine.program());
    // Replaces only the first line, the interpreter line, and keeps the rest of the script.
    script.replace(0, script.find('\n'), "#!/bin/bash");
    writeText(engine.program(), script);
    // Cleared so the status checked below can come only from the second run.
    w.launcher.statusBar()->clearMessage();
    w.play->click();
    ASSERT_TRUE(runUntil([&] { return engine.started(); }));
    engine.send("exit 0");
    ASSERT_TRUE(runUntil([&] { return w.play->isEnabled(); }));
    EXPECT_EQ(w.status(), "tovrin exited with code 0");
}

TEST(PlayGame, EndsTheEngineGentlyWhenTheWindowGoes) {
    IsolatedHome home;
    FakeEngine engine(updaterRoot());
    // Held by pointer so the window can be destroyed while the engine is still running.
    auto w = std::make_unique<Window>();
    w->play->click();
    ASSERT_TRUE(runUntil([&] { return engine.started(); }));
    const fs::path log = runLog();
    engine.send(R"(out last words\n)");
    const std::string first = "$ " + engine.program().string() + " \n";
    ASSERT_TRUE(runUntil([&] { return logHolds(log, first + "last words\n"); }));
    w.reset();
    // It got SIGTERM and ran its handler (exit status 7), and the log is
    // complete.
    EXPECT_TRUE(engine.terminated());
    // The engine ended through its own SIGTERM handler with status 7, so no crash marker is added,
    // and the exit line is written before the window is gone.
    EXPECT_EQ(readText(log), first + "last words\n\n[exit 7]\n");
}

TEST(PlayGame, KillsAnEngineThatIgnoresTheRequestToEnd) {
    IsolatedHome home;
    FakeEngine engine(updaterRoot());
    auto w = std::make_unique<Window>();
    w->play->click();
    ASSERT_TRUE(runUntil([&] { return engine.started(); }));
    const fs::path log = runLog();
    // The engine is told to ignore SIGTERM, so only SIGKILL can end it when the window is
    // destroyed.
    engine.send("ignore-term");
    engine.send(R"(out deaf\n)");
    const std::string first = "$ " + engine.program().string() + " \n";
    ASSERT_TRUE(runUntil([&] { return logHolds(log, first + "deaf\n"); }));
    w.reset();
    // SIGTERM went unheard; SIGKILL (signal 9) ended it.
    EXPECT_FALSE(engine.terminated());
    // The kill after the ignored request is logged as a crash with signal 9.
    EXPECT_EQ(readText(log), first + "deaf\n\n[exit 9, crashed]\n");
}

}  // namespace
}  // namespace tovrin
