// Replacing a model of the viewer's list by a file of the user's, and
// removing such a replacement: documents made with the glTF builder and the
// npm tools, originals in the viewer's cache folder, mods made with the
// library's writer; every row checks the dialogs, the status and the disk.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "app/model_replace.h"
#include "app/model_viewer.h"
#include "app/modkit_run.h"
#include "gltf/gltf.h"
#include "launcher_access.h"
#include "mods/info.h"
#include "mods/mods_folder.h"
#include "support/gltf_builder.h"
#include "support/tools.h"
#include "window_driver.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using nlohmann::json;
using tn::test::IsolatedHome;

// Every path below `folder`, relative, sorted; links listed, not followed.
Names tree(const fs::path& folder) {
    Names out;
    // The error_code form turns a missing or unreadable folder into a short or empty list instead
    // of an exception; the loop ends at the first error.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        out.push_back(it->path().lexically_relative(folder).generic_string());
    // Sorted so comparisons with expected lists do not depend on the order the directory gives.
    std::sort(out.begin(), out.end());
    return out;
}

// A one-triangle document whose nodes carry `names` (the first holds the
// mesh), with `images` as image URIs.
tn::test::GltfBuilder triangle(const Names& names) {
    tn::test::GltfBuilder g;
    // Three vertices, (0,0,0), (1,0,0) and (0,1,0), make the single triangle.
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // 5126 is glTF's FLOAT component type, so this is a VEC3 float accessor over the nine values.
    const int accessor = g.accessor(g.floats(positions), 5126, "VEC3", 3);
    g.doc["meshes"] =
        json::array({{{"primitives", json::array({{{"attributes", {{"POSITION", accessor}}}}})}}});
    json nodes = json::array();
    json roots = json::array();
    // Runs at least once, so an empty list still gives one unnamed node holding the mesh; names
    // {"a", "b"} give node 0 named "a" with mesh 0 and node 1 named "b", both scene roots.
    for (std::size_t i = 0; i < std::max<std::size_t>(names.size(), 1); ++i) {
        json node = json::object();
        if (i < names.size())
            node["name"] = names[i];
        if (i == 0)
            node["mesh"] = 0;
        nodes.push_back(node);
        roots.push_back(i);
    }
    g.doc["nodes"] = nodes;
    g.doc["scenes"] = json::array({{{"nodes", roots}}});
    g.doc["scene"] = 0;
    return g;
}

// A self-contained GLB of a triangle with these node names.
void writeGlb(const fs::path& file, const Names& names) {
    const tn::test::GltfBuilder g = triangle(names);
    tn::test::writeBytes(file, tn::test::glbFile(g.forGlb(), g.bin));
}

// A .gltf whose buffer is the file "mesh.bin" beside it and whose images are
// `images` (URIs as written); the buffer file is written too.
void writeGltf(const fs::path& file, const Names& names, const std::vector<std::string>& images = {},
               const std::string& bufferUri = "mesh.bin") {
    const tn::test::GltfBuilder g = triangle(names);
    // The buffer URI is written as given, so odd URIs reach the code under test unchanged.
    json doc = g.withUri(bufferUri);
    // Image URIs go in raw as well, percent escapes, "../" and data: URIs included.
    for (const std::string& uri : images)
        doc["images"].push_back({{"uri", uri}});
    tn::test::writeText(file, doc.dump());
    tn::test::writeBytes(file.parent_path() / "mesh.bin", g.bin);
}

// The window with a mod and the level L01A's originals in the viewer's cache.
struct Bench {
    // Members are built in declaration order: the isolated home comes before the window, so the
    // Launcher reads only the fresh home, and t wraps the window declared just above it.
    IsolatedHome home;
    Launcher window;
    LauncherTest t{window};
    // The viewer's cache of originals for level L01A of the first game; originals are written here
    // before a row is selected.
    fs::path cache = home.home() / ".cache/tovrin/viewer/orl/L01A";
    fs::path picks = home.home() / "picks";  // the user's files

