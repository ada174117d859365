// The first game's scene builder, second half: one pass over the level script
// that decodes world models, actors with their clips and rigid props, then the
// template models.
#include <fmt/format.h>

#include <cmath>

#include "data/byte_reader.h"
#include "data/error.h"
#include "scene/orl/models.h"
#include "scene/orl/scene_build.h"
#include "scene/pose.h"
#include "scene/tod.h"

namespace tn::orl_build {

namespace {

constexpr std::uint16_t kAngleTurnMask = 0x0fff;  // low 12 bits: the part of an angle below one turn
// Sentinel kept in ctx.group for every decode outside a quad group.
constexpr std::int16_t kNoQuadGroup = -1;
// Quad group ids above this are ignored, so scene.quadGroups never grows past 60 entries.
constexpr std::uint16_t kMaxQuadGroup = 59;
constexpr std::uint8_t kNoModelBit = 0x20;  // tag 0x16, byte +2
// OR'd into each prop's object number, so prop 3 decodes as 0x80000003.
constexpr std::uint32_t kPropObjectBit = 0x80000000u;
// Flag passed to playAnimation when defaultClip tests each clip.
constexpr std::uint16_t kPlayLoop = 0x0001;

// The 28 ids whose templates need a model tag 0x24.
constexpr std::uint16_t kFixedTemplates[] = {
    0x1d8, 0x1d9, 0x1da, 0x1db, 0x1dc, 0x1dd, 0x1de, 0x1df, 0x1e0, 0x1e1, 0x1e3, 0x1e5, 0x1e6, 0x1e7,
    0x1e8, 0x1e9, 0x1ea, 0x1eb, 0x1ec, 0x1ed, 0x1ee, 0x1ef, 0x1f0, 0x39b, 0x39c, 0x39d, 0x3c1, 0x3c2};
// Keeps the table at the 28 entries the comment above states.
static_assert(std::size(kFixedTemplates) == 28);

// World chunk 0x20.
void placeWorldModel(Build& b, const LevelScriptEntry& e, const LevelScriptTag& modelTag) {
    Scene& scene = b.scene;
    // Any rotation component with non-zero low 12 bits throws, so only whole turns pass: 0 or 4096
    // is accepted, while 1024 fails.
    if (e.hasRotation)
        for (std::int16_t a : e.rotation)
            if (static_cast<std::uint16_t>(a) & kAngleTurnMask)
                throw FormatError(fmt::format("world chunk at 0x{:x}: non-identity rotation unsupported",
                                              static_cast<std::uint32_t>(e.offset)));
    OrlTransform t;
    // World models scale uniformly from the first scale component in 4096ths, so 2048 gives 0.5.
    // Without a position, the translation keeps OrlTransform's default.
    if (e.hasScale)
        t.sx = t.sy = t.sz = static_cast<float>(e.scale[0]) / 4096.0f;
    if (e.hasPosition) {
        t.tx = static_cast<float>(e.position[0]);
        t.ty = static_cast<float>(e.position[1]);
        t.tz = static_cast<float>(e.position[2]);
    }
    // The count rises before decoding, so labels number world models from 1 in script order.
    scene.worldModelCount += 1;
    const std::int32_t n = scene.worldModelCount;
    b.ctx.group = kNoQuadGroup;
    // A quad group id up to kMaxQuadGroup grows quadGroups as needed and marks that group used.
    // Its option is the first byte of the first option tag, or 0.
    if (const LevelScriptTag* g = firstTag(e, kTagQuadGroup))
        if (auto id = valueU16(*g, 0); id && *id <= kMaxQuadGroup) {
            if (scene.quadGroups.size() <= *id)
                scene.quadGroups.resize(std::size_t{*id} + 1);
            QuadGroup& group = scene.quadGroups[*id];
            group.used = 1;
            const LevelScriptTag* option = firstTag(e, kTagQuadOption);
            group.option = option && !option->value.empty() ? option->value[0] : 0;
            // ctx.group is set only for this decode and reset to kNoQuadGroup afterwards, so later
            // props and actors never inherit it.
            b.ctx.group = static_cast<std::int16_t>(*id);
        }
    b.ctx.model = nullptr;
    // World geometry decodes with no actor model in the context. placeEntities already checked
    // that the model tag holds 8 bytes, so both reads succeed.
    b.chargeDecode(*valueU32(modelTag, 4));
    parseOrlModel(b.ctx, b.section4.data(), b.section4.size(), *valueU32(modelTag, 0), *valueU32(modelTag, 4),
                  t, b.cellCounter, true, fmt::format("world{}", n));
    b.ctx.group = kNoQuadGroup;
}

// Decodes a model block in model form into `model`.
void decodeModel(Build& b, ActorModel& model, const EntityAsset& asset, std::string_view label) {
    // ctx.model points at the target only for this call and is cleared afterwards, so a later
    // decode cannot write into this model.
    b.ctx.model = &model;
    b.chargeDecode(asset.length);
    std::uint32_t objectNumber = 0;
    parseOrlModel(b.ctx, b.section4.data(), b.section4.size(), asset.offset, asset.length, OrlTransform{},
                  objectNumber, false, label);
    b.ctx.model = nullptr;
}

// The clip an actor of the model starts with: the first animation that, started
// looping on a fresh pose, places at least one point; else the first one.
std::uint16_t defaultClip(const ActorModel& model) {
    // A model without animations starts at clip 0.
    if (model.animations.empty())
        return 0;
    for (const Animation& a : model.animations) {
        Pose pose;
        model.playAnimation(pose, a.id, kPlayLoop);
        // A NaN first coordinate marks a point that the pose left unplaced.
        for (const Point3& p : posePoints(model, pose))
            if (!std::isnan(p[0]))
                return a.id;
    }
    return model.animations.front().id;
}

// The least number of clip bytes that a parsed clip was read from: its header,
// a frame header per frame and a packet header per kept packet.
std::uint64_t clipBytes(const Tod& tod) {
    // For 10 frames and 20 kept packets this charges 8 + 80 + 80 = 168 bytes.
    return 8 + 8 * tod.frameCount() + 4 * tod.packets.size();
}

// The model index of an actor entity, decoding its model on first use.
std::int32_t actorModel(Build& b, const std::vector<std::uint16_t>& keys, std::size_t actorAt,
                        std::size_t clipAt) {
    // Models are cached by the entity's whole key list in order. Entities with identical lists
    // share one model, while a reordered list decodes a new one.
    if (auto it = b.modelByIds.find(keys); it != b.modelByIds.end())
        return it->second;
    Scene& scene = b.scene;
    const auto index = static_cast<std::int32_t>(scene.actorModels.size());
    ActorModel& model = scene.actorModels.emplace_back();
    const std::uint16_t a = keys[actorAt];
    // The clip key at clipAt becomes the base pose. Every other key whose asset is a clip becomes
    // an animation identified by its asset role.
    const EntityAsset& clip = b.entityAssets.at(keys[clipAt]);
    model.id = a;
    model.basePoseId = keys[clipAt];
    parseTod(model.basePose, b.section4.data(), b.section4.size(), clip.offset);
    // Clips are charged after parsing, using the clipBytes estimate.
    b.chargeDecode(clipBytes(model.basePose));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i == clipAt)
            continue;
        auto it = b.entityAssets.find(keys[i]);
        if (it == b.entityAssets.end() || it->second.assetTag != kTagClip)
            continue;
        Animation& anim = model.animations.emplace_back();
        anim.id = it->second.role;
        parseTod(anim.tod, b.section4.data(), b.section4.size(), it->second.offset);
        b.chargeDecode(clipBytes(anim.tod));
    }
    // The actor key's asset supplies the geometry, decoded after the clips.
    decodeModel(b, model, b.entityAssets.at(a), fmt::format("actor{}", a));
    b.modelByIds.emplace(keys, index);
    // defaultClips is resized rather than appended to, because template models also join
    // actorModels without an entry here; resizing keeps it indexed like actorModels.
    b.defaultClips.resize(scene.actorModels.size());
    b.defaultClips[static_cast<std::size_t>(index)] = defaultClip(model);
    return index;
}

