#pragma once
// Finding a game's root folder and loading one level of it.
//
// A game root is the folder that holds Datas/; levels live in
// <root>/Datas/bze/<LEVEL>.bze. Copies made from a disc are often all
// upper-case (DATAS/BZE/L01A.BZE), so every step of the lookup ignores ASCII
// letter case.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "data/bze.h"
#include "scene/game_id.h"
#include "scene/scene.h"

namespace tn::modkit {

// Option name -> value, as parsed from the command line.
using OptionMap = std::map<std::string, std::string>;

// One loaded level: the parsed container (with the file's bytes) and the
// scene built from it. Always handed around through a unique_ptr.
struct LoadedLevel {
    BzeFile bze;
    Scene scene;
};

// The folder and key word of a game: "rk" for the second game, else "orl".
const char* gameWord(bool rk);

// ASCII A..Z to a..z; every other byte unchanged.
std::string toLower(std::string text);

// The entry of `folder` whose name equals `name` with ASCII case ignored (the
// first one in listing order), joined onto `folder` with its name as stored;
// an empty path when there is none or the folder cannot be listed. An error
// while stepping from one entry to the next is thrown.
std::filesystem::path findChildNoCase(const std::filesystem::path& folder, const std::string& name);

// The root folder of a game, first rule that gives one: the option
// "root-rk"/"root-orl", the option "root", rk_root/orl_root of settings.ini,
// then $TOVRIN_DATA (or "." when unset) joined with "rk"/"orl". Nothing is
// checked for existence.
std::filesystem::path resolveGameRoot(bool rk, const OptionMap& options);

// True when a level name can name a file directly inside the bze folder: not
// empty, not "." or "..", no '/' and no NUL. Other names are never found.
bool isPlainLevelName(const std::string& level);

// Loads <root>/Datas/bze/<level>.bze (case ignored at every step) and builds
// its scene with the builder of the requested game (which refuses a
// container of the other game). Null when the folder or the file is missing,
// or when the name is not a plain file name; read, parse and build errors are
// thrown.
std::unique_ptr<LoadedLevel> loadLevel(bool rk, const std::filesystem::path& root, const std::string& level);

// The levels one validate run has asked for, keyed "<game number>/<level as
// asked>"; a null entry remembers a level that could not be loaded.
struct LevelCache {
    std::map<std::string, std::unique_ptr<LoadedLevel>> levels;
    OptionMap options;
};

// Scene callback for mod validation: `context` is a LevelCache. Each key is
// tried once per run; failures (missing level, read, parse or build errors)
// give null and are remembered. Never throws. The scene stays valid while
// the cache lives.
const Scene* sceneProvider(void* context, GameId game, const std::string& level);

}  // namespace tn::modkit
