// Fixed-point transforms of the second world: turning matrix rows, matrix
// times vector, an actor's own transform, part points and part transforms
// through the pose's part chain (capped), and hostile pose floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "game/rk/part_transform.h"
#include "game/rk/world.h"
#include "rk_body_fixture.h"

namespace tn::game {
namespace {

using Rows = RkMatrix3;

constexpr Rows kIdentity{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}};
// A quarter turn about y as the games build it: x goes to −z, z to +x.
using test::kQuarterYaw;

PoseNode node(std::int32_t parent, const Mat3& m, std::array<std::int32_t, 3> t) {
    PoseNode n;
    n.parent = parent;
    n.matrix = m;
    n.translation = t;
    return n;
}

constexpr Mat3 kFloatQuarterYaw = {0, 0, 1, 0, 1, 0, -1, 0, 0};

TEST(RkPartTransform, RotateMatrixRowsTurnsTwoRows) {
    struct Case {
        const char* name;
        std::int32_t angle;
        int rowA, rowB, sign;
        Rows expected;
    };
    // cos 1024 = 0, sin 1024 = 4096; cos 2048 = −4096, sin 2048 = 0;
    // cos 512 = sin 512 = 2896 (4096·√½ truncated); sin −1024 reads entry 3072 = −4096.
    const Case cases[] = {
        {"quarter, rows 0 and 2, +1", 1024, 0, 2, 1, {{{0, 0, -4096}, {0, 4096, 0}, {4096, 0, 0}}}},
        {"quarter, rows 0 and 2, -1", 1024, 0, 2, -1, {{{0, 0, 4096}, {0, 4096, 0}, {-4096, 0, 0}}}},
        {"minus quarter, rows 0 and 2, +1", -1024, 0, 2, 1, {{{0, 0, 4096}, {0, 4096, 0}, {-4096, 0, 0}}}},
        {"quarter, rows 0 and 1, +1", 1024, 0, 1, 1, {{{0, -4096, 0}, {4096, 0, 0}, {0, 0, 4096}}}},
        {"quarter, rows 1 and 2, +1", 1024, 1, 2, 1, {{{4096, 0, 0}, {0, 0, -4096}, {0, 4096, 0}}}},
        {"half turn", 2048, 0, 2, 1, {{{-4096, 0, 0}, {0, 4096, 0}, {0, 0, -4096}}}},
        {"eighth turn", 512, 0, 2, 1, {{{2896, 0, -2896}, {0, 4096, 0}, {2896, 0, 2896}}}},
        // The same row twice, or a row outside 0..2, leaves the matrix alone.
        {"same row", 1024, 2, 2, 1, kIdentity},
        {"row 3", 1024, 0, 3, 1, kIdentity},
    };
    for (const Case& c : cases) {
        Rows m = kIdentity;
        rotateMatrixRows(m, c.angle, c.rowA, c.rowB, c.sign);
        EXPECT_EQ(m, c.expected) << c.name;
    }
    // The two-row form turns row 0 with row b.
    Rows m = kIdentity;
    rotateMatrixRows(m, 1024, 2, -1);
    EXPECT_EQ(m, kQuarterYaw);
    // Two eighth turns: each product is shifted on its own, toward minus
    // infinity: (2896·2896) >> 12 = 2047 but (2896·−2896) >> 12 = −2048.
    m = kIdentity;
    rotateMatrixRows(m, 512, 0, 2, 1);
    rotateMatrixRows(m, 512, 0, 2, 1);
    EXPECT_EQ(m, (Rows{{{0, 0, -2048 - 2047}, {0, 4096, 0}, {2047 + 2047, 0, -2048 + 2047}}}));
}

TEST(RkPartTransform, TransformVectorShiftsEachRowTowardMinusInfinity) {
    struct Case {
        Rows m;
        V3 v, expected;
    };
    const Case cases[] = {
        {kIdentity, {10, -20, 30}, {10, -20, 30}},
        {kQuarterYaw, {100, 0, 0}, {0, 0, -100}},
        // 1·(−1) >> 12 is −1, not 0.
        {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {-1, 1, 0}, {-1, 0, 0}},
        // Three products of 32767² wrap in 32 bits: 3221028867 − 2^32 =
        // −1073938429, >> 12 = −262192.
        {{{{32767, 32767, 32767}, {0, 0, 0}, {0, 0, 0}}}, {32767, 32767, 32767}, {-262192, 0, 0}},
    };
    for (const Case& c : cases) {
        const V3 r = transformVector(c.m, c.v);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.z, c.expected.z);
    }
}