// The clip id that the entity's state selects, if any.
std::optional<std::int16_t> stateClip(const LevelScriptEntry& e) {
    const auto state = stateKey(e);
    if (!state)
        return std::nullopt;
    // Same state search as findFlipbook, with three differences: either state-value tag kind
    // counts, the tag must hold at least 4 bytes, and the first match returns its signed word at
    // +2.
    for (const LevelScriptTag& t : e.tags)
        if ((t.tag == kTagStateValue || t.tag == kTagStateValueB) && t.value.size() >= 4 &&
            valueI16(t, 0) == *state)
            return valueI16(t, 2);
    return std::nullopt;
}

void placeProp(Build& b, const LevelScriptEntry& e, const std::vector<std::uint16_t>& keys, float angle) {
    Scene& scene = b.scene;
    const BlockRef* block = nullptr;
    int blocks = 0;
    // A prop needs exactly one of the entity's keys to have a model block. With none or with
    // several, nothing is placed or counted.
    for (std::uint16_t key : keys)
        if (auto it = b.modelBlocks.find(key); it != b.modelBlocks.end()) {
            block = &it->second;
            ++blocks;
        }
    if (blocks != 1)
        return;
    // A block that does not lie in section 4 cannot be read: it fails as the
    // model decoder would fail it.
    if (!orlBlockInside(block->offset, block->length, b.section4.size()))
        throw FormatError(fmt::format("model 0x{:x}+0x{:x} outside section 4 (0x{:x})", block->offset,
                                      block->length, b.section4.size()));
    const ByteReader r(b.section4.data() + block->offset, block->length, "prop model");
    // Single-object blocks become rigid props. An empty block is ignored silently, and a
    // multi-object block counts as a skipped entity.
    const std::uint32_t objects = r.u32At(kOrlObjectCountAt);
    if (objects == 0)
        return;
    if (objects > 1) {
        scene.skippedEntities += 1;
        return;
    }
    OrlTransform t;
    // Unlike world models, props scale per axis in 4096ths. The position is read unconditionally
    // because placeEntity calls this only when the chunk has one.
    if (e.hasScale) {
        t.sx = static_cast<float>(e.scale[0]) / 4096.0f;
        t.sy = static_cast<float>(e.scale[1]) / 4096.0f;
        t.sz = static_cast<float>(e.scale[2]) / 4096.0f;
    }
    t.tx = static_cast<float>(e.position[0]);
    t.ty = static_cast<float>(e.position[1]);
    t.tz = static_cast<float>(e.position[2]);
    // Only yaw is applied, as the cosine and sine of the angle that placeEntity derived.
    t.cos = std::cos(angle);
    t.sin = std::sin(angle);
    scene.rigidPropCount += 1;
    const std::int32_t n = scene.rigidPropCount;
    // Prop numbers start at 1 and carry kPropObjectBit.
    std::uint32_t objectNumber = static_cast<std::uint32_t>(n) | kPropObjectBit;
    b.ctx.model = nullptr;
    b.chargeDecode(block->length);
    parseOrlModel(b.ctx, b.section4.data(), b.section4.size(), block->offset, block->length, t, objectNumber,
                  false, fmt::format("prop{}", n));
}

