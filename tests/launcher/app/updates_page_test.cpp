// The Updates page against a real HTTPS server on 127.0.0.1 (the update
// core's test server, certificate and openssl-made signing key): checks,
// installs, rollbacks and the install guard, driven through the page's
// widgets in a window built from a settings file in a fresh home folder.
#include "app/updates_page.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <atomic>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/launcher.h"
#include "app/startup.h"
#include "data/folders.h"
#include "data/settings.h"
#include "launcher/update/update_fixtures.h"
#include "launcher_access.h"
#include "support/tools.h"
#include "update/manifest.h"
#include "window_driver.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using tn::test::readText;
using tn::test::writeText;

// Throws rather than returning null, so a missing widget ends the test with an exception that
// names the object.
template <typename W>
W* widget(Launcher& window, const char* name) {
    W* w = window.findChild<W*>(QString::fromLatin1(name));
    if (w == nullptr)
        throw std::runtime_error(std::string("no widget ") + name);
    return w;
}

// The page's status label; each step of a check, install or rollback is observed through its text.
QString statusText(Launcher& window) {
    return widget<QLabel>(window, "updateStatus")->text();
}

// The value of a form row, found by its label's text.
QString rowValue(Launcher& window, const QString& key) {
    // Searches every form layout in the window; only rows whose label is a QLabel named "key" and
    // whose field is also a QLabel count, and the first match is returned.
    for (QFormLayout* form : window.findChildren<QFormLayout*>())
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem* fieldItem = form->itemAt(row, QFormLayout::FieldRole);
            auto* label = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
            auto* field = fieldItem ? qobject_cast<QLabel*>(fieldItem->widget()) : nullptr;
            if (label && field && label->text() == key && label->objectName() == "key")
                return field->text();
        }
    // Reached only when no row matched, so a renamed label fails the test loudly.
    throw std::runtime_error("no form row " + key.toStdString());
}

// One file of a published release: its path inside the release, its exact content, and whether the
// manifest marks it executable.
struct Artifact {
    std::string path;
    std::string content;
    bool executable = false;
};

// Two files per release, which the status texts report as "(2 files)"; the launcher script prints
// its version, so running the installed launcher tells which release was installed.
std::vector<Artifact> launcherRelease(const std::string& version) {
    return {{"tovrin-launcher", "#!/bin/sh\necho launcher " + version + "\n", true},
            {"share/readme.md", "# Release " + version + "\n", false}};
}

class UpdatesPage : public ::testing::Test {
  protected:
    // Each test starts with a cleared restart path and a fresh seam that trusts this fixture's
    // served release: its public key, and its server certificate as the CA file.
    UpdatesPage() {
        restartPath.clear();
        updatesTestSeam = {};
        updatesTestSeam.publicKey = update::decodePublicKey(release_.key().publicBase64());
        updatesTestSeam.caFile = release_.cert().cert.string();
    }
    // Reset again on the way out, so that a seam or restart path set by one test does not carry
    // into a later one.
    ~UpdatesPage() override {
        restartPath.clear();
        updatesTestSeam = {};
    }

    // The updater's root under the isolated data folder; it holds the versions/<v> folders and the
    // current and previous links.
    fs::path root() const { return tn::dataDir() / "app"; }

