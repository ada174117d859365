#pragma once
// Where a path lies relative to a folder: the one place that decides whether
// a path stays inside a tree. Game folders, saves, the update root, glTF
// buffers and images, mod files and archive entries all go through it.
//
// Two layers: isWithin/isBelow compare paths that are already canonical,
// component by component (so "/a/bc" is not inside "/a/b", and a trailing
// separator on either side does not matter); staysInside and resolveInside
// resolve links first (weakly_canonical on both sides), so that a link inside
// the folder that leads out of it is caught. joinBelow is the rule for names
// that the system writes under a folder the user chose: by text only.
#include <filesystem>
#include <optional>
#include <string_view>

namespace tn {

// True when `path` is `root` itself or lies below it. Lexical: both should be
// canonical already. An empty root contains nothing.
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& root);

// True when `path` lies strictly below `root` (not equal to it). Lexical.
bool isBelow(const std::filesystem::path& path, const std::filesystem::path& root);

// True when `path`, with every link resolved, is `root` (resolved the same
// way) or lies below it. False when either cannot be resolved.
bool staysInside(const std::filesystem::path& path, const std::filesystem::path& root);

// Joins a name made from outside data (a texture key, a file name from a
// listing) onto `folder` by its text alone, for writing. The text must be
// non-empty, hold no NUL byte, be relative (no root name or root folder),
// have no ".." component and name something below the folder (not "." or
// the folder itself). Links are not looked at: a folder that the user
// linked inside `folder` is the user's choice and is written through.
// Returns `folder` joined with the text, or nothing when a rule fails.
std::optional<std::filesystem::path> joinBelow(const std::filesystem::path& folder,
                                               std::string_view relative);

// Resolves a reference taken from outside data (a glTF URI, an archive entry,
// a file name in a mod) against `folder`. The text must be non-empty, hold no
// NUL byte, be relative (no root name or root folder) and have no ".."
// component; the resolved path (links followed) must lie strictly below the
// resolved folder. Returns that resolved path, or nothing when any rule fails.
// The file itself need not exist; whether it is a regular file is the
// reader's check (readFile refuses anything else).
std::optional<std::filesystem::path> resolveInside(const std::filesystem::path& folder,
                                                   std::string_view relative);

}  // namespace tn
