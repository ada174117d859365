#pragma once
// AppImage hand-off: after an older launcher has handed off to a newer one in
// the update root, find the user's own AppImage file (the origin) and replace
// it by a copy of the AppImage that now runs.
//
// AppImage type 2 magic: bytes 'A' 'I' 0x02 at file offsets 8, 9 and 10.
// /proc/<pid>/stat: "<pid> (<comm>) <state> <ppid> ...", where <comm> may
// itself hold parentheses and blanks; /proc/<pid>/cmdline: NUL-ended arguments.
#include <expected>
#include <filesystem>
#include <string>

namespace tovrin::update {

// The parent of a process from /proc/<pid>/stat; 0 when it cannot be read.
int parentPid(int pid);

// TOVRIN_ORIGIN_APPIMAGE, else APPIMAGE when outside the update root, else (with
// TOVRIN_LAUNCHER_HANDOFF set) findOriginAppImage; otherwise an empty path.
std::filesystem::path originAppImage(const std::filesystem::path& root);

// The first process started by this process or one of its ancestors, owned by
// this user, whose first argument is an absolute path to a regular AppImage
// file outside the update root: that path as written. Empty when none.
std::filesystem::path findOriginAppImage(const std::filesystem::path& root);

// The whole file; empty when it cannot be opened.
std::string readWholeFile(const std::filesystem::path& path);

// True when the file's bytes 8..10 are the AppImage type 2 magic.
bool hasAppImageMagic(const std::filesystem::path& path);

// Copies `source` to `temp`, which must not exist (created with O_EXCL and
// O_NOFOLLOW, so a planted link is never followed), sets `mode` with fchmod and
// flushes the copy to disk. Returns "" or the system's message; a file it
// created is removed again on failure.
std::string writeExclusiveCopy(const std::filesystem::path& source, const std::filesystem::path& temp,
                               unsigned mode);

// Replaces the origin by the replacement: true when replaced, false when both
// already hold the same content. Errors: "<o> or <r> is not a file",
// "<o> is not an AppImage" (either file without the magic),
// "cannot write <temp>: <why>", "cannot replace <origin>: <why>".
// The copy goes to ".<name>.tovrin-<pid>-<random>" beside the origin, keeps the
// origin's permission bits and is renamed onto it in one step.
std::expected<bool, std::string> replaceOriginAppImage(const std::filesystem::path& origin,
                                                       const std::filesystem::path& replacement);

}  // namespace tovrin::update