    // Serves the release's files under www/<folder>/ and a signed manifest at
    // www/<folder>/manifest.json; returns the manifest's address.
    std::string publish(const std::string& folder, const std::string& version,
                        const std::vector<Artifact>& files, const std::string& notes = "") {
        // The version is written as given, so an unparsable one such as "x" still reaches the page
        // and fails there.
        nlohmann::json doc = {{"schema", 1}, {"product", "tovrin"}, {"version", version}, {"notes", notes}};
        doc["artifacts"] = nlohmann::json::array();
        for (const Artifact& a : files) {
            // Files sit under <folder>/<version>/, so publishing another version into the same
            // folder leaves the older files in place.
            const fs::path served = release_.files() / folder / version / a.path;
            writeText(served, a.content);
            // Size and SHA-256 are taken from the bytes just written, so the manifest always
            // matches what the server returns.
            doc["artifacts"].push_back({{"path", a.path},
                                        {"url", release_.fileUrl(folder + "/" + version + "/" + a.path)},
                                        {"size", a.content.size()},
                                        {"sha256", update::test::sha256sum(served)},
                                        {"executable", a.executable}});
        }
        // The manifest sits directly in <folder>, so publishing again into the same folder
        // replaces it; that is how one channel address comes to offer a new release.
        const fs::path manifest = release_.files() / folder / "manifest.json";
        writeText(manifest, doc.dump(2));
        // Signed after writing; any change to the manifest after this point would make its
        // signature fail to verify.
        release_.key().sign(manifest);
        return release_.fileUrl(folder + "/manifest.json");
    }

    // settings.ini with only this line: the window's save writes the whole file.
    static void configure(const std::string& updateUrl) {
        // Overwrites any earlier file, so each row of a table test starts with its own channel.
        writeText(tn::configDir() / "settings.ini", "update_url = " + updateUrl + "\n");
    }

    // Installs nothing but the links: `current` (and `previous`) naming these
    // versions, with their folders.
    void installed(const std::string& current, const std::string& previous = "") const {
        // Only empty folders are made, and the links are relative, as in versions/0.13.0, which is
        // the form link() returns and the tests compare against.
        fs::create_directories(root() / "versions" / current);
        fs::create_directory_symlink("versions/" + current, root() / "current");
        if (!previous.empty()) {
            fs::create_directories(root() / "versions" / previous);
            fs::create_directory_symlink("versions/" + previous, root() / "previous");
        }
    }
    // Returns the link's stored target text, not a resolved path.
    std::string link(const char* name) const { return fs::read_symlink(root() / name).string(); }

    static std::unique_ptr<Launcher> openWindow() {
        auto window = std::make_unique<Launcher>();
        window->show();
        return window;
    }
    // Asserts the immediate "Checking…" text, then runs the event loop until the check button is
    // enabled again, which marks the end of the check.
    static void check(Launcher& window) {
        widget<QPushButton>(window, "checkButton")->click();
        ASSERT_EQ(statusText(window), "Checking…");
        ASSERT_TRUE(test::runUntil([&] { return widget<QPushButton>(window, "checkButton")->isEnabled(); }));
    }
    // Waits only for the status to leave the download text, so it returns whether the install
    // succeeded, was refused or failed.
    static void install(Launcher& window) {
        widget<QPushButton>(window, "installButton")->click();
        ASSERT_EQ(statusText(window), "Downloading and verifying…");
        ASSERT_TRUE(test::runUntil([&] { return statusText(window) != "Downloading and verifying…"; }));
    }

    // Declared before release_, so the home folder is set up first and torn down last.
    tn::test::IsolatedHome home_;
    update::test::ServedRelease release_;
};

