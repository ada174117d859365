// Running the mod kit from the launcher: the "Export assets" dialog and its
// run, and the viewer's "Show originals", with a stand-in mod kit (a shell
// script installed as the update root's `current` tovrin-modkit) and once
// with the real one on a level from the test writers.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <filesystem>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "app/model_viewer.h"
#include "app/modkit_run.h"
#include "app/paths.h"
#include "app/version.h"
#include "data/folders.h"
#include "launcher_access.h"
#include "mods/preview.h"
#include "support/orl_level_writer.h"
#include "support/tim_writer.h"
#include "support/tools.h"
#include "window_driver.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using tn::test::IsolatedHome;

// A stand-in for the mod kit, installed as the `current` release's
// tovrin-modkit of the update root. Each run appends a line to `calls`,
// writes its arguments (count first, one per line) to `args`, and then does
// what the file `mode` says:
//   ok     writes <out>/models/orl/l01a/12.gltf, prints a line with <&> and '
//   hold   waits for the file `go`, then as ok
//   fail   makes <out>/models, prints 500 numbered lines (5000 characters),
//          exits 1
//   usage  prints a usage line to standard error, exits 2
//   crash  kills itself with SIGSEGV after making <out>/models
//   swap   replaces <out> by a link to the folder `elsewhere`, exits 1
class FakeModkit {
  public:
    explicit FakeModkit(const fs::path& updateRoot, const std::string& interpreter = "/bin/sh")
        : dir_(updateRoot / "fake-modkit") {
        const fs::path release = updateRoot / "versions" / RUNNING_VERSION;
        fs::create_directories(release);
        fs::create_directories(dir_ / "elsewhere");
        tn::test::writeText(dir_ / "elsewhere/sentinel", "kept");
        fs::create_directory_symlink(fs::path("versions") / RUNNING_VERSION, updateRoot / "current");
        const std::string dir = tn::test::shellQuote(dir_.string());
        tn::test::writeText(
            release / "tovrin-modkit",
            "#!" + interpreter + "\ndir=" + dir +
                "\n"
                "echo run >> \"$dir/calls\"\n"
                "printf '%s\\n' \"$#\" \"$@\" > \"$dir/args\"\n"
                "out=; prev=\n"
                "for a in \"$@\"; do [ \"$prev\" = --out ] && out=$a; prev=$a; done\n"
                "mode=$(cat \"$dir/mode\")\n"
                "if [ \"$mode\" = hold ]; then\n"
                "  while [ ! -e \"$dir/go\" ]; do sleep 0.02; done; mode=ok\n"
                "fi\n"
                "case \"$mode\" in\n"
                "  ok) mkdir -p \"$out/models/orl/l01a\"\n"
                "      printf '{}' > \"$out/models/orl/l01a/12.gltf\"\n"
                "      echo \"models + animations: 1 files <&> it's\"; exit 0 ;;\n"
                "  fail) mkdir -p \"$out/models/orl\"; i=0\n"
                "      while [ $i -lt 500 ]; do printf '%09d\\n' $i; i=$((i+1)); done; exit 1 ;;\n"
                "  usage) echo 'usage: tovrin-modkit export --game orl|rk' >&2; exit 2 ;;\n"
                "  crash) mkdir -p \"$out/models\"; kill -SEGV $$ ;;\n"
                "  swap) rm -rf \"$out\"; ln -s \"$dir/elsewhere\" \"$out\"; exit 1 ;;\n"
                "esac\n");
        fs::permissions(release / "tovrin-modkit", fs::perms::owner_all);
        mode("ok");
    }
    void mode(const std::string& m) const { tn::test::writeText(dir_ / "mode", m); }
    void go() const { tn::test::writeText(dir_ / "go", ""); }
    int calls() const {
        if (!fs::exists(dir_ / "calls"))
            return 0;
        const std::string text = tn::test::readText(dir_ / "calls");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    Args arguments() const {
        Args out;
        std::string line;
        for (char c : tn::test::readText(dir_ / "args")) {
            if (c != '\n') {
                line += c;
                continue;
            }
            out.push_back(line);
            line.clear();
        }
        return Args(out.begin() + 1, out.end());  // after the count
    }
    fs::path elsewhere() const { return dir_ / "elsewhere"; }

  private:
    fs::path dir_;
};

QString text(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// The window, its test view, and settled runs at the end.
struct Bench {
    IsolatedHome home;
    Launcher window;
    LauncherTest t{window};

    QLabel* status() { return ModkitRunAccess::viewerStatus(window); }
    QComboBox* level() { return ModkitRunAccess::viewerLevelCombo(window); }
    QComboBox* game() { return ModkitRunAccess::viewerGameCombo(window); }
    QTextBrowser* details() { return ModkitRunAccess::modDetails(window); }
    fs::path cacheRoot() const { return home.home() / ".cache/tovrin/viewer"; }
    // No mod kit process is left, each deleted after its end.
    bool processesGone() {
        return test::runUntil([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return window.findChildren<QProcess*>().isEmpty();
        });
    }
    // Runs "Show originals" for `levelText`.
    void showOriginals(const QString& levelText) {
        level()->setEditText(levelText);
        exportOriginals(window);
    }
};

TEST(ModkitRun, ExportArgumentsKeepTheirOrderAndAnEmptyRoot) {
    EXPECT_EQ(modkitExportArguments(1, QStringLiteral("arca01"), QStringLiteral("all"),
                                    QStringLiteral("out dir"), QString()),
              (QStringList{"export", "--game", "rk", "--level", "arca01", "--what", "all", "--out", "out dir",
                           "--root", ""}));
    EXPECT_EQ(modkitExportArguments(0, QStringLiteral("L01A"), QStringLiteral("models"), QStringLiteral("/o"),
                                    QStringLiteral("/games/orl")),
              (QStringList{"export", "--game", "orl", "--level", "L01A", "--what", "models", "--out", "/o",
                           "--root", "/games/orl"}));
}

// The dialog's rows and the level list that follows the game.
TEST(ModkitRun, ExportDialogRowsAndLevelsPerGame) {
    Bench b;
    for (const char* name : {"ARCA02.BZE", "arca01.bze", "notes.txt"})
        tn::test::writeText(b.home.home() / "rk/DATAS/BZE" / name, "x");
    b.t.settings().rkRoot = b.home.home() / "rk";
    struct Seen {
        QString title;
        QStringList labels, games, kinds, rkLevels, orlLevels;
        QString rkText, orlText, out;
    } seen;
    const auto done = test::actOnNextDialog([&seen](QDialog* dialog) {
        seen.title = dialog->windowTitle();
        for (QLabel* label : dialog->findChildren<QLabel*>())
            seen.labels.push_back(label->objectName() + "=" + label->text());
        auto* game = dialog->findChild<QComboBox*>(QStringLiteral("exportGame"));
        auto* level = dialog->findChild<QComboBox*>(QStringLiteral("exportLevel"));
        auto* kind = dialog->findChild<QComboBox*>(QStringLiteral("exportWhat"));
        for (int i = 0; i < game->count(); ++i)
            seen.games.push_back(game->itemText(i) + "/" + game->itemData(i).toString());
        for (int i = 0; i < kind->count(); ++i)
            seen.kinds.push_back(kind->itemText(i));
        seen.orlText = level->currentText();
        game->setCurrentIndex(1);
        for (int i = 0; i < level->count(); ++i)
            seen.rkLevels.push_back(level->itemText(i));
        seen.rkText = level->currentText();
        game->setCurrentIndex(0);
        seen.orlLevels.push_back(QString::number(level->count()));
        seen.orlLevels.push_back(level->currentText());
        seen.out = dialog->findChild<QLineEdit*>(QStringLiteral("exportOut"))->text();
        dialog->reject();
    });
    exportAssetsDialog(b.window);
    ASSERT_TRUE(*done);
    EXPECT_EQ(seen.title, QStringLiteral("Export assets"));
    EXPECT_EQ(seen.labels,
              (QStringList{"key=Game", "key=Level", "key=What", "key=Output folder",
                           "=Textures → PNG, models + animations → glTF, sounds/music → WAV, in the "
                           "mod layout.\nEdit them, then copy the files you changed into a mod "
                           "folder."}));
    EXPECT_EQ(seen.games, (QStringList{"Lepo Hopkin: Orlimar/0", "Lepo Hopkin & Vork: Rakhavel/1"}));
    EXPECT_EQ(seen.kinds, (QStringList{"all", "textures", "models", "sounds", "music"}));
    EXPECT_EQ(seen.orlText, QStringLiteral("L01A"));
    EXPECT_EQ(seen.rkLevels, (QStringList{"ARCA01", "ARCA02"}));
    EXPECT_EQ(seen.rkText, QStringLiteral("ARCA01"));
    EXPECT_EQ(seen.orlLevels, (QStringList{"0", "L01A"}));
    EXPECT_EQ(seen.out, text(b.home.home() / ".local/share/tovrin/modkit-export"));
    EXPECT_EQ(b.window.findChildren<QProcess*>().size(), 0);  // cancelled: nothing started
}

// The Mods page's "Export assets…" opens the dialog; the viewer's "Show
// originals" runs the originals export.
TEST(ModkitRun, ButtonsRunTheExports) {
    Bench b;
    const auto done = test::actOnNextDialog([](QDialog* dialog) { dialog->reject(); });
    QPushButton* exportButton = b.t.button(QStringLiteral("Export assets…"));
    ASSERT_NE(exportButton, nullptr);
    exportButton->click();
    EXPECT_TRUE(*done);
    const tn::test::ScopedEnv path{{"PATH", "/nonexistent"}};
    b.level()->setEditText(QStringLiteral("L01A"));
    auto* show = b.window.findChild<QPushButton*>(QStringLiteral("showOriginals"));
    ASSERT_NE(show, nullptr);
    show->click();
    EXPECT_EQ(b.status()->text(), QStringLiteral("Cannot find tovrin-modkit."));
}

// The anchor of the details view's link: its text and target.
std::pair<QString, QString> detailsLink(QTextBrowser* view) {
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                return {it.fragment().text(), it.fragment().charFormat().anchorHref()};
    return {};
}

// Accepted dialogs run the mod kit with the fields as typed; the details
// view shows the outcome, the output as text and a link to the folder.
TEST(ModkitRun, ExportFromTheDialog) {
    Bench b;
    FakeModkit kit(updaterRoot());
    b.t.settings().orlRoot = b.home.home() / "orl game";
    const fs::path out = b.home.home() / "it's & <out>";
    struct Case {
        const char* mode;
        const char* heading;
        const char* output;  // the text of the preformatted block
    };
    const Case cases[] = {
        {"ok", "Export done", "models + animations: 1 files <&> it's"},
        {"usage", "Export failed", "usage: tovrin-modkit export --game orl|rk"},
        {"crash", "Export failed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        kit.mode(c.mode);
        const auto done = test::actOnNextDialog([&out](QDialog* dialog) {
            dialog->findChild<QComboBox*>(QStringLiteral("exportLevel"))
                ->setEditText(QStringLiteral("l01a "));
            dialog->findChild<QComboBox*>(QStringLiteral("exportWhat"))
                ->setCurrentText(QStringLiteral("models"));
            dialog->findChild<QLineEdit*>(QStringLiteral("exportOut"))->setText(text(out));
            dialog->accept();
        });
        exportAssetsDialog(b.window);
        ASSERT_TRUE(*done);
        EXPECT_EQ(b.details()->toPlainText(), QStringLiteral("Exporting…"));
        ASSERT_TRUE(test::runUntil([&] { return b.details()->toPlainText().startsWith("Export "); }));
        EXPECT_EQ(kit.arguments(),
                  (Args{"export", "--game", "orl", "--level", "l01a ", "--what", "models", "--out",
                        out.string(), "--root", (b.home.home() / "orl game").string()}));
        EXPECT_EQ(b.details()->toPlainText().toStdString(),
                  std::string(c.heading) + "\n" + c.output + (*c.output ? "\n" : "") + out.string());
        const auto [linkText, href] = detailsLink(b.details());
        EXPECT_EQ(linkText, text(out));
        EXPECT_EQ(QUrl(href).toLocalFile(), text(out));
        EXPECT_TRUE(b.processesGone());
    }
}

TEST(ModkitRun, NoModkitToRun) {
    Bench b;
    const tn::test::ScopedEnv path{{"PATH", "/nonexistent"}};
    const auto box = test::answerNextMessageBox(QMessageBox::Ok);
    startAssetsExport(b.window, 0, QStringLiteral("L01A"), QStringLiteral("all"), QStringLiteral("/tmp/x"));
    EXPECT_TRUE(box->shown);
    EXPECT_EQ(box->title, QStringLiteral("Export"));
    EXPECT_EQ(box->text, QStringLiteral("Cannot find tovrin-modkit."));
    b.showOriginals(QStringLiteral("L01A"));
    EXPECT_EQ(b.status()->text(), QStringLiteral("Cannot find tovrin-modkit."));
    EXPECT_EQ(b.window.findChildren<QProcess*>().size(), 0);
}

// A mod kit that cannot start ends both runs with a message and frees the
// process; the originals can be tried again.
TEST(ModkitRun, ModkitThatCannotStart) {
    Bench b;
    FakeModkit kit(updaterRoot(), "/nonexistent/interpreter");
    const QString program = QFileInfo(text(updaterRoot() / "current/tovrin-modkit")).canonicalFilePath();
    startAssetsExport(b.window, 0, QStringLiteral("L01A"), QStringLiteral("all"), QStringLiteral("/tmp/x"));
    ASSERT_TRUE(test::runUntil([&] { return b.details()->toPlainText().startsWith("Export failed"); }));
    EXPECT_TRUE(b.details()->toPlainText().startsWith("Export failed\nCannot start " + program + ": "));
    EXPECT_TRUE(b.processesGone());
    for (int round = 0; round < 2; ++round) {
        b.showOriginals(QStringLiteral("L01A"));
        ASSERT_TRUE(test::runUntil([&] { return b.status()->text().startsWith("Export failed"); }));
        EXPECT_TRUE(b.status()->text().startsWith("Export failed: cannot start " + program + ": "))
            << b.status()->text().toStdString();
        EXPECT_TRUE(b.processesGone());
    }
}

// "Show originals": one export per level folder, the level as typed for the
// mod kit and upper-cased for the folder; a second click only lists.
TEST(ModkitRun, OriginalsExportedOnce) {
    Bench b;
    FakeModkit kit(updaterRoot());
    b.t.settings().orlRoot = b.home.home() / "orl";
    kit.mode("hold");
    b.showOriginals(QStringLiteral("l01a"));
    EXPECT_EQ(b.status()->text(), QStringLiteral("Exporting the original models…"));
    ASSERT_TRUE(test::runUntil([&] { return kit.calls() == 1; }));
    b.showOriginals(QStringLiteral("l01a"));  // while the first runs
    kit.go();
    const fs::path cache = b.cacheRoot() / "orl/L01A";
    ASSERT_TRUE(test::runUntil([&] { return b.status()->text().startsWith("Originals"); }));
    EXPECT_EQ(b.status()->text(), "Originals exported to " + text(cache));
    EXPECT_EQ(kit.arguments(), (Args{"export", "--game", "orl", "--level", "l01a", "--what", "models",
                                     "--out", cache.string(), "--root", (b.home.home() / "orl").string()}));
    EXPECT_TRUE(fs::is_regular_file(cache / "models/orl/l01a/12.gltf"));
    b.showOriginals(QStringLiteral("l01a"));  // cached: no run
    EXPECT_TRUE(b.processesGone());
    EXPECT_EQ(kit.calls(), 1);
    // The same level of the other game is another folder.
    b.game()->setCurrentIndex(1);
    kit.mode("ok");
    b.showOriginals(QStringLiteral("l01a"));
    ASSERT_TRUE(test::runUntil([&] { return b.status()->text().startsWith("Originals"); }));
    EXPECT_EQ(b.status()->text(), "Originals exported to " + text(b.cacheRoot() / "rk/L01A"));
    EXPECT_EQ(kit.calls(), 2);
    EXPECT_TRUE(b.processesGone());
}

// A failed export shows the end of the output and removes the level's
// folder, and nothing beside or above it; a later click tries again.
TEST(ModkitRun, FailedOriginalsExport) {
    Bench b;
    FakeModkit kit(updaterRoot());
    const fs::path cache = b.cacheRoot() / "orl/L01A";
    const fs::path beside = b.cacheRoot() / "orl/L01B/models/keep.gltf";
    const fs::path above = b.cacheRoot() / "keep.txt";
    tn::test::writeText(beside, "{}");
    tn::test::writeText(above, "kept");
    std::string output;
    for (int i = 0; i < 500; ++i)
        output += fmt::format("{:09d}\n", i);
    output.pop_back();  // surrounding white space is removed
    struct Case {
        const char* mode;
        std::string status;
    };
    const Case cases[] = {
        {"fail", "Export failed: " + output.substr(output.size() - 300)},
        {"usage", "Export failed: usage: tovrin-modkit export --game orl|rk"},
        {"crash", "Export failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        kit.mode(c.mode);
        b.showOriginals(QStringLiteral("L01A"));
        ASSERT_TRUE(test::runUntil([&] { return b.status()->text().startsWith("Export failed"); }));
        EXPECT_EQ(b.status()->text().toStdString(), c.status);
        EXPECT_FALSE(fs::exists(cache));
        EXPECT_EQ(tn::test::readText(beside), "{}");
        EXPECT_EQ(tn::test::readText(above), "kept");
        EXPECT_TRUE(b.processesGone());
    }
    kit.mode("ok");
    b.showOriginals(QStringLiteral("L01A"));
    ASSERT_TRUE(test::runUntil([&] { return b.status()->text().startsWith("Originals"); }));
    EXPECT_EQ(kit.calls(), 4);
}

// Level texts that do not name one plain folder never start an export and
// never delete anything; nor does a cache folder that is a link, or one
// that the failing run turned into a link.
TEST(ModkitRun, HostileLevelsAndLinkedCacheFolders) {
    Bench b;
    FakeModkit kit(updaterRoot());
    const fs::path sentinels[] = {b.home.home() / ".cache/keep", b.home.home() / "keep",
                                  b.cacheRoot() / "keep", b.cacheRoot() / "orl/keep"};
    for (const fs::path& s : sentinels)
        tn::test::writeText(s, "kept");
    for (const char* level : {"/", "..", "../../x", " A", "/abs", "A/B", "A\tB", "."}) {
        SCOPED_TRACE(level);
        b.showOriginals(QString::fromUtf8(level));
        EXPECT_TRUE(b.status()->text().startsWith("Cannot show originals: "))
            << b.status()->text().toStdString();
    }
    b.status()->setText(QString());
    b.showOriginals(QStringLiteral("  "));  // empty once trimmed: nothing at all
    EXPECT_EQ(b.status()->text(), QString());

    // The level's folder is a link to a folder elsewhere.
    const fs::path outside = b.home.home() / "outside";
    tn::test::writeText(outside / "sentinel", "kept");
    fs::create_directory_symlink(outside, b.cacheRoot() / "orl/LINKED");
    b.showOriginals(QStringLiteral("LINKED"));
    EXPECT_EQ(b.status()->text(),
              "Cannot show originals: " + text(b.cacheRoot() / "orl/LINKED") + " is not a folder");
    // The game folder above it is a link.
    fs::create_directory_symlink(outside, b.cacheRoot() / "rk");
    b.game()->setCurrentIndex(1);
    b.showOriginals(QStringLiteral("ARCA01"));
    EXPECT_EQ(b.status()->text(),
              "Cannot show originals: " + text(b.cacheRoot() / "rk") + " leads through a link");
    EXPECT_EQ(kit.calls(), 0);

    // The failing run leaves a link where the folder was: it stays, and so
    // does what it leads to.
    b.game()->setCurrentIndex(0);
    kit.mode("swap");
    b.showOriginals(QStringLiteral("L01C"));
    ASSERT_TRUE(test::runUntil([&] { return b.status()->text().startsWith("Export failed"); }));
    EXPECT_EQ(b.status()->text(),
              "Export failed: \nnot removed: " + text(b.cacheRoot() / "orl/L01C") + " is not a folder");
    EXPECT_TRUE(fs::is_symlink(b.cacheRoot() / "orl/L01C"));
    EXPECT_EQ(tn::test::readText(kit.elsewhere() / "sentinel"), "kept");
    for (const fs::path& s : sentinels)
        EXPECT_EQ(tn::test::readText(s), "kept") << s;
    EXPECT_EQ(tn::test::readText(outside / "sentinel"), "kept");
    EXPECT_TRUE(b.processesGone());
}

// A first-game level with one textured model for the real mod kit.
std::vector<std::uint8_t> oneModelLevel() {
    tn::test::OrlLevelWriter w;
    w.texture(5, tn::test::writeTim(tn::test::tim16Bit(1, 1, {tn::test::timColour(31, 0, 0)})));
    tn::test::OrlPrim tri;
    tri.type = 0x34;
    tri.texture = 5;
    tri.vertices = {0, 1, 2, 0};
    tn::test::OrlPrimitiveStream prims;
    prims.group({tri});
    const std::vector<tn::test::OrlVertex> corners = {
        {0, 0, 0, 0, false}, {100, 0, 0, 1, false}, {0, 100, 0, 2, false}};
    w.asset(100, 7, tn::test::kOrlAssetModel, w.addBlock(tn::test::orlSingleObject(corners, prims).write()));
    tn::test::OrlPrim face;
    face.type = 0x38;
    face.texture = 5;
    face.vertices = {0, 1, 2, 3};
    tn::test::OrlPrimitiveStream worldPrims;
    worldPrims.group({face});
    tn::test::OrlWorldChunk world;
    world.model = w.addBlock(
        tn::test::orlSingleObject(
            {{0, 0, 0, 0, false}, {100, 0, 0, 1, false}, {0, 100, 0, 2, false}, {100, 100, 0, 3, false}},
            worldPrims)
            .write());
    world.position = {{10, 20, 30}};
    w.world(world);
    tn::test::OrlEntity player;
    player.type = 0x07;
    player.classByte = 1;
    player.assets = {100};
    w.entity(player);
    return w.write();
}

// The real mod kit exports a level's originals; the viewer lists them and
// a row previews (offscreen: the list works, the preview says why not).
TEST(ModkitRun, RealModkitExportsOriginals) {
    Bench b;
    const fs::path release = updaterRoot() / "versions" / RUNNING_VERSION;
    fs::create_directories(release);
    fs::create_symlink(TN_MODKIT_PROGRAM, release / "tovrin-modkit");
    fs::create_directory_symlink(fs::path("versions") / RUNNING_VERSION, updaterRoot() / "current");
    tn::test::writeBytes(b.home.home() / "orl/Datas/bze/L01A.bze", oneModelLevel());
    b.t.settings().orlRoot = b.home.home() / "orl";
    b.showOriginals(QStringLiteral("L01A"));
    ASSERT_TRUE(test::runUntil([&] { return !b.status()->text().startsWith("Exporting"); }));
    const fs::path cache = b.cacheRoot() / "orl/L01A";
    ASSERT_EQ(b.status()->text(), "Originals exported to " + text(cache));
    QListWidget* list = ModkitRunAccess::modelList(b.window);
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows.push_back(list->item(i)->text());
    ASSERT_GE(rows.size(), 2) << rows.join(", ").toStdString();
    EXPECT_EQ(rows.front(), QStringLiteral("Originals L01A (%1)").arg(rows.size() - 1));
    EXPECT_TRUE(rows.contains(QStringLiteral("models/orl/l01a/world.gltf"))) << rows.join(", ").toStdString();
    for (int i = 1; i < list->count(); ++i) {
        const fs::path file = list->item(i)->data(kModelPathRole).toString().toStdString();
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    const int model = static_cast<int>(rows.indexOf(QStringLiteral("models/orl/l01a/world.gltf")));
    list->setCurrentRow(model);
    EXPECT_TRUE(b.status()->text().startsWith("3-D preview unavailable")) << b.status()->text().toStdString();
    const auto preview =
        tn::mods::loadPreview(list->item(model)->data(kModelPathRole).toString().toStdString());
    EXPECT_FALSE(preview.meshes.empty());
    EXPECT_TRUE(b.processesGone());
}

}  // namespace
}  // namespace tovrin
