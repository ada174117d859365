// Fuzzes the second game's actor mesh decoder against a small scene with
// textures 0..7 and a texture link 8.
#include <fmt/format.h>
#include <cstdint>

#include "data/error.h"
#include "scene/rk/actor_mesh.h"

namespace {
// Built once on the first call and shared by every input; the decoder only sees it as const.
const tn::Scene& fuzzScene() {
    static const tn::Scene scene = [] {
        tn::Scene s;
        s.level = "F";
        for (int i = 0; i < 8; ++i) {
            tn::Texture t;
            t.name = fmt::format("F/tex/{}", i);
            // Sizes vary with the index: texture 5 has width 8 << 2 = 32, height 4 << 1 = 8, and
            // is transparent.
            t.width = 8 << (i % 3);
            t.height = 4 << (i % 2);
            t.hasTransparent = i % 2 == 1;
            s.textures.push_back(t);
        }
        // The link takes id 8, just past the last texture index, over frame slots 1 and 2.
        tn::TextureLink link;
        link.id = 8;
        link.frameSlots = {1, 2};
        link.currentFrame = 1;
        s.textureLinks.push_back(link);
        return s;
    }();
    return scene;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Only tn::FormatError may leave the decoder; a model it returns must keep each vertex slot
    // below pointSlots.
    try {
        const tn::ActorModel m = tn::buildRkActorMesh(fuzzScene(), data, size);
        for (const tn::ActorModelMesh& mesh : m.meshes) {
            for (const std::uint16_t slot : mesh.vertexSlots) {
                if (slot >= m.pointSlots)
                    __builtin_trap();  // every index was checked
            }
        }
    } catch (const tn::FormatError&) {
    }
    return 0;
}
