// The integer conventions both worlds share: the sine and cosine tables, the
// angle of a delta, the random draw, the fixed-point and wrapping helpers, and
// the pad input record. Expected numbers are worked by hand or with python3
// (math.cos/math.sin/math.atan2 in double, int() truncation, round() ties to even).
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>

#include "game/fixed.h"
#include "game/pad_input.h"
#include "game/random.h"
#include "game/trig.h"

namespace tn::game {
namespace {

TEST(TrigTables, NamedEntries) {
    struct Row {
        const char* table;
        std::size_t index;
        std::int32_t value;
    };
    const Row rows[] = {
        {"cos", 0, 4096}, {"cos", 512, 2896}, {"cos", 1024, 0},    {"cos", 2048, -4096}, {"cos", 3072, 0},
        {"sin", 0, 0},    {"sin", 1, 6},      {"sin", 1024, 4096}, {"sin", 2048, 0},     {"sin", 4095, -6},
    };
    for (const Row& r : rows) {
        const auto& t = std::string_view(r.table) == "cos" ? cosTable : sinTable;
        EXPECT_EQ(t[r.index], r.value) << r.table << " " << r.index;
    }
}

TEST(TrigTables, WholeTablesMatchDoubleTruncation) {
    // Sums over every entry, from python3 with
    // [int(4096*math.cos(2*math.pi*i/4096)) for i in range(4096)] (and sin):
    // a single entry off by one changes the weighted sums.
    struct Sums {
        std::int64_t sum = 0, weighted = 0, squares = 0;
    };
    auto sums = [](const auto& t) {
        Sums s;
        for (std::size_t i = 0; i < t.size(); ++i) {
            s.sum += t[i];
            s.weighted += static_cast<std::int64_t>(i) * t[i];
            s.squares += static_cast<std::int64_t>(t[i]) * t[i];
        }
        return s;
    };
    const Sums c = sums(cosTable), s = sums(sinTable);
    EXPECT_EQ(c.sum, 0);
    EXPECT_EQ(c.weighted, -8388608);
    EXPECT_EQ(c.squares, 34349117676);
    EXPECT_EQ(s.sum, 0);
    EXPECT_EQ(s.weighted, -10934956032);
    EXPECT_EQ(s.squares, 34349117676);
}

TEST(TrigTables, SymmetriesHoldForEveryEntry) {
    for (int i = 0; i < kAngleSteps; ++i) {
        const auto at = [](int k) { return static_cast<std::size_t>(k & kAngleMask); };
        EXPECT_EQ(cosTable[at(kAngleSteps - i)], cosTable[at(i)]) << i;
        EXPECT_EQ(sinTable[at(kAngleSteps - i)], -sinTable[at(i)]) << i;
        EXPECT_EQ(sinTable[at(i)], cosTable[at(i - 1024)]) << i;
        // Every entry fits in 16 bits, so readers of the low half agree.
        EXPECT_EQ(trunc16(cosTable[at(i)]), cosTable[at(i)]) << i;
        EXPECT_EQ(trunc16(sinTable[at(i)]), sinTable[at(i)]) << i;
    }
}

TEST(TrigTables, AnglesReduceToTwelveBits) {
    struct Row {
        std::int32_t angle;
        std::int32_t cos, sin;
    };
    const Row rows[] = {
        {-1, 4095, -6},           {4095, 4095, -6},     {-1024, 0, -4096},     {3072, 0, -4096},
        {4096 + 512, 2896, 2896}, {INT32_MIN, 4096, 0}, {INT32_MAX, 4095, -6},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(cosOf(r.angle), r.cos) << r.angle;
        EXPECT_EQ(sinOf(r.angle), r.sin) << r.angle;
    }
}

TEST(AngleFromDelta, Directions) {
    struct Row {
        int a, b, angle;
    };
    const Row rows[] = {
        {0, 0, 0},
        {0, 1, 0},
        {1, 0, 1024},
        {-1, 0, -1024},
        {0, -1, 2048},
        {1, 1, 512},
        {-1, -1, -1536},
        {100, -100, 1536},
        {3, 7, 264},
        {-5, 1000, -3},
        {1, INT_MIN, 2048},
        {INT_MAX, INT_MIN, 1536},
        {INT_MIN, INT_MIN, -1536},
    };
    for (const Row& r : rows)
        EXPECT_EQ(angleFromDelta(r.a, r.b), r.angle) << r.a << ", " << r.b;
}

TEST(RandomDraw, FirstFiveDrawsFromSeedOne) {
    const std::uint32_t seeds[] = {2745024u, 3357800067u, 415139642u, 3884216597u, 3403800452u};
    const std::uint32_t values[] = {41, 18467, 6334, 26500, 19169};
    std::uint32_t seed = 1;
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(randomDraw(seed) & 0x7fffu, values[k]) << k;
        EXPECT_EQ(seed, seeds[k]) << k;
    }
}

TEST(FixedPoint, ShiftsRoundTowardMinusInfinity) {
    struct Row {
        std::int32_t a, b, product;
    };
    const Row rows[] = {
        {-1, 4096, -1},     {-1, 4095, -1},    {1, 4095, 0},
        {4096, 4096, 4096}, {-100, 2896, -71},  // -289600 / 4096 = -70.7 -> -71
        {100, 2896, 70},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(mul12(r.a, r.b), r.product) << r.a << " * " << r.b;
        EXPECT_EQ(mul12Wide(r.a, r.b), r.product) << r.a << " * " << r.b;
        EXPECT_EQ(shr12(r.a * r.b), r.product) << r.a << " * " << r.b;
    }
    // Where the 32-bit product overflows, mul12 wraps as the games did and
    // mul12Wide keeps the true value: 1000000 × 4096 = 0xF4240000 in 32 bits.
    EXPECT_EQ(mul12(1000000, 4096), -48576);
    EXPECT_EQ(mul12Wide(1000000, 4096), 1000000);
    EXPECT_EQ(shr12(std::int64_t{-1}), -1);
}

TEST(FixedPoint, WrappingArithmetic) {
    EXPECT_EQ(wrapAdd(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(wrapSub(INT32_MIN, 1), INT32_MAX);
    EXPECT_EQ(wrapMul(65536, 65536), 0);
    EXPECT_EQ(wrapMul(-65537, 65537), -131073);  // -(2^32 + 2^17 + 1) mod 2^32
    EXPECT_EQ(wrapNeg(INT32_MIN), INT32_MIN);
    EXPECT_EQ(wrapShl(-1, 31), INT32_MIN);
    EXPECT_EQ(wrapShl(0x12345, 16), 0x23450000);
    EXPECT_EQ(wrap32(0x1'2345'6789LL), 0x23456789);
    EXPECT_EQ(wrap32(-0x1'0000'0001LL), -1);
}

TEST(FixedPoint, TruncateTo16Bits) {
    struct Row {
        std::int64_t in;
        std::int16_t out;
    };
    const Row rows[] = {
        {0x7fff, 32767}, {0x8000, -32768},  {0xffff, -1}, {0x10000, 0},
        {-32769, 32767}, {0x12345, 0x2345}, {-1, -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(trunc16(r.in), r.out) << r.in;
}

TEST(PadInputRecord, DefaultsAndLayout) {
    const PadInput p;
    EXPECT_EQ(p.buttons, 0);
    EXPECT_EQ(p.analog, 0);
    EXPECT_EQ(p.keyCode, 0);
    EXPECT_EQ(p.padButton, 0xff);  // no pad button this tick
    EXPECT_EQ(p.extra, 0);
    EXPECT_EQ(offsetof(PadInput, extra), 10u);
}

}  // namespace
}  // namespace tn::game
