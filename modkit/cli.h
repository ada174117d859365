#pragma once
// The command line of tovrin-modkit: one command word, then options
// ("--name value", the value being the next argument whatever it looks like)
// and positional arguments in any order.
//
// Exit statuses: 0 success, 1 failure (a mod with errors included), 2 usage.
#include <string>
#include <string_view>
#include <vector>

#include "modkit/level_loader.h"

namespace tn::modkit {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

inline constexpr std::string_view kUsage =
    "usage: tovrin-modkit export --game orl|rk --level L [--what textures|models|sounds|music|all] --out DIR "
    "[--root GAMEROOT]\n"
    "       tovrin-modkit validate MODDIR [--root-orl DIR] [--root-rk DIR]\n"
    "       tovrin-modkit new ID [--name N] [--author A] [--version V] [--game orl|rk|both] [--description "
    "D] "
    "[--mods-dir DIR]\n"
    "see docs/MODDING.md";

// Everything after the command word.
struct CliOptions {
    OptionMap options;                     // one entry per name; the last one given wins
    std::vector<std::string> positionals;  // every other argument, in order
};

// Parses argv[2..argc): an argument of two or more characters that begins
// with "--" and has a successor is an option named by the rest of it (an "="
// is part of the name); everything else, a trailing "--name" included, is
// positional.
CliOptions parseArguments(int argc, const char* const* argv);

// The program: parses, runs one command and returns the exit status. Errors
// escaping a command are printed as "tovrin-modkit: <message>" (status 1); a
// failed write to standard output is one of them.
int runModkit(int argc, const char* const* argv);

// The commands, after their argument checks.
int runValidate(const CliOptions& cli);
int runNew(const CliOptions& cli);

}  // namespace tn::modkit
