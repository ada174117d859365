#include "modinstall/archiver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "modinstall/unpack_limits.h"

namespace tovrin {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Within one poll the child's end and its output are looked at this often.
constexpr std::chrono::milliseconds kSlice{5};

// The started archiver: its process and the read end of its output.
struct Child {
    pid_t pid = -1;
    int out = -1;  // -1 when its output is not read, or has ended
    int status = 0;
    bool reaped = false;

    ~Child() {
        stop();
        closeOutput();
    }

    void closeOutput() {
        if (out >= 0)
            ::close(out);
        out = -1;
    }

    // Reads what is there without waiting; the output ends when every writer
    // has closed it.
    void drain(std::string& into) {
        char buffer[65536];
        while (out >= 0) {
            const ssize_t n = ::read(out, buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                closeOutput();
            return;  // EAGAIN: nothing more for now
        }
    }

    bool ended() {
        if (reaped)
            return true;
        pid_t r = 0;
        while ((r = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r < 0)
            status = -1;  // not ours to wait for any more: it failed, as far as we can tell
        reaped = r == pid || r < 0;
        return reaped;
    }

    // Waits up to `wait` for the end, taking the output meanwhile; true once
    // it has ended (its output then taken to the last byte written).
    bool waitFor(Clock::duration wait, std::string& output) {
        const Clock::time_point until = Clock::now() + wait;
        for (;;) {
            if (ended()) {
                drain(output);
                return true;
            }
            const auto left = until - Clock::now();
            if (left <= Clock::duration::zero())
                return false;
            const auto slice = std::min<Clock::duration>(left, kSlice);
            if (out >= 0) {
                pollfd p{out, POLLIN, 0};
                ::poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
                drain(output);
            } else {
                std::this_thread::sleep_for(slice);
            }
        }
    }

    // Ends it and anything it started: setsid made it the leader of its own
    // process group.
    void stop() {
        if (pid <= 0 || reaped)
            return;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
    }
};

}  // namespace

fs::path findProgramOnPath(std::string_view pathVariable, std::string_view name) {
    // Only absolute entries: an empty or relative one would start whatever
    // lies in the current folder under that name.
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(pathVariable.find(':', start), pathVariable.size());
        const std::string_view entry = pathVariable.substr(start, end - start);
        if (!entry.empty() && entry.front() == '/') {
            const fs::path candidate = fs::path(std::string(entry) + '/' + std::string(name));
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end >= pathVariable.size())
            return {};
        start = end + 1;
    }
}

ArchiverRun runArchiver(const fs::path& program, const std::vector<std::string>& arguments,
                        Clock::time_point deadline, const std::function<bool(std::string_view)>& output,
                        const std::function<bool()>& poll) {
    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a copy of a threaded process are made.
    std::vector<char*> argv;
    std::string programText = program.native();
    argv.push_back(programText.data());
    std::vector<std::string> args = arguments;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (output && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return ArchiverRun::failed;
    const rlimit fileLimit{static_cast<rlim_t>(kMaxUnpackedFileBytes),
                           static_cast<rlim_t>(kMaxUnpackedFileBytes)};

    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
        // Nothing may wait on a person: no input (an overwrite question or a
        // password prompt reads end-of-file), no terminal (setsid: the
        // password prompt's /dev/tty cannot be opened), and no output pipe
        // left unread. A file larger than the limit ends it with SIGXFSZ.
        ::setsid();
        ::setrlimit(RLIMIT_FSIZE, &fileLimit);
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0 ||
            ::dup2(pipeFds[1] >= 0 ? pipeFds[1] : null, STDOUT_FILENO) < 0)
            ::_exit(127);
        if (null > STDERR_FILENO)
            ::close(null);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pipeFds[1] >= 0)
        ::close(pipeFds[1]);
    child.out = pipeFds[0];
    if (child.pid < 0) {
        child.closeOutput();
        return ArchiverRun::failed;
    }
    if (child.out >= 0)
        ::fcntl(child.out, F_SETFL, ::fcntl(child.out, F_GETFL) | O_NONBLOCK);

    std::string pending;
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            child.stop();
            return ArchiverRun::timedOut;
        }
        const bool finished = child.waitFor(std::min<Clock::duration>(left, kArchiverPoll), pending);
        if (output) {
            const bool more = output(pending);
            pending.clear();
            if (!more) {
                child.stop();
                return ArchiverRun::stopped;
            }
        }
        if (finished)
            break;
        if (poll && !poll()) {
            child.stop();
            return ArchiverRun::stopped;
        }
    }
    return WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0 ? ArchiverRun::ok : ArchiverRun::failed;
}

}  // namespace tovrin
