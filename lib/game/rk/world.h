#pragma once
// The second game's world: one running level with its collision tables, the
// two players, every actor, the templates, the actor programs, the shared
// script banks and the sound state. Actors, programs and models are referred
// to by address, so a world is never copied or moved.
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "data/bze.h"
#include "game/audio/world_audio.h"
#include "game/rk/actor.h"
#include "game/rk/actor_load.h"
#include "game/rk/collision.h"
#include "game/rk/emitter.h"
#include "game/rk/move.h"
#include "game/rk/part_transform.h"
#include "game/rk/probe_sweep.h"
#include "game/rk/save_data.h"
#include "game/rk/script.h"
#include "game/rk/section_ref.h"
#include "game/rk/tables.h"
#include "game/v3.h"
#include "scene/actor_model.h"
#include "scene/rk/section1.h"
#include "scene/scene.h"
#include "scene/tod.h"

namespace tn::game {

namespace rkm {
struct Body;
}

struct ZonePortal {
    std::int16_t target = 0;  // zone the portal leads to
    std::array<V3, 5> points{};
};

struct Zone {
    std::uint8_t present = 0;
    std::array<std::int16_t, 3> corner{};
    std::array<std::uint16_t, 3> size{};
    std::vector<ZonePortal> portals;
};

struct SelectorProgram {
    std::int16_t selector = 0;
    ScriptProgram program;
};

struct PointRecord {
    V3 position;
    std::array<std::int16_t, 3> angles{};
    std::int16_t width = 0, height = 0, depth = 0;  // height negative: the top is y + height
    std::int32_t flags = 0;                         // 0x1: box not rotated
    std::uint32_t bits = 0;                         // 0x1000: depth zone
    std::vector<SelectorProgram> programs;          // reverse of the chunk's order
};

struct ResourceFrame {
    std::uint16_t flags = 0, value = 0, width = 0, height = 0;
};

struct ResourceTable {
    std::int16_t kind = 0;
    std::vector<ResourceFrame> frames;  // tag-63 records
    // Trailing records of a table whose count outruns its tag value: they
    // read as all zero, so only their number is kept.
    std::uint32_t zeroFrames = 0;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> frameList;  // tag-62 {frame, ticks}
    std::vector<ScriptProgram> programs;
};

struct EmitterResource {
    std::int32_t resource = -1;
    std::uint8_t value = 0;
};

struct TextureSize {
    std::int16_t width = 0, height = 0;
};

// Commands one tick may run across all programs before the rest of the
// tick's programs answer false. Nesting is bounded by depth, but a call on
// every actor of an entity multiplies per level; real levels run a few
// thousand commands a tick, crafted ones could run 2^33.
inline constexpr std::uint64_t kScriptBudgetPerTick = 4'000'000;
inline constexpr int kMaxScriptDepth = 32;
inline constexpr std::int32_t kSlotLimitUnset = 0x40000000;

inline std::array<std::string, kRkKeyNameCount> keyNameStrings(
    const std::array<std::string_view, kRkKeyNameCount>& names) {
    std::array<std::string, kRkKeyNameCount> out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out[i] = std::string(names[i]);
    return out;
}

struct RkWorldLoad;

class RkWorld {
  public:
    // Builds the level's world: collision, sound state, actors with their
    // models, templates, programs and the load-time tables. `scene` is the
    // scene built from the same level and must outlive the world (actors
    // point at its models); `save` may be null; `language` counts in its low
    // eight bits. Throws tn::FormatError "rk world: ..." for the level's
    // faults and lets the readers' errors pass; nothing built is kept then.
    RkWorld(const BzeFile& level, const Scene* scene, const RkSaveData* save, int language);

    // A world with the construction values of every member and no level:
    // no collision, no actors beyond the two players, no programs.
    struct Blank {};
    explicit RkWorld(Blank);

