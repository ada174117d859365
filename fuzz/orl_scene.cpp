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
    if (size < 4)
        return 0;
    std::size_t rest = size - 4;
    const std::size_t scriptSize = std::min<std::size_t>(data[0] | (data[1] << 8), rest);
    rest -= scriptSize;
    const std::size_t timSize = std::min<std::size_t>(data[2] | (data[3] << 8), rest);
    const std::size_t modelSize = rest - timSize;

    tn::BzeFile bze;
    bze.compressed = false;
    bze.bytes.assign(data + 4, data + size);
    const auto u32 = [](std::size_t v) { return static_cast<std::uint32_t>(v); };
    bze.sections.push_back({1, u32(scriptSize), u32(scriptSize), 0});
    bze.sections.push_back({3, u32(timSize), u32(timSize), u32(scriptSize)});
    bze.sections.push_back({4, u32(modelSize), u32(modelSize), u32(scriptSize + timSize)});
    try {
        const tn::Scene scene = tn::buildOrlScene(bze, "FUZZ");
        if (!valid(scene))
            __builtin_trap();
    } catch (const tn::FormatError&) {
    }
    return 0;
}
