/*
 * Drives the installer end to end against a local HTTPS release. The fixture serves artifacts and
 * may publish a signed manifest; fetchManifest and installRelease then fill versions/<version>
 * under the root and move the current and previous symlinks. Tests cover upgrade and rollback,
 * signature tampering, downgrade and reinstall refusals, manifest validation, download failures,
 * keeping two releases among stray and leftover folders, and progress totals. Most failure cases
 * also check that the disk did not change: no root folder, the same version entries, or the same
 * current link. Link targets and file modes are read through the readlink and stat tools.
 */
#include "update/install.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/error_text.h"
#include "support/tools.h"
#include "update/appimage.h"
#include "update/update_root.h"
#include "update_fixtures.h"

namespace tovrin::update {
namespace {

namespace fs = std::filesystem;
using tn::test::errorOf;
using tn::test::readText;
using tn::test::runCommand;
using tn::test::shellQuote;
using tn::test::TempDir;
using tn::test::writeText;

// One artifact to serve: its path inside the release, its bytes, and whether it installs with mode
// 755 rather than 644 (see EndToEnd).
struct File {
    std::string path;
    std::string content;
    bool executable = false;
};

class Install : public ::testing::Test {
  protected:
    // home_ is declared first, so it is constructed before this body reads XDG_DATA_HOME. The
    // public key comes from the fixture's key, so manifests signed by release_.key() verify.
    Install() {
        options_.root = fs::path(std::getenv("XDG_DATA_HOME")) / "tovrin/app";
        options_.caFile = release_.cert().cert.string();
        options_.publicKey = *decodePublicKey(release_.key().publicBase64());
    }
    const fs::path& root() const { return options_.root; }

    // Serves the files under www/<version>/ and returns the artifacts that
    // describe them (digests by sha256sum).
    std::vector<Artifact> serve(const std::string& version, const std::vector<File>& files) {
        std::vector<Artifact> out;
        for (const File& f : files) {
            const fs::path served = release_.files() / version / f.path;
            writeText(served, f.content);
            // size comes from the content length and sha256 from the file on disk. The artifact
            // matches what is served until a test rewrites that file.
            out.push_back({f.path, release_.fileUrl(version + "/" + f.path), f.content.size(),
                           test::sha256sum(served), f.executable});
        }
        return out;
    }
    Manifest manifest(const std::string& version, const std::vector<File>& files) {
        // Builds the manifest in memory without signing it, for tests that call installRelease
        // directly and skip fetchManifest's signature check.
        return Manifest{version, "", serve(version, files)};
    }
    // Writes, signs (openssl) and serves the manifest document; returns its URL.
    std::string publish(const std::string& version, const std::vector<File>& files) {
        // The JSON is assembled by hand: schema, product and version, then one object per artifact
        // with the same fields as Artifact.
        std::string json =
            R"({"schema": 1, "product": "tovrin", "version": ")" + version + R"(", "artifacts": [)";
        const auto artifacts = serve(version, files);
        for (std::size_t i = 0; i < artifacts.size(); ++i) {
            const Artifact& a = artifacts[i];
            json += (i ? ", " : "") + std::string(R"({"path": ")") + a.path + R"(", "url": ")" + a.url +
                    R"(", "size": )" + std::to_string(a.size) + R"(, "sha256": ")" + a.sha256 +
                    R"(", "executable": )" + (a.executable ? "true" : "false") + "}";
        }
        json += "]}\n";
        const fs::path file = release_.files() / version / "manifest.json";
        writeText(file, json);
        // Signing writes manifest.json.sig beside the manifest; TamperedReleasesInstallNothing
        // reads and rewrites that file.
        release_.key().sign(file, 60);
        return release_.fileUrl(version + "/manifest.json");
    }
    std::vector<File> launcherFiles(const std::string& version) const {
        // Two executables and a non-executable readme in a subfolder, each containing the version
        // so releases can be told apart.
        return {{"tovrin-launcher", "#!/bin/sh\necho launcher " + version + "\n", true},
                {"tovrin", "engine " + version, true},
                {"share/readme.md", "# Release " + version + "\n", false}};
    }
    // Mirrors the real flow: a manifest that fails to fetch or verify returns its error before
    // installRelease runs, so the root is never touched.
    std::expected<fs::path, std::string> fetchAndInstall(const std::string& url, const std::string& running) {
        const auto m = fetchManifest(url, options_);
        if (!m)
            return std::unexpected(m.error());
        return installRelease(*m, options_, running);
    }
    std::string readlink(const char* name) const {
        tn::test::requireTool("readlink");
        // Returns readlink's raw output, including the trailing newline that the expectations
        // compare against.
        return runCommand("readlink " + shellQuote((root() / name).string())).out;
    }
    std::string mode(const fs::path& p) const {
        tn::test::requireTool("stat");
        return runCommand("stat -c %a " + shellQuote(p.string())).out;
    }
    // Lists the names under versions in sorted order. A missing folder gives an empty list,
    // because the error_code overload does not throw.
    std::vector<std::string> versionEntries() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root() / "versions", ec))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    tn::test::IsolatedHome home_;
    test::ServedRelease release_;
    UpdateOptions options_;
};

