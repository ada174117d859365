// Fuzzes the animation import on glTF and GLB bytes: without a base clip and
// over a small base clip. Any failure must be an exception or an error text;
// a clip that comes back must be well formed and within the import's bounds.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "gltf/gltf.h"
#include "mods/anim_import.h"

namespace {

tn::Tod baseClip() {
    tn::Tod t;
    t.resolution = 4;
    t.frameStarts = {0, 2, 3};
    tn::TodPacket a;
    a.objectId = 1;
    a.type = tn::kTodCoordinate;
    a.flags = 0xe;
    tn::TodPacket b = a;
    b.objectId = 2;
    b.flags = 0x2;
    tn::TodPacket box;
    box.type = tn::kTodBox;
    t.packets = {a, b, box};
    return t;
}

void check(const tn::Tod& tod, const std::string& error) {
    if (!error.empty()) {
        if (!tod.frameStarts.empty() || !tod.packets.empty())
            std::abort();
        return;
    }
    const std::size_t frames = tod.frameCount();
    if (frames < 2 || frames > tn::mods::kMaxImportedFrames || tod.frameStarts.front() != 0 ||
        tod.frameStarts.back() != tod.packets.size() || tod.resolution < 2 || tod.packed)
        std::abort();
    for (std::size_t f = 0; f < frames; ++f)
        if (tod.frameStarts[f] > tod.frameStarts[f + 1])
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tn::Gltf document;
    try {
        // A folder that does not exist: relative buffer files are never found.
        document = tn::loadGltfBytes({data, size}, "/nonexistent/tovrin-fuzz");
    } catch (const std::exception&) {
        return 0;
    }
    static const tn::Tod base = baseClip();
    for (const tn::Tod* b : {static_cast<const tn::Tod*>(nullptr), &base}) {
        std::string error;
        try {
            check(tn::mods::importAnimations(document, b, error), error);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
