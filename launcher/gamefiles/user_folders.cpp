/*
 * Gives the configuration and data folders: taken from data/folders.h when that header exists,
 * otherwise built from the XDG variables.
 */
#include "gamefiles/user_folders.h"

#include <cstdlib>
#include <string>

#if __has_include("data/folders.h")
#include "data/folders.h"
#define TOVRIN_HAVE_FOLDERS 1
#endif

namespace tovrin {

namespace fs = std::filesystem;

#ifdef TOVRIN_HAVE_FOLDERS
fs::path configDir() { return tn::configDir(); }
fs::path dataDir() { return tn::dataDir(); }
#else
namespace {
// Only an absolute XDG value counts. Otherwise HOME is used, or "." when HOME is unset or empty:
// HOME=/home/u gives /home/u/.local/share/tovrin.
fs::path xdgFolder(const char* variable, const char* fallback) {
    const char* v = std::getenv(variable);
    if (v && v[0] == '/') return fs::path(v) / "tovrin";
    const char* home = std::getenv("HOME");
    return fs::path(home && home[0] ? home : ".") / fallback / "tovrin";
}
}  // namespace
fs::path configDir() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
fs::path dataDir() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
#endif

}  // namespace tovrin
