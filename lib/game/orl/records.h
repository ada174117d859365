#pragma once
// The records the first world builds from a level's script: entity templates
// with their state, step and rule tables, the player's behaviour tables,
// trigger volumes, animation parts, flipbooks and music zones. Fields keep the
// order and widths of the script's tag values; the byte offsets they come from
// are given at each record (see world_build.cpp for the walk that fills them).
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "game/v3.h"

namespace tn::game {

// Tag 0x32 of an entity (12 bytes): a state and the ids of the steps it plays.
// A step id of kOrlStepListEnd ends the list early.
inline constexpr std::int16_t kOrlStepListEnd = -16;
inline constexpr std::size_t kOrlStateSteps = 5;

struct OrlStateRecord {
    std::int16_t id = 0;
    std::array<std::int16_t, kOrlStateSteps> steps{};
};

// Tag 0x30 of an entity (32 bytes): u16 at 0, 2, 4, 8; u32 at 12, 16;
// u16 at 20, 22, 24, 26, 28 (bytes 6, 7, 10, 11, 30, 31 are not read).
struct OrlStepRecord {
    std::uint16_t id = 0;
    std::uint16_t animId = 0;
    std::uint16_t animMode = 0;
    std::int16_t ruleId = 0;
    std::uint32_t flagsA = 0;
    std::uint32_t flagsB = 0;
    std::int16_t speed = 0;
    std::uint16_t value = 0;  // hit value, or the tag of an actor to pursue or grab
    std::int16_t rate = 0;
    std::int16_t amplitude = 0;
    std::int16_t playerState = 0;
};

// Tag 0x31 of an entity (32 bytes), kept as stored: i16 id, i16 second id,
// u32 flags mask, u32 flags2 mask, a 3-byte condition and a 5-byte action,
// u32 rule flags, u32 value A, u32 value B.
struct OrlRuleRecord {
    std::int16_t id = 0;
    std::int16_t secondId = 0;
    std::uint32_t flagsMask = 0;
    std::uint32_t flags2Mask = 0;
    std::array<std::uint8_t, 8> script{};
    std::uint32_t ruleFlags = 0;
    std::uint32_t valueA = 0;
    std::uint32_t valueB = 0;
};

// A frame event of an animation part: one 12-byte tag 0x0d. The script is
// value bytes 6..9 unchanged, then bytes 10 and 11 each widened to 16 bits.
struct OrlPartRecord {
    std::int16_t id = 0;
    std::uint8_t action = 0;
    std::uint8_t mode = 0;
    std::uint16_t frame = 0;
    std::array<std::uint8_t, 8> script{};
};

// The parts of one model descriptor (chunk 0x22): the colours of its tags
// 0x28 (three bytes and a zero each) and its part records, as built. Never
// changed after construction.
struct OrlPartList {
    std::vector<std::array<std::uint8_t, 4>> colours;
    std::vector<OrlPartRecord> records;
};

// One animation part of a template's (or the player's) own part list. Each
// colour entry is a frame sound whose last byte is a countdown that the
// animation driver changes while the world runs; the countdowns belong to
// this list alone, so templates naming one descriptor count their sounds
// apart. The descriptor's entries are shared as built, and a list takes its
// own copy of them the first time one of its frame sounds comes due: a level may
// name one large descriptor from many templates, and copies made up front
// would multiply its memory before anything plays, while a copy made by the
// driver costs no more than the pass over the entries it is making anyway.
// The lists belong to one world and are never shared between worlds.
struct OrlTemplatePart {
    std::int16_t kind = 0;
    std::shared_ptr<const OrlPartList> list;

    OrlTemplatePart() = default;
    OrlTemplatePart(std::int16_t k, std::shared_ptr<const OrlPartList> l) : kind(k), list(std::move(l)) {}

    // The frame sounds: this list's own copy once it has one, else the
    // descriptor's entries.
    const std::vector<std::array<std::uint8_t, 4>>& colours() const;
    // The frame sounds for the driver to change: this list's own copy, taken
    // now when there is none yet. Run-time state of a record that is
    // otherwise fixed, hence callable on a const part.
    std::vector<std::array<std::uint8_t, 4>>& ownColours() const;
    const std::vector<OrlPartRecord>& records() const;

