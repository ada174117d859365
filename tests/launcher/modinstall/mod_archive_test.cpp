// Installing a mod from an archive: archives made in the test (Python's
// zipfile, the zip tool, bsdtar), each row checking the message, what the
// mods folder holds afterwards, that nothing landed outside it and that the
// staging folder is gone.
#include "modinstall/mod_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/mod_archives.h"
#include "support/tools.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using tn::test::treeBelow;

std::string systemPath() {
    const char* path = std::getenv("PATH");
    return path ? path : "";
}

TEST(ModArchive, ArchivesAndTheirOutcome) {
    tn::test::ModArchives b;
    const std::string system = systemPath();
    const std::string onlyTar = b.pathWith({"bsdtar"});
    const std::string none = b.pathWith({});
    const std::string root = b.root.string();
    struct Case {
        const char* archive;
        const std::string* path;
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
        SCOPED_TRACE(std::string(c.archive) + " with PATH " + *c.path);
        fs::remove_all(b.dir / "home");
        const std::string archive = b.archive(c.archive);
        std::string expected = c.message;
        if (const auto at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, archive);
        EXPECT_EQ(installModArchive(archive, b.root, *c.path), expected);
        EXPECT_EQ(treeBelow(b.root), c.installed);
        for (const std::string& entry : treeBelow(b.dir / "home"))
            EXPECT_EQ(entry.rfind("mods", 0), 0u) << entry;
        EXPECT_FALSE(fs::exists(b.dir / "home/evil"));
        EXPECT_FALSE(fs::exists(b.dir / "evil"));
        EXPECT_FALSE(fs::exists(b.absoluteTarget));
        EXPECT_FALSE(fs::exists(b.root / ".install"));
    }
}

// The installed files are the archive's entries under the mod's folder, as
// unzip itself lists them.
TEST(ModArchive, InstalledFilesMatchTheArchiveListing) {
    tn::test::ModArchives b;
    ASSERT_EQ(installModArchive(b.archive("cool.zip"), b.root, systemPath()),
              "Installed " + (b.root / "cool").string());
    const auto listing = tn::test::runCommand("unzip -Z1 " + tn::test::shellQuote(b.archive("cool.zip")));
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
    for (const std::string& entry : treeBelow(b.root))
        if (fs::is_regular_file(b.root / entry))
            installed.push_back(entry);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(installed, files);
}

// An archiver that never ends is killed at the limit; nothing is installed.
TEST(ModArchive, ArchiverPastTheLimitInstallsNothing) {
    tn::test::ModArchives b;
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
        EXPECT_EQ(
            installModArchive(b.archive("cool.zip"), b.root, bin.string(), UnpackLimits{.timeoutMs = 200}),
            "Not installed: unpacking took too long: " + b.archive("cool.zip"));
        EXPECT_EQ(treeBelow(b.root), Names{});
    }
}

// Size and entry bounds, as small as the archives of make_mod_archives.py
// need: the archiver's listing is refused before anything is written, a
// listing that lies is caught in the staging folder, and special permission
// bits never reach the mods folder.
TEST(ModArchive, BoundsAndPermissionBits) {
    tn::test::ModArchives b;
    const std::string system = systemPath();
    const std::string onlyTar = b.pathWith({"bsdtar"});
    const std::string root = b.root.string();
    // big.zip's file is 2 MiB (2097152 bytes) and its mod.json 13: 2097165.
    constexpr std::uint64_t kBig = 2097165;
    struct Case {
        const char* archive;
        const std::string* path;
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
        SCOPED_TRACE(std::string(c.archive) + " with PATH " + *c.path + ", bounds " +
                     std::to_string(c.limits.maxTotalBytes) + " bytes, " +
                     std::to_string(c.limits.maxEntries) + " entries");
        fs::remove_all(b.dir / "home");
        const std::string archive = b.archive(c.archive);
        std::string expected = c.message;
        if (const auto at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, archive);
        EXPECT_EQ(installModArchive(archive, b.root, *c.path, c.limits), expected);
        EXPECT_EQ(treeBelow(b.root), c.installed);
        for (const std::string& entry : treeBelow(b.root)) {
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
    ASSERT_EQ(tn::test::runCommand("bsdtar -xf " + tn::test::shellQuote(b.archive("special-tar.zip")) +
                                   " -C " + tn::test::shellQuote(look.string()))
                  .exitCode,
              0);
    if (::geteuid() == 0) {
        EXPECT_NE(fs::status(look / "m/run.sh").permissions() & fs::perms::set_uid, fs::perms::none);
    }
}

// An archiver that keeps writing past a bound (whatever its listing said)
// is stopped by the staging folder's measure, long before the time limit.
TEST(ModArchive, WritingPastABoundStopsTheArchiver) {
    tn::test::ModArchives b;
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
        EXPECT_EQ(
            installModArchive(b.archive("cool.zip"), b.root, bin.string(),
                              UnpackLimits{.timeoutMs = 30000, .maxTotalBytes = 1 << 20, .maxEntries = 20}),
            c.message + b.archive("cool.zip"));
        EXPECT_EQ(treeBelow(b.root), Names{});
    }
}

// Only a regular file goes to the archiver: a FIFO would hold it until the
// time limit.
TEST(ModArchive, ArchiveThatIsNoFile) {
    tn::test::ModArchives b;
    const fs::path fifo = b.dir / "pipe.zip";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& archive : {fifo, b.archives}) {
        EXPECT_EQ(installModArchive(archive.string(), b.root, systemPath(), UnpackLimits{.timeoutMs = 30000}),
                  "Not a mod archive (no mod.json): " + archive.string());
        EXPECT_EQ(treeBelow(b.root), Names{});
    }
}

}  // namespace
}  // namespace tovrin
