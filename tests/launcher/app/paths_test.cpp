// Text conversion, the launcher's folders, case-insensitive lookups in game
// folders and the search for companion programs.
#include "app/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/tools.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using tn::test::ScopedEnv;
using tn::test::TempDir;
using tn::test::writeText;

TEST(LauncherPaths, ConvertsTextAndFolders) {
    EXPECT_EQ(toPath(QStringLiteral("  /games/one \t\n")), fs::path("/games/one"));
    // "é" is C3 A9 in UTF-8 both ways.
    EXPECT_EQ(toPath(QString::fromUtf8("/x/\xC3\xA9")).native(), "/x/\xC3\xA9");
    EXPECT_EQ(toQString("caf\xC3\xA9"), QStringLiteral("caf") + QChar(0xE9));

    ScopedEnv env{{"XDG_DATA_HOME", "/d"}, {"XDG_STATE_HOME", "/s"}};
    EXPECT_EQ(updaterRoot(), fs::path("/d/tovrin/app"));
    EXPECT_EQ(logsDir(), fs::path("/s/tovrin/logs"));
}

// The current folder for the life of the object.
class ScopedCwd {
  public:
    explicit ScopedCwd(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(saved_); }

  private:
    fs::path saved_;
};

TEST(LauncherPaths, ResolvesNamesIgnoringAsciiCaseOnly) {
    TempDir dir;
    const fs::path root = dir / "game";
    fs::create_directories(root / "DATAS" / "Data");
    for (const char* name : {"PC03.BMP", "abc", "xy", "A*B", "\xC3\x89.bmp"})
        writeText(root / "DATAS" / "Data" / name, "x");
    writeText(root / "file", "x");
    const QString base = QString::fromStdString((root / "DATAS" / "Data").string()) + u'/';

    struct Case {
        QStringList components;
        QString expected;  // null: not found
    };
    const Case cases[] = {
        {{"Datas", "data", "pc03.bmp"}, base + "PC03.BMP"},
        {{"datas", "DATA", "Abc"}, base + "abc"},
        {{"Datas", "data", "missing.bmp"}, QString()},
        {{"Datas", "data", "pc03.bmp", "deeper"}, QString()},  // a file is not a folder
        {{"file", "x"}, QString()},
        // No wildcards: each of these names only itself.
        {{"Datas", "data", "*"}, QString()},
        {{"Datas", "data", "a?c"}, QString()},
        {{"Datas", "data", "[x]y"}, QString()},
        {{"Datas", "data", "a*b"}, base + "A*B"},
        {{"Datas", ".."}, QString()},
        {{"Datas", ""}, QString()},
        // Only ASCII letters fold: "é" does not match "É".
        {{"Datas", "data", QChar(0xE9) + QStringLiteral(".bmp")}, QString()},
        {{"Datas", "data", QChar(0xC9) + QStringLiteral(".BMP")},
         base + QChar(0xC9) + QStringLiteral(".bmp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.components.join(u'/').toStdString());
        const QString got = resolveCaseInsensitive(root, c.components);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(got.isNull(), c.expected.isNull());
    }

    // An empty root finds nothing, even where the current folder holds the
    // components: the file system is not consulted.
    ScopedCwd cwd(root);
    EXPECT_TRUE(resolveCaseInsensitive(fs::path(), {"DATAS"}).isNull());
    EXPECT_TRUE(resolveCaseInsensitive(fs::path(), {}).isNull());
}

void makeProgram(const fs::path& path, mode_t mode = 0755) {
    fs::create_directories(path.parent_path());
    writeText(path, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void installVersion(const fs::path& updateRoot, const std::string& version) {
    makeProgram(updateRoot / "versions" / version / "tovrin");
    fs::create_directory_symlink("versions/" + version, updateRoot / "current");
}

TEST(LauncherPaths, FindsCompanionProgramsInOrder) {
    struct Case {
        const char* what;
        const char* installed;  // version of `current`, or nullptr
        bool installedIsFolder;
        mode_t besideMode;     // 0: none; S_IFDIR: a folder
        bool relative;         // a program at the relative path
        const char* expected;  // "installed", "beside", "relative", "path", ""
    };
    const Case cases[] = {
        {"installed newer wins over beside", "0.13.0", false, 0755, true, "installed"},
        {"installed equal wins over beside", "0.12.4", false, 0755, true, "installed"},
        {"installed older is ignored", "0.12.3", false, 0755, true, "beside"},
        {"installed folder is skipped", "0.13.0", true, 0755, false, "beside"},
        // chmod 0644 denies execution to root as well: no execute bit at all.
        {"beside without execute bits", nullptr, false, 0644, true, "relative"},
        {"beside folder is skipped", nullptr, false, S_IFDIR, true, "relative"},
        {"only on PATH", nullptr, false, 0, false, "path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path top = fs::canonical(dir.path());
        const fs::path root = top / "data" / "app";
        const fs::path appDir = top / "bin" / "launcher";
        fs::create_directories(appDir);
        fs::create_directories(root);
        if (c.installed) {
            if (c.installedIsFolder) {
                fs::create_directories(root / "versions" / c.installed / "tovrin");
                fs::create_directory_symlink(std::string("versions/") + c.installed, root / "current");
            } else {
                installVersion(root, c.installed);
            }
        }
        if (c.besideMode == S_IFDIR)
            fs::create_directories(appDir / "tovrin");
        else if (c.besideMode != 0)
            makeProgram(appDir / "tovrin", c.besideMode);
        if (c.relative)
            makeProgram(top / "bin" / "tovrin" / "tovrin");
        // PATH: a relative entry that holds the program is never used; the
        // absolute one is reached through a link and returned as found.
        makeProgram(top / "cwd" / "tovrin");
        makeProgram(top / "real" / "tovrin");
        fs::create_directory_symlink(top / "real", top / "linked");
        const QByteArray pathVar =
            QByteArray("cwd::") + QByteArray((top / "linked").c_str()) + ":/nonexistent";
        ScopedCwd cwd(top);

        const QString got = findCompanionIn(root, QString::fromStdString(appDir.string()), pathVar, "tovrin",
                                            "/../tovrin/tovrin");
        const std::string e = c.expected;
        const fs::path expected = e == "installed"  ? top / "data/app/versions" / c.installed / "tovrin"
                                  : e == "beside"   ? appDir / "tovrin"
                                  : e == "relative" ? top / "bin/tovrin/tovrin"
                                  : e == "path"     ? top / "linked/tovrin"
                                                    : fs::path();
        EXPECT_EQ(got.toStdString(), expected.string());
    }
}

TEST(LauncherPaths, FindsNothingWithoutACandidate) {
    TempDir dir;
    const fs::path root = dir / "app";
    EXPECT_TRUE(findCompanionIn(root, QString::fromStdString(dir.path().string()), "relative:", "tovrin",
                                "/../tovrin/tovrin")
                    .isEmpty());
}

// A build puts its programs in one folder: the launcher, searching from where
// the build put it (no installed release, nothing on PATH), finds the mod kit
// of the same build beside itself.
TEST(LauncherPaths, FindsTheModKitOfItsOwnBuild) {
    TempDir dir;
    const fs::path launcher = TOVRIN_LAUNCHER_EXE;
    const QString found =
        findCompanionIn(dir / "app", QString::fromStdString(launcher.parent_path().string()), QByteArray(),
                        "tovrin-modkit", "/../../tools/tovrin-modkit");
    EXPECT_EQ(found.toStdString(), fs::canonical(TN_MODKIT_PROGRAM).string());
}

}  // namespace
}  // namespace tovrin
