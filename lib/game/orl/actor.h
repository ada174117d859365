#pragma once
// The moving objects of the first world: the player record and the actor
// record. Both begin with the same fields (position, heading, the two flag
// words, the jump arc and ground contact, zone, age, the per-type value and
// the tag), kept in one base record so that the routines shared by the player
// and the actors (the jump arc, the vertical move, the triggers, the animation
// driver, the level script's subject items) take an OrlBody by reference.
#include <array>
#include <cstdint>
#include <vector>

#include "game/v3.h"
#include "scene/pose.h"

namespace tn::game {
struct Heightfield;
}

namespace tn::game {

// Link values of `parent`, `child` and the player's links.
inline constexpr std::int32_t kOrlNoLink = -1;
inline constexpr std::int32_t kOrlPlayerLink = -2;

inline constexpr std::array<std::int16_t, 9> kOrlIdentity16 = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};

// Actor `flags` bits the world itself acts on.
inline constexpr std::uint32_t kOrlRemove = 0x100;  // removal request: freed after its update
// Actor `flags2`: the type's first update has run.
inline constexpr std::uint32_t kOrlFirstUpdateDone = 0x80;
// The flags a target put into a new state loses.
inline constexpr std::uint32_t kOrlStateResetFlags = 0x1 | 0x8 | 0x200 | 0x2000000 | 0x4000000;
// Actor `cullFlags`: keeps being updated while culled.
inline constexpr std::uint16_t kOrlCullKeepUpdating = 0x40;

// Template `kindFlags` bits read by more than one pass.
inline constexpr std::uint32_t kOrlKindWalkOn = 0x8;           // its top can be stood on
inline constexpr std::uint32_t kOrlKindPublishesFrame = 0x20;  // sequence frame goes to textureFrames
inline constexpr std::uint32_t kOrlKindFirm = 0x20000;  // wins over other blockers and carries pushed blocks
inline constexpr std::uint32_t kOrlKindSprite = 0x200000;      // the actor is a sprite
inline constexpr std::uint32_t kOrlKindNoPushOut = 0x2000000;  // touching counts, no push
// Template `optionFlags`: pos.y grows by half the height.
inline constexpr std::uint32_t kOrlOptionRaiseByHalf = 0x04000000;

// Actor `type` of the enemy behaviour, and the states every behaviour starts in.
inline constexpr std::int16_t kOrlEnemyType = 14;
inline constexpr std::int16_t kOrlIdleState = 1;
inline constexpr std::int16_t kOrlStartState = 2;

struct OrlBody {
    V3 pos{};
    std::int16_t angle = 0;
    std::uint32_t flags = 0;
    // The actor's second flag word; on the player this word is its `status`.
    std::uint32_t flags2 = 0;
    std::int16_t jumpHeight = 0;
    std::int16_t jumpRate = 0;
    std::uint16_t jumpPhase = 2048;
    std::int16_t fallSpeed = 0;
    std::int32_t floorY = 0;
    std::int16_t floorOffset = 0;
    std::int16_t zone = -1;
    std::uint16_t age = 0;
    // Per-type value. The level script's subject items read and write it on the
    // player as well, so the player has one too although its own tables never
    // set it.
    std::int16_t param = 0;
    // Drawn variant: the player's is set by the level script; actors keep 0.
    std::int16_t drawVariant = 0;
    std::int16_t tag = 0;
};

struct OrlPlayer : OrlBody {
    std::uint8_t started = 0;
    std::int16_t lean = 0;
    std::int16_t state = 1;
    std::uint16_t step = 0;
    std::int16_t animation = 0;
    std::int32_t moved = 0;
    std::uint8_t animRate = 0;
    std::int32_t platform = kOrlNoLink;
    std::int32_t carrier = kOrlNoLink;
    std::int16_t carrierNode = -1;
    std::int16_t contactTag = 0;
    std::int32_t held = kOrlNoLink;
    std::int32_t pole = kOrlNoLink;
    V3 local{};
    std::int16_t localAngle = 0;
    Pose pose;
    std::array<std::int16_t, 6> box{};  // minX, maxY, minZ, maxX, minY, maxZ
    std::uint16_t boxRadius = 0;
    std::uint8_t boxOverride = 0;
    std::int16_t handNode = -1;
    std::uint8_t handPending = 0;
    V3 hand{};
    std::uint8_t handValid = 0;

    std::uint32_t& status() { return flags2; }
    std::uint32_t status() const { return flags2; }
};

struct OrlActor : OrlBody {
    std::int32_t templateIndex = 0;
    std::int16_t type = 0;
    std::uint32_t kindFlags = 0;
    std::uint32_t optionFlags = 0;
    std::int16_t angleX = 0;
    std::int16_t angleY = 0;
    std::int16_t angleZ = 0;
    V3 scale{4096, 4096, 4096};
    std::int16_t boxMinX = 0, boxMaxY = 0, boxMinZ = 0, boxMaxX = 0, boxMinY = 0, boxMaxZ = 0;
    std::uint16_t radius = 0;
    std::uint32_t radiusSq = 0;
    std::int16_t margin = 0;
    std::uint16_t cullFlags = 0;
    std::uint16_t cullDistance = 0;
    std::int16_t param2 = 0;
    std::uint16_t messageId = 0;
    std::int32_t resumeAt = -1;
    std::int16_t state = -1;
    std::uint16_t stepNo = 0;
    std::int16_t step = -1;
    std::uint16_t animId = 0;
    std::uint16_t hitBy = 0;
    std::uint16_t hitValue = 0;
    std::int16_t phase = 0;
    std::uint8_t initialised = 0;
    std::int32_t lowLimit = 0;
    std::int32_t highLimit = 0;
    V3 home{};
    std::int32_t child = kOrlNoLink;
    std::int32_t parent = kOrlNoLink;
    std::int16_t linkNode = -1;
    V3 linkOffset{};
    std::int16_t relAngle = 0;
    std::int16_t prevRelAngle = 0;
    std::array<std::int16_t, 9> matrix = kOrlIdentity16;
    std::uint8_t inView = 1;
    std::uint8_t farAway = 0;
    std::uint8_t updated = 0;
    std::uint8_t free = 0;
    V3 attackPoint{};
    std::uint8_t attackPointValid = 0;
    std::int16_t attackNode = -1;
    Pose pose;
    // Behaviour state after the pose: the enemy's wander, hover and roll, the
    // push block's push, the pendulum's swing.
    std::uint16_t wanderTimer = 0;
    std::uint16_t wanderDir = 0;
    std::int16_t hoverDir = 0;
    std::int16_t pitch = 0;
    std::int16_t pushX = 0;
    std::int16_t pushZ = 0;
    std::int32_t swingIndex = 0;
    std::int32_t swingAmplitude = 0;
    std::int16_t segmentLength = 0;
    std::uint16_t swingDirection = 0;
    std::int16_t restNode = -1;
    std::int16_t swingAngle = 0;
    std::array<std::int16_t, 9> transform = kOrlIdentity16;
    V3 transformOrigin{};

    // Range and box tests, the turn into the actor's frame and the ground
    // probe ahead of it (actor_geometry.cpp).
    bool inReach(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t extraTop) const;
    bool contains(std::int32_t x, std::int32_t y, std::int32_t z) const;
    std::array<std::int16_t, 3> toLocal(std::int32_t dx, std::int32_t dy, std::int32_t dz) const;
    struct Probe {
        bool open = false;
        std::int16_t height = 0;
    };
    Probe probeGround(const Heightfield& ground, std::int32_t angle, std::int32_t distance) const;
};

}  // namespace tn::game
