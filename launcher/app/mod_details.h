#pragma once
// The Details tab of the Mods page: which files the enabled mods fight over
// (and who wins), and the selected mod's description. Every text that comes
// from a mod (its mod.json, its folder name, its file names) is HTML-escaped
// before it goes into the view.
#include <QString>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/info.h"

namespace tovrin {

// Override key -> the ids providing it, in load order (the last one wins).
using ConflictMap = std::map<std::string, std::vector<std::string>, std::less<>>;

// "<h3>Conflicts …</h3>", the conflict lines (or "none") and the mods folder.
QString conflictsSection(const ConflictMap& conflicts, const std::filesystem::path& modsRoot);

// The selected mod's heading: name, version, description, author, game, id.
QString modHeader(const tn::mods::Info& info);

}  // namespace tovrin
