#include "scene/pose_math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "scene/actor_model.h"
#include "scene/pose.h"

namespace tn {
namespace {

constexpr float kPiF = 3.1415927f;

// A reference written as the product of the four factor matrices.
Mat3 referenceMatrix(std::array<std::int32_t, 3> a, std::array<std::int32_t, 3> s) {
    float th[3], sn[3], cs[3];
    for (int i = 0; i < 3; ++i) {
        th[i] = (static_cast<float>(a[i]) + static_cast<float>(a[i])) * kPiF * 0.000244140625f;
        sn[i] = std::sin(th[i]);
        cs[i] = std::cos(th[i]);
    }
    const Mat3 rx = {1, 0, 0, 0, cs[0], -sn[0], 0, sn[0], cs[0]};
    const Mat3 ry = {cs[1], 0, sn[1], 0, 1, 0, -sn[1], 0, cs[1]};
    const Mat3 rz = {cs[2], -sn[2], 0, sn[2], cs[2], 0, 0, 0, 1};
    const Mat3 sc = {s[0] / 4096.0f, 0, 0, 0, s[1] / 4096.0f, 0, 0, 0, s[2] / 4096.0f};
    return composeTransforms(composeTransforms(composeTransforms(rx, ry), rz), sc);
}

void expectNear(const Mat3& a, const Mat3& b, float tol = 1e-5f) {
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(a[k], b[k], tol) << "element " << k;
}

TEST(PoseMath, RotationScaleMatrixFollowsTheFactorProduct) {
    const std::array<std::array<std::int32_t, 3>, 4> angles = {
        {{0, 0, 0}, {100, -700, 2048}, {1024, 512, -300}, {-4096, 8191, 3}}};
    const std::array<std::array<std::int32_t, 3>, 3> scales = {
        {{4096, 4096, 4096}, {2048, 8192, -4096}, {1, 0, 40960}}};
    for (const auto& a : angles) {
        for (const auto& s : scales)
            expectNear(rotationScaleMatrix(a, s), referenceMatrix(a, s), 1e-4f);
    }
    // 1024 is a quarter turn: (1, 0, 0) goes to (0, 1, 0).
    const Mat3 q = rotationScaleMatrix({0, 0, 1024}, {4096, 4096, 4096});
    EXPECT_NEAR(q[0], 0.0f, 1e-6f);
    EXPECT_NEAR(q[3], 1.0f, 1e-6f);
    EXPECT_NEAR(q[6], 0.0f, 1e-6f);
    // The 16-bit form is the same function.
    EXPECT_EQ(rotationScaleMatrix16({-5, 300, 1024}, {4096, 2048, 4096}),
              rotationScaleMatrix({-5, 300, 1024}, {4096, 2048, 4096}));
    EXPECT_EQ(angleRadians(1024), (1024.0f + 1024.0f) * kPiF * 0.000244140625f);
}

TEST(PoseMath, NodeMatrixMethodsGiveTheFactorProduct) {
    // Rx * Ry * Rz * diag(scale / 4096), each factor multiplied out in double
    // precision by Python's math module.
    struct Case {
        std::array<std::int32_t, 3> angles;
        std::array<std::int32_t, 3> scale;
        Mat3 expected;
    } cases[] = {
        {{100, 200, 300},
         {4096, 1000, 9000},
         {0.85413f, -0.1033653f, 0.6635873f, 0.480252f, 0.2111697f, -0.3200592f, -0.1995492f, 0.06578459f,
          2.07007f}},
        // A quarter turn about z, y halved.
        {{0, 0, 1024}, {4096, 2048, 4096}, {0, -0.5f, 0, 1, 0, 0, 0, 0, 1}},
        // Half a turn about y, a negative angle about x and a mirrored z.
        {{-700, 2048, 5},
         {8192, 4096, -4096},
         {-1.999941f, 0.007669829f, 0, 0.007313937f, 0.4767852f, 0.8790122f, -0.01348375f, -0.8789864f,
          0.4767992f}},
    };
    for (const auto& c : cases) {
        PoseNode n;
        n.angles = c.angles;
        n.scale = c.scale;
        n.updateMatrix();
        expectNear(n.matrix, c.expected, 2e-6f);
        n.matrix = {};
        n.computeMatrix();
        expectNear(n.matrix, c.expected, 2e-6f);
    }
}

TEST(PoseMath, QuaternionBranches) {
    // One matrix per branch: positive trace, and each of the three largest diagonals.
    struct Case {
        std::array<std::int32_t, 3> angles;
    };
    for (const Case& c : {Case{{100, 200, 300}}, Case{{2048, 0, 0}}, Case{{0, 2048, 0}}, Case{{0, 0, 2048}},
                          Case{{1800, 100, 50}}, Case{{100, 1900, 30}}}) {
        const Mat3 m = rotationScaleMatrix(c.angles, kUnitScale);
        const auto q = quaternionFromMatrix(m);
        const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        EXPECT_NEAR(len, 1.0f, 1e-5f);
        // Rebuild the matrix from the quaternion.
        const float w = q[0], x = q[1], y = q[2], z = q[3];
        const Mat3 r = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                        2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                        2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
        expectNear(r, m, 1e-5f);
    }
    const auto id = quaternionFromMatrix(kIdentity3);
    EXPECT_EQ(id, (std::array<float, 4>{1, 0, 0, 0}));
}

TEST(PoseMath, ExtractScale) {
    Mat3 n{};
    std::array<float, 3> len{};
    ASSERT_TRUE(extractScale(rotationScaleMatrix({300, 0, 700}, {8192, 4096, 2048}), n, len));
    EXPECT_NEAR(len[0], 2.0f, 1e-5f);
    EXPECT_NEAR(len[1], 1.0f, 1e-5f);
    EXPECT_NEAR(len[2], 0.5f, 1e-5f);
    expectNear(n, rotationScaleMatrix({300, 0, 700}, kUnitScale));
    // Mirrored: false after all three columns.
    EXPECT_FALSE(extractScale(rotationScaleMatrix({0, 0, 0}, {4096, 4096, -4096}), n, len));
    EXPECT_FLOAT_EQ(len[2], 1.0f);
    // Degenerate second column: stops there, the third length is not written.
    len = {7, 7, 7};
    EXPECT_FALSE(extractScale(rotationScaleMatrix({0, 0, 0}, {4096, 0, 4096}), n, len));
    EXPECT_FLOAT_EQ(len[0], 1.0f);
    EXPECT_FLOAT_EQ(len[1], 0.0f);
    EXPECT_FLOAT_EQ(len[2], 7.0f);
}

TEST(PoseMath, ScaledAway) {
    Mat3 m{};
    EXPECT_TRUE(scaledAway(m));
    m[8] = 255.0f / 4096.0f;
    EXPECT_TRUE(scaledAway(m));
    m[8] = 255.6f / 4096.0f;  // rounds to 256
    EXPECT_FALSE(scaledAway(m));
    m[8] = -1.0f / 4096.0f;  // negative: a huge unsigned value
    EXPECT_FALSE(scaledAway(m));
    m[8] = -0.4f / 4096.0f;  // rounds to 0
    EXPECT_TRUE(scaledAway(m));
    m[8] = 0.0f;
    m[7] = 0.5f / 4096.0f;  // rounds away from zero to 1
    EXPECT_FALSE(scaledAway(m));
    m[7] = 0.49f / 4096.0f;
    EXPECT_TRUE(scaledAway(m));
    EXPECT_FALSE(scaledAway(kIdentity3));
}

PoseNode nodeAt(std::int32_t parent, std::int32_t tx, std::int32_t angleZ = 0) {
    PoseNode n;
    n.flags = kNodeObject;
    n.objectIndex = 0;
    n.parent = parent;
    n.translation = {tx, 0, 0};
    n.angles = {0, 0, angleZ};
    n.updateMatrix();
    return n;
}

TEST(PoseMath, NodeMatricesParentKinds) {
    NodeTransform root;
    root.m = rotationScaleMatrix({0, 0, 1024}, kUnitScale);
    root.t = {1000, 2000, 3000};
    Pose pose;
    pose.nodes = {nodeAt(-1, 10), nodeAt(0, 5),  nodeAt(-2, 7), nodeAt(9, 8),
                  nodeAt(4, 3),   nodeAt(-3, 6), nodeAt(6, 2)};
    std::vector<NodeTransform> out;
    pose.nodeMatrices(root, out);
    ASSERT_EQ(out.size(), 7u);
    // Node 0 under the root: t = root.t + R (10, 0, 0) with R a quarter turn about z.
    EXPECT_NEAR(out[0].t[0], 1000.0f, 1e-3f);
    EXPECT_NEAR(out[0].t[1], 2010.0f, 1e-3f);
    EXPECT_EQ(out[0].m, composeTransforms(root.m, pose.nodes[0].matrix));
    // Node 1 under node 0: each component P.t_r + m_r0 tx + m_r1 ty + m_r2 tz.
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(out[1].t[r], out[0].t[r] + out[0].m[3 * r] * 5.0f + out[0].m[3 * r + 1] * 0.0f +
                                   out[0].m[3 * r + 2] * 0.0f);
    }
    // -2 and an index beyond the nodes: own frame; self parent: own frame.
    EXPECT_EQ(out[2].t, (Point3{7, 0, 0}));
    EXPECT_EQ(out[3].t, (Point3{8, 0, 0}));
    EXPECT_EQ(out[4].t, (Point3{3, 0, 0}));
    // Another negative index: an identity parent, the same as the own frame.
    EXPECT_EQ(out[5].t, (Point3{6, 0, 0}));
    EXPECT_EQ(out[5].m, pose.nodes[5].matrix);
    EXPECT_EQ(out[6].t, (Point3{2, 0, 0}));  // node 6 names itself
    // Two nodes naming each other.
    Pose pair;
    pair.nodes = {nodeAt(1, 10), nodeAt(0, 20)};
    pair.nodeMatrices(root, out);
    // Node 0 starts, resolves node 1 first, which finds 0 in progress: own frame.
    EXPECT_EQ(out[1].t, (Point3{20, 0, 0}));
    EXPECT_EQ(out[0].t, (Point3{30, 0, 0}));
}

TEST(PoseMath, LongParentChainsAreWalkedWithoutRecursion) {
    // A chain far deeper than any call stack would take, and a long cycle.
    Pose pose;
    const std::size_t n = 200000;
    pose.nodes.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        pose.nodes[i] = nodeAt(i + 1 < n ? static_cast<std::int32_t>(i + 1) : -1, 1);
    }
    std::vector<NodeTransform> out;
    pose.nodeMatrices(NodeTransform{}, out);
    EXPECT_FLOAT_EQ(out[0].t[0], static_cast<float>(n));
    pose.nodes[n - 1].parent = 0;  // close the loop
    pose.nodeMatrices(NodeTransform{}, out);
    EXPECT_FLOAT_EQ(out[0].t[0],
                    static_cast<float>(n));  // node 0's parent chain ends at n-1, placed in its own frame
    EXPECT_FLOAT_EQ(out[n - 1].t[0], 1.0f);
}

