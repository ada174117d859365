/*
 * Computes a posed model's part transforms for the glTF side. partWorldMatrices composes each pose
 * node under its resolved parent. objectPointMap then uses those matrices to bring posed points
 * back into the local frame of the part that shows an object, preferring the object's own rest
 * points. The matrices passed in must come from the same pose, because objectPointMap indexes them
 * by pose node.
 */
#include "gltf/model_parts.h"

#include <cmath>
#include <unordered_map>

#include "scene/parent_chain.h"

namespace tn {

std::vector<NodeTransform> partWorldMatrices(const Pose& pose) {
    const std::size_t n = pose.nodes.size();
    std::vector<NodeTransform> out(n);
    const ParentChains chains = resolveParentChains(n, [&](std::size_t i) { return pose.nodes[i].parent; });
    // Each node is written exactly once. out[chains.parent[i]] is read before out[i] is set, so
    // the order must list every parent ahead of its children; otherwise a child would be composed
    // under a default-constructed transform.
    for (const std::size_t i : chains.order)
        out[i] = chains.parent[i] != kNoParent ? nodeUnderParent(out[chains.parent[i]], pose.nodes[i])
                                               : nodeOwnFrame(pose.nodes[i]);
    return out;
}

std::vector<Point3> objectPointMap(const ActorModel& model, const ActorModelMesh& mesh, const Pose& pose,
                                   const std::vector<Point3>& points,
                                   const std::vector<NodeTransform>& matrices) {
    // The object's own points by slot; the first point of a slot stays.
    std::unordered_map<std::uint16_t, Point3> own;
    // An objectIndex past the model's objects leaves the map empty, so every vertex falls through
    // to the posed-point or zero case.
    if (mesh.objectIndex < model.objects.size())
        for (const ModelPoint& p : model.objects[mesh.objectIndex])
            own.try_emplace(p.slot, Point3{p.x, p.y, p.z});

    // The last pose node that shows the object.
    std::int64_t shownBy = -1;
    for (std::size_t i = 0; i < pose.nodes.size(); ++i)
        if (pose.nodes[i].objectIndex >= 0 &&
            static_cast<std::uint32_t>(pose.nodes[i].objectIndex) == mesh.objectIndex)
            shownBy = static_cast<std::int64_t>(i);

    // The inverse of that node's matrix, from cofactors, when it has one.
    bool invertible = false;
    Mat3 inv{};
    Point3 t{};
    // Inverse by adjugate: c00..c02 are the cofactors of the first row, and det expands along that
    // row. When |det| is at most 1e-9, invertible stays false and vertices without an own point
    // become (0, 0, 0).
    if (shownBy >= 0 && static_cast<std::size_t>(shownBy) < matrices.size()) {
        const Mat3& m = matrices[static_cast<std::size_t>(shownBy)].m;
        t = matrices[static_cast<std::size_t>(shownBy)].t;
        const float c00 = m[4] * m[8] - m[5] * m[7];
        const float c01 = m[5] * m[6] - m[3] * m[8];
        const float c02 = m[3] * m[7] - m[4] * m[6];
        const float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
        if (std::fabs(det) > 1e-9f) {
            invertible = true;
            inv = {c00 / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
                   c01 / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                   c02 / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
        }
    }

    std::vector<Point3> out;
    out.reserve(mesh.vertexSlots.size());
    for (const std::uint16_t slot : mesh.vertexSlots) {
        if (const auto it = own.find(slot); it != own.end()) {
            out.push_back(it->second);
        } else if (invertible && slot < points.size() && !std::isnan(points[slot][0])) {
            // Undoes the part transform: the local point is inv * (posed - t), with the
            // translation removed first.
            const Point3 d = {points[slot][0] - t[0], points[slot][1] - t[1], points[slot][2] - t[2]};
            out.push_back({inv[0] * d[0] + inv[1] * d[1] + inv[2] * d[2],
                           inv[3] * d[0] + inv[4] * d[1] + inv[5] * d[2],
                           inv[6] * d[0] + inv[7] * d[1] + inv[8] * d[2]});
        } else {
            out.push_back({0.0f, 0.0f, 0.0f});
        }
    }
    return out;
}

}  // namespace tn
