// Type-0 section references and the claim units of the world.
#include <gtest/gtest.h>

#include "game/rk/section_ref.h"
#include "game/rk/world.h"

namespace tn::game {
namespace {

TEST(RkSectionRef, SliceTable) {
    // A zeroed 0x40-byte section: a slice fits only while offset + size stays within 0x40, so 0x30
    // + 0x10 fits and 0x30 + 0x11 does not, while an offset of exactly 0x40 with size 0 still
    // gives a pointer at the end.
    const std::vector<std::uint8_t> section(0x40, 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> ref;
        std::int64_t offset;  // -1: nothing
        std::uint64_t size;
    };
    const std::vector<Case> cases = {
        {"empty value: start, size 0", {}, 0, 0},
        {"one byte: start, size 0", {0x10}, 0, 0},
        {"u16 offset", {0x10, 0x00}, 0x10, 0},
        {"three bytes: u16 offset", {0x10, 0x00, 0x99}, 0x10, 0},
        {"u32 offset, no size", {0x20, 0, 0, 0}, 0x20, 0},
        {"five bytes: size still 0", {0x20, 0, 0, 0, 0x05}, 0x20, 0},
        {"u16 size", {0x20, 0, 0, 0, 0x08, 0}, 0x20, 8},
        {"size high half", {0x20, 0, 0, 0, 0x08, 0, 0x01, 0}, -1, 0},
        {"ends at the section end", {0x30, 0, 0, 0, 0x10, 0, 0, 0}, 0x30, 0x10},
        {"one past the end", {0x30, 0, 0, 0, 0x11, 0, 0, 0}, -1, 0},
        {"offset past the end", {0x41, 0, 0, 0}, -1, 0},
        {"huge offset and size", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, -1, 0},
        {"offset at the end, size 0", {0x40, 0}, 0x40, 0},
    };
    for (const auto& c : cases) {
        const ByteView v = sectionSlice(section, c.ref);
        if (c.offset < 0) {
            EXPECT_EQ(v.data, nullptr) << c.name;
        } else {
            EXPECT_EQ(v.data, section.data() + c.offset) << c.name;
        }
        EXPECT_EQ(v.size, c.size) << c.name;
    }
}

TEST(RkSectionRef, ClaimUnits) {
    RkWorld w{RkWorld::Blank{}};
    RkActor a, b;
    // Exactly one claim unit is free, so the first claim uses it up.
    w.claimCount = 1;
    EXPECT_TRUE(w.claimSlot(a));
    EXPECT_EQ(w.claimCount, 0);
    EXPECT_EQ(a.claimed, 1);
    EXPECT_TRUE(w.claimSlot(a));  // already holds one
    EXPECT_EQ(w.claimCount, 0);
    // With no units left, an actor that holds none is refused and gains nothing.
    EXPECT_FALSE(w.claimSlot(b));
    EXPECT_EQ(b.claimed, 0);
}

}  // namespace
}  // namespace tn::game
