#pragma once
// What the effects and shadow passes of the second world hand to the engine
// after each tick: draw items of the weather streaks and particles, and one
// blob shadow per shadowed actor. The world never draws; the engine reads
// these lists after the tick.
#include <array>
#include <cstdint>

#include "game/v3.h"
#include "scene/actor_model.h"

namespace tn::game {

// One draw item of the effects pass. Fields a kind does not use stay 0.
struct EffectItem {
    // 0 point sprite, 1 flat quad, 2 line.
    std::uint8_t kind = 0;
    // Lines: the first two are the ends; point sprites: the first is the
    // centre; quads: the last four are the corners.
    std::array<V3, 6> points{};
    std::int16_t size = 0;  // point sprites: the particle's size
    std::int16_t spin = 0;  // point sprites: the turn of the sprite
    // Streaks: screen offset of the tail from the head.
    std::array<std::int16_t, 2> tail{};
    std::int16_t resource = 0;                   // sprites and quads: the emitter's sprite resource
    std::uint8_t frame = 0;                      // sprites and quads: the particle's frame
    std::array<std::uint8_t, 3> firstColour{};   // lines: R, G, B
    std::array<std::uint8_t, 3> secondColour{};  // lines: R, G, B
};

inline constexpr std::uint8_t kEffectSprite = 0;
inline constexpr std::uint8_t kEffectQuad = 1;
inline constexpr std::uint8_t kEffectLine = 2;

// Where and how a blob shadow lies on the ground under an actor.
struct ShadowPlacement {
    V3 ground;
    // The actor's yaw in the high 16 bits, the negated side tilt in the low.
    std::uint32_t tilt = 0;
    std::uint16_t forwardTilt = 0;  // 2048 − the forward angle of the ground
};

// One blob shadow: a mesh-only model laid on the ground and scaled down with
// the actor's height above it (4096 = 1.0, never below 2048).
struct ShadowItem {
    const ActorModel* model = nullptr;
    ShadowPlacement placement;
    std::int32_t scale = 4096;
    std::int32_t actorId = 0;
};

// Shadows one tick draws at most.
inline constexpr std::size_t kRkShadowLimit = 40;

}  // namespace tn::game
