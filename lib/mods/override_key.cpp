#include "mods/override_key.h"

#include <string_view>

#include "mods/info.h"

namespace tn::mods {

namespace {

bool counts(std::string_view top, std::string_view ext) {
    if (top == "textures")
        return ext == ".png";
    if (top == "models" || top == "animations")
        return ext == ".gltf" || ext == ".glb";
    if (top == "sounds")
        return ext == ".wav";
    if (top == "music")
        return ext == ".wav" || ext == ".ogg";
    return false;
}

}  // namespace

std::string overrideKey(const std::filesystem::path& relative) {
    // extension() and stem() treat a leading dot as part of the name: ".png"
    // alone has no extension and so never counts.
    const std::string ext = toLower(relative.extension().string());
    const std::string key = toLower((relative.parent_path() / relative.stem()).generic_string());
    const std::size_t slash = key.find('/');
    // A file directly in the mod folder (textures.png) has no first folder.
    if (slash == std::string::npos || !counts(std::string_view(key).substr(0, slash), ext))
        return {};
    return key;
}

}  // namespace tn::mods
