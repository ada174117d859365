/*
 * Converts between GameId and its text, and turns a game yaw of 4096 units per turn into negated
 * scene radians.
 */
#include "scene/game_id.h"

#include <numbers>

#include "scene/scene.h"

namespace tn {

std::string_view gameText(GameId game) {
    return game == GameId::orl ? "orl" : "rk";
}

GameId gameFromText(std::string_view text) {
    return text == "orl" ? GameId::orl : GameId::rk;
}

float toSceneYaw(std::int32_t gameYaw) {
    return static_cast<float>(-(static_cast<double>(gameYaw) * 2.0 * std::numbers::pi / 4096.0));
}

}  // namespace tn
