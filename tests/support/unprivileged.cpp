/*
 * Runs a test callback in a forked child and carries its returned text, or a caught exception's
 * message, back through a pipe. runUnprivileged forks only when the process is root, dropping the
 * child to group and user 65534 before the call; otherwise it calls in process. runInChildWithin
 * always forks and polls the child until a deadline, killing it when late. After a normal finish
 * both read the pipe to its end and throw when the child did not exit with status 0, so a failed
 * privilege drop (2) or a failed write (3) becomes an error instead of a partial result.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>
#include <sys/types.h>

#include <exception>
#include <stdexcept>
#include <thread>

namespace tn::test {

namespace {

constexpr uid_t kNobody = 65534;

// Only std::exception and its subclasses are caught; their message becomes the result, so the
// caller compares text either way.
std::string runCaught(const std::function<std::string()>& fn) {
    try {
        return fn();
    } catch (const std::exception& e) {
        return e.what();
    }
}

// write may accept fewer bytes than asked, so it loops; a zero or error return gives false, and
// the child then exits with 3.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string runUnprivileged(const std::function<std::string()>& fn) {
    // Without root, exceptions are still turned into text, so callers see the same result shape.
    if (::geteuid() != 0)
        return runCaught(fn);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(pipeFds[0]);
        // Groups first: once the user id is gone, so is the right to change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        // _exit skips destructors and atexit handlers, so the child does not run cleanup for state
        // copied from the parent, such as a TempDir's removal.
        const bool ok = writeAll(pipeFds[1], runCaught(fn));
        ::_exit(ok ? 0 : 3);
    }
    ::close(pipeFds[1]);
    // The parent closed its write end just before, so read returns 0 once the child exits and its
    // write end closes.
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The message shows the raw waitpid status, not the decoded exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the unprivileged child failed (status " + std::to_string(status) + ")");
    return out;
}

std::optional<std::string> runInChildWithin(std::chrono::seconds limit,
                                            const std::function<std::string()>& fn) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(pipeFds[0]);
        const bool ok = writeAll(pipeFds[1], runCaught(fn));
        ::_exit(ok ? 0 : 3);
    }
    ::close(pipeFds[1]);
    int status = 0;
    bool finished = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 20 ms with WNOHANG; status is filled only when waitpid returns pid. Example: a
    // 2-second limit gives about 100 polls.
    while (!finished) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            finished = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A late child is killed with SIGKILL and reaped so no zombie remains; whatever it wrote is
    // discarded.
    if (!finished) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ::close(pipeFds[0]);
        return std::nullopt;
    }
    // The pipe is read only after the child has exited.
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the child failed (status " + std::to_string(status) + ")");
    return out;
}

}  // namespace tn::test