    RkWorld(const RkWorld&) = delete;
    RkWorld& operator=(const RkWorld&) = delete;
    RkWorld(RkWorld&&) = delete;
    RkWorld& operator=(RkWorld&&) = delete;
    // Members go in the reverse of their declaration order: the load-time
    // tables first, the actor list front to back, players[1], players[0] and
    // the collision tables last.
    ~RkWorld();

    // During construction: the bytes an asset reference of a chunk names in
    // the section of the chunk's mode (each section decoded once). Throws
    // "rk world: section {} absent" and "rk world: asset outside its section";
    // outside construction every section counts as absent.
    ByteView assetBytes(const RkChunk& chunk, const RkTagValue& ref);

    // --- actor list (one cached order for every enumeration) ---
    // Valid until the next spawn or removal; callers that can run programs
    // or spawn while walking it walk by index and fetch it again.
    const std::vector<RkActor*>& activeActors();
    RkActor* findActor(int id);
    RkActor* findActorByKey(std::uint32_t serial);
    std::int32_t allocSlot();
    // Takes one unit of `claimCount` for the actor unless it holds one; false
    // when none is left.
    bool claimSlot(RkActor& actor);

    // --- scripts ---
    std::uint32_t runScript(RkActor& actor, const ScriptProgram& program);
    std::uint32_t runEventScript(RkActor& actor, std::uint32_t clearA, std::uint32_t clearB,
                                 std::uint32_t clearC);
    std::uint32_t execCommand(RkActor& actor, ScriptCommand& command);
    const ScriptProgram* findProgram(const RkActor& actor, std::uint16_t id) const;
    std::uint32_t runProgram(RkActor& actor, std::uint16_t id);
    // Starts a new tick's command budget.
    void resetScriptBudget() { scriptCommands_ = 0; }

    // Script nesting depth of the calling thread.
    static int scriptDepth();

    // --- actor loading (called by construction) and spawning ---
    // Placed actors of the chunk stream in order: chunks 7, 10 and 99 become
    // the players (first entity-2/3 chunk with a position) or list actors,
    // each with a slot bit; every type-8 chunk appends a set bit too.
    // Returns which players were found.
    std::array<bool, 2> loadPlacedActors(const RkSection1& section1, RkActorLoad& load);
    // Templates by the spawn-reference work list: 24, 29, 31 and every key the
    // active actors', world, clip and resource-table programs can spawn.
    void buildTemplates(RkActorLoad& load);
    // Per entity (first actor chunk of each id): its resource list and its
    // emitter resource.
    void loadEntityResources(const RkSection1& section1, RkActorLoad& load);
    // Per entity resource list: the mesh-only model of its first kind-12 resource.
    void loadKindTwelveModels(RkActorLoad& load);
    // Model variants of one actor, and of every active actor then every template.
    void loadVariants(const RkActor& actor, RkActorLoad& load);
    void loadAllVariants(RkActorLoad& load);
    // Enters at most one variant: the first kind s+13 mesh of list A with the
    // first kind s+1 pose of list B.
    void buildVariantModel(std::span<const std::uint16_t> meshList, std::span<const std::uint16_t> poseList,
                           std::uint8_t selector, RkActorLoad& load);
    // Program lists of the model's clips, from the chain's resource chunks;
    // the first registration of a clip wins.
    void loadClipPrograms(const ActorModel& model, std::span<const RkChunk* const> chain,
                          const RkResourceIndex& resources);
    // The distinct models the world built for its list actors, then its
    // templates, in first-seen order.
    std::vector<ActorModel*> actorModels() const;
    // A copy of template `key` appended to the actor list; null when the
    // template is missing, no slot is free, or ids or serials are used up.
    RkActor* spawnActor(std::uint16_t key, V3 position, std::int16_t yaw);
    // Engine entries: select the first state record with this id.
    bool setPlayerAnimation(unsigned player, std::uint16_t recordId);
    bool setActorAnimation(RkActor& actor, std::uint16_t recordId);
    // --- movement bodies (the process's body registry follows this world) ---
    // Makes the registry match this world; the mover is always registered.
    void syncBodies(RkActor* mover);
    rkm::Body& bodyFor(RkActor& actor);
    void buildBodyMatrix(const RkActor& actor, rkm::Body& body, bool attached);
    // After an actor was moved by hand: marks its proxy for a refresh.
    void markBodyMoved(RkActor& actor, V3 oldPosition, std::int16_t ax, std::int16_t ay, std::int16_t az,
                       const std::array<std::int16_t, 6>& oldBox, bool forcePosition);
    void releaseBody(RkActor& actor);
    // Changes a surface's code in the level data and in the registry's copy
    // that the movement reads.
    void setSurfaceCode(std::size_t index, std::uint32_t code);
    // Moves an actor by `step` under collision (the sweep never moves it:
    // the result's `moved` is for the caller to add); appends the actors it
    // touched to `touched`. `state` may be null (no limits).
    RkMoveResult move(RkActor& actor, const std::array<int, 3>& step, std::vector<RkActor*>& touched,
                      const RkStateRec* state, const V3& drift);
    // Slides the camera's sphere of `radius` from `start` by `displacement`
    // (replaced by the displacement reached); `actor` is registered for the
    // sweep. True when a contact was met or a body pushed the sphere.
    bool cameraSweep(RkActor& actor, V3 start, V3& displacement, std::int32_t radius, bool selector);
    // Tests the point against the particles of every emitter that touches
    // movers (emitMode 0x0400): a particle within its size + margin sets
    // 0x4000 in the actor's flagsC and raisedFlags[2] and names the emitter
    // in touchedEmitter (the highest such emitter wins).
    void testParticleContact(RkActor& actor, V3 point, std::int32_t margin);

