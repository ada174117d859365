/*
 * Applies a mod set to a loaded scene in a fixed order. First come texture replacements, each
 * resampled to a fixed size where the game needs one and colour-adjusted, with opaque meshes of
 * newly transparent textures switched to cut-out. Then come model swaps for every actor model,
 * then, for GameId::rk, registering the images that replacement models use. Last comes a world
 * replacement read from a glTF file. WorldImport builds new world meshes from nodes named for
 * world mesh indexes, within budgets on accessor values, vertices, indices and parent-walk steps
 * that throw FormatError. applyLevelMods turns any exception from the world file into a scene
 * note.
 */
#include "mods/apply.h"

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "data/error.h"
#include "gltf/gltf.h"
#include "gltf/json_numbers.h"
#include "gltf/model_keys.h"
#include "gltf/node_transforms.h"
#include "mods/image.h"
#include "mods/material_import.h"
#include "mods/model_swaps.h"
#include "mods/world_node.h"
#include "scene/rk/colour_adjust.h"

namespace tn::mods {

namespace {

using nlohmann::json;

constexpr std::uint32_t kPrimitiveTriangles = 4;
constexpr std::uint8_t kNeutralColour = 128;  // the games' vertex colour for 1.0

// Texture indexes whose size the game fixes (texture slots and sprite
// frames): a replacement is resampled to them.
std::set<std::int32_t> fixedSizeTextures(const Scene& scene) {
    // The set removes indexes that appear in several lists.
    std::set<std::int32_t> out(scene.textureSlotsA.begin(), scene.textureSlotsA.end());
    out.insert(scene.textureSlotsB.begin(), scene.textureSlotsB.end());
    for (const auto& [id, frames] : scene.spriteSeqs)
        for (const SpriteFrame& f : frames)
            out.insert(f.textureIndex);
    return out;
}

// Nearest-neighbour resampling of `image` to width w and height h.
std::vector<std::uint8_t> resample(const Texture& image, std::uint32_t w, std::uint32_t h) {
    const auto iw = static_cast<std::uint64_t>(image.width);
    const auto ih = static_cast<std::uint64_t>(image.height);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    for (std::uint64_t y = 0; y < h; ++y) {
        // Integer scaling floors the source coordinate. Example: shrinking 64 rows to 32 maps row
        // 5 to row 10; growing 2 columns to 4 maps column 3 to column 1. 64-bit products keep y *
        // ih from wrapping, and image.rgba must hold width * height * 4 bytes.
        const std::uint64_t sy = y * ih / h;
        for (std::uint64_t x = 0; x < w; ++x) {
            const std::uint64_t sx = x * iw / w;
            const std::size_t from = static_cast<std::size_t>((sy * iw + sx) * 4);
            const std::size_t to = static_cast<std::size_t>((y * w + x) * 4);
            std::copy_n(image.rgba.begin() + static_cast<std::ptrdiff_t>(from), 4,
                        out.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    return out;
}

void replaceTextures(Scene& scene, const ModSet& set, double factor,
                     std::set<std::int32_t>& newlyTransparent) {
    const std::set<std::int32_t> fixed = fixedSizeTextures(scene);
    const std::string_view game = gameText(scene.game);
    for (std::size_t i = 0; i < scene.textures.size(); ++i) {
        Texture& texture = scene.textures[i];
        // The key is empty when the texture name has no "/tex/"; such textures are never replaced.
        std::string key = textureKey(scene, texture);
        if (key.empty())
            continue;
        const std::filesystem::path* file = set.find(key);
        if (!file) {
            // With no level-specific file, the same texture id is looked up under "common" for the
            // game.
            key = fmt::format("textures/{}/common/{}", game, splitTextureName(texture.name).second);
            file = set.find(key);
        }
        if (!file)
            continue;
        std::string failure;
        Texture image = loadImage(*file, &failure);
        // An empty rgba means the load failed; the failure goes to the scene notes and the texture
        // stays as it was.
        if (image.rgba.empty()) {
            scene.notes.push_back(fmt::format("mods: {}: bad PNG ({})", file->string(), failure));
            continue;
        }
        const auto index = static_cast<std::int32_t>(i);
        // Only textures whose size the game fixes are resampled; any other texture takes the
        // replacement's own size. A texture of zero width or height is never resampled.
        if (fixed.contains(index) && texture.width > 0 && texture.height > 0 &&
            (image.width != texture.width || image.height != texture.height)) {
            image.rgba = resample(image, static_cast<std::uint32_t>(texture.width),
                                  static_cast<std::uint32_t>(texture.height));
            image.width = texture.width;
            image.height = texture.height;
        }
        // The colour factor is not applied for GameId::orl, nor when factor is exactly 1.
        if (scene.game != GameId::orl && !(factor == 1.0))
            for (std::size_t p = 0; p + 3 < image.rgba.size(); p += 4)
                colourAdjust(image.rgba.data() + p, factor);
        bool transparent = false;
        // Any alpha below 255 counts as transparent, checked from byte 3 of every pixel.
        for (std::size_t p = 3; p < image.rgba.size(); p += 4)
            if (image.rgba[p] != 255) {
                transparent = true;
                break;
            }
        // Only textures that were opaque and now carry alpha go into the set, because only their
        // meshes still need to switch to cut-out.
        if (transparent && !texture.hasTransparent)
            newlyTransparent.insert(index);
        texture.width = image.width;
        texture.height = image.height;
        texture.rgba = std::move(image.rgba);
        texture.hasTransparent = transparent;
        // Logs whichever key matched, the level one or the common one.
        set.logOverride(key);
    }
}

void markCutOut(ModelMesh& mesh, const std::set<std::int32_t>& newlyTransparent) {
    // Meshes with any blend other than opaque keep it.
    if (mesh.blend == kBlendOpaque && newlyTransparent.contains(mesh.textureIndex))
        mesh.blend = kBlendCutout;
}

// The second game's worlds build further models while they run, without a
// scene to add images to: every image that a replacement model file uses is
// registered here, so that those models find it by name.
void preloadTextures(Scene& scene, const ModSet& set) {
    // Every game material resolves to a default ImportedMaterial. Only the calls' effect on the
    // scene is wanted; the returned materials are discarded.
    const GameMaterialResolver untextured = [](int, const std::string&) {
        return std::optional<ImportedMaterial>(ImportedMaterial{});
    };
    for (const std::string& key : set.keysWithPrefix(fmt::format("models/{}/", gameText(GameId::rk)))) {
        // World files are imported by applyLevelMods, not here.
        if (key.size() > 5 && key.ends_with("/world"))
            continue;
        const std::filesystem::path* file = set.find(key);
        if (!file)
            continue;
        try {
            const Gltf document = loadGltf(*file);
            MaterialCache cache;
            std::vector<std::string> log;
            for (const json& mesh : document.json.value("meshes", json::array()))
                for (const json& primitive : mesh.value("primitives", json::array()))
                    importMaterials(document, &primitive, &scene, scene, cache, untextured, log);
        } catch (const std::exception&) {
            // Nothing is reported: an image left out shows later as "not
            // registered with the level" when a world imports the model.
        }
    }
}

// Reads each accessor once, charging its declared size against one budget
// before it is decoded.
class WorldAccessors {
  public:
    explicit WorldAccessors(const Gltf& document) : document_(document) {}

    struct Values {
        std::vector<float> values;
        int components = 0;
    };

    // A repeated index returns the cached values without charging the budget again.
    const Values& floats(std::uint64_t index) {
        if (const auto it = floats_.find(index); it != floats_.end())
            return it->second;
        charge(index);
        Values v;
        v.values = readAccessor(document_, static_cast<std::size_t>(index), v.components);
        return floats_.emplace(index, std::move(v)).first->second;
    }

    const std::vector<std::uint64_t>& indices(std::uint64_t index) {
        if (const auto it = indices_.find(index); it != indices_.end())
            return it->second;
        charge(index);
        // Index accessors share the same budget, but are cached apart from the float reads of the
        // same index.
        return indices_.emplace(index, readAccessorIndices(document_, static_cast<std::size_t>(index)))
            .first->second;
    }

  private:
    void charge(std::uint64_t index) {
        const json& a = gltfElement(document_.json, "accessors", static_cast<std::size_t>(index));
        // Accessors without an object, a numeric count or a string type are read without being
        // charged.
        if (!a.is_object())
            return;
        const auto count = a.find("count");
        const auto type = a.find("type");
        if (count == a.end() || !count->is_number() || type == a.end() || !type->is_string())
            return;
        const std::uint64_t n = jsonIndex(*count);
        // A type the reader does not know counts as one; the reader refuses it.
        const auto components = static_cast<std::uint64_t>(
            accessorTypeComponents(type->get_ref<const std::string&>()).value_or(1));
        // The division form keeps n * components from wrapping. Exceeding the budget throws, which
        // abandons the whole world import.
        if (n > (kMaxWorldAccessorValues - used_) / components)
            throw FormatError(
                fmt::format("glTF: the world's accessors hold more than {} values", kMaxWorldAccessorValues));
        used_ += n * components;
    }

    const Gltf& document_;
    std::map<std::uint64_t, Values> floats_;
    std::map<std::uint64_t, std::vector<std::uint64_t>> indices_;
    std::uint64_t used_ = 0;
};

std::uint8_t colourByte(float component) {
    // Example: 0.5 gives 127.5, truncated to 127. Values at or below 0, and NaN, give 0; 1.0 and
    // above give 255.
    const float v = 255.0f * component;
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
}

class WorldImport {
  public:
    WorldImport(Scene& scene, const Gltf& document, std::vector<std::string>& messages)
        : scene_(scene), document_(document), messages_(messages), accessors_(document) {}

    void run() {
        const json& doc = document_.json;
        parents_ = nodeParents(doc);
        // One stamp per node; nodeTransform marks the nodes of each walk with its own number.
        walkStamp_.assign(parents_.size(), 0);
        // try_emplace keeps the first texture of a repeated name.
        for (std::size_t i = 0; i < scene_.textures.size(); ++i)
            textureByName_.try_emplace(scene_.textures[i].name, static_cast<std::int32_t>(i));

        // A missing "nodes" gives an empty array, and nothing is imported.
        const json nodes = doc.value("nodes", json::array());
        std::map<std::uint64_t, std::vector<ModelMesh>> pieces;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const json& node = nodes.at(i);
            const std::string name = node.is_object() ? node.value("name", std::string()) : std::string();
            const std::optional<std::string_view> digits = worldNodeDigits(name);
            if (!digits)
                continue;
            const std::uint64_t n = worldNodeIndex(*digits);
            // Nodes naming a world mesh index past the scene's world meshes are skipped.
            if (n >= scene_.worldMeshes.size())
                continue;
            // The list is created before the mesh check, so a matching node without a mesh still
            // counts. With no triangle pieces it clears that world mesh's indices below.
            std::vector<ModelMesh>& list = pieces[n];
            const Mat4 transform = nodeTransform(i);
            const json& element = gltfElement(doc, "nodes", i);
            if (!element.is_object() || !element.contains("mesh"))
                continue;
            const json& mesh =
                gltfElement(doc, "meshes", static_cast<std::size_t>(jsonIndex(element.at("mesh"))));
            for (const json& primitive : mesh.value("primitives", json::array())) {
                // glTF's default mode is triangles; other modes are skipped.
                const std::uint32_t mode = primitive.contains("mode")
                                               ? static_cast<std::uint32_t>(jsonInt(primitive.at("mode")))
                                               : kPrimitiveTriangles;
                if (mode != kPrimitiveTriangles)
                    continue;
                list.push_back(buildMesh(primitive, static_cast<std::size_t>(n), transform));
            }
        }

        // Nothing above touched the world meshes, so a throw leaves them whole.
        for (auto& [n, list] : pieces) {
            // The world mesh stays with no indices, so it draws nothing.
            if (list.empty()) {
                scene_.worldMeshes[n].indices.clear();
                continue;
            }
            // The first piece replaces mesh n in place. Further pieces are appended at the end, so
            // the indexes of the other world meshes do not change.
            scene_.worldMeshes[n] = std::move(list.front());
            for (std::size_t k = 1; k < list.size(); ++k)
                scene_.worldMeshes.push_back(std::move(list[k]));
        }
    }

  private:
    // Local transforms of the node and its ancestors, child first, without
    // the topmost ancestor (the export's root with its 0.001 scale); a root
    // itself gets none. A parent already met on this walk closes a loop in
    // "children" and is taken as the topmost node, so every walk ends.
    Mat4 nodeTransform(std::size_t node) {
        Mat4 m = kIdentityMat4;
        if (node >= parents_.size())
            return m;
        // Each walk gets a new stamp, so marks left by earlier walks never look like a loop.
        ++walk_;
        std::size_t c = node;
        for (;;) {
            // The step count runs across every walk of the import, bounding the total work, not
            // just one chain.
            if (++nodeSteps_ > kMaxWorldNodeSteps)
                throw FormatError(fmt::format("glTF: node tree too deep to import (more than {} steps)",
                                              kMaxWorldNodeSteps));
            walkStamp_[c] = walk_;
            const std::int32_t p = parents_[c];
            // The walk stops at a node whose parent is missing, out of range or already met, and
            // does not multiply in that node's own matrix. Example: for node -> A -> root, the
            // result is A_local * node_local.
            if (p < 0 || static_cast<std::size_t>(p) >= parents_.size() ||
                walkStamp_[static_cast<std::size_t>(p)] == walk_)
                return m;
            // Multiplying the ancestor's matrix on the left keeps the child's transform applied
            // first.
            m = multiply(nodeLocalMatrix(gltfElement(document_.json, "nodes", c)), m);
            c = static_cast<std::size_t>(p);
        }
    }

    ImportedMaterial material(const json& primitive, std::size_t n) {
        const ModelMesh& own = scene_.worldMeshes[n];
        const GameMaterialResolver resolver = [&](int, const std::string& textureId) {
            ImportedMaterial m;
            // A texture id the scene knows under "{level}/tex/{id}" is used; its link is kept only
            // when it is the mesh's current texture.
            const auto it = textureByName_.find(fmt::format("{}/tex/{}", scene_.level, textureId));
            if (it != textureByName_.end()) {
                m.textureIndex = it->second;
                m.textureLink = it->second == own.textureIndex ? own.linkIndex : -1;
            } else {
                // An unknown texture id keeps the original mesh's texture and link.
                m.textureIndex = own.textureIndex;
                m.textureLink = own.linkIndex;
            }
            // Blend and double-sidedness always come from the original world mesh.
            m.blend = own.blend;
            m.doubleSided = own.doubleSided;
            return std::optional<ImportedMaterial>(m);
        };
        return importMaterials(document_, &primitive, &scene_, scene_, cache_, resolver, messages_);
    }

    ModelMesh buildMesh(const json& primitive, std::size_t n, const Mat4& t) {
        const json& attributes = primitive.at("attributes");
        const std::vector<float>& positions = accessors_.floats(jsonIndex(attributes.at("POSITION"))).values;
        // Three floats are read per vertex; a partial trailing vertex is dropped.
        const std::size_t count = positions.size() / 3;
        // The budget counts vertices across all primitives of the file; the subtraction form
        // cannot wrap.
        if (count > kMaxWorldVertices - vertices_)
            throw FormatError(fmt::format("glTF: more than {} world vertices to import", kMaxWorldVertices));
        vertices_ += count;
        const WorldAccessors::Values* uv = nullptr;
        const WorldAccessors::Values* colour = nullptr;
        if (attributes.contains("TEXCOORD_0"))
            uv = &accessors_.floats(jsonIndex(attributes.at("TEXCOORD_0")));
        if (attributes.contains("COLOR_0"))
            colour = &accessors_.floats(jsonIndex(attributes.at("COLOR_0")));

        const ImportedMaterial m = material(primitive, n);
        ModelMesh mesh;
        mesh.name = scene_.worldMeshes[n].name;
        mesh.textureIndex = m.textureIndex;
        mesh.linkIndex = m.textureLink;
        mesh.blend = m.blend;
        mesh.doubleSided = m.doubleSided;

        // Texture coordinates and colours shorter than the positions give the
        // defaults for the vertices past their end.
        const auto element = [](const WorldAccessors::Values* a, std::size_t k, int need) -> const float* {
            // The lambda returns the k-th element of an accessor, or null when the accessor is
            // missing, has fewer than `need` components, or ends before element k.
            if (!a || a->components < need)
                return nullptr;
            const auto c = static_cast<std::size_t>(a->components);
            return k < a->values.size() / c ? a->values.data() + k * c : nullptr;
        };
        mesh.vertices.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            MeshVertex& v = mesh.vertices[k];
            const float x = positions[3 * k], y = positions[3 * k + 1], z = positions[3 * k + 2];
            // t is column-major, so t[0], t[4], t[8], t[12] form the first row of the transform.
            v.x = t[0] * x + t[4] * y + t[8] * z + t[12];
            v.y = t[1] * x + t[5] * y + t[9] * z + t[13];
            v.z = t[2] * x + t[6] * y + t[10] * z + t[14];
            if (const float* e = element(uv, k, 2)) {
                v.u = e[0];
                v.v = e[1];
            }
            const bool rgba = colour && colour->components >= 4;
            // Colours of more than four components are not used, and such vertices get the neutral
            // colour. Three components give opaque alpha.
            if (const float* e = colour && colour->components <= 4 ? element(colour, k, 3) : nullptr) {
                v.r = colourByte(e[0]);
                v.g = colourByte(e[1]);
                v.b = colourByte(e[2]);
                v.a = rgba ? colourByte(e[3]) : 255;
            } else {
                // A vertex without a usable colour gets the games' neutral 128 with full alpha.
                v.r = v.g = v.b = kNeutralColour;
                v.a = 255;
            }
        }

        if (primitive.contains("indices")) {
            const std::vector<std::uint64_t>& values = accessors_.indices(jsonIndex(primitive.at("indices")));
            // Indices at or past the vertex count are dropped.
            for (const std::uint64_t i : values)
                if (i < count)
                    mesh.indices.push_back(static_cast<std::uint32_t>(i));
        } else {
            // Without an indices accessor, the vertices are taken in order as triangles.
            mesh.indices.resize(count);
            for (std::size_t k = 0; k < count; ++k)
                mesh.indices[k] = static_cast<std::uint32_t>(k);
        }
        // Trims to whole triangles: for example, 10 indices become 9.
        mesh.indices.resize(mesh.indices.size() - mesh.indices.size() % 3);
        // The index budget counts indices kept across all primitives, after trimming.
        if (mesh.indices.size() > kMaxWorldIndices - indices_)
            throw FormatError(fmt::format("glTF: more than {} world indices to import", kMaxWorldIndices));
        indices_ += mesh.indices.size();
        return mesh;
    }

    Scene& scene_;
    const Gltf& document_;
    std::vector<std::string>& messages_;
    WorldAccessors accessors_;
    MaterialCache cache_;
    std::map<std::string, std::int32_t> textureByName_;
    std::vector<std::int32_t> parents_;
    std::vector<std::uint64_t> walkStamp_;
    std::uint64_t walk_ = 0;
    std::uint64_t nodeSteps_ = 0;
    std::uint64_t vertices_ = 0;
    std::uint64_t indices_ = 0;
};

void importWorld(Scene& scene, const Gltf& document, std::vector<std::string>& messages) {
    WorldImport(scene, document, messages).run();
}

}  // namespace

void applyLevelMods(Scene& scene, const ModSet& set) {
    for (std::size_t i = 0; i < scene.actorModels.size(); ++i) {
        ActorModel& model = scene.actorModels[i];
        // The pose clip falls back to the model's first animation, or 0 when it has none.
        std::uint16_t poseClip = model.animations.empty() ? 0 : model.animations.front().id;
        for (const SceneActor& actor : scene.actors)
            if (actor.modelIndex == i && model.findAnimation(static_cast<std::uint16_t>(actor.animId)) >= 0) {
                poseClip = static_cast<std::uint16_t>(actor.animId);
                break;
            }
        const std::vector<std::string> keys = modelKeys(scene, i);
        // The keys are the level asset id, the player characters that use the model, and the
        // content id; applyModelSwaps looks files up by them.
        applyModelSwaps(&scene, scene, model, keys, poseClip, set, scene.notes);
    }
    if (scene.game == GameId::rk)
        preloadTextures(scene, set);

    // The level part of the world key is lower-cased.
    const std::string key = fmt::format("models/{}/{}/world", gameText(scene.game), toLower(scene.level));
    const std::filesystem::path* file = set.find(key);
    if (!file)
        return;
    try {
        const Gltf document = loadGltf(*file);
        // A throw from the import leaves the world meshes unchanged. The override is logged only
        // after the import succeeds.
        importWorld(scene, document, scene.notes);
        set.logOverride(key);
    } catch (const std::exception& e) {
        scene.notes.push_back(fmt::format("mods: {}: {}", file->string(), e.what()));
    }
}

void applyModsToScene(Scene& scene, const ModSet& set, double factor) {
    // With no mods loaded, even the set's errors are not reported.
    if (set.mods.empty())
        return;
    for (const std::string& line : set.errors)
        scene.notes.push_back("mods: " + line);
    std::set<std::int32_t> newlyTransparent;
    replaceTextures(scene, set, factor, newlyTransparent);
    // Both world meshes and actor model meshes that use a newly transparent texture switch from
    // opaque to cut-out.
    if (!newlyTransparent.empty()) {
        for (ModelMesh& mesh : scene.worldMeshes)
            markCutOut(mesh, newlyTransparent);
        for (ActorModel& model : scene.actorModels)
            for (ActorModelMesh& mesh : model.meshes)
                markCutOut(mesh, newlyTransparent);
    }
    // Runs after the cut-out marking, so meshes that swaps or the world import bring in are not
    // passed through markCutOut here.
    applyLevelMods(scene, set);
}

}  // namespace tn::mods
