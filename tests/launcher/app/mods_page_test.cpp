// The Mods page's table: rows and ticks from the settings' load order and the
// mods folder, ticks and moves feeding the load order, Refresh, Remove and
// Open folder.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <filesystem>

#include "app/launcher.h"
#include "data/folders.h"
#include "data/settings.h"
#include "mods/info.h"
#include "mods/mods_folder.h"
#include "support/tools.h"
#include "window_driver.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::answerNextMessageBox;
using tn::test::IsolatedHome;
using tn::test::writeText;

// A mod folder with its mod.json, made by the library's writer.
void makeMod(const std::string& id, const std::string& name, const std::string& game = "both",
             const std::string& version = "", const std::string& author = "") {
    // The id is never set here; the tests read each mod's id back as its folder name, so
    // makeMod("a", …) gives a row whose id is "a".
    tn::mods::Info info;
    info.folder = tn::mods::modsRoot() / id;
    info.name = name;
    info.game = game;
    info.version = version;
    info.author = author;
    // saveInfo returns an empty string on success, so any error text fails here; ASSERT_EQ in a
    // void helper returns only from the helper, and the calling test carries on.
    ASSERT_EQ(tn::mods::saveInfo(info), "");
}

// Only the load order is filled in; every other setting keeps its default, and the file goes where
// the Launcher reads it when it is built.
void writeLoadOrder(const std::vector<std::string>& mods) {
    tn::Settings settings;
    settings.mods = mods;
    ASSERT_EQ(tn::saveSettingsFile(settings, tn::configDir() / "settings.ini"), "");
}

QTableWidget* table(Launcher& window) {
    // findChild returns nullptr when no child has this object name.
    return window.findChild<QTableWidget*>(QStringLiteral("modsTable"));
}