void placeEntity(Build& b, const LevelScriptEntry& e) {
    Scene& scene = b.scene;
    // The second rotation component is in 4096ths of a turn, so 1024 gives pi/2.
    const float angle =
        e.hasRotation ? static_cast<float>(e.rotation[1]) * 2.0f * 3.1415927f * 0.000244140625f : 0.0f;
    // Only the first player entity sets the start, and its y, z and yaw are negated on the way in.
    if (e.isPlayer && !scene.hasPlayerStart) {
        const auto& p = e.position;  // zero when the chunk has none
        scene.playerStart = {static_cast<float>(p[0]), -static_cast<float>(p[1]), -static_cast<float>(p[2])};
        scene.playerYaw = -angle;
        scene.hasPlayerStart = true;
    }
    const std::vector<std::uint16_t> keys = assetKeys(e);
    bool noModel = false;
    // The no-model bit sits in byte 2 of the first entity-flags tag and is read only when that
    // byte exists.
    if (const LevelScriptTag* f = firstTag(e, kTagEntityFlags); f && f->value.size() > 2)
        noModel = (f->value[2] & kNoModelBit) != 0;
    std::optional<std::size_t> actorAt, clipAt;
    // actorAt is the first key whose asset has the actor role and is not a clip. clipAt is the
    // first clip asset with the clip role.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto it = b.entityAssets.find(keys[i]);
        if (it == b.entityAssets.end())
            continue;
        if (!actorAt && it->second.role == kRoleActor && it->second.assetTag != kTagClip)
            actorAt = i;
        if (!clipAt && it->second.role == kRoleClip && it->second.assetTag == kTagClip)
            clipAt = i;
    }
    // An entity with both keys and without the no-model bit becomes an actor and is never also
    // placed as a prop.
    if (actorAt && clipAt && !noModel) {
        const std::int32_t index = actorModel(b, keys, *actorAt, *clipAt);
        const ActorModel& model = scene.actorModels[static_cast<std::size_t>(index)];
        SceneActor actor;
        actor.modelIndex = static_cast<std::uint32_t>(index);
        actor.position = e.position;
        if (e.hasRotation)
            actor.angles = e.rotation;
        if (e.hasScale)
            actor.scale = e.scale;
        actor.animId = static_cast<std::int16_t>(b.defaultClips[static_cast<std::size_t>(index)]);
        // The state-selected clip replaces the default only when the model has an animation with
        // that id.
        if (auto clip = stateClip(e); clip && model.findAnimation(*clip) >= 0)
            actor.animId = *clip;
        actor.entityId = e.hasTag27 ? e.tag27 : std::int16_t{0};
        actor.kind = e.type;
        actor.player = e.isPlayer ? 1 : 0;
        actor.source = static_cast<std::uint32_t>(e.offset);
        scene.actors.push_back(actor);
        return;
    }
    // Otherwise the entity may become a rigid prop, which requires a position.
    if (e.hasPosition)
        placeProp(b, e, keys, angle);
}

}  // namespace

