#pragma once
// The second game's world: one running level with its collision tables, the
// two players, every actor, the templates, the actor programs, the shared
// script banks and the sound state. Actors, programs and models are referred
// to by address, so a world is never copied or moved.
#include <array>
#include <cstdint>
#include <functional>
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
#include "game/rk/camera.h"
#include "game/rk/collision.h"
#include "game/rk/effect_items.h"
#include "game/rk/emitter.h"
#include "game/rk/hud.h"
#include "game/rk/level_effect.h"
#include "game/rk/message.h"
#include "game/rk/move.h"
#include "game/rk/pad_state.h"
#include "game/rk/part_transform.h"
#include "game/rk/probe_sweep.h"
#include "game/rk/save_data.h"
#include "game/rk/script.h"
#include "game/rk/section_ref.h"
#include "game/rk/tables.h"
#include "game/rk/zones.h"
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
// Actors one tick may spawn. Real levels spawn a handful; a template whose
// program spawns itself would otherwise double every step of the same tick.
inline constexpr std::uint32_t kRkSpawnBudgetPerTick = 2048;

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
    // Charges a walk over `entries` list entries (a broadcast's or an entity
    // call's gathering) to the tick's command budget, as one command each:
    // a program that broadcasts itself would otherwise repeat that walk
    // millions of times a tick unbudgeted. False once the budget is spent.
    bool chargeScriptWalk(std::size_t entries);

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
    std::array<std::int32_t, 12> cameraTuning = kRkCameraTuning;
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
    // Called with the mover's centre at the start and the end of each contact
    // pass of a collision move, when set: the path the move took (tools and
    // tests draw or check it). Empty in play. movePassActor names the actor
    // whose move is being reported (set only while an observer is).
    std::function<void(const V3&)> movePassObserver;
    const RkActor* movePassActor = nullptr;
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

    // --- Tick, fade, V, selectors ---
    // One game tick of 1/30 s with the input of both pads. Never throws
    // anything but allocation failures.
    void tick(const PadInput& pad1, const PadInput& pad2);
    // The pause step of the tick: Start pauses (spawning the pause menu,
    // key 29) and a resume request of the menu resumes.
    void updatePause();
    // The music cue: one step per tick (scripts may run it too). `playMusic`
    // asks for a track; false when that track's cue is already running.
    void stepMusic();
    bool playMusic(std::uint8_t track);
    // Variable-bank bytes 9 (pause state) and 34 (music cue state).
    std::uint8_t pauseState() const { return varBank.get(kRkVarPauseState); }
    std::uint8_t musicState() const { return varBank.get(kRkVarMusicState); }
    // The emitter callback of the sound voices: owners 0..2 are not
    // positional (true); else the position of the actor whose id + 1 is the
    // owner, or a point far off the listener when none (false).
    bool soundPosition(int owner, std::uint16_t flags, V3& position);
    // Removes the finished actors (flagsA 0x2000) of the active list, with
    // the skip rule for slot holders; player characters are never removed.
    void removeFinished();
    // One fade step (the tick's last) and the colour to draw over the frame:
    // red in bits 0..7, green 8..15, blue 16..23, alpha 24..31.
    void updateFade();
    std::uint32_t fadeColour() const;
    // The action letter V; a non-zero result ends the calling program.
    std::uint32_t actorCommand(RkActor& actor, const ScriptCommand& command);
    // Detaches the actor and puts it at (x, y, z), each kept as 16 bits.
    void placeActor(RkActor& actor, std::int32_t x, std::int32_t y, std::int32_t z);
    // Runs program `id` on every present actor with kindFlags 0x8000 within
    // `radius` of the actor, gathered before any of them runs.
    void broadcastProgram(RkActor& actor, std::int32_t id, std::int32_t radius);
    // Whether the actor stands in the region's box.
    bool insidePointBox(const RkActor& actor, const PointRecord& region) const;
    // A burst of emitter `emitter`'s particles from the actor.
    void emitParticles(RkActor& actor, std::uint32_t options, std::uint16_t emitter);
    // An actor named by a selector word, null when none; may record the
    // player choice of selector 10 in the asking actor's flagsB.
    RkActor* selectActor(RkActor& actor, std::uint32_t selector);
    // Applies a transition key or step code; 1 when a state was entered.
    int changeState(RkActor& actor, std::uint32_t code);

    std::array<RkPadState, 2> pads{};
    std::uint8_t fadeState = 0;
    std::int16_t fadeStep = 0;
    std::int16_t fadeProgress = 0;
    std::int16_t fadeLevel = 0;
    std::array<std::uint8_t, 3> fadeRgb{};
    std::uint8_t fadeTimerSeen = 0;
    // Spawns left in this tick (reset by the tick): a template that spawns
    // itself runs in the same tick and would otherwise fill the list.
    std::uint32_t spawnBudget = kRkSpawnBudgetPerTick;

    // Script actions and conditions
    // S 118: one setting of the emitter the actor owns (emitter 0 when it
    // owns none); the low byte of `op` picks the setting, bits 0x100..0x400
    // the components and 0x800 a ramp's middle frame.
    void setupEmitter(RkActor& actor, std::uint16_t op, std::uint16_t value);
    // S 138: empties the particle lists of every emitter (-1) or of emitter
    // 1..19 and gives their particles back to the pool; anything else nothing.
    void clearEmitters(std::int16_t which);
    // S 110: the first set bit of `op` picks one change of the level effect.
    void setupLevelEffect(std::uint16_t op, std::uint16_t value);
    // Writes word `word` (0..3) of a collision surface in the level data and
    // in the registry's copy that the movement reads.
    void setSurfaceWord(std::size_t index, std::size_t word, std::uint16_t value);
    RkLevelEffect levelEffect;

    // --- Follow camera and part-attached camera ---
    // The engine's camera entry and the tick's: one follow update, then one
    // step of the shake.
    void cameraStep();
    // The follow update: target, scripted camera, look mode, framing of both
    // players, blocking and guide polygons, the sweep and the orbit.
    void updateCamera();
    // A full reset of the camera behind `target`.
    void resetCamera(const RkActor& target);
    // Puts the camera points behind `target` and nothing else.
    void placeBehind(const RkActor& target);
    // placeBehind at look height `height` (0 for a target with flagsB 0x40).
    void placeBehindAt(const RkActor& target, std::int32_t height);
    // placeBehind plus stopping all camera motion.
    void snapBehind(const RkActor& target);
    // The first-person look on both shoulder buttons of the target's pad;
    // true while it holds the camera.
    bool lookMode(RkActor& target);
    // One step of the shake: moves the look-at point sideways.
    void shakeStep();
    // Tick step 8 (not while paused): the follow update and the shake, or on
    // the first tick the reset toward player P (toward a default actor at
    // the origin when tag22Flag is set).
    void tickCamera();
    // Puts the camera on the last visible camera part of the active actors.
    void partCameraPass();
    // (end of follow camera and part-attached camera)

    // --- Player control, trigger boxes and key sequences ---
    // The control step of the tick (right after the actor pass): which pad
    // drives which player, the switch button and the summon button.
    void updatePlayerControl();
    // Calls the partner to a free spot near the controlled player. Force 0
    // applies the refusal rules (with the refusal sound); force 1 skips them
    // and widens the surface filter. True when the partner was placed.
    bool summonPartner(std::uint8_t force);
    // Engine entry: one pad or two pads. Either way the camera resets on its
    // next update.
    void setSecondPad(bool on);
    // Runs the programs of the trigger boxes the actor stands in (one per
    // box, in list order): the result of the last one that returned a
    // transition key or step code, else kNoScript.
    std::uint32_t runTriggerBoxes(RkActor& actor);
    // Engine entry: the top outline of every depth-zone box, in list order.
    std::vector<std::array<V3, 4>> triggerBoxOutlines() const;
    // Engine entry: the keyboard state, one byte per scan code (non-zero =
    // down); typing the hidden key sequence sets `hiddenMode`.
    void matchKeySequence(std::span<const char, 256> keysDown);
    // End of the actor pass: while `hiddenMode` is set, follows the first
    // pad's buttons through the hidden button sequences.
    void matchButtonSequences();
    // (end of player control, trigger boxes and key sequences)

    // --- Actor pass and zones ---
    // Once per tick before any class routine: decides for every active actor
    // whether its routine runs (`present`), whether it is drawn (flagsB 0x4),
    // whether it sleeps beyond its view distance, whether its body stays
    // solid (`marked`) and which level of detail it shows; then hides the
    // children of hidden parents and runs the button-sequence matcher.
    void actorPass();
    // Level of detail 0, 1 or 2 from the distance estimate, with 100 units
    // of hysteresis around each threshold.
    void selectLevelOfDetail(RkActor& actor, std::uint32_t distance);
    // Switches the actor to the model variant of `level`: the first mesh of
    // kind level + 13 and pose of kind level + 1 among its keys (the given
    // lists replace the actor's own first), and the first frame of the
    // variant's base pose applied to its pose nodes.
    void applyModelVariant(RkActor& actor, const std::vector<std::uint16_t>* meshKeys,
                           const std::vector<std::uint16_t>* poseKeys, std::uint8_t level);
    // The oriented-box test of an actor that straddles a frustum plane.
    bool boxInView(const RkActor& actor, const RkViewFrame& frame);
    // The first present zone (0..49) whose box, widened by 5 units on every
    // side, holds the point (components taken as 16 bits); -1 when none.
    std::int32_t findZone(const V3& point) const;
    // Rebuilds `visibleZones` from the viewer's zone through the portals.
    void zonePass();
    // The tick's zone tests: `worldZone` from the camera pivot (or the
    // active player) and the zone of player `tickPlayer`.
    void updateZones();
    std::array<VisibleZone, kVisibleZoneCount> visibleZones{};
    // (end of actor pass and zones)

    // --- Effects and shadows ---
    // The effects pass of the tick: moves the level effect's streaks and every
    // emitter's particles and rebuilds `effectItems`.
    void updateEffects();
    // A zeroed particle appended to emitter `emitter`'s list, taken from the
    // pool or, when the pool is empty, from the front of the lowest emitter
    // that holds any; null when neither has one or the index is not 0..19.
    // The pointer is valid until that list changes again.
    Particle* allocParticle(std::size_t emitter);
    // The shadow pass of the tick: fades every actor's surface shade and
    // rebuilds `shadows` (at most kRkShadowLimit).
    void collectShadows();
    // The ground point and tilt of the actor's shadow; false when no ground
    // lies within reach below it.
    bool placeShadow(RkActor& actor, ShadowPlacement& out);
    // Switches the surface shade of the actor and of everything it carries
    // on (code bit 0x80) or off.
    void markSurfaceShade(RkActor& actor, std::uint32_t code);
    std::vector<EffectItem> effectItems;
    std::vector<ShadowItem> shadows;
    // (end of effects and shadows)

    // --- Message text and text boxes ---
    // Runs message `message` for `actor` (may be null): with a priority above
    // 0 the request is queued for the tick's flush instead. Returns the
    // result flags of an opcode-24 end, else 0.
    std::int32_t runMessage(RkActor* actor, std::uint16_t message, std::int16_t priority);
    // The script commands' entry: spawns a message actor (entity 24) for the
    // message and runs it; 0 when no actor could be made.
    std::int32_t startMessage(std::uint16_t message, std::int16_t priority);
    // The routine of class 31, once a tick.
    void updateMessageActor(RkActor& actor);
    // Runs the queued requests (tick step 16, after the HUD).
    void flushMessageQueue();
    // The box layout of one run of characters while the run's box wraps.
    void layoutBoxText(MessageRun& run, std::span<const std::uint8_t> text, std::int16_t colour);
    // A line finish at the end of a run (final: opcode 17 with a value; not
    // final: opcode 24): alignment, bounds, clipping and the background.
    void finishTextLine(MessageRun& run, TextAlign align, bool final);
    // The closing of the run's box (opcode 17 with a value).
    void closeTextBox(MessageRun& run);
    std::uint8_t shownPage() const { return varBank.get(kRkVarShownPage); }
    // Appends a glyph unless the tick's list is full (then "glyph limit" goes
    // into `unsupported`); false when it was dropped.
    bool appendGlyph(const Glyph& glyph);

    std::vector<Glyph> glyphs;
    std::vector<TextBoxRect> textBoxes;
    std::vector<QueuedMessage> messageQueue;
    // (end of message text and text boxes)

    // --- Sprite actors and the HUD ---
    // The sprite player: the flag word and results of a model's clip player
    // (32 stopped, 256 ended, 512 playing or paused, 1024 no sequence).
    std::uint32_t playSpriteAnimation(RkActor& actor, std::uint16_t animation, std::uint16_t flags);
    // Shows record `frame` of the actor's sizing table: sizes its box, or
    // publishes the record's value in frameMap (kindFlags 0x20).
    void showSpriteFrame(RkActor& actor, std::uint16_t frame);
    // Class 2: a state-driven sprite actor that publishes its frames.
    void updateSpriteActor(RkActor& actor);
    // Class 4: loops through every record of its sizing table, two ticks each.
    void updateFrameCycler(RkActor& actor);

    // Engine entry: moves HUD sprite `index`; an index of 32 or more is
    // ignored.
    void setHudSprite(std::uint32_t index, std::int16_t x, std::int16_t y);
    // Shows sprite picture `sprite` in HUD sprite `index`, the part `clip`
    // names (the whole picture without one).
    void placeHudSprite(std::uint32_t index, std::uint8_t sprite, const HudClip* clip);
    // The tick's motion pass over the message frames.
    void runMessageFrames();
    // Shows `value` with the digit sprites of counter layout `layout` at
    // `anchor`.
    void drawCounter(std::uint32_t value, std::uint32_t layout, const HudMotion& anchor);
    // A counter that slides in when its value changes and away after a hold.
    void showCounter(HudMotion& element, std::uint32_t slot, std::uint32_t layout, std::uint32_t value,
                     bool changed);
    // Takes up a ring-menu request of the scripts (variable byte 4).
    void updateRing();
    void placeRingIcon(std::int32_t ringX, std::uint32_t icon, std::int16_t offset);
    // Width − 1 and height − 1 of sprite picture `sprite`; (0, 0) for a
    // number past the sprite-size list.
    HudPoint hudSpriteSize(std::uint32_t sprite) const;
    // The tick's HUD step; resetHud runs on its first call of a level.
    void updateHud();
    void resetHud();
    void updateGauge(std::uint32_t gauge, HudMotion& element, std::int32_t value);

    std::array<HudSprite, kHudSpriteCount> hudSprites{};
    std::array<HudIcon, kHudIconCount> hudIcons{};
    std::array<HudMotion, kHudElementCount> hudElements{};
    std::array<HudMotion, kMessageFrameCount> messageFrames{};
    HudMotion ring{};
    std::array<HudGauge, kHudGaugeCount> gauges{};
    std::array<HudPoint, kHudSpriteCount> hudOffsets{};
    std::array<std::int16_t, kHudCounterSlots> counterHold{};
    std::array<std::int16_t, kHudSpinCount> spinAngles{};
    std::array<std::int16_t, kHudSpinCount> spinSpeeds{};
    std::uint8_t hudMode = 0;
    std::uint8_t hudReady = 0;
    // Last shown values (-1: none yet): lives, the two collection counters
    // and the countdown clock's seconds.
    std::int16_t shownLives = 0, shownCounter1 = 0, shownCounter2 = 0, shownSeconds = 0;
    // Ticks of the current countdown second (0..29).
    std::int16_t clockTicks = 0;
    // Copy of variable byte 7 for the bookkeeping of gauge 2.
    std::uint8_t gaugeTwoLatch = 0;
    std::uint8_t shownCharacter = 255;
    std::uint8_t switchTicks = 0;
    std::uint8_t switchBlocked = 0;
    HudPoint characterOffset{-160, -104};
    // (end of sprite actors and the hud)

    // --- Class routines and state motion ---
    // The actor's class routine for one tick (the tick's routine gate calls
    // it); a class without a routine is noted once as "class<n>" in
    // `unsupported`. The result is the routine's word; nothing reads it.
    std::uint32_t runClassRoutine(RkActor& actor);
    // The routine of class 14 and of most actors: state machine, damage,
    // the state's motion, the collision move, touches, animation and the
    // state's per-tick programs. The actor's body is marked moved on every
    // way out.
    void updateGenericActor(RkActor& actor);
    // Sets flagsB 0x4 when the actor hangs (directly or through carriers) on
    // the active player; at most kTransformChainCap links are followed.
    void markRidingOnPlayer(RkActor& actor);
    // The frame the actor moves in: its carrier's part frame turned by
    // `attachYaw` when carried rigidly (zero translation), else its own
    // transform. Callers use the rotation.
    PartTransform frameMatrix(const RkActor& actor);
    // The state's motion request: turns the actor and adds the step in its
    // own axes (x side, y down, z forward) to `step`. May switch the state
    // (walk/run), then `state` points at the new current record. False when
    // the state needs a claim unit and none is left.
    bool applyStateMotion(RkActor& actor, const RkStateRec*& state, bool carried,
                          std::array<std::int32_t, 3>& step);
    // The yaw of the camera's viewing direction (not reduced to 12 bits).
    std::int32_t cameraHeading() const;
    // Engine entry: keeps the actor's yaw inside the state's camera cone;
    // stores and returns the new yaw.
    std::int16_t turnActor(RkActor& actor, const RkStateRec& state);
    // Class 0, classes 9 and 39, class 16 and class 35 (the idle program).
    void staticProp(RkActor& actor);
    void oneTimePose(RkActor& actor);
    void cameraFocus(RkActor& actor);
    void runIdleProgram(RkActor& actor);
    // An actor that the save block removed for good (collideFlags 0x4 and
    // its save bit set; bits 1512 and up are never set).
    bool removedForGood(const RkActor& actor) const;
    // Step 20 of the generic routine: the state's clip (or sprite sequence,
    // or music cue), the reference part, clip events and the pose's box.
    // Returns the play result (0x100 when the clip ended).
    std::uint32_t animateState(RkActor& actor, const RkStateRec& state);
    // (end of class routines and state motion)

    // --- Damage, pushing, carrying, platforms and projectiles ---
    // Applies the hit recorded on the actor since its last tick (health,
    // hurt or death state, riders dropped); true when the rest of the
    // actor's tick must be skipped.
    bool applyPendingDamage(RkActor& actor);
    // Touch bookkeeping between a mover and every actor its move touched:
    // contact ids, touch damage, stomp bounce, landing on top. True when the
    // mover bounced; a landing zeroes `moved`.
    bool exchangeTouches(RkActor& mover, std::span<RkActor* const> touched, std::array<int, 3>& moved);
    // The attack of the attacker's current state against the touched actors
    // and the actors near its reference part.
    void resolveAttack(RkActor& attacker, std::span<RkActor* const> touched);
    // Present actors of `kindMask` whose box lies within 125 units of
    // `point`, in active-list order, at most `limit`; never the actor itself,
    // its carrier or its riders.
    std::vector<RkActor*> actorsNearPoint(const RkActor& actor, V3 point, std::uint32_t kindMask,
                                          std::size_t limit);
    // A player character went down: the partner takes over, or both are down
    // and a life is spent (or the game is over). Returns save byte 162's
    // down bits, the partner summon's result or 0.
    int playerDown(RkActor& player);
    // Drops the actor's riders whose kindFlags have any of `riderKinds`
    // (held actors fall, their event program sees flagsB 0x80).
    void dropRiders(RkActor& actor, std::uint32_t riderKinds);

    // One step of the actor's box toward boxes[boxIndex] (at most 20 per
    // value unless it snaps) and its bounding radius.
    void stepActorBox(RkActor& actor);
    // The mover pushes `target`: `moved` is the achieved displacement (the
    // square push keeps only its part along the new facing), `step` the one
    // asked for; mode 0 a touched actor, 1 the push probe.
    void pushActor(RkActor& mover, RkActor& target, std::array<int, 3>& moved, const std::array<int, 3>& step,
                   int mode);
    // After a move: stands the mover on `ground` (attached and carried), pushes
    // it off a push-off top, or lets it go when nothing is under it.
    void settleOnActor(RkActor& mover, RkActor* ground, std::array<int, 3>& moved);
    // The point 100 units above and boxHigh.z + 100 ahead of the actor.
    V3 probePoint(const RkActor& actor) const;
    // The lowest blocking actor near `point` with a clear path to it, or null.
    RkActor* findBlockerAhead(RkActor& actor, V3 point);
    // Picks up the blocker ahead at the actor's reference part; the held
    // actor's event result or 0.
    std::uint32_t pickUp(RkActor& actor);
    // Drops or throws the actor it holds at its reference part.
    void releaseHeld(RkActor& actor);
    // Releases everything riding on `released` (depth first) as thrown, each
    // facing the carrier's yaw and put on a clear path from it.
    void releaseRiders(RkActor& released, RkActor& carrier);

    // Class routines that move their actors by fixed rules: see-saws (mode
    // 0x1 with limit 356, 0x1000 with limit params[4]) and the pendulum
    // (mode 0x10); the push block; the prop riding rigidly on its parent;
    // the projectile.
    void updateTiltingPlatform(RkActor& actor, int mode);
    void updatePushBlock(RkActor& actor);
    void updateAttachedProp(RkActor& actor);
    void updateProjectile(RkActor& actor);
    // The see-saw's tilt for one tick (riders' torque, end locks, decay).
    void tiltSeeSaw(RkActor& actor, int mode);
    // (end of damage, pushing, carrying, platforms and projectiles)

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

    // Tick helpers: one actor's routine gate, a slot given back, and the
    // removal of one finished actor (event program, children, voices, body,
    // claim unit and slot; the node is destroyed by the caller).
    void routineGate(RkActor& actor);
    void releaseSlot(RkActor& actor);
    void removeActor(RkActor& actor);
    // V's spawning, link step and the common tail of its first form; the
    // second form.
    std::uint32_t actorCommandFirst(RkActor& actor, const ScriptCommand& command);
    void actorCommandSecond(RkActor& actor, const ScriptCommand& command);
    void linkStep(RkActor& actor, RkActor& u, const ScriptCommand& command, std::uint32_t& result);
    RkActor* selectPlayer(RkActor& actor, std::uint32_t selector);
    int enterState(RkActor& actor, std::int32_t transition, std::size_t record,
                   std::uint16_t previousAnimation);
    void stateMotion(RkActor& actor, const RkStateRec& record);
    void launchMotion(RkActor& actor, const RkStateRec& record);
    void impulseMotion(RkActor& actor, const RkStateRec& record);

    // Script actions and conditions
    void actionS(RkActor& actor, const ScriptCommand& command);
    void actionU(RkActor& actor, const ScriptCommand& command);
    void actionY(RkActor& actor, const ScriptCommand& command);
    void actionCamera(RkActor& actor, const ScriptCommand& command);
    void bringOtherPlayer(RkActor& actor);
    void surfaceOperation(std::uint32_t op, std::uint32_t value, std::uint32_t selector);
    RkActor& activePlayerActor();
    RkActor& otherPlayerActor();
    // One condition's value before the force and negation flags; ] is the
    // interpreter's own.
    bool conditionValue(RkActor& actor, const ScriptCommand& command, bool incoming);
    bool testR(RkActor& actor, const ScriptCommand& command);
    bool testT(RkActor& actor, const ScriptCommand& command);
    bool testW(RkActor& actor, const ScriptCommand& command);
    bool targetTest(RkActor& actor, RkActor& target, std::uint32_t f, std::int32_t a, std::int32_t c);
    bool lineOfSight(RkActor& actor, RkActor& target, std::int32_t radius);
    bool choosePlayer(RkActor& actor, std::uint32_t s, std::int32_t a);
    bool testX(RkActor& actor, const ScriptCommand& command);
    bool spawnAtFrame(RkActor& actor, const ScriptCommand& command);
    void aimSpawned(RkActor& actor, RkActor& spawned);
    bool soundAtFrame(RkActor& actor, const ScriptCommand& command);

    std::uint64_t scriptCommands_ = 0;
    // The construction's sections and indexes while the constructor runs.
    RkWorldLoad* load_ = nullptr;
};

}  // namespace tn::game
