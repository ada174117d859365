/*
 * Builds the model viewer tab and fills its list. The game combo's item data (0 or 1) picks a
 * game; the level combo is refilled from that game's .bze files, and its validated text names a
 * per-level cache folder under the user's generic cache location. refreshModels clears the list,
 * then adds the selected mod's section and then the level's cached originals. The mod section must
 * come first, because it fills the set of override keys that marks replaced originals. Selecting a
 * model row loads the file into a ModelView, which is made on the first preview when OpenGL is
 * available.
 */
#include "app/model_viewer.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QOpenGLContext>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "app/launcher.h"
#include "app/model_view.h"
#include "app/paths.h"
#include "data/ascii.h"
#include "mods/mods_folder.h"
#include "mods/override_key.h"
#include "mods/preview.h"

namespace tovrin {

namespace fs = std::filesystem;

// Only the displayed text of an original row gets this suffix; kModelRelativeRole keeps the plain
// path, so code reading the row's data never sees the mark.
const char* const REPLACED_MARK = "   \u2190 replaced by the mod";

namespace {

const QString kHint = QStringLiteral(
    "Static rest / bind pose (animations are not played). Drag = orbit, wheel = zoom, double-click = reset.");
const QString kNoOpenGl = QStringLiteral(
    "3-D preview unavailable: no OpenGL on this display platform. Start the launcher with "
    "QT_QPA_PLATFORM=xcb, "
    "or report it with the Logs page contents.");
constexpr int kPreviewMinWidth = 320;
constexpr int kPreviewMinHeight = 240;

// The character set that viewerLevelProblem accepts; it is also what makes the per-byte
// upper-casing in upperLevel exact.
bool isLevelChar(char c) {
    return tn::isAsciiAlnum(c) || c == '_' || c == '-';
}

// The level as the cache folder and the section title name it; the text was
// checked to be ASCII.
std::string upperLevel(const QString& level) {
    // toStdString gives UTF-8, but the text is all ASCII, so each byte is one character: "arca01"
    // becomes "ARCA01".
    std::string out = level.toStdString();
    for (char& c : out)
        c = tn::asciiUpper(c);
    return out;
}

bool isModelFile(const fs::path& path) {
    // The extension is lower-cased before the comparison, so "Tree.GLB" and "a.gltf" both count.
    const std::string ext = tn::asciiLower(path.extension().string());
    return ext == ".gltf" || ext == ".glb";
}

// Any item data other than 1, including no data (toInt gives 0), maps to game 0, so callers only
// ever see 0 or 1.
int gameOf(const QComboBox* combo) {
    return combo->currentData().toInt() == 1 ? 1 : 0;
}

}  // namespace

const char* viewerGameId(int game) {
    return game == 1 ? "rk" : "orl";
}

const char* defaultLevel(int game) {
    return game == 1 ? "ARCA01" : "L01A";
}

QStringList listLevels(const Launcher& window, int game) {
    const tn::Settings& settings = window.settingsRecord();
    const QString folder = resolveCaseInsensitive(game == 1 ? settings.rkRoot : settings.orlRoot,
                                                  {QStringLiteral("Datas"), QStringLiteral("bze")});
    // A null text would list the working folder.
    if (folder.isEmpty())
        return {};
    QStringList levels;
    // Only the two spellings listed are matched; each file's base name is upper-cased below.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        {QStringLiteral("*.bze"), QStringLiteral("*.BZE")}, QDir::Files, QDir::NoSort);
    for (const QFileInfo& entry : entries)
        levels.push_back(entry.completeBaseName().toUpper());
    levels.removeDuplicates();
    levels.sort(Qt::CaseSensitive);
    return levels;
}

void fillLevelCombo(QComboBox* combo, const Launcher& window, int game) {
    combo->clear();
    combo->insertItems(0, listLevels(window, game));
    // On an editable combo this sets the edit text even when the default is not in the list, so an
    // empty list still shows "L01A" or "ARCA01".
    combo->setCurrentText(QString::fromLatin1(defaultLevel(game)));
}

// Checks run in order: empty, then each character, then length. A 70-character text with a space
// therefore reports the space, not the length. Non-ASCII letters arrive as UTF-8 bytes that
// isLevelChar rejects.
std::string viewerLevelProblem(const QString& level) {
    const std::string text = level.toStdString();
    if (text.empty())
        return "no level name";
    for (char c : text) {
        if (!isLevelChar(c))
            return "level name '" + text + "' may hold only letters, digits, '_' and '-'";
    }
    // Every byte is ASCII at this point, so the byte count equals the character count.
    if (text.size() > kMaxLevelName)
        return "level name longer than " + std::to_string(kMaxLevelName) + " characters";
    return {};
}

// The level is checked before the location, so a bad level is reported even when no cache location
// exists. Example: location "/c", game 1, level "arca01" gives "/c/tovrin/viewer/rk/ARCA01".
std::expected<fs::path, std::string> originalsCacheFolder(const fs::path& cacheLocation, int game,
                                                          const QString& level) {
    if (std::string problem = viewerLevelProblem(level); !problem.empty())
        return std::unexpected(std::move(problem));
    if (cacheLocation.empty())
        return std::unexpected(std::string("no cache folder (set HOME or XDG_CACHE_HOME)"));
    // A relative location would be resolved against the working folder, so it is refused.
    if (!cacheLocation.is_absolute())
        return std::unexpected("cache folder '" + cacheLocation.string() + "' is not an absolute path");
    return cacheLocation / "tovrin" / "viewer" / viewerGameId(game) / upperLevel(level);
}

std::vector<fs::path> listModelFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    // The error_code overloads never throw. A folder that cannot be opened leaves `error` set, and
    // the loop does not run at all.
    fs::recursive_directory_iterator walk(folder, error);
    std::size_t seen = 0;
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        // Every entry counts toward the limit, not just model files, so a tree with many other
        // files also stops the walk.
        if (++seen > kMaxModelWalkEntries)
            break;
        if (isModelFile(walk->path()))
            files.push_back(walk->path());
    }
    // Path ordering gives the list a fixed order that does not depend on the order the walk
    // returned.
    std::sort(files.begin(), files.end());
    return files;
}

