// Fuzzes the first-game scene builder. The input is split into the sections of
// an uncompressed container, so that the fuzzer works on the level script, the
// TIMs and the model blocks instead of on the container header:
//   u16 script length, u16 section-3 length, script, section 3, section 4 (the rest)
// A built scene must hold only valid texture, link and vertex indexes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "data/bze.h"
#include "data/error.h"
#include "orl_container.h"
#include "scene/orl/scene_builder.h"

namespace {

bool validMesh(const tn::Scene& s, const tn::ModelMesh& m) {
    if (m.textureIndex < -1 || m.textureIndex >= static_cast<std::int32_t>(s.textures.size()))
        return false;
    if (m.linkIndex < -1 || m.linkIndex >= static_cast<std::int32_t>(s.textureLinks.size()))
        return false;
    if (m.indices.size() % 3 != 0)
        return false;
    for (std::uint32_t i : m.indices)
        if (i >= m.vertices.size())
            return false;
    return true;
}

bool valid(const tn::Scene& s) {
    for (const auto& m : s.worldMeshes)
        if (!validMesh(s, m))
            return false;
    for (const auto& link : s.textureLinks) {
        if (link.frameSlots.empty() || link.currentFrame >= link.frameSlots.size())
            return false;
        for (std::int32_t t : link.frameSlots)
            if (t < 0 || t >= static_cast<std::int32_t>(s.textures.size()))
                return false;
    }
    for (const auto& model : s.actorModels)
        for (const auto& m : model.meshes) {
            if (!validMesh(s, m) || m.vertexSlots.size() != m.vertices.size())
                return false;
            for (std::uint16_t slot : m.vertexSlots)
                if (slot >= model.pointSlots)
                    return false;
            if (m.objectIndex >= model.objects.size())
                return false;
        }
    for (const auto& a : s.actors)
        if (a.modelIndex >= s.actorModels.size())
            return false;
    for (const auto& [id, index] : s.modelIndexById)
        if (index < 0 || static_cast<std::size_t>(index) >= s.actorModels.size())
            return false;
    return !s.notes.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<tn::BzeFile> container = tn::fuzz::orlContainer(data, size);
    if (!container)
        return 0;
    tn::BzeFile& bze = *container;
    try {
        const tn::Scene scene = tn::buildOrlScene(bze, "FUZZ");
        if (!valid(scene))
            __builtin_trap();
    } catch (const tn::FormatError&) {
    }
    return 0;
}
