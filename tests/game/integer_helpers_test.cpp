// The small integer helpers both worlds share (game/fixed.h): the checked
// division, the clamps, the range-checked conversions of floating-point
// values, and the rounded square roots with their two roundings. Expected
// values are worked by hand (halves: nearbyint goes to the even neighbour,
// lround away from zero).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "game/fixed.h"

namespace tn::game {
namespace {

constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();

TEST(CheckedDivision, TruncatesAndAnswersTheCallersValueForZero) {
    const struct {
        std::int32_t n, d, whenZero, quotient;
    } cases32[] = {
        {7, 2, 0, 3},
        {-7, 2, 0, -3},
        {7, -2, 0, -3},
        {-7, -2, 0, 3},
        {7, 0, 99, 99},
        {0, 0, -1, -1},
        {kI32Min, 1, 0, kI32Min},
        {kI32Min, -1, 0, kI32Min},  // 2^31 wraps back to -2^31
        {kI32Max, -1, 0, -kI32Max},
    };
    for (const auto& c : cases32)
        EXPECT_EQ(checkedDiv32(c.n, c.d, c.whenZero), c.quotient) << c.n << " / " << c.d;
    const struct {
        std::int64_t n, d, whenZero, quotient;
    } cases64[] = {
        {-9, 4, 0, -2},
        {9, 0, 5, 5},
        {kI64Min, -1, 0, kI64Min},
        {kI64Min, 2, 0, kI64Min / 2},
        {std::int64_t{kI32Min}, -1, 0, std::int64_t{1} << 31},  // no wrap in 64 bits
    };
    for (const auto& c : cases64)
        EXPECT_EQ(checkedDiv(c.n, c.d, c.whenZero), c.quotient) << c.n << " / " << c.d;
}

TEST(Clamps, RangeFromDataAndSaturation) {
    EXPECT_EQ(clampRange(5, -3, 3), 3);
    EXPECT_EQ(clampRange(-5, -3, 3), -3);
    EXPECT_EQ(clampRange(2, -3, 3), 2);
    // A reversed range (a negative limit from data): the upper end wins.
    EXPECT_EQ(clampRange(0, 3, -3), -3);
    EXPECT_EQ(clampRange(-9, 3, -3), -3);

    const struct {
        std::int64_t v;
        std::int16_t s16;
        std::int32_t s32;
    } cases[] = {
        {0, 0, 0},
        {32767, 32767, 32767},
        {32768, 32767, 32768},
        {-32768, -32768, -32768},
        {-32769, -32768, -32769},
        {std::int64_t{kI32Max} + 1, 32767, kI32Max},
        {std::int64_t{kI32Min} - 1, -32768, kI32Min},
        {kI64Min, -32768, kI32Min},
        {kI64Max, 32767, kI32Max},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saturate16(c.v), c.s16) << c.v;
        EXPECT_EQ(saturate32(c.v), c.s32) << c.v;
    }
}

TEST(FloatToInteger, HalvesGoEvenOrAwayAndEveryValueHasAnAnswer) {
    const double nan = std::nan("");
    const struct {
        double v;
        std::int32_t even, away, trunc;
    } cases[] = {
        {0.5, 0, 1, 0},
        {1.5, 2, 2, 1},
        {2.5, 2, 3, 2},
        {-0.5, 0, -1, 0},
        {-1.5, -2, -2, -1},
        {-2.5, -2, -3, -2},
        {2.4999999999999996, 2, 2, 2},
        {-1.9, -2, -2, -1},
        {nan, 0, 0, 0},
        {2147483647.4, kI32Max, kI32Max, kI32Max},
        {2147483647.5, kI32Max, kI32Max, kI32Max},  // 2^31 either way: past the top
        {2147483648.0, kI32Max, kI32Max, kI32Max},
        {-2147483648.4, kI32Min, kI32Min, kI32Min},
        {-2147483648.5, kI32Min, kI32Min, kI32Min},  // even: -2^31; away: -2^31 - 1
        {1e300, kI32Max, kI32Max, kI32Max},
        {-1e300, kI32Min, kI32Min, kI32Min},
        {INFINITY, kI32Max, kI32Max, kI32Max},
        {-INFINITY, kI32Min, kI32Min, kI32Min},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundHalfEven32(c.v), c.even) << c.v;
        EXPECT_EQ(roundHalfAway32(c.v), c.away) << c.v;
        EXPECT_EQ(truncSaturate32(c.v), c.trunc) << c.v;
    }
    // 64-bit forms: 2^63 is the first double past the top.
    EXPECT_EQ(roundHalfEven64(2.5), 2);
    EXPECT_EQ(roundHalfAway64(-2.5), -3);
    EXPECT_EQ(roundHalfAway64(9223372036854775807.0), kI64Max);  // the double is 2^63
    EXPECT_EQ(roundHalfEven64(-9223372036854775808.0), kI64Min);
    EXPECT_EQ(roundHalfAway64(9223372036854774784.0), 9223372036854774784);  // largest double below 2^63
    EXPECT_EQ(truncSaturate64(-1e19), kI64Min);
    EXPECT_EQ(truncSaturate64(nan), 0);
    EXPECT_EQ(truncSaturate64(-7.99), -7);
    // Single precision (lroundf).
    EXPECT_EQ(roundHalfAway32f(2.5f), 3);
    EXPECT_EQ(roundHalfAway32f(-0.5f), -1);
    EXPECT_EQ(roundHalfAway32f(2147483520.0f), 2147483520);  // largest float below 2^31
    EXPECT_EQ(roundHalfAway32f(2147483648.0f), kI32Max);
    EXPECT_EQ(roundHalfAway32f(-3e9f), kI32Min);
}

