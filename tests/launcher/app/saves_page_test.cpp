// The Saves page: the backups list, "Back up now", a restore answered Yes or
// No, and the backups folder opened (or not creatable).
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <filesystem>

#include "app/launcher.h"
#include "data/folders.h"
#include "support/tools.h"
#include "window_driver.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using test::answerNextMessageBox;
using tn::test::IsolatedHome;
using tn::test::readText;
using tn::test::writeText;

fs::path saves() {
    return tn::dataDir() / "saves";
}
fs::path backups() {
    return tn::dataDir() / "backups";
}

QListWidget* backupList(Launcher& window) {
    return window.findChild<QListWidget*>(QStringLiteral("backupList"));
}

QPushButton* button(Launcher& window, const QString& text) {
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

QStringList names(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QString q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// The folders label is found by its "Saves: " prefix; if several labels started that way, the last
// one found would be kept.
TEST(SavesPage, ShowsItsFoldersAndOpensTheBackupsFolder) {
    IsolatedHome home;
    test::OpenedUrls opened;
    Launcher window;
    QLabel* folders = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->text().startsWith("Saves: "))
            folders = label;
    ASSERT_NE(folders, nullptr);
    EXPECT_EQ(folders->text(), "Saves: " + q(home.home() / ".local/share/tovrin/saves") +
                                   "\nBackups: " + q(home.home() / ".local/share/tovrin/backups"));
    // Plain format keeps any markup characters in a home path from being read as rich text.
    EXPECT_EQ(folders->textFormat(), Qt::PlainText);
    EXPECT_EQ(backupList(window)->count(), 0);

    // The backups folder does not exist in the fresh home, so this first click must create it and
    // then hand exactly one file URL to the opener.
    button(window, "Open backups folder")->click();
    EXPECT_TRUE(fs::is_directory(backups()));
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(q(backups())));

    // A file where the folder should be (tests run as root, so permissions
    // prove nothing): a message, nothing opened, no crash.
    fs::remove(backups());
    writeText(backups(), "in the way");
    button(window, "Open backups folder")->click();
    // The count staying at one shows that the blocked attempt opened nothing, while the status
    // text carries the system's error for that path.
    EXPECT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(window.statusBar()->currentMessage(), "Cannot create " + q(backups()) + ": Not a directory");
}

TEST(SavesPage, BacksUpAndRestoresAfterAsking) {
    IsolatedHome home;
    Launcher window;
    QListWidget* list = backupList(window);

    // With no saves folder yet, the backup is refused with a status message and adds no entry.
    button(window, "Back up now")->click();
    EXPECT_EQ(window.statusBar()->currentMessage(), "no saves in " + q(saves()));
    EXPECT_EQ(list->count(), 0);

    writeText(saves() / "slot1.sav", "first");
    button(window, "Back up now")->click();
    ASSERT_EQ(list->count(), 1);
    // The entry's text is also the name of the backup's folder under backups(), which the next
    // checks rely on.
    const QString first = list->item(0)->text();
    // yyyymmdd-hhmmssZ
    EXPECT_EQ(first.size(), 16);
    EXPECT_TRUE(first.endsWith('Z'));
    EXPECT_EQ(window.statusBar()->currentMessage(), "Backed up to " + q(backups() / first.toStdString()));
    EXPECT_EQ(readText(backups() / first.toStdString() / "slot1.sav"), "first");

    // Changing the save after the backup gives a restore something to show: the file reads
    // "second" until a restore puts "first" back.
    writeText(saves() / "slot1.sav", "second");

    // No current item: no question, nothing changes.
    list->setCurrentRow(-1);
    auto none = answerNextMessageBox(QMessageBox::Yes);
    button(window, "Restore selected…")->click();
    EXPECT_FALSE(none->shown);
    none.reset();

    list->setCurrentRow(0);
    // Cleared so that the empty message checked after the No answer shows that declining left no
    // status of its own.
    window.statusBar()->clearMessage();
    auto no = answerNextMessageBox(QMessageBox::No);
    button(window, "Restore selected…")->click();
    ASSERT_TRUE(no->shown);
    EXPECT_EQ(no->title, "Restore saves");
    EXPECT_EQ(no->text,
              "Replace the current saves with " + first + "?\nThe current saves are backed up first.");
    EXPECT_EQ(no->format, Qt::PlainText);
    EXPECT_EQ(readText(saves() / "slot1.sav"), "second");
    EXPECT_EQ(names(list), QStringList({first}));
    EXPECT_EQ(window.statusBar()->currentMessage(), "");

    auto yes = answerNextMessageBox(QMessageBox::Yes);
    button(window, "Restore selected…")->click();
    ASSERT_TRUE(yes->shown);
    EXPECT_EQ(window.statusBar()->currentMessage(), "Restored " + first);
    EXPECT_EQ(readText(saves() / "slot1.sav"), "first");
    // Restoring first backs up the current saves, so the list grows to two, and the new entry is
    // picked out as the one whose name differs from first.
    ASSERT_EQ(list->count(), 2);
    QString automatic;
    for (const QString& name : names(list))
        if (name != first)
            automatic = name;
    EXPECT_TRUE(automatic.endsWith("Z-before-restore")) << automatic.toStdString();
    // That automatic backup holds the content from before the restore, "second".
    EXPECT_EQ(readText(backups() / automatic.toStdString() / "slot1.sav"), "second");
}

}  // namespace
}  // namespace tovrin
