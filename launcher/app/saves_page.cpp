// The Saves page: the list of backups of the engine's saves folder, a backup
// on request, a restore after a question, and the backups folder opened in
// the desktop's file manager. The copying, naming and swapping belong to
// gamefiles/saves.h; the page supplies the folders and reports the outcome.
#include "app/saves_page.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>
#include <system_error>

#include "app/launcher.h"
#include "app/paths.h"
#include "app/text.h"
#include "data/folders.h"
#include "gamefiles/saves.h"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

// How long each of this page's status messages stays in the status bar, in milliseconds.
constexpr int kStatusMs = 10000;

}  // namespace

fs::path backupsDir() {
    return tn::dataDir() / "backups";
}

QWidget* Launcher::savesPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // The label shows both paths as plain text, so a folder name with characters that look like
    // HTML appears literally.
    layout->addWidget(plainLabel(QStringLiteral("Saves: %1\nBackups: %2")
                                     .arg(toQString(savesDir().native()), toQString(backupsDir().native()))));
    backupList = new QListWidget;
    backupList->setObjectName(QStringLiteral("backupList"));
    layout->addWidget(backupList);

    // Each button row pairs a caption with a member-function pointer. The loop's lambda captures
    // the pointer by value, so each button calls its own action on this window.
    struct ButtonRow {
        const char* label;
        void (Launcher::*action)();
    };
    static constexpr ButtonRow kButtons[] = {
        {"Back up now", &Launcher::backUpNow},
        {"Restore selected…", &Launcher::restoreSelectedBackup},
        {"Open backups folder", &Launcher::openBackupsFolder},
    };
    auto* buttons = new QHBoxLayout;
    for (const ButtonRow& row : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(row.label));
        // With `this` as the context, the connection is dropped when the window is destroyed.
        connect(button, &QPushButton::clicked, this, [this, action = row.action] { (this->*action)(); });
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);

    // The list is filled once when the page is built and rebuilt after every backup and restore.
    refreshBackups();
    return page;
}

void Launcher::refreshBackups() {
    // Clearing first keeps a rebuild from adding duplicates. Items hold only the folder name, in
    // the order listBackups returns, and a restore rebuilds the full path by joining that name to
    // backupsDir().
    backupList->clear();
    for (const fs::path& backup : listBackups(backupsDir()))
        backupList->addItem(toQString(backup.filename().native()));
}

void Launcher::backUpNow() {
    fs::path created;
    // An empty error string means success; `created` then names the new backup folder, and its
    // path is shown instead of the error text.
    const std::string error = backupSaves(savesDir(), backupsDir(), &created, "");
    statusBar()->showMessage(
        error.empty() ? QStringLiteral("Backed up to ") + toQString(created.native()) : toQString(error),
        kStatusMs);
    // The list is refreshed whether the backup succeeded or not.
    refreshBackups();
}

void Launcher::restoreSelectedBackup() {
    const QListWidgetItem* item = backupList->currentItem();
    // With no row selected, the button does nothing and shows no message.
    if (item == nullptr)
        return;
    const QString name = item->text();
    // The name is a folder name from disk: shown literally.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Restore saves"),
                    QStringLiteral("Replace the current saves with ") + name +
                        QStringLiteral("?\nThe current saves are backed up first."),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    if (box.exec() != QMessageBox::Yes)
        return;
    // The selected name is joined to the backups folder again; after a restore, the refresh also
    // lists any backup made of the replaced saves.
    const std::string error = restoreBackup(backupsDir() / name.toStdString(), savesDir(), backupsDir());
    statusBar()->showMessage(error.empty() ? QStringLiteral("Restored ") + name : toQString(error),
                             kStatusMs);
    refreshBackups();
}

void Launcher::openBackupsFolder() {
    openFolder(backupsDir());
}

}  // namespace tovrin