TEST(RoundedRoots, TheTwoRoundingsInBothPrecisions) {
    // Sums whose root is exactly a half: 6.25 (2.5), 12.25 (3.5), 0.25 (0.5).
    const struct {
        double sq;
        std::int32_t even;
        std::int64_t away;
    } halves[] = {
        {6.25, 2, 3}, {12.25, 4, 4}, {0.25, 0, 1}, {6500, 81, 81},  // 80.62
        {0, 0, 0},    {-1, 0, 0},                                   // the root of a negative sum is NaN
    };
    for (const auto& c : halves) {
        EXPECT_EQ(doubleRootHalfEven(c.sq), c.even) << c.sq;
        EXPECT_EQ(doubleRootHalfAway(c.sq), c.away) << c.sq;
    }
    EXPECT_EQ(doubleRootHalfEven(1e300), kI32Max);  // 1e150 saturates
    EXPECT_EQ(doubleRootHalfAway(1e300), kI64Max);
    EXPECT_EQ(doubleRootHalfAway(4.0e18), 2000000000);

    // Far apart the precisions part: n² + n for n = 10^9 has the root
    // n + 1/2 − 1.25e-10. Its double is exact, but the double root rounds to
    // n + 1/2, a half that each rounding then takes its own way; the
    // extended root stays below the half.
    const std::int64_t n = 1000000000;
    EXPECT_EQ(doubleRootHalfEven(static_cast<double>(n * n + n)), n);
    EXPECT_EQ(doubleRootHalfAway(static_cast<double>(n * n + n)), n + 1);
    EXPECT_EQ(rootHalfEven(n * n + n), n);
    EXPECT_EQ(rootHalfAway(n * n + n), n);
    EXPECT_EQ(rootHalfAway(n * n + n + 1), n + 1);
    EXPECT_EQ(rootHalfEven(4), 2);
    EXPECT_EQ(rootHalfAway(2), 1);  // 1.414
    EXPECT_EQ(rootHalfEven(-5), kI32Min);
    EXPECT_EQ(rootHalfAway(-5), kI32Min);
}

}  // namespace
}  // namespace tn::game
