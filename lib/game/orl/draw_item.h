#pragma once
// The draw list the host reads after a tick: one item per drawn object,
// placing the object's model on the ground (or on a platform) below it.
#include <array>
#include <cstddef>
#include <cstdint>

#include "game/v3.h"

namespace tn {
struct ActorModel;
struct Pose;
}  // namespace tn

namespace tn::game {

struct OrlBody;

inline constexpr std::size_t kOrlMaxDrawItems = 40;

struct OrlDrawItem {
    std::uint16_t model = 0;
    V3 pos{};
    std::int16_t angleX = 0;
    std::int16_t angle = 0;
    std::int16_t angleZ = 0;
    std::int32_t scale = 4096;  // 4096 = full size, 2048 at 512 or more above the ground
    std::int16_t variant = 0;
    std::int32_t index = -1;  // actor index, -1 for the player
};

// What the draw list knows of one object when it places its item.
// `object` gives the y and zone the ground is measured from; `pos` and
// `heading` place the model (for a carried player, its carrier node's point
// and heading); the heading stands in for angles[1].
struct OrlDrawSource {
    std::uint16_t model = 0;
    const OrlBody* object = nullptr;
    V3 pos{};
    std::uint16_t heading = 0;
    const ActorModel* actorModel = nullptr;
    const Pose* pose = nullptr;
    std::array<std::int16_t, 3> angles{};  // about x, y (heading), z
    std::array<std::int32_t, 3> scale{4096, 4096, 4096};
    // minX, maxY, minZ, maxX, minY, maxZ
    std::array<std::int16_t, 6> box{};
    std::int32_t parent = -1;  // actor index of the parent or platform, -1 none
    std::int32_t index = -1;   // -1 the player
    std::int16_t variant = 0;
};

}  // namespace tn::game
