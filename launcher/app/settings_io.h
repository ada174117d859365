#pragma once
// Bringing the pages' values back into the window's settings record and
// writing settings.ini: on request ("Save settings", Play, the import wizard)
// with a status message, and silently when the window closes.
#include <string>
#include <vector>

namespace tovrin {

// How long a save's status message stays.
inline constexpr int kSaveStatusMs = 8000;

// Whether the loader's warnings say that settings.ini exists but could not be
// read (the settings then hold defaults, not the file's values). Warnings
// about single lines start with "line " and mean the file was read.
bool settingsFileUnreadable(const std::vector<std::string>& loadWarnings);

}  // namespace tovrin
