#pragma once
// The per-user folders of the tools, after the XDG base-directory convention,
// each with the product folder "tovrin" appended. These functions only compute
// paths: they create nothing, touch no file and read the environment on every
// call (no cached state).
#include <filesystem>

namespace tn {

// The folder named by the environment variable plus "tovrin" when the variable
// holds an absolute path; otherwise $HOME (or "." when HOME is unset or empty)
// joined with the fallback (relative to the home folder) and "tovrin". A
// relative variable value is ignored; a relative HOME gives a relative result.
std::filesystem::path xdgDir(const char* variable, const std::filesystem::path& fallback);

// $XDG_CONFIG_HOME/tovrin or ~/.config/tovrin: holds settings.ini.
std::filesystem::path configDir();
// $XDG_DATA_HOME/tovrin or ~/.local/share/tovrin: saves, backups, installed
// launcher versions, copied game data, mods.
std::filesystem::path dataDir();
// $XDG_STATE_HOME/tovrin or ~/.local/state/tovrin: engine logs.
std::filesystem::path stateDir();

}  // namespace tn
