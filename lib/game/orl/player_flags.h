#pragma once
// Bits and numbers of the first world's player: its `flags` word, the move
// and mode bits of its step records, and the counters that hold its health.
#include <cstddef>
#include <cstdint>

namespace tn::game {

// Player `flags`.
inline constexpr std::uint32_t kPlayerJumping = 0x1;  // jump arc running
inline constexpr std::uint32_t kPlayerGrounded = 0x2;
inline constexpr std::uint32_t kPlayerAttached =
    0x4;  // y driven by a pole or platform, or frozen while dying
inline constexpr std::uint32_t kPlayerPastTop = 0x8;
inline constexpr std::uint32_t kPlayerOnPlatform = 0x10;
inline constexpr std::uint32_t kPlayerHurtMark = 0x20;
inline constexpr std::uint32_t kPlayerStriking = 0x40;
inline constexpr std::uint32_t kPlayerFalling = 0x200;
inline constexpr std::uint32_t kPlayerBounced = 0x400;
inline constexpr std::uint32_t kPlayerTickOnly = 0x1000;
inline constexpr std::uint32_t kPlayerPushedBlock = 0x4000;
inline constexpr std::uint32_t kPlayerGliding = 0x10000;
inline constexpr std::uint32_t kPlayerPushing = 0x20000;
inline constexpr std::uint32_t kPlayerGrabSeen = 0x40000;
inline constexpr std::uint32_t kPlayerBlocked = 0x100000;
inline constexpr std::uint32_t kPlayerDying = 0x1000000;
inline constexpr std::uint32_t kPlayerHurt = 0x2000000;
inline constexpr std::uint32_t kPlayerSliding = 0x10000000;
inline constexpr std::uint32_t kPlayerLocked = 0x80000000;  // input locked by the level script

// Step `moveFlags`.
inline constexpr std::uint32_t kMoveSteer = 0x2;
inline constexpr std::uint32_t kMoveJump = 0x10;
inline constexpr std::uint32_t kMovePickUp = 0x20;
inline constexpr std::uint32_t kMoveThrow = 0x40;
inline constexpr std::uint32_t kMoveAdvanceOnGround = 0x80;
inline constexpr std::uint32_t kMoveCatchPole = 0x100;
inline constexpr std::uint32_t kMoveClimb = 0x200;
inline constexpr std::uint32_t kMoveNegateVertical = 0x400;
inline constexpr std::uint32_t kMoveStickVertical = 0x800;
inline constexpr std::uint32_t kMoveGlide = 0x2000;
inline constexpr std::uint32_t kMoveHurtable = 0x4000;
inline constexpr std::uint32_t kMoveAbsoluteStick = 0x8000;
inline constexpr std::uint32_t kMoveHandStrike = 0x10000;
inline constexpr std::uint32_t kMoveConstantSpeed = 0x100000;
inline constexpr std::uint32_t kMoveAttack = 0x800000;

// Step `modeFlags`.
inline constexpr std::uint32_t kModeFaceCamera = 0x10;
inline constexpr std::uint32_t kModeClearsJump = 0x800;
inline constexpr std::uint32_t kModeStatus2 = 0x1000;
inline constexpr std::uint32_t kModeCarryBox = 0x2000;
inline constexpr std::uint32_t kModeThrowVariant = 0x40000;
inline constexpr std::uint32_t kModeWalkRun = 0x4000000;
inline constexpr std::uint32_t kModeRateFromStick = 0x8000000;
inline constexpr std::uint32_t kModeNoJumpCut = 0x40000000;

// Counters: health and its maximum are game counters 1 and 2; a non-zero
// level counter 3 makes the player unhurtable.
inline constexpr std::size_t kOrlHealthCounter = 1;
inline constexpr std::size_t kOrlMaxHealthCounter = 2;
inline constexpr std::size_t kOrlNoDamageCounter = 3;
inline constexpr std::uint8_t kOrlRespawnHealth = 6;
inline constexpr std::int32_t kOrlInvulnerableTicks = 30;
// Sound owner id of the player's voices.
inline constexpr int kOrlPlayerSoundOwner = 1;
// A held actor of this type does not survive the player's death.
inline constexpr std::int16_t kOrlHeldRemovedOnDeath = 34;

}  // namespace tn::game