void placeEntities(Build& b) {
    for (const LevelScriptEntry& e : b.script.entries) {
        if (e.kind != kLevelScriptChunk)
            continue;
        if (e.type == kChunkWorld) {
            // World chunks need a model tag of at least 8 bytes, holding offset and length, and
            // are skipped otherwise.
            if (const LevelScriptTag* m = firstTag(e, kTagModel); m && m->value.size() >= 8)
                placeWorldModel(b, e, *m);
        } else if (isEntityChunk(e)) {
            placeEntity(b, e);
        }
    }
}

void buildTemplates(Build& b) {
    Scene& scene = b.scene;
    struct Wanted {
        std::uint16_t id;
        bool fixed;
    };
    std::vector<Wanted> wanted;
    // The fixed ids come first, then template ids in script order. An id of 0 or one already in
    // modelIndexById is skipped, so repeated ids decode at most once.
    for (std::uint16_t id : kFixedTemplates)
        wanted.push_back({id, true});
    std::map<std::uint16_t, const LevelScriptEntry*> chunkByTag27;  // first chunk 0x08 per tag27
    for (const LevelScriptEntry& e : b.script.entries) {
        if (!isEntityChunk(e))
            continue;
        if (e.type == kChunkActorB && e.hasTag27)
            chunkByTag27.try_emplace(static_cast<std::uint16_t>(e.tag27), &e);
        if (const LevelScriptTag* t = firstTag(e, kTagTemplate))
            if (auto id = valueU16(*t, 0))
                wanted.push_back({*id, false});
    }
    for (const Wanted& w : wanted) {
        if (w.id == 0 || scene.modelIndexById.contains(w.id))
            continue;
        // An id resolves through the first 0x08 chunk whose tag27 equals it. Without such a chunk
        // the id gets no model.
        auto chunk = chunkByTag27.find(w.id);
        if (chunk == chunkByTag27.end())
            continue;
        for (std::uint16_t key : assetKeys(*chunk->second)) {
            auto it = b.entityAssets.find(key);
            if (it == b.entityAssets.end())
                continue;
            const EntityAsset& asset = it->second;
            // Fixed ids take any asset with a model tag. Others need the template role and a
            // non-clip tag. Only the first qualifying key is decoded.
            const bool qualifies = w.fixed ? asset.assetTag == kTagModel
                                           : asset.role == kRoleTemplate && asset.assetTag != kTagClip;
            if (!qualifies)
                continue;
            // The size before emplace_back is the new model's index.
            scene.modelIndexById[w.id] = static_cast<std::int32_t>(scene.actorModels.size());
            ActorModel& model = scene.actorModels.emplace_back();
            model.id = key;
            decodeModel(b, model, asset, fmt::format("template{}", w.id));
            break;
        }
    }
}

}  // namespace tn::orl_build