TEST_F(UpdatesPage, TellsWhetherTheSignedReleaseIsNewer) {
    struct Row {
        const char* installed;  // "" for nothing installed
        const char* offered;
        const char* status;
        bool installEnabled;
    };
    const Row rows[] = {
        {"", "0.12.4", "Signed release 0.12.4 found (2 files) — not newer than installed.", true},
        {"", "0.12.5", "Signed release 0.12.5 found (2 files) — newer.", true},
        {"", "0.13.0", "Signed release 0.13.0 found (2 files) — newer.", true},
        {"", "0.13.1", "Signed release 0.13.1 found (2 files) — newer.", true},
        {"", "x", "Check failed: bad manifest version", false},
        {"0.13.0", "0.12.4", "Signed release 0.12.4 found (2 files) — not newer than installed.", true},
        {"0.13.0", "0.12.5", "Signed release 0.12.5 found (2 files) — not newer than installed.", true},
        {"0.13.0", "0.13.0", "Signed release 0.13.0 found (2 files) — not newer than installed.", true},
        {"0.13.0", "0.13.1", "Signed release 0.13.1 found (2 files) — newer.", true},
        {"0.13.0", "x", "Check failed: bad manifest version", false},
    };
    // Every offered version is published once, each in its own folder m-<version>, before any
    // window opens; the notes carry a Markdown heading and a raw HTML tag.
    std::map<std::string, std::string> urls;
    for (const char* v : {"0.12.4", "0.12.5", "0.13.0", "0.13.1", "x"})
        urls[v] = publish(std::string("m-") + v, v, launcherRelease(v),
                          "# Fixes in " + std::string(v) + "\n\n<b>bold</b>\n");
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.installed) + " / " + r.offered);
        std::error_code ec;
        // The error is ignored because the root does not exist before the first row.
        fs::remove_all(root(), ec);
        // An empty installed string means nothing is installed, which leaves the root absent.
        if (*r.installed)
            installed(r.installed);
        configure(urls[r.offered]);
        auto window = openWindow();
        // The running version is 0.12.4 in every row; with nothing installed the offer is compared
        // against it, so 0.12.4 is not newer while 0.12.5 is.
        EXPECT_EQ(rowValue(*window, "Running version"), "0.12.4");
        EXPECT_EQ(rowValue(*window, "Installed (updater)"),
                  *r.installed ? QString::fromStdString(std::string(r.installed) + "  in " + root().string())
                               : QStringLiteral("none"));
        EXPECT_EQ(rowValue(*window, "Release channel"), QString::fromStdString(urls[r.offered]));
        EXPECT_EQ(statusText(*window),
                  "Updates are verified with the tovrin release key (Ed25519) and SHA-256.");
        // Install stays off until a check has found a release.
        EXPECT_FALSE(widget<QPushButton>(*window, "installButton")->isEnabled());

        check(*window);
        EXPECT_EQ(statusText(*window), r.status);
        // A found release enables Install even when it is not newer, because the force checkbox
        // can still allow it; a failed check leaves Install off.
        EXPECT_EQ(widget<QPushButton>(*window, "installButton")->isEnabled(), r.installEnabled);
        const QTextDocument* notes = widget<QTextBrowser>(*window, "notesView")->document();
        if (r.installEnabled) {
            // Markdown: the heading line becomes a level-1 heading.
            EXPECT_EQ(notes->firstBlock().text(),
                      QString::fromStdString("Fixes in " + std::string(r.offered)));
            EXPECT_EQ(notes->firstBlock().blockFormat().headingLevel(), 1);
            // Raw HTML in the notes is text, not markup.
            EXPECT_TRUE(notes->toPlainText().contains("<b>bold</b>")) << notes->toPlainText().toStdString();
        } else {
            // A failed check shows no notes at all.
            EXPECT_TRUE(notes->isEmpty());
        }
    }
}

// From the rows: an unparsable offered version is never newer, and an unparsable installed one is
// set aside. A running "dev" is beaten by 0.0.1 but not by 0.0.0. Versions compare by number, so
// 1.10.0 beats 1.9.9. An offer of 0.12.4 is not newer while 0.12.4 is running, even with only
// 0.12.3 installed.
TEST(UpdatesPageVerdict, UnparsableVersionsCountAsNothing) {
    struct Row {
        const char* offered;
        std::optional<std::string> installed;
        const char* running;
        const char* verdict;
    };
    const Row rows[] = {
        {"x", std::nullopt, "0.12.4", "not newer than installed"},
        {"0.0.1", std::nullopt, "dev", "newer"},
        {"0.0.1", "garbage", "dev", "newer"},
        {"0.0.0", std::nullopt, "dev", "not newer than installed"},
        {"1.10.0", "1.9.9", "0.12.4", "newer"},
        {"0.12.4", "0.12.3", "0.12.4", "not newer than installed"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.offered);
        EXPECT_STREQ(releaseVerdict(r.offered, r.installed, r.running), r.verdict);
    }
}