std::expected<fs::path, std::string> Launcher::originalsCacheDir() const {
    // writableLocation returns an empty text when no cache location is known; originalsCacheFolder
    // turns that into its "no cache folder" message.
    const fs::path location = toPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
    return originalsCacheFolder(location, gameOf(viewerGameCombo), viewerLevelCombo->currentText());
}

QWidget* Launcher::modelViewerTab() {
    // The widgets are made without parents and are adopted by `page` when they are added to its
    // layouts.
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;

    modelList = new QListWidget;
    modelList->setObjectName(QStringLiteral("modelList"));
    viewerGameCombo = new QComboBox;
    viewerGameCombo->setObjectName(QStringLiteral("viewerGameCombo"));
    for (int game = 0; game < static_cast<int>(GAME_TITLES.size()); ++game)
        viewerGameCombo->addItem(QString::fromUtf8(GAME_TITLES[static_cast<std::size_t>(game)]), game);
    viewerLevelCombo = new QComboBox;
    viewerLevelCombo->setObjectName(QStringLiteral("viewerLevelCombo"));
    // Editable, so a level missing from the .bze listing can still be typed.
    viewerLevelCombo->setEditable(true);

    connect(viewerGameCombo, &QComboBox::currentIndexChanged, this,
            [this] { fillLevelCombo(viewerLevelCombo, *this, gameOf(viewerGameCombo)); });
    // The connection above only fires on a later change of game, so the first fill is made here.
    fillLevelCombo(viewerLevelCombo, *this, gameOf(viewerGameCombo));

    auto* showOriginals = new QPushButton(QStringLiteral("Show originals"));
    showOriginals->setObjectName(QStringLiteral("showOriginals"));
    showOriginals->setToolTip(QStringLiteral(
        "Exports this level's original models once (tovrin-modkit) into the cache and lists them"));
    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(viewerLevelCombo, 1);
    levelRow->addWidget(showOriginals, 0);

    // The list's actions: a right-click menu entry and a button each. The
    // actions themselves (replacing a model, removing a replacement) connect
    // to the QActions by their object names.
    struct ContextAction {
        const char* name;
        const char* label;
        const char* toolTip;
    };
    // Each entry yields one QAction on the list and one button that triggers that same action, so
    // both paths run whatever is connected to the action.
    static constexpr ContextAction kActions[] = {
        {"replaceModel", "Replace model…",
         "Copy a .gltf / .glb (and its files) into the selected mod at this model's path"},
        {"removeReplacement", "Remove replacement", "Delete the selected mod's file for this model"},
    };
    auto* actionRow = new QHBoxLayout;
    // With this policy a right-click shows the list's own QActions as the menu.
    modelList->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const ContextAction& entry : kActions) {
        auto* action = new QAction(QString::fromUtf8(entry.label), modelList);
        action->setObjectName(QString::fromLatin1(entry.name));
        action->setToolTip(QString::fromUtf8(entry.toolTip));
        modelList->addAction(action);
        auto* button = new QPushButton(QString::fromUtf8(entry.label));
        button->setToolTip(QString::fromUtf8(entry.toolTip));
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        actionRow->addWidget(button);
    }

    left->addWidget(modelList, 1);
    left->addLayout(actionRow);
    left->addWidget(viewerGameCombo);
    left->addLayout(levelRow);

    // It stays empty until showPreview adds the ModelView.
    previewLayout = new QVBoxLayout;
    viewerStatus = new QLabel(kHint);
    viewerStatus->setObjectName(QStringLiteral("viewerStatus"));
    // PlainText keeps file paths and error messages from being read as rich text.
    viewerStatus->setTextFormat(Qt::PlainText);
    viewerStatus->setWordWrap(true);
    auto* right = new QVBoxLayout;
    right->addLayout(previewLayout, 1);
    right->addWidget(viewerStatus, 0);

    // The stretch factors give the list and the preview a 2:3 share of the width.
    outer->addLayout(left, 2);
    outer->addLayout(right, 3);

    // After the first fill of the level combo, so that building the tab does
    // not fill the list; the window does that after the mods table.
    connect(viewerLevelCombo, &QComboBox::currentTextChanged, this, [this] { refreshModels(); });
    connect(modelList, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* current) { showPreview(current); });
    return page;
}

