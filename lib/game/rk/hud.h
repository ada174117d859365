#pragma once
// Records of the second world's heads-up display: the flat sprites and small
// 3-D icons the host draws over the scene, the sliding motions that move
// them, the gauges, and the fixed tables (motion presets, counter layouts,
// digit advances) the HUD routines read. Screen units: x to the right, y
// downwards, 0 at the centre of the screen.
#include <array>
#include <cstdint>

namespace tn::game {

inline constexpr std::size_t kHudSpriteCount = 32;
inline constexpr std::size_t kHudIconCount = 15;
inline constexpr std::size_t kHudElementCount = 11;
inline constexpr std::size_t kMessageFrameCount = 20;
inline constexpr std::size_t kHudGaugeCount = 5;
inline constexpr std::size_t kHudCounterSlots = 5;
inline constexpr std::size_t kHudSpinCount = 30;
inline constexpr std::size_t kHudPresetCount = 9;
inline constexpr std::size_t kHudLayoutCount = 8;

// One flat sprite: the host draws picture `sprite` (an index into the
// world's sprite sizes) at (x, y), the part from (sourceX, sourceY) of size
// (width + 1, height + 1).
struct HudSprite {
    std::uint8_t sprite = 0;
    std::uint8_t visible = 0;
    std::int16_t x = 0, y = 0;
    std::int16_t width = 0, height = 0;  // size − 1
    std::int16_t sourceX = 0, sourceY = 0;
};

// A small 3-D model drawn on the HUD; angles 4096 per turn, scale 4096 = 1.
struct HudIcon {
    std::uint16_t model = 0;
    std::uint8_t visible = 0;
    std::int16_t x = 0, y = 0, depth = 0;
    std::array<std::int16_t, 3> angles{};
    std::int32_t scale = 4096;
};

// The part of a sprite picture placeHudSprite shows.
struct HudClip {
    std::int16_t sourceX = 0, sourceY = 0, width = 0, height = 0;
};

struct HudPoint {
    std::int16_t x = 0, y = 0;
};

// HudMotion flags.
inline constexpr std::uint16_t kMotionX = 0x01;
inline constexpr std::uint16_t kMotionY = 0x02;
inline constexpr std::uint16_t kMotionIn = 0x04;
inline constexpr std::uint16_t kMotionOut = 0x08;
inline constexpr std::uint16_t kMotionWindUpIn = 0x10;
inline constexpr std::uint16_t kMotionWindUpOut = 0x20;
inline constexpr std::uint16_t kMotionOvershootIn = 0x40;
inline constexpr std::uint16_t kMotionOvershootOut = 0x80;
inline constexpr std::uint16_t kMotionMoving = 0x100;
inline constexpr std::uint16_t kMotionShown = 0x200;

// One sliding element: moves one coordinate between inPos and outPos with a
// speed in units per tick. The speeds are signed bytes, as the game kept them.
struct HudMotion {
    std::int16_t x = 0, y = 0;
    std::int16_t inPos = 0, outPos = 0;
    std::uint16_t flags = 0;
    std::uint8_t maxSpeed = 0;
    std::int8_t speed = 0;
    std::uint8_t accel = 0;
    std::uint8_t kick = 0;
    std::int8_t brake = 0;
};

// One bar of the HUD: a frame sprite entry and a fill sprite entry whose
// visible width follows a value.
struct HudGauge {
    std::uint8_t fillEntry = 0;
    std::uint8_t frameEntry = 0;
    std::int16_t fill = -1;  // -1: not yet set
    std::int16_t hold = 0;
    std::uint8_t flags = 0;  // 0x01 grows from the right; 0x02 changed (for the linked gauge)
    std::int8_t offsetX = 0, offsetY = 0;
    std::uint8_t maximum = 1;
    std::uint8_t width = 0;
    std::uint8_t fillSprite = 0;
    std::int8_t linked = -1;
};

// A counter's place: the first hudSprites entry of its digits and the digit
// count (negative: right-aligned from x; 0: no counter).
struct HudCounterLayout {
    std::int16_t x = 0, y = 0;
    std::int8_t first = 0;
    std::int8_t digits = 0;
};

// Message-frame motion presets (position, targets, flags and speeds).
// 0/2 slide in from the top and bottom edges, 1/3 slide out to them, 4/6 in
// from the left and right, 5/7 out, 8 in from the left without a wind-up.
inline constexpr std::array<HudMotion, kHudPresetCount> kHudPresets{{
    {0, -240, 0, -240, 0x56, 20, 0, 10, 10, 15},
    {0, 0, 0, -240, 0x2a, 20, 0, 10, 10, 15},
    {0, 240, 0, 240, 0x56, 20, 0, 10, 10, 15},
    {0, 0, 0, 240, 0x2a, 20, 0, 10, 10, 15},
    {-520, 0, 0, -520, 0x55, 48, 0, 8, 16, 16},
    {0, 0, 0, -520, 0x29, 48, 0, 8, 16, 14},
    {520, 0, 0, 520, 0x55, 48, 0, 8, 16, 16},
    {0, 0, 0, 520, 0x29, 48, 0, 8, 16, 14},
    {-520, 0, 0, -520, 0x45, 60, 0, 12, 16, 18},
}};

inline constexpr std::array<HudCounterLayout, kHudLayoutCount> kHudLayouts{{
    {5, -98, 6, 2},
    {-200, 70, 8, 3},
    {176, 70, 11, -4},
    {-200, -92, 15, 3},
    {176, -92, 18, -4},
    {200, 78, 23, -3},
    {0, 0, 0, 0},
    {0, 0, 0, 0},
}};

// Icons 0..4 belong to the counter slots 0..4: their places relative to the
// slot's element.
inline constexpr std::array<HudPoint, kHudCounterSlots> kHudSlotIconOffsets{{
    {-25, -80},
    {-220, 80},
    {215, 80},
    {-220, -80},
    {215, -82},
}};

// Horizontal advance of the digit pictures 0..9 (the digit's sprite number
// is its value).
inline constexpr std::array<std::int16_t, 10> kHudDigitAdvance{29, 15, 27, 23, 24, 28, 26, 27, 26, 23};

// Steps one motion by a tick; true while it moves.
bool stepMotion(HudMotion& m);

// Turns a motion toward its in-position or its out-position.
inline void moveMotionIn(HudMotion& m) {
    m.flags = static_cast<std::uint16_t>((m.flags & ~(kMotionIn | kMotionOut)) | kMotionIn);
}
inline void moveMotionOut(HudMotion& m) {
    m.flags = static_cast<std::uint16_t>((m.flags & ~(kMotionIn | kMotionOut)) | kMotionOut);
}

// hudMode bits, and the ring request scripts write to variable byte 4 with
// the same meanings.
inline constexpr std::uint8_t kHudShortHold = 0x01;
inline constexpr std::uint8_t kHudHoldOff = 0x02;  // also: the ring is open
inline constexpr std::uint8_t kRingForward = 0x04;
inline constexpr std::uint8_t kRingBack = 0x08;
inline constexpr std::uint8_t kHudHidden = 0x10;
inline constexpr std::uint8_t kRingTurning = 0x20;
inline constexpr std::uint8_t kRingTurned = 0x40;
inline constexpr std::uint8_t kRingInMotion = 0x80;
inline constexpr std::size_t kVarRingRequest = 4;
inline constexpr std::size_t kVarRingSlot = 5;
inline constexpr std::size_t kSaveRingSlots = 171;
inline constexpr std::size_t kSaveClock = 172;  // bit 0: countdown clock on
inline constexpr std::size_t kVarBonusA = 109;
inline constexpr std::size_t kVarBonusB = 110;

}  // namespace tn::game