ActorModel pointModel() {
    ActorModel m;
    m.pointSlots = 4;
    m.objects = {{{1, 2, 3, 0, 0}, {0, 0, 0, 1, 1}, {5, 5, 5, 0xffff, 0}, {9, 9, 9, 7, 0}},
                 {{10, 0, 0, 1, 1}},
                 {{20, 0, 0, 1, 1}},
                 {{40, 0, 0, 1, 0}}};
    return m;
}

TEST(PoseMath, PosePointsNaNSharedAndSkippedNodes) {
    ActorModel m = pointModel();
    Pose pose;
    std::vector<Point3> pts = posePoints(m, pose);
    ASSERT_EQ(pts.size(), 4u);
    for (const auto& p : pts)
        EXPECT_TRUE(std::isnan(p[0]) && std::isnan(p[1]) && std::isnan(p[2]));

    // Three nodes write shared slot 1: ((first + second)/2 + third)/2.
    pose.nodes = {nodeAt(-1, 100), nodeAt(-1, 0), nodeAt(-1, 0)};
    pose.nodes[1].objectIndex = 1;
    pose.nodes[2].objectIndex = 2;
    pts = posePoints(m, pose);
    EXPECT_EQ(pts[0], (Point3{101, 2, 3}));
    EXPECT_FLOAT_EQ(pts[1][0], ((100.0f + 10.0f) * 0.5f + 20.0f) * 0.5f);
    EXPECT_TRUE(std::isnan(pts[2][0]));
    EXPECT_TRUE(std::isnan(pts[3][0]));  // slot 7 is beyond the slots, 0xffff is none

    // A non-shared write afterwards replaces the value.
    pose.nodes.push_back(nodeAt(-1, 0));
    pose.nodes[3].objectIndex = 3;
    pts = posePoints(m, pose);
    EXPECT_EQ(pts[1], (Point3{40, 0, 0}));

    // Hidden, collapsed, object-less, out-of-range and scaled-away nodes move
    // nothing, but their children still take their transform.
    for (int kind = 0; kind < 5; ++kind) {
        Pose p2;
        p2.nodes = {nodeAt(-1, 1000), nodeAt(0, 0)};
        p2.nodes[1].objectIndex = 3;
        PoseNode& a = p2.nodes[0];
        if (kind == 0)
            a.hidden = 1;
        if (kind == 1)
            a.flags |= kNodeCollapsed;
        if (kind == 2)
            a.flags = kNodeNoObject;
        if (kind == 3)
            a.objectIndex = 4;
        if (kind == 4) {
            a.scale = {0, 0, 0};
            a.updateMatrix();
        }
        pts = posePoints(m, p2);
        EXPECT_TRUE(std::isnan(pts[0][0])) << kind;
        if (kind != 4) {
            EXPECT_EQ(pts[1], (Point3{1040, 0, 0})) << kind;
        } else {
            EXPECT_TRUE(std::isnan(pts[1][0]));  // the child inherits the zero matrix
        }
    }

    ActorModel empty;
    EXPECT_TRUE(posePoints(empty, pose).empty());
}

