// Fixed tables of the second world.
#include <gtest/gtest.h>

#include "game/rk/tables.h"

namespace tn::game {
namespace {

// Names exist for levels 0 to 95; 96, -1 and the largest int all expect an empty name rather than
// a failure.
TEST(RkTables, LevelNames) {
    struct Case {
        int level;
        std::string_view name;
    };
    for (auto [level, name] : std::vector<Case>{{0, "TITLE"},
                                                {6, "AZCA01"},
                                                {28, "ARCA01"},
                                                {67, "CCERACUT"},
                                                {95, "SPEECHES"},
                                                {96, ""},
                                                {-1, ""},
                                                {0x7fffffff, ""}})
        EXPECT_EQ(rkLevelName(level), name) << level;
}

// Each preset gives eight button masks; presets 4 and 255 expect exactly preset 0's masks, so p0
// is shared by three cases.
TEST(RkTables, PresetsAndKeyNames) {
    struct Case {
        unsigned preset;
        std::array<std::uint16_t, 8> masks;
    };
    const std::array<std::uint16_t, 8> p0{0x0080, 0x0020, 0x0010, 0x0040, 0x0004, 0x0001, 0x0008, 0x0002};
    for (auto [preset, masks] :
         std::vector<Case>{{0, p0},
                           {3, {0x0020, 0x0008, 0x0080, 0x0010, 0x0001, 0x0002, 0x0004, 0x0040}},
                           {4, p0},
                           {255, p0}})
        EXPECT_EQ(rkButtonPreset(preset), masks) << preset;
    // The key-name tables are plain arrays indexed by key position; only three entries are
    // checked, one in the first player's table and two in the second's.
    EXPECT_EQ(kRkKeyNamesP1[8], "tab");
    EXPECT_EQ(kRkKeyNamesP2[9], "right shift");
    EXPECT_EQ(kRkKeyNamesP2[14], "f4");
}

}  // namespace
}  // namespace tn::game
