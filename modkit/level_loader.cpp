#include "modkit/level_loader.h"

#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "data/ascii.h"
#include "data/file_io.h"
#include "data/folders.h"
#include "data/settings.h"
#include "scene/orl/scene_builder.h"
#include "scene/rk/actor_loader.h"
#include "scene/rk/scene_builder.h"

namespace tn::modkit {

namespace fs = std::filesystem;

const char* gameWord(bool rk) {
    return rk ? "rk" : "orl";
}

std::string toLower(std::string text) {
    for (char& c : text)
        c = asciiLower(c);
    return text;
}

fs::path findChildNoCase(const fs::path& folder, const std::string& name) {
    const std::string wanted = toLower(name);
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return {};  // missing or unreadable folder (or an empty path): no entries
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (toLower(it->path().filename().string()) == wanted)
            return folder / it->path().filename();
    }
    // The loop also ends on a failed step; that one is not a plain "no match".
    if (ec)
        throw fs::filesystem_error("cannot list folder", folder, ec);
    return {};
}

fs::path resolveGameRoot(bool rk, const OptionMap& options) {
    if (const auto it = options.find(rk ? "root-rk" : "root-orl"); it != options.end())
        return fs::path(it->second);
    if (const auto it = options.find("root"); it != options.end())
        return fs::path(it->second);
    const Settings settings = loadSettings(configDir() / "settings.ini");
    const fs::path& configured = rk ? settings.rkRoot : settings.orlRoot;
    if (!configured.empty())
        return configured;
    // Set but empty counts as set: the root is then the relative "orl"/"rk".
    const char* data = std::getenv("TOVRIN_DATA");
    return fs::path(data != nullptr ? data : ".") / gameWord(rk);
}

bool isPlainLevelName(const std::string& level) {
    return !level.empty() && level != "." && level != ".." && level.find('/') == std::string::npos &&
           level.find('\0') == std::string::npos;
}

std::unique_ptr<LoadedLevel> loadLevel(bool rk, const fs::path& root, const std::string& level) {
    // The lookup below only ever matches names listed in the bze folder, so a
    // name with a separator could not match anyway; refusing it here keeps
    // that a stated rule rather than a side effect.
    if (!isPlainLevelName(level))
        return nullptr;
    const fs::path bzeFolder = findChildNoCase(findChildNoCase(root, "Datas"), "bze");
    if (bzeFolder.empty())
        return nullptr;
    const fs::path file = findChildNoCase(bzeFolder, level + ".bze");
    if (file.empty())
        return nullptr;
    // readFile opens without blocking and refuses anything but a regular
    // file, so a FIFO or a device named like a level cannot hang the tool.
    auto loaded = std::make_unique<LoadedLevel>();
    loaded->bze = parseBze(readFile(file));
    if (rk) {
        loaded->scene = buildRkScene(loaded->bze, level, 1.0);
        loadRkActors(loaded->scene, loaded->bze);
    } else {
        loaded->scene = buildOrlScene(loaded->bze, level);
    }
    return loaded;
}

const Scene* sceneProvider(void* context, GameId game, const std::string& level) {
    // Validation calls this through a plain function pointer and expects an
    // answer, never an exception: even running out of memory for the key is
    // "level not available".
    try {
        auto& cache = *static_cast<LevelCache*>(context);
        const bool rk = game != GameId::orl;
        const std::string key = fmt::format("{}/{}", rk ? 1 : 0, level);
        if (const auto it = cache.levels.find(key); it != cache.levels.end())
            return it->second ? &it->second->scene : nullptr;
        auto& entry = cache.levels[key];  // null until loaded: a failure is remembered as null
        try {
            entry = loadLevel(rk, resolveGameRoot(rk, cache.options), level);
        } catch (const std::exception&) {
            entry.reset();
        }
        return entry ? &entry->scene : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace tn::modkit
