#include "mods/texture_export.h"

#include <optional>
#include <string>

#include "data/file_io.h"
#include "data/paths.h"
#include "gltf/model_keys.h"
#include "mods/png.h"

namespace tn::mods {

namespace fs = std::filesystem;

std::uint64_t exportTextures(const Scene& scene, const fs::path& out, std::vector<fs::path>* failed,
                             DeferredFlush* deferred) {
    std::uint64_t written = 0;
    for (const Texture& texture : scene.textures) {
        const std::string key = textureKey(scene, texture);
        if (key.empty() || texture.rgba.empty())
            continue;
        // The key comes from the texture's name: by its text it must stay
        // below the output folder; folders the user linked there are written
        // through.
        const std::optional<fs::path> target = joinBelow(out, key + ".png");
        // A texture that cannot be encoded gives no bytes, and no file.
        const std::vector<std::uint8_t> png = target ? encodePng(texture) : std::vector<std::uint8_t>();
        if (!png.empty() && writeFileAtomic(*target, png, deferred).empty())
            ++written;
        else if (failed != nullptr)
            failed->push_back(out / (key + ".png"));
    }
    return written;
}

}  // namespace tn::mods
