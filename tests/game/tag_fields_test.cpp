// The tag field readers both worlds share: a field the value is too short to
// hold reads as 0, whole fields for the first world, 16-bit halves for the
// second world's 32-bit fields.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

#include "game/tag_fields.h"

namespace tn::game {
namespace {

constexpr std::array<std::uint8_t, 6> kBytes = {0x01, 0x02, 0x03, 0x04, 0xff, 0xff};

TEST(TagFields, ShortValuesReadZeroPerField) {
    constexpr std::uint64_t kFar = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::size_t size;  // bytes of kBytes in the value
        std::uint64_t at;
        std::uint8_t u8;
        std::uint16_t u16;
        std::uint32_t u32, halves;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {1, 0, 0x01, 0, 0, 0},
        {2, 0, 0x01, 0x0201, 0, 0x0201},
        {3, 0, 0x01, 0x0201, 0, 0x0201},  // the high half needs bytes 2 and 3
        {4, 0, 0x01, 0x0201, 0x04030201, 0x04030201},
        {4, 1, 0x02, 0x0302, 0, 0x0302},
        {4, 3, 0x04, 0, 0, 0},
        {4, 4, 0, 0, 0, 0},
        {6, 2, 0x03, 0x0403, 0xffff0403, 0xffff0403},
        {6, kFar, 0, 0, 0, 0},
        {6, kFar - 1, 0, 0, 0, 0},  // at + 2 would wrap to 0
    };
    for (const auto& c : cases) {
        const TagBytes v(kBytes.data(), c.size);
        EXPECT_EQ(tagU8OrZero(v, c.at), c.u8) << c.size << " @" << c.at;
        EXPECT_EQ(tagU16OrZero(v, c.at), c.u16) << c.size << " @" << c.at;
        EXPECT_EQ(tagU32OrZero(v, c.at), c.u32) << c.size << " @" << c.at;
        EXPECT_EQ(tagU32HalvesOrZero(v, c.at), c.halves) << c.size << " @" << c.at;
    }
    const TagBytes v(kBytes);
    EXPECT_EQ(tagI16OrZero(v, 4), -1);
    EXPECT_EQ(tagI32OrZero(v, 2), static_cast<std::int32_t>(0xffff0403));
    EXPECT_TRUE(tagHas(v, 6, 0));
    EXPECT_FALSE(tagHas(v, 7, 0));
    EXPECT_FALSE(tagHas(v, 5, 2));
}

}  // namespace
}  // namespace tn::game
