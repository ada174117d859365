#pragma once
// The first game's world: built from a level container (and optionally the
// level's scene), advanced one tick per call from one pad's input. The host
// reads the outputs between ticks (camera, HUD slots, fade, glyph runs,
// script events, music requests and cue span, the sound command queue) and
// sets the fields its options change.
//
// Members are declared in the order the world record keeps them; every index
// the record stores (actor links, camera focus and lock, the grab candidate,
// the carrier) may name a slot that was freed since, and is checked against
// the actor vector and its `free` byte before use.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/bze.h"
#include "game/audio/world_audio.h"
#include "game/orl/actor.h"
#include "game/orl/camera.h"
#include "game/orl/cue_lengths.h"
#include "game/orl/draw_item.h"
#include "game/orl/font.h"
#include "game/orl/heightfield.h"
#include "game/orl/outputs.h"
#include "game/orl/pad.h"
#include "game/orl/records.h"
#include "game/pad_input.h"
#include "game/v3.h"
#include "scene/actor_model.h"
#include "scene/scene.h"

namespace tn::game {

inline constexpr std::size_t kOrlCounters = 256;
inline constexpr std::size_t kOrlHudSlots = 47;
inline constexpr std::size_t kOrlMenuCounters = 21;
inline constexpr std::size_t kOrlLanguages = 6;

// Level counters with a meaning of their own.
inline constexpr std::size_t kOrlMenuStateCounter = 12;   // levelCounters[12]
inline constexpr std::size_t kOrlCueStateCounter = 23;    // levelCounters[23]
inline constexpr std::size_t kOrlReplayCounter = 15;      // counters[15]
inline constexpr std::size_t kOrlTransitionCounter = 54;  // counters[54]

// The world step keeps this many free actor records beyond the actors in use,
// growing the reserve by kOrlActorGrowth at a time.
inline constexpr std::size_t kOrlActorHeadroom = 256;
inline constexpr std::size_t kOrlActorGrowth = 512;
// A level whose templates spawn themselves would otherwise grow the table by
// 512 records a tick for ever; spawns that would pass this many actors fail.
inline constexpr std::size_t kOrlMaxActors = 8192;
// Link chains (an actor hanging on an actor hanging on ...) come from level
// data and may loop; a chain longer than this is treated as having no parent.
inline constexpr int kOrlMaxLinkDepth = 64;
// Actors spawned during a tick are updated in that tick, and so are the actors
// they spawn, for this many generations of spawns.
inline constexpr int kOrlSpawnGenerations = 8;

// The result of nodePosition / nodePoint.
struct OrlNodePoint {
    V3 point{};
    bool valid = false;
};

// One 8-byte level-script item: condition opcode, A, B, action opcode, then
// X and Y as little-endian u16 (bytes 4-5 and 6-7).
using OrlScriptItem = std::array<std::uint8_t, 8>;

struct OrlCueSpan {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    bool valid = false;
};

class OrlWorld {
  public:
    // Throws tn::FormatError "OrlWorld: ..." (or the reader's message) for a
    // level that lacks what the world needs.
    OrlWorld(const BzeFile& level, const Scene* scene, unsigned language);
    OrlWorld(const OrlWorld&) = delete;
    OrlWorld& operator=(const OrlWorld&) = delete;
    ~OrlWorld() = default;

