// Actor loading during construction: base chains, filling actors from their
// chunks, and the models built from the level's resources.
#include "game/rk/actor_load.h"

#include <fmt/format.h>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "data/error.h"
#include "game/rk/actor_flags.h"
#include "game/rk/program_collect.h"
#include "game/rk/tag_fields.h"
#include "game/rk/world.h"
#include "mods/model_swaps.h"
#include "scene/rk/actor_mesh.h"
#include "scene/rk/packed_tod.h"

namespace tn::game {

namespace {

constexpr std::uint8_t kTagFrameKey = 11;
constexpr std::uint8_t kTagResource = 15;
constexpr std::uint8_t kTagPosition = 16;
constexpr std::uint8_t kTagAngles = 17;
constexpr std::uint8_t kTagScale = 18;
constexpr std::uint8_t kTagClass = 19;
constexpr std::uint8_t kTagFlags = 22;
constexpr std::uint8_t kTagBoxLow = 27;
constexpr std::uint8_t kTagBoxHigh = 28;
constexpr std::uint8_t kTagTurn = 29;
constexpr std::uint8_t kTagHealth = 30;
constexpr std::uint8_t kTagZone = 31;
constexpr std::uint8_t kTagMeshAsset = 36;
constexpr std::uint8_t kTagClipAsset = 37;
constexpr std::uint8_t kTagEntity = 39;
constexpr std::uint8_t kTagParams = 55;
constexpr std::uint8_t kTagShade = 56;
constexpr std::uint8_t kTagCull = 57;
constexpr std::uint8_t kTagTable = 63;
constexpr std::uint8_t kTagShadow = 69;
constexpr std::uint8_t kTagBox = 97;
constexpr std::uint8_t kTagSaveBit = 101;

// Class-16 actors take state records and transitions from their own chunk only.
constexpr std::uint16_t kClassOwnStatesOnly = 16;
// Base ids above this are looked up among placed chunks before templates.
constexpr std::uint16_t kPlacedBaseAbove = 16;
// Templates every level may spawn whether or not a program names them.
constexpr std::array<std::uint16_t, 3> kAlwaysTemplates{24, 29, 31};
// V commands: a negative option word is the second form (variants, ...).
constexpr std::uint32_t kSpawnOptions = 0x810;
constexpr std::uint32_t kVariantOptions = 0x80020000;
// ^ commands that can spawn.
constexpr std::uint32_t kFrameSpawnOptions = 0x20603;
// Level-of-detail variants of an actor.
constexpr int kVariantSelectors = 3;

bool usesTurnStep(std::uint16_t actorClass) {
    return actorClass == 0 || actorClass == 5 || actorClass == 14 || actorClass == 30;
}

std::int16_t low16(std::int32_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)));
}

// The asset bytes a resource's tag names, charged against the load's budget
// before any decoding: a crafted level can ask for the same large mesh from
// thousands of distinct resource lists or variant pairs, and every model
// holds its own decoded copy.
ByteView chargedAsset(RkActorLoad& load, const RkChunk& chunk, RkTagValue ref) {
    const ByteView b = load.assetBytes(chunk, ref);
    if (b.size > load.assetBudget) {
        throw FormatError(fmt::format("rk world: actor models need more than {} MiB of asset data",
                                      kActorAssetBudget >> 20));
    }
    load.assetBudget -= b.size;
    return b;
}

ActorModel meshOf(RkActorLoad& load, const RkResource& r) {
    const ByteView b = chargedAsset(load, *r.chunk, r.mesh);
    return buildRkActorMesh(load.scene, b.data, b.size);
}

Tod clipOf(RkActorLoad& load, const RkResource& r) {
    const ByteView b = chargedAsset(load, *r.chunk, r.clip);
    return parsePackedTod(b.data, b.size);
}

void takeMesh(ActorModel& model, ActorModel&& mesh) {
    model.objects = std::move(mesh.objects);
    model.meshes = std::move(mesh.meshes);
    model.pointSlots = mesh.pointSlots;
}

