// The HUD's start values, written on a level's first HUD update.
#include "game/rk/world.h"

namespace tn::game {

namespace {

// Gauge start values: fill entry, frame entry, flags (0x01 grows from the
// right), fill offset, maximum, width, fill sprite, linked gauge.
constexpr std::array<HudGauge, kHudGaugeCount> kGaugeStarts{{
    {0, 1, -1, 0, 0x00, 57, 22, 6, 80, 13, 3},
    {2, 3, -1, 0, 0x01, 3, 24, 6, 80, 14, 4},
    {27, 28, -1, 0, 0x01, 5, 20, 128, 88, 1, -1},
    {4, 1, -1, 0, 0x00, 57, 31, 240, 80, 13, 0},
    {5, 3, -1, 0, 0x01, 3, 33, 240, 80, 14, 1},
}};

// HUD element start values (speed 0): all start off screen and slide to 0
// with overshoot.
constexpr HudMotion kGaugeElement{0, -120, 0, -120, 0x62, 36, 0, 5, 9, 13};
constexpr std::array<HudMotion, kHudElementCount> kElementStarts{{
    kGaugeElement,
    kGaugeElement,
    {0, -120, 0, -120, 0x62, 28, 0, 5, 10, 11},
    {-120, 0, 0, -120, 0x61, 32, 0, 6, 11, 8},
    {120, 0, 0, 120, 0x61, 34, 0, 5, 12, 9},
    {-120, 0, 0, -120, 0x61, 30, 0, 5, 11, 7},
    {120, 0, 0, 120, 0x61, 32, 0, 6, 12, 8},
    {0, 120, 0, 120, 0x62, 26, 0, 4, 11, 6},
    {160, 0, 0, 160, 0x61, 34, 0, 5, 12, 9},
    kGaugeElement,
    kGaugeElement,
}};

constexpr HudMotion kRingStart{0, 0, 0, 0, 0xa9, 40, 0, 10, 24, 12};

struct IconStart {
    std::uint16_t model;
    std::int16_t x, y, depth;
};
constexpr std::array<IconStart, kHudIconCount> kIconStarts{{
    {32, -25, -80, 1800},
    {36, -220, 80, 1200},
    {37, 215, 80, 1600},
    {36, -220, -80, 1200},
    {37, 215, -82, 1600},
    {37, 18, -35, 2000},
    {41, 85, -36, 2500},
    {42, 85, -36, 2500},
    {43, 85, -36, 2500},
    {44, 85, -36, 2500},
    {44, 85, -36, 2500},
    {46, 148, -36, 2600},
    {47, 208, -36, 3000},
    {38, 208, -36, 2600},
    {49, 0, 82, 1200},
}};

// HUD sprite entries that start with a picture, and the offsets that are
// not zero.
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 9> kSpriteStarts{{
    {0, 13},
    {1, 12},
    {2, 14},
    {3, 11},
    {22, 10},
    {26, 17},
    {29, 16},
    {30, 19},
    {31, 20},
}};
struct OffsetStart {
    std::uint8_t entry;
    HudPoint offset;
};
constexpr std::array<OffsetStart, 8> kOffsetStarts{{
    {1, {-244, -102}},
    {3, {132, -104}},
    {22, {200, 78}},
    {26, {-160, -104}},
    {28, {112, 45}},
    {29, {-16, -16}},
    {30, {-16, -16}},
    {31, {-20, 80}},
}};

constexpr std::array<std::pair<std::uint8_t, std::int16_t>, 14> kSpinStarts{{
    {1, -100},
    {4, 100},
    {7, -90},
    {9, 12},
    {10, 64},
    {12, 16},
    {13, 128},
    {16, 68},
    {18, 26},
    {19, 48},
    {20, 22},
    {22, -80},
    {24, 70},
    {25, 18},
}};

}  // namespace

void RkWorld::resetHud() {
    save[kSaveClock] &= static_cast<std::uint8_t>(~1u);
    hudSprites = {};
    hudIcons = {};
    hudOffsets = {};
    counterHold = {};
    spinAngles = {};
    spinSpeeds = {};
    hudMode = 0;
    clockTicks = 0;
    gaugeTwoLatch = 0;
    switchTicks = 0;
    switchBlocked = 0;

    hudElements = kElementStarts;
    ring = kRingStart;
    for (std::size_t i = 0; i < kHudIconCount; ++i) {
        HudIcon& icon = hudIcons[i];
        icon.model = kIconStarts[i].model;
        icon.x = kIconStarts[i].x;
        icon.y = kIconStarts[i].y;
        icon.depth = kIconStarts[i].depth;
    }
    for (const OffsetStart& o : kOffsetStarts)
        hudOffsets[o.entry] = o.offset;
    for (const auto& [entry, sprite] : kSpriteStarts) {
        HudSprite& s = hudSprites[entry];
        const HudPoint size = hudSpriteSize(sprite);
        s.sprite = sprite;
        s.width = size.x;
        s.height = size.y;
        s.x = hudOffsets[entry].x;
        s.y = hudOffsets[entry].y;
    }
    gauges = kGaugeStarts;
    for (const auto& [index, speed] : kSpinStarts)
        spinSpeeds[index] = speed;
    shownLives = shownCounter1 = shownCounter2 = shownSeconds = -1;
    shownCharacter = 255;
    characterOffset = {-160, -104};

    // The message actor's slot: taken when the level has its template, and
    // kept only when the entity has resources to show.
    constexpr std::uint16_t kMessageEntity = 31;
    if (actorTemplates.contains(kMessageEntity)) {
        const std::int32_t slot = allocSlot();
        const auto it = entityResources.find(kMessageEntity);
        if (slot >= 0 && (it == entityResources.end() || it->second.empty()))
            slotsUsed[static_cast<std::size_t>(slot)] = false;
    }
    save[kSaveRingSlots] = 255;
    varBank.set(kVarBonusA, 0);
    varBank.set(kVarBonusB, 0);
    hudReady = 1;
}

}  // namespace tn::game