    std::uint8_t language = 0;
    Heightfield heightfield;
    std::vector<OrlPlayerState> playerStates;
    std::vector<OrlPlayerStep> playerSteps;
    std::vector<std::uint8_t> playerStepBytes;
    std::vector<OrlPlayerMove> playerMoves;
    std::vector<OrlTrigger> triggers;
    std::vector<OrlTemplate> templates;
    std::vector<OrlActor> actors;
    OrlPlayer player;
    OrlCamera camera;
    std::vector<ZoneVisibility> visibleZones;
    std::uint8_t visibleZonesValid = 0;
    std::vector<std::uint16_t> scriptEvents;
    PadLatch padLatch;
    std::uint8_t jumpBuffer = 0, jumpBufferLeft = 0, jumpHeldLast = 0;
    std::array<std::uint8_t, kOrlCounters> counters{};
    std::array<std::uint8_t, kOrlCounters> levelCounters{};
    std::uint32_t tickCount = 0;
    std::map<std::uint16_t, std::uint16_t> textureFrames;
    double viewHalfWidth = 256.0;
    std::int32_t exitRequest = -1;
    WorldAudio audio;
    std::set<std::string> unsupported;
    std::uint32_t rngSeed = 1;
    std::int32_t playMode = -1;
    std::array<OrlHudSlot, kOrlHudSlots> hudSlots{};
    std::uint8_t fadeKind = 0;
    std::int16_t fadeSpeed = 0, fadeProgress = 0, fadeLevel = 0;
    std::array<std::uint8_t, 3> fadeRgb{};
    std::uint8_t transitionCopy = 0;
    std::uint32_t optionMask = 0;
    std::uint8_t scriptFlag = 0;
    std::vector<OrlMusicZone> musicZones;
    std::uint8_t musicRequest = 0, ambientRequest = 0, musicHeld = 0;
    std::array<MenuCounter, kOrlMenuCounters> menuCounters{};
    std::uint8_t menuLock = 0;
    std::int32_t effectsVolume = 100, musicVolume = 100;
    std::int32_t savedEffectsVolume = 0, savedMusicVolume = 0;
    std::int32_t screenWidth = 640, screenHeight = 480, screenFlag = 0, screenOptionA = 2, screenOptionB = 2;
    std::array<std::uint8_t, 8> modeAvailable{};
    std::int32_t maxWidth = 0, maxHeight = 0;
    std::uint8_t settingsChanged = 0;
    std::int32_t heightLimit = 0x7fff;
    std::vector<std::uint8_t> messageText;
    std::vector<OrlGlyphRun> glyphRuns;
    std::array<std::string, 8> keyNames{"F", "S", "A", "D", "E", "W", "R", "Q"};
    std::array<std::uint8_t, 8> keyBindings{33, 31, 30, 32, 18, 17, 19, 16};
    std::array<std::uint8_t, 8> buttonBindings{3, 1, 0, 2, 4, 6, 5, 7};
    std::uint8_t textFlag = 0;
    std::vector<std::uint16_t> replayInput;
    std::uint8_t statusPress = 0, keyPressed = 0, buttonPressed = 0xff;
    std::uint64_t replayPos = 0;
    std::int32_t editWidth = 0, editHeight = 0, editOptionA = 0, editOptionB = 0;
    std::uint8_t editFlag = 0;
    const ActorModel* playerModel = nullptr;
    const Scene* scene = nullptr;
    V3 playerStart{};
    std::int16_t playerStartAngle = 0;
    V3 cameraStart{};
    std::uint8_t soundBits = 0;
    std::int16_t slideSound = 0;
    std::int32_t grabCandidate = -1;
    std::vector<OrlTemplatePart> playerParts;
    std::array<std::int32_t, 2> slide{}, slope{};
    std::int32_t slideBlend = 2048;
    std::int16_t turnLeft = -1;
    std::int16_t cameraYaw = 0;
    std::int32_t rateCarry = 0;
    std::int32_t rateAccumulator = 0, rateLastHeight = 0;
    V3 lastGood{};
    std::int32_t invulnerable = 0;
    V3 respawnPoint{};
    std::int32_t respawnAngle = 0, checkpointValue = 0;
    std::int32_t checkpointOverride = 0, cameraHold = 0;
    std::int16_t playerDrawParam = 0;
    std::int32_t bounceAmplitude = 0, bounceSpeed = 0, bouncePhase = 0, bounceTimer = 0;
    std::int16_t contactMargin = 0;
    std::int16_t defaultPlayerTop = 0;
    std::vector<std::uint32_t> activeActors;
    std::vector<std::uint64_t> updateOrder;
    std::vector<std::uint64_t> spawnedActors;
    std::int32_t cameraFocus = -1, cameraLock = -1;
    std::uint16_t shakeSpeed = 0;
    std::int16_t shakeAmplitude = 0;
    std::uint16_t shakePhase = 0;
    std::int32_t messageResult = 0;
    std::uint8_t cueNumber = 0;
    std::uint32_t cueStart = 0, cueMillis = 0;
    std::uint8_t currentTrack = 0;
    std::int32_t musicZoneIndex = -1, lastMusicZone = 65535;
    std::uint8_t savedTrack = 0;
    std::uint8_t pauseRequest = 0, statusRequest = 0;
    std::uint8_t shownCounterA = 255, shownCounterB = 255, shownCounterC = 255;
    std::int8_t shownHealth = -1;
    std::array<std::uint16_t, 4> hudTimers{};
    std::uint8_t spinLevel = 0;
    std::uint16_t spinAngle = 0;
    // The explicit number of actor records the world step has made room for:
    // a spawn appends only below it, so actor records never move during a tick.
    std::size_t actorCapacity = 0;
    // Cue lengths in samples, one row per language; rows the host has not
    // filled keep the first language's values.
    OrlCueLengths cueLengths = defaultOrlCueLengths();

