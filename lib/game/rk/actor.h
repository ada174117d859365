#pragma once
// One actor of the second game's world: the two players, every actor of the
// world's list and the templates spawns copy all share this record. Plain
// data; the world refers to actors by address, so they live in places that
// never move them (the players array, a std::list, a std::map).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "game/rk/actor_flags.h"
#include "game/rk/script.h"
#include "game/v3.h"
#include "scene/actor_model.h"
#include "scene/pose.h"

namespace tn::game {

struct RkBox {
    std::array<std::int16_t, 3> low{};
    std::array<std::int16_t, 3> high{};
};

struct RkActor {
    std::int16_t entityId = 0;  // 2 Lepo, 3 Vork
    std::uint16_t actorClass = 0;
    std::int32_t id = 0;  // sound owner is id + 1
    std::uint32_t serial = 0;
    std::int32_t slot = -1;
    std::int32_t chunkOffset = 0;
    std::uint32_t kindFlags = 0;
    std::uint32_t moveFlags = 0;
    std::uint32_t collideFlags = 0;
    std::uint16_t eventProgram = 0;
    std::array<std::uint32_t, 3> eventWords{};
    std::vector<RkStateRec> states;
    std::vector<StateTransition> transitions;
    std::map<std::uint16_t, ScriptProgram> programs;  // ids 0..9999
    std::int32_t initialProgram = -1;
    const ActorModel* model = nullptr;
    std::shared_ptr<ActorModel> ownModel;
    std::vector<std::uint16_t> resources;
    std::vector<std::uint16_t> meshKeys;
    std::vector<std::uint16_t> poseKeys;
    const ActorModel* drawModel = nullptr;
    std::uint8_t lodLevel = 0;
    std::uint8_t lodNear = 0;
    std::uint8_t lodFar = 0;
    Pose pose;
    std::int16_t playingAnimation = 0;
    std::int16_t strideCounter = 0;
    V3 position;
    V3 homePosition;
    std::array<std::int16_t, 3> angles{};  // pitch, yaw, bank
    std::int16_t targetYaw = 0;
    std::array<std::int16_t, 3> scale{4096, 4096, 4096};
    std::array<std::int32_t, 3> velocity{};  // 1/16 world units per tick
    std::array<std::int16_t, 3> push{};
    std::uint32_t flagsA = 0;
    std::uint32_t flagsB = 0;
    std::uint32_t flagsC = 0;
    std::int32_t stateIndex = -1;
    std::int32_t transitionIndex = -1;
    std::uint16_t transitionCount = 0;
    std::uint16_t routineTicks = 0;
    std::int16_t desiredTurn = 0;
    std::int16_t zoneDepth = 0;
    std::int16_t turnStep = 0;
    std::int16_t wanderTimer = 0;
    std::uint16_t contactWord = 0;
    std::int16_t climbTime = 0;
    std::uint16_t bobPhase = 0;
    std::int32_t groundPolygonIndex = -1;
    std::int32_t groundSurfaceIndex = -1;
    std::vector<RkBox> boxes;
    std::int32_t boxIndex = 0;
    std::uint8_t boxSnap = 0;
    std::uint8_t boxPending = 0;
    std::array<std::int16_t, 3> boxLow{};
    std::array<std::int16_t, 3> boxHigh{};
    std::int16_t radius = 0;
    std::array<std::int16_t, 5> params{};
    std::int32_t attachPartIndex = -1;
    V3 referencePoint;
    std::uint8_t animationDone = 0;
    std::int32_t parentId = -1;
    std::int32_t parentPart = -1;
    std::array<std::int32_t, 3> attachOffset{};
    std::int16_t attachYaw = 0;
    std::uint8_t attachLoose = 0;
    std::int16_t weight = 0;
    std::int16_t frameTurn = 0;
    std::int16_t swingAmplitude = 0;
    std::int16_t swingPhase = 0;
    std::array<std::int32_t, 3> swingCentre{};
    std::uint16_t lastFrame = 0;
    std::uint16_t frameIndex = 0;
    std::uint16_t spriteFlags = 0;
    std::uint8_t frameDuration = 0;
    std::uint8_t frameCountdown = 0;
    std::int32_t sequenceId = -1;  // 0 in the two players
    std::int32_t sizeSequence = -1;
    std::int32_t shownFrame = -1;
    std::int32_t frameKey = -1;
    std::uint16_t cullFlags = 0;
    std::uint16_t viewDistance = 0;
    std::uint16_t visibilityProgram = 0;
    std::int32_t cullTimer = 0;
    std::uint8_t zone = 0;
    std::uint8_t initialised = 0;
    std::uint8_t present = 0;
    std::uint8_t beyondRange = 0;
    std::uint8_t marked = 0;
    std::uint8_t animated = 0;
    std::uint16_t saveBit = 0;
    std::int16_t maxHealth = 1;
    std::int16_t health = 0;
    std::int16_t pendingDamage = 0;
    std::int16_t hurtCode = -1;
    std::int32_t lastContactId = -1;
    std::int32_t linkedActorId = -1;
    std::array<std::uint32_t, 3> raisedFlags{};
    std::uint16_t localWord = 0;
    std::uint16_t touchedEmitter = 0;
    std::uint8_t claimed = 0;
    std::uint8_t tag56 = 0;
    std::uint16_t tag69 = 0;
    std::uint16_t contactWord2 = 0;
    std::uint16_t messageNumber = 0;
    std::int16_t messageCloseTime = 0;
    std::int16_t messagePriority = 0;
    // Surface shade: rises by 2 a tick toward its target while the actor
    // stands on a shading surface, falls by 2 to 0 otherwise.
    std::uint8_t shade = 0;
    std::uint8_t shadeTarget = 0;
};

// The actor's current state record, or null when its index names none
// (state indexes are level data).
inline const RkStateRec* currentState(const RkActor& a) {
    if (a.stateIndex < 0 || static_cast<std::size_t>(a.stateIndex) >= a.states.size())
        return nullptr;
    return &a.states[static_cast<std::size_t>(a.stateIndex)];
}

}  // namespace tn::game
