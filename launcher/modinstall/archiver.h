#pragma once
// Running the system's archiver (unzip or bsdtar) for a mod archive: found in
// the absolute entries of PATH, started with nothing that could wait on a
// person, watched against a deadline, and stopped with everything it started.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin {

// The first regular executable file `name` in the absolute entries of
// `pathVariable` (a PATH value); empty when there is none.
std::filesystem::path findProgramOnPath(std::string_view pathVariable, std::string_view name);

enum class ArchiverRun { ok, failed, timedOut, stopped };

// How often a running archiver is looked at (its output taken, `poll`
// called): it can overshoot a bound by what it writes in this time, never by
// more than one file's limit.
constexpr std::chrono::milliseconds kArchiverPoll{100};

// Runs `program` with `arguments` until it ends or `deadline` passes. Its
// standard input and error are the null device; its standard output goes to
// `output` piece by piece when given (else to the null device). `output` or
// `poll` answering false stops it. It runs in a session of its own (no
// terminal to ask a password on) with files capped at kMaxUnpackedFileBytes;
// stopping it kills its whole process group. `ok` needs a program that
// started and exited normally with status 0.
ArchiverRun runArchiver(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                        std::chrono::steady_clock::time_point deadline,
                        const std::function<bool(std::string_view)>& output,
                        const std::function<bool()>& poll);

}  // namespace tovrin