    // Probe sweep
    // What a sphere of `radius` moving from `start` by `displacement` meets
    // first: the level polygons `permission` allows and, with its bit 0, the
    // bodies `filter` takes. `actor` is registered for the probe; with
    // `skipOwnChain` its own body and its attachment chain are left out.
    // Actors in `ignore` lose body bit 0x100 while the probe runs. On a hit
    // `displacement` becomes the displacement to it and `normal`, when given,
    // receives the normal there (1.0 = 0x4000); a body wins a tie with the
    // level.
    RkProbeResult sweepProbe(RkActor& actor, V3 start, V3& displacement, std::int32_t radius,
                             std::int32_t permission, const RkBodyFilter& filter, bool skipOwnChain,
                             std::span<RkActor* const> ignore, std::array<std::int16_t, 3>* normal = nullptr);

    // Attachment and part transforms
    // The carrier of an actor: players[0] for parentId 0, players[1] for 1,
    // else the active actor with that id; null when none.
    RkActor* carrierOf(const RkActor& actor);
    // World transform of part `part` of the actor's pose (-1: the actor
    // itself), through the carriers it hangs on (at most 64 of them). A null
    // actor gives the identity with translation 0.
    PartTransform partMatrix(const RkActor* actor, std::int32_t part);
    // The frame an attached actor hangs in (its carrier's part frame turned by
    // `attachYaw` and moved by `attachOffset`); false, `out` untouched, when
    // the actor has no existing carrier.
    bool attachedMatrix(const RkActor& actor, PartTransform& out);
    // The actor's own transform from its angles, scale and position.
    static PartTransform actorMatrix(const RkActor& actor);
    // `point` given in part `part`'s frame, taken down the part chain into the
    // actor's model space (16-bit components).
    static V3 partLocalPoint(const RkActor& actor, std::int32_t part, V3 point);
    // `point` on part `part` of the actor in world space, following at most
    // eight carriers (16-bit components).
    V3 partToWorld(const RkActor& actor, std::int32_t part, V3 point, int depth);
    // World position of the origin of part `part`.
    V3 partPoint(const RkActor& actor, std::int32_t part);
    // World position of a carried actor on `carrier`; its world yaw goes to
    // `yaw` when that is not null.
    V3 attachedPosition(const RkActor& carried, const RkActor& carrier, std::int16_t* yaw);
    void detachActor(RkActor& actor);
    void attachActor(RkActor& carrier, RkActor& carried);
    // Hangs `carried` on the carrier's `attachPartIndex`; with `keep` it
    // stays where it is in the world, else it moves to the part's origin.
    void attachAtPart(RkActor& carrier, RkActor& carried, bool keep);
    // Puts a released actor back along the line from its carrier so that it
    // does not end inside a wall; true when the probe hit something.
    bool clearReleasePath(RkActor& carrier, RkActor& released);