    fs::path mod(const std::string& id) const { return tn::mods::modsRoot() / id; }
    // Only the folder and the game are set; saveInfo reports success as an empty string.
    void makeMod(const std::string& id, const std::string& game) {
        tn::mods::Info info;
        info.folder = mod(id);
        info.game = game;
        ASSERT_EQ(tn::mods::saveInfo(info), "");
    }
    // Lists the mods, selects `id` (none for "") and makes the row of
    // `relative` in the given section current.
    void select(const std::string& id, const std::string& relative, bool original) {
        // Lists the mods again first, so a mod made after the window was built gets a row.
        window.refreshMods();
        QTableWidget* table = t.modsTable();
        // Clearing the current cell first means an id that matches no row, such as "", leaves no
        // mod selected.
        table->setCurrentCell(-1, -1);
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->data(Qt::UserRole).toString().toStdString() == id)
                table->setCurrentCell(row, 0);
        // The level is typed into the combo so that refreshModels lists the cache's L01A models.
        ModkitRunAccess::viewerLevelCombo(window)->setEditText(QStringLiteral("L01A"));
        window.refreshModels();
        QListWidget* list = ModkitRunAccess::modelList(window);
        for (int row = 0; row < list->count(); ++row) {
            const QListWidgetItem* item = list->item(row);
            // An original and the mod's file are told apart by the original flag as well as the
            // relative path; if nothing matches, this loop sets no row.
            if (item->data(kModelRelativeRole).toString().toStdString() == relative &&
                item->data(kModelOriginalRole).toBool() == original)
                list->setCurrentRow(row);
        }
    }
    // The viewer's own status line, which is not the window's status bar read by bar().
    QString status() { return ModkitRunAccess::viewerStatus(window)->text(); }
    QString bar() { return t.status(); }
    void replace(const fs::path& chosen) {
        // The picker answers every request with chosen's path and ignores the string it is given.
        replaceModelWith(window,
                         [&chosen](const QString&) { return QString::fromStdString(chosen.string()); });
    }
};

// The original and the replacement both carry these names, so no missing-node warning comes up
// unless a case writes other names.
const Names kParts = {"part0", "part1", "3#floor"};

