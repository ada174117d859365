// Numeric conventions of the movement mathematics: root roundings, the
// checked division, the matrix unit, and the fixed capacities of its records.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "game/rk/rkm/rkm.h"

namespace tn::game::rkm {
namespace {

// sqrt(n² + n) = n + 1/2 − ε rounds down, sqrt(n² + n + 1) rounds up: every
// rounding boundary of the integers up to 2^31, for both roundings.
TEST(RkmNumeric, RootsAtEveryRoundingBoundaryUpTo2To31) {
    for (std::int64_t n = 0; n <= 46340; ++n) {
        const std::int64_t below = n * n + n, above = n * n + n + 1;
        ASSERT_EQ(rootHalfEven(below), n) << below;
        ASSERT_EQ(rootHalfEven(above), n + 1) << above;
        ASSERT_EQ(rootHalfAway(below), n) << below;
        ASSERT_EQ(rootHalfAway(above), n + 1) << above;
        ASSERT_EQ(rootHalfEven(n * n), n);
    }
    // Around 2^48 = (2^24)^2, where the integer root gives way to the
    // extended one: the same boundaries on both sides.
    for (std::int64_t n = (1 << 24) - 3; n <= (1 << 24) + 3; ++n) {
        ASSERT_EQ(rootHalfEven(n * n - 1), n) << n;
        ASSERT_EQ(rootHalfEven(n * n), n) << n;
        ASSERT_EQ(rootHalfEven(n * n + n), n) << n;
        ASSERT_EQ(rootHalfEven(n * n + n + 1), n + 1) << n;
    }
    EXPECT_EQ(rootHalfEven(INT32_MAX), 46341);  // 46340.95
    EXPECT_EQ(rootHalfEven(-1), INT32_MIN);
    EXPECT_EQ(rootHalfAway(-1), INT32_MIN);
    EXPECT_EQ(rootHalfEven(INT32_MIN), INT32_MIN);
}

TEST(RkmNumeric, DistanceWithFourFractionBits) {
    const struct {
        std::int32_t e, distance;
    } cases[] = {
        {0, 0},
        {100, 10},               // sqrt(25600) = 160, >> 4
        {2, 1},                  // sqrt(512) = 22.6 → 23, >> 4
        {0x7fffff, 2896},        // sqrt(0x7fffff00) = 46340.95 → 46341, >> 4
        {0x800000, -(1 << 27)},  // e << 8 is negative as a 32-bit value
        {0x1000000, 0},          // e << 8 wraps to 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(distanceOfSquare(c.e), c.distance) << c.e;
}

TEST(RkmNumeric, CheckedDivision) {
    EXPECT_EQ(checkedDiv(7, 2, 0), 3);
    EXPECT_EQ(checkedDiv(-7, 2, 0), -3);
    EXPECT_EQ(checkedDiv(7, -2, 0), -3);
    EXPECT_EQ(checkedDiv(7, 0, 99), 99);
    EXPECT_EQ(checkedDiv(INT64_MIN, -1, 0), INT64_MIN);
}

TEST(RkmMatrixUnit, TransformsCutTheSumTo32BitsBeforeTheShift) {
    MatrixUnit unit;
    MATRIX m;
    m.m = {{{32767, 32767, 32767}, {4096, 0, 0}, {0, -4096, 0}}};
    unit.loadA(m);
    const Vec16 v{32767, 32767, 32767};
    // 3 × 32767² = 3221028867, as a signed 32-bit value −1073938429, >> 12.
    Vec16 r = unit.transformA(v);
    EXPECT_EQ(unit.acc[0], -262192);
    EXPECT_EQ(unit.acc[1], 32767);
    EXPECT_EQ(unit.acc[2], -32767);
    EXPECT_EQ(unit.result, unit.acc);
    EXPECT_EQ(r[0], -48);  // low 16 bits of −262192
    EXPECT_EQ(r[2], -32767);
    // Per term: each product 1073676289 >> 12 = 262128, three of them.
    unit.transformAPerTerm(v);
    EXPECT_EQ(unit.acc[0], 786384);
    // B and C are separate registers.
    unit.loadB(MATRIX::identity());
    r = unit.transformB({-5, 6, -7});
    EXPECT_EQ(r, (Vec16{-5, 6, -7}));
}

TEST(RkmMatrixUnit, SquareAndOuterProductSaturateTheResult) {
    MatrixUnit unit;
    Vec16 r = unit.square({200, -300, 3});
    EXPECT_EQ(unit.acc, (Vec32{40000, 90000, 9}));
    EXPECT_EQ(unit.result, (Vec32{0x7fff, 0x7fff, 9}));
    EXPECT_EQ(r, (Vec16{-25536, 24464, 9}));

    r = unit.outerProduct({1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(unit.acc, (Vec32{-3, 6, -3}));
    EXPECT_EQ(r, (Vec16{-3, 6, -3}));
    unit.outerProduct({32767, 0, 0}, {0, 32767, 0});
    EXPECT_EQ(unit.acc, (Vec32{0, 0, 1073676289}));
    EXPECT_EQ(unit.result, (Vec32{0, 0, 0x7fff}));
    unit.outerProduct({0, 32767, 0}, {32767, 0, 0});
    EXPECT_EQ(unit.result, (Vec32{0, 0, -0x8000}));

    EXPECT_EQ(unit.storeDifference({70000, -70000, 12}), (Vec16{0x7fff, -0x8000, 12}));
}

TEST(RkmRecords, FixedCapacitiesAndStartState) {
    static_assert(std::tuple_size_v<decltype(PolygonList::slots)> == 199);
    static_assert(std::tuple_size_v<decltype(PolygonList::edgeDistances)> == 700);
    static_assert(std::tuple_size_v<decltype(SweepRequest::touched)> == 15);
    const Sweep s = Sweep::initial();
    EXPECT_EQ(s.rotation.m[0][0], 4096);
    EXPECT_EQ(s.inverse.m[2][2], 4096);
    EXPECT_EQ(s.rotation.m[0][1], 0);
    EXPECT_EQ(s.toi, 0);
    EXPECT_EQ(s.body, nullptr);
    const Body b;
    EXPECT_EQ(b.storedRotation.m[1][1], 4096);
    EXPECT_EQ(b.attachmentStore.m[1][1], 4096);
}

}  // namespace
}  // namespace tn::game::rkm