const RkResource* resourceOf(const RkResourceIndex& resources, std::uint16_t id) {
    auto it = resources.find(id);
    return it == resources.end() ? nullptr : &it->second;
}

bool kindIs(const RkResource* r, unsigned kind) {
    return r != nullptr && static_cast<std::uint16_t>(r->kind) == static_cast<std::uint16_t>(kind);
}

// Applies one of the own chunk's member tags (see the header's table).
void applyMemberTag(RkActor& a, const RkTag& t) {
    const auto v = tagBytes(t);
    switch (t.tag) {
        case kTagFrameKey:
            a.frameKey = tagU16OrZero(v, 0);
            break;
        case kTagPosition:
            // Each coordinate is the low half of a 32-bit slot.
            a.position = V3{tagI16OrZero(v, 0), tagI16OrZero(v, 4), tagI16OrZero(v, 8)};
            a.homePosition = a.position;
            break;
        case kTagAngles:
            a.angles = {tagI16OrZero(v, 0), tagI16OrZero(v, 2), tagI16OrZero(v, 4)};
            a.targetYaw = a.angles[1];
            break;
        case kTagScale:
            a.scale = {tagI16OrZero(v, 0), tagI16OrZero(v, 4), tagI16OrZero(v, 8)};
            break;
        case kTagFlags:
            a.kindFlags = tagU32HalvesOrZero(v, 0);
            a.moveFlags = tagU32HalvesOrZero(v, 4);
            a.collideFlags = tagU32HalvesOrZero(v, 8);
            a.eventProgram = tagU16OrZero(v, 12);
            a.eventWords = {tagU32HalvesOrZero(v, 16), tagU32HalvesOrZero(v, 20), tagU32HalvesOrZero(v, 24)};
            break;
        case kTagBoxLow:
            a.boxLow = {tagI16OrZero(v, 0), tagI16OrZero(v, 2), tagI16OrZero(v, 4)};
            break;
        case kTagBoxHigh:
            a.boxHigh = {tagI16OrZero(v, 0), tagI16OrZero(v, 2), tagI16OrZero(v, 4)};
            a.radius = tagI16OrZero(v, 6);
            break;
        case kTagTurn:
            if (usesTurnStep(a.actorClass))
                a.turnStep = tagI16OrZero(v, 0);
            else
                a.swingAmplitude = tagI16OrZero(v, 0);
            break;
        case kTagHealth:
            a.health = tagI16OrZero(v, 0);
            break;
        case kTagZone:
            a.zone = tagU8OrZero(v, 0);
            break;
        case kTagParams: {
            for (std::size_t k = 0; k < a.params.size(); ++k)
                a.params[k] = tagI16OrZero(v, 2 * k);
            a.weight = a.params[1];
            // The margin widens the box in x and z; y stays.
            const std::int32_t m = a.params[0];
            a.boxLow[0] = low16(a.boxLow[0] - m);
            a.boxLow[2] = low16(a.boxLow[2] - m);
            a.boxHigh[0] = low16(a.boxHigh[0] + m);
            a.boxHigh[2] = low16(a.boxHigh[2] + m);
            a.radius = low16(a.radius + m);
            break;
        }
        case kTagShade:
            a.tag56 = static_cast<std::uint8_t>(tagU8OrZero(v, 0) + 16);
            break;
        case kTagCull:
            a.cullFlags = tagU16OrZero(v, 0);
            a.viewDistance = tagU16OrZero(v, 2);
            a.visibilityProgram = tagU16OrZero(v, 4);
            a.lodNear = tagU8OrZero(v, 8);
            a.lodFar = tagU8OrZero(v, 10);
            break;
        case kTagShadow:
            a.tag69 = tagU16OrZero(v, 0);
            break;
        case kTagBox: {
            // Bytes 0..1 are not read; the margin in force widens x and z.
            const std::int32_t m = a.params[0];
            RkBox box;
            box.low = {low16(tagI16OrZero(v, 2) - m), tagI16OrZero(v, 4), low16(tagI16OrZero(v, 6) - m)};
            box.high = {low16(tagI16OrZero(v, 8) + m), tagI16OrZero(v, 10), low16(tagI16OrZero(v, 12) + m)};
            a.boxes.push_back(box);
            break;
        }
        case kTagSaveBit:
            a.saveBit = tagU16OrZero(v, 0);
            break;
        default:
            break;
    }
}