    // Level counters with names of their own.
    std::uint8_t& menuState() { return levelCounters[kOrlMenuStateCounter]; }
    std::uint8_t menuState() const { return levelCounters[kOrlMenuStateCounter]; }
    std::uint8_t& cueState() { return levelCounters[kOrlCueStateCounter]; }
    std::uint8_t cueState() const { return levelCounters[kOrlCueStateCounter]; }

    // ---- construction (world_build.cpp) ----
    void reset();
    void placePlayer(V3 start, std::int16_t angle, std::int16_t zone);

    // ---- actor table and links (actor_table.cpp, actor_links.cpp) ----
    OrlActor makeActor(std::size_t templateIndex) const;
    std::int32_t findActorByTag(std::int16_t tag) const;
    void enterState(OrlActor& actor, std::int16_t stateId) const;
    static OrlNodePoint nodePosition(const Pose& pose, std::int32_t node, V3 base,
                                     std::array<std::uint16_t, 3> rootAngles,
                                     std::array<std::int32_t, 3> rootScale,
                                     std::array<std::int16_t, 3> local);
    OrlNodePoint nodePoint(std::int32_t object, std::int16_t node, V3 local) const;
    V3 linkPoint(std::int32_t object, std::int16_t node, V3 local, std::uint16_t* heading = nullptr) const;
    OrlNodePoint attachPoint(std::size_t actor, const Pose& pose) const;
    std::uint16_t actorHeading(std::size_t actor) const;
    std::optional<std::array<float, 9>> actorTransform(std::size_t actor) const;
    std::int16_t attachNode(std::int32_t object, bool useNode) const;
    void attachActor(std::size_t actor, std::int32_t parent, bool useNode);
    void followParent(std::size_t actor, V3 delta);
    void detachActor(std::size_t actor);
    void detachPlayer();
    // An index that names a live actor slot (in range and not free).
    bool liveActor(std::int64_t index) const;
    // An object (-2 the player, else an actor index in range).
    bool validObject(std::int32_t object) const;

    // ---- spawning (spawn.cpp) ----
    std::int32_t spawnFromTemplate(std::uint16_t key, V3 position, std::int32_t angle);

    // ---- the tick (tick.cpp) ----
    void tick(const PadInput& pad);
    void step();
    void chooseMusic();
    // Empty when the world's indexes are consistent, else what is wrong.
    std::string checkInvariants() const;

    // ---- camera (camera.cpp) ----
    void chooseCamera();
    void followCamera(OrlBody& subject, bool enemy);
    void partCamera();
    void resetCamera();
    void shakeCamera();

    // ---- music cues and switches (music_cue.cpp) ----
    void stepMusicCue();
    OrlCueSpan musicCueSpan() const;
    void toggleSound();
    void toggleMusic();
    // The host supplies a language's cue lengths (samples at 44100 Hz, cues
    // 2..65 in order), for example measured from that language's music stream.
    void setCueLengths(unsigned language, const std::array<std::uint32_t, kOrlCueCount>& lengths);

    // ---- range tests, sounds and solid actors (actor_geometry.cpp, solid_actors.cpp) ----
    bool inPlayerBox(V3 point) const;
    std::int16_t playerTop() const;
    // owner: an actor index, or -1 for none (the sound then belongs to owner 1).
    void playActorSound(std::int32_t actor, std::uint16_t sound, unsigned mode);
    std::int32_t findSolidActor(V3 point, std::int32_t self, std::int32_t exclude1, std::int32_t exclude2,
                                const std::array<std::int16_t, 6>& box, std::uint32_t mask) const;
    bool pushOutOfActor(const OrlBody& mover, std::int32_t widthMargin, std::int32_t extraReach,
                        const std::array<std::int16_t, 6>& moverBox, const OrlActor& solid, V3& step,
                        std::int32_t* topDifference) const;
    // Template class 2: the actors the solid searches consider.
    bool solidClass(const OrlActor& a) const;

