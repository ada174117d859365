#pragma once
// What the level-script interpreter's files share: the decoded item, the
// subject's index and owner, and the menu routines that conditions and actions
// both reach.
//
// Item layout (8 bytes, little-endian):
//   0 condition opcode   1 A   2 B   3 action opcode   4-5 X (u16)   6-7 Y (u16)
// AB is bytes 1-2 as a u16; Xb and Yb are the low bytes of X and Y.
#include <array>
#include <cstdint>

#include "data/endian.h"
#include "game/orl/world.h"

namespace tn::game::orl_script {

struct Item {
    std::uint8_t condition = 0;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint8_t action = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;

    explicit Item(const OrlScriptItem& bytes)
        : condition(bytes[0]),
          a(bytes[1]),
          b(bytes[2]),
          action(bytes[3]),
          x(loadU16LE(bytes.data() + 4)),
          y(loadU16LE(bytes.data() + 6)) {}

    std::uint16_t ab() const { return static_cast<std::uint16_t>(a | b << 8); }
    std::uint8_t xb() const { return static_cast<std::uint8_t>(x); }
    std::uint8_t yb() const { return static_cast<std::uint8_t>(y); }
};

// Opcodes past these are not the script's: recorded in `unsupported`.
inline constexpr std::uint8_t kLastCondition = 98;
inline constexpr std::uint8_t kLastAction = 128;

// The display mode table: width and height of modes 0..7 (0 x 0: none).
struct DisplayMode {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
inline constexpr std::array<DisplayMode, 8> kDisplayModes = {
    {{0, 0}, {320, 240}, {512, 384}, {640, 480}, {800, 600}, {1024, 768}, {0, 0}, {0, 0}}};

// A byte read as a signed byte (the script's signed comparisons and offsets).
inline std::int8_t sbyte(std::uint32_t v) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(v));
}

// Actor `flags` bit of a removal request ("finishing" an actor).
inline constexpr std::uint32_t kFinish = kOrlRemove;

// The index of an actor subject in the world's actor vector, or -1 for the
// player (null) and for a record that is not an element of the vector.
std::int32_t subjectIndex(const OrlWorld& w, const OrlActor* subject);

// The menu counter of an operand reduced modulo 21.
MenuCounter& menuCounterMod(OrlWorld& w, std::uint32_t operand);

// Menu counter tests (conditions 92 and 93), key and button rebinding
// (conditions 94 and 95).
bool menuCounterTest(const OrlWorld& w, std::uint8_t opcode, std::uint8_t a, std::uint8_t b);
bool rebindKey(OrlWorld& w, std::uint8_t b);
bool rebindButton(OrlWorld& w, std::uint8_t b);

// Menu actions: the option cursor (100), display mode stepping (106, 107),
// the mode of the current screen size (108) and applying the display
// settings (118).
void moveOptionCursor(OrlWorld& w, std::uint8_t counter);
void previousDisplayMode(OrlWorld& w, std::uint16_t y);
void nextDisplayMode(OrlWorld& w, std::uint16_t y);
void currentDisplayMode(OrlWorld& w, std::uint16_t y);
void applyDisplaySettings(OrlWorld& w, std::uint16_t y);

}  // namespace tn::game::orl_script
