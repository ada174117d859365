#pragma once
// Test helpers: temporary folders, environment overrides, files, and running
// outside tools (python3, ffmpeg, sox, ...) to cross-check our results.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tn::test {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) environment variables for the object's life.
class ScopedEnv {
  public:
    ScopedEnv() = default;
    ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars);
    ~ScopedEnv();
    void set(const char* name, std::optional<std::string> value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Points HOME and the XDG folders at a fresh temporary folder.
class IsolatedHome {
  public:
    IsolatedHome();
    const std::filesystem::path& home() const { return dir_.path(); }

  private:
    TempDir dir_;
    ScopedEnv env_;
};

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void writeText(const std::filesystem::path& path, std::string_view text);
std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);

struct CommandResult {
    int exitCode = -1;
    std::string out;  // standard output; standard error goes to the test's log
};
// Runs a shell command line. Quote arguments with shellQuote.
CommandResult runCommand(const std::string& commandLine);
std::string shellQuote(std::string_view s);

// Fails the calling test (through a thrown std::runtime_error) when the tool is
// not on PATH: the test command installs every tool a test uses, so a missing
// one is a broken set-up, never a reason to skip.
void requireTool(std::string_view name);

// Folders of the source and build trees.
std::filesystem::path sourceDir();
std::filesystem::path binaryDir();

}  // namespace tn::test