    // ---- shared player and actor routines (blocking.cpp, ...) ----
    // key: the mover's actor index, or -2 for the player. The offset is moved
    // out of the blockers; its y becomes the chosen blocker's height answer.
    std::int32_t blockingActor(const OrlBody& mover, std::int32_t key, std::int16_t margin,
                               std::uint16_t radius, const std::array<std::int16_t, 6>& box,
                               std::uint32_t mask, V3& offset) const;
    std::int32_t actorContaining(V3 point, std::uint32_t mask, std::uint32_t excluded,
                                 std::int32_t key) const;
    // The step record an actor is playing (its template's `steps`[`step`]),
    // or null: the "template entry" that hits and grabs read.
    const OrlStepRecord* currentStep(const OrlActor& a) const;
    // The other loose names the player, the level script and the frame events
    // use for actor fields, each kept in exactly one field:
    //   a pole's or rope's segment length (a pole's whole length)  segmentLength
    //   a rope's current segment (the node the player hangs at,
    //     which the pendulum keeps still while it swings)           restNode
    //   a pole's swing counter (the swing's amplitude)              swingAmplitude
    //   a held actor's requested animation (its state)              state
    //   a held actor's animation counter (its position in it)       stepNo
    //   a carried actor's offset and its two extra angles           linkOffset, angleX, angleZ
    //   an enemy's bob counter (the bob's phase)                    jumpPhase
    //   the hit marker                                               hitBy
    static std::int16_t& segmentLengthOf(OrlActor& a) { return a.segmentLength; }
    static std::int16_t& currentSegmentOf(OrlActor& a) { return a.restNode; }
    static std::int32_t& swingCounterOf(OrlActor& a) { return a.swingAmplitude; }
    static std::int16_t& requestedAnimationOf(OrlActor& a) { return a.state; }
    static std::uint16_t& animationCounterOf(OrlActor& a) { return a.stepNo; }
    static std::uint16_t& bobCounterOf(OrlActor& a) { return a.jumpPhase; }
    // Whether following `parent` links from actor `from` reaches `target`
    // (an actor index, or -2 the player) within kOrlMaxLinkDepth links.
    bool parentChainReaches(std::int32_t from, std::int32_t target) const;
    // The player's contacts with solid actors while it moves by d (contacts.cpp).
    std::int32_t collideActors(V3& d, std::uint32_t moveFlags, std::int32_t speed);
    void playerActions(const OrlPlayerStep& step);

    // ---- movement shared by the player and the actors (movement.cpp) ----
    // One step of a jump arc.
    void jumpArc(OrlBody& o) const;
    // Resolves the horizontal part of d through the ground once more and
    // computes its vertical part (gravity, landing, stepping, falling); o's
    // position is left as it was. top is the object's height as a negative
    // y offset.
    void moveVertical(OrlBody& o, V3& d, GroundHit& hit, std::int16_t top);
    // Lets go of the held actor.
    void dropHeld();
    // The player's world position from `local` on its platform (the
    // platform's position when it has none).
    V3 platformPoint() const;
    // Adds the pull of a slope cell at the player's position + (ox, oz) to push.
    void slopeProbe(std::int32_t ox, std::int32_t oz, std::int32_t& push, std::int32_t sign) const;

    // ---- Movement: first update, poles and ropes, platforms, springs, the
    // animation driver (movement_pole.cpp, movement_spring.cpp, animation.cpp) ----
    // The set-up of the player's first update.
    void startPlayer();
    // The pole or rope actor the player can catch (-1 none); height = the
    // player's height above its root.
    std::int32_t findPole(std::int32_t& height);
    // Climbs `speed` along the pole: 0 on it, 1 past its top, 2 at or below
    // its bottom.
    std::int32_t climbPole(std::int32_t speed);
    // The player's world position from `local` on its pole (its position
    // when it has none).
    V3 polePoint() const;
    // Whether the player (or an enemy riding `p`), turned by `angles`, still
    // stands over platform `p`.
    bool onPlatform(const OrlActor& p, const OrlBody& who, std::array<std::int16_t, 3> angles,
                    const std::array<std::int16_t, 6>& box) const;
    // The spring response to touching actor `touched` (-1 none): d.y changes.
    void springBounce(std::int32_t touched, V3& d);
    // Plays a clip on a model (the player's when actor is -1, else actor
    // `actor`'s) and fires the frame sounds and frame events of `parts`.
    // Returns the playback status (kPlayRunning, kPlayFinished, kPlayStopped,
    // kPlayNoClip).
    std::uint32_t animateModel(const ActorModel& model, Pose& pose, std::uint16_t id, std::uint16_t mode,
                               const std::vector<OrlTemplatePart>& parts, std::int32_t actor);
    // The world heading of a vector of that length along `localAngle` on the
    // carrier, pole or platform (the player's `angle` with none of them).
    std::int16_t attachedHeading(std::int32_t length);
    // Lets go of the pole the player hangs on.
    void releasePole();

