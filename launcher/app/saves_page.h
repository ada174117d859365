#pragma once
// The Saves page's folders: the engine's saves live in savesDir() (see
// gamefiles/saves.h), their backups beside them.
#include <filesystem>

namespace tovrin {

// dataDir() / "backups"; nothing is created.
std::filesystem::path backupsDir();

}  // namespace tovrin
