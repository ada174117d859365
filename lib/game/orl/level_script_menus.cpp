// The menu side of the level script: menu counter tests, key and button
// rebinding, the option cursor of a six-option menu and the display modes.
// The options and display fields are the host's: the script only edits them
// and marks what changed in `settingsChanged`.
#include <algorithm>
#include <string>

#include "game/orl/level_script_item.h"

namespace tn::game::orl_script {
namespace {

constexpr std::size_t kSlots = 8;
// Rebinding slot of a menu counter's value, for keys and for pad buttons.
constexpr std::array<std::uint8_t, kSlots> kKeySlots = {2, 1, 3, 0, 4, 6, 7, 5};
constexpr std::array<std::uint8_t, kSlots> kButtonSlots = {2, 1, 3, 0, 4, 6, 5, 7};

constexpr std::uint8_t kChangedKeys = 1;
constexpr std::uint8_t kChangedButtons = 2;
constexpr std::uint8_t kChangedDisplay = 8;

// The six options of the cursor menu.
constexpr int kOptions = 6;
constexpr std::uint16_t kRawRight = 0x2000;
constexpr std::uint16_t kRawDown = 0x4000;
constexpr std::uint16_t kRawLeft = 0x8000;

constexpr std::int32_t kLastMode = 7;
// Action 118's value when no available mode is left below it.
constexpr std::int32_t kNoModeLeft = -2;

// The slot a menu counter's value selects, or -1 when the value is not 0..7.
int slotOf(const MenuCounter& t, const std::array<std::uint8_t, kSlots>& table) {
    if (t.value < 0 || t.value >= static_cast<std::int32_t>(kSlots))
        return -1;
    return table[static_cast<std::size_t>(t.value)];
}

bool optionAvailable(const OrlWorld& w, int option) {
    // Bit (option - 1) modulo 32: option 0 is bit 31.
    return (w.optionMask >> (static_cast<unsigned>(option - 1) & 31u) & 1u) != 0;
}

bool modeAvailable(const OrlWorld& w, std::int64_t mode) {
    return mode >= 0 && mode <= kLastMode && w.modeAvailable[static_cast<std::size_t>(mode)] != 0;
}

// 2, 0, 1 for 0, 1, 2; other values unchanged.
std::int32_t screenOptionOf(std::int32_t edit, std::int32_t current) {
    switch (edit) {
        case 0:
            return 2;
        case 1:
            return 0;
        case 2:
            return 1;
        default:
            return current;
    }
}

}  // namespace

bool menuCounterTest(const OrlWorld& w, std::uint8_t opcode, std::uint8_t a, std::uint8_t b) {
    const MenuCounter& t = w.menuCounters[b % kOrlMenuCounters];
    const bool equal = t.value == a;
    if (t.link == 0)
        return opcode == 92 ? equal : !equal;
    // The link is read as a sign-extended 64-bit value taken unsigned.
    const auto j = static_cast<std::uint64_t>(static_cast<std::int64_t>(t.link)) % kOrlMenuCounters;
    const bool linked = t.linkValue == w.menuCounters[j].value;
    if (opcode == 92)
        return linked && equal;
    return !linked && equal;
}

bool rebindKey(OrlWorld& w, std::uint8_t b) {
    const std::uint8_t key = w.keyPressed;
    const int slot = slotOf(w.menuCounters[b % kOrlMenuCounters], kKeySlots);
    if (key == 0 || slot < 0)
        return false;
    const auto s = static_cast<std::size_t>(slot);
    // A key already bound elsewhere moves there from this slot: the two swap.
    for (std::size_t j = 0; j < kSlots; ++j) {
        if (j == s || w.keyBindings[j] != key)
            continue;
        w.keyBindings[j] = w.keyBindings[s];
        w.keyNames[j] = w.keyNames[s];
    }
    w.keyBindings[s] = key;
    w.keyNames[s] = std::to_string(key);
    w.settingsChanged |= kChangedKeys;
    return true;
}

bool rebindButton(OrlWorld& w, std::uint8_t b) {
    const std::uint8_t button = w.buttonPressed;
    const int slot = slotOf(w.menuCounters[b % kOrlMenuCounters], kButtonSlots);
    if (button == kPadNoButton || slot < 0)
        return false;
    const auto s = static_cast<std::size_t>(slot);
    for (std::size_t j = 0; j < kSlots; ++j)
        if (j != s && w.buttonBindings[j] == button)
            w.buttonBindings[j] = w.buttonBindings[s];
    w.buttonBindings[s] = button;
    w.settingsChanged |= kChangedButtons;
    return true;
}

void moveOptionCursor(OrlWorld& w, std::uint8_t counter) {
    std::uint8_t& cursor = w.counters[counter];
    const int v = cursor;
    if (optionAvailable(w, v))
        return;
    const auto set = [&](int option) { cursor = static_cast<std::uint8_t>(option); };
    if ((w.padLatch.raw & (kRawRight | kRawDown)) != 0) {
        for (int o = v + 1; o <= kOptions; ++o)
            if (optionAvailable(w, o))
                return set(o);
        if ((w.padLatch.raw & kRawRight) != 0)
            return set(v - 3);
        for (int o = kOptions; o >= 1; --o)
            if (optionAvailable(w, o))
                return set(o);
        return set(0);
    }
    for (int o = v - 1; o >= 1; --o)
        if (optionAvailable(w, o))
            return set(o);
    if ((w.padLatch.raw & kRawLeft) != 0)
        return set(v + 3);
    for (int o = 1; o <= kOptions; ++o)
        if (optionAvailable(w, o))
            return set(o);
    return set(kOptions + 1);
}

void previousDisplayMode(OrlWorld& w, std::uint16_t y) {
    MenuCounter& t = menuCounterMod(w, y);
    if (t.value <= 0)
        return;
    // Candidates above the table are passed over: start at its end.
    for (std::int64_t c = std::min<std::int64_t>(std::int64_t{t.value} - 1, kLastMode); c >= 0; --c)
        if (modeAvailable(w, c)) {
            t.value = static_cast<std::int32_t>(c);
            return;
        }
}

void nextDisplayMode(OrlWorld& w, std::uint16_t y) {
    MenuCounter& t = menuCounterMod(w, y);
    if (t.value > kLastMode - 1)
        return;
    // A value below 0 (action 118 leaves -2 when no mode was left) starts the
    // search at mode 0: there is no table entry before it to look at.
    for (std::int64_t c = std::max<std::int64_t>(std::int64_t{t.value} + 1, 0); c <= kLastMode; ++c) {
        const DisplayMode& m = kDisplayModes[static_cast<std::size_t>(c)];
        if (modeAvailable(w, c) || (w.editFlag == 0 && (m.width >= w.maxWidth || m.height >= w.maxHeight))) {
            t.value = static_cast<std::int32_t>(c);
            return;
        }
    }
}

void currentDisplayMode(OrlWorld& w, std::uint16_t y) {
    MenuCounter& t = menuCounterMod(w, y);
    if (w.screenWidth == 0 && w.screenHeight == 0) {
        t.value = 0;
        return;
    }
    if (w.screenWidth == 0)
        return;
    for (std::size_t m = 1; m <= 5; ++m)
        if (kDisplayModes[m].width == w.screenWidth && kDisplayModes[m].height == w.screenHeight) {
            t.value = static_cast<std::int32_t>(m);
            return;
        }
}

void applyDisplaySettings(OrlWorld& w, std::uint16_t y) {
    MenuCounter& t = menuCounterMod(w, y);
    // A size at or past the host's limits steps down to the next available
    // mode below. With limits of 0 or less even 0 x 0 is past them, and the
    // step-down would never end: it stops once no mode is left.
    while (w.editFlag == 0 && w.editWidth >= w.maxWidth && w.editHeight >= w.maxHeight) {
        std::int64_t c = std::min<std::int64_t>(std::int64_t{t.value} - 1, kLastMode);
        while (c >= 0 && !modeAvailable(w, c))
            --c;
        if (c < 0) {
            t.value = kNoModeLeft;
            w.editWidth = w.editHeight = 0;
            break;
        }
        t.value = static_cast<std::int32_t>(c);
        w.editWidth = kDisplayModes[static_cast<std::size_t>(c)].width;
        w.editHeight = kDisplayModes[static_cast<std::size_t>(c)].height;
    }
    w.screenWidth = w.editWidth;
    w.screenHeight = w.editHeight;
    w.screenFlag = w.editFlag;
    w.screenOptionA = w.editOptionA;
    if (w.editOptionB == 2)
        w.editOptionB = w.screenOptionB;
    w.screenOptionB = screenOptionOf(w.editOptionB, w.screenOptionB);
    w.settingsChanged |= kChangedDisplay;
}

}  // namespace tn::game::orl_script