    // ---- Level script and trigger zones (level_script*.cpp, trigger_zones.cpp) ----
    // subject: the actor an item runs for, or null for the player. An actor
    // subject must be an element of `actors`. Opcodes past the script's
    // (conditions above 98, actions above 128) add "C{}" or "A{}" with the
    // decimal opcode to `unsupported` and do nothing else; a trigger action
    // with effect 0x800000 adds "trigger flag 0x800000".
    bool evalCondition(const OrlScriptItem& item, OrlActor* subject);
    void runAction(const OrlScriptItem& item, OrlActor* subject);
    // The first player state with this id, or null.
    const OrlPlayerState* findStateEntry(std::uint16_t state) const;
    // c[index & 0xff] += delta modulo 256; index 7 is the 16-bit counter of
    // c[7] (low byte) and c[252] (high byte).
    void addCounter(std::uint32_t index, std::int32_t delta);
    // The angle from `from` to `to` less `facing`, in -2047..2048.
    static std::int32_t bearing(std::int32_t fromX, std::int32_t fromZ, std::int32_t toX, std::int32_t toZ,
                                std::int16_t facing);
    // Runs the first trigger zone that holds the object (the player record, or
    // `*actor`'s record with actor non-null).
    void runTriggerZones(OrlBody& object, OrlActor* actor);
    // A byte of `playerStepBytes`; 0 outside them.
    std::uint8_t playerStepByte(std::int64_t offset) const;
    // A trigger's state effect on the player: state `id` may keep the state
    // the player is in (same first animation, mode 0x40), or resets it to 0.
    void keepOrResetPlayerState(std::uint16_t id);
    // Lays out message `id` (for a message actor, or null); the result is the
    // layout's result >> 4 (0..15).
    std::uint32_t showMessage(std::uint16_t id, OrlActor* actor);

    // ---- Player (player.cpp, player_update.cpp) ----
    // The first step record with that id, or null.
    const OrlPlayerStep* findPlayerState(std::int16_t id) const;
    // Enters a state from its first step; ignored while the player is dying.
    void setPlayerState(std::uint16_t id);
    // Starts the dying state `id`: the player lets go of what it holds and
    // hangs on, and respawns when the state's step animation ends.
    void killPlayer(std::uint16_t id);
    // A touch by an enemy: `hit` is the step record the actor is playing (its
    // flag byte and damage value), or null. 1 when the player was hit.
    int hurtPlayer(OrlActor& actor, const OrlStepRecord* hit);
    // Puts the player back at the respawn point with full health.
    void respawnPlayer();
    // Starts and stops the sounds that follow the step (13 and 27).
    void updatePlayerSounds(std::int16_t id);
    // Steps of updatePlayer (player_update.cpp, player_motion.cpp, player_moves.cpp).
    void setDefaultPlayerBox();
    void steerPlayer(const OrlPlayerStep& step, bool attached, std::int16_t& speed);
    void slideAndSlope(bool control, V3& d);
    void throwHeld(const OrlPlayerStep& step);
    // Resolves and applies the tick's move; the index of the actor touched or -1.
    std::int32_t resolvePlayerMove(const OrlPlayerStep& step, bool replay, std::int16_t speed, V3& d);
    // The step record that is current after the step's moves.
    const OrlPlayerStep* runPlayerMoves(const OrlPlayerStep* step);
    void pickUp(const OrlPlayerStep& step);
    void advancePlayerStep();
    void animatePlayer(const OrlPlayerStep& step, std::int16_t speed);
    void updatePlayerBox(const OrlPlayerStep& step);
    // The step record the player is playing (its state's `steps`[`step`]),
    // or null when the state, the index or the record cannot be resolved.
    const OrlPlayerStep* currentPlayerStep() const;

