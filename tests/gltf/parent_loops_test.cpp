// The four walks over parent chains (pose node matrices, part transforms, the
// export's node tree and the writer's node forest) must open a loop at the
// same node, or the written tree would not place the parts where the vertices
// were computed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "gltf/gltf_writer.h"
#include "gltf/model_export.h"
#include "gltf/model_parts.h"
#include "gltf/node_transforms.h"
#include "scene/pose.h"
#include "support/actor_model_builder.h"
#include "support/export_scene_builder.h"

namespace tn {
namespace {

using nlohmann::json;

// 0 and 1 name each other, 2 names itself, 3 -> 4 -> 5 -> 3 is a loop with 6
// hanging under 3, 7 is a root and 8 names a node past the pose.
const std::vector<std::int32_t> kLooped = {1, 0, 2, 4, 5, 3, 3, -1, 99};
// Walking from node 0 reaches 1, whose parent 0 is on the walk: 1 is cut.
// Node 2 is cut at itself; the walk 3 -> 4 -> 5 cuts 5.
const std::vector<std::int32_t> kResolved = {1, -1, -1, 4, 5, -1, 3, -1, -1};
// Node k moves 2^k along x, so a sum of x names the chain above a node.
const std::vector<float> kWorldX = {1 + 2, 2, 4, 8 + 16 + 32, 16 + 32, 32, 64 + 8 + 16 + 32, 128, 256};

Pose loopedPose() {
    Pose pose;
    for (std::size_t k = 0; k < kLooped.size(); ++k) {
        PoseNode n;
        n.parent = kLooped[k];
        n.translation = {1 << k, 0, 0};
        n.objectIndex = static_cast<std::int32_t>(k);
        n.flags = kNodeObject;
        n.updateMatrix();
        pose.nodes.push_back(n);
    }
    return pose;
}

TEST(ParentLoops, TheFourWalksCutLoopsAtTheSameNode) {
    const Pose pose = loopedPose();

    // Pose node matrices (under an identity root) and the part transforms.
    std::vector<NodeTransform> nodeWorld;
    pose.nodeMatrices(NodeTransform{}, nodeWorld);
    const std::vector<NodeTransform> parts = partWorldMatrices(pose);
    for (std::size_t k = 0; k < kLooped.size(); ++k) {
        EXPECT_EQ(nodeWorld[k].t[0], kWorldX[k]) << "nodeMatrices, node " << k;
        EXPECT_EQ(parts[k].t[0], kWorldX[k]) << "partWorldMatrices, node " << k;
    }

    // The export's node tree: part node k + 1 under the root (node 0) or a part.
    Scene scene = test::makeExportScene(GameId::orl);
    const ActorModel model = test::makeChainModel({.nodes = kLooped.size()});
    GltfDocument document = newGltfDocument();
    GltfWriter writer{document, scene, "out/models/orl", "out", {}, {}, {}};
    const std::vector<std::int32_t> nodes = buildModelNodes(document, model, pose, writer);
    ASSERT_EQ(nodes, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const std::vector<std::int32_t> treeParents = nodeParents(document.json);
    for (std::size_t k = 0; k < kLooped.size(); ++k)
        EXPECT_EQ(treeParents[k + 1] - 1, kResolved[k]) << "export tree, node " << k;

    // The writer's forest over a document whose children lists hold the loops.
    GltfDocument raw = newGltfDocument();
    for (std::size_t k = 0; k < kLooped.size(); ++k)
        raw.json["nodes"].push_back({{"name", fmt::format("n{}", k)}});
    for (std::size_t k = 0; k < kLooped.size(); ++k)
        if (kLooped[k] >= 0 && static_cast<std::size_t>(kLooped[k]) < kLooped.size())
            raw.json["nodes"][static_cast<std::size_t>(kLooped[k])]["children"].push_back(k);
    finishGltf(raw);
    EXPECT_EQ(nodeParents(raw.json), kResolved);
}

}  // namespace
}  // namespace tn
