/*
 * Computes the per-user config, data and state folders from an XDG variable or a fallback below
 * HOME, adding the product folder, on every call and without creating anything.
 */
#include "data/folders.h"

#include <cstdlib>

namespace tn {

namespace {
constexpr const char* kProductFolder = "tovrin";
}

std::filesystem::path xdgDir(const char* variable, const std::filesystem::path& fallback) {
    // The convention says relative values are invalid and must be ignored.
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return std::filesystem::path(value) / kProductFolder;
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, so configDir() then gives ./.config/tovrin, relative to the
    // working folder.
    const std::filesystem::path base = (home && home[0] != '\0') ? home : ".";
    return base / fallback / kProductFolder;
}

std::filesystem::path configDir() {
    return xdgDir("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path dataDir() {
    return xdgDir("XDG_DATA_HOME", ".local/share");
}
std::filesystem::path stateDir() {
    return xdgDir("XDG_STATE_HOME", ".local/state");
}

}  // namespace tn
