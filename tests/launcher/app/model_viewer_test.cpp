// The model viewer tab: level lists, the originals' cache folder and the
// level texts it refuses, the list of the mod's and the original models with
// their row data and marks, when the list is rebuilt, and the preview without
// OpenGL (this program runs offscreen).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "app/model_view.h"
#include "app/model_viewer.h"
#include "data/folders.h"
#include "data/settings.h"
#include "model_view_grabs.h"
#include "mods/info.h"
#include "mods/mods_folder.h"
#include "support/tools.h"
#include "window_driver.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using tn::test::IsolatedHome;
using tn::test::writeText;
using Texts = std::vector<std::string>;

// The exact status text expected once a row is previewed in this offscreen program; it names the
// xcb platform as the way to get OpenGL.
const std::string kNoOpenGl =
    "3-D preview unavailable: no OpenGL on this display platform. Start the launcher with "
    "QT_QPA_PLATFORM=xcb, "
    "or report it with the Logs page contents.";

// Writes a mod's info into modsRoot()/id with the id as its name; an empty string from saveInfo
// means it was saved. ASSERT_EQ in a void helper only ends the helper, so the calling test goes on
// after a failure here.
void makeMod(const std::string& id, const std::string& game = "both") {
    tn::mods::Info info;
    info.folder = tn::mods::modsRoot() / id;
    info.name = id;
    info.game = game;
    ASSERT_EQ(tn::mods::saveInfo(info), "");
}

// Saves both game roots to the settings file in configDir(); the tests call this before building a
// Window, which is where the launcher reads the roots.
void writeRoots(const fs::path& orl, const fs::path& rk) {
    tn::Settings settings;
    settings.orlRoot = orl;
    settings.rkRoot = rk;
    ASSERT_EQ(tn::saveSettingsFile(settings, tn::configDir() / "settings.ini"), "");
}

// The cache the viewer reads: IsolatedHome sets XDG_CACHE_HOME to home/.cache.
fs::path viewerCache(const IsolatedHome& home) {
    return home.home() / ".cache" / "tovrin" / "viewer";
}

// Owns a Launcher and looks its widgets up by object name on every call, so each helper sees the
// widget as it is at that moment.
struct Window {
    Launcher w;
    QListWidget* list() { return w.findChild<QListWidget*>(QStringLiteral("modelList")); }
    QComboBox* game() { return w.findChild<QComboBox*>(QStringLiteral("viewerGameCombo")); }
    QComboBox* level() { return w.findChild<QComboBox*>(QStringLiteral("viewerLevelCombo")); }
    QLabel* status() { return w.findChild<QLabel*>(QStringLiteral("viewerStatus")); }
    QTableWidget* mods() { return w.findChild<QTableWidget*>(QStringLiteral("modsTable")); }

