#pragma once
// The first world's camera record: eye and target (also the sound listener),
// the follow camera's goal and saved points, and its settings and bits.
#include <cstdint>

#include "game/v3.h"

namespace tn::game {

// OrlCamera::flags bits.
inline constexpr std::uint32_t kCamScript1 = 0x1;        // menus may open under a part camera
inline constexpr std::uint32_t kCamSettled = 0x2;        // no automatic turn, no wall search
inline constexpr std::uint32_t kCamOneShot = 0x8;        // fixed-camera bits clear after one step
inline constexpr std::uint32_t kCamSnap = 0x40;          // counts as changed for up to 10 ticks
inline constexpr std::uint32_t kCamTurned = 0x80;        // manual turn this step
inline constexpr std::uint32_t kCamPart = 0x100;         // a model-part camera runs
inline constexpr std::uint32_t kCamPartAwake = 0x200;    // ... and the world is not frozen
inline constexpr std::uint32_t kCamFixedEye = 0x400;     // eye approaches scriptEye
inline constexpr std::uint32_t kCamFixedTarget = 0x800;  // target approaches scriptTarget
inline constexpr std::uint32_t kCamKeepDistance = 0x1000;
inline constexpr std::uint32_t kCamTakeSaves = 0x4000;
inline constexpr std::uint32_t kCamNoManualTurn = 0x8000;

inline constexpr std::int32_t kCamViewDistance = 1100;
inline constexpr std::int32_t kCamLookHeight = -200;
inline constexpr std::int32_t kCamEyeHeight = 600;
inline constexpr std::int32_t kCamEyeDistance = 1100;

struct OrlCamera {
    V3 eye{};
    V3 target{};
    V3 eyeGoal{};
    V3 eyeSave{};
    V3 targetSave{};
    V3 goalSave{};
    std::uint16_t yaw = 0;
    std::uint16_t viewAngle = 0;
    std::int32_t viewDistance = kCamViewDistance;
    std::uint32_t flags = kCamSnap;
    std::int16_t settle = 0;
    std::int16_t snapCount = 0;
    std::int16_t yawStep = 0;
    std::int32_t lookHeight = kCamLookHeight;
    std::int32_t eyeHeight = kCamEyeHeight;
    std::int32_t eyeDistance = kCamEyeDistance;
    V3 lastSubject{};
    V3 scriptEye{};
    V3 scriptTarget{};
    std::int32_t scriptDistance = 0;
    std::uint16_t zone = 0xffff;
};

}  // namespace tn::game
