#pragma once
// The mods folder: one sub-folder per mod, each holding a mod.json.
//
//   <mods root>/
//     <id>/mod.json        the mod's description (see mods/info.h)
//     <id>/textures/...    override files (see mods/override_key.h)
//     <id>/...
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mods/info.h"

namespace tn::mods {

// The default mods folder: $XDG_DATA_HOME/tovrin/mods when XDG_DATA_HOME is
// set and not empty (a relative value included), otherwise
// $HOME/.local/share/tovrin/mods, with "." for an unset HOME (an empty HOME
// gives the relative .local/share/tovrin/mods). Reads the two variables on
// every call; creates and checks nothing.
std::filesystem::path modsRoot();

// One record per sub-folder of `root` (a link to a folder included) that has
// an entry named mod.json, read with loadInfo (broken ones too, with their
// error), sorted by id byte-wise. A missing or unreadable root gives an empty
// list; entries that cannot be examined are skipped.
std::vector<Info> listMods(const std::filesystem::path& root);

// Why `name` cannot name a mod folder inside a mods root, or "" when it can.
// A name from a load order or a command line is joined onto the root, so it
// must be exactly one ordinary component: not empty, not "." or "..", no '/'
// (which also rules out absolute paths) and no NUL byte (which the system
// would take as the end of the path).
std::string modNameProblem(std::string_view name);

// Calls `visit` for every entry below `folder`, depth first: the entries of
// one folder in ascending byte order of their names, the contents of a
// sub-folder right after the sub-folder's own entry. Links to folders are
// visited but not entered. The order is fixed whatever order the file system
// lists in, so whichever of two files wins for one key is the same on every
// machine. When a folder cannot be listed (the top one or a sub-folder), or
// an entry's own type cannot be read to decide whether to enter it, the walk
// ends there without an error. Exceptions thrown by `visit` pass through.
void walkModFolder(const std::filesystem::path& folder,
                   const std::function<void(const std::filesystem::directory_entry&)>& visit);

}  // namespace tn::mods
