#pragma once
// A chain of folders deeper than the system's path limit (PATH_MAX), built
// with *at calls, which have no such limit. Walking it by path fails with
// "File name too long": the way to make a folder walk fail when tests run as
// root, where permissions prove nothing.
#include <filesystem>

namespace tn::test {

// Creates `top` (which must not exist) and a chain of long-named folders below
// it, holding one file at the bottom. Throws std::runtime_error on failure.
void makeDeepTree(const std::filesystem::path& top);

// Removes such a tree (std::filesystem::remove_all cannot).
void removeDeepTree(const std::filesystem::path& top);

}  // namespace tn::test
