/*
 * Builds the skinned actor models and placed actors of a level from the chunks of its section 1.
 * Loader::run parses section 1, then indexes asset chunks by key and template chunks by type,
 * because every later step looks keys and types up in those maps. Next it gives a fixed list of
 * templates a static model, and finally places each positioned entity chunk. An entity's ordered
 * asset keys choose a mesh and a base pose, and identical key lists share one model through
 * models_. Every model build draws on one byte budget, so blocks that many entities share are not
 * decoded without limit.
 */
#include "scene/rk/actor_loader.h"

#include <fmt/format.h>

#include "data/byte_reader.h"
#include "data/error.h"
#include "scene/rk/actor_mesh.h"
#include "scene/rk/packed_tod.h"

namespace tn {
namespace {

// Asset roles: 13 marks a mesh, 1 a base pose, and any other role is used as the id of an
// animation clip in buildModel.
constexpr std::uint16_t kRoleMesh = 13;
constexpr std::uint16_t kRoleBasePose = 1;

// Entity templates that get a static model, in this order.
constexpr std::uint16_t kTemplateModels[] = {32, 36, 37, 38, 41, 42, 43, 44, 46, 47, 49};

// One asset chunk: its role word plus spans of its mesh and clip blocks, each left empty when its
// tag is missing. The spans point into the vectors held by ctx_.cache, so they are only usable
// while the Loader lives.
struct Asset {
    std::uint16_t role = 0;
    std::span<const std::uint8_t> mesh;
    std::span<const std::uint8_t> clip;
};

// Both overloads read through readActorU16, so a tag shorter than offset + 2 bytes throws
// FormatError instead of reading past its value.
std::uint16_t tagU16(const RkTagValue& v, std::uint64_t offset) {
    return readActorU16(v.data, v.length, offset);
}
std::uint16_t tagU16(const RkTag& t, std::uint64_t offset) {
    return readActorU16(t.data, t.length, offset);
}

class Loader {
  public:
    Loader(Scene& scene, const BzeFile& file) : scene_(scene), ctx_(file) {
        // Every distinct key sequence builds a model of its own from blocks
        // that many entities may share; the block bytes decoded into models
        // are capped relative to the level's size.
        cap_ = 8 * static_cast<std::uint64_t>(file.bytes.size()) + (1u << 20);
    }

    void run() {
        // The steps run in a fixed order: section 1 is kept in ctx_ because its chunks' tags point
        // into those bytes, and assets and templates must be indexed before any model is built
        // from them.
        const int index = ctx_.file.findSection(1);
        if (index < 0)
            throw FormatError("rk actors: no section 1");
        ctx_.section1Bytes = ctx_.file.sectionData(static_cast<std::size_t>(index));
        ctx_.section1 = parseRkSection1(ctx_.section1Bytes.data(), ctx_.section1Bytes.size(), kRkJSection);
        readAssets();
        readTemplates();
        buildTemplateModels();
        // Only chunks of a placed-entity type that carry a position tag become actors.
        for (const RkChunk& chunk : ctx_.section1.chunks) {
            if (rkIsPlacedEntity(chunk.type) && chunk.findTag(kRkTagPosition).present())
                placeEntity(chunk);
        }
    }

  private:
    // The role comes from the first u16 of the id tag and the key from the second; a later chunk
    // with the same key replaces the earlier one. A block reference outside its section throws
    // from rkActorBlock.
    void readAssets() {
        for (const RkChunk& chunk : ctx_.section1.chunks) {
            if (chunk.type != kRkChunkAsset)
                continue;
            const RkTagValue id = chunk.findTag(kRkTagAssetId);
            if (!id.present())
                continue;
            Asset a;
            a.role = tagU16(id, 0);
            if (const RkTagValue m = chunk.findTag(kRkTagModel); m.present())
                a.mesh = rkActorBlock(ctx_, chunk, m.data, m.length);
            if (const RkTagValue c = chunk.findTag(kRkTagClip); c.present())
                a.clip = rkActorBlock(ctx_, chunk, c.data, c.length);
            assets_[tagU16(id, 2)] = a;
        }
    }

    // try_emplace keeps the first template chunk of each type and ignores later duplicates. The
    // stored pointers point into ctx_.section1.chunks, which is not changed after parsing.
    void readTemplates() {
        for (const RkChunk& chunk : ctx_.section1.chunks) {
            if (chunk.type != kRkChunkTemplate)
                continue;
            const RkTagValue id = chunk.findTag(kRkTagAssetId);
            if (id.present())
                templates_.try_emplace(tagU16(id, 0), &chunk);
        }
    }

    const Asset* asset(std::uint16_t key) const {
        const auto it = assets_.find(key);
        return it == assets_.end() ? nullptr : &it->second;
    }

