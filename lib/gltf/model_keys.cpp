#include "gltf/model_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "data/ascii.h"

namespace tn {

namespace {

constexpr std::uint32_t kFnvOffset = 0x811c9dc5u;
constexpr std::uint32_t kFnvPrime = 0x01000193u;
constexpr std::uint32_t kObjectEnd = 0xffu;

// Second-game entity ids of the two player characters.
constexpr std::int16_t kRkLepoEntity = 2;
constexpr std::int16_t kRkVorkEntity = 3;
// First-game chunk type of entities that never name a player model.
constexpr std::uint8_t kOrlNonPlayerKind = 8;

void mix(std::uint32_t& h, std::uint32_t v) {
    h = (h ^ v) * kFnvPrime;
}

// Truncation toward zero. Points of imported models may hold any float; a
// value without a 32-bit integer (NaN, out of range) gives 0x80000000, the
// x86 conversion's answer, instead of undefined behaviour.
std::uint32_t truncatedWord(float f) {
    if (!(f > -2147483649.0f && f < 2147483648.0f))
        return 0x80000000u;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(f));
}

// The low 32 bits of lroundf (halves away from zero); NaN and values beyond a
// long give 0, the low bits of the x86 answer.
std::uint32_t roundedWord(float f) {
    if (!(std::fabs(f) < 9.2233720368547758e18f))
        return 0u;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::lroundf(f)));
}

std::string levelAssetId(const Scene& scene, std::uint16_t id) {
    return fmt::format("{}/{}", asciiLower(scene.level), id);
}

}  // namespace

std::pair<std::string, std::string> splitTextureName(const std::string& name) {
    const std::size_t at = name.find("/tex/");
    if (at == std::string::npos)
        return {};
    return {asciiLower(std::string_view(name).substr(0, at)), name.substr(at + 5)};
}

std::string modelContentId(const ActorModel& model) {
    std::uint32_t h = kFnvOffset;
    for (const auto& object : model.objects) {
        for (const ModelPoint& p : object) {
            mix(h, truncatedWord(p.x));
            mix(h, truncatedWord(p.y));
            mix(h, truncatedWord(p.z));
            mix(h, p.slot);
        }
        mix(h, kObjectEnd);
    }
    for (const ActorModelMesh& mesh : model.meshes) {
        for (const MeshVertex& v : mesh.vertices) {
            mix(h, v.r);
            mix(h, v.g);
            mix(h, v.b);
            mix(h, v.a);
            mix(h, roundedWord(4096.0f * v.u));
            mix(h, roundedWord(4096.0f * v.v));
        }
    }
    return fmt::format("m{:08x}", h);
}

std::vector<std::string> modelKeys(const Scene& scene, std::size_t index) {
    const ActorModel& model = scene.actorModels.at(index);
    std::vector<std::string> keys{levelAssetId(scene, model.id)};
    for (const SceneActor& actor : scene.actors) {
        if (actor.modelIndex != index || actor.kind == kOrlNonPlayerKind)
            continue;
        const char* name = nullptr;
        if (scene.game == GameId::orl) {
            if (actor.player != 0)
                name = "lepo";
        } else if (actor.entityId == kRkLepoEntity) {
            name = "lepo";
        } else if (actor.entityId == kRkVorkEntity) {
            name = "vork";
        }
        if (name != nullptr && std::find(keys.begin(), keys.end(), name) == keys.end())
            keys.emplace_back(name);
    }
    keys.push_back(modelContentId(model));
    return keys;
}

std::vector<std::string> modelIds(const Scene& scene, const ActorModel& model) {
    return {levelAssetId(scene, model.id), modelContentId(model)};
}

namespace mods {

std::string textureKey(const Scene& scene, const Texture& texture) {
    const auto [level, id] = splitTextureName(texture.name);
    if (id.empty())
        return {};
    return fmt::format("textures/{}/{}/{}", gameText(scene.game), level, id);
}

}  // namespace mods

}  // namespace tn
