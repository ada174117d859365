// Saving settings.ini from the window: "Save settings" with its status text,
// the silent save on close, an unwritable configuration folder, and a file
// that exists but could not be read, which closing must never overwrite.
#include "app/settings_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPushButton>

#include "data/folders.h"
#include "launcher_access.h"
#include "support/tools.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using tn::test::IsolatedHome;
using tn::test::readText;
using tn::test::writeText;

fs::path settingsFile() {
    return tn::configDir() / "settings.ini";
}

TEST(LauncherSettingsSave, SaveButtonWritesAndReportsThePath) {
    IsolatedHome home;
    // Values no page edits, written by hand, survive: a first-game option and
    // a key of the user's own.
    writeText(settingsFile(), "orl_language = 3\nmy_own_key = kept as is\nwidth = 1600\n");
    Launcher window;
    LauncherTest t(window);
    ASSERT_NE(t.button("Save settings"), nullptr);
    t.button("Save settings")->click();
    EXPECT_EQ(t.status(),
              QString::fromStdString("Saved " + (home.home() / ".config/tovrin/settings.ini").string()));

    const std::string text = readText(settingsFile());
    EXPECT_TRUE(text.starts_with("# tovrin settings")) << text;
    for (const char* line : {"\norl_language = 3\n", "\nmy_own_key = kept as is\n", "\nwidth = 1600\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(LauncherSettingsSave, CloseSavesSilently) {
    IsolatedHome home;
    Launcher window;
    window.show();
    ASSERT_FALSE(fs::exists(settingsFile()));
    window.close();
    EXPECT_TRUE(fs::is_regular_file(settingsFile()));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(LauncherTest(window).status(), "");
}

// CI runs as root: the configuration folder is made unwritable by a regular
// file standing where the folder should be.
TEST(LauncherSettingsSave, UnwritableConfigFolderShowsTheWritersText) {
    IsolatedHome home;
    writeText(home.home() / ".config/tovrin", "not a folder");
    Launcher window;
    window.show();
    LauncherTest t(window);
    t.button("Save settings")->click();
    const std::string target = (home.home() / ".config/tovrin/settings.ini").string();
    EXPECT_EQ(t.status().toStdString(), "cannot write " + target + ".tmp" + std::to_string(::getpid()));
    EXPECT_FALSE(window.saveSettings());

    window.close();  // never refused, nothing said
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(readText(home.home() / ".config/tovrin"), "not a folder");
}

// A settings.ini that is there but cannot be read leaves the window with
// defaults; closing must not put them in place of the user's file. A rename
// would replace a FIFO or a link, so both are real tests of the rule.
TEST(LauncherSettingsSave, UnreadableFileIsNotOverwrittenOnClose) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& file);
        bool (*untouched)(const fs::path& file);
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         [](const fs::path& f) { return fs::is_fifo(fs::symlink_status(f)); }},
        {"link loop", [](const fs::path& f) { fs::create_symlink(f.filename(), f); },
         [](const fs::path& f) { return fs::is_symlink(fs::symlink_status(f)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IsolatedHome home;
        fs::create_directories(settingsFile().parent_path());
        c.make(settingsFile());
        {
            Launcher window;
            window.show();
            LauncherTest t(window);
            EXPECT_TRUE(t.status().startsWith("settings.ini cannot read ")) << t.status().toStdString();
            window.close();
            EXPECT_TRUE(c.untouched(settingsFile()));

            // Asked for, the save writes.
            window.show();
            t.button("Save settings")->click();
            EXPECT_TRUE(t.status().startsWith("Saved ")) << t.status().toStdString();
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(settingsFile())));

            // From then on the file is the window's: closing saves again.
            fs::remove(settingsFile());
            window.close();
            EXPECT_TRUE(fs::is_regular_file(settingsFile()));
        }
    }
}

TEST(LauncherSettingsSave, OnlyReadFailuresCountAsUnreadable) {
    EXPECT_FALSE(settingsFileUnreadable({}));
    EXPECT_FALSE(settingsFileUnreadable({"line 2: expected key = value", "line 9: unknown value"}));
    EXPECT_TRUE(settingsFileUnreadable({"cannot read /x/settings.ini: not a regular file"}));
    EXPECT_TRUE(settingsFileUnreadable({"cannot open /x/settings.ini"}));
}

}  // namespace
}  // namespace tovrin
