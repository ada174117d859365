// The built tovrin-launcher on a real X server: an Xvfb of its own (the
// display number comes back through -displayfd, so tests can run side by
// side), the window found by its title, a screenshot that is not blank, and
// the window's size. Both processes are ended by their ids.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/tools.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using tn::test::runCommand;
using tn::test::shellQuote;

// A child process started with execv; killed and reaped with the object.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const fs::path& log, int keepFd = -1) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            (void)keepFd;
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    // Asked to end first (an X server then removes its lock file and socket,
    // which a server started next by another test would otherwise meet),
    // killed when it does not within a second.
    ~Child() {
        if (pid_ <= 0 || exited())
            return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && !exited(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!exited()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Whether the process has ended (and is reaped).
    bool exited() {
        if (done_)
            return true;
        done_ = pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_;
        return done_;
    }

  private:
    pid_t pid_ = -1;
    bool done_ = false;
};

std::string toolPath(const std::string& name) {
    tn::test::requireTool(name);
    std::string path = runCommand("command -v " + shellQuote(name)).out;
    while (!path.empty() && path.back() == '\n')
        path.pop_back();
    return path;
}

// Repeats `probe` until it returns true, for at most a minute (a generous
// bound so that a broken start fails the test instead of hanging it; not a
// measure of speed), and no longer once `watched` has ended.
template <typename F>
bool waitFor(Child& watched, F probe) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (probe())
            return true;
        if (watched.exited())
            return probe();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(LauncherProgram, OpensItsWindowOnARealXServer) {
    const std::string xvfb = toolPath("Xvfb");
    toolPath("xwininfo");
    toolPath("import");
    toolPath("convert");
    tn::test::TempDir dir;

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    Child server(
        {xvfb, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        dir / "xvfb.log");
    ::close(pipeFds[1]);
    std::string number;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(pipeFds[0]);
    ASSERT_FALSE(number.empty()) << tn::test::readText(dir / "xvfb.log");
    const std::string display = ":" + number;

    const fs::path home = dir / "home";
    fs::create_directories(home);
    tn::test::ScopedEnv env{{"DISPLAY", display},
                            {"QT_QPA_PLATFORM", "xcb"},
                            {"HOME", home.string()},
                            {"XDG_CONFIG_HOME", std::nullopt},
                            {"XDG_DATA_HOME", std::nullopt},
                            {"XDG_STATE_HOME", std::nullopt},
                            {"XDG_CACHE_HOME", std::nullopt},
                            {"TOVRIN_LAUNCHER_HANDOFF", std::nullopt},
                            {"APPIMAGE", std::nullopt}};
    Child launcher({TOVRIN_LAUNCHER_EXE}, dir / "launcher.log");

    const std::string info = "xwininfo -display " + shellQuote(display) + " -name 'tovrin launcher 0.12.4'";
    std::string geometry;
    ASSERT_TRUE(waitFor(launcher,
                        [&] {
                            tn::test::CommandResult r = runCommand(info + " 2>/dev/null");
                            geometry = r.out;
                            return r.exitCode == 0 &&
                                   geometry.find("Map State: IsViewable") != std::string::npos;
                        }))
        << tn::test::readText(dir / "launcher.log") << tn::test::readText(dir / "xvfb.log");
    EXPECT_NE(geometry.find("Width: 1000\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Height: 700\n"), std::string::npos) << geometry;

    // Painting follows the mapping: wait until the screen is not one colour.
    const fs::path shot = dir / "shot.png";
    std::string colours;
    EXPECT_TRUE(waitFor(launcher,
                        [&] {
                            if (runCommand("import -display " + shellQuote(display) + " -window root " +
                                           shellQuote(shot.string()) + " 2>/dev/null")
                                    .exitCode != 0)
                                return false;
                            colours =
                                runCommand("convert " + shellQuote(shot.string()) + " -format %k info:").out;
                            return std::atol(colours.c_str()) > 100;
                        }))
        << "distinct colours: " << colours;

    ASSERT_EQ(::kill(launcher.pid(), SIGTERM), 0);
}

}  // namespace
}  // namespace tovrin
