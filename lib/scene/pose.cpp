// Pose nodes: their matrices, their world transforms under the parent chain,
// and the interpolation of a node between two poses.
#include "scene/pose.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "scene/parent_chain.h"

namespace tn {

void PoseNode::updateMatrix() {
    matrix = rotationScaleMatrix(angles, scale);
}

void PoseNode::computeMatrix() {
    updateMatrix();
}

NodeTransform nodeOwnFrame(const PoseNode& node) {
    NodeTransform w;
    w.m = node.matrix;
    for (int r = 0; r < 3; ++r)
        w.t[r] = static_cast<float>(node.translation[r]);
    return w;
}

// The node's translation is turned and scaled by the parent matrix before the parent's offset is
// added.
NodeTransform nodeUnderParent(const NodeTransform& p, const PoseNode& node) {
    NodeTransform w;
    w.m = composeTransforms(p.m, node.matrix);
    const float tx = static_cast<float>(node.translation[0]);
    const float ty = static_cast<float>(node.translation[1]);
    const float tz = static_cast<float>(node.translation[2]);
    for (int r = 0; r < 3; ++r) {
        w.t[r] = p.t[r] + p.m[3 * r] * tx + p.m[3 * r + 1] * ty + p.m[3 * r + 2] * tz;
    }
    return w;
}

// Parents come from clip data and may loop: the shared parent-chain walk
// orders the nodes parents first and cuts every loop at one node, which is
// then placed in its own frame.
void Pose::nodeMatrices(const NodeTransform& root, std::vector<NodeTransform>& out) const {
    const std::size_t count = nodes.size();
    NodeTransform zero;
    zero.m = {};
    out.assign(count, zero);
    const ParentChains chains = resolveParentChains(count, [&](std::size_t i) { return nodes[i].parent; });
    for (const std::size_t i : chains.order) {
        const PoseNode& node = nodes[i];
        const std::int32_t p = node.parent;
        // chains.parent is set only for an in-range, uncut link. For the other nodes the raw
        // parent decides the frame: -1 goes under the instance root.
        if (chains.parent[i] != kNoParent)
            out[i] = nodeUnderParent(out[chains.parent[i]], node);
        else if (p == -1)
            out[i] = nodeUnderParent(root, node);
        else if (p >= 0 || p == -2)
            out[i] = nodeOwnFrame(node);  // a loop cut here, beyond the nodes, or -2
        else
            out[i] = nodeUnderParent(NodeTransform{}, node);  // other negative: identity parent
    }
}

// Snaps to b when the translation jumps by more than half the largest |a| component plus 500: a =
// (1000,0,0) allows 1000, so b at 1900 blends and b at 2100 snaps. It also snaps when either
// matrix is degenerate or mirrored. Otherwise it blends translation linearly, rotation by slerp
// and column scales linearly. The result's angles and scale stay b's.
void interpolateNode(PoseNode& out, const PoseNode& a, const PoseNode& b, float t) {
    float extent = 0.0f;
    float jump = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const std::int64_t ai = a.translation[i];
        const std::int64_t d = static_cast<std::int64_t>(b.translation[i]) - ai;
        extent = std::max(extent, static_cast<float>(ai < 0 ? -ai : ai));
        jump = std::max(jump, static_cast<float>(d < 0 ? -d : d));
    }
    Mat3 na{}, nb{};
    std::array<float, 3> la{}, lb{};
    if (jump > extent * 0.5f + 500.0f || !extractScale(a.matrix, na, la) || !extractScale(b.matrix, nb, lb)) {
        out = b;
        return;
    }
    PoseNode r = b;  // b's object, flags, parent, hidden, angles and scale
    for (int i = 0; i < 3; ++i) {
        const float d = static_cast<float>(static_cast<std::int64_t>(b.translation[i]) - a.translation[i]);
        const float v = d * t + static_cast<float>(a.translation[i]);
        // Between two 32-bit values, so in range unless t is outside 0..1.
        const float lo = -2147483648.0f, hi = 2147483520.0f;
        r.translation[i] =
            static_cast<std::int32_t>(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, lo, hi)));
    }

    std::array<float, 4> qa = quaternionFromMatrix(na);
    const std::array<float, 4> qb = quaternionFromMatrix(nb);
    float d = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    // q and -q are the same rotation, so flipping one takes the shorter arc.
    if (d < 0.0f) {
        for (float& c : qa)
            c = -c;
        d = -d;
    }
    float wa, wb;
    // Near-equal rotations make sin(theta) tiny, so linear weights are used instead and the sum is
    // renormalised below.
    if (d < 0.9995f) {
        const float theta = std::acos(d);
        const float s = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    } else {
        wa = 1.0f - t;
        wb = t;
    }
    std::array<float, 4> q;
    for (int k = 0; k < 4; ++k)
        q[k] = wa * qa[k] + wb * qb[k];
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& c : q)
        c /= len;
    const float w = q[0], x = q[1], y = q[2], z = q[3];

    std::array<float, 3> k;
    for (int j = 0; j < 3; ++j)
        k[j] = la[j] + (lb[j] - la[j]) * t;

    const Mat3 rot = {
        1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z),        2.0f * (x * z + w * y),
        2.0f * (x * y + w * z),        1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x),
        2.0f * (x * z - w * y),        2.0f * (y * z + w * x),        1.0f - 2.0f * (x * x + y * y)};
    // Scaling column col by k[col] gives rot * diag(k), the layout rotationScale builds.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            r.matrix[3 * row + col] = rot[3 * row + col] * k[col];
    }
    out = r;
}

namespace {
constexpr std::uint16_t kMatchFlags = 0x8006;
}

// Only pairs at the same index with the same object, parent, hidden state and bits 0x8006 are
// blended. Other nodes, and any beyond from's count, stay as in `to`.
Pose blendPoseNodes(const Pose& from, const Pose& to, float t) {
    Pose result = to;
    const std::size_t n = std::min(from.nodes.size(), to.nodes.size());
    for (std::size_t i = 0; i < n; ++i) {
        const PoseNode& a = from.nodes[i];
        const PoseNode& b = to.nodes[i];
        if (a.objectId == b.objectId && a.objectIndex == b.objectIndex && a.parent == b.parent &&
            a.hidden == b.hidden && (a.flags & kMatchFlags) == (b.flags & kMatchFlags)) {
            interpolateNode(result.nodes[i], a, b, t);
        }
    }
    return result;
}

}  // namespace tn
