#pragma once
// Everything built from one level: textures, world meshes in scene space,
// texture links, actor models (held by value), placed actors, player start,
// sprite frame lists, quad groups, counters and summary notes.
//
// Scene space is game space turned half a turn about X: a game point (x, y, z)
// is stored as (x, -y, -z) and a game yaw a as -(a * 2 * pi / 4096) radians.
// Actor models and SceneActor placements stay in game space.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data/texture.h"
#include "game/v3.h"
#include "scene/actor_model.h"
#include "scene/game_id.h"
#include "scene/model_mesh.h"

namespace tn {

// An animated texture: a texture id that primitives use and whose image changes.
struct TextureLink {
    std::uint32_t id = 0;                   // texture id in the primitives' id space
    std::vector<std::int32_t> frameSlots;   // texture indexes in play order, never empty
    std::vector<std::int32_t> sourceSlots;  // side table of texture indexes (-1 none)
    std::uint32_t currentFrame = 0;         // index into frameSlots shown first
    std::uint32_t period = 0;               // timing value of the link
    std::uint8_t plainCycle = 0;            // 1: cycles its frames plainly
};

// A placed actor, in game space (48 bytes, no owned memory).
struct SceneActor {
    std::uint32_t modelIndex = 0;  // index into Scene::actorModels
    std::array<std::int32_t, 3> position{};
    std::array<std::int16_t, 3> angles{};  // 4096 per turn
    std::array<std::int32_t, 3> scale = {4096, 4096, 4096};
    std::int16_t animId = 0;
    std::int16_t entityId = 0;
    std::uint8_t kind = 0;     // chunk type of the entity
    std::uint8_t player = 0;   // 1 for a player entity
    std::uint32_t source = 0;  // offset of the entity's chunk in section 1
};
static_assert(sizeof(SceneActor) == 48);

struct SpriteFrame {
    std::int32_t textureIndex = -1;
    std::uint8_t blend = 0;
    std::uint8_t alpha = 0;
    std::uint8_t useBlend = 0;
    std::uint8_t useAlpha = 0;
};
static_assert(sizeof(SpriteFrame) == 8);

struct WorldQuad {
    std::uint16_t valueA = 0;
    std::uint16_t valueB = 0;
    std::array<std::array<float, 3>, 4> corners{};  // scene space
};
static_assert(sizeof(WorldQuad) == 52);

struct QuadGroup {
    std::uint8_t used = 0;    // a world chunk names the group
    std::uint8_t option = 0;  // the world chunk's tag 0x43 byte
    std::vector<WorldQuad> quads;
};

struct Scene {
    GameId game = GameId::orl;
    std::string level;
    std::vector<Texture> textures;
    std::vector<ModelMesh> worldMeshes;  // scene space
    std::vector<ModelMesh> skyMeshes;
    std::vector<TextureLink> textureLinks;
    float colourScale = 1.0f;
    std::int16_t headerValueA = 0;
    std::int16_t headerValueB = 0;
    float engineFactor = 1.0f;
    std::array<float, 3> playerStart{};  // scene space
    bool hasPlayerStart = false;
    float playerYaw = 0.0f;  // radians, scene space
    std::vector<ActorModel> actorModels;
    std::vector<SceneActor> actors;
    std::map<std::uint16_t, std::int32_t> modelIndexById;
    std::vector<std::int32_t> textureSlotsA;
    std::vector<std::int32_t> textureSlotsB;
    std::map<std::uint16_t, std::vector<SpriteFrame>> spriteSeqs;
    std::vector<QuadGroup> quadGroups;
    std::int32_t timCount = 0;
    std::int32_t timFailures = 0;
    std::int32_t worldModelCount = 0;
    std::int32_t cellCount = 0;
    std::int32_t rigidPropCount = 0;
    std::int32_t skippedEntities = 0;
    std::int32_t skyDomeCount = 0;
    std::int32_t invalidPrimitives = 0;
    std::int32_t farVertexPrimitives = 0;
    std::uint64_t octreeVisits = 0;
    std::uint64_t primitiveCount = 0;
    std::uint64_t triangleCount = 0;
    std::uint64_t unknownTextureFaces = 0;
    std::uint64_t unknownTextureWorldFaces = 0;
    std::uint64_t linkFaces = 0;
    std::vector<std::int32_t> unknownTextureIds;  // ascending
    std::vector<std::string> notes;
    bool engineFlag = false;                 // the engine program's own; false after building
    std::vector<std::int32_t> engineValues;  // the engine program's own; builders leave it empty
};

// Game space to scene space.
inline std::array<float, 3> toScenePoint(float x, float y, float z) {
    return {x, -y, -z};
}
inline std::array<float, 3> toScenePoint(const game::V3& p) {
    return {static_cast<float>(p.x), -static_cast<float>(p.y), -static_cast<float>(p.z)};
}
// A game yaw (4096 per turn) as a scene yaw in radians.
float toSceneYaw(std::int32_t gameYaw);

}  // namespace tn
