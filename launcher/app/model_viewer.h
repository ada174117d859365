#pragma once
// The Mods page's "3-D model viewer" tab: a game and a level, one list with
// the selected mod's models and the level's original models (exported once
// by the mod kit into a cache folder), and a preview of the current row.
//
// The originals' cache folder is built from level text the user types and is
// deleted whole when an export fails, so it exists only for a level name of
// the strict form below and an absolute cache location.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

class QComboBox;

namespace tovrin {

class Launcher;

// The data of a model row of the list (header rows have none).
constexpr int kModelPathRole = Qt::UserRole;          // full path, as text
constexpr int kModelRelativeRole = Qt::UserRole + 1;  // path inside its section folder, '/'-separated
constexpr int kModelOriginalRole = Qt::UserRole + 2;  // bool: an original, not the mod's file

// The mark of an original that the selected mod replaces.
extern const char* const REPLACED_MARK;

// "orl" for game 0, "rk" for game 1.
const char* viewerGameId(int game);
// The level a game's level combo shows first: "L01A", "ARCA01".
const char* defaultLevel(int game);

// The level names of a game: the upper-cased base names of the .bze files in
// the game root's Datas/bze (each component found ignoring case), without
// repeats, sorted. Empty when the root is not configured or has no such
// folder (never a listing of the working folder).
QStringList listLevels(const Launcher& window, int game);
// Clears `combo`, fills it with listLevels and sets the game's default level
// text: the one rule of every game/level combo pair.
void fillLevelCombo(QComboBox* combo, const Launcher& window, int game);

// Level names that may become a cache folder: 1 to kMaxLevelName ASCII
// letters, digits, '_' and '-'. "" when `level` is one, else why not.
constexpr std::size_t kMaxLevelName = 64;
std::string viewerLevelProblem(const QString& level);

// <cacheLocation>/tovrin/viewer/<game id>/<LEVEL> (the level upper-cased),
// or why there is none: a level text of another form, or a cache location
// that is empty or not absolute. Creates nothing.
std::expected<std::filesystem::path, std::string> originalsCacheFolder(
    const std::filesystem::path& cacheLocation, int game, const QString& level);

// Every .gltf / .glb entry below `folder` (extension in any case; the entry's
// type is not looked at, links to folders are not entered), sorted. A folder
// that cannot be walked gives what was collected until then; the walk stops
// after kMaxModelWalkEntries entries, so a huge tree cannot hang the window.
constexpr std::size_t kMaxModelWalkEntries = 200000;
std::vector<std::filesystem::path> listModelFiles(const std::filesystem::path& folder);

}  // namespace tovrin