QPushButton* button(Launcher& window, const QString& text) {
    // Buttons are matched by their exact text, so the move buttons are found by their arrow
    // glyphs; the first match wins.
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    // A missing button is a non-fatal failure, so the test keeps running after this.
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Rows as "id:ticked" or "id:-" from column 0's id and check state.
std::vector<std::string> rows(Launcher& window) {
    // The id comes from column 0's Qt::UserRole data, not its text, because the text shows the
    // mod's name, such as "Fancy".
    std::vector<std::string> out;
    QTableWidget* t = table(window);
    for (int r = 0; r < t->rowCount(); ++r) {
        const QTableWidgetItem* item = t->item(r, 0);
        out.push_back(item->data(Qt::UserRole).toString().toStdString() +
                      (item->checkState() == Qt::Checked ? ":ticked" : ":-"));
    }
    return out;
}

using Ids = std::vector<std::string>;

TEST(ModsTable, FirstFillFollowsTheLoadOrderOnce) {
    IsolatedHome home;
    makeMod("a", "A");
    makeMod("b", "B");
    makeMod("c", "C");
    // The duplicate "b" and the missing "gone" are dropped, so b and a stay ticked in that order
    // and c follows unticked; the settings record is trimmed to b, a, and no row is current.
    writeLoadOrder({"b", "a", "b", "gone"});
    Launcher window;
    EXPECT_EQ(rows(window), Ids({"b:ticked", "a:ticked", "c:-"}));
    EXPECT_EQ(window.settingsRecord().mods, Ids({"b", "a"}));
    EXPECT_EQ(window.selectedModId(), "");
}

// None of these mods is in the load order, so rows are sorted by id, which puts "broken" first.
// Its mod.json "{" is unreadable, yet it still gets a row named "broken (broken)" with game
// "both". Names and authors that look like HTML are shown as written.
TEST(ModsTable, ShowsEachModsCells) {
    IsolatedHome home;
    makeMod("fancy", "Fancy", "rk", "1.2", "Ann <b>");
    makeMod("first", "<i>First</i>", "orl");
    makeMod("shared", "Shared", "both");
    writeText(tn::mods::modsRoot() / "broken/mod.json", "{");
    Launcher window;
    QTableWidget* t = table(window);
    ASSERT_EQ(t->columnCount(), 4);
    EXPECT_EQ(t->horizontalHeaderItem(0)->text(), "Mod (tick = enabled)");
    struct Row {
        const char* name;
        const char* version;
        const char* author;
        const char* game;
    } expected[] = {
        {"broken (broken)", "", "", "both"},
        {"Fancy", "1.2", "Ann <b>", "Rakhavel"},
        {"<i>First</i>", "", "", "Orlimar"},
        {"Shared", "", "", "both"},
    };
    // Four rows: three readable mods plus the broken one.
    ASSERT_EQ(t->rowCount(), 4);
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(t->item(r, 0)->text(), expected[r].name);
        EXPECT_EQ(t->item(r, 1)->text(), expected[r].version);
        EXPECT_EQ(t->item(r, 2)->text(), expected[r].author);
        EXPECT_EQ(t->item(r, 3)->text(), expected[r].game);
        // Only column 0 carries a tick box; the other columns can be selected but not edited.
        EXPECT_EQ(t->item(r, 0)->flags(), Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        EXPECT_EQ(t->item(r, 3)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }
    // Row 1 is "fancy" after sorting, and its tooltip is the full path to its folder.
    EXPECT_EQ(t->item(1, 0)->toolTip(), QString::fromStdString((tn::mods::modsRoot() / "fancy").string()));
}

TEST(ModsTable, TicksAndRefreshFeedTheLoadOrder) {
    IsolatedHome home;
    for (const char* id : {"a", "b", "c"})
        makeMod(id, id);
    writeLoadOrder({"a", "b"});
    Launcher window;
    QTableWidget* t = table(window);
    // Unticking a removes it from the load order at once; ticking c then appends it after b.
    t->item(0, 0)->setCheckState(Qt::Unchecked);  // a
    EXPECT_EQ(window.settingsRecord().mods, Ids({"b"}));
    t->item(2, 0)->setCheckState(Qt::Checked);  // c
    EXPECT_EQ(window.settingsRecord().mods, Ids({"b", "c"}));
    // A change of another column is no tick.
    t->item(0, 1)->setText("9");
    EXPECT_EQ(window.settingsRecord().mods, Ids({"b", "c"}));

    // Refresh keeps ticked rows in their order and sorts the rest by id, a
    // new mod among them.
    makeMod("0new", "new");
    button(window, "Refresh")->click();
    EXPECT_EQ(rows(window), Ids({"b:ticked", "c:ticked", "0new:-", "a:-"}));
    EXPECT_EQ(window.settingsRecord().mods, Ids({"b", "c"}));

    // Saving writes the table's load order.
    t->item(3, 0)->setCheckState(Qt::Checked);
    button(window, "Save settings")->click();
    EXPECT_EQ(tn::loadSettings(tn::configDir() / "settings.ini").mods, Ids({"b", "c", "a"}));
}

TEST(ModsTable, MovesSwapWholeRowsAndNeverShowAHalfSwappedTable) {
    IsolatedHome home;
    for (const char* id : {"a", "b", "c"})
        makeMod(id, id);
    writeLoadOrder({"a", "b"});
    Launcher window;
    QTableWidget* t = table(window);
    // Whatever the table reports while rows move, every row has its items.
    int emptyCells = 0;
    // This handler runs on every itemChanged emitted while rows move. Any cell that is briefly
    // empty, for example because a row's items were taken out before being put back, adds to the
    // count.
    QObject::connect(t, &QTableWidget::itemChanged, [&] {
        for (int r = 0; r < t->rowCount(); ++r)
            for (int c = 0; c < t->columnCount(); ++c)
                emptyCells += t->item(r, c) == nullptr;
    });

    struct Step {
        const char* name;
        int current;
        const char* button;
        Ids rows;
        Ids mods;
        int currentAfter;
    } steps[] = {
        {"up on the first row", 0, "▲", {"a:ticked", "b:ticked", "c:-"}, {"a", "b"}, 0},
        {"down on the last row", 2, "▼", {"a:ticked", "b:ticked", "c:-"}, {"a", "b"}, 2},
        {"ticked below ticked", 0, "▼", {"b:ticked", "a:ticked", "c:-"}, {"b", "a"}, 1},
        {"past an unticked row", 1, "▼", {"b:ticked", "c:-", "a:ticked"}, {"b", "a"}, 2},
        {"up again", 2, "▲", {"b:ticked", "a:ticked", "c:-"}, {"b", "a"}, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        t->setCurrentCell(s.current, 0);
        button(window, QString::fromUtf8(s.button))->click();
        EXPECT_EQ(rows(window), s.rows);
        EXPECT_EQ(window.settingsRecord().mods, s.mods);
        EXPECT_EQ(t->currentRow(), s.currentAfter);
        // Every mod's game is "both", so this only shows that column 3 of the moved row still has
        // an item.
        EXPECT_EQ(t->item(s.currentAfter, 3)->text(), "both");  // the other cells travelled too
    }
    EXPECT_EQ(emptyCells, 0);
}

TEST(ModsTable, RemoveAsksAndDeletesOnlyTheModFolder) {
    IsolatedHome home;
    makeMod("a", "A");
    makeMod("b", "B");
    // A mod that is a link to a folder elsewhere.
    tn::test::TempDir elsewhere;
    writeText(elsewhere / "target/mod.json", "{}");
    writeText(elsewhere / "target/textures/keep.png", "x");
    // "linked" is a directory symlink to a folder outside the mods root. Removing it must delete
    // the link and leave the target's files in place.
    fs::create_directory_symlink(elsewhere / "target", tn::mods::modsRoot() / "linked");
    writeLoadOrder({"b"});
    Launcher window;
    QTableWidget* t = table(window);
    // b is ticked and comes first; a and linked follow, sorted by id.
    ASSERT_EQ(rows(window), Ids({"b:ticked", "a:-", "linked:-"}));

    // No row: no question.
    auto none = answerNextMessageBox(QMessageBox::Yes);
    button(window, "Remove")->click();
    EXPECT_FALSE(none->shown);
    none.reset();

    // Row 0 is b. Answering No must leave the folder, the rows and the status bar as they were.
    t->setCurrentCell(0, 0);
    auto no = answerNextMessageBox(QMessageBox::No);
    button(window, "Remove")->click();
    ASSERT_TRUE(no->shown);
    EXPECT_EQ(no->title, "Remove mod");
    const QString bFolder = QString::fromStdString((tn::mods::modsRoot() / "b").string());
    EXPECT_EQ(no->text, "Delete the mod folder " + bFolder + "?");
    // Plain text format keeps a path containing markup characters from being read as rich text.
    EXPECT_EQ(no->format, Qt::PlainText);
    EXPECT_TRUE(fs::exists(tn::mods::modsRoot() / "b/mod.json"));
    EXPECT_EQ(rows(window), Ids({"b:ticked", "a:-", "linked:-"}));
    EXPECT_EQ(window.statusBar()->currentMessage(), "");

    // Yes deletes b's folder, drops b from the rows and from the load order (which is left empty),
    // and reports it in the status bar.
    auto yes = answerNextMessageBox(QMessageBox::Yes);
    button(window, "Remove")->click();
    ASSERT_TRUE(yes->shown);
    EXPECT_FALSE(fs::exists(tn::mods::modsRoot() / "b"));
    EXPECT_EQ(window.statusBar()->currentMessage(), "Removed b");
    EXPECT_EQ(rows(window), Ids({"a:-", "linked:-"}));
    EXPECT_EQ(window.settingsRecord().mods, Ids({}));

    // After b is gone, the rows are a and linked, so row 1 is linked.
    t->setCurrentCell(1, 0);
    ASSERT_EQ(window.selectedModId(), "linked");
    auto link = answerNextMessageBox(QMessageBox::Yes);
    button(window, "Remove")->click();
    ASSERT_TRUE(link->shown);
    // symlink_status checks the link itself; exists() on a plain status would follow the link to
    // its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tn::mods::modsRoot() / "linked")));
    EXPECT_EQ(tn::test::readText(elsewhere / "target/textures/keep.png"), "x");
    EXPECT_EQ(window.statusBar()->currentMessage(), "Removed linked");
    EXPECT_EQ(rows(window), Ids({"a:-"}));
}

TEST(ModsTable, OpenFolderCreatesAndOpensTheFolder) {
    IsolatedHome home;
    // opened records each URL the launcher asks to open.
    test::OpenedUrls opened;
    Launcher window;
    EXPECT_EQ(table(window)->rowCount(), 0);
    // A fresh home has no mods root, and building an empty table must not create one.
    EXPECT_FALSE(fs::exists(tn::mods::modsRoot()));  // filling never creates it
    // With no rows, the move and remove buttons do nothing.
    for (const char* text : {"▲", "▼"})
        button(window, QString::fromUtf8(text))->click();
    // With no current row, Open folder creates the mods root and opens it.
    button(window, "Open folder")->click();
    EXPECT_TRUE(fs::is_directory(tn::mods::modsRoot()));
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(QString::fromStdString(tn::mods::modsRoot().string())));

    makeMod("m", "M");
    button(window, "Refresh")->click();
    // With a current row, Open folder opens that mod's folder rather than the root.
    table(window)->setCurrentCell(0, 0);
    button(window, "Open folder")->click();
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls[1],
              QUrl::fromLocalFile(QString::fromStdString((tn::mods::modsRoot() / "m").string())));

    // A file where the mods root should be: a message, nothing opened.
    fs::remove_all(tn::mods::modsRoot());
    // The mods root is replaced by a plain file.
    writeText(tn::mods::modsRoot(), "not a folder");
    // The rows are cleared so that no row is current, and Open folder targets the root again.
    // Creating the root then fails with "Not a directory": the message goes to the status bar and
    // no URL is added.
    table(window)->setRowCount(0);
    button(window, "Open folder")->click();
    EXPECT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(window.statusBar()->currentMessage(),
              "Cannot create " + QString::fromStdString(tn::mods::modsRoot().string()) + ": Not a directory");
}

}  // namespace
}  // namespace tovrin