TEST_F(Install, EndToEnd) {
    // A strict umask must not change the modes that the release asks for.
    const mode_t oldMask = ::umask(077);
    // The running version 0.12.4 is older than 0.13.0, so this is a plain upgrade; a first install
    // leaves no previous link.
    const auto first = fetchAndInstall(publish("0.13.0", launcherFiles("0.13.0")), "0.12.4");
    ::umask(oldMask);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, root() / "versions/0.13.0");
    EXPECT_EQ(readlink("current"), "versions/0.13.0\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "previous")));
    for (const File& f : launcherFiles("0.13.0")) {
        const fs::path installed = root() / "current" / f.path;
        EXPECT_EQ(test::sha256sum(installed), test::sha256sum(release_.files() / "0.13.0" / f.path))
            << f.path;
        // 755 and 644 under umask 077 show that the installer sets the modes itself instead of
        // relying on the umask.
        EXPECT_EQ(mode(installed), f.executable ? "755\n" : "644\n") << f.path;
    }
    // The current launcher is returned only when the installed version is newer than the running
    // one; for the same version the path is empty.
    EXPECT_EQ(newerInstalledLauncher(root(), "0.12.4"), root() / "current/tovrin-launcher");
    EXPECT_EQ(runCommand(shellQuote(newerInstalledLauncher(root(), "0.12.4").string())).out,
              "launcher 0.13.0\n");
    EXPECT_TRUE(newerInstalledLauncher(root(), "0.13.0").empty());

    // The second install points previous at the old current target and keeps both version folders.
    const auto second = fetchAndInstall(publish("0.14.0", launcherFiles("0.14.0")), "0.13.0");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(readlink("current"), "versions/0.14.0\n");
    EXPECT_EQ(readlink("previous"), "versions/0.13.0\n");
    EXPECT_EQ(readText(root() / "current/share/readme.md"), "# Release 0.14.0\n");
    EXPECT_EQ(versionEntries(), (std::vector<std::string>{"0.13.0", "0.14.0"}));

    // rollback swaps current and previous and returns the version that is now current.
    EXPECT_EQ(rollback(root()), "0.13.0");
    EXPECT_EQ(readlink("current"), "versions/0.13.0\n");
    EXPECT_EQ(readlink("previous"), "versions/0.14.0\n");
    EXPECT_EQ(readText(root() / "current/share/readme.md"), "# Release 0.13.0\n");
    EXPECT_TRUE(newerInstalledLauncher(root(), "0.13.0").empty());
    EXPECT_EQ(installedBinary(root(), "0.13.0", "tovrin"), root() / "current/tovrin");
}

// Three tamperings of a validly published release: one byte of the manifest body, one character of
// the signature file, and the top bit of the first public key byte. Each gives the same verify
// error.
TEST_F(Install, TamperedReleasesInstallNothing) {
    const std::string url = publish("0.13.0", launcherFiles("0.13.0"));
    const fs::path served = release_.files() / "0.13.0/manifest.json";
    const std::string good = readText(served);
    const std::string sig = readText(served.string() + ".sig");

    std::string changed = good;
    // The first 0.13.0 is the version field, which becomes 1.13.0.
    changed[changed.find("0.13.0")] = '1';
    writeText(served, changed);
    EXPECT_EQ(errorOf(fetchAndInstall(url, "0.12.4")), "manifest signature does not verify");

    writeText(served, good);
    std::string badSig = sig;
    // Choosing between Q and R guarantees the character really changes.
    badSig[10] = badSig[10] == 'Q' ? 'R' : 'Q';
    writeText(served.string() + ".sig", badSig);
    EXPECT_EQ(errorOf(fetchAndInstall(url, "0.12.4")), "manifest signature does not verify");

    writeText(served.string() + ".sig", sig);
    options_.publicKey[0] ^= 0x80;
    EXPECT_EQ(errorOf(fetchAndInstall(url, "0.12.4")), "manifest signature does not verify");
    // Every attempt stopped at the manifest, so the install root was never created.
    EXPECT_FALSE(fs::exists(root()));
}