// Ids of the records an actor holds, so that each record of a long chain is
// checked in constant time.
struct SeenIds {
    std::unordered_set<std::uint16_t> states, transitions;
};

// Appends the chunk's state records and transitions, the first per id or key winning.
void takeStates(RkActor& a, const RkChunk& chunk, SeenIds& seen) {
    for (const RkTag& t : chunk.tags) {
        if (t.tag == kTagStateRecord) {
            const RkStateRec r = readStateRecord(tagBytes(t));
            if (seen.states.insert(r.id).second)
                a.states.push_back(r);
        } else if (t.tag == kTagTransition) {
            const StateTransition r = readTransition(tagBytes(t));
            if (seen.transitions.insert(r.key).second)
                a.transitions.push_back(r);
        }
    }
}

// Bytes an actor's copied records and programs take.
std::uint64_t recordBytes(const RkActor& a) {
    std::uint64_t n = a.states.size() * sizeof(RkStateRec) + a.transitions.size() * sizeof(StateTransition);
    for (const auto& [id, p] : a.programs)
        n += p.commands.size() * sizeof(ScriptCommand);
    return n;
}

// World program ids the chunk opens.
void worldIdsOpened(const RkChunk& chunk, std::vector<std::uint16_t>& out) {
    for (const RkTag& t : chunk.tags) {
        if (t.tag != kTagProgram)
            continue;
        const std::uint16_t id = tagU16OrZero(tagBytes(t), 0);
        if (id >= kFirstWorldProgram)
            out.push_back(id);
    }
}

void addReferences(const std::map<std::uint16_t, ScriptProgram>& programs, std::set<std::uint16_t>& out) {
    for (const auto& [id, p] : programs)
        collectSpawnReferences(p, out);
}

void addReferences(const std::vector<ScriptProgram>& programs, std::set<std::uint16_t>& out) {
    for (const ScriptProgram& p : programs)
        collectSpawnReferences(p, out);
}

}  // namespace

std::vector<const RkChunk*> baseChain(const RkChunk& own, const RkChunkIndex& placed,
                                      const RkChunkIndex& templates) {
    std::vector<const RkChunk*> chain{&own};
    while (chain.size() < kMaxBaseChunks + 1) {
        const auto id = tagBytes(chain.back()->findTag(kTagEntity));
        if (id.size() < 4)
            break;
        const std::uint16_t base = tagU16OrZero(id, 2);
        if (base == 0)
            break;
        const RkChunk* next = nullptr;
        if (base > kPlacedBaseAbove) {
            if (auto it = placed.find(base); it != placed.end())
                next = it->second;
        }
        if (next == nullptr) {
            if (auto it = templates.find(base); it != templates.end())
                next = it->second;
        }
        if (next == nullptr || std::find(chain.begin(), chain.end(), next) != chain.end())
            break;
        chain.push_back(next);
    }
    return chain;
}