TEST_F(UpdatesPage, InstallsRestartsAndRollsBack) {
    // One address whose manifest the test replaces between checks.
    const std::string channel = publish("channel", "0.12.4", launcherRelease("0.12.4"));
    configure(channel);
    auto window = openWindow();
    auto* installButton = widget<QPushButton>(*window, "installButton");
    auto* rollBack = widget<QPushButton>(*window, "rollBackButton");
    // Rollback is off while there is no previous link.
    EXPECT_FALSE(rollBack->isEnabled());

    // The running version again: refused without "Allow reinstall/downgrade".
    check(*window);
    // The first offer is the running version 0.12.4; without force the core refuses it and no
    // versions folder is created.
    install(*window);
    EXPECT_EQ(
        statusText(*window),
        "Install refused/failed (nothing changed): refusing reinstall of 0.12.4: installed is 0.12.4 (use "
        "force)");
    EXPECT_TRUE(installButton->isEnabled());
    EXPECT_FALSE(fs::exists(root() / "versions"));

    // Allowed: installed, but not newer than this launcher, so no restart.
    widget<QCheckBox>(*window, "forceCheck")->setChecked(true);
    // With force on, the same release installs, but since it is not newer than the running
    // launcher no restart path is set.
    install(*window);
    EXPECT_EQ(statusText(*window),
              QString::fromStdString("Installed to " + (root() / "versions/0.12.4").string() + "."));
    // Install turns off after a successful install, and rollback stays off because this first
    // install left no previous link.
    EXPECT_FALSE(installButton->isEnabled());
    EXPECT_FALSE(rollBack->isEnabled());
    EXPECT_TRUE(restartPath.empty());
    EXPECT_EQ(link("current"), "versions/0.12.4");

    // A newer release: installed, `previous` kept, and the window closes so
    // that main starts the new launcher.
    publish("channel", "0.13.0", launcherRelease("0.13.0"));
    // The manifest republished in the same channel folder now offers 0.13.0.
    check(*window);
    EXPECT_EQ(statusText(*window), "Signed release 0.13.0 found (2 files) — newer.");
    install(*window);
    EXPECT_EQ(statusText(*window),
              QString::fromStdString("Installed to " + (root() / "versions/0.13.0").string() +
                                     ". Restarting into the new launcher…"));
    // The restart path goes through the current link, so it follows whichever version current
    // names.
    EXPECT_EQ(restartPath, root() / "current/tovrin-launcher");
    // Running the installed script shows that the 0.13.0 files are the ones in place.
    EXPECT_EQ(tn::test::runCommand(tn::test::shellQuote(restartPath.string())).out, "launcher 0.13.0\n");
    EXPECT_EQ(link("current"), "versions/0.13.0");
    EXPECT_EQ(link("previous"), "versions/0.12.4");
    EXPECT_TRUE(rollBack->isEnabled());
    // The progress bar reaches 100 before the window closes itself.
    EXPECT_TRUE(
        test::runUntil([&] { return widget<QProgressBar>(*window, "updateProgress")->value() == 100; }));
    ASSERT_TRUE(test::runUntil([&] { return !window->isVisible(); }));
    // Closing saved the settings: the launcher's writer starts with its header.
    EXPECT_TRUE(readText(tn::configDir() / "settings.ini").starts_with(tn::kSettingsHeader));
    // The window is destroyed and the restart path cleared, so the next window starts with no
    // pending restart.
    window.reset();
    restartPath.clear();

    // A new window offers the rollback at once.
    window = openWindow();
    // A new window reads the installed version from the current link.
    EXPECT_EQ(rowValue(*window, "Installed (updater)"),
              QString::fromStdString("0.13.0  in " + root().string()));
    rollBack = widget<QPushButton>(*window, "rollBackButton");
    ASSERT_TRUE(rollBack->isEnabled());
    // Rollback swaps the links: current goes back to 0.12.4 and previous now names 0.13.0.
    rollBack->click();
    EXPECT_EQ(statusText(*window), "Rolled back to 0.12.4");
    EXPECT_EQ(link("current"), "versions/0.12.4");
    EXPECT_EQ(link("previous"), "versions/0.13.0");
}

