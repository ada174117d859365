#pragma once
// The program's two output streams. Standard output carries results, so a
// write to it that fails is an error of the command (a full disk shows up at
// the latest when the stream is flushed). Standard error carries diagnostics
// and never throws: reporting a failure must not become a second one.
#include <cstdio>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tn::modkit {

// Writes the text to standard output; throws std::runtime_error "cannot write
// standard output: <reason>" when the stream refuses it.
void writeOut(std::string_view text);
// Flushes standard output; throws as writeOut when that or any earlier write
// failed.
void finishOut();
// Writes the text to standard error, ignoring failures.
void writeErr(std::string_view text);

// One line ("...\n") on standard output.
template <typename... Args>
void printOut(fmt::format_string<Args...> format, Args&&... args) {
    writeOut(fmt::format(format, std::forward<Args>(args)...) + "\n");
}

// One line ("...\n") on standard error.
template <typename... Args>
void printErr(fmt::format_string<Args...> format, Args&&... args) {
    writeErr(fmt::format(format, std::forward<Args>(args)...) + "\n");
}

}  // namespace tn::modkit
