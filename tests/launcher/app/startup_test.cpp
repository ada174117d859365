// Start-up before and after the window, each case in a forked child so that
// an exec replaces the child, not the test: the exec'd program is a script
// that records its arguments and the hand-off variables.
#include "app/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/gamepads.h"
#include "data/folders.h"
#include "support/tools.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using tn::test::IsolatedHome;
using tn::test::readText;
using tn::test::ScopedEnv;
using tn::test::TempDir;
using tn::test::writeBytes;
using tn::test::writeText;

struct Outcome {
    int status = -1;
    std::string err;  // the child's standard error
};

// Runs `body` in a child with standard error going to a file; the child ends
// with status 0 when `body` returns (so an exec that happened shows only in
// what the exec'd program wrote).
Outcome inChild(const fs::path& dir, const std::function<void()>& body) {
    const fs::path errPath = dir / "stderr.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, 2) < 0)
            ::_exit(90);
        try {
            body();
        } catch (...) {
            ::_exit(91);
        }
        ::_exit(0);
    }
    Outcome out;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return out;
    out.status = WEXITSTATUS(status);
    out.err = fs::exists(errPath) ? readText(errPath) : "";
    return out;
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string("unset");
}

// What a child that went on (no exec) leaves: the two hand-off variables.
void recordState(const fs::path& file) {
    std::ofstream(file) << "went on\nhandoff=" << variable("TOVRIN_LAUNCHER_HANDOFF")
                        << "\norigin=" << variable("TOVRIN_ORIGIN_APPIMAGE") << "\n";
}