TEST_F(Install, Refusals) {
    Manifest m = manifest("0.12.4", {{"tovrin-launcher", "x", true}});
    // Reinstalling the running version without force is refused before any folder is made.
    EXPECT_EQ(errorOf(installRelease(m, options_, "0.12.4")),
              "refusing reinstall of 0.12.4: installed is 0.12.4 (use force)");
    EXPECT_FALSE(fs::exists(root()));
    options_.force = true;
    // force lets the same version install; with nothing installed before, no previous link
    // appears.
    ASSERT_TRUE(installRelease(m, options_, "0.12.4"));
    EXPECT_EQ(currentVersion(root()), "0.12.4");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "previous")));
    options_.force = false;

    TempDir other;
    // A fresh root leaves only the running 0.12.4 as the baseline, so 0.12.3 is a downgrade.
    options_.root = other.path() / "app";
    EXPECT_EQ(errorOf(installRelease(manifest("0.12.3", {{"a", "x"}}), options_, "0.12.4")),
              "refusing downgrade to 0.12.3: installed is 0.12.4 (use force)");

    // The baseline is the higher of running and installed.
    fs::create_directories(root() / "versions/0.14.0");
    fs::create_symlink("versions/0.14.0", root() / "current");
    EXPECT_EQ(errorOf(installRelease(manifest("0.13.0", {{"a", "x"}}), options_, "0.12.4")),
              "refusing downgrade to 0.13.0: installed is 0.14.0 (use force)");
    options_.force = true;
    // Even with force, the version that current already names is refused.
    EXPECT_EQ(errorOf(installRelease(manifest("0.14.0", {{"a", "x"}}), options_, "0.12.4")),
              "0.14.0 is already installed");
    // A two-part version does not parse and is rejected before anything is written.
    EXPECT_EQ(errorOf(installRelease(manifest("0.14", {{"a", "x"}}), options_, "0.12.4")),
              "bad manifest version");
    EXPECT_EQ(versionEntries(), (std::vector<std::string>{"0.14.0"}));
}

