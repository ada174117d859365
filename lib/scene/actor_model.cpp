// Posing an actor model: the world transform of every node, the posed position
// of every point slot (NaN where nothing places it) and points on one node.
#include "scene/actor_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tn {

namespace {

// Slots are 16-bit and 0xffff means none, so no slot beyond this is ever placed;
// a larger count from data would only allocate NaN.
constexpr std::uint32_t kMaxPointSlots = 0xffff;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

int ActorModel::findAnimation(std::int32_t animId) const {
    const std::uint16_t want = static_cast<std::uint16_t>(animId);
    for (std::size_t i = 0; i < animations.size(); ++i) {
        if (animations[i].id == want)
            return static_cast<int>(i);
    }
    return -1;
}

bool ActorModel::nodeDrawable(const PoseNode& node) const {
    return node.hidden == 0 && (node.flags & kNodeShows) != 0 && (node.flags & kNodeCollapsed) == 0 &&
           node.objectIndex >= 0 && static_cast<std::uint64_t>(node.objectIndex) < objects.size();
}

void ActorModel::posePoints(const Pose& pose, const NodeTransform& root, std::vector<Point3>& points,
                            std::vector<NodeTransform>& matrices) const {
    pose.nodeMatrices(root, matrices);
    points.assign(std::min(pointSlots, kMaxPointSlots), Point3{kNaN, kNaN, kNaN});
    for (std::size_t i = 0; i < pose.nodes.size(); ++i) {
        const PoseNode& node = pose.nodes[i];
        const NodeTransform& w = matrices[i];
        if (!nodeDrawable(node) || scaledAway(w.m))
            continue;
        for (const ModelPoint& pt : objects[static_cast<std::size_t>(node.objectIndex)]) {
            if (pt.slot >= points.size())
                continue;
            Point3 v;
            for (int r = 0; r < 3; ++r) {
                v[r] = ((w.m[3 * r] * pt.x + w.m[3 * r + 1] * pt.y) + w.m[3 * r + 2] * pt.z) + w.t[r];
            }
            Point3& slot = points[pt.slot];
            if (pt.shared && !std::isnan(slot[0])) {
                for (int r = 0; r < 3; ++r)
                    slot[r] = (slot[r] + v[r]) * 0.5f;
            } else {
                slot = v;
            }
        }
    }
}

namespace {

// lroundf into a 32-bit coordinate; a value that no 64-bit integer holds
// (reachable only with absurd scales from data) gives 0 instead of an
// unspecified result.
std::int32_t roundCoord(float v) {
    if (!(std::fabs(v) < 9.0e18f))
        return 0;
    return static_cast<std::int32_t>(std::lround(v));
}

}  // namespace

std::optional<game::V3> ActorModel::nodePoint(const Pose& pose, std::int32_t node, game::V3 position,
                                              Angles16 angles, Scales scale, bool onlyDrawable,
                                              game::V3 point) const {
    if (node < 0 || static_cast<std::uint64_t>(node) >= pose.nodes.size())
        return std::nullopt;
    NodeTransform root;
    root.m = rotationScaleMatrix16(angles, scale);
    root.t = {static_cast<float>(position.x), static_cast<float>(position.y), static_cast<float>(position.z)};
    std::vector<NodeTransform> matrices;
    pose.nodeMatrices(root, matrices);
    const NodeTransform& w = matrices[static_cast<std::size_t>(node)];
    if (onlyDrawable && (!nodeDrawable(pose.nodes[static_cast<std::size_t>(node)]) || scaledAway(w.m))) {
        return std::nullopt;
    }
    const float px = static_cast<float>(point.x), py = static_cast<float>(point.y),
                pz = static_cast<float>(point.z);
    std::array<std::int32_t, 3> r{};
    for (int k = 0; k < 3; ++k) {
        r[k] = roundCoord(((px * w.m[3 * k] + w.t[k]) + py * w.m[3 * k + 1]) + pz * w.m[3 * k + 2]);
    }
    return game::V3{r[0], r[1], r[2]};
}

void destroyPointGroups(std::span<std::vector<ModelPoint>> groups) {
    for (std::vector<ModelPoint>& g : groups)
        std::vector<ModelPoint>().swap(g);
}

std::vector<Point3> posePoints(const ActorModel& model, const Pose& pose) {
    std::vector<Point3> points;
    std::vector<NodeTransform> matrices;
    model.posePoints(pose, NodeTransform{}, points, matrices);
    return points;
}

}  // namespace tn