void buildActorFromChunks(RkActor& actor, std::span<const RkChunk* const> chain,
                          std::map<std::uint16_t, ScriptProgram>& worldPrograms,
                          std::uint64_t* recordBudget) {
    if (chain.empty())
        return;
    const RkChunk& own = *chain.front();
    if (const RkTagValue c = own.findTag(kTagClass); c.present())
        actor.actorClass = tagU8OrZero(tagBytes(c), 0);

    bool resourcesTaken = false;
    std::vector<std::uint16_t> worldFilled;
    SeenIds seen;
    for (const RkStateRec& r : actor.states)
        seen.states.insert(r.id);
    for (const StateTransition& r : actor.transitions)
        seen.transitions.insert(r.key);
    for (const RkChunk* chunk : chain) {
        if (chunk == &own || actor.actorClass != kClassOwnStatesOnly)
            takeStates(actor, *chunk, seen);
        std::map<std::uint16_t, ScriptProgram> perChunk;
        collectPrograms(*chunk, &perChunk, worldPrograms);
        worldIdsOpened(*chunk, worldFilled);
        if (actor.initialProgram < 0) {
            for (const RkTag& t : chunk->tags) {
                if (t.tag != kTagProgram)
                    continue;
                const std::uint16_t id = tagU16OrZero(tagBytes(t), 0);
                if (id < kFirstWorldProgram) {
                    actor.initialProgram = id;
                    break;
                }
            }
        }
        // The own chunk's programs before its bases': only free ids are taken.
        actor.programs.merge(perChunk);
        if (!resourcesTaken) {
            std::vector<std::uint16_t> list = resourceList(*chunk);
            if (!list.empty()) {
                actor.resources = std::move(list);
                resourcesTaken = true;
            }
        }
    }
    for (auto& [id, p] : actor.programs)
        linkScriptJumps(p);
    // World programs that this chain emptied and refilled are linked again,
    // so that every program in the world's map is linked whichever step
    // filled it last.
    for (std::uint16_t id : worldFilled) {
        if (auto it = worldPrograms.find(id); it != worldPrograms.end())
            linkScriptJumps(it->second);
    }
    for (const RkTag& t : own.tags)
        applyMemberTag(actor, t);
    // One actor holds at most its chain's records (17 chunks), but thousands
    // of actors can share one long chain: the total is bounded instead.
    if (recordBudget != nullptr) {
        const std::uint64_t n = recordBytes(actor);
        if (n > *recordBudget) {
            throw FormatError(fmt::format("rk world: actors need more than {} MiB of states and programs",
                                          kActorRecordBudget >> 20));
        }
        *recordBudget -= n;
    }
}

std::vector<std::uint16_t> resourceList(const RkChunk& chunk) {
    std::vector<std::uint16_t> out;
    for (const RkTag& t : chunk.tags) {
        if (t.tag == kTagResource)
            out.push_back(tagU16OrZero(tagBytes(t), 0));
    }
    return out;
}

std::shared_ptr<ActorModel> buildActorModel(const RkChunk& own, RkActorLoad& load) {
    std::vector<std::uint16_t> list = resourceList(own);
    if (auto it = load.modelCache.find(list); it != load.modelCache.end())
        return it->second;
    auto model = std::make_shared<ActorModel>();
    bool hasMesh = false;
    bool hasPose = false;
    bool hasClip = false;
    for (const std::uint16_t id : list) {
        const RkResource* r = resourceOf(load.resources, id);
        if (r == nullptr)
            continue;
        bool asClip = r->clip.present();
        if (r->kind == kResourceMesh && r->mesh.present() && !hasMesh) {
            takeMesh(*model, meshOf(load, *r));
            model->id = id;
            hasMesh = true;
        } else if (r->kind == kResourceBasePose) {
            // The first base pose counts; later ones are not clips either.
            if (asClip && !hasPose) {
                model->basePose = clipOf(load, *r);
                model->basePoseId = id;
                hasPose = true;
            }
            asClip = false;
        }
        const auto clipId = static_cast<std::uint16_t>(r->kind);
        if (asClip && model->findAnimation(clipId) < 0) {
            model->animations.push_back(Animation{clipId, clipOf(load, *r)});
            hasClip = true;
        }
    }
    std::shared_ptr<ActorModel> result;
    if (hasPose || hasClip) {
        mods::applyModsToModel(load.scene, *model);
        result = std::move(model);
    }
    load.modelCache.emplace(std::move(list), result);
    return result;
}

void collectSpawnReferences(const ScriptProgram& program, std::set<std::uint16_t>& out) {
    for (const ScriptCommand& c : program.commands) {
        if (c.letter == 'V') {
            const std::uint32_t options = c.u32At(0);
            if ((options & 0x80000000u) == 0 && (options & kSpawnOptions) != 0)
                out.insert(c.u16At(12));
        } else if (c.letter == '^') {
            if ((c.u32At(4) & kFrameSpawnOptions) != 0)
                out.insert(c.u16At(8));
        }
    }
}