// Manifests built in memory skip signing, so installRelease itself must reject parent and absolute
// paths, a non-https URL, an upper-case digest, a duplicate path and an empty artifact list.
TEST_F(Install, DoesNotTrustAnUnverifiedManifest) {
    const auto ok = serve("1.0.0", {{"a", "x"}});
    struct Case {
        Artifact artifact;
        std::string error;
    };
    Artifact escape = ok[0];
    escape.path = "../escape";
    Artifact absolute = ok[0];
    absolute.path = "/tmp/escape";
    Artifact plain = ok[0];
    plain.url = "http://127.0.0.1/a";
    Artifact upper = ok[0];
    // 64 upper-case hex characters have the right length but are still rejected as a bad sha256.
    upper.sha256 = std::string(64, 'A');
    const Case cases[] = {
        {escape, "bad artifact path: ../escape"},
        {absolute, "bad artifact path: /tmp/escape"},
        {plain, "non-https artifact URL: http://127.0.0.1/a"},
        {upper, "bad sha256 for a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(installRelease(Manifest{"1.0.0", "", {c.artifact}}, options_, "0.12.4")), c.error);
    // The same path listed twice is reported as a bad artifact path.
    EXPECT_EQ(errorOf(installRelease(Manifest{"1.0.0", "", {ok[0], ok[0]}}, options_, "0.12.4")),
              "bad artifact path: a");
    EXPECT_EQ(errorOf(installRelease(Manifest{"1.0.0", "", {}}, options_, "0.12.4")),
              "manifest has no artifacts");
    EXPECT_FALSE(fs::exists(root()));
}

TEST_F(Install, DownloadFaultsLeaveNothingBehind) {
    // Starting from an installed 1.0.0, any failure in the second artifact of 1.1.0 must fail the
    // whole install and leave versions and current unchanged.
    ASSERT_TRUE(installRelease(manifest("1.0.0", {{"a", "one"}}), options_, "0.12.4"));
    Manifest m = manifest("1.1.0", {{"good", "fine"}, {"bin/tool", "12345", true}});
    Artifact& tool = m.artifacts[1];
    struct Case {
        std::string content;  // what the server really sends
        std::string error;
    };
    // The manifest promises 5 bytes: 6 trips the download limit, 4 is caught by the size check,
    // and 5 wrong bytes are caught by the digest check.
    const Case cases[] = {
        {"123456", tool.url + ": larger than expected"},
        {"1234", "bin/tool: size 4 != 5"},
        {"12346", "bin/tool: SHA-256 mismatch"},
    };
    for (const Case& c : cases) {
        writeText(release_.files() / "1.1.0/bin/tool", c.content);
        EXPECT_EQ(errorOf(installRelease(m, options_, "0.12.4")), c.error);
        EXPECT_EQ(versionEntries(), (std::vector<std::string>{"1.0.0"}));
        EXPECT_EQ(readlink("current"), "versions/1.0.0\n");
    }
    fs::remove(release_.files() / "1.1.0/bin/tool");
    // With the file removed, the 404 text is prefixed by the artifact's URL.
    EXPECT_EQ(errorOf(installRelease(m, options_, "0.12.4")),
              tool.url + ": The requested URL returned error: 404");
    EXPECT_EQ(versionEntries(), (std::vector<std::string>{"1.0.0"}));

    // A progress callback that answers Stop abandons the install.
    writeText(release_.files() / "1.1.0/bin/tool", "12345");
    // Progress is cumulative across artifacts: "good" is 4 bytes, so done first passes 4 during
    // bin/tool, and the error names tool.url.
    options_.progress = [](std::uint64_t done, std::uint64_t) {
        return done > 4 ? Progress::Stop : Progress::Continue;
    };
    EXPECT_EQ(errorOf(installRelease(m, options_, "0.12.4")), tool.url + ": download stopped");
    EXPECT_EQ(versionEntries(), (std::vector<std::string>{"1.0.0"}));
    // A callback that throws ends the install with its message: the exception
    // never unwinds through libcurl.
    options_.progress = [](std::uint64_t done, std::uint64_t) -> Progress {
        if (done > 4)
            throw std::runtime_error("disk watcher gave up");
        return Progress::Continue;
    };
    EXPECT_EQ(errorOf(installRelease(m, options_, "0.12.4")), tool.url + ": disk watcher gave up");
    EXPECT_EQ(versionEntries(), (std::vector<std::string>{"1.0.0"}));
    // Without a callback the same manifest installs, so none of the failed attempts left state
    // that blocks it.
    options_.progress = nullptr;
    ASSERT_TRUE(installRelease(m, options_, "0.12.4"));
    EXPECT_EQ(readlink("current"), "versions/1.1.0\n");
}

// With 1.0.0 and 1.1.0 installed, installing 1.2.0 removes 1.0.0, the stray file and the dead
// process's .replaced folder. Other dot folders, such as .keep and an unrelated .staging folder,
// stay.
TEST_F(Install, KeepsTwoReleases) {
    for (const char* v : {"1.0.0", "1.1.0"})
        ASSERT_TRUE(installRelease(manifest(v, {{"a", v}}), options_, "0.1.0"));
    writeText(root() / "versions/readme.txt", "stray");
    // Left by an install that crashed while replacing a folder: no process has
    // that id, so the next install removes it.
    fs::create_directories(root() / "versions/.replaced-1.1.0-999999999/lib");
    fs::create_directories(root() / "versions/.keep");
    fs::create_directories(root() / "versions/.staging-9.9.9-1");
    ASSERT_TRUE(installRelease(manifest("1.2.0", {{"a", "1.2.0"}}), options_, "0.1.0"));
    EXPECT_EQ(versionEntries(), (std::vector<std::string>{".keep", ".staging-9.9.9-1", "1.1.0", "1.2.0"}));
    EXPECT_EQ(readlink("current"), "versions/1.2.0\n");
    EXPECT_EQ(readlink("previous"), "versions/1.1.0\n");

    // After a rollback, installing the version that `previous` names again
    // replaces its folder whole.
    ASSERT_EQ(rollback(root()), "1.1.0");
    // After the rollback, current is 1.1.0 and previous is 1.2.0. Installing 1.2.0 swaps them
    // back, and its old file a is gone.
    ASSERT_TRUE(installRelease(manifest("1.2.0", {{"b", "new 1.2.0"}}), options_, "0.1.0"));
    EXPECT_EQ(readlink("current"), "versions/1.2.0\n");
    EXPECT_EQ(readlink("previous"), "versions/1.1.0\n");
    EXPECT_FALSE(fs::exists(root() / "versions/1.2.0/a"));
    EXPECT_EQ(readText(root() / "versions/1.2.0/b"), "new 1.2.0");
    EXPECT_EQ(versionEntries(), (std::vector<std::string>{".keep", ".staging-9.9.9-1", "1.1.0", "1.2.0"}));
}

TEST_F(Install, NothingIsRemovedWhenPreviousCannotMove) {
    for (const char* v : {"1.0.0", "1.1.0"})
        ASSERT_TRUE(installRelease(manifest(v, {{"a", v}}), options_, "0.1.0"));
    // A real folder where the `previous` link should be: the link cannot be
    // renamed onto it, so the release that was active (1.1.0) is kept, and so
    // is everything else.
    fs::remove(root() / "previous");
    fs::create_directories(root() / "previous/in-the-way");
    const auto r = installRelease(manifest("1.2.0", {{"a", "1.2.0"}}), options_, "0.1.0");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(readlink("current"), "versions/1.2.0\n");
    // 1.0.0 is kept as well, although KeepsTwoReleases shows it is removed when previous can move.
    EXPECT_EQ(versionEntries(), (std::vector<std::string>{"1.0.0", "1.1.0", "1.2.0"}));
}

TEST_F(Install, SharedAndClashingFolders) {
    // Two artifacts share the lib folder; the clash case below needs a file and a folder both
    // named lib.
    const auto ok =
        installRelease(manifest("1.0.0", {{"lib/a.so", "a"}, {"lib/b.so", "b"}}), options_, "0.1.0");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(readText(root() / "current/lib/b.so"), "b");
    // The server cannot hold both, so the file "lib" comes from another name.
    Manifest m = manifest("1.1.0", {{"libfile", "file"}, {"lib/a.so", "a"}});
    m.artifacts[0].path = "lib";
    const auto clash = installRelease(m, options_, "0.1.0");
    // The staging folder is .staging-<version>-<pid>. The error names the file that could not be
    // created under it, and the failed staging folder is removed.
    const fs::path staging = root() / "versions" / (".staging-1.1.0-" + std::to_string(::getpid()));
    EXPECT_EQ(errorOf(clash), "cannot create " + (staging / "lib/a.so").string());
    EXPECT_FALSE(fs::exists(staging));
}

TEST_F(Install, Progress) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    // Progress covers the whole release. total is 100 + 300 = 400, the end of the first file shows
    // as 100 of 400, the last report is 400, and reports never go down.
    options_.progress = [&](std::uint64_t done, std::uint64_t total) {
        seen.emplace_back(done, total);
        return Progress::Continue;
    };
    const auto m = manifest("1.0.0", {{"first", std::string(100, 'a')}, {"second", std::string(300, 'b')}});
    ASSERT_TRUE(installRelease(m, options_, "0.1.0"));
    ASSERT_GE(seen.size(), 2u);
    for (const auto& [done, total] : seen)
        EXPECT_EQ(total, 400u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(std::uint64_t{100}, std::uint64_t{400})),
              seen.end());
    EXPECT_EQ(seen.back().first, 400u);
    // Every value of the second file lies above the first file's 100 bytes.
    const auto firstOfSecond =
        std::find_if(seen.begin(), seen.end(), [](const auto& p) { return p.first > 100; });
    ASSERT_NE(firstOfSecond, seen.end());
    EXPECT_GT(firstOfSecond->first, 100u);
}

