// The Mods page: the table of the mods folder's mods, whose ticked rows, top
// to bottom, are the load order (settings.mods), and the buttons that move,
// open and remove mods. Column 0's item carries the mod id (the folder name)
// as user data; the id, never the shown name, identifies a row.
#include <QAction>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "app/launcher.h"
#include "app/paths.h"
#include "app/text.h"
#include "mods/mods_folder.h"

namespace tovrin {

namespace {

namespace fs = std::filesystem;

constexpr int kColumnCount = 4;
constexpr int kRemovedStatusMs = 8000;
constexpr int kStatusMs = 10000;

// Column 3: the game a mod is for, as the table names it.
QString gameText(const std::string& game) {
    if (game == "orl")
        return QStringLiteral("Orlimar");
    if (game == "rk")
        return QStringLiteral("Rakhavel");
    return QStringLiteral("both");
}

// A tool tip that looks like markup would be rendered as rich text; such a
// path is escaped so that it shows as written.
QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>") + htmlEscape(text) + QStringLiteral("</p>");
}

// The four cells of one mod's row.
void fillModRow(QTableWidget* table, int row, const tn::mods::Info& info, bool enabled) {
    const QString id = toQString(info.id);
    auto* nameItem =
        new QTableWidgetItem(info.error.empty() ? toQString(info.name) : id + QStringLiteral(" (broken)"));
    nameItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    nameItem->setData(Qt::UserRole, id);
    nameItem->setToolTip(plainToolTip(toQString(info.folder.native())));
    nameItem->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
    table->setItem(row, 0, nameItem);
    const QString texts[] = {toQString(info.version), toQString(info.author), gameText(info.game)};
    for (int column = 1; column < kColumnCount; ++column) {
        auto* item = new QTableWidgetItem(texts[column - 1]);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        table->setItem(row, column, item);
    }
}

// A yes/no question whose text is shown literally (it carries a path).
bool askPlain(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

QWidget* Launcher::modsTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    modsTable = new QTableWidget(0, kColumnCount);
    modsTable->setObjectName(QStringLiteral("modsTable"));
    modsTable->setHorizontalHeaderLabels({QStringLiteral("Mod (tick = enabled)"), QStringLiteral("Version"),
                                          QStringLiteral("Author"), QStringLiteral("Game")});
    modsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    modsTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    modsTable->verticalHeader()->hide();
    modsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    modsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    modsTable->setSortingEnabled(false);

    modDetails = new QTextBrowser;
    modDetails->setOpenExternalLinks(true);
    auto* tabs = new QTabWidget;
    tabs->addTab(modDetails, QStringLiteral("Details"));
    tabs->addTab(modelViewerTab(), QStringLiteral("3-D model viewer"));
    // The viewer's "Show originals" and list actions, found by name.
    for (QAction* action : modelList->actions()) {
        if (action->objectName() == QStringLiteral("replaceModel"))
            connect(action, &QAction::triggered, this, &Launcher::replaceModel);
        else if (action->objectName() == QStringLiteral("removeReplacement"))
            connect(action, &QAction::triggered, this, &Launcher::removeReplacement);
    }
    if (auto* show = modelList->parentWidget()->findChild<QPushButton*>(QStringLiteral("showOriginals")))
        connect(show, &QPushButton::clicked, this, &Launcher::showOriginalsClicked);

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(modsTable);
    splitter->addWidget(tabs);
    layout->addWidget(splitter, 1);

    // One row per button, in the order they stand; the dialogs that create,
    // install and export mods add their rows here.
    struct ButtonRow {
        const char* label;
        void (Launcher::*action)();
    };
    static constexpr ButtonRow kButtons[] = {
        {"▲", &Launcher::moveModUp},
        {"▼", &Launcher::moveModDown},
        {"New mod…", &Launcher::newModClicked},
        {"Open folder", &Launcher::openModFolder},
        {"Install from .zip…", &Launcher::installZipClicked},
        {"Remove", &Launcher::removeMod},
        {"Export assets…", &Launcher::exportAssetsClicked},
        {"Refresh", &Launcher::refreshMods},
    };
    // Two lines of buttons, so that the page does not widen the window.
    constexpr int kButtonsPerLine = 4;
    auto* buttons = new QGridLayout;
    int index = 0;
    for (const ButtonRow& row : kButtons) {
        auto* button = new QPushButton(QString::fromUtf8(row.label));
        connect(button, &QPushButton::clicked, this, [this, action = row.action] { (this->*action)(); });
        buttons->addWidget(button, index / kButtonsPerLine, index % kButtonsPerLine);
        ++index;
    }
    buttons->setColumnStretch(kButtonsPerLine, 1);
    layout->addLayout(buttons);

    connect(modsTable, &QTableWidget::itemChanged, this, &Launcher::modItemChanged);
    connect(modsTable, &QTableWidget::itemSelectionChanged, this, &Launcher::modSelectionChanged);

    refreshMods();
    return page;
}

void Launcher::refreshMods() {
    std::vector<std::string> enabled;
    if (modsTable->rowCount() > 0) {
        for (int row = 0; row < modsTable->rowCount(); ++row) {
            const QTableWidgetItem* item = modsTable->item(row, 0);
            if (item != nullptr && item->checkState() == Qt::Checked)
                enabled.push_back(item->data(Qt::UserRole).toString().toStdString());
        }
    } else {
        enabled = settings.mods;
    }

    // Ticked ids first, in their order, each taken once from the mods found
    // (ids without a folder, and repeats, drop out); then the rest by id.
    std::vector<tn::mods::Info> found = tn::mods::listMods(tn::mods::modsRoot());
    std::vector<tn::mods::Info> ordered;
    ordered.reserve(found.size());
    for (const std::string& id : enabled) {
        for (auto it = found.begin(); it != found.end(); ++it) {
            if (it->id == id) {
                ordered.push_back(std::move(*it));
                found.erase(it);
                break;
            }
        }
    }
    const std::size_t enabledCount = ordered.size();
    for (tn::mods::Info& info : found)
        ordered.push_back(std::move(info));

    // Restores the previous blocking state on every way out.
    const QSignalBlocker blocker(modsTable);
    modsTable->setRowCount(static_cast<int>(ordered.size()));
    for (std::size_t row = 0; row < ordered.size(); ++row)
        fillModRow(modsTable, static_cast<int>(row), ordered[row], row < enabledCount);
    collectEnabledMods();
    showModInfo();
    refreshModels();
}

std::string Launcher::selectedModId() const {
    const int row = modsTable->currentRow();
    if (row < 0)
        return {};
    const QTableWidgetItem* item = modsTable->item(row, 0);
    if (item == nullptr)
        return {};
    return item->data(Qt::UserRole).toString().toStdString();
}

void Launcher::collectEnabledMods() {
    settings.mods.clear();
    for (int row = 0; row < modsTable->rowCount(); ++row) {
        // A cell can be empty only while rows are swapped; such a row is
        // no mod.
        const QTableWidgetItem* item = modsTable->item(row, 0);
        if (item != nullptr && item->checkState() == Qt::Checked)
            settings.mods.push_back(item->data(Qt::UserRole).toString().toStdString());
    }
}

namespace {

// Swaps two rows cell by cell with the table's signals held back, so that no
// handler sees a row with a cell taken out.
void swapRows(QTableWidget* table, int a, int b) {
    const QSignalBlocker blocker(table);
    for (int column = 0; column < table->columnCount(); ++column) {
        QTableWidgetItem* first = table->takeItem(a, column);
        QTableWidgetItem* second = table->takeItem(b, column);
        table->setItem(a, column, second);
        table->setItem(b, column, first);
    }
}

}  // namespace

void Launcher::moveModUp() {
    const int row = modsTable->currentRow();
    if (row <= 0)
        return;
    swapRows(modsTable, row, row - 1);
    modsTable->setCurrentCell(row - 1, 0);
    collectEnabledMods();
    showModInfo();
}

void Launcher::moveModDown() {
    const int row = modsTable->currentRow();
    if (row < 0 || row + 1 >= modsTable->rowCount())
        return;
    swapRows(modsTable, row, row + 1);
    modsTable->setCurrentCell(row + 1, 0);
    collectEnabledMods();
    showModInfo();
}

void Launcher::removeMod() {
    const std::string id = selectedModId();
    if (id.empty())
        return;
    // The id is joined onto the mods root and everything below the result is
    // deleted: it must be one ordinary folder name. Ids come from the
    // folder's own listing, so this only refuses what cannot be listed.
    if (!tn::mods::modNameProblem(id).empty())
        return;
    const fs::path folder = tn::mods::modsRoot() / id;
    if (!askPlain(
            this, QStringLiteral("Remove mod"),
            QStringLiteral("Delete the mod folder ") + toQString(folder.native()) + QStringLiteral("?")))
        return;
    // remove_all does not follow links: a mod that is a link to a folder
    // elsewhere loses the link, and the folder it points at stays.
    std::error_code error;
    fs::remove_all(folder, error);
    statusBar()->showMessage(error ? toQString(error.message()) : QStringLiteral("Removed ") + toQString(id),
                             kRemovedStatusMs);
    modsTable->removeRow(modsTable->currentRow());
    refreshMods();
}

void Launcher::openModFolder() {
    const std::string id = selectedModId();
    fs::path folder = tn::mods::modsRoot();
    if (!id.empty()) {
        if (!tn::mods::modNameProblem(id).empty())
            return;
        folder /= id;
    }
    openFolder(folder);
}

void Launcher::modItemChanged(QTableWidgetItem* item) {
    if (item == nullptr || item->tableWidget() != modsTable || item->column() != 0)
        return;
    collectEnabledMods();
    showModInfo();
}

void Launcher::modSelectionChanged() {
    showModInfo();
    refreshModels();
}

}  // namespace tovrin
