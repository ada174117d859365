#pragma once
// Save backups: the engine keeps the player's saves in one folder under the data
// folder; a backup is a copy of that folder named by the UTC time,
//
//   <backups>/20260314-093000Z                 asked for by the user
//   <backups>/20260314-093000Z-2               a second one in the same second
//   <backups>/20260314-093000Z-before-restore  taken before a restore
//
// and a restore puts a backup back through "<saves>.partial" and the swap of
// moveIntoPlace. Symbolic links in the copied trees are never followed out of
// them: a link to a file inside is copied as that file, every other link is
// copied as a link, and links that lead outside are reported in `notes`.
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace tovrin {

// dataDir() / "saves" and configDir() / "settings.ini"; nothing is created.
std::filesystem::path savesDir();
std::filesystem::path settingsPath();

// Copies the saves folder into a new backup folder under `backups`. Returns an
// empty text on success (with the backup's folder in *created when given),
// otherwise "no saves in <saves>" or "backup failed: <reason>".
std::string backupSaves(const std::filesystem::path& saves, const std::filesystem::path& backups,
                        std::filesystem::path* created, const char* suffix,
                        std::vector<std::string>* notes = nullptr);

// Puts a backup in place of the saves folder, backing up non-empty current saves
// first (suffix "-before-restore"). Returns an empty text on success, otherwise
// "<backup> is not a backup", a backupSaves message, "restore failed: <reason>"
// or a moveIntoPlace message.
std::string restoreBackup(const std::filesystem::path& backup, const std::filesystem::path& saves,
                          const std::filesystem::path& backups, std::vector<std::string>* notes = nullptr);

// The backup folders under `backups`, newest first; empty when the folder
// cannot be read.
std::vector<std::filesystem::path> listBackups(const std::filesystem::path& backups);

// The name of a backup: the UTC time of `seconds` (since the epoch), the
// suffix and, from the second choice on, "-<n>".
std::string backupName(std::time_t seconds, const char* suffix, unsigned n);

}  // namespace tovrin