    // Row texts; header rows (no data) in brackets.
    Texts rows() {
        // Rows without kModelPathRole data are headers and come out bracketed, e.g. "[Mod aa
        // (3)]", so one list of texts shows both kinds of row.
        Texts out;
        for (int r = 0; r < list()->count(); ++r) {
            const QListWidgetItem* item = list()->item(r);
            const std::string text = item->text().toStdString();
            out.push_back(item->data(kModelPathRole).isNull() ? "[" + text + "]" : text);
        }
        return out;
    }
    // Makes current the row whose first-column UserRole data equals the id, then checks that the
    // launcher reports that mod as selected; an id with no row fails at that check.
    void selectMod(const std::string& id) {
        for (int r = 0; r < mods()->rowCount(); ++r) {
            if (mods()->item(r, 0)->data(Qt::UserRole).toString().toStdString() == id)
                mods()->setCurrentCell(r, 0);
        }
        ASSERT_EQ(w.selectedModId(), id);
    }
    // Clicks the first push button whose text matches exactly; with none it records a failure but
    // lets the test continue.
    void clickButton(const QString& text) {
        for (QPushButton* b : w.findChildren<QPushButton*>()) {
            if (b->text() == text) {
                b->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
};

// The letter case of the ending is ignored, a ".gltf.bak" name is not a model, and a folder named
// y.glb is listed itself and also entered. Results are sorted by path, so "b/c/z.gltf" comes
// before "b/x.GLTF".
TEST(ModelViewer, ListModelFilesFindsGltfAndGlbInAnyCaseSorted) {
    tn::test::TempDir dir;
    const fs::path root = dir / "m";
    for (const char* name :
         {"b/x.GLTF", "a.glb", "b/c/z.gltf", "notes.txt", "b/model.gltf.bak", "y.glb/inner.Glb"})
        writeText(root / name, "x");
    // An empty subfolder adds nothing to the list.
    fs::create_directories(root / "empty");
    // A link to a folder outside is listed only by its own name, never entered.
    writeText(dir / "outside" / "secret.gltf", "x");
    fs::create_directory_symlink(dir / "outside", root / "link");

    std::vector<fs::path> want;
    for (const char* name : {"a.glb", "b/c/z.gltf", "b/x.GLTF", "y.glb", "y.glb/inner.Glb"})
        want.push_back(root / name);
    EXPECT_EQ(listModelFiles(root), want);
    // A missing root gives an empty list, not an error.
    EXPECT_TRUE(listModelFiles(dir / "missing").empty());
    // A file where the folder should be.
    EXPECT_TRUE(listModelFiles(root / "a.glb" / "models").empty());
}

// originalsCacheFolder gives either the folder (cache/tovrin/viewer/<orl|rk>/<LEVEL>, with the
// level upper-cased) or a message. Game 0 maps to orl and 1 to rk.
TEST(ModelViewer, OriginalsCacheFolderAcceptsOnlyPlainLevelNames) {
    const fs::path cache = "/home/u/.cache";
    struct Case {
        QString level;
        int game;
        std::string want;  // the folder, or the message
        bool ok;
    };
    // 64 characters is the longest level name accepted; the case with one more 'A' is refused.
    const QString longest(64, u'A');
    const Case cases[] = {
        {"l01a", 0, "/home/u/.cache/tovrin/viewer/orl/L01A", true},
        {"arca01", 1, "/home/u/.cache/tovrin/viewer/rk/ARCA01", true},
        {"Lv_2-b", 1, "/home/u/.cache/tovrin/viewer/rk/LV_2-B", true},
        {longest, 0, "/home/u/.cache/tovrin/viewer/orl/" + longest.toStdString(), true},
        {longest + "A", 0, "level name longer than 64 characters", false},
        {"", 0, "no level name", false},
        {"/", 0, "level name '/' may hold only letters, digits, '_' and '-'", false},
        {"..", 0, "level name '..' may hold only letters, digits, '_' and '-'", false},
        {"../../x", 1, "level name '../../x' may hold only letters, digits, '_' and '-'", false},
        {" A", 0, "level name ' A' may hold only letters, digits, '_' and '-'", false},
        {"A ", 0, "level name 'A ' may hold only letters, digits, '_' and '-'", false},
        {"/tmp/x", 0, "level name '/tmp/x' may hold only letters, digits, '_' and '-'", false},
        {"a.b", 0, "level name 'a.b' may hold only letters, digits, '_' and '-'", false},
        {QString::fromUtf8("\xc3\xa9t\xc3\xa9"), 0,
         "level name '\xc3\xa9t\xc3\xa9' may hold only letters, digits, '_' and '-'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level.toStdString());
        const auto got = originalsCacheFolder(cache, c.game, c.level);
        ASSERT_EQ(got.has_value(), c.ok);
        EXPECT_EQ(c.ok ? got->string() : got.error(), c.want);
    }
    // The cache root is checked before the level: an empty root and a relative root are both
    // refused.
    EXPECT_EQ(originalsCacheFolder("", 0, "L01A").error(), "no cache folder (set HOME or XDG_CACHE_HOME)");
    EXPECT_EQ(originalsCacheFolder("rel/cache", 0, "L01A").error(),
              "cache folder 'rel/cache' is not an absolute path");
}

// Level names come from .bze files in any letter case under Datas/BZE. Each name loses its last
// ending and is upper-cased, duplicates are merged (L01A.BZE and l01a.bze give one entry), and the
// list is sorted. A folder named FOLDER.bze and readme.txt give nothing.
TEST(ModelViewer, LevelListsComeFromDatasBzeOnlyNeverTheWorkingFolder) {
    IsolatedHome home;
    const fs::path orl = home.home() / "orl";
    for (const char* name : {"Datas/BZE/l02b.bze", "Datas/BZE/L01A.BZE", "Datas/BZE/l01a.bze",
                             "Datas/BZE/readme.txt", "Datas/BZE/a.b.bze"})
        writeText(orl / name, "x");
    fs::create_directories(orl / "Datas/BZE/FOLDER.bze");
    // A root without Datas/bze, while the working folder holds a level file.
    const fs::path rk = home.home() / "rk";
    fs::create_directories(rk);
    writeText(home.home() / "work" / "STRAY.bze", "x");
    // The working folder belongs to the whole process, so it is kept here and set back after the
    // inner scope has destroyed the window.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString((home.home() / "work").string())));
    writeRoots(orl, rk);
    {
        Window win;
        EXPECT_EQ(listLevels(win.w, 0), QStringList({"A.B", "L01A", "L02B"}));
        // The rk root has no Datas/BZE, so its list stays empty even though the working folder
        // holds STRAY.bze.
        EXPECT_EQ(listLevels(win.w, 1), QStringList());
        EXPECT_EQ(win.level()->currentText(), "L01A");
        EXPECT_EQ(win.level()->count(), 3);
        // Another game refills the levels and sets its default text.
        win.game()->setCurrentIndex(1);
        EXPECT_EQ(win.level()->count(), 0);
        // With no levels found, the combo still gets the game's default text.
        EXPECT_EQ(win.level()->currentText(), "ARCA01");
        win.game()->setCurrentIndex(0);
        EXPECT_EQ(win.level()->count(), 3);
        EXPECT_EQ(win.level()->currentText(), "L01A");
    }
    QDir::setCurrent(before);
}

// Mod files under models/ and animations/ are listed, textures are not. The originals come from
// the cache folder of the current level. Each header shows the number of rows under it.
TEST(ModelViewer, ListsTheModsModelsAndTheCachedOriginalsWithMarks) {
    IsolatedHome home;
    makeMod("aa");
    const fs::path mod = tn::mods::modsRoot() / "aa";
    for (const char* name : {"models/orl/l01a/X.GLB", "models/orl/l01a/new.gltf",
                             "animations/orl/lepo/y.gltf", "textures/orl/l01a/1.png"})
        writeText(mod / name, "x");
    const fs::path cache = viewerCache(home) / "orl" / "L01A";
    for (const char* name : {"models/orl/l01a/x.gltf", "models/orl/l01a/y.gltf", "models/orl/lepo.gltf"})
        writeText(cache / name, "x");

    Window win;
    // First fill, no mod selected: the originals alone.
    EXPECT_EQ(win.rows(), Texts({"[Originals L01A (3)]", "models/orl/l01a/x.gltf", "models/orl/l01a/y.gltf",
                                 "models/orl/lepo.gltf"}));

    win.selectMod("aa");
    const std::string mark = "   \xe2\x86\x90 replaced by the mod";
    // An animation never marks an original (its key starts "animations/").
    EXPECT_EQ(win.rows(),
              Texts({"[Mod aa (3)]", "models/orl/l01a/X.GLB", "models/orl/l01a/new.gltf",
                     "animations/orl/lepo/y.gltf", "[Originals L01A (3)]", "models/orl/l01a/x.gltf" + mark,
                     "models/orl/l01a/y.gltf", "models/orl/lepo.gltf"}));

    struct Row {
        int row;
        fs::path full;
        std::string relative;
        bool original;
    };
    // Row indices point into the list above: 1 and 3 are mod rows, 5 an original. The path role
    // holds the full file path, the relative role the key, and only cache rows carry the original
    // flag.
    const Row rows[] = {
        {1, mod / "models/orl/l01a/X.GLB", "models/orl/l01a/X.GLB", false},
        {3, mod / "animations/orl/lepo/y.gltf", "animations/orl/lepo/y.gltf", false},
        {5, cache / "models/orl/l01a/x.gltf", "models/orl/l01a/x.gltf", true},
    };
    for (const Row& r : rows) {
        const QListWidgetItem* item = win.list()->item(r.row);
        EXPECT_EQ(item->data(kModelPathRole).toString().toStdString(), r.full.string());
        EXPECT_EQ(item->data(kModelRelativeRole).toString().toStdString(), r.relative);
        EXPECT_EQ(item->data(kModelOriginalRole).toBool(), r.original);
        EXPECT_NE(item->flags() & Qt::ItemIsSelectable, 0);
    }
    // Rows 0 and 4 are headers: they have no flags at all, so they cannot be selected, and they
    // carry no relative key.
    for (int header : {0, 4}) {
        EXPECT_EQ(win.list()->item(header)->flags(), Qt::NoItemFlags);
        EXPECT_TRUE(win.list()->item(header)->data(kModelRelativeRole).isNull());
    }

    // A level typed in lower case names the same cache folder; an unknown
    // level has no originals.
    win.level()->setEditText("l01a");
    EXPECT_EQ(win.rows().size(), 8u);
    EXPECT_EQ(win.rows()[4], "[Originals L01A (3)]");
    win.level()->setEditText("L02");
    EXPECT_EQ(win.rows(), Texts({"[Mod aa (3)]", "models/orl/l01a/X.GLB", "models/orl/l01a/new.gltf",
                                 "animations/orl/lepo/y.gltf"}));
}

// With no mod and no originals the list holds no header rows. A selected mod shows its header even
// with zero models.
TEST(ModelViewer, RefreshSelectionAndEmptyModsRebuildTheList) {
    IsolatedHome home;
    makeMod("bare");
    makeMod("full");
    Window win;
    EXPECT_EQ(win.rows(), Texts());  // no mod, no originals: no header rows
    win.selectMod("bare");
    EXPECT_EQ(win.rows(), Texts({"[Mod bare (0)]"}));
    win.selectMod("full");
    EXPECT_EQ(win.rows(), Texts({"[Mod full (0)]"}));
    // A model file written after the mod was selected shows up once Refresh is clicked, with the
    // header count going from 0 to 1.
    writeText(tn::mods::modsRoot() / "full" / "models" / "rk" / "a.glb", "x");
    win.clickButton(QStringLiteral("Refresh"));
    EXPECT_EQ(win.rows(), Texts({"[Mod full (1)]", "models/rk/a.glb"}));
}

// Each sentinel file sits where a level text joined onto the game's cache folder would lead. Every
// such text must leave the list empty, so none of them is ever listed.
TEST(ModelViewer, HostileLevelTextsNeverReachAFolderBesideTheCache) {
    IsolatedHome home;
    // Model folders that a level text joined onto the game's cache folder
    // would reach: <viewer>/orl/../../x, the cache root itself, /tmp-like
    // absolute folders.
    const fs::path viewer = viewerCache(home);
    writeText(viewer.parent_path() / "x" / "models" / "orl" / "stolen.gltf", "x");
    writeText(viewer / "models" / "orl" / "stolen.gltf", "x");
    writeText(home.home() / "abs" / "models" / "orl" / "stolen.gltf", "x");
    writeText(viewer / "orl" / "models" / "orl" / "stolen.gltf", "x");
    Window win;
    for (const std::string& level :
         {std::string("../../x"), std::string(".."), std::string("../.."), std::string("/"), std::string(""),
          std::string(" A"), (home.home() / "abs").string()}) {
        SCOPED_TRACE(level);
        win.level()->setEditText(QString::fromStdString(level));
        EXPECT_EQ(win.rows(), Texts());
    }
}

TEST(ModelViewer, PreviewWithoutOpenGlSaysSoAndTheListKeepsWorking) {
    IsolatedHome home;
    makeMod("m");
    // Before any preview, the status shows the usage hint.
    test::writeRedSquareGlb(tn::mods::modsRoot() / "m" / "models" / "orl" / "l01a" / "3.glb");
    Window win;
    win.selectMod("m");
    ASSERT_EQ(win.rows(), Texts({"[Mod m (1)]", "models/orl/l01a/3.glb"}));
    const std::string hint =
        "Static rest / bind pose (animations are not played). Drag = orbit, wheel = zoom, double-click = "
        "reset.";
    EXPECT_EQ(win.status()->text().toStdString(), hint);
    // Plain text, so file names and error texts shown later are displayed as written rather than
    // read as markup.
    EXPECT_EQ(win.status()->textFormat(), Qt::PlainText);
    // A header row previews nothing.
    win.list()->setCurrentRow(0);
    EXPECT_EQ(win.status()->text().toStdString(), hint);

    const QString file = QString::fromStdString((tn::mods::modsRoot() / "m/models/orl/l01a/3.glb").string());
    // refreshModels with a file path rebuilds the list and makes that file's row current (row 1
    // here), which starts its preview.
    win.w.refreshModels(file);
    EXPECT_EQ(win.list()->currentRow(), 1);
    EXPECT_EQ(win.status()->text().toStdString(), kNoOpenGl);
    // Without OpenGL no ModelView is created at all; only the status text reports it.
    EXPECT_EQ(win.w.findChild<ModelView*>(), nullptr);
    // Still no OpenGL the next time, still the list.
    win.list()->setCurrentRow(-1);
    win.list()->setCurrentRow(1);
    EXPECT_EQ(win.status()->text().toStdString(), kNoOpenGl);
    EXPECT_EQ(win.rows().size(), 2u);
}

}  // namespace
}  // namespace tovrin
