// Placeholder bodies while the pose code is written.
#include "scene/actor_model.h"
#include "scene/pose.h"
#include "scene/tod.h"

namespace tn {
// Both matrix methods rebuild the matrix from the node's current angles and scale only, so calling
// either one gives the same result.
void PoseNode::updateMatrix() { matrix = rotationScaleMatrix(angles, scale); }
void PoseNode::computeMatrix() { matrix = rotationScaleMatrix(angles, scale); }
void Pose::applyFrame(const Tod&, std::size_t) {}
void Pose::applyPackedFrame(const Tod&, std::size_t) {}
// The parent transform is ignored: out is resized to one default transform per pose node.
void Pose::nodeMatrices(const NodeTransform&, std::vector<NodeTransform>& out) const { out.assign(nodes.size(), {}); }
// The blend weight is ignored; the result is always the second node, b.
void interpolateNode(PoseNode& out, const PoseNode&, const PoseNode& b, float) { out = b; }
Pose blendPoseNodes(const Pose&, const Pose& to, float) { return to; }
Tod& parseTod(Tod& out, const std::uint8_t*, std::size_t, std::size_t) { out = Tod{}; return out; }
// Every id reports -1, the not-found result, so callers take their no-animation branch.
int ActorModel::findAnimation(std::int32_t) const { return -1; }
// Returns 512 for any id and leaves the pose untouched.
std::uint32_t ActorModel::playAnimation(Pose&, std::uint16_t, std::uint16_t) const { return 512; }
void ActorModel::posePoints(const Pose&, const NodeTransform&, std::vector<Point3>& points,
                            std::vector<NodeTransform>& matrices) const { points.clear(); matrices.clear(); }
std::optional<game::V3> ActorModel::nodePoint(const Pose&, std::int32_t, game::V3, Angles16, Scales, bool,
                                              game::V3) const { return std::nullopt; }
bool ActorModel::nodeDrawable(const PoseNode&) const { return false; }
// Swapping with a temporary empty vector frees each group's storage, which clear() alone would
// keep.
void destroyPointGroups(std::span<std::vector<ModelPoint>> groups) { for (auto& g : groups) std::vector<ModelPoint>().swap(g); }
std::vector<Point3> posePoints(const ActorModel&, const Pose&) { return {}; }
void collectDrawItems(const ActorModel&, const Pose&, game::V3, Angles16, std::vector<ModelMesh>&, Scales, Angles16,
                      const Mat3*) {}
// Returns the target pose whatever the weight.
Pose blendPoses(const Pose&, const Pose& to, float) { return to; }
}  // namespace tn