    // Comparing against cap_ - spent_ instead of spent_ + bytes cannot overflow, because spent_
    // never exceeds cap_. Example: cap_ 100 with spent_ 90 rejects a request of 20 bytes, since 20
    // > 10.
    void spend(std::uint64_t bytes) {
        if (bytes > cap_ - spent_) {
            throw FormatError(fmt::format("rk actors: actor models need more than {} block bytes", cap_));
        }
        spent_ += bytes;
    }

    // Types are visited in table order; a type with no template chunk, or one that already has an
    // entry in modelIndexById, is skipped. Only the first asset key whose asset is a role-13 mesh
    // with a non-empty block gives the template its model.
    void buildTemplateModels() {
        for (const std::uint16_t type : kTemplateModels) {
            const auto t = templates_.find(type);
            if (t == templates_.end() || scene_.modelIndexById.contains(type))
                continue;
            for (const RkTag& tag : t->second->tags) {
                if (tag.tag != kRkTagAssetKey)
                    continue;
                const std::uint16_t key = tagU16(tag, 0);
                const Asset* a = asset(key);
                if (!a || a->role != kRoleMesh || a->mesh.empty())
                    continue;
                spend(a->mesh.size());
                // The index is the model count before push_back, so it names the model appended
                // below.
                scene_.modelIndexById[type] = static_cast<std::int32_t>(scene_.actorModels.size());
                ActorModel model = buildRkActorMesh(scene_, a->mesh.data(), a->mesh.size());
                model.id = key;
                scene_.actorModels.push_back(std::move(model));
                break;
            }
        }
    }

    // placeEntity only passes keys it found in assets_, so at() finds both. The mesh and base pose
    // bytes are charged before decoding, and each clip is charged just before it is parsed.
    std::uint32_t buildModel(const std::vector<std::uint16_t>& keys, std::uint16_t meshKey,
                             std::uint16_t baseKey) {
        const Asset& mesh = assets_.at(meshKey);
        const Asset& base = assets_.at(baseKey);
        spend(mesh.mesh.size());
        spend(base.clip.size());
        ActorModel model = buildRkActorMesh(scene_, mesh.mesh.data(), mesh.mesh.size());
        model.id = meshKey;
        model.basePoseId = baseKey;
        model.basePose = parsePackedTod(base.clip.data(), base.clip.size());
        for (const std::uint16_t key : keys) {
            const Asset* a = asset(key);
            // Keys are taken in entity order, so when two keys carry the same role the first one's
            // clip wins; keys with no asset, an empty clip or the base pose role add nothing.
            if (!a || a->clip.empty() || a->role == kRoleBasePose || model.findAnimation(a->role) >= 0)
                continue;
            spend(a->clip.size());
            model.animations.push_back({a->role, parsePackedTod(a->clip.data(), a->clip.size())});
        }
        const auto index = static_cast<std::uint32_t>(scene_.actorModels.size());
        scene_.actorModels.push_back(std::move(model));
        return index;
    }

    // Later tags overwrite earlier ones with the same selector or slot. Because the template is
    // read first and the entity second, the entity's own tags take precedence.
    static void readSelection(const RkChunk& chunk, std::map<std::uint16_t, std::uint16_t>& clipBySelector,
                              std::map<std::uint16_t, std::uint16_t>& selectorBySlot) {
        for (const RkTag& tag : chunk.tags) {
            if (tag.tag == kRkTagClipBySelector) {
                clipBySelector[tagU16(tag, 0)] = tagU16(tag, 2);
            } else if (tag.tag == kRkTagSelectorBySlot) {
                selectorBySlot[tagU16(tag, 0)] = tagU16(tag, 2);
            }
        }
    }