TEST_F(UpdatesPage, ARunningGameKeepsRunningAndTheRestartWaitsForIt) {
    // The stand-in engine is the `tovrin` of an installed 0.12.4.
    test::FakeEngine engine(root());
    configure(publish("game", "0.13.0", launcherRelease("0.13.0")));
    auto window = openWindow();
    // The game is started before the check, so the install happens while it runs.
    widget<QPushButton>(*window, "play")->click();
    ASSERT_TRUE(test::runUntil([&] { return engine.started(); }));

    check(*window);
    install(*window);
    EXPECT_EQ(statusText(*window),
              QString::fromStdString("Installed to " + (root() / "versions/0.13.0").string() +
                                     ". The new launcher starts when the game has exited."));
    // A restart is still scheduled, but it is taken only once the game has exited.
    EXPECT_EQ(restartPath, root() / "current/tovrin-launcher");
    EXPECT_EQ(link("previous"), "versions/0.12.4");  // where the game runs from

    // The game still runs and still writes to its log through the window.
    const fs::path logs = tn::stateDir() / "logs";
    // Searches every file in the logs folder for the text; a missing folder counts as not found
    // instead of throwing, because the error code is passed.
    const auto logHolds = [&](const std::string& text) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(logs, ec))
            if (readText(entry.path()).find(text) != std::string::npos)
                return true;
        return false;
    };
    // A line sent by the game must reach its log while the window stays open after the install.
    engine.send("out still playing");
    ASSERT_TRUE(test::runUntil([&] { return logHolds("still playing"); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(engine.terminated());

    // Once the game exits on its own, the pending restart closes the window, and the launcher
    // never terminated the engine.
    engine.send("exit 0");
    ASSERT_TRUE(test::runUntil([&] { return !window->isVisible(); }));
    EXPECT_FALSE(engine.terminated());  // it ended on its own
    // The log records the exit status line at the end of the run.
    EXPECT_TRUE(logHolds("\n[exit 0]\n"));
    EXPECT_EQ(restartPath, root() / "current/tovrin-launcher");
}

TEST_F(UpdatesPage, ShowsTheCoresFailuresAfterItsPrefixes) {
    const std::string url = publish("bad", "0.13.0", launcherRelease("0.13.0"));
    // A signature of other bytes.
    const fs::path other = release_.dir() / "other.json";
    // A valid signature made over other bytes overwrites the manifest's .sig file, so the
    // signature check itself fails rather than parsing or key loading.
    writeText(other, "{}");
    release_.key().sign(other);
    fs::copy_file(other.string() + ".sig", release_.files() / "bad/manifest.json.sig",
                  fs::copy_options::overwrite_existing);
    configure(url);
    {
        auto window = openWindow();
        check(*window);
        // The core's message follows the page's "Check failed: " prefix unchanged.
        EXPECT_EQ(statusText(*window), "Check failed: manifest signature does not verify");
        EXPECT_FALSE(widget<QPushButton>(*window, "installButton")->isEnabled());
    }

    // `previous` names a release whose folder is gone.
    installed("0.13.0");
    // The previous link names a folder that was never made, yet rollback is offered because the
    // link exists.
    fs::create_directory_symlink("versions/0.11.0", root() / "previous");
    auto window = openWindow();
    auto* rollBack = widget<QPushButton>(*window, "rollBackButton");
    ASSERT_TRUE(rollBack->isEnabled());
    rollBack->click();
    // The failed rollback leaves current where it was.
    EXPECT_EQ(statusText(*window), "Rollback failed: versions/0.11.0 is missing");
    EXPECT_EQ(link("current"), "versions/0.13.0");
}

TEST_F(UpdatesPage, OneInstallAtATimeAndNoRollbackDuringIt) {
    // 0.12.0 is installed with 0.11.0 as previous, so rollback is available before the install
    // begins.
    installed("0.12.0", "0.11.0");
    configure(publish("held", "0.12.5", launcherRelease("0.12.5")));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    // The hook blocks the install until the promise is fulfilled, holding it open; since runUntil
    // keeps the event loop turning meanwhile, the hook runs off the GUI thread, and the counter
    // shows how many installs reached it.
    updatesTestSeam.beforeInstall = [&started, released] {
        ++started;
        released.wait();
    };
    auto window = openWindow();
    auto* installButton = widget<QPushButton>(*window, "installButton");
    auto* rollBack = widget<QPushButton>(*window, "rollBackButton");
    ASSERT_TRUE(rollBack->isEnabled());
    check(*window);
    installButton->click();
    // While the install is held, both Install and rollback are off.
    ASSERT_TRUE(test::runUntil([&] { return started == 1; }));
    EXPECT_FALSE(installButton->isEnabled());
    EXPECT_FALSE(rollBack->isEnabled());

    // A check that finishes meanwhile finds the release but leaves Install off.
    check(*window);
    EXPECT_EQ(statusText(*window), "Signed release 0.12.5 found (2 files) — newer.");
    EXPECT_FALSE(installButton->isEnabled());
    EXPECT_FALSE(rollBack->isEnabled());

    // Even with the buttons forced on, a second install and a rollback do nothing.
    installButton->setEnabled(true);
    // Forced clicks must be ignored by the page itself: the status and the current link stay as
    // they were.
    installButton->click();
    rollBack->setEnabled(true);
    rollBack->click();
    EXPECT_EQ(statusText(*window), "Signed release 0.12.5 found (2 files) — newer.");
    EXPECT_EQ(link("current"), "versions/0.12.0");

    // Releasing the hook lets the held install finish, and the counter confirms that exactly one
    // install ran.
    release.set_value();
    ASSERT_TRUE(test::runUntil([&] { return statusText(*window).startsWith("Installed to "); }));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(link("current"), "versions/0.12.5");
    EXPECT_EQ(link("previous"), "versions/0.12.0");
    EXPECT_TRUE(rollBack->isEnabled());
    // 0.12.5 is newer than the running 0.12.4, so the window closes for the restart.
    ASSERT_TRUE(test::runUntil([&] { return !window->isVisible(); }));
}

TEST_F(UpdatesPage, TheBuiltInKeyAndAddressRefuseEverything) {
    // What the shipped program trusts: the built-in key (none configured in
    // this build) and the system's CA store, at the built-in address.
    updatesTestSeam = {};
    auto window = openWindow();
    EXPECT_EQ(rowValue(*window, "Release channel"), QString::fromLatin1(DEFAULT_MANIFEST_URL));
    check(*window);
    const QString status = statusText(*window);
    // Either the request to the default address fails, or the missing key is reported; both
    // outcomes leave Install off and create no update root.
    EXPECT_TRUE(status.startsWith(QStringLiteral("Check failed: ") + DEFAULT_MANIFEST_URL + ": ") ||
                status == "Check failed: no update public key configured")
        << status.toStdString();
    EXPECT_FALSE(widget<QPushButton>(*window, "installButton")->isEnabled());
    EXPECT_FALSE(fs::exists(root()));
}

TEST(UpdatesPageAddress, ReleasePrefixedAddressesMeanTheDefault) {
    const std::string def = DEFAULT_MANIFEST_URL;
    // The length and scheme are pinned because the rows below cut the default at fixed positions.
    ASSERT_EQ(def.size(), 89u);
    ASSERT_TRUE(def.starts_with("https://"));
    // Any configured address that starts with these 60 characters maps back to the default,
    // whatever follows them; one character fewer, or a different last character, keeps the address
    // as written.
    const std::string prefix = def.substr(0, 60);
    struct Row {
        std::string configured;
        std::string used;
    };
    // The empty string also means the default; anything that does not start with the full prefix
    // is used as written.
    const Row rows[] = {
        {"", def},
        {prefix.substr(0, 59), prefix.substr(0, 59)},  // shorter than the prefix
        {"https://example.org/m.json", "https://example.org/m.json"},
        {prefix, def},
        {prefix + "0.13.0/release-manifest.json", def},
        {prefix + "x", def},
        {def, def},
        // Differs in the prefix's last character: another address, kept.
        {prefix.substr(0, 59) + "_/current/release-manifest.json",
         prefix.substr(0, 59) + "_/current/release-manifest.json"},
        {"https://mirror.example.net/tovrin/releases/linux-x86_64/stable/current/manifest.json",
         "https://mirror.example.net/tovrin/releases/linux-x86_64/stable/current/manifest.json"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.configured);
        EXPECT_EQ(manifestUrl(r.configured), r.used);
    }
}

TEST(UpdatesPageAddress, TheWindowDropsAReleasePrefixedAddress) {
    const std::string def = DEFAULT_MANIFEST_URL;
    struct Row {
        std::string configured;
        std::string shown;
        std::string saved;
    };
    // A prefixed address is shown as the default and saved as an empty value, while any other
    // address is shown and saved as written.
    const Row rows[] = {
        {def.substr(0, 60) + "0.9.0/release-manifest.json", def, ""},
        {"https://example.org/tovrin/manifest.json", "https://example.org/tovrin/manifest.json",
         "https://example.org/tovrin/manifest.json"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.configured);
        tn::test::IsolatedHome home;
        const fs::path file = tn::configDir() / "settings.ini";
        writeText(file, "update_url = " + r.configured + "\n");
        {
            Launcher window;
            window.show();
            EXPECT_EQ(rowValue(window, "Release channel"), QString::fromStdString(r.shown));
            window.close();  // saves the settings
        }
        const std::string text = readText(file);
        EXPECT_TRUE(text.starts_with(tn::kSettingsHeader)) << text;
        // The saved value must appear as a whole line after the header.
        EXPECT_NE(text.find("\nupdate_url = " + r.saved + "\n"), std::string::npos) << text;
    }
}

TEST(UpdatesPageProgress, PostsThePercentageToTheBar) {
    struct Row {
        std::uint64_t done;
        std::uint64_t total;
        int shown;
    };
    // The shown value is done × 100 / total rounded down, with a zero total shown as 100: 299 of
    // 300 gives 29900 / 300 = 99.67, shown as 99. The rows near 2^64 show the result stays exact
    // even where done × 100 exceeds 64 bits.
    const Row rows[] = {
        {0, 0, 100},
        {50, 200, 25},
        {200, 200, 100},
        {0, 300, 0},
        {299, 300, 99},
        // (2^64 - 2) * 100 / (2^64 - 1), by python3: 99.
        {UINT64_MAX - 1, UINT64_MAX, 99},
        {UINT64_MAX / 2, UINT64_MAX, 49},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.done) + " of " + std::to_string(r.total));
        QProgressBar bar;
        ProgressTarget target;
        target.bar = &bar;
        // Called from another thread, as a download would call it; the value is posted to the
        // bar's thread rather than set directly.
        std::thread worker(
            [&] { EXPECT_EQ(downloadProgress(target, r.done, r.total), update::Progress::Continue); });
        worker.join();
        // A new QProgressBar's value is -1, so it reads unchanged until the queued event is
        // processed.
        EXPECT_EQ(bar.value(), -1);  // queued, not set from the worker
        QCoreApplication::processEvents();
        EXPECT_EQ(bar.value(), r.shown);
    }

    // Posts for a bar that has gone are dropped; without a bar nothing is posted.
    auto* bar = new QProgressBar;
    ProgressTarget target;
    target.bar = bar;
    downloadProgress(target, 1, 2);
    // The bar is deleted before events are processed, leaving a post for a bar that is gone;
    // processing events afterwards must not touch it.
    delete bar;
    target.bar = nullptr;
    // With a null bar, the call posts nothing.
    downloadProgress(target, 1, 2);
    QCoreApplication::processEvents();
}