TEST(RkPartTransform, ActorMatrixFromAnglesScaleAndPosition) {
    struct Case {
        const char* name;
        std::array<std::int16_t, 3> angles;  // pitch, yaw, bank
        std::array<std::int16_t, 3> scale;
        std::uint32_t collideFlags;
        Rows expected;
    };
    const Case cases[] = {
        {"identity", {0, 0, 0}, {4096, 4096, 4096}, 0, kIdentity},
        {"quarter yaw", {0, 1024, 0}, {4096, 4096, 4096}, 0, kQuarterYaw},
        {"quarter yaw, x-z order", {0, 1024, 0}, {4096, 4096, 4096}, 0x100000, kQuarterYaw},
        {"quarter pitch", {1024, 0, 0}, {4096, 4096, 4096}, 0, {{{4096, 0, 0}, {0, 0, -4096}, {0, 4096, 0}}}},
        {"quarter bank", {0, 0, 1024}, {4096, 4096, 4096}, 0, {{{0, -4096, 0}, {4096, 0, 0}, {0, 0, 4096}}}},
        // Pitch and bank together tell the two orders apart.
        {"pitch and bank",
         {1024, 0, 1024},
         {4096, 4096, 4096},
         0,
         {{{0, 0, 4096}, {4096, 0, 0}, {0, 4096, 0}}}},
        {"pitch and bank, x-z order",
         {1024, 0, 1024},
         {4096, 4096, 4096},
         0x100000,
         {{{0, -4096, 0}, {0, 0, -4096}, {4096, 0, 0}}}},
        // Columns scale by x, y, z.
        {"scaled", {0, 0, 0}, {2048, 8192, 1024}, 0, {{{2048, 0, 0}, {0, 8192, 0}, {0, 0, 1024}}}},
        {"scaled bank", {0, 0, 1024}, {2048, 8192, 4096}, 0, {{{0, -8192, 0}, {2048, 0, 0}, {0, 0, 4096}}}},
    };
    for (const Case& c : cases) {
        RkActor a;
        a.angles = c.angles;
        a.scale = c.scale;
        a.collideFlags = c.collideFlags;
        a.position = {70000, -5, 12};
        const PartTransform t = RkWorld::actorMatrix(a);
        EXPECT_EQ(t.m, c.expected) << c.name;
        EXPECT_EQ(t.t.x, 70000) << c.name;  // the position as it stands
        EXPECT_EQ(t.t.y, -5) << c.name;
        EXPECT_EQ(t.t.z, 12) << c.name;
    }
}

TEST(RkPartTransform, PartMatrixOfAnUnattachedActor) {
    RkWorld w(RkWorld::Blank{});
    // A null actor: identity and no translation.
    const PartTransform none = w.partMatrix(nullptr, 3);
    EXPECT_EQ(none.m, kIdentity);
    EXPECT_EQ(none.t.x, 0);

    RkActor& a = w.players[0];
    a.position = {10, 20, 30};
    // Root part: a quarter turn about y at (100, 0, 0); part 1 under it: half
    // scale at (0, 50, 0).
    a.pose.nodes = {node(-1, kFloatQuarterYaw, {100, 0, 0}),
                    node(0, {0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f}, {0, 50, 0})};
    struct Case {
        const char* name;
        std::int16_t yaw;
        std::int32_t part;
        Rows m;
        V3 t;
    };
    const Case cases[] = {
        {"the actor itself", 0, -1, kIdentity, {10, 20, 30}},
        {"the actor turned", 1024, -1, kQuarterYaw, {10, 20, 30}},
        // Model part 1's origin lies at (100, 50, 0) in model space.
        {"part 1", 0, 1, {{{0, 0, 2048}, {0, 2048, 0}, {-2048, 0, 0}}}, {110, 70, 30}},
        // Turned a quarter: the model point (100, 50, 0) goes to (0, 50, −100),
        // and two quarter turns make a half turn.
        {"part 1 turned", 1024, 1, {{{-2048, 0, 0}, {0, 2048, 0}, {0, 0, -2048}}}, {10, 70, -70}},
        // An index past the parts takes no part.
        {"part 2", 0, 2, kIdentity, {10, 20, 30}},
    };
    for (const Case& c : cases) {
        a.angles = {0, c.yaw, 0};
        const PartTransform t = w.partMatrix(&a, c.part);
        EXPECT_EQ(t.m, c.m) << c.name;
        EXPECT_EQ(t.t.x, c.t.x) << c.name;
        EXPECT_EQ(t.t.y, c.t.y) << c.name;
        EXPECT_EQ(t.t.z, c.t.z) << c.name;
    }
}

