// Installing a mod from an archive: archives made in the test (Python's
// zipfile, the zip tool, bsdtar), each row checking the message, what the
// mods folder holds afterwards, that nothing landed outside it and that the
// staging folder is gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStatusBar>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/install_zip.h"
#include "app/launcher.h"
#include "launcher_access.h"
#include "mods/mods_folder.h"
#include "support/tools.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using tn::test::TempDir;
using Names = std::vector<std::string>;

// Every path below `folder`, relative, sorted; links listed, not followed.
Names tree(const fs::path& folder) {
    Names out;
    if (!fs::exists(folder))
        return out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        out.push_back(fs::relative(it->path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

// The archives, the mods folder and a PATH folder of one test.
struct Bench {
    TempDir dir;
    fs::path archives = dir / "archives";
    fs::path root = dir / "home/mods";
    fs::path absoluteTarget = dir / "abs-evil";

    Bench() {
        tn::test::requireTool("python3");
        tn::test::requireTool("zip");
        tn::test::requireTool("unzip");
        tn::test::requireTool("bsdtar");
        const auto made = tn::test::runCommand(
            "python3 " +
            tn::test::shellQuote(
                (tn::test::sourceDir() / "tests/launcher/app/make_mod_archives.py").string()) +
            " " + tn::test::shellQuote(archives.string()) + " " +
            tn::test::shellQuote(absoluteTarget.string()));
        EXPECT_EQ(made.exitCode, 0);
    }
    QString archive(const std::string& name) const {
        return QString::fromStdString((archives / name).string());
    }

    // A PATH with only these programs (links to the system's).
    QByteArray pathWith(const Names& programs) {
        const fs::path bin = dir / ("bin-" + std::to_string(programs.size()));
        fs::create_directories(bin);
        for (const std::string& p : programs)
            fs::create_symlink("/usr/bin/" + p, bin / p);
        return QByteArray::fromStdString(bin.string());
    }
};

TEST(InstallZip, ArchivesAndTheirOutcome) {
    Bench b;
    const QByteArray system = qgetenv("PATH");
    const QByteArray onlyTar = b.pathWith({"bsdtar"});
    const QByteArray none = b.pathWith({});
    const std::string root = b.root.string();
    struct Case {
        const char* archive;
        const QByteArray* path;
        std::string message;  // "@" stands for the archive's path
        Names installed;      // the mods folder's tree afterwards
    };
    const std::string notMod = "Not a mod archive (no mod.json): @";
    const std::string odd = "Not installed: the archive holds links, FIFOs or devices: @";
    const Case cases[] = {
        {"cool.zip",
         &system,
         "Installed " + root + "/cool",
         {"cool", "cool/mod.json", "cool/textures", "cool/textures/orl", "cool/textures/orl/l01a",
          "cool/textures/orl/l01a/5.png"}},
        {"cool.zip",
         &onlyTar,
         "Installed " + root + "/cool",
         {"cool", "cool/mod.json", "cool/textures", "cool/textures/orl", "cool/textures/orl/l01a",
          "cool/textures/orl/l01a/5.png"}},
        {"cool.zip", &none, notMod, {}},
        {"extras.pack.zip",
         &system,
         "Installed " + root + "/extras.pack",
         {"extras.pack", "extras.pack/mod.json", "extras.pack/textures", "extras.pack/textures/a.png"}},
        {"blanks.zip", &system, "Installed " + root + "/spaced", {"spaced", "spaced/mod.json"}},
        {"parent.zip", &system, "Bad mod id in mod.json: ../x", {}},
        {"blankdots.zip", &system, "Bad mod id in mod.json:  ..", {}},
        {"dotx.zip", &system, "Bad mod id in mod.json: .x", {}},
        {"deep.zip", &system, notMod, {}},
        {"link-etc.zip", &system, odd, {}},
        {"link-up.zip", &system, odd, {}},
        {"jsonlink.zip", &system, odd, {}},
        {"jsondir.zip", &system, "Installed " + root + "/n", {"n", "n/mod.json"}},
        // unzip drops the ".." of the name: the file stays in staging.
        {"dotdot-name.zip", &system, "Installed " + root + "/ev", {"ev", "ev/mod.json"}},
        {"abs.zip", &system, notMod, {}},
        // -n keeps the first of two entries with one name, without asking.
        {"twice.zip", &system, "Installed " + root + "/first", {"first", "first/mod.json"}},
        // No password can be typed: the entry is skipped and unzip fails.
        {"encrypted.zip", &system, notMod, {}},
        {"fifo.zip", &system, notMod, {}},  // unzip does not read tar files
        {"fifo.zip", &onlyTar, odd, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " with PATH " + c.path->toStdString());
        fs::remove_all(b.dir / "home");
        const QString archive = b.archive(c.archive);
        std::string expected = c.message;
        if (const auto at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, archive.toStdString());
        EXPECT_EQ(installArchive(archive, b.root, *c.path).toStdString(), expected);
        EXPECT_EQ(tree(b.root), c.installed);
        for (const std::string& entry : tree(b.dir / "home"))
            EXPECT_EQ(entry.rfind("mods", 0), 0u) << entry;
        EXPECT_FALSE(fs::exists(b.dir / "home/evil"));
        EXPECT_FALSE(fs::exists(b.dir / "evil"));
        EXPECT_FALSE(fs::exists(b.absoluteTarget));
        EXPECT_FALSE(fs::exists(b.root / ".install"));
    }
}

// The installed files are the archive's entries under the mod's folder, as
// unzip itself lists them.
TEST(InstallZip, InstalledFilesMatchTheArchiveListing) {
    Bench b;
    ASSERT_EQ(installArchive(b.archive("cool.zip"), b.root, qgetenv("PATH")).toStdString(),
              "Installed " + (b.root / "cool").string());
    const auto listing =
        tn::test::runCommand("unzip -Z1 " + tn::test::shellQuote(b.archive("cool.zip").toStdString()));
    ASSERT_EQ(listing.exitCode, 0);
    Names files;
    std::string line;
    for (char ch : listing.out) {
        if (ch != '\n') {
            line += ch;
            continue;
        }
        if (line.rfind("pack/", 0) == 0)
            files.push_back("cool/" + line.substr(5));
        line.clear();
    }
    Names installed;
    for (const std::string& entry : tree(b.root))
        if (fs::is_regular_file(b.root / entry))
            installed.push_back(entry);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(installed, files);
}

// A second install of one archive leaves the first untouched; the window
// shows the message and lists the mod.
TEST(InstallZip, SameArchiveTwice) {
    tn::test::IsolatedHome home;
    Bench b;
    Launcher window;
    LauncherTest t(window);
    const fs::path cool = tn::mods::modsRoot() / "cool";
    installModZipFrom(window, b.archive("cool.zip"));
    EXPECT_EQ(t.status().toStdString(), "Installed " + cool.string());
    ASSERT_EQ(t.modsTable()->rowCount(), 1);
    EXPECT_EQ(t.modsTable()->item(0, 0)->data(Qt::UserRole).toString(), QStringLiteral("cool"));
    tn::test::writeText(cool / "mine.txt", "kept");
    installModZipFrom(window, b.archive("cool.zip"));
    EXPECT_EQ(t.status().toStdString(), "A mod with the id cool is installed; remove it first.");
    EXPECT_EQ(tn::test::readText(cool / "mine.txt"), "kept");
    EXPECT_FALSE(fs::exists(tn::mods::modsRoot() / ".install"));
    t.settle();
}

// An archiver that never ends is killed at the limit; nothing is installed.
TEST(InstallZip, ArchiverPastTheLimitInstallsNothing) {
    Bench b;
    const fs::path bin = b.dir / "slow-bin";
    for (const char* hang : {"",
                             "case \"$1\" in -Z) echo '1 file, 9 bytes uncompressed, 9 bytes compressed:  "
                             "0.0%'; exit 0 ;; esac\n"}) {
        SCOPED_TRACE(*hang ? "unpacking hangs" : "listing hangs");
        tn::test::writeText(bin / "unzip", std::string("#!/bin/sh\n") + hang +
                                               "case \"$1\" in -Z) exec sleep 600 ;; esac\n"
                                               "mkdir -p \"$5/m\"\necho '{\"id\":\"slow\"}' > "
                                               "\"$5/m/mod.json\"\nexec sleep 600\n");
        fs::permissions(bin / "unzip", fs::perms::owner_all);
        EXPECT_EQ(installArchive(b.archive("cool.zip"), b.root, QByteArray::fromStdString(bin.string()),
                                 UnpackLimits{.timeoutMs = 200})
                      .toStdString(),
                  "Not installed: unpacking took too long: " + b.archive("cool.zip").toStdString());
        EXPECT_EQ(tree(b.root), Names{});
    }
}

// Size and entry bounds, as small as the archives of make_mod_archives.py
// need: the archiver's listing is refused before anything is written, a
// listing that lies is caught in the staging folder, and special permission
// bits never reach the mods folder.
TEST(InstallZip, BoundsAndPermissionBits) {
    Bench b;
    const QByteArray system = qgetenv("PATH");
    const QByteArray onlyTar = b.pathWith({"bsdtar"});
    const std::string root = b.root.string();
    // big.zip's file is 2 MiB (2097152 bytes) and its mod.json 13: 2097165.
    constexpr std::uint64_t kBig = 2097165;
    struct Case {
        const char* archive;
        const QByteArray* path;
        UnpackLimits limits;
        std::string message;  // "@" stands for the archive's path
        Names installed;
    };
    const UnpackLimits small{.maxTotalBytes = 1 << 20, .maxEntries = 20};
    const std::string bytes = "Not installed: the archive unpacks to more than 1 MiB: @";
    const std::string entries = "Not installed: the archive holds more than 20 files and folders: @";
    const std::string notMod = "Not a mod archive (no mod.json): @";
    Names many = {"many", "many/mod.json", "many/t"};
    for (int i = 0; i < 29; ++i)
        many.push_back("many/t/" + std::to_string(i) + ".png");
    std::sort(many.begin(), many.end());
    const Names special = {"special", "special/d", "special/mod.json", "special/run.sh"};
    const Case cases[] = {
        {"big.zip", &system, small, bytes, {}},
        {"big.zip", &onlyTar, small, bytes, {}},
        {"big.zip",
         &system,
         {.maxTotalBytes = kBig},
         "Installed " + root + "/big",
         {"big", "big/mod.json", "big/music", "big/music/orl", "big/music/orl/a.wav"}},
        {"big.zip",
         &system,
         {.maxTotalBytes = kBig - 1},
         "Not installed: the archive unpacks to more than 2097164 bytes: @",
         {}},
        {"many.zip", &system, small, entries, {}},
        {"many.zip", &onlyTar, small, entries, {}},
        // 30 entries listed; unpacked, the folders m and m/t make 32.
        {"many.zip", &system, {.maxEntries = 32}, "Installed " + root + "/many", many},
        {"many.zip",
         &system,
         {.maxEntries = 31},
         "Not installed: the archive holds more than 31 files and folders: @",
         {}},
        {"many.zip",
         &onlyTar,
         {.maxEntries = 29},
         "Not installed: the archive holds more than 29 files and folders: @",
         {}},
        // Its headers say 1014 bytes; unzip writes all 3 MiB, bsdtar stops
        // at the declared size and fails.
        {"liar.zip", &system, small, bytes, {}},
        {"liar.zip", &onlyTar, small, notMod, {}},
        {"cool.zip",
         &system,
         small,
         "Installed " + root + "/cool",
         {"cool", "cool/mod.json", "cool/textures", "cool/textures/orl", "cool/textures/orl/l01a",
          "cool/textures/orl/l01a/5.png"}},
        {"special.zip", &system, {}, "Installed " + root + "/special", special},
        {"special-tar.zip", &onlyTar, {}, "Installed " + root + "/special", special},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " with PATH " + c.path->toStdString() + ", bounds " +
                     std::to_string(c.limits.maxTotalBytes) + " bytes, " +
                     std::to_string(c.limits.maxEntries) + " entries");
        fs::remove_all(b.dir / "home");
        const QString archive = b.archive(c.archive);
        std::string expected = c.message;
        if (const auto at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, archive.toStdString());
        EXPECT_EQ(installArchive(archive, b.root, *c.path, c.limits).toStdString(), expected);
        EXPECT_EQ(tree(b.root), c.installed);
        for (const std::string& entry : tree(b.root)) {
            const fs::perms perms = fs::symlink_status(b.root / entry).permissions();
            EXPECT_EQ(perms & (fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit),
                      fs::perms::none)
                << entry;
        }
        EXPECT_FALSE(fs::exists(b.root / ".install"));
    }
    // The bits were there to strip: bsdtar run by root restores them.
    const fs::path look = b.dir / "look";
    fs::create_directories(look);
    ASSERT_EQ(tn::test::runCommand("bsdtar -xf " +
                                   tn::test::shellQuote(b.archive("special-tar.zip").toStdString()) + " -C " +
                                   tn::test::shellQuote(look.string()))
                  .exitCode,
              0);
    if (::geteuid() == 0) {
        EXPECT_NE(fs::status(look / "m/run.sh").permissions() & fs::perms::set_uid, fs::perms::none);
    }
}

// An archiver that keeps writing past a bound (whatever its listing said)
// is stopped by the staging folder's measure, long before the time limit.
TEST(InstallZip, WritingPastABoundStopsTheArchiver) {
    Bench b;
    const fs::path bin = b.dir / "endless-bin";
    struct Case {
        const char* write;  // one more file, named $i
        std::string message;
    };
    const Case cases[] = {
        {"head -c 65536 /dev/zero > \"$5/m/$i\"", "Not installed: the archive unpacks to more than 1 MiB: "},
        {": > \"$5/m/$i\"", "Not installed: the archive holds more than 20 files and folders: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        fs::remove_all(b.dir / "home");
        tn::test::writeText(bin / "unzip",
                            std::string("#!/bin/sh\n"
                                        "case \"$1\" in -Z) echo '1 file, 9 bytes uncompressed, 9 bytes "
                                        "compressed:  0.0%'; exit 0 ;; esac\n"
                                        "mkdir -p \"$5/m\"\ni=0\nwhile :; do ") +
                                c.write + "; i=$((i+1)); done\n");
        fs::permissions(bin / "unzip", fs::perms::owner_all);
        EXPECT_EQ(installArchive(b.archive("cool.zip"), b.root, QByteArray::fromStdString(bin.string()),
                                 UnpackLimits{.timeoutMs = 30000, .maxTotalBytes = 1 << 20, .maxEntries = 20})
                      .toStdString(),
                  c.message + b.archive("cool.zip").toStdString());
        EXPECT_EQ(tree(b.root), Names{});
    }
}

// Only a regular file goes to the archiver: a FIFO would hold it until the
// time limit.
TEST(InstallZip, ArchiveThatIsNoFile) {
    Bench b;
    const fs::path fifo = b.dir / "pipe.zip";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& archive : {fifo, b.archives}) {
        const QString text = QString::fromStdString(archive.string());
        EXPECT_EQ(
            installArchive(text, b.root, qgetenv("PATH"), UnpackLimits{.timeoutMs = 30000}).toStdString(),
            "Not a mod archive (no mod.json): " + archive.string());
        EXPECT_EQ(tree(b.root), Names{});
    }
}

}  // namespace
}  // namespace tovrin