// A TCP socket that accepts connections and never answers; it notes each
// accepted connection in a file and ends when its standard input closes.
class SilentServer {
  public:
    explicit SilentServer(const fs::path& log) {
        tn::test::requireTool("python3");
        // The script binds a free loopback port and prints it on one line. A daemon thread then
        // accepts connections and keeps every socket open without reading or writing, while the
        // main thread blocks reading stdin until end of file.
        const char* script =
            "import socket, sys, threading\n"
            "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(8)\n"
            "print(s.getsockname()[1], flush=True)\n"
            "held = []\n"
            "def serve():\n"
            "    while True:\n"
            "        c, _ = s.accept(); held.append(c)\n"
            "        open(sys.argv[1], 'a').write('accepted\\n')\n"
            "threading.Thread(target=serve, daemon=True).start()\n"
            "sys.stdin.read()\n";
        int in[2], out[2];
        // Both pipes are close-on-exec; the dup2 copies in the child do not carry that flag, so
        // python keeps only its stdin and stdout.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execlp("python3", "python3", "-c", script, log.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // After the exec, only this write end keeps the script's stdin open; closing it gives the
        // script end of file and it exits.
        lifeline_ = in[1];
        std::string line;
        char ch;
        // Reads the port byte by byte up to the newline; an empty line means python did not start
        // or did not print.
        while (::read(out[0], &ch, 1) == 1 && ch != '\n')
            line += ch;
        ::close(out[0]);
        if (line.empty())
            throw std::runtime_error("the silent server did not start");
        port_ = std::stoi(line);
    }
    // Closing the lifeline ends the script, and waiting then reaps it.
    ~SilentServer() {
        ::close(lifeline_);
        ::waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int lifeline_ = -1;
    int port_ = 0;
};

// Set only for the re-executed child; its presence switches the test into the child's role.
constexpr const char* kCloseChildPort = "TOVRIN_TEST_SILENT_PORT";

// Runs in a child process (the test program again, this test only): a check
// against the silent server is under way when the window closes and goes.
// The child's main then destroys the application object, which waits for the
// thread pool; the check ends by the download layer's own time limits.
void closeDuringCheckChild(const std::string& port) {
    // The TCP connection is accepted but nothing ever answers, so the check stays under way.
    const std::string url = "https://127.0.0.1:" + port + "/manifest.json";
    writeText(tn::configDir() / "settings.ini", "update_url = " + url + "\n");
    auto* window = new Launcher;
    window->show();
    widget<QPushButton>(*window, "checkButton")->click();
    ASSERT_EQ(statusText(*window), "Checking…");
    // The window is closed and deleted while the check is pending; the line printed afterwards
    // shows that the delete returned.
    window->close();
    delete window;
    std::printf("window gone\n");
    std::fflush(stdout);
}

TEST(UpdatesPageClose, ClosingDuringACheckLetsTheWindowAndTheApplicationGo) {
    if (const char* port = std::getenv(kCloseChildPort)) {
        closeDuringCheckChild(port);
        return;
    }
    tn::test::TempDir dir;
    update::test::NoProxyEnv noProxy;
    SilentServer server(dir / "accepted.txt");
    const fs::path output = dir / "child.txt";
    // The test program re-executes itself, filtered to this one test, so the child has its own
    // process and application object.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string filter =
        "--gtest_filter=UpdatesPageClose.ClosingDuringACheckLetsTheWindowAndTheApplicationGo";
    const std::string portText = std::to_string(server.port());
    // The port reaches the child through the environment, which fork and exec pass on.
    tn::test::ScopedEnv env{{kCloseChildPort, portText}};

    const pid_t child = ::fork();
    if (child == 0) {
        // The child's stdout and stderr both go to one file, which is read back for the checks.
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    // A watchdog against a hang, far beyond the download layer's 20-second
    // connect limit; not a measure of anything.
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    // Polls every 50 ms; a child still running after three minutes is killed, and the test fails
    // with its output.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the child hung:\n" << readText(output);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string text = readText(output);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find("window gone\n"), std::string::npos) << text;
    // gtest's summary line shows that the child's run of this one test passed, beyond its exit
    // status.
    EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << text;
    // Exactly one connection was accepted, so the check did reach the silent server.
    EXPECT_EQ(readText(dir / "accepted.txt"), "accepted\n");
}

}  // namespace
}  // namespace tovrin
