// "New mod…": ids and fields as the dialog hands them over, checked on disk
// and with Python's json reader; the dialog itself driven once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <filesystem>
#include <string>

#include "app/launcher.h"
#include "app/new_mod.h"
#include "launcher_access.h"
#include "mods/info.h"
#include "mods/mods_folder.h"
#include "support/tools.h"
#include "window_driver.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using tn::test::IsolatedHome;

// name|version|author|game|description of a mod.json, read by Python.
std::string jsonFields(const fs::path& modJson) {
    // The file is read with Python's json module rather than the launcher's own reader. Fields are
    // joined by "|", and print adds a final newline, so a description "two\nlines" comes back as
    // "two\nlines\n".
    tn::test::requireTool("python3");
    const auto run = tn::test::runCommand(
        "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
        "print(d[\"id\"], d[\"name\"], d[\"version\"], d[\"author\"], d[\"game\"], d[\"description\"], "
        "sep=\"|\")' " +
        tn::test::shellQuote(modJson.string()));
    // A non-zero exit, for example from unparseable JSON, fails the test.
    EXPECT_EQ(run.exitCode, 0);
    return run.out;
}

// Each created mod must have every one of these subfolders.
const char* const kLayout[] = {"textures", "models", "animations", "sounds", "music"};

TEST(NewMod, IdsAndFields) {
    struct Case {
        const char* id;
        const char* name;
        const char* version;
        const char* game;
        std::string result;  // the id returned
        std::string box;     // the warning shown, "" for none
        std::string json;    // mod.json's fields, "" when none is written
    };
    // An empty name falls back to the id ("my-mod|my-mod"), while an empty version stays empty.
    // Ids starting with '.' are refused, "." and ".." included. A space is outside the allowed
    // characters. "taken" already has a folder. An empty id returns "" and shows no box.
    const Case cases[] = {
        {"my-mod", "", "1.0", "orl", "my-mod", "", "my-mod|my-mod|1.0|Ann|orl|two\nlines\n"},
        {"v_2.x", "Named", "", "rk", "v_2.x", "", "v_2.x|Named||Ann|rk|two\nlines\n"},
        {".", "", "1.0", "both", "", "Invalid mod id .: must not start with '.'", ""},
        {"..", "", "1.0", "both", "", "Invalid mod id ..: must not start with '.'", ""},
        {".x", "", "1.0", "both", "", "Invalid mod id .x: must not start with '.'", ""},
        {"a b", "", "1.0", "both", "", "Invalid mod id a b: only letters, digits, '.', '_' and '-'", ""},
        {"taken", "", "1.0", "both", "", "A mod folder with that id exists.", ""},
        {"", "", "1.0", "both", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Each case gets its own home and window, so folders left by one case cannot affect the
        // next.
        IsolatedHome home;
        const fs::path root = tn::mods::modsRoot();
        Launcher window;
        LauncherTest t(window);
        // The folder "taken" appears only after the window is built, so createNewMod must check
        // the disk when it is called.
        if (std::string(c.id) == "taken") {
            tn::test::writeText(root / "taken/keep.txt", "mine");
        }
        tn::mods::Info info;
        info.id = c.id;
        info.name = c.name;
        info.version = c.version;
        info.author = "Ann";
        info.game = c.game;
        info.description = "two\nlines";
        auto box = test::answerNextMessageBox(QMessageBox::Ok);
        EXPECT_EQ(createNewMod(window, info), c.result);
        EXPECT_EQ(box->shown, !c.box.empty());
        EXPECT_EQ(box->text.toStdString(), c.box);
        if (box->shown) {
            // Plain text keeps an echoed id such as "a b" from being read as markup.
            EXPECT_EQ(box->format, Qt::PlainText);
        }
        if (c.json.empty()) {
            // Nothing written: not in the mods folder itself, nor beside it.
            EXPECT_FALSE(fs::exists(root / "mod.json"));
            EXPECT_FALSE(fs::exists(root.parent_path() / "mod.json"));
            EXPECT_FALSE(fs::exists(root / "textures"));
            if (std::string(c.id) == "taken") {
                EXPECT_EQ(tn::test::readText(root / "taken/keep.txt"), "mine");
                EXPECT_FALSE(fs::exists(root / "taken/mod.json"));
            }
            EXPECT_EQ(t.status().toStdString(), "");
            continue;
        }
        const fs::path folder = root / c.id;
        EXPECT_EQ(jsonFields(folder / "mod.json"), c.json);
        for (const char* layout : kLayout)
            EXPECT_TRUE(fs::is_directory(folder / layout)) << layout;
        // On success the status bar names the new folder, and the new mod becomes the selected
        // row.
        EXPECT_EQ(t.status().toStdString(), "Created " + folder.string());
        EXPECT_EQ(window.selectedModId(), c.id);
    }
}

// The dialog: its validator refuses characters outside the set, its fields
// reach the mod, and OK creates it.
TEST(NewMod, DialogCreatesTheMod) {
    IsolatedHome home;
    Launcher window;
    LauncherTest t(window);
    bool filled = false;
    // newModDialog blocks in the dialog's modal loop, so the filling runs from a zero-delay timer.
    // If the dialog is not the active modal widget yet, fill queues itself again, which is why it
    // is a std::function that captures itself by reference.
    std::function<void()> fill = [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            QTimer::singleShot(0, fill);
            return;
        }
        auto* id = dialog->findChild<QLineEdit*>(QStringLiteral("modId"));
        QString typed = QStringLiteral("a b");
        int pos = 0;
        // "a b" and "a/b" must be refused as typed; pos is only the cursor position validate
        // needs.
        EXPECT_EQ(id->validator()->validate(typed, pos), QValidator::Invalid);
        typed = QStringLiteral("a/b");
        EXPECT_EQ(id->validator()->validate(typed, pos), QValidator::Invalid);
        id->setText(QStringLiteral("fresh"));
        dialog->findChild<QLineEdit*>(QStringLiteral("modName"))->setText(QStringLiteral("Fresh & new"));
        // Index 2 is the entry that becomes "rk" in mod.json.
        dialog->findChild<QComboBox*>(QStringLiteral("modGame"))->setCurrentIndex(2);
        filled = true;
        // Clicking OK closes the dialog, and newModDialog then returns the id that was created.
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    };
    QTimer::singleShot(0, fill);
    EXPECT_EQ(newModDialog(window), "fresh");
    EXPECT_TRUE(filled);
    // The version was left untouched and comes out as "1.0"; author and description are empty, and
    // "&" is stored as written.
    EXPECT_EQ(jsonFields(tn::mods::modsRoot() / "fresh/mod.json"), "fresh|Fresh & new|1.0||rk|\n");
    EXPECT_EQ(window.selectedModId(), "fresh");
}

}  // namespace
}  // namespace tovrin
