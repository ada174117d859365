#pragma once
// The product's configuration and data folders (XDG base folders plus "tovrin").
#include <filesystem>

namespace tovrin {

std::filesystem::path configDir();
std::filesystem::path dataDir();

}  // namespace tovrin