// A script that records the program name it was started under, its
// arguments and the hand-off variables into `record`.
void writeRecorder(const fs::path& path, const fs::path& record) {
    fs::create_directories(path.parent_path());
    writeText(path,
              "#!/bin/sh\n"
              "{ printf '%s\\n' \"$0\" \"$@\"\n"
              "  printf 'handoff=%s\\n' \"${TOVRIN_LAUNCHER_HANDOFF-unset}\"\n"
              "  printf 'origin=%s\\n' \"${TOVRIN_ORIGIN_APPIMAGE-unset}\"; } > '" +
                  record.string() + "'\n");
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// An installed release whose launcher is the recorder.
fs::path installLauncher(const fs::path& record, const std::string& version) {
    const fs::path root = tn::dataDir() / "app";
    writeRecorder(root / "versions" / version / "tovrin-launcher", record);
    fs::create_directory_symlink("versions/" + version, root / "current");
    return root / "current" / "tovrin-launcher";
}

// A file with the AppImage type 2 magic at offsets 8 to 10.
void writeAppImage(const fs::path& path, std::uint8_t tag) {
    fs::create_directories(path.parent_path());
    writeBytes(path, {0x7f, 'E', 'L', 'F', 2, 1, 1, 0, 'A', 'I', 0x02, tag, tag});
}

const std::vector<std::string> kArguments = {"/opt/old/tovrin-launcher", "--first", "two words"};

TEST(LauncherStartup, ExecsANewerInstalledLauncherWithTheArgumentsAndMarker) {
    struct Case {
        const char* what;
        const char* version;
        std::optional<std::string> appImage;  // relative to the temp folder
        std::optional<std::string> origin;
        bool execs;
        std::string originSeen;  // for an exec: what the new launcher sees
    };
    const Case cases[] = {
        {"newer", "0.13.0", std::nullopt, std::nullopt, true, "unset"},
        {"newer, running from an AppImage outside", "0.12.5", "user/Tovrin.AppImage", std::nullopt, true,
         "@user/Tovrin.AppImage"},
        {"newer, origin already known", "1.0.0", "user/Tovrin.AppImage", "/kept/Origin.AppImage", true,
         "/kept/Origin.AppImage"},
        {"equal", "0.12.4", std::nullopt, std::nullopt, false, ""},
        {"older", "0.9.0", std::nullopt, std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IsolatedHome home;
        const fs::path top = home.home();
        ScopedEnv env{{"TOVRIN_LAUNCHER_HANDOFF", std::nullopt},
                      {"TOVRIN_ORIGIN_APPIMAGE", c.origin},
                      {"APPIMAGE", c.appImage ? std::optional((top / *c.appImage).string()) : std::nullopt}};
        if (c.appImage)
            writeAppImage(top / *c.appImage, 1);
        const fs::path record = top / "record.txt";
        const fs::path launcher = installLauncher(record, c.version);

        const Outcome out = inChild(top, [&] {
            handOffOrStartNewer(kArguments);
            recordState(record);
        });
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.err, "");
        std::string originSeen = c.originSeen;
        if (originSeen.starts_with('@'))
            originSeen = (top / originSeen.substr(1)).string();
        const std::string expected =
            c.execs
                ? launcher.string() + "\n--first\ntwo words\nhandoff=1\norigin=" + originSeen + "\n"
                : "went on\nhandoff=unset\norigin=" + (c.origin ? *c.origin : std::string("unset")) + "\n";
        EXPECT_EQ(readText(record), expected);
    }
}

TEST(LauncherStartup, FinishesAHandOffAndRemovesBothMarkers) {
    struct Case {
        const char* what;
        const char* handoff;
        const char* appImage;  // the running AppImage, relative to the home folder
        bool replaced;
    };
    // The update root is <home>/.local/share/tovrin/app.
    const Case cases[] = {
        {"empty marker, running outside the root", "", "user/Run.AppImage", false},
        {"running from the update root", "1", ".local/share/tovrin/app/versions/0.13.0/Run.AppImage", true},
        // A plain text prefix: the sibling folder app2 passes as well.
        {"running from the sibling folder app2", "1", ".local/share/tovrin/app2/Run.AppImage", true},
        {"empty marker, running from the update root", "",
         ".local/share/tovrin/app/versions/1.0.0/R.AppImage", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IsolatedHome home;
        const fs::path top = home.home();
        const fs::path origin = top / "user" / "Tovrin.AppImage";
        writeAppImage(origin, 1);
        writeAppImage(top / c.appImage, 2);
        ScopedEnv env{{"TOVRIN_LAUNCHER_HANDOFF", c.handoff},
                      {"TOVRIN_ORIGIN_APPIMAGE", origin.string()},
                      {"APPIMAGE", (top / c.appImage).string()}};
        // A newer launcher is installed: a hand-off never looks for it.
        const fs::path record = top / "record.txt";
        installLauncher(top / "exec.txt", "2.0.0");

        const Outcome out = inChild(top, [&] {
            handOffOrStartNewer(kArguments);
            recordState(record);
        });
        EXPECT_EQ(out.status, 0);
        EXPECT_FALSE(fs::exists(top / "exec.txt"));
        EXPECT_EQ(readText(record), "went on\nhandoff=unset\norigin=unset\n");
        EXPECT_EQ(out.err, c.replaced ? "tovrin-launcher: updated " + origin.string() + " to 0.12.4\n" : "");
        EXPECT_EQ(tn::test::readBytes(origin)[11], c.replaced ? 2 : 1);
    }
}

TEST(LauncherStartup, AFailedExecIsReportedAndTheMarkerDropped) {
    struct Case {
        const char* what;
        bool folder;
        const char* reason;
    };
    const Case cases[] = {
        {"garbage with execute bits", false, "Exec format error"},
        // access(X_OK) lets a folder through; execv then refuses it.
        {"a folder", true, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IsolatedHome home;
        const fs::path top = home.home();
        ScopedEnv env{{"TOVRIN_LAUNCHER_HANDOFF", std::nullopt},
                      {"TOVRIN_ORIGIN_APPIMAGE", std::nullopt},
                      {"APPIMAGE", std::nullopt}};
        const fs::path root = tn::dataDir() / "app";
        const fs::path target = root / "versions" / "0.13.0" / "tovrin-launcher";
        if (c.folder) {
            fs::create_directories(target);
        } else {
            fs::create_directories(target.parent_path());
            writeBytes(target, {0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3});
            ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
        }
        fs::create_directory_symlink("versions/0.13.0", root / "current");
        const fs::path record = top / "record.txt";

        const Outcome out = inChild(top, [&] {
            handOffOrStartNewer(kArguments);
            recordState(record);
        });
        EXPECT_EQ(out.status, 0);
        const fs::path shown = root / "current" / "tovrin-launcher";
        EXPECT_EQ(out.err, "tovrin-launcher: cannot start " + shown.string() + ": " + c.reason + "\n");
        EXPECT_EQ(readText(record), "went on\nhandoff=unset\norigin=unset\n");
    }
}

// A window whose destructor notes whether SDL's controllers were still up.
class NotingWidget : public QWidget {
  public:
    explicit NotingWidget(fs::path log) : log_(std::move(log)) {}
    ~NotingWidget() override {
        std::ofstream(log_, std::ios::app)
            << "window destroyed, controllers up " << gamepads::list().up << "\n";
    }

  private:
    fs::path log_;
};

TEST(LauncherStartup, RestartsOnlyAfterTheWindowIsGone) {
    IsolatedHome home;
    const fs::path top = home.home();
    ScopedEnv env{{"TOVRIN_LAUNCHER_HANDOFF", std::nullopt},
                  {"TOVRIN_ORIGIN_APPIMAGE", std::nullopt},
                  {"APPIMAGE", std::nullopt}};
    const fs::path log = top / "log.txt";
    const fs::path record = top / "record.txt";
    const fs::path restart = top / "new" / "tovrin-launcher";
    writeRecorder(restart, record);

    const Outcome out = inChild(top, [&] {
        gamepads::start();
        restartPath = restart;
        finishLauncher(std::make_unique<NotingWidget>(log), {"/old/tovrin-launcher"});
        recordState(record);
    });
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(readText(log), "window destroyed, controllers up 1\n");
    EXPECT_EQ(readText(record), restart.string() + "\nhandoff=1\norigin=unset\n");

    // Without a restart path the process simply goes on, with SDL shut down.
    fs::remove(log);
    const Outcome plain = inChild(top, [&] {
        gamepads::start();
        restartPath.clear();
        finishLauncher(std::make_unique<NotingWidget>(log), {"/old/tovrin-launcher"});
        std::ofstream(log, std::ios::app) << "finished, controllers up " << gamepads::list().up << "\n";
        recordState(record);
    });
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(readText(log), "window destroyed, controllers up 1\nfinished, controllers up 0\n");
    EXPECT_EQ(readText(record), "went on\nhandoff=unset\norigin=unset\n");
}

TEST(LauncherStartup, CopiesTheArgumentsAsGiven) {
    char a0[] = "/x/tovrin-launcher";
    char a1[] = "-platform";
    char a2[] = "xcb";
    char* argv[] = {a0, a1, a2, nullptr};
    EXPECT_EQ(copyArguments(3, argv), (std::vector<std::string>{"/x/tovrin-launcher", "-platform", "xcb"}));
    EXPECT_EQ(copyArguments(1, argv), (std::vector<std::string>{"/x/tovrin-launcher"}));
}

}  // namespace
}  // namespace tovrin