    // ---- routines of the player, HUD and fade code ----
    void updatePlayer();
    // The camera 100 units behind the player at point p, 400 above it.
    void placeCamera(V3 p);
    void updateHud();
    void openStatusMenu();
    void updateFade();

    // Actor behaviours
    // ---- dispatch and shared machinery (actor_dispatch.cpp) ----
    // One tick of actor `index`'s behaviour, chosen by its unsigned type code.
    void updateActor(std::size_t index);
    // Starts, advances, pauses, resumes or stops an actor's sprite sequence or
    // model clip; returns kPlayStopped, kPlayFinished, kPlayRunning or
    // kPlayNoClip.
    std::uint32_t animateActor(std::size_t index, std::uint16_t id, std::uint32_t mode);
    // Tests one rule of actor `index`'s template and runs its action when it
    // holds. Without the full test the masks, the hit tag and the distance and
    // tag tests are skipped.
    bool ruleApplies(std::size_t index, const OrlRuleRecord& rule, bool fullTest);
    // Whether actor `index` is the actor the player hangs on, stands on or
    // holds, or hangs (through its parents) on the player or on that actor.
    bool isLinkedTo(std::size_t index, bool towardPlayer) const;
    // The actor's template, or null when its index names none.
    const OrlTemplate* templateOf(const OrlActor& a) const;
    // round(sqrt(dx² + dz² (+ dy²))) from `from` to `to`, the squares and their
    // sum taken modulo 2^32; 0x80000000 when that sum has bit 31 set.
    static std::uint32_t ruleDistance(V3 from, V3 to, bool withY);
    // Sets the removal request of the first active actor tagged `tag`.
    void removeFirstTagged(std::int16_t tag);
    void updateStaticModel(std::size_t index);
    void updateAnchoredModel(std::size_t index);
    void updateFlipbook(std::size_t index);
    void updateUnsupported(std::size_t index);
    // ---- sequenced and rule-driven actors (actor_sequences.cpp) ----
    void updateStateActor(std::size_t index);
    void updateSpriteEffect(std::size_t index);
    void updateAttachedSequence(std::size_t index);
    void updateDirector(std::size_t index);
    // The first actor of this tick's update order that actor `index`'s box
    // touches (a partner candidate of template class 2); -1 none.
    std::int32_t findPartner(std::size_t index) const;
    // A director's move of the player onto it: the player lets go of what it
    // hangs on and the camera is placed behind it.
    void movePlayerOnto(std::size_t index);
    // ---- camera director (camera_director.cpp) ----
    void updateCameraDirector(std::size_t index);
    // ---- platforms and pendulums (actor_platforms.cpp) ----
    void updatePlatform(std::size_t index, std::uint32_t motion);
    void updatePendulum(std::size_t index);
    // ---- push blocks (actor_push_block.cpp) ----
    void updatePushBlock(std::size_t index);
    // ---- projectiles (actor_projectile.cpp) ----
    void updateProjectile(std::size_t index);
    // ---- enemies (actor_enemy.cpp): the tick, and its movement phase that
    // runs between the attacks and the rules ----
    void updateEnemy(std::size_t index);
    void moveEnemy(std::size_t index);
    // Pose fields under the names the behaviours give them: a pose plays a
    // sprite sequence or flipbook in the same counters that play a clip.
    //   sequence id (`seqId`)               pose.animId
    //   frame delay (`frameDelay`)          pose.period (also the rate byte)
    //   frame countdown (`frameCountdown`)  pose.countdown
    //   animation status (`animStatus`)     pose.status
    //   last frame, frame                   pose.lastFrame, pose.frame
    //   pending node request                pose.markedNode, flag pose.frameApplied
    //   animation box                       pose.box (six bounds, radius), pose.boxSet
    static std::uint16_t& seqIdOf(OrlActor& a) { return a.pose.animId; }
    static std::uint8_t& frameDelayOf(OrlActor& a) { return a.pose.period; }
    static std::uint8_t& frameCountdownOf(OrlActor& a) { return a.pose.countdown; }
    static std::uint32_t& animStatusOf(OrlActor& a) { return a.pose.status; }
    static std::uint8_t& rateByteOf(OrlActor& a) { return a.pose.period; }