std::array<bool, 2> RkWorld::loadPlacedActors(const RkSection1& section1, RkActorLoad& load) {
    // The scene's model for a chunk: the last scene actor placed from it
    // whose model index is valid.
    std::unordered_map<std::uint32_t, std::uint32_t> sceneModelOf;
    for (const SceneActor& sa : load.scene.actors) {
        if (sa.modelIndex < load.scene.actorModels.size())
            sceneModelOf[sa.source] = sa.modelIndex;
    }
    std::array<bool, 2> found{};
    for (const RkChunk& chunk : section1.chunks) {
        if (chunk.type == kRkChunkTemplate) {
            slotsUsed.push_back(true);
            continue;
        }
        if (!rkIsPlacedEntity(chunk.type))
            continue;
        const std::uint16_t entity = tagU16OrZero(tagBytes(chunk.findTag(kTagEntity)), 0);
        RkActor* a = nullptr;
        if ((entity == 2 || entity == 3) && chunk.findTag(kTagPosition).present() && !found[entity - 2]) {
            found[entity - 2] = true;
            a = &players[entity - 2];
            a->id = entity - 2;
        } else {
            a = &actors.emplace_back();
            a->id = nextActorId++;
        }
        a->entityId = static_cast<std::int16_t>(entity);
        a->serial = actorSerial++;
        a->chunkOffset = static_cast<std::int32_t>(chunk.offset);
        const std::vector<const RkChunk*> chain = baseChain(chunk, load.placedChunks, load.templateChunks);
        buildActorFromChunks(*a, chain, programs, &load.recordBudget);
        a->slot = static_cast<std::int32_t>(slotsUsed.size());
        slotsUsed.push_back(true);

        if (auto it = sceneModelOf.find(chunk.offset); it != sceneModelOf.end()) {
            a->model = &load.scene.actorModels[it->second];
        } else {
            a->ownModel = buildActorModel(chunk, load);
            a->model = a->ownModel.get();
        }
        if (a->model != nullptr)
            loadClipPrograms(*a->model, chain, load.resources);
    }
    activeCacheOwner = nullptr;
    return found;
}

void RkWorld::buildTemplates(RkActorLoad& load) {
    std::set<std::uint16_t> pending(kAlwaysTemplates.begin(), kAlwaysTemplates.end());
    // Walked by index: nothing here spawns, but the list is fetched once.
    for (const RkActor* a : activeActors())
        addReferences(a->programs, pending);
    addReferences(programs, pending);
    // The order of these maps does not matter: references only gather into a set.
    for (const auto& [clip, list] : clipPrograms)
        addReferences(list, pending);
    for (const auto& [id, table] : resourceTables)
        addReferences(table.programs, pending);

    std::vector<bool> handled(0x10000, false);
    while (!pending.empty()) {
        const std::uint16_t key = *pending.begin();
        pending.erase(pending.begin());
        if (handled[key])
            continue;
        handled[key] = true;
        auto chunkIt = load.templateChunks.find(key);
        if (chunkIt == load.templateChunks.end())
            continue;
        const RkChunk& chunk = *chunkIt->second;
        RkActor t;
        t.entityId = static_cast<std::int16_t>(key);
        t.id = 0;
        t.serial = 0;
        t.slot = -1;
        t.chunkOffset = 0;
        const std::vector<const RkChunk*> chain = baseChain(chunk, load.placedChunks, load.templateChunks);
        buildActorFromChunks(t, chain, programs, &load.recordBudget);
        t.ownModel = buildActorModel(chunk, load);
        t.model = t.ownModel.get();
        std::vector<const std::vector<ScriptProgram>*> added;
        if (t.model != nullptr)
            loadClipProgramLists(*t.model, chain, load.resources, &added);
        addReferences(t.programs, pending);
        // Clip lists entered before were gathered already and resource
        // tables do not change here: only the lists this template added are new.
        for (const auto* list : added)
            addReferences(*list, pending);
        actorTemplates.try_emplace(key, std::move(t));
    }
}