  private:
    mutable std::vector<std::array<std::uint8_t, 4>> own_;
    mutable bool hasOwn_ = false;
};

// A flipbook of a descriptor: its kind and the frame words read from section 4
// (read as (frame, duration) byte pairs). Shared for the same reason as parts.
struct OrlFlipbook {
    std::int16_t kind = 0;
    std::shared_ptr<const std::vector<std::uint16_t>> frames;
};

// One entity chunk (types 7, 8, 10) that is not the player.
struct OrlTemplate {
    std::uint8_t chunkType = 0;
    std::int16_t actorType = 0;                           // tag 0x13 byte
    std::int16_t tag = 0;                                 // tag 0x27, i16 at 0
    V3 position{};                                        // tag 0x10
    std::array<std::int16_t, 3> angles{};                 // tag 0x11
    std::array<std::int32_t, 3> scale{4096, 4096, 4096};  // tag 0x12
    std::uint32_t flags = 0;                              // tag 0x16, u32 at 0 (+0x200000, sprite)
    std::uint32_t options = 0;                            // tag 0x16, u32 at 4
    std::int16_t classByte = 0;                           // tag 0x15 byte
    std::int16_t param = 0;                               // tag 0x1e
    std::int16_t param2 = 0;                              // tag 0x1d
    std::array<std::int16_t, 6> box{};                    // tag 0x1b (3), then 0x1c or 0x42 (3)
    std::uint16_t radius = 0;                             // tag 0x1c, i16 at 6; 0 after a tag 0x42
    std::int16_t margin = 0;                              // tag 0x38
    std::array<std::uint16_t, 2> cull{};                  // tag 0x3a
    std::int16_t zone = -1;                               // tag 0x1f byte
    std::int16_t drawParam = 0;                           // tag 0x46
    std::int32_t modelIndex = -1;                         // from the scene actor of the chunk
    std::uint16_t animId = 0;
    std::uint16_t spriteModelId = 0;
    std::uint16_t spritePartCount = 0;
    std::uint16_t spriteWidth = 0;
    std::uint16_t spriteHeight = 0;
    std::int32_t textureId = -1;  // tag 0x0b, u16 at 0
    std::vector<OrlStateRecord> states;
    std::vector<OrlStepRecord> steps;
    std::vector<OrlRuleRecord> rules;
    std::vector<OrlFlipbook> flipbooks;
    std::vector<OrlTemplatePart> parts;
};

// The player's steps (tag 0x34, 24 bytes; bytes 6 and 7 not read).
struct OrlPlayerStep {
    std::int16_t id = 0;
    std::int16_t animation = 0;
    std::int16_t animMode = 0;
    std::uint32_t moveFlags = 0;
    std::uint32_t modeFlags = 0;
    std::int16_t moves = 0;
    std::int16_t speed = 0;
    std::int16_t jumpHeight = 0;
    std::int16_t jumpRate = 0;
};
inline constexpr std::size_t kOrlPlayerStepBlock = 28;

using OrlPlayerState = OrlStateRecord;

// The player's state transitions (tag 0x35, 40 bytes; bytes 18, 19, 22, 23 not read).
struct OrlPlayerMove {
    std::int16_t group = 0;
    std::uint16_t buttonsAll = 0;
    std::uint16_t buttonsAny = 0;
    std::int16_t heldAction = 0;
    std::int16_t next = 0;
    std::array<std::uint8_t, 8> script{};
    std::int16_t polarity = 0;
    std::uint32_t heldMask = 0;
    std::uint32_t ridingMask = 0;
    std::uint32_t flagMask = 0;
    std::uint32_t statusMask = 0;
};

// One action of a trigger: its tag 0x33 (32 bytes) unchanged.
struct OrlTriggerAction {
    std::array<std::uint8_t, 32> bytes{};
};

// A trigger volume (chunk 9). Only the first occurrence of each scalar tag counts.
struct OrlTrigger {
    std::int32_t x = 0, y = 0, z = 0;               // tag 0x10
    std::int16_t angle = 0;                         // tag 0x11, i16 at 2
    std::int16_t width = 0, height = 0, depth = 0;  // tag 0x1c
    std::int16_t zone = -1;                         // tag 0x1f byte
    std::uint32_t flags = 0;                        // tag 0x16, u32 at 0
    std::vector<OrlTriggerAction> actions;          // each tag 0x33
};

// A tag 6 of chunk 5.
struct OrlMusicZone {
    std::uint8_t zone = 0;
    std::uint8_t track = 0;
    std::uint8_t ambient = 0;
};
inline constexpr std::size_t kOrlMaxMusicZones = 40;

}  // namespace tn::game