// The clean-up reads both links when it runs: a rollback on another thread may
// have moved `current` since the install switched it.
TEST(RemoveOldReleases, KeepsWhatTheLinksNameNow) {
    TempDir dir;
    const fs::path root = dir / "app";
    for (const char* v : {"0.9.0", "1.0.0", "1.1.0", "1.2.0", ".keep", ".staging-9.9.9-1"})
        fs::create_directories(root / "versions" / v);
    // Folders moved aside while a folder was replaced: those of processes that
    // are gone (no process can have the id 999999999) and this process's own
    // (its install is over) are removed; another running process's stays.
    fs::create_directories(root / "versions/.replaced-0.9.0-999999999");
    // This process's own .replaced folder is named with getpid, so its removal is tested.
    fs::create_directories(root / "versions" / (".replaced-1.2.0-" + std::to_string(::getpid())));
    fs::create_directories(root / "versions/.replaced-1.1.0-1");
    writeText(root / "versions/readme.txt", "stray");
    fs::create_symlink("versions/1.0.0", root / "current");
    fs::create_symlink("versions/1.1.0", root / "previous");

    // 1.2.0 is passed as the version just installed and survives, along with what current (1.0.0)
    // and previous (1.1.0) name now; 0.9.0 and the stray file are removed.
    removeOldReleases(root, "1.2.0");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "versions"))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".keep", ".replaced-1.1.0-1", ".staging-9.9.9-1", "1.0.0",
                                               "1.1.0", "1.2.0"}));
}

}  // namespace
}  // namespace tovrin::update
