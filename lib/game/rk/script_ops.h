#pragma once
// Operation numbers of the actor-script commands: the actions S and U, the
// emitter set-up that S 118 reaches, and the condition tests R, T and the
// target sub-tests of W. Numbers a level uses that the world does not carry
// out have no enumerator; they are recorded as unsupported.
#include <cstdint>

namespace tn::game {

// S: +0 u16 op. V(x) is variable byte x, G(x) save-bank byte x, C(x) the
// 16-bit counter at an even x <= 48 ("counter form").
enum class SOp : std::uint16_t {
    // Operations the world accepts and ignores.
    Ignored0 = 0,
    Ignored39 = 39,
    Ignored40 = 40,
    Ignored42 = 42,
    Ignored43 = 43,
    Ignored48 = 48,
    Ignored130 = 130,
    Ignored131 = 131,
    Ignored134 = 134,
    NegateVar = 1,      // V(b) = -V(b)
    OrVar = 3,          // V(b) |= a
    OrSave = 4,         // G(b) |= a
    AndVar = 5,         // V(b) &= a
    AndSave = 6,        // G(b) &= a
    RandomVar = 7,      // V(b) = draw mod a
    RandomSave = 8,     // G(b) = draw mod a
    SetVar = 10,        // V(b) = a
    SetSave = 11,       // counter form at b = a
    CopyVar = 12,       // V(b) = V(a)
    IncrementTwo = 15,  // the values at b and at a each + 1
    ResetRoutineTicks = 16,
    VarToSave = 17,  // G(b) = V(a)
    SaveToVar = 18,  // V(b) = G(a)
    StartSound = 20,
    AddVar = 21,        // V(b) += a
    AddSave = 22,       // counter form at b += a
    TurnYaw = 23,       // yaw += a * 16 + b
    SubtractVar = 24,   // V(b) -= a
    SubtractSave = 25,  // counter form at b -= a
    StartMessage = 30,
    FinishSignalActors = 31,  // class-31 actors of entity a (0xffff: all) finish
    StartMessageFromVar = 32,
    TurnYawByVar = 34,
    Shake = 41,
    FinishChildren = 44,
    DistanceShake = 49,
    FadeColour = 50,
    Fade = 51,
    FastFade = 52,
    HurtActivePlayer = 53,
    ClearCameraControl2000 = 54,
    SetCameraControl2000 = 55,
    Music = 62,
    StopSound = 63,
    SetCameraControl200000 = 64,
    ClearCameraControl200000 = 65,
    StartSixMessages = 69,
    SetCameraControl1 = 70,
    SetCameraControl10 = 72,
    SetCameraControl4 = 74,
    StartMessageFrame = 75,
    BearingToTarget = 76,    // V(b) = sector bit of the bearing to the target
    BearingFromTarget = 77,  // V(b) = sector bit of the bearing from the target
    BringOtherPlayer = 78,
    SwitchPlayer = 79,
    ScaleFromVars = 80,
    SelectBox = 82,
    ResetAttachPart = 83,
    FaceCameraYaw = 87,
    SetVariableScale = 88,
    AddVarToVar = 89,    // V(b) += V(a)
    AddSaveToSave = 90,  // value at b += value at a
    AddSaveToVar = 94,   // V(b) += G(a)
    SetSaveFlag = 106,
    SetEngineWordA = 109,
    SetupLevelEffect = 110,
    SetEngineWordB = 117,
    SetupEmitter = 118,
    SetEngineFlag = 119,
    ClearCamFollowOne = 120,
    SetCamFollowOne = 121,
    SetPauseValue = 126,
    SetTag56 = 127,
    Push = 128,
    SetSaveBit = 135,
    CounterPercent = 136,  // G(b) = C(2) as a percentage of 6010
    ClearEmitters = 138,
};

// U: +0 u32 op. Operations below FirstSurfaceOp act on actors, the others on
// the level's collision surfaces.
enum class UOp : std::uint32_t {
    OrFlagsA = 0,
    OrFlagsB = 1,
    OrFlagsC = 2,
    ClearFlagsA = 3,
    ClearFlagsB = 4,
    ClearFlagsC = 5,
    OrKindFlags = 6,
    OrMoveFlags = 7,
    OrCollideFlags = 8,
    ClearKindFlags = 9,
    ClearMoveFlags = 10,
    ClearCollideFlags = 11,
    SetContactWord = 12,
    SetYaw = 13,
    SetVelocityX = 14,
    SetVelocityY = 15,
    SetVelocityZ = 16,
    SetTag69 = 17,
    SetEntityId = 18,
    Unsupported19 = 19,
    ClaimSlot = 20,
    Unsupported21 = 21,
    Ignored22 = 22,
    SetViewDistance = 23,
    OrEventWordC = 24,
    ClearEventWordC = 25,
    FirstSurfaceOp = 26,
    SurfaceIgnored = 26,
    SurfaceUnsupported27 = 27,
    OrSurfaceCode = 28,
    ClearSurfaceCode = 29,
    SetSurfaceWord0 = 30,
    FirstUnsupportedSurfaceOp = 31,
};

// RkWorld::setupEmitter: the low byte of the op.
enum class EmitterOp : std::uint8_t {
    ColourA = 1,
    ColourB = 2,
    TotalFrames = 3,
    BurstCount = 4,
    Speed = 5,
    SpreadAngle = 6,
    Owner = 7,
    PhaseSpan = 8,
    Source = 9,
    Mode = 10,
    Resource = 11,
    Damping = 12,  // extraB
    Channel1 = 13,
    Channel2 = 14,
    Channel3 = 15,
    VectorA = 16,
    SizeJitter = 17,
    ExtraA = 19,
    VectorB = 20,
    FlagA = 21,
    ParticleMark = 22,
    FlagC = 23,
};

// R: +2 byte test. N and M are the u16 operands, V(x) a variable byte,
// S16(x) the signed 16-bit variable at x, B(x) a save-bank byte and Q the
// value (M << 8) | N.
enum class RTest : std::uint8_t {
    EqualVar = 1,              // N = V(M)
    EqualVar16 = 2,            // N = S16(M)
    BelowVar = 3,              // N < V(M)
    BelowVar16 = 4,            // N < S16(M)
    VarAtLeast = 5,            // V(M) >= N
    Var16AtLeast = 6,          // S16(M) >= N
    VarBelow = 7,              // V(M) < N
    Var16Below = 8,            // S16(M) < N
    AtLeastVar = 9,            // N >= V(M)
    VarsEqual = 13,            // V(M) = V(N)
    TicksBelow = 15,           // routineTicks < Q
    TicksAbove = 16,           // routineTicks > Q
    TicksEqual = 17,           // routineTicks = Q
    SecondsBelow = 18,         // routineTicks / 30 < Q
    SecondsAbove = 19,         // routineTicks / 30 > Q
    SecondsExactly = 20,       // a whole number of seconds, equal to Q
    SharesVarBit = 24,         // N & V(M)
    SharesSaveBit = 25,        // N & B(M)
    NotEqualVar = 26,          // N != V(M)
    NotEqualVar16 = 27,        // N != S16(M)
    MessageSharesBit = 34,     // start message N, then N & its result
    ResultSharesBit = 35,      // N & messageResult
    HealthEquals = 36,         // health = N
    HealthBelow = 38,          // health < N
    VarsEqualToo = 39,         // as VarsEqual
    VarsDiffer = 41,           // V(M) != V(N)
    VarNBelowVarM = 43,        // V(N) < V(M)
    VarMBelowVarN = 45,        // V(M) < V(N)
    SoundPlaying = 53,         // sound N playing (anyone) equals M = 1
    ChildOfActivePlayer = 54,  // some actor hangs on the active player
    OwnSoundPlaying = 55,      // as SoundPlaying, this actor's voices
    MessageFrameState = 59,
    SharesContactWord2 = 66,  // N & contactWord2
    AllVarBits = 67,          // every bit of N in V(M)
    AllSaveBits = 68,         // every bit of N in B(M)
    SaveFlag = 69,
    TouchedEmitter = 72,   // touchedEmitter = N
    ZoneDepthWithin = 73,  // N <= zoneDepth <= M
    Never = 74,
    EngineActorSet = 82,
    KeepWhenCulled = 128,  // always; the actor stays active when culled
};

// T: +2 byte test, X the u32 at +4, against the selected target.
enum class TTest : std::uint8_t {
    SharesFlagsA = 0,
    SharesFlagsB = 1,
    SharesFlagsC = 2,
    SharesKindFlags = 3,
    SharesMoveFlags = 4,
    SharesCollideFlags = 5,
    GroundSurfaceCode = 6,
    GroundSurfaceWord2 = 7,
    SharesMotionFlags = 8,
    SharesStateFlags = 9,
    BoxIndex = 10,
    SameLinkedEntity = 11,
    Always = 12,  // no target needed
    CameraSettled = 13,
};

// W: the target sub-test, the option word F and 0x8f000000.
enum class WTargetTest : std::uint32_t {
    PoseFrame = 0x81000000,
    LineOfSight = 0x82000000,
    BearingWithin = 0x83000000,
    TransitionKey = 0x85000000,
    StateId = 0x86000000,
    ParamWithin = 0x87000000,
    Distance = 0x88000000,
    YawWithin = 0x89000000,
    HeightWithin = 0x8a000000,
    RelativeHeightWithin = 0x8b000000,
    LinkedEntity = 0x8c000000,
    RelativeYawWithin = 0x8d000000,
};
inline constexpr std::uint32_t kWTargetTestMask = 0x8f000000;

}  // namespace tn::game
