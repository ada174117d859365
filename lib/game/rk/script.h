#pragma once
// Actor programs of the second game: state records, transitions and
// one-letter commands, as the level's section-1 tags carry them.
//
//   tag 0x2f  state record, 48 bytes:
//     +0 u16 id  +2 u16 animation  +4/+8/+12 32-bit slots, low u16 kept
//     (animation flags, per-tick programs)  +16 u32 motion  +20 u32 state
//     +24 u32 aim  +28..+44 nine i16  +46 two bytes never read
//   tag 0x31  transition, 12 bytes: u16 key, u16 next, five u16 state ids
//   tag 0x4d  'M' opens a program (u16 id); tags 0x4e..0x60 each append one
//             command whose operand is the tag value (at most 20 bytes)
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tn::game {

inline constexpr std::size_t kRkStateRecordSize = 48;
inline constexpr std::size_t kRkTransitionSize = 12;
inline constexpr std::size_t kScriptOperandSize = 20;
inline constexpr std::uint8_t kTagStateRecord = 0x2f;
inline constexpr std::uint8_t kTagTransition = 0x31;
inline constexpr std::uint8_t kTagProgram = 0x4d;  // 'M'
inline constexpr std::uint8_t kTagFirstCommand = 0x4e;
inline constexpr std::uint8_t kTagLastCommand = 0x60;
// Program ids below this belong to the actor whose chunk holds them.
inline constexpr std::uint16_t kFirstWorldProgram = 10000;

// Script results. Anything with neither bit 31 nor bit 28 is a transition
// key or step code for the state change.
inline constexpr std::uint32_t kScriptFalse = 0x10000000;
inline constexpr std::uint32_t kScriptTrue = 0x50000000;
inline constexpr std::uint32_t kNoScript = 0x80000000;
inline constexpr std::uint32_t kScriptNotAState = 0x90000000;
inline constexpr bool isStateResult(std::uint32_t r) {
    return (r & kScriptNotAState) == 0;
}

// Bits of an actor selector (RkWorld::selectActor); the low bits name an
// entity or one of the fixed selectors.
inline constexpr std::uint32_t kRkSelectorParent = 0x80000000;
inline constexpr std::uint32_t kRkSelectorChild = 0x40000000;
// The first actor of the entity in the low bits; commands that take a
// selector apply to every actor of that entity instead.
inline constexpr std::uint32_t kRkSelectorEntity = 0x20000000;
inline constexpr std::uint32_t kRkSelectorNearest = 0x8000;

// Event codes that the class routines hand to the state change.
inline constexpr std::uint32_t kStateCodeStart = 0x2;            // enter the start state
inline constexpr std::uint32_t kStateCodeNextStep = 0x20000000;  // next step of the transition
inline constexpr std::uint32_t kStateCodeHurt = 0x8000000;
inline constexpr std::uint32_t kStateCodeDeath = 0x10000000;

// Flag word of a condition (its first two operand bytes).
inline constexpr std::uint16_t kCondAnd = 0x01;
inline constexpr std::uint16_t kCondOr = 0x02;
inline constexpr std::uint16_t kCondNot = 0x04;
inline constexpr std::uint16_t kCaseElse = 0x08;
inline constexpr std::uint16_t kCaseStart = 0x10;
inline constexpr std::uint16_t kCaseSub = 0x20;
inline constexpr std::uint16_t kCondForce = 0x40;
inline constexpr std::uint16_t kCaseLabel = kCaseElse | kCaseStart | kCaseSub;

struct RkStateRec {
    std::uint16_t id = 0;
    std::uint16_t animation = 0;
    std::uint16_t animationFlags = 0;
    std::uint16_t param8 = 0;
    std::uint16_t param12 = 0;
    std::uint32_t motionFlags = 0;
    std::uint32_t stateFlags = 0;
    std::uint32_t aimFlags = 0;
    std::int16_t speed = 0;
    std::int16_t param30 = 0;
    std::int16_t param32 = 0;
    std::int16_t lift = 0;
    std::int16_t target = 0;
    std::int16_t param38 = 0;
    std::int16_t turnRate = 0;
    std::int16_t param42 = 0;
    std::int16_t param44 = 0;
};

// Six u16 values: the key, then the five state ids `next` names.
struct StateTransition {
    std::uint16_t key = 0;
    std::array<std::uint16_t, 5> next{};
};

struct ScriptCommand {
    std::uint8_t letter = 0;
    std::array<std::uint8_t, kScriptOperandSize> operand{};
    std::int32_t jump = -1;
    // The backquote condition's repeat counter: the one part of a program
    // that changes after load, so it may change through a const program.
    mutable std::uint8_t countdown = 0;

    // Little-endian operand fields at fixed positions; past the operand reads 0.
    std::uint8_t u8At(std::size_t at) const { return at < kScriptOperandSize ? operand[at] : 0; }
    std::uint16_t u16At(std::size_t at) const {
        return static_cast<std::uint16_t>(u8At(at) | u8At(at + 1) << 8);
    }
    std::uint32_t u32At(std::size_t at) const {
        return static_cast<std::uint32_t>(u16At(at)) | static_cast<std::uint32_t>(u16At(at + 2)) << 16;
    }
    std::uint16_t flags() const { return u16At(0); }
};

struct ScriptProgram {
    std::vector<ScriptCommand> commands;

    bool empty() const { return commands.empty(); }
    std::size_t size() const { return commands.size(); }
};

// The thirteen letters whose first operand word is a condition flag word.
bool isConditionLetter(std::uint8_t letter);
// ], ^ and backquote: conditions that count as true under kCondForce.
bool isForceableLetter(std::uint8_t letter);
// The five action letters S, U, V, Y and _.
bool isActionLetter(std::uint8_t letter);

// Command letter of a program tag (the tag byte itself: 0x4e is 'N').
inline constexpr std::uint8_t letterOfTag(std::uint8_t tag) {
    return tag;
}

// A command from a tag value: the value's first 20 bytes, zero-filled.
ScriptCommand makeCommand(std::uint8_t letter, std::span<const std::uint8_t> value);
// A state record or transition from a tag value; bytes past the value read 0.
RkStateRec readStateRecord(std::span<const std::uint8_t> value);
StateTransition readTransition(std::span<const std::uint8_t> value);

// Sets every command's jump: a case label (0x08 or 0x10) jumps to the next
// 0x08 or 0x10 label, a sub-case label (0x20) to the next label of any kind;
// everything else -1. Every jump is -1 or a later index of the same program.
void linkScriptJumps(ScriptProgram& program);

}  // namespace tn::game
