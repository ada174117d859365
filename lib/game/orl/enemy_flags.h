#pragma once
// Bits of the enemy behaviour (actor type 14): its `flags` word, the two
// flag words of its step records, its rule flags and the template's kind and
// option words as the enemy reads them. The body bits it shares with the
// player record (jump arc, ground, attached, falling) keep the player's names
// in player_flags.h; these are the enemy's own.
#include <cstdint>

namespace tn::game {

// Enemy `flags`.
inline constexpr std::uint32_t kEnemyHopping = 0x1;  // bob, hop or hover under way (the jump-arc bit)
inline constexpr std::uint32_t kEnemyOnGround = 0x2;
inline constexpr std::uint32_t kEnemyAttached = 0x4;  // airborne, or y driven by what it hangs on
inline constexpr std::uint32_t kEnemyPastTop = 0x8;
inline constexpr std::uint32_t kEnemyOnPlatform = 0x10;
inline constexpr std::uint32_t kEnemyAttackOpen = 0x40;
inline constexpr std::uint32_t kEnemyFalling = 0x200;
inline constexpr std::uint32_t kEnemyCarried = 0x800;
inline constexpr std::uint32_t kEnemyReleased = 0x1000;
inline constexpr std::uint32_t kEnemyTouchedPlayer = 0x8000;  // set by hurtPlayer and the player's contacts
inline constexpr std::uint32_t kEnemyDropped = 0x80000;
inline constexpr std::uint32_t kEnemyMoveCut = 0x100000;
inline constexpr std::uint32_t kEnemyBounceOver = 0x800000;
inline constexpr std::uint32_t kEnemyHitByShot = 0x2000000;    // a shot or another actor's attack
inline constexpr std::uint32_t kEnemyHitByPlayer = 0x4000000;  // the player's attack or hand strike
inline constexpr std::uint32_t kEnemyHitActor = 0x8000000;
inline constexpr std::uint32_t kEnemyBodyActive = 0x20000000;
inline constexpr std::uint32_t kEnemyTouchedActor = 0x40000000;

// Enemy `flags2`.
inline constexpr std::uint32_t kEnemyMetWall = 0x20;

// Step flags A.
inline constexpr std::uint32_t kStepStill = 0x1;
inline constexpr std::uint32_t kStepWalk = 0x2;
inline constexpr std::uint32_t kStepRemoveAtEnd = 0x4;  // tested in the low byte
inline constexpr std::uint32_t kStepHop = 0x10;
inline constexpr std::uint32_t kStepDropBits = 0x60;  // 0x40 alone: drop the carried actor
inline constexpr std::uint32_t kStepDrop = 0x40;
inline constexpr std::uint32_t kStepEndsWhenAttached = 0x80;
inline constexpr std::uint32_t kStepRise = 0x400;
inline constexpr std::uint32_t kStepSink = 0x800;
inline constexpr std::uint32_t kStepFaceAtOnce = 0x1000;
inline constexpr std::uint32_t kStepHitsOnlyFromPlayer = 0x4000;
inline constexpr std::uint32_t kStepStrike = 0x10000;
inline constexpr std::uint32_t kStepHitsActors = 0x20000;
inline constexpr std::uint32_t kStepRoll = 0x40000;
inline constexpr std::uint32_t kStepThroughWalls = 0x80000;
inline constexpr std::uint32_t kStepStrongSteer = 0x100000;
inline constexpr std::uint32_t kStepPursueTagged = 0x200000;  // also: partner hits count one point
inline constexpr std::uint32_t kStepNoBlocking = 0x400000;
inline constexpr std::uint32_t kStepBodyAttack = 0x800000;
inline constexpr std::uint32_t kStepWander = 0x2000000;
inline constexpr std::uint32_t kStepBounce = 0x8000000;
inline constexpr std::uint32_t kStepFlee = 0x10000000;
inline constexpr std::uint32_t kStepPursueAny = 0x10209000;
inline constexpr std::uint32_t kStepHover = 0x20000000;
inline constexpr std::uint32_t kStepAnyZone = 0x40000000;
inline constexpr std::uint32_t kStepFly = 0x80000000;

// Step flags B.
inline constexpr std::uint32_t kStepBob = 0x1;
inline constexpr std::uint32_t kStepKeepVertical = 0x4;
inline constexpr std::uint32_t kStepTakesShotHit = 0x8;
inline constexpr std::uint32_t kStepFaceEye = 0x10;
inline constexpr std::uint32_t kStepHalfTurn = 0x20;
inline constexpr std::uint32_t kStepCameraFocus = 0x40;
inline constexpr std::uint32_t kStepAimAtPlayer = 0x100;
inline constexpr std::uint32_t kStepFixedTurn = 0x400;
inline constexpr std::uint32_t kStepHopWhileFalling = 0x800;
inline constexpr std::uint32_t kStepFaceAwayOnHit = 0x4000;
inline constexpr std::uint32_t kStepTakesMarkedPlayerHit = 0x8000;
inline constexpr std::uint32_t kStepAddSpeed = 0x10000;
inline constexpr std::uint32_t kStepNoTries = 0x20002;
inline constexpr std::uint32_t kStepTries256 = 0x80000;
inline constexpr std::uint32_t kStepAimAtTagged = 0x100000;
inline constexpr std::uint32_t kStepGrabBlocker = 0x200000;
inline constexpr std::uint32_t kStepCounterSpeed = 0x400000;
inline constexpr std::uint32_t kStepRunsTriggers = 0x800000;
inline constexpr std::uint32_t kStepModelRate = 0x2000000;
inline constexpr std::uint32_t kStepLanding = 0x20000000;
inline constexpr std::uint32_t kStepPadSteer = 0x80000000;

// Rule flags as the enemy acts on them after a rule holds.
inline constexpr std::uint32_t kRuleDetach = 0x8;
inline constexpr std::uint32_t kRuleKeepStep = 0x10;
inline constexpr std::uint32_t kRuleChooseBySide = 0x20;
inline constexpr std::uint32_t kRuleKeepLink = 0x80;  // spawn: attach it; grab: no back link
inline constexpr std::uint32_t kRuleStartSound = 0x200;
inline constexpr std::uint32_t kRuleStopSound = 0x400;
inline constexpr std::uint32_t kRuleMovePlayer = 0x800;
inline constexpr std::uint32_t kRuleToPlayer = 0x1000;
inline constexpr std::uint32_t kRuleRelease = 0x4000;
inline constexpr std::uint32_t kRuleGoOn = 0x8000;
inline constexpr std::uint32_t kRuleRemove = 0x10000;  // value B 1: kill the player instead
inline constexpr std::uint32_t kRuleRandomAngle = 0x40000;
inline constexpr std::uint32_t kRuleSpawn = 0x40100;
inline constexpr std::uint32_t kRuleExit = 0x80000;
inline constexpr std::uint32_t kRuleRespawnHere = 0x100000;
inline constexpr std::uint32_t kRuleCopyParam = 0x1000000;
inline constexpr std::uint32_t kRuleRemoveSelf = 0x2000000;
inline constexpr std::uint32_t kRuleRemoveTagged = 0x4000000;
inline constexpr std::uint32_t kRuleGrab = 0x20000000;
inline constexpr std::uint32_t kRulePlayerState = 0x80000000;

// Template kind flags.
inline constexpr std::uint32_t kKindPlatform = 0x8;
inline constexpr std::uint32_t kKindNeverDies = 0x200;
inline constexpr std::uint32_t kKindLanding = 0x40000;
inline constexpr std::uint32_t kKindRunsTriggers = 0x1000000;
inline constexpr std::uint32_t kKindNoPush = 0x2000000;
inline constexpr std::uint32_t kKindAimAtPlayer = 0x8000000;
inline constexpr std::uint32_t kKindAimAtTagged = 0x10000000;
inline constexpr std::uint32_t kKindHurtsThroughGuard = 0x40000000;

// Template option flags.
inline constexpr std::uint32_t kOptionFocusNear = 0x4;
inline constexpr std::uint32_t kOptionAlwaysFocus = 0x10;
inline constexpr std::uint32_t kOptionLandCentred = 0x1000000;
inline constexpr std::uint32_t kOptionAtCameraEye = 0x20000000;

}  // namespace tn::game