void RkWorld::loadEntityResources(const RkSection1& section1, RkActorLoad& load) {
    for (const RkChunk& chunk : section1.chunks) {
        if (!rkIsLinkSource(chunk.type))
            continue;
        const RkTagValue id = chunk.findTag(kTagEntity);
        if (!id.present())
            continue;
        const std::uint16_t entity = tagU16OrZero(tagBytes(id), 0);
        if (entityResources.contains(entity))
            continue;
        std::vector<std::uint16_t> list;
        for (const RkChunk* c : baseChain(chunk, load.placedChunks, load.templateChunks)) {
            list = resourceList(*c);
            if (!list.empty())
                break;
        }
        EmitterResource& emitter = emitterResources.try_emplace(entity).first->second;
        for (const std::uint16_t r : list) {
            const RkResource* res = resourceOf(load.resources, r);
            if (!kindIs(res, kResourceEmitter))
                continue;
            const RkTagValue table = res->chunk->findTag(kTagTable);
            if (!table.present())
                continue;
            // The emitter's value is a byte at the table's own offset + 14.
            const ByteView b = load.assetBytes(*res->chunk, table);
            std::uint8_t value = 0;
            if (b.size >= 8) {
                const std::uint64_t at =
                    std::uint64_t{tagU32HalvesOrZero({b.data, static_cast<std::size_t>(b.size)}, 4)} + 14;
                if (at < b.size)
                    value = b.data[at];
            }
            emitter = {r, value};
            break;
        }
        entityResources.emplace(entity, std::move(list));
    }
}

void RkWorld::loadKindTwelveModels(RkActorLoad& load) {
    // Entities that name the same resource share one model: the mesh-only
    // model depends on nothing but the resource.
    std::map<std::uint16_t, std::shared_ptr<ActorModel>> byResource;
    for (const auto& [entity, list] : entityResources) {
        for (const std::uint16_t id : list) {
            const RkResource* r = resourceOf(load.resources, id);
            if (!kindIs(r, kResourceMeshOnly))
                continue;
            if (r->mesh.present()) {
                auto& shared = byResource[id];
                if (shared == nullptr)
                    shared = std::make_shared<ActorModel>(meshOf(load, *r));
                kindTwelveModels[entity] = shared;
            }
            break;
        }
    }
}

namespace {

// The first resource id of each kind in a list (kinds compared as 16 bits).
using KindIndex = std::map<std::uint16_t, std::uint16_t>;

KindIndex kindIndex(std::span<const std::uint16_t> list, const RkResourceIndex& resources) {
    KindIndex out;
    for (const std::uint16_t id : list) {
        if (const RkResource* r = resourceOf(resources, id))
            out.try_emplace(static_cast<std::uint16_t>(r->kind), id);
    }
    return out;
}

// Enters the variant of the first kind s+13 mesh of list A and the first
// kind s+1 pose of list B, unless there is one for that pair already.
void enterVariant(RkWorld& w, const KindIndex& meshes, const KindIndex& poses, std::uint8_t selector,
                  RkActorLoad& load) {
    const auto poseIt = poses.find(static_cast<std::uint16_t>(selector + 1u));
    const auto meshIt = meshes.find(static_cast<std::uint16_t>(selector + 13u));
    // The first pose of the kind ends the step whether or not a model is made.
    if (poseIt == poses.end() || meshIt == meshes.end())
        return;
    const std::uint16_t meshId = meshIt->second;
    const std::uint16_t poseId = poseIt->second;
    const RkResource& mesh = *resourceOf(load.resources, meshId);
    const RkResource& pose = *resourceOf(load.resources, poseId);
    if (!mesh.mesh.present() || !pose.clip.present() || w.variantModels.contains({meshId, poseId}))
        return;
    auto model = std::make_shared<ActorModel>(meshOf(load, mesh));
    model->basePose = clipOf(load, pose);
    model->id = meshId;
    model->basePoseId = poseId;
    mods::applyModsToModel(load.scene, *model);
    w.variantModels.emplace(std::pair{meshId, poseId}, std::move(model));
}

}  // namespace

