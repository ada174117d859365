/*
 * Holds the fixed tables that tables.h declares: key names for each player's keyboard, four pad
 * button presets and the 96 level names. Two lookups read the presets and the level names and
 * guard their index, so a caller never reads past either array.
 */
#include "game/rk/tables.h"

namespace tn::game {

const std::array<std::string_view, kRkKeyNameCount> kRkKeyNamesP1{
    "r", "q", "w", "e", "a", "d", "s", "f", "tab", "esc", "left", "right", "up", "down", "f4"};
const std::array<std::string_view, kRkKeyNameCount> kRkKeyNamesP2{
    "[",    "i",           "o",        "p",        "l",        ";",        "k", "'",
    "ctrl", "right shift", "keypad 4", "keypad 6", "keypad 8", "keypad 5", "f4"};

namespace {

// Four presets of eight button masks each; rkButtonPreset hands a caller one row.
constexpr std::array<std::array<std::uint16_t, 8>, 4> kPresets{{
    {0x0080, 0x0020, 0x0010, 0x0040, 0x0004, 0x0001, 0x0008, 0x0002},
    {0x0080, 0x0004, 0x0020, 0x0040, 0x0008, 0x0001, 0x0010, 0x0002},
    {0x0004, 0x0008, 0x0010, 0x0080, 0x0020, 0x0001, 0x0040, 0x0002},
    {0x0020, 0x0008, 0x0080, 0x0010, 0x0001, 0x0002, 0x0004, 0x0040},
}};

// Entry 4 is a bonus level whose file name this project does not carry.
constexpr std::array<std::string_view, kRkLevelCount> kLevelNames{
    "TITLE",    "LOADING",  "LANGUAGE", "ZOO",      "BONUS",    "RETRY",    "AZCA01",   "AZCASG01",
    "AZCASG02", "AZCASG03", "AZCASG04", "AZCASG05", "AZR01",    "AZQ01",    "AZQ02",    "AZBOSS01",
    "AZBOSS02", "VICA01",   "VICASG01", "VICASG02", "VICASG03", "VICASG04", "VICASG05", "VIR01",
    "VIQ01",    "VIQ02",    "VIBOSS01", "VIBOSS02", "ARCA01",   "ARCA02",   "ARCA03",   "ARCA04",
    "ARCA05",   "ARCA06",   "ARCASG01", "ARCASG02", "ARCASG03", "ARCASG04", "ARCASG05", "ARR01",
    "ARQ01",    "ARQ02",    "ARBOSS01", "ARBOSS02", "FWCA01",   "FWCASG01", "FWCASG02", "FWCASG03",
    "FWCASG04", "FWCASG05", "FWR01",    "FWQ01",    "FWQ02",    "FWBOSS01", "FWBOSS02", "TRCA01",
    "TRCA02",   "TRCASG01", "TRCASG02", "TRCASG03", "TRCASG04", "TRCASG05", "TRR01",    "TRQ01",
    "TRQ02",    "TRBOSS01", "TRBOSS02", "CCERACUT", "TEST01",   "TEST02",   "TEST03",   "TEST04",
    "TEST05",   "SCREEN1",  "SCREEN2",  "SCREEN3",  "MKSCR1",   "MKSCR2",   "MKSCR3",   "DEMO1",
    "DEMO2",    "DEMO3",    "DEMO4",    "CCINTRO",  "CCAZIN01", "CCAZBO02", "CCVIIN01", "CCVIBO02",
    "CCARIN01", "CCARBO02", "CCTRIN01", "CCTRBO02", "CCEND",    "CREDITS",  "MUSIC",    "SPEECHES"};

}  // namespace

const std::array<std::uint16_t, 8>& rkButtonPreset(unsigned preset) {
    // Any preset number above 3 falls back to row 0 rather than reading past the four rows.
    return kPresets[preset > 3 ? 0 : preset];
}

std::string_view rkLevelName(int level) {
    // The cast lets one comparison reject both ends. A negative level such as -1 becomes a very
    // large unsigned value, fails the size check and yields the empty view, as 96 does.
    const auto index = static_cast<unsigned>(level);
    return index < kLevelNames.size() ? kLevelNames[index] : std::string_view{};
}

}  // namespace tn::game
