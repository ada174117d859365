// Installing a mod from an archive through the window: the message in the
// status bar and the mods table afterwards (the install itself is tested in
// tests/launcher/modinstall).
#include <gtest/gtest.h>

#include <QStatusBar>
#include <filesystem>
#include <string>

#include "app/install_zip.h"
#include "app/launcher.h"
#include "launcher_access.h"
#include "mods/mods_folder.h"
#include "support/mod_archives.h"
#include "support/tools.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// A second install of one archive leaves the first untouched; the window
// shows the message and lists the mod.
TEST(InstallZip, SameArchiveTwice) {
    tn::test::IsolatedHome home;
    tn::test::ModArchives b;
    Launcher window;
    LauncherTest t(window);
    const fs::path cool = tn::mods::modsRoot() / "cool";
    installModZipFrom(window, QString::fromStdString(b.archive("cool.zip")));
    EXPECT_EQ(t.status().toStdString(), "Installed " + cool.string());
    ASSERT_EQ(t.modsTable()->rowCount(), 1);
    EXPECT_EQ(t.modsTable()->item(0, 0)->data(Qt::UserRole).toString(), QStringLiteral("cool"));
    tn::test::writeText(cool / "mine.txt", "kept");
    installModZipFrom(window, QString::fromStdString(b.archive("cool.zip")));
    EXPECT_EQ(t.status().toStdString(), "A mod with the id cool is installed; remove it first.");
    EXPECT_EQ(tn::test::readText(cool / "mine.txt"), "kept");
    EXPECT_FALSE(fs::exists(tn::mods::modsRoot() / ".install"));
    t.settle();
}

}  // namespace
}  // namespace tovrin