// Replacing one original, models/orl/l01a/12.gltf, in each way a user
// meets: what the user picks, the confirmation (none when empty), the status
// bar and the mod folder afterwards.
TEST(ModelReplace, ReplacingAnOriginal) {
    struct Case {
        const char* name;
        std::string modGame;
        std::function<void(Bench&)> setUp;  // makes picks/ and the mod's own files
        std::string chosen;                 // below the home folder
        std::string box;                    // the question's text, "" for none
        std::string informative;
        std::string bar;
        Names modFiles;  // the mod folder afterwards, mod.json aside
    };
    // The status bar's common prefix; the count of copied files follows it.
    const std::string replaced = "Replaced models/orl/l01a/12.gltf in mod m ";
    // The folders that any copy into models/orl/l01a creates; with({"models/orl/l01a/12.glb"})
    // gives those three plus the file, sorted as tree() lists them.
    const Names original = {"models", "models/orl", "models/orl/l01a"};
    auto with = [&original](Names more) {
        more.insert(more.end(), original.begin(), original.end());
        std::sort(more.begin(), more.end());
        return more;
    };
    // part0 to part12. The 13-missing case adds part3.001 to the original and keeps only that
    // name, so 13 are missing and the warning shows twelve names and "…". The 12-missing case
    // keeps part12, so part0 to part11 show with no ellipsis.
    Names missing13;
    for (int i = 0; i < 13; ++i)
        missing13.push_back("part" + std::to_string(i));
    const Case cases[] = {
        {"self-contained GLB, nothing to ask", "orl", [](Bench& b) { writeGlb(b.picks / "My.GLB", kParts); },
         "picks/My.GLB", "", "", replaced + "(1 file(s))", with({"models/orl/l01a/12.glb"})},
        {"the other extension's twin goes", "both",
         [](Bench& b) {
             // The mod already holds the .gltf twin and its mesh.bin; copying the .glb removes
             // 12.gltf, but mesh.bin stays, as the expected files show.
             writeGltf(b.mod("m") / "models/orl/l01a/12.gltf", kParts);
             writeGlb(b.picks / "My.GLB", kParts);
         },
         "picks/My.GLB", "Copy into mod 'm':\n  models/orl/l01a/12.glb",
         "Overwrites:\n  models/orl/l01a/12.gltf (removed)\n", replaced + "(1 file(s))",
         with({"models/orl/l01a/12.glb", "models/orl/l01a/mesh.bin"})},
        {"side files beside the document; one leads out of the mod", "orl",
         [](Bench& b) {
             // A percent-encoded URI that is found as "textures/a b.png", one that climbs out of
             // the mod, and a data: URI, which names no file and shows in no list.
             writeGltf(b.picks / "new.gltf", kParts,
                       {"textures/a%20b.png", "../../../../x.png", "data:image/png;base64,AA=="});
             tn::test::writeText(b.picks / "textures/a b.png", "png");
             // The file the climbing URI points at exists, so the refusal comes from the path and
             // not from the file being absent.
             tn::test::writeText(b.home.home() / "x.png", "outside");
         },
         "picks/new.gltf",
         "Copy into mod 'm':\n  models/orl/l01a/12.gltf\n  models/orl/l01a/mesh.bin\n  "
         "models/orl/l01a/textures/a b.png",
         "Warnings:\n  not copied (absolute or outside the mod folder): ../../../../x.png",
         replaced + "(3 file(s))",
         with({"models/orl/l01a/12.gltf", "models/orl/l01a/mesh.bin", "models/orl/l01a/textures",
               "models/orl/l01a/textures/a b.png"})},
        {"a side file that is missing", "orl",
         [](Bench& b) { writeGltf(b.picks / "new.gltf", kParts, {"gone.png"}); }, "picks/new.gltf",
         "Copy into mod 'm':\n  models/orl/l01a/12.gltf\n  models/orl/l01a/mesh.bin",
         "Warnings:\n  missing next to the model: gone.png", replaced + "(2 file(s))",
         with({"models/orl/l01a/12.gltf", "models/orl/l01a/mesh.bin"})},
        {"the mod's own copy: its side file is in place", "orl",
         [](Bench& b) { writeGltf(b.mod("m") / "models/orl/l01a/new.gltf", kParts); },
         ".local/share/tovrin/mods/m/models/orl/l01a/new.gltf", "", "", replaced + "(1 file(s))",
         with({"models/orl/l01a/12.gltf", "models/orl/l01a/mesh.bin", "models/orl/l01a/new.gltf"})},
        {"hostile side files: links, a linked folder, control characters", "orl",
         [](Bench& b) {
             // The length 3 keeps the NUL inside the name; a plain C string would end at it. The
             // warnings show both control characters as U+FFFD.
             writeGltf(b.picks / "new.gltf", kParts,
                       {"key.png", "ssh/id_rsa", "a\nb.png", std::string("c\0d", 3)});
             tn::test::writeText(b.home.home() / "secret/id_rsa", "private");
             // key.png is a link to a file and ssh a link to a folder; they bring different
             // warnings.
             fs::create_symlink(b.home.home() / "secret/id_rsa", b.picks / "key.png");
             fs::create_directory_symlink(b.home.home() / "secret", b.picks / "ssh");
         },
         "picks/new.gltf", "Copy into mod 'm':\n  models/orl/l01a/12.gltf\n  models/orl/l01a/mesh.bin",
         "Warnings:\n  not copied (a link): key.png\n  not copied (outside the model's folder): ssh/id_rsa\n"
         "  not copied (control characters in the name): a\uFFFDb.png\n"
         "  not copied (control characters in the name): c\uFFFDd",
         replaced + "(2 file(s))", with({"models/orl/l01a/12.gltf", "models/orl/l01a/mesh.bin"})},
        {"a side file over the mod's mod.json", "orl",
         [](Bench& b) {
             // From models/orl/l01a, three levels up is the mod's own folder, so this reference
             // would land on its mod.json.
             writeGltf(b.picks / "new.gltf", kParts, {"../../../mod.json"});
             tn::test::writeText(b.home.home() / "mod.json", "{}");
         },
         "picks/new.gltf", "Copy into mod 'm':\n  models/orl/l01a/12.gltf\n  models/orl/l01a/mesh.bin",
         "Warnings:\n  not copied (absolute or outside the mod folder): ../../../mod.json",
         replaced + "(2 file(s))", with({"models/orl/l01a/12.gltf", "models/orl/l01a/mesh.bin"})},
        {"13 missing node names, another game", "rk",
         [&missing13](Bench& b) {
             // This overwrites the cache original written before setUp with thirteen plain names
             // plus part3.001.
             Names originalNames = missing13;
             originalNames.push_back("part3.001");
             writeGltf(b.cache / "models/orl/l01a/12.gltf", originalNames);
             // The mod is for the second game but the model is a first-game one, which adds the
             // last warning.
             writeGlb(b.picks / "new.glb", {"part3.001"});
         },
         "picks/new.glb", "Copy into mod 'm':\n  models/orl/l01a/12.glb",
         "Warnings:\n  13 node(s) of the original are missing (the game moves parts by these names): part0, "
         "part1, "
         "part2, part3, part4, part5, part6, part7, part8, part9, part10, part11, …\n  the mod is for 'rk', "
         "this model "
         "is a 'orl' model",
         replaced + "(1 file(s))", with({"models/orl/l01a/12.glb"})},
        {"12 missing node names", "both",
         [&missing13](Bench& b) {
             // The replacement keeps only part12 of the original's names; "extra" is not in the
             // original and brings no warning.
             writeGltf(b.cache / "models/orl/l01a/12.gltf", missing13);
             writeGlb(b.picks / "new.glb", {"part12", "extra"});
         },
         "picks/new.glb", "Copy into mod 'm':\n  models/orl/l01a/12.glb",
         "Warnings:\n  12 node(s) of the original are missing (the game moves parts by these names): part0, "
         "part1, "
         "part2, part3, part4, part5, part6, part7, part8, part9, part10, part11",
         replaced + "(1 file(s))", with({"models/orl/l01a/12.glb"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Bench per case gives each its own home, window and mod.
        Bench b;
        b.makeMod("m", c.modGame);
        // Written before setUp, so a case's setUp may overwrite this original.
        writeGltf(b.cache / "models/orl/l01a/12.gltf", kParts);
        c.setUp(b);
        b.select("m", "models/orl/l01a/12.gltf", true);
        // Records the next message box and answers it Yes; shown stays false when no question is
        // asked.
        const auto box = test::answerNextMessageBox(QMessageBox::Yes);
        const fs::path chosen = b.home.home() / c.chosen;
        b.replace(chosen);
        EXPECT_EQ(box->shown, !c.box.empty());
        EXPECT_EQ(box->text.toStdString(), c.box);
        EXPECT_EQ(box->informative.toStdString(), c.informative);
        EXPECT_EQ(b.bar().toStdString(), c.bar);
        Names files = tree(b.mod("m"));
        // makeMod always writes mod.json, so it is taken out before comparing.
        files.erase(std::find(files.begin(), files.end(), "mod.json"));
        EXPECT_EQ(files, c.modFiles);
        // The copy carries its source's bytes, mod.json is the mod's own,
        // and the new row is current.
        const bool glb = fs::path(c.chosen).extension() != ".gltf";
        const fs::path dest = b.mod("m") / (glb ? "models/orl/l01a/12.glb" : "models/orl/l01a/12.gltf");
        // A byte-for-byte copy, also when the chosen file already lies in the mod.
        EXPECT_EQ(tn::test::readBytes(dest), tn::test::readBytes(chosen));
        // The mod's game is unchanged, so no side file overwrote mod.json.
        EXPECT_EQ(tn::mods::loadInfo(b.mod("m")).game, c.modGame);
        const QListWidgetItem* current = ModkitRunAccess::modelList(b.window)->currentItem();
        ASSERT_NE(current, nullptr);
        // The row made current afterwards is the one for the copy's path in the mod.
        EXPECT_EQ(current->data(kModelPathRole).toString().toStdString(), dest.string());
    }
}

// Cases that stop before anything is written, each with its message.
TEST(ModelReplace, RefusalsWriteNothing) {
    struct Case {
        const char* name;
        std::function<void(Bench&)> setUp;
        std::string chosen;   // below home; "" cancels the file dialog
        std::string row;      // the current row's relative path ("" for none), an original
        std::string status;   // the viewer's status afterwards
        std::string warning;  // the warning box ("" for none); @ stands for the chosen path
    };
    const Case cases[] = {
        {"no model row", [](Bench&) {}, "picks/new.glb", "", "Select the model to replace in the list.", ""},
        {"file dialog cancelled", [](Bench&) {}, "", "models/orl/l01a/12.gltf", "", ""},
        {"not a model file", [](Bench& b) { writeGlb(b.picks / "new.png", kParts); }, "picks/new.png",
         "models/orl/l01a/12.gltf", "", "@ is not a .gltf or .glb file."},
        {"unreadable", [](Bench& b) { tn::test::writeText(b.picks / "new.gltf", "[1]"); }, "picks/new.gltf",
         "models/orl/l01a/12.gltf", "", "Cannot read @:\n"},
        {"no triangles",
         [](Bench& b) { tn::test::writeText(b.picks / "new.gltf", R"({"asset":{"version":"2.0"}})"); },
         "picks/new.gltf", "models/orl/l01a/12.gltf", "", "@ has no triangles."},
        {"already the replacement", [](Bench& b) { writeGlb(b.mod("m") / "models/orl/l01a/12.glb", kParts); },
         ".local/share/tovrin/mods/m/models/orl/l01a/12.glb", "models/orl/l01a/12.gltf",
         "That file is already the mod's replacement.", ""},
        {"the model's folder in the mod is a link out of it",
         [](Bench& b) {
             // models/orl/l01a inside the mod is a link to a folder outside it; the warning names
             // the target through that link.
             fs::create_directories(b.home.home() / "elsewhere");
             fs::create_directories(b.mod("m") / "models/orl");
             fs::create_directory_symlink(b.home.home() / "elsewhere", b.mod("m") / "models/orl/l01a");
             writeGlb(b.picks / "new.glb", kParts);
         },
         "picks/new.glb", "models/orl/l01a/12.gltf", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.makeMod("m", "both");
        writeGltf(b.cache / "models/orl/l01a/12.gltf", kParts);
        c.setUp(b);
        // A snapshot of the whole home after setUp; tree does not follow links, so a write through
        // the link into elsewhere would still show up here.
        const Names before = tree(b.home.home());
        b.select("m", c.row, true);
        // Cleared so that an expected "" means replace set no status.
        ModkitRunAccess::viewerStatus(b.window)->setText(QString());
        const auto box = test::answerNextMessageBox(QMessageBox::Ok);
        const fs::path chosen = b.home.home() / c.chosen;
        replaceModelWith(b.window, [&](const QString&) {
            // An empty chosen gives an empty string, which the code takes as a cancelled dialog.
            return c.chosen.empty() ? QString() : QString::fromStdString(chosen.string());
        });
        EXPECT_EQ(b.status().toStdString(), c.status);
        std::string warning = c.warning;
        // The first '@' becomes the chosen path, known only inside the loop.
        if (const auto at = warning.find('@'); at != std::string::npos)
            warning.replace(at, 1, chosen.string());
        // Only the prefix is checked; the reader's own error text follows the newline. rfind at
        // position 0 is a prefix test.
        if (std::string(c.name) == "unreadable") {
            EXPECT_EQ(box->text.toStdString().rfind(warning, 0), 0u) << box->text.toStdString();
        } else if (std::string(c.name) == "the model's folder in the mod is a link out of it") {
            // Built here because the expected text holds paths below this case's home.
            EXPECT_EQ(box->text.toStdString(), (b.mod("m") / "models/orl/l01a/12.glb").string() +
                                                   " would lie outside the mod folder " +
                                                   b.mod("m").string());
        } else {
            EXPECT_EQ(box->text.toStdString(), warning);
        }
        EXPECT_EQ(tree(b.home.home()), before);
    }
}

// A copy that fails names its target; the question about a missing mod
// answered No writes nothing.
TEST(ModelReplace, CopyFailureAndNoMod) {
    Bench b;
    b.makeMod("m", "both");
    writeGltf(b.cache / "models/orl/l01a/12.gltf", kParts);
    writeGlb(b.picks / "new.glb", kParts);
    // A regular file where the models/orl folder goes makes the copy fail; "Not a directory" is
    // the system's error text.
    tn::test::writeText(b.mod("m") / "models/orl", "a file where a folder goes");
    b.select("m", "models/orl/l01a/12.gltf", true);
    // No question comes first for this self-contained GLB, so Ok answers the failure box.
    auto box = test::answerNextMessageBox(QMessageBox::Ok);
    b.replace(b.picks / "new.glb");
    EXPECT_EQ(box->text.toStdString(),
              "Copy failed: " + (b.mod("m") / "models/orl/l01a/12.glb").string() + ": Not a directory");

    // No mod selected: the replacer asks whether to create one, and this case answers No.
    b.select("", "models/orl/l01a/12.gltf", true);
    box = test::answerNextMessageBox(QMessageBox::No);
    const Names before = tree(b.home.home());
    b.replace(b.picks / "new.glb");
    EXPECT_EQ(box->title.toStdString(), "Replace model");
    EXPECT_EQ(box->text.toStdString(),
              "Replacements are stored in a mod and no mod is selected.\nCreate a new mod?");
    EXPECT_EQ(tree(b.home.home()), before);
}

// A side file whose place in the mod is a link: nothing is written through
// it, whether the link is the file or a folder on the way.
TEST(ModelReplace, LinksInTheModFolder) {
    Bench b;
    b.makeMod("m", "orl");
    writeGltf(b.cache / "models/orl/l01a/12.gltf", kParts);
    writeGltf(b.picks / "new.gltf", kParts, {"a.png", "tex/b.png"});
    tn::test::writeText(b.picks / "a.png", "new a");
    tn::test::writeText(b.picks / "tex/b.png", "new b");
    const fs::path outside = b.home.home() / "outside";
    tn::test::writeText(outside / "a.png", "kept a");
    tn::test::writeText(outside / "b.png", "kept b");
    fs::create_directories(b.mod("m") / "models/orl/l01a");
    // The file's place in the mod is a link to a file outside it.
    fs::create_symlink(outside / "a.png", b.mod("m") / "models/orl/l01a/a.png");
    // A folder on the way is a link, so tex/b.png would resolve outside the mod and brings a
    // different warning than a.png.
    fs::create_directory_symlink(outside, b.mod("m") / "models/orl/l01a/tex");
    b.select("m", "models/orl/l01a/12.gltf", true);
    const auto box = test::answerNextMessageBox(QMessageBox::Yes);
    b.replace(b.picks / "new.gltf");
    EXPECT_EQ(box->informative.toStdString(),
              "Warnings:\n  not copied (a link or folder in the mod folder): a.png\n"
              "  not copied (absolute or outside the mod folder): tex/b.png");
    EXPECT_EQ(tn::test::readText(outside / "a.png"), "kept a");
    EXPECT_EQ(tn::test::readText(outside / "b.png"), "kept b");
    EXPECT_TRUE(fs::is_symlink(b.mod("m") / "models/orl/l01a/a.png"));
    // The two files copied are the document and its mesh.bin.
    EXPECT_EQ(b.bar().toStdString(), "Replaced models/orl/l01a/12.gltf in mod m (2 file(s))");
}

// The glTF references of documents as the npm tools write them: a GLB of a
// sample model names nothing, its separate form its buffer and picture.
TEST(ModelReplace, ReferencesOfSampleModels) {
    tn::test::TempDir dir;
    const fs::path sample = tn::test::gltfSamplesDir() / "BoxTextured/BoxTextured.gltf";
    // Writes the sample's GLB form and its separate form, with its buffer and picture as files,
    // below dir.
    tn::test::gltfPipelineForms(dir.path(), {sample});
    EXPECT_EQ(readGltfReferences(sample), QStringList{});  // data: URIs only
    EXPECT_EQ(readGltfReferences(dir / "BoxTextured.glb"), QStringList{});
    const QStringList separate = readGltfReferences(dir / "separate/BoxTextured/BoxTextured.gltf");
    // The separate form names its buffer and its picture; each must exist beside the document.
    ASSERT_EQ(separate.size(), 2);
    for (const QString& reference : separate)
        EXPECT_TRUE(fs::is_regular_file(dir / "separate/BoxTextured" / reference.toStdString()))
            << reference.toStdString();

    // GLB headers that do not hold a JSON chunk that fits give nothing.
    const json doc = {{"buffers", {{{"uri", "a.bin"}}}}, {"images", {{{"uri", "b%2Fc.png"}}, {{"uri", ""}}}}};
    const std::string text = doc.dump();
    const std::vector<std::uint8_t> chunk(text.begin(), text.end());
    struct Glb {
        const char* name;
        std::vector<std::uint8_t> bytes;
        QStringList references;
    };
    auto truncated = tn::test::glbFile({{tn::kGlbChunkJson, chunk}});
    // Cutting the last byte leaves a chunk that claims more bytes than the file holds.
    truncated.resize(truncated.size() - 1);
    // "header only" keeps the 12-byte GLB header with no chunk; "BIN first" puts the same JSON
    // text in a BIN-typed chunk.
    const Glb glbs[] = {
        {"whole", tn::test::glbFile({{tn::kGlbChunkJson, chunk}}), {"a.bin", "b/c.png"}},
        {"BIN first", tn::test::glbFile({{tn::kGlbChunkBin, chunk}}), {}},
        {"chunk longer than the file", truncated, {}},
        {"header only", std::vector<std::uint8_t>(truncated.begin(), truncated.begin() + 12), {}},
    };
    for (const Glb& g : glbs) {
        SCOPED_TRACE(g.name);
        // The upper-case extension is still read as a GLB.
        tn::test::writeBytes(dir / "x.GLB", g.bytes);
        EXPECT_EQ(readGltfReferences(dir / "x.GLB"), g.references);
    }
    tn::test::writeText(dir / "x.gltf", text);
    EXPECT_EQ(readGltfReferences(dir / "x.gltf"), (QStringList{"a.bin", "b/c.png"}));
    EXPECT_EQ(readGltfReferences(dir / "x.txt"), QStringList{});
}

TEST(ModelReplace, WhereAReferenceLandsInTheMod) {
    const fs::path mod = "/mods/m";
    // References resolve against the model's folder /mods/m/models/orl/l01a: "../../../c.bin"
    // climbs l01a, orl and models to /mods/m/c.bin, while one more "../" leaves the mod.
    const fs::path model = mod / "models/orl/l01a/12.gltf";
    struct Case {
        const char* reference;
        const char* target;  // "" for refused
    };
    // Refused: the mod root itself ("../../.."), its mod.json, absolute paths, an empty reference
    // and control characters.
    const Case cases[] = {
        {"a.png", "/mods/m/models/orl/l01a/a.png"},
        {"t/../b.png", "/mods/m/models/orl/l01a/b.png"},
        {"../../../c.bin", "/mods/m/c.bin"},
        {"../../../../x.png", ""},
        {"../../../mod.json", ""},
        {"../../..", ""},
        {"/etc/passwd", ""},
        {"", ""},
        {"a\tb", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(checkModRelativePath(mod, model, QString::fromUtf8(c.reference)), fs::path(c.target));
    }
}

// "Remove replacement": every mod file with the row's key, and the side
// files only they use; the rest of the mod and everything outside stays.
TEST(ModelReplace, RemovingAReplacement) {
    struct Case {
        const char* name;
        std::string row;  // relative path of the current row
        bool original;
        std::string box;  // "" for no question
        std::string status;
        std::string bar;
        Names gone;  // files of the mod that went
    };
    // The key 12 covers both 12.glb and 12.gltf, plus only.png, which only 12.gltf uses; mesh.bin
    // and shared.png stay because 13.gltf uses them too.
    const std::string both =
        "Delete from mod 'm':\n  models/orl/l01a/12.glb\n  models/orl/l01a/12.gltf\n  "
        "models/orl/l01a/only.png";
    const Case cases[] = {
        {"from the original's row",
         "models/orl/l01a/12.gltf",
         true,
         both,
         "",
         "Removed 3 file(s) from mod m",
         {"models/orl/l01a/12.glb", "models/orl/l01a/12.gltf", "models/orl/l01a/only.png"}},
        {"from the mod's row",
         "models/orl/l01a/12.glb",
         false,
         both,
         "",
         "Removed 3 file(s) from mod m",
         {"models/orl/l01a/12.glb", "models/orl/l01a/12.gltf", "models/orl/l01a/only.png"}},
        // Its buffer beside it is used by no other file of the mod.
        {"an animation's own row",
         "animations/orl/7/walk.gltf",
         false,
         "Delete from mod 'm':\n  animations/orl/7/mesh.bin\n  animations/orl/7/walk.gltf",
         "",
         "Removed 2 file(s) from mod m",
         {"animations/orl/7/mesh.bin", "animations/orl/7/walk.gltf"}},
        {"a model the mod does not replace",
         "models/orl/l01a/99.gltf",
         true,
         "",
         "Mod m does not replace this model.",
         "",
         {}},
        {"a header row",
         "",
         true,
         "",
         "Select a mod and one of its models (or the original it replaces).",
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.makeMod("m", "orl");
        const fs::path m = b.mod("m");
        writeGltf(b.cache / "models/orl/l01a/12.gltf", kParts);
        // A second original, so a row exists for a model the mod does not replace.
        writeGltf(b.cache / "models/orl/l01a/99.gltf", kParts);
        // 12.gltf uses mesh.bin, shared.png and only.png; 13.gltf mesh.bin and
        // shared.png; missing.png is named but absent; the link, the folder
        // named like a model and the picture outside never go.
        writeGltf(m / "models/orl/l01a/12.gltf", kParts,
                  {"shared.png", "only.png", "missing.png", "link.png", "../../../../../outside.png"});
        writeGltf(m / "models/orl/l01a/13.gltf", kParts, {"shared.png"});
        writeGlb(m / "models/orl/l01a/12.glb", kParts);
        for (const char* picture : {"shared.png", "only.png"})
            tn::test::writeText(m / "models/orl/l01a" / picture, "png");
        tn::test::writeText(b.home.home() / "outside.png", "kept");
        tn::test::writeText(b.home.home() / "target.png", "kept");
        fs::create_symlink(b.home.home() / "target.png", m / "models/orl/l01a/link.png");
        // A folder whose name matches the key in another case; it is not in any case's deleted
        // list, so it must survive.
        fs::create_directories(m / "models/orl/L01A/12.glb");
        // An animation with its own mesh.bin, which no other file of the mod names.
        writeGltf(m / "animations/orl/7/walk.gltf", kParts);
        const Names before = tree(m);
        b.select("m", c.row, c.original);
        const auto box = test::answerNextMessageBox(QMessageBox::Yes);
        b.window.removeReplacement();
        EXPECT_EQ(box->text.toStdString(), c.box);
        // Only the prefix is checked, since the status may go on past the expected text.
        EXPECT_EQ(b.status().toStdString().rfind(c.status, 0), 0u) << b.status().toStdString();
        if (!c.bar.empty()) {
            EXPECT_EQ(b.bar().toStdString(), c.bar);
        }
        // The expected mod is the snapshot minus exactly the files the case lists as deleted.
        Names expected;
        for (const std::string& entry : before)
            if (std::find(c.gone.begin(), c.gone.end(), entry) == c.gone.end())
                expected.push_back(entry);
        EXPECT_EQ(tree(m), expected);
        // Files outside the mod, including the link's target, keep their text.
        EXPECT_EQ(tn::test::readText(b.home.home() / "outside.png"), "kept");
        EXPECT_EQ(tn::test::readText(b.home.home() / "target.png"), "kept");
    }
}

}  // namespace
}  // namespace tovrin
