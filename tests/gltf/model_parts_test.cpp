#include "gltf/model_parts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tn {
namespace {

PoseNode node(std::int32_t parent, std::array<std::int32_t, 3> translation,
              std::array<std::int32_t, 3> angles = {}, std::array<std::int32_t, 3> scale = kUnitScale,
              std::int32_t objectIndex = -1) {
    PoseNode n;
    n.parent = parent;
    n.translation = translation;
    n.angles = angles;
    n.scale = scale;
    n.objectIndex = objectIndex;
    n.updateMatrix();
    return n;
}

NodeTransform own(const PoseNode& n) {
    return {n.matrix,
            {static_cast<float>(n.translation[0]), static_cast<float>(n.translation[1]),
             static_cast<float>(n.translation[2])}};
}

void expectNear(const Point3& a, const Point3& b, float eps = 1e-3f) {
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(a[k], b[k], eps) << k;
}

Point3 apply(const NodeTransform& w, const Point3& p) {
    Point3 r;
    for (std::size_t i = 0; i < 3; ++i)
        r[i] = w.m[3 * i] * p[0] + w.m[3 * i + 1] * p[1] + w.m[3 * i + 2] * p[2] + w.t[i];
    return r;
}

TEST(PartWorldMatrices, ComposesParentChains) {
    Pose pose;
    pose.nodes = {node(-1, {10, 0, 0}, {0, 0, 1024}),  // quarter turn about z
                  node(0, {1, 0, 0}), node(1, {0, 2, 0}, {}, {8192, 4096, 4096})};
    const auto w = partWorldMatrices(pose);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].m, pose.nodes[0].matrix);
    expectNear(w[0].t, {10, 0, 0});
    expectNear(w[1].t, {10, 1, 0});  // (1, 0, 0) turned a quarter about z
    expectNear(w[2].t, {8, 1, 0});
    EXPECT_EQ(w[2].m, composeTransforms(w[1].m, pose.nodes[2].matrix));
    // The product is that of Pose::nodeMatrices under an identity root.
    std::vector<NodeTransform> viaPose;
    pose.nodeMatrices(NodeTransform{}, viaPose);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(w[i].m, viaPose[i].m);
        EXPECT_EQ(w[i].t, viaPose[i].t);
    }
}

TEST(PartWorldMatrices, RootsAndLoops) {
    Pose pose;
    pose.nodes = {node(1, {1, 0, 0}),  node(0, {0, 5, 0}),  // name each other
                  node(2, {0, 0, 7}),                       // its own parent
                  node(-2, {3, 0, 0}), node(-7, {4, 0, 0}), node(99, {5, 0, 0})};
    const auto w = partWorldMatrices(pose);
    // Node 0 resolves first and finds node 1, which sees node 0 in progress and
    // becomes a root; node 0 is composed on top of it.
    EXPECT_EQ(w[1].t, own(pose.nodes[1]).t);
    expectNear(w[0].t, {1, 5, 0});
    for (std::size_t i = 2; i < 6; ++i) {
        EXPECT_EQ(w[i].t, own(pose.nodes[i]).t) << i;  // no root transform is applied
        EXPECT_EQ(w[i].m, pose.nodes[i].matrix) << i;
    }
    EXPECT_TRUE(partWorldMatrices(Pose{}).empty());
}

TEST(PartWorldMatrices, LongChainsAreWalkedWithoutRecursion) {
    Pose pose;
    const std::size_t n = 200000;
    pose.nodes.reserve(n);
    // Each node hangs under the next one, so the first node's chain is the whole pose.
    for (std::size_t i = 0; i < n; ++i)
        pose.nodes.push_back(node(i + 1 < n ? static_cast<std::int32_t>(i + 1) : -1, {1, 0, 0}));
    const auto w = partWorldMatrices(pose);
    EXPECT_EQ(w[0].t[0], static_cast<float>(n));
    EXPECT_EQ(w[n - 1].t[0], 1.0f);
}

ActorModel twoObjectModel() {
    ActorModel m;
    m.pointSlots = 4;
    m.objects = {{{1, 2, 3, 0, 0}, {4, 5, 6, 1, 0}, {9, 9, 9, 1, 0}}, {{7, 8, 9, 2, 0}}};
    return m;
}

TEST(ObjectPointMap, OwnSlotsAndBorrowedSlots) {
    const ActorModel model = twoObjectModel();
    ActorModelMesh mesh;
    mesh.objectIndex = 0;
    mesh.vertexSlots = {0, 1, 2, 3, 7};
    Pose pose;
    pose.nodes = {node(-1, {0, 0, 0}, {}, kUnitScale, 0),  // shows object 0, replaced by node 2
                  node(-1, {50, 0, 0}, {}, kUnitScale, 1),
                  node(-1, {100, 0, 0}, {0, 1024, 0}, {4096, 8192, 4096}, 0)};
    const auto matrices = partWorldMatrices(pose);
    const float nan = std::nanf("");
    const std::vector<Point3> points = {{0, 0, 0}, {0, 0, 0}, {57, 8, 9}, {nan, nan, nan}};
    const auto out = objectPointMap(model, mesh, pose, points, matrices);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], (Point3{1, 2, 3}));  // own points keep their coordinates exactly
    EXPECT_EQ(out[1], (Point3{4, 5, 6}));  // the first point of a shared slot stays
    // A borrowed slot: node 2's transform maps the result back onto the posed point.
    expectNear(apply(matrices[2], out[2]), points[2]);
    EXPECT_EQ(out[3], (Point3{0, 0, 0}));  // posed point NaN
    EXPECT_EQ(out[4], (Point3{0, 0, 0}));  // slot past the posed points
}

TEST(ObjectPointMap, NoUsableNode) {
    const ActorModel model = twoObjectModel();
    ActorModelMesh mesh;
    mesh.objectIndex = 1;
    mesh.vertexSlots = {2, 0};
    const std::vector<Point3> points = {{5, 5, 5}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    Pose none;  // no node shows object 1
    none.nodes = {node(-1, {1, 1, 1}, {}, kUnitScale, 0)};
    auto out = objectPointMap(model, mesh, none, points, partWorldMatrices(none));
    EXPECT_EQ(out, (std::vector<Point3>{{7, 8, 9}, {0, 0, 0}}));
    Pose flat;  // the node is scaled to nothing: determinant 0
    flat.nodes = {node(-1, {1, 1, 1}, {}, {0, 4096, 4096}, 1)};
    out = objectPointMap(model, mesh, flat, points, partWorldMatrices(flat));
    EXPECT_EQ(out, (std::vector<Point3>{{7, 8, 9}, {0, 0, 0}}));
}

}  // namespace
}  // namespace tn
