// The built tovrin-launcher on a real X server: an Xvfb of its own (the
// display number comes back through -displayfd, so tests can run side by
// side), the window found by its title, a screenshot that is not blank, and
// the window's size. Both processes are ended by their ids.
//
// Every wait is for a condition (the display number on the pipe, the window
// mapped, a painted screen), with a bound of several minutes that only keeps
// a broken start from hanging the suite: on a loaded machine (the whole suite
// in parallel on two processors, with the sanitizers) a start takes several
// times as long as alone. A wait that gives up says how long it waited.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
using Clock = std::chrono::steady_clock;

// The bound of each wait: a hang guard, not a measure of speed.
constexpr auto kWaitBound = std::chrono::minutes(3);

// Seconds since `start`, for the messages of a wait that gave up.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A child process started with execv; ended and reaped with the object.
// Everything the child needs (arguments, the open log file) is made before
// the fork, so that the child runs only async-signal-safe calls whatever
// threads this process has. Descriptors of this process are close-on-exec
// where they are made here; `keepFd` (the write end of the display pipe) is
// the one the child keeps open across the exec.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const fs::path& log, int keepFd = -1) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            if (keepFd >= 0)
                ::fcntl(keepFd, F_SETFD, 0);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        if (fd >= 0)
            ::close(fd);
    }
    // Asked to end first (an X server then removes its socket), killed when
    // it has not ended within five seconds.
    ~Child() {
        if (pid_ <= 0 || exited())
            return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 500 && !exited(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!exited()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return pid_ > 0; }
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

// The display number the X server writes to `fd` once it accepts clients
// (digits, then a newline); empty when the server ends, closes the pipe or
// has not answered within the bound.
std::string readDisplayNumber(int fd) {
    const auto deadline = Clock::now() + kWaitBound;
    std::string number;
    while (Clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(std::max<long long>(left.count(), 1)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            return {};
        if (c == '\n')
            return number;
        number += c;
    }
    return {};
}

// Repeats `probe` until it returns true, for at most kWaitBound, and no longer
// once `watched` has ended.
template <typename F>
bool waitFor(Child& watched, F probe) {
    const auto deadline = Clock::now() + kWaitBound;
    while (Clock::now() < deadline) {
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

    // Both ends close-on-exec: the server is given the write end alone, the
    // launcher neither. -noreset: by default an X server resets when its last
    // client disconnects, closing every connection not yet set up; the probes
    // below are clients that come and go while the launcher connects, so a
    // probe ending at that moment cut the launcher off ("could not connect to
    // display").
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const Clock::time_point serverStart = Clock::now();
    Child server({xvfb, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                  "tcp", "-noreset"},
                 dir / "xvfb.log", pipeFds[1]);
    ::close(pipeFds[1]);
    const std::string number = server.started() ? readDisplayNumber(pipeFds[0]) : std::string();
    ::close(pipeFds[0]);
    ASSERT_FALSE(number.empty()) << "no display number after " << secondsSince(serverStart) << " s\n"
                                 << tn::test::readText(dir / "xvfb.log");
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
    const Clock::time_point launcherStart = Clock::now();
    Child launcher({TOVRIN_LAUNCHER_EXE}, dir / "launcher.log");
    ASSERT_TRUE(launcher.started());
    const auto logs = [&] {
        return "launcher.log:\n" + tn::test::readText(dir / "launcher.log") + "xvfb.log:\n" +
               tn::test::readText(dir / "xvfb.log");
    };

    const std::string info = "xwininfo -display " + shellQuote(display) + " -name 'tovrin launcher 0.12.4'";
    std::string geometry;
    ASSERT_TRUE(waitFor(launcher,
                        [&] {
                            tn::test::CommandResult r = runCommand(info + " 2>/dev/null");
                            geometry = r.out;
                            return r.exitCode == 0 &&
                                   geometry.find("Map State: IsViewable") != std::string::npos;
                        }))
        << "no mapped window after " << secondsSince(launcherStart) << " s"
        << (launcher.exited() ? " (the launcher has ended)\n" : "\n") << logs();
    EXPECT_NE(geometry.find("Width: 1000\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Height: 700\n"), std::string::npos) << geometry;

    // Painting follows the mapping: wait until the screen is not one colour.
    const fs::path shot = dir / "shot.png";
    std::string colours;
    const Clock::time_point mapped = Clock::now();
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
        << "distinct colours: " << colours << " after " << secondsSince(mapped) << " s\n"
        << logs();

    // Still running until the test ends it (with the server, by the objects).
    EXPECT_FALSE(launcher.exited()) << logs();
}

}  // namespace
}  // namespace tovrin