    // --- members, in the order the world releases them in reverse ---
    RkCollision collision;
    std::array<RkActor, 2> players{};
    std::list<RkActor> actors;
    std::int32_t slotLimit = kSlotLimitUnset;
    std::vector<bool> slotsUsed;
    std::uint16_t edgeMask = 0;
    std::uint16_t summonTicks = 50;
    std::uint8_t summonCount = 0;
    std::int32_t tickPlayer = 0;
    std::int32_t activePlayer = 0;
    V3 camPivot, camLookA, camEye, camSavedPivot, camSavedLook, camSavedEye, camVelocity, camOrbitOffset;
    std::array<std::int32_t, 12> cameraTuning{1200, 1200, 500, 20, 400, 50, 300, 300, 30, 10, 15, 400};
    std::uint32_t camFlags = 0;
    std::int32_t cameraBlend = 4096;
    V3 camBlendFrom;
    std::int32_t camOrbit = 0;
    std::int32_t camSettleTicks = 0;
    V3 camGuideDir, camGuidePoint, camBlockNormal;
    std::int32_t camLastPolygon = -1;
    std::int32_t camSplitTicks = 0;
    std::int32_t camLastPlayer = -1;
    std::uint8_t camInitialised = 0;
    std::int32_t camTargetId = -1;
    std::int32_t camStartHeight = 0;
    std::uint8_t tag22Flag = 0;
    RkVarBank varBank;
    RkSaveData save;
    std::array<std::int16_t, 4> checkpoint{};  // x, y, z, yaw
    std::int16_t lookBlock = 0;
    std::int16_t shakeSpeed = 0, shakeAmplitude = 0, shakePhase = 0, shakeOffset = 0;
    std::uint8_t engineFlag = 0;
    std::int32_t engineActorId = -1;
    std::uint16_t engineWordA = 0, engineWordB = 0;
    std::int32_t keySequencePos = 0;
    std::uint8_t hiddenMode = 0;
    std::int16_t lastPadButtons = 0;
    std::array<std::uint8_t, 11> buttonSequencePos{};
    std::array<std::uint8_t, 2> playerTimers{};
    std::array<std::int32_t, 2> idleKey{};
    std::array<std::int32_t, 2> idleKeyDefault{};
    std::uint8_t pauseBlocked = 0;
    std::int32_t gameOverCode = -1;
    std::int32_t heldActorId = -1;
    std::uint32_t cameraControl = 0;
    V3 cameraPointA, cameraPointB;
    std::uint32_t randomState = 1;
    std::int32_t stickAverage = 0;
    WorldAudio audio;
    std::array<Emitter, kRkEmitterCount> emitters{};
    std::uint64_t particlePool = kRkParticlePool;
    std::int32_t pauseValue = 0, pauseValueShown = 0;
    std::uint8_t pausedForHost = 0, musicRequest = 0, musicStreamed = 0, musicDone = 0;
    std::int32_t frameStep = 0;
    std::uint32_t tickCount = 0;
    std::array<double, 2> viewFactors{0.64, 0.48};
    V3 viewEye, viewTarget;
    std::uint8_t viewOverride = 0;
    std::array<std::string, kRkKeyNameCount> keyNamesP1 = keyNameStrings(kRkKeyNamesP1);
    std::array<std::string, kRkKeyNameCount> keyNamesP2 = keyNameStrings(kRkKeyNamesP2);
    std::int32_t summonResult = 0;
    std::set<std::string> unsupported;
    std::map<std::uint16_t, std::int16_t> frameMap;
    std::uint8_t worldZone = 0;
    std::int32_t messageResult = 0;
    std::uint16_t cameraYaw = 0, cameraPitch = 0;
    std::int16_t lookPitch = 0, lookYaw = 0;
    std::uint8_t lookState = 0;
    std::uint8_t cameraYawLatch = 0;
    std::int8_t variableScale = 0;
    std::map<std::uint16_t, RkActor> actorTemplates;
    std::map<std::uint16_t, ScriptProgram> programs;  // ids 10000 and up
    // Keyed by address for lookup only: nothing that changes the simulation
    // iterates this map, since its order would follow the allocator.
    std::map<const Tod*, std::vector<ScriptProgram>> clipPrograms;
    std::map<std::uint16_t, ResourceTable> resourceTables;
    std::map<std::uint16_t, EmitterResource> emitterResources;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::shared_ptr<ActorModel>> variantModels;
    std::map<std::uint16_t, std::int16_t> resourceKinds;
    std::map<std::uint16_t, std::vector<std::uint16_t>> entityResources;
    std::map<std::uint16_t, std::shared_ptr<ActorModel>> kindTwelveModels;
    std::vector<PointRecord> points;
    std::array<Zone, 50> zones{};
    std::vector<RkActor*> activeCache;
    V3 lastViewEye;
    const RkWorld* activeCacheOwner = nullptr;
    std::int32_t nextActorId = 2;
    std::uint32_t actorSerial = 0;
    RkActor* scriptActor = nullptr;
    std::uint16_t proxyPoolSize = 0;
    std::int32_t claimCount = 0;
    std::int16_t activeLimit = 32767, markLimit = 32767;
    std::uint64_t generation = 0;
    std::array<std::pair<std::uint8_t, std::uint8_t>, 20> messageFrameState{};  // state, preset
    std::vector<TextureSize> textureSizes;
    std::vector<std::uint8_t> messageText;
    std::int16_t queuePriority = 32000;
    std::uint8_t blinkCounter = 0;
    std::uint8_t pauseLatch = 0;
    std::uint8_t musicTimed = 1;
    std::int16_t musicTrack = -1;
    std::uint32_t musicStartTick = 0;
    std::uint8_t musicSaveByte = 0;

  private:
    // loadClipPrograms, noting the lists it entered.
    void loadClipProgramLists(const ActorModel& model, std::span<const RkChunk* const> chain,
                              const RkResourceIndex& resources,
                              std::vector<const std::vector<ScriptProgram>*>* added);

    std::uint32_t runCommands(RkActor& actor, const ScriptProgram& program);
    struct Eval {
        bool value = false;
        bool finish = false;  // a call on the actor itself ended the caller
        std::uint32_t result = 0;
    };
    Eval evalCondition(RkActor& actor, const ScriptCommand& command, bool incoming);
    Eval callProgram(RkActor& actor, const ScriptCommand& command, bool incoming);
    std::uint32_t runAction(RkActor& actor, const ScriptCommand& command);
    // Applies a transition key or step code to an actor.
    void changeState(RkActor& actor, std::uint32_t code);
    // An actor named by a selector word, null when none.
    RkActor* selectActor(RkActor& actor, std::uint32_t selector);

    std::uint64_t scriptCommands_ = 0;
    // The construction's sections and indexes while the constructor runs.
    RkWorldLoad* load_ = nullptr;
};

}  // namespace tn::game