void Launcher::refreshModels(const QString& keep) {
    modelList->clear();
    // The mod section fills this set with override keys; the originals section then reads it to
    // mark rows.
    std::set<std::string> modKeys;

    const std::string id = selectedModId();
    // A mod id that modNameProblem rejects adds no section, so its name is never joined to
    // modsRoot.
    if (!id.empty() && tn::mods::modNameProblem(id).empty()) {
        addModelSection(QStringLiteral("Mod ") + toQString(id), tn::mods::modsRoot() / id,
                        {"models", "animations"}, modKeys, false);
    }

    // An invalid level or cache location simply gives no originals section; the reason is shown
    // only when Show originals is clicked.
    if (const auto cache = originalsCacheDir()) {
        std::error_code error;
        if (fs::exists(*cache / "models", error)) {
            addModelSection(
                QStringLiteral("Originals ") + toQString(upperLevel(viewerLevelCombo->currentText())), *cache,
                {"models"}, modKeys, true);
        } else if (error && error != std::errc::no_such_file_or_directory) {
            viewerStatus->setText(
                QStringLiteral("Cannot read %1: %2")
                    .arg(toQString((*cache / "models").string()), toQString(error.message())));
        }
    }

    if (keep.isEmpty())
        return;
    // Rows are matched on the full path. setCurrentRow emits currentItemChanged, which previews
    // the kept row again.
    for (int row = 0; row < modelList->count(); ++row) {
        if (modelList->item(row)->data(kModelPathRole).toString() == keep)
            modelList->setCurrentRow(row);
    }
}

void Launcher::addModelSection(const QString& title, const fs::path& folder,
                               const std::vector<std::string>& subFolders, std::set<std::string>& modKeys,
                               bool originals) {
    std::vector<fs::path> files;
    for (const std::string& sub : subFolders) {
        std::vector<fs::path> found = listModelFiles(folder / sub);
        files.insert(files.end(), std::make_move_iterator(found.begin()),
                     std::make_move_iterator(found.end()));
    }

    auto* header = new QListWidgetItem(QStringLiteral("%1 (%2)").arg(title, QString::number(files.size())));
    // With no flags the header row cannot be selected. Its path role stays null, so showPreview
    // ignores it.
    header->setFlags(Qt::NoItemFlags);
    modelList->addItem(header);

    const QString mark = QString::fromUtf8(REPLACED_MARK);
    for (const fs::path& file : files) {
        // The relative path keeps the subfolder, as in "models/x.glb". The mod and the originals
        // compute keys the same way, so a mod file at the same path matches its original.
        const fs::path relative = file.lexically_relative(folder);
        const std::string key = tn::mods::overrideKey(relative);
        const QString shown = toQString(relative.generic_string());
        auto* item = new QListWidgetItem(originals && modKeys.contains(key) ? shown + mark : shown);
        item->setData(kModelPathRole, toQString(file.string()));
        item->setData(kModelRelativeRole, shown);
        item->setData(kModelOriginalRole, originals);
        modelList->addItem(item);
        // Only the mod's rows feed the set, and only originals are marked; this is why the mod
        // section must be added first.
        if (!originals)
            modKeys.insert(key);
    }
}

void Launcher::showPreview(QListWidgetItem* current) {
    // A header row or an empty selection leaves the current preview and status as they are.
    if (current == nullptr || current->data(kModelPathRole).isNull())
        return;
    const QString file = current->data(kModelPathRole).toString();

    if (modelView == nullptr) {
        // Without a display that offers OpenGL the widget could not even be
        // made current; the list keeps working without a preview, and the
        // next preview tries again.
        QOpenGLContext probe;
        if (!probe.create()) {
            viewerStatus->setText(kNoOpenGl);
            return;
        }
        modelView = new ModelView;
        modelView->setMinimumSize(kPreviewMinWidth, kPreviewMinHeight);
        previewLayout->addWidget(modelView);
    }

    tn::mods::PreviewModel model;
    QString error;
    try {
        model = tn::mods::loadPreview(toPath(file));
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        // A failed load still reaches setModel with an empty model, so the previous model is not
        // left on screen under the error text.
        model = {};
    }
    modelView->setModel(std::move(model));
    if (!error.isEmpty())
        viewerStatus->setText(QStringLiteral("Cannot read ") + file + QStringLiteral(": ") + error);
    else
        viewerStatus->setText(
            QStringLiteral("%1 triangles \u00b7 %2").arg(QString::number(modelView->triangleCount()), file));
}

}  // namespace tovrin