TEST(RkPartTransform, BaseRotationOfPartMatrixMatchesTheQuarterTurns) {
    RkWorld w(RkWorld::Blank{});
    RkActor& a = w.players[0];
    struct Case {
        std::array<std::int16_t, 3> angles;
        std::array<std::int16_t, 3> scale;
        Rows m;
    };
    const Case cases[] = {
        {{0, 1024, 0}, {4096, 4096, 4096}, kQuarterYaw},
        {{0, -3072, 0}, {4096, 4096, 4096}, kQuarterYaw},
        {{1024, 0, 0}, {4096, 4096, 4096}, {{{4096, 0, 0}, {0, 0, -4096}, {0, 4096, 0}}}},
        {{0, 0, 1024}, {4096, 4096, 4096}, {{{0, -4096, 0}, {4096, 0, 0}, {0, 0, 4096}}}},
        // Rx·Ry·Rz: pitch and yaw a quarter each.
        {{1024, 1024, 0}, {4096, 4096, 4096}, {{{0, 0, 4096}, {4096, 0, 0}, {0, 4096, 0}}}},
        {{0, 1024, 0}, {2048, 4096, 8192}, {{{0, 0, 8192}, {0, 4096, 0}, {-2048, 0, 0}}}},
    };
    for (const Case& c : cases) {
        a.angles = c.angles;
        a.scale = c.scale;
        EXPECT_EQ(w.partMatrix(&a, -1).m, c.m) << c.angles[0] << ' ' << c.angles[1] << ' ' << c.angles[2];
    }
}

TEST(RkPartTransform, PartChainsStopAfterSixtyFourParts) {
    struct Case {
        const char* name;
        std::size_t count;
        bool selfParent;  // node 0 names itself
        Mat3 matrix;
        std::array<std::int32_t, 3> translation;
        std::int32_t part;
        Rows m;
        V3 t;
    };
    const Case cases[] = {
        {"64 parts", 64, false, kIdentity3, {1, 0, 0}, 63, kIdentity, {64, 0, 0}},
        {"65 parts", 65, false, kIdentity3, {1, 0, 0}, 64, kIdentity, {64, 0, 0}},
        {"100 parts", 100, false, kIdentity3, {1, 0, 0}, 99, kIdentity, {64, 0, 0}},
        // A part that is its own parent: 64 quarter turns make a whole number
        // of turns (63 or 65 would leave a quarter), and the point walks
        // (1,0,0) → (1,0,−1) → (0,0,−1) → (0,0,0) round a square.
        {"own parent", 1, true, kFloatQuarterYaw, {1, 0, 0}, 0, kIdentity, {0, 0, 0}},
        {"own parent, no offset", 1, true, kFloatQuarterYaw, {0, 0, 0}, 0, kIdentity, {0, 0, 0}},
    };
    RkWorld w(RkWorld::Blank{});
    RkActor& a = w.players[0];
    for (const Case& c : cases) {
        a.pose.nodes.clear();
        for (std::size_t i = 0; i < c.count; ++i)
            a.pose.nodes.push_back(node(static_cast<std::int32_t>(i) - 1, c.matrix, c.translation));
        if (c.selfParent)
            a.pose.nodes[0].parent = 0;
        const PartTransform t = w.partMatrix(&a, c.part);
        EXPECT_EQ(t.m, c.m) << c.name;
        EXPECT_EQ(t.t.x, c.t.x) << c.name;
        EXPECT_EQ(t.t.y, c.t.y) << c.name;
        EXPECT_EQ(t.t.z, c.t.z) << c.name;
    }
    // The point walk alone, stopped after 1 to 4 of its steps by the chain's
    // length instead: a chain of n copies of the own-parent part.
    a.pose.nodes.clear();
    for (int i = 0; i < 3; ++i)
        a.pose.nodes.push_back(node(i - 1, kFloatQuarterYaw, {1, 0, 0}));
    const V3 p = RkWorld::partLocalPoint(a, 2, {});
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.z, -1);
}