    // ---- Message text, HUD, draw list (message_text.cpp, hud.cpp, draw_list.cpp) ----
    // The per-tick behaviour of a message actor (type 32).
    void updateMessage(std::size_t index);
    // Appends the glyph runs of the text at `offset` to `glyphRuns`; returns
    // the layout result (the `>P` bits, 64 for a zero pause).
    std::int32_t layoutText(OrlActor* actor, std::uint64_t offset);
    // A signed decimal number of the message text at `pos`, which moves past
    // its digits; 0 at the end of the text. Long runs wrap modulo 2^32.
    std::int32_t readTextNumber(std::uint64_t& pos) const;
    void setHudSlot(std::size_t slot, std::int16_t glyph, std::size_t position);
    void showHudSlot(std::size_t slot, std::int16_t glyph, std::size_t position, bool fast);
    bool showHudNumber(std::size_t first, std::uint16_t value, bool fast);
    void animateHudSlots(std::size_t first, std::int32_t speed);
    void showHealthIcons(std::size_t first, bool fast);
    void spinHudIcons(std::size_t first);
    // For the host: a slot whose first + 2 is not a slot is ignored.
    void setHudIcons(std::size_t first, std::int32_t ticks, bool hide);
    // 0 = no overlay; red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
    std::uint32_t fadeColour() const;
    // The host's items for this tick: at most kOrlMaxDrawItems.
    std::vector<OrlDrawItem> drawList() const;
    void addDrawItem(std::vector<OrlDrawItem>& list, const OrlDrawSource& source) const;

    // Enemies
    // ---- the enemy's tick (actor_enemy.cpp) and its movement phase
    // (actor_enemy_move.cpp; hop, walk tries and riding in
    // actor_enemy_ground.cpp); bits in enemy_flags.h ----
    // Sets `pos`'s x and z to where a ground walk from `base` toward them
    // (in zone `zone`) ends: an actor kept out of walls on its way off or
    // along its carrier.
    void slideFromBase(V3 base, V3& pos, std::int16_t zone) const;
    // The step id at the actor's position in its state's step list;
    // kOrlStepListEnd when the state or the position is outside the tables.
    std::int16_t enemyStepIdAt(const OrlActor& a) const;
    // A state entered from a rule: the hop, bob and hit bits are cleared.
    void enterEnemyStateFromRule(OrlActor& a, std::int16_t stateId) const;
    // Whether hanging `child` on `parent` (an actor index or the player)
    // would close a loop of parent links.
    bool wouldLinkLoop(std::int32_t child, std::int32_t parent) const;
    // Steps of the enemy's tick: attacks, rules (false when the tick ends),
    // the grab and release rules, moving the player onto the enemy.
    void enemyAttacks(std::size_t index);
    bool enemyRules(std::size_t index);
    void enemyGrab(std::size_t index, const OrlRuleRecord& rule);
    void enemyRelease(std::size_t index);
    void movePlayerToEnemy(std::size_t index);
    // Steps of the movement phase.
    void hoverEnemy(std::size_t index, const OrlStepRecord& step);
    void padSteerEnemy(std::size_t index, const OrlStepRecord& step, std::int32_t speed,
                       std::int32_t& forward);
    void pursueWithEnemy(std::size_t index, const OrlStepRecord& step, std::int32_t& vertical);
    // The contact with a solid actor; true when the hop is skipped this tick.
    bool blockEnemy(std::size_t index, const OrlStepRecord& step, V3& velocity);
    void hopEnemy(std::size_t index, const OrlStepRecord& step);
    void walkTries(std::size_t index, const OrlStepRecord& step, V3& velocity);
    void rideEnemy(std::size_t index, V3 velocity);
    // The heading of a hanging actor: its parent's link heading + `relAngle`.
    std::int16_t enemyParentHeading(const OrlActor& a) const;

  private:
    struct LinkFrame;
    // Movement: the frame events' owner and helpers (animation.cpp).
    struct EventOwner;
    V3 groundedPlacement(V3 from, V3 to, std::int16_t zone) const;
    void refreshHandPoint(std::size_t index, Pose& pose);
    void runFrameEvent(const EventOwner& owner, const OrlPartRecord& e, const Pose& pose);
    std::uint16_t chainHeading(std::int32_t object, int depth) const;
    OrlNodePoint nodePointAt(std::int32_t object, std::int16_t node, V3 local, int depth) const;
    V3 linkPointAt(std::int32_t object, std::int16_t node, V3 local, std::uint16_t* heading, int depth) const;
    void updatePass(std::size_t index, bool menuOpen, bool frozen);
    void removeActor(std::size_t index);
    void reserveActors();
};

}  // namespace tn::game