void RkWorld::buildVariantModel(std::span<const std::uint16_t> meshList,
                                std::span<const std::uint16_t> poseList, std::uint8_t selector,
                                RkActorLoad& load) {
    enterVariant(*this, kindIndex(meshList, load.resources), kindIndex(poseList, load.resources), selector,
                 load);
}

void RkWorld::loadVariants(const RkActor& actor, RkActorLoad& load) {
    const KindIndex own = kindIndex(actor.resources, load.resources);
    if ((actor.cullFlags & kRkCullLevelOfDetail) != 0) {
        for (int s = 0; s < kVariantSelectors; ++s)
            enterVariant(*this, own, own, static_cast<std::uint8_t>(s), load);
    }
    // A word that names an entity with a resource list selects that list,
    // else the actor's own.
    auto indexOf = [&](std::uint32_t word) -> const KindIndex& {
        if (word == 0)
            return own;
        const auto entity = static_cast<std::uint16_t>(word);
        auto list = entityResources.find(entity);
        if (list == entityResources.end())
            return own;
        auto cached = load.entityKinds.find(entity);
        if (cached == load.entityKinds.end())
            cached = load.entityKinds.emplace(entity, kindIndex(list->second, load.resources)).first;
        return cached->second;
    };
    for (const auto& [id, program] : actor.programs) {
        for (const ScriptCommand& c : program.commands) {
            if (c.letter != 'V' || (c.u32At(0) & kVariantOptions) != kVariantOptions)
                continue;
            const KindIndex& a = indexOf(c.u32At(4));
            const KindIndex& b = indexOf(c.u32At(8));
            enterVariant(*this, a, b, c.u8At(12), load);
            for (int s = 0; s < kVariantSelectors; ++s)
                enterVariant(*this, a, b, static_cast<std::uint8_t>(s), load);
        }
    }
}

void RkWorld::loadAllVariants(RkActorLoad& load) {
    // Nothing here spawns or removes actors, so the list stays valid; it is
    // still walked by index, as every caller that runs world code must.
    for (std::size_t i = 0; i < activeActors().size(); ++i)
        loadVariants(*activeActors()[i], load);
    for (const auto& [key, t] : actorTemplates)
        loadVariants(t, load);
}

void RkWorld::loadClipPrograms(const ActorModel& model, std::span<const RkChunk* const> chain,
                               const RkResourceIndex& resources) {
    loadClipProgramLists(model, chain, resources, nullptr);
}

void RkWorld::loadClipProgramLists(const ActorModel& model, std::span<const RkChunk* const> chain,
                                   const RkResourceIndex& resources,
                                   std::vector<const std::vector<ScriptProgram>*>* added) {
    // For each clip id, the first resource of the chain's tag-15 ids (chunks
    // in chain order, tags in chunk order) of that kind with a clip asset.
    std::map<std::uint16_t, const RkResource*> firstOfKind;
    for (const RkChunk* chunk : chain) {
        for (const RkTag& t : chunk->tags) {
            if (t.tag != kTagResource)
                continue;
            const RkResource* r = resourceOf(resources, tagU16OrZero(tagBytes(t), 0));
            if (r != nullptr && r->clip.present())
                firstOfKind.try_emplace(static_cast<std::uint16_t>(r->kind), r);
        }
    }
    for (const Animation& clip : model.animations) {
        if (clipPrograms.contains(&clip.tod))
            continue;
        auto it = firstOfKind.find(clip.id);
        if (it == firstOfKind.end())
            continue;
        std::vector<ScriptProgram> list = collectProgramList(*it->second->chunk);
        if (list.empty())
            continue;
        auto entered = clipPrograms.emplace(&clip.tod, std::move(list)).first;
        if (added != nullptr)
            added->push_back(&entered->second);
    }
}

}  // namespace tn::game
