#pragma once
// Loading the second game's actors from section-1 chunks: filling an actor
// from its base chain, building its model from the level's resources, and
// the indexes the world's construction hands to those steps.
//
// Actor chunks (types 7, 10, 99 placed; 8 templates), tags read here
// (little-endian; a field past the value's end reads 0):
//   39 u16 entity id, u16 base id       19 class byte        15 u16 resource id (a list)
//   47 state record (48 bytes)          49 transition (12)   77..96 programs
//   11 u16 frame key   16 i16 x, y, z at 0, 4, 8   17 u16 angles   18 i16 scale at 0, 4, 8
//   22 u32 kind, move, collide flags, u16 event program, three event words
//   27 i16 box low   28 i16 box high + radius   29 turn step or swing   30 health
//   31 zone   55 five u16 params (word 0 margin)   56 byte   57 cull words   69 u16
//   97 box at u16 2..12   101 u16 save bit
// Resource chunks (type 34): 39 u16 kind, u16 id; 36 mesh asset; 37 clip asset.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "game/rk/actor.h"
#include "game/rk/script.h"
#include "game/rk/section_ref.h"
#include "scene/actor_model.h"
#include "scene/rk/section1.h"
#include "scene/scene.h"

namespace tn::game {

// Resource kinds with a fixed meaning; every other kind is a clip whose id
// is the kind.
inline constexpr std::int16_t kResourceBasePose = 1;
inline constexpr std::int16_t kResourceMeshOnly = 12;
inline constexpr std::int16_t kResourceMesh = 13;
inline constexpr std::int16_t kResourceEmitter = 23;
// A base chain holds the own chunk and at most this many bases.
inline constexpr std::size_t kMaxBaseChunks = 16;

// One type-34 resource chunk of the level.
struct RkResource {
    std::int16_t kind = 0;  // tag 39 u16 at 0
    const RkChunk* chunk = nullptr;
    RkTagValue clip;  // tag 37: animation data (asset reference)
    RkTagValue mesh;  // tag 36: mesh data (asset reference)
};

// Chunks by entity id (first chunk per id) and resources by id (last
// chunk per id), built by the world's first pass over section 1.
using RkChunkIndex = std::map<std::uint16_t, const RkChunk*>;
using RkResourceIndex = std::map<std::uint16_t, RkResource>;

// The bytes an asset reference of a chunk names, in the section the chunk's
// mode selects. Throws the world's error for an absent section or a
// reference past its section.
using RkAssetResolver = std::function<ByteView(const RkChunk& chunk, RkTagValue ref)>;

// Asset bytes that the models of one construction may decode in all. Every
// built model holds its own decoded copy, so a level that names one large
// mesh from thousands of distinct resource lists or variant pairs would
// otherwise turn a few megabytes into gigabytes; real levels stay far below.
inline constexpr std::uint64_t kActorAssetBudget = std::uint64_t{128} << 20;

// Bytes of state records, transitions and program commands that the actors
// and templates of one construction may hold in all. Each actor copies the
// records of its whole base chain; real levels need a few megabytes, while
// many small chunks sharing one long base could ask for terabytes.
inline constexpr std::uint64_t kActorRecordBudget = std::uint64_t{256} << 20;

// What actor loading reads during one construction. The indexes point into
// the parsed section 1, which outlives this record.
struct RkActorLoad {
    RkActorLoad(const Scene& s, const RkChunkIndex& placed, const RkChunkIndex& templates,
                const RkResourceIndex& res, RkAssetResolver resolver)
        : scene(s),
          placedChunks(placed),
          templateChunks(templates),
          resources(res),
          assetBytes(std::move(resolver)) {}

    const Scene& scene;
    const RkChunkIndex& placedChunks;
    const RkChunkIndex& templateChunks;
    const RkResourceIndex& resources;
    RkAssetResolver assetBytes;
    // One model per distinct resource-id list; a list that built nothing
    // maps to null so that it is not tried again.
    std::map<std::vector<std::uint16_t>, std::shared_ptr<ActorModel>> modelCache;
    // Left of kActorAssetBudget; charged before each decode.
    std::uint64_t assetBudget = kActorAssetBudget;
    // Left of kActorRecordBudget.
    std::uint64_t recordBudget = kActorRecordBudget;
    // Per entity resource list: the first resource id of each kind, built on
    // first use by the variant loader, so that each variant lookup costs a
    // map search instead of a walk over the list.
    std::map<std::uint16_t, std::map<std::uint16_t, std::uint16_t>> entityKinds;
};

// The chunks an actor draws from: its own chunk, then each base named by the
// last one's tag 39 u16 at 2 (ids above 16 looked up among placed chunks
// first, then templates). Stops at base 0, a short tag 39, an unknown id, a
// chunk already in the chain, or after kMaxBaseChunks bases.
std::vector<const RkChunk*> baseChain(const RkChunk& own, const RkChunkIndex& placed,
                                      const RkChunkIndex& templates);

// Fills an actor from its chain: class, state records, transitions,
// programs (own chunk first), resources, then the own chunk's member tags.
// World programs met on the way are emptied and refilled in `worldPrograms`
// and linked again. With a budget, the bytes of the actor's records and
// programs are taken from it; past it the load fails.
void buildActorFromChunks(RkActor& actor, std::span<const RkChunk* const> chain,
                          std::map<std::uint16_t, ScriptProgram>& worldPrograms,
                          std::uint64_t* recordBudget = nullptr);

// The own chunk's tag-15 ids in tag order (0 for a value shorter than 2 bytes).
std::vector<std::uint16_t> resourceList(const RkChunk& chunk);

// The model the level's resources make for this chunk's resource list:
// mesh, base pose and clips, with the active mods applied; cached per list.
// Empty when neither a base pose nor a clip was found.
std::shared_ptr<ActorModel> buildActorModel(const RkChunk& own, RkActorLoad& load);

// Adds the template keys a program can spawn: V commands that spawn (option
// word not negative, bit 0x800 or 0x10) and ^ commands with any of the
// options 0x20603.
void collectSpawnReferences(const ScriptProgram& program, std::set<std::uint16_t>& out);

}  // namespace tn::game