TEST(PoseMath, PointSlotsAreCappedAtTheSlotRange) {
    ActorModel m;
    m.pointSlots = 0xffffffffu;  // from data: no slot beyond 0xfffe is ever placed
    EXPECT_EQ(posePoints(m, Pose{}).size(), 0xffffu);
}

TEST(PoseMath, InterpolateNode) {
    PoseNode a = nodeAt(-1, 100, 0);
    PoseNode b = nodeAt(3, 300, 1024);
    b.objectId = 9;
    b.scale = {8192, 4096, 4096};
    b.updateMatrix();
    PoseNode out;
    interpolateNode(out, a, b, 0.5f);
    EXPECT_EQ(out.parent, 3);
    EXPECT_EQ(out.objectId, 9u);
    EXPECT_EQ(out.angles, b.angles);  // integer fields are b's
    EXPECT_EQ(out.translation[0], 200);
    // Half way between no turn and a quarter turn about z, x scale 1.5.
    const float c = std::cos(kPiF / 4), s = std::sin(kPiF / 4);
    expectNear(out.matrix, Mat3{c * 1.5f, -s, 0, s * 1.5f, c, 0, 0, 0, 1}, 1e-5f);

    interpolateNode(out, a, b, 0.0f);
    expectNear(out.matrix, a.matrix, 1e-6f);
    interpolateNode(out, a, b, 1.0f);
    expectNear(out.matrix, b.matrix, 1e-5f);

    // Jump beyond half the largest source component plus 500: b whole.
    PoseNode far = b;
    far.translation = {100 + 551, 0, 0};  // extent 100: limit 550
    interpolateNode(out, a, far, 0.5f);
    EXPECT_EQ(out.translation, far.translation);
    EXPECT_EQ(out.matrix, far.matrix);
    far.translation = {100 + 550, 0, 0};
    interpolateNode(out, a, far, 0.5f);
    EXPECT_EQ(out.translation[0], 375);

    // Mirrored or degenerate matrix on either side: b whole.
    PoseNode mirrored = a;
    mirrored.scale = {-4096, 4096, 4096};
    mirrored.updateMatrix();
    interpolateNode(out, mirrored, b, 0.5f);
    EXPECT_EQ(out.matrix, b.matrix);
    PoseNode flat = b;
    flat.scale = {4096, 0, 4096};
    flat.updateMatrix();
    interpolateNode(out, a, flat, 0.5f);
    EXPECT_EQ(out.matrix, flat.matrix);
    EXPECT_EQ(out.translation, flat.translation);

    // Extreme translations do not overflow.
    PoseNode lo = a, hi = a;
    lo.translation = {INT32_MIN, INT32_MIN, 0};
    hi.translation = {INT32_MIN + 1000, INT32_MIN, 0};
    interpolateNode(out, lo, hi, 0.5f);
    EXPECT_LT(out.translation[0], 0);
}

TEST(PoseMath, BlendPoseNodesMatchesLeadingNodes) {
    Pose from, to;
    from.nodes = {nodeAt(-1, 0), nodeAt(0, 0), nodeAt(0, 0)};
    to.nodes = {nodeAt(-1, 100), nodeAt(0, 100), nodeAt(1, 100), nodeAt(0, 100)};
    to.animId = 5;
    to.status = 0x200;
    from.nodes[1].objectIndex = 2;  // differs: stays to's
    const Pose r = blendPoseNodes(from, to, 0.25f);
    ASSERT_EQ(r.nodes.size(), 4u);
    EXPECT_EQ(r.animId, 5);
    EXPECT_EQ(r.status, 0x200u);
    EXPECT_EQ(r.nodes[0].translation[0], 25);
    EXPECT_EQ(r.nodes[1].translation[0], 100);
    EXPECT_EQ(r.nodes[2].translation[0], 100);  // parents differ
    EXPECT_EQ(r.nodes[3].translation[0], 100);  // only in `to`
}

}  // namespace
}  // namespace tn