    // No actor is placed when the entity has no asset keys, lacks a mesh or a base pose, or its
    // mesh has no objects. meshRefs counts every key whose asset has a mesh block, whatever its
    // role.
    void placeEntity(const RkChunk& chunk) {
        std::vector<std::uint16_t> keys;
        std::size_t meshRefs = 0;
        for (const RkTag& tag : chunk.tags) {
            if (tag.tag != kRkTagAssetKey)
                continue;
            keys.push_back(tagU16(tag, 0));
            if (const Asset* a = asset(keys.back()); a && !a->mesh.empty())
                ++meshRefs;
        }
        if (keys.empty())
            return;
        const Asset* mesh = nullptr;
        const Asset* base = nullptr;
        std::uint16_t meshKey = 0, baseKey = 0;
        for (const std::uint16_t key : keys) {
            const Asset* a = asset(key);
            if (!a)
                continue;
            if (!mesh && a->role == kRoleMesh && !a->mesh.empty()) {
                mesh = a;
                meshKey = key;
            }
            if (!base && a->role == kRoleBasePose && !a->clip.empty()) {
                base = a;
                baseKey = key;
            }
        }
        if (!mesh || !base)
            return;
        const std::uint16_t objects = readActorU16(mesh->mesh.data(), mesh->mesh.size(), 2);
        // A single-object mesh reached by exactly one key gets no actor: objects 1 with meshRefs 1
        // returns here, while objects 1 with meshRefs 2 is placed.
        if (objects == 0 || (objects == 1 && meshRefs == 1))
            return;

        std::uint32_t modelIndex = 0;
        // The cache key is the whole key sequence, order included, so the same keys in another
        // order build a second model. The map entry is written before buildModel, using the same
        // index that buildModel returns.
        if (const auto cached = models_.find(keys); cached != models_.end()) {
            modelIndex = cached->second;
        } else {
            models_[keys] = static_cast<std::uint32_t>(scene_.actorModels.size());
            modelIndex = buildModel(keys, meshKey, baseKey);
        }
        const ActorModel& model = scene_.actorModels[modelIndex];

        SceneActor actor;
        actor.modelIndex = modelIndex;
        const RkTagValue pos = chunk.findTag(kRkTagPosition);
        for (std::uint64_t i = 0; i < 3; ++i)
            actor.position[i] = static_cast<std::int16_t>(tagU16(pos, 4 * i));
        if (const RkTagValue a = chunk.findTag(kRkTagAngles); a.present()) {
            for (std::uint64_t i = 0; i < 3; ++i)
                actor.angles[i] = static_cast<std::int16_t>(tagU16(a, 2 * i));
        }
        if (const RkTagValue s = chunk.findTag(kRkTagScale); s.present()) {
            for (std::uint64_t i = 0; i < 3; ++i)
                actor.scale[i] = static_cast<std::int16_t>(tagU16(s, 4 * i));
        }
        const RkTagValue id = chunk.findTag(kRkTagAssetId);
        if (id.present()) {
            const std::uint16_t entity = tagU16(id, 0);
            actor.entityId = static_cast<std::int16_t>(entity);
            // Entity ids 2 and 3 are the only ones that set the player flag.
            actor.player = (entity == 2 || entity == 3) ? 1 : 0;
        }
        actor.kind = chunk.type;
        actor.source = chunk.offset;

        std::map<std::uint16_t, std::uint16_t> clipBySelector, selectorBySlot;
        if (id.present()) {
            // The template is found by the second u16 of the entity's id tag.
            if (const auto t = templates_.find(tagU16(id, 2)); t != templates_.end())
                readSelection(*t->second, clipBySelector, selectorBySlot);
        }
        readSelection(chunk, clipBySelector, selectorBySlot);
        // The default animation is the model's first clip, or 0 when it has none. Slot 2 takes
        // precedence over slot 1, and its selector maps to a clip id that is used only if it is
        // nonzero and the model holds it. Example: selectors by slot {1:5, 2:7} and clips by
        // selector {7:40} give clip 40 when the model has animation 40.
        actor.animId = model.animations.empty() ? 0 : static_cast<std::int16_t>(model.animations.front().id);
        const auto slot = selectorBySlot.contains(2) ? selectorBySlot.find(2) : selectorBySlot.find(1);
        if (slot != selectorBySlot.end()) {
            const auto clip = clipBySelector.find(slot->second);
            if (clip != clipBySelector.end() && clip->second != 0 && model.findAnimation(clip->second) >= 0)
                actor.animId = static_cast<std::int16_t>(clip->second);
        }
        scene_.actors.push_back(actor);
    }

    Scene& scene_;
    RkActorLoadContext ctx_;
    // Keyed by the asset key, the second u16 of an asset chunk's id tag.
    std::map<std::uint16_t, Asset> assets_;
    std::map<std::uint16_t, const RkChunk*> templates_;
    std::map<std::vector<std::uint16_t>, std::uint32_t> models_;  // key sequence -> model index
    std::uint64_t cap_ = 0;                                       // block bytes that models may decode in all
    // Block bytes charged so far; spend keeps it at most cap_.
    std::uint64_t spent_ = 0;
};

}  // namespace

// The cache returns null for an absent section, which throws. The tag holds a u32 offset at 0 and
// a u32 size at 4, each read as two checked u16 halves. The returned span points into the cached
// section vector.
std::span<const std::uint8_t> rkActorBlock(RkActorLoadContext& ctx, const RkChunk& chunk,
                                           const std::uint8_t* value, std::uint64_t size) {
    const std::vector<std::uint8_t>* section = ctx.cache.find(chunk.section);
    if (!section)
        throw FormatError(fmt::format("rk actors: section {} absent", chunk.section));
    const ByteReader ref = rkActorReader(value, size);
    const std::uint64_t offset = readActorU32(ref, 0);
    const std::uint64_t length = readActorU32(ref, 4);
    const ByteReader sec(*section, "rk actors");
    if (!sec.fits(offset, length)) {
        throw FormatError(
            fmt::format("rk actors: block 0x{:x}+0x{:x} outside section {}", offset, length, chunk.section));
    }
    return sec.bytesAt(offset, length);
}

// The Loader is a temporary, so its spans and chunk pointers end with this call.
void loadRkActors(Scene& scene, const BzeFile& file) {
    Loader(scene, file).run();
}

}  // namespace tn