TEST(RkPartTransform, HostilePoseFloatsAreClampedBeforeRounding) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float value;           // every element of the part's matrix
        std::int16_t element;  // each element of the part transform
        V3 point;              // partLocalPoint of (1, 0, 0)
    };
    // NaN gives 0. ±1e30 clamps to the 32-bit range, and the 16-bit element
    // keeps the low half: 0x7fffffff → −1, −2^31 → 0. An infinite element
    // meets a zero of the base rotation in the double sum (0·inf is NaN), so
    // the elements are 0; in the point it clamps like 1e30. In the point,
    // 0x7fffffff >> 12 = 524287 plus the translation (5, 6, 7), cut to 16
    // bits: 4, 5, 6; −2^31 >> 12 = −524288: 5, 6, 7.
    const Case cases[] = {
        {"NaN", nan, 0, {5, 6, 7}}, {"1e30", 1e30f, -1, {4, 5, 6}}, {"-1e30", -1e30f, 0, {5, 6, 7}},
        {"inf", inf, 0, {4, 5, 6}}, {"-inf", -inf, 0, {5, 6, 7}},
    };
    RkWorld w(RkWorld::Blank{});
    RkActor& a = w.players[0];
    for (const Case& c : cases) {
        Mat3 m;
        m.fill(c.value);
        a.pose.nodes = {node(-1, m, {5, 6, 7})};
        const PartTransform t = w.partMatrix(&a, 0);
        for (const auto& row : t.m)
            for (std::int16_t e : row)
                EXPECT_EQ(e, c.element) << c.name;
        const V3 p = RkWorld::partLocalPoint(a, 0, {1, 0, 0});
        EXPECT_EQ(p.x, c.point.x) << c.name;
        EXPECT_EQ(p.y, c.point.y) << c.name;
        EXPECT_EQ(p.z, c.point.z) << c.name;
    }
    EXPECT_EQ(roundHalfAway32(std::nan("")), 0);
    EXPECT_EQ(roundHalfAway32(2.5), 3);  // halves away from zero
    EXPECT_EQ(roundHalfAway32(-2.5), -3);
    EXPECT_EQ(roundHalfAway32(1e300), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(roundHalfAway32f(-0.5f), -1);
    EXPECT_EQ(roundHalfAway32f(-1e30f), std::numeric_limits<std::int32_t>::min());
}

TEST(RkPartTransform, AttachedMatrixHangsOnTheCarriersFrame) {
    RkWorld w(RkWorld::Blank{});
    RkActor& carrier = w.players[1];
    RkActor& carried = w.players[0];
    PartTransform out;
    out.t = {1, 2, 3};
    // Not attached, or attached to an id that names no actor: false, out untouched.
    EXPECT_FALSE(w.attachedMatrix(carried, out));
    carried.parentId = 77;
    EXPECT_FALSE(w.attachedMatrix(carried, out));
    EXPECT_EQ(out.t.x, 1);

    carrier.position = {100, 0, 0};
    carrier.angles = {0, 1024, 0};
    carried.parentId = 1;
    carried.parentPart = -1;
    carried.attachYaw = 1024;
    carried.attachOffset = {10, 0, 0x10000 + 5};  // only the low 16 bits count
    ASSERT_TRUE(w.attachedMatrix(carried, out));
    // P × Ry(1024): a half turn about y; the offset (10, 0, 5) through the
    // unturned P is (5, 0, −10).
    EXPECT_EQ(out.m, (Rows{{{-4096, 0, 0}, {0, 4096, 0}, {0, 0, -4096}}}));
    EXPECT_EQ(out.t.x, 105);
    EXPECT_EQ(out.t.y, 0);
    EXPECT_EQ(out.t.z, -10);

    // partMatrix of the carried actor starts from that frame.
    carried.pose.nodes = {node(-1, kIdentity3, {0, -40, 7})};
    const PartTransform p = w.partMatrix(&carried, 0);
    EXPECT_EQ(p.m, (Rows{{{-4096, 0, 0}, {0, 4096, 0}, {0, 0, -4096}}}));
    EXPECT_EQ(p.t.x, 105);
    EXPECT_EQ(p.t.y, -40);
    EXPECT_EQ(p.t.z, -17);
}

TEST(RkPartTransform, CarrierLoopsEndAtTheCap) {
    // A carries B carries A, each on part 0 of the other: the walk up the
    // carriers stops after 64 of them and the topmost counts as not carried.
    // With identity parts and offsets (1, 0, 0) the 64 hangings add (64, 0, 0).
    RkWorld w(RkWorld::Blank{});
    RkActor& a = w.players[0];
    RkActor& b = w.players[1];
    for (RkActor* x : {&a, &b}) {
        x->pose.nodes = {node(-1, kIdentity3, {0, 0, 0})};
        x->parentPart = 0;
        x->attachOffset = {1, 0, 0};
    }
    a.parentId = 1;
    b.parentId = 0;
    const PartTransform t = w.partMatrix(&a, -1);
    EXPECT_EQ(t.m, kIdentity);
    EXPECT_EQ(t.t.x, 64);
    EXPECT_EQ(t.t.y, 0);
    // attachedMatrix hangs A once more on B's part transform, whose own walk
    // is capped: 65.
    PartTransform out;
    ASSERT_TRUE(w.attachedMatrix(a, out));
    EXPECT_EQ(out.t.x, 65);
    // An actor that carries itself.
    a.parentId = 0;
    EXPECT_EQ(w.partMatrix(&a, 0).t.x, 64);
}

}  // namespace
}  // namespace tn::game
