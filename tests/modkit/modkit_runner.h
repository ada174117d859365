#pragma once
// Runs the built tovrin-modkit program as a child process with a controlled
// environment: HOME and the XDG folders point into a fresh temporary home,
// TOVRIN_DATA is set only when asked, and both output streams are captured.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/tools.h"

namespace tn::test {

struct ModkitRun {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// A fresh home folder for one test; the child sees it as HOME with the XDG
// folders below it (config in home/.config, data in home/.local/share, ...).
class ModkitHome {
  public:
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path config() const { return path() / ".config"; }
    std::filesystem::path data() const { return path() / ".local/share"; }
    std::filesystem::path modsRoot() const { return data() / "tovrin/mods"; }

    std::optional<std::string> tovrinData;  // TOVRIN_DATA for the child, unset when empty
    std::filesystem::path cwd;              // the child's working folder; home when empty
    std::filesystem::path stdoutFile;       // where standard output goes instead of a capture

  private:
    TempDir dir_;
};

inline std::filesystem::path modkitProgram() {
    return TN_MODKIT_PROGRAM;
}

inline ModkitRun runModkitProgram(const ModkitHome& home, const std::vector<std::string>& args) {
    TempDir capture;
    const std::string outPath =
        home.stdoutFile.empty() ? (capture / "out").string() : home.stdoutFile.string();
    const std::string errPath = (capture / "err").string();
    const std::string program = modkitProgram().string();
    const std::string h = home.path().string();

    std::vector<std::string> env = {
        "HOME=" + h, "XDG_CONFIG_HOME=" + h + "/.config", "XDG_DATA_HOME=" + h + "/.local/share",
        "XDG_STATE_HOME=" + h + "/.local/state", "XDG_CACHE_HOME=" + h + "/.cache"};
    // The sanitizer settings of the test run apply to the child as well.
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    if (home.tovrinData)
        env.push_back("TOVRIN_DATA=" + *home.tovrinData);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = (home.cwd.empty() ? home.path() : home.cwd).string();

    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(in, 0) < 0 ||
            ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    ModkitRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (home.stdoutFile.empty())
        run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

}  // namespace tn::test
