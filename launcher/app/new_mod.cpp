/*
 * Turns the New mod dialog's fields into a new mod folder inside the mods root. newModDialog
 * gathers the fields and passes them to createNewMod, which checks the id, refuses any existing
 * entry of that name, saves the info and then creates the layout folders. Success or failure, it
 * reports on the status bar, reloads the Mods table and selects the new row, finding the table by
 * its object name "modsTable".
 */
#include "app/new_mod.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QTableWidget>
#include <filesystem>
#include <system_error>

#include "app/launcher.h"
#include "app/paths.h"
#include "mods/mods_folder.h"

namespace tovrin {

namespace {

namespace fs = std::filesystem;

constexpr int kStatusMs = 8000;
constexpr int kDescriptionHeight = 80;
// Created in this order inside each new mod's folder; the first one that fails stops the rest.
constexpr const char* kLayoutFolders[] = {"textures", "models", "animations", "sounds", "music"};

// ASCII only: any byte of a multibyte UTF-8 character lies outside every range here, so non-ASCII
// ids are refused.
bool isIdCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

void warn(Launcher& window, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("New mod"), text, QMessageBox::Ok, &window);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

std::string newModIdProblem(const std::string& id) {
    if (id.empty())
        return "empty";
    for (char c : id)
        if (!isIdCharacter(c))
            return "only letters, digits, '.', '_' and '-'";
    // The character test runs first, so ".." passes it and is refused here, while "a b" gets the
    // character message.
    if (id.front() == '.')
        return "must not start with '.'";
    return {};
}

std::string createNewMod(Launcher& window, tn::mods::Info info) {
    // An empty id returns without a warning; the dialog's Ok accepts an empty field.
    if (info.id.empty())
        return {};
    // The field's validator lets "." and ".." through; joined onto the mods
    // folder they would name the folder itself or its parent.
    if (const std::string problem = newModIdProblem(info.id); !problem.empty()) {
        warn(window, QStringLiteral("Invalid mod id %1: %2").arg(toQString(info.id), toQString(problem)));
        return {};
    }
    // A mod saved without a name takes its id as the name.
    if (info.name.empty())
        info.name = info.id;
    info.folder = tn::mods::modsRoot() / info.id;

    // A link counts as taken, even a dangling one.
    std::error_code error;
    const fs::file_type type = fs::symlink_status(info.folder, error).type();
    // The error that comes with not_found is the normal case of a free name, so only other errors
    // stop here.
    if (error && type != fs::file_type::not_found) {
        window.statusBar()->showMessage(QStringLiteral("Cannot check %1: %2")
                                            .arg(toQString(info.folder.native()), toQString(error.message())),
                                        kStatusMs);
        return {};
    }
    if (type != fs::file_type::not_found) {
        warn(window, QStringLiteral("A mod folder with that id exists."));
        return {};
    }

    // The layout folders are made only after the info is saved; an empty string from saveInfo
    // means success.
    std::string failure = tn::mods::saveInfo(info);
    if (failure.empty()) {
        for (const char* name : kLayoutFolders) {
            const fs::path folder = info.folder / name;
            fs::create_directories(folder, error);
            if (error) {
                failure = "cannot create " + folder.native() + ": " + error.message();
                break;
            }
        }
    }
    // The refresh also runs after a failure, so a partly created folder shows up in the table.
    window.statusBar()->showMessage(
        failure.empty() ? QStringLiteral("Created ") + toQString(info.folder.native()) : toQString(failure),
        kStatusMs);
    window.refreshMods();
    QTableWidget* table = window.findChild<QTableWidget*>(QStringLiteral("modsTable"));
    const QString id = toQString(info.id);
    // The loop does not break, so if the id matched more than one row, the last match would become
    // current.
    for (int row = 0; table != nullptr && row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, 0);
        if (item != nullptr && item->data(Qt::UserRole).toString() == id)
            table->setCurrentCell(row, 0);
    }
    // After a failure nothing is reported as created, even though some of the folder may already
    // exist on disk.
    return failure.empty() ? info.id : std::string();
}

std::string newModDialog(Launcher& window) {
    QDialog dialog(&window);
    dialog.setWindowTitle(QStringLiteral("New mod"));
    auto* form = new QFormLayout(&dialog);

    auto* id = new QLineEdit;
    id->setObjectName(QStringLiteral("modId"));
    id->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9._-]+")), id));
    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("modName"));
    auto* version = new QLineEdit(QStringLiteral("1.0"));
    version->setObjectName(QStringLiteral("modVersion"));
    auto* author = new QLineEdit;
    author->setObjectName(QStringLiteral("modAuthor"));
    auto* game = new QComboBox;
    game->setObjectName(QStringLiteral("modGame"));
    // The item data is the game code stored in info.game, the same codes the table's Game column
    // turns into names.
    game->addItem(QStringLiteral("Both games"), QStringLiteral("both"));
    game->addItem(QStringLiteral("Lepo Hopkin: Orlimar"), QStringLiteral("orl"));
    game->addItem(QStringLiteral("Lepo Hopkin & Vork: Rakhavel"), QStringLiteral("rk"));
    auto* description = new QPlainTextEdit;
    description->setObjectName(QStringLiteral("modDescription"));
    description->setMaximumHeight(kDescriptionHeight);

    const std::pair<const char*, QWidget*> rows[] = {
        {"Folder id", id},  {"Name", name}, {"Version", version},
        {"Author", author}, {"Game", game}, {"Description", description},
    };
    for (const auto& [label, widget] : rows) {
        auto* key = new QLabel(QString::fromUtf8(label));
        key->setObjectName(QStringLiteral("key"));
        form->addRow(key, widget);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);

    // A cancelled dialog writes nothing and returns an empty id.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    tn::mods::Info info;
    info.id = id->text().toStdString();
    info.name = name->text().toStdString();
    info.version = version->text().toStdString();
    info.author = author->text().toStdString();
    info.description = description->toPlainText().toStdString();
    info.game = game->currentData().toString().toStdString();
    return createNewMod(window, std::move(info));
}

void Launcher::newModClicked() {
    // The created id is not used here; the table selection has already been moved by createNewMod.
    newModDialog(*this);
}

}  // namespace tovrin
