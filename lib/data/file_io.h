#pragma once
// Whole-file reading and atomic whole-file writing.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tn {

// Reads a regular file whole. Throws std::runtime_error "cannot open <path>",
// "cannot size <path>" (also for a folder or anything that is not a regular
// file) or "cannot read <path>".
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

// Writes the bytes to "<target>.tmp<pid>", flushes them to disk and renames the
// file over the target, so the target is either the complete new content or
// untouched. Returns an empty string on success, otherwise "cannot write
// <temporary path>" or "cannot replace <target>". Parent folders are created.
std::string writeFileAtomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
std::string writeFileAtomic(const std::filesystem::path& target, std::string_view text);

// The temporary name used by writeFileAtomic: the target's text plus ".tmp<pid>".
std::filesystem::path atomicTempPath(const std::filesystem::path& target);

}  // namespace tn
