/*
 * Implements the test helpers: a temporary folder made with mkdtemp and removed recursively on
 * destruction, environment overrides that remember each variable's first value and restore it, an
 * isolated home built from those two, whole-file reads and writes, and shell commands run through
 * popen. IsolatedHome relies on member order: dir_ is constructed before env_, so the folder
 * exists when the variables point at it, and env_ is destroyed first, restoring the environment
 * before the folder is removed.
 */
#include "support/tools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tn::test {

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable buffer; on
    // success it holds the created path.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tn-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a temporary folder");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind without notice.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
    for (const auto& [name, value] : vars)
        set(name, value);
}

void ScopedEnv::set(const char* name, std::optional<std::string> value) {
    // Only the first set of a name records its earlier value. Example: HOME=/a, then
    // set("HOME","/b") and set("HOME","/c"), and destruction restores /a.
    if (!saved_.contains(name)) {
        const char* old = std::getenv(name);
        // A variable that was absent is saved as nullopt so the destructor unsets it instead of
        // leaving it set to an empty value.
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

IsolatedHome::IsolatedHome() {
    const auto h = dir_.path().string();
    env_.set("HOME", h);
    env_.set("XDG_CONFIG_HOME", h + "/.config");
    env_.set("XDG_DATA_HOME", h + "/.local/share");
    env_.set("XDG_STATE_HOME", h + "/.local/state");
    env_.set("XDG_CACHE_HOME", h + "/.cache");
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Missing parent folders are created first; a bare file name has no parent and skips this.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checking the stream after the write catches both a failed open and a failed write.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void writeText(const std::filesystem::path& path, std::string_view text) {
    writeBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path.string());
    // The extra parentheses around the first iterator keep this a vector construction rather than
    // a function declaration; an empty file gives an empty vector.
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string readText(const std::filesystem::path& path) {
    auto b = readBytes(path);
    return std::string(b.begin(), b.end());
}

CommandResult runCommand(const std::string& commandLine) {
    CommandResult r;
    FILE* p = ::popen(commandLine.c_str(), "r");
    if (!p)
        throw std::runtime_error("cannot run " + commandLine);
    char buf[65536];
    std::size_t n;
    // Output is read to end of stream before pclose waits for the command, and only standard
    // output passes through the pipe.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int status = ::pclose(p);
    // A command ended by a signal reports -1, the same as the default value.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Each embedded quote becomes '\'', which closes the quote, adds an escaped quote and reopens it.
// Example: it's becomes 'it'\''s', and an empty string becomes ''.
std::string shellQuote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}

void requireTool(std::string_view name) {
    // command -v exits non-zero when the name is not found; all its output is discarded.
    if (runCommand("command -v " + shellQuote(name) + " >/dev/null 2>&1").exitCode != 0)
        throw std::runtime_error("required tool missing: " + std::string(name) +
                                 " (scripts/test installs it; run that first)");
}

std::filesystem::path sourceDir() {
    // Both folders come from compile-time macros, not from the working directory.
    return TN_SOURCE_DIR;
}
std::filesystem::path binaryDir() {
    return TN_BINARY_DIR;
}

}  // namespace tn::test
