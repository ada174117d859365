#pragma once
// Transforms of an animated model in a pose, as the glTF side needs them: the
// model-space transform of every pose node (no instance root transform), and
// each mesh vertex's position in the frame of the part that carries it.
#include <vector>

#include "scene/actor_model.h"

namespace tn {

// One model-space transform per pose node: a node whose parent index is
// negative, past the nodes, itself or still being resolved (a loop) keeps its
// own matrix and translation; any other is composed under its parent. Parent
// chains are walked iteratively, each node once.
std::vector<NodeTransform> partWorldMatrices(const Pose& pose);

// One point per entry of the mesh's vertexSlots: the object's own point of
// that slot (the first one when several share it), else the posed point
// brought back into the frame of the last pose node that shows the object,
// else (0, 0, 0). `points` are the posed points (NaN where nothing places a
// slot) and `matrices` the result of partWorldMatrices for the same pose.
std::vector<Point3> objectPointMap(const ActorModel& model, const ActorModelMesh& mesh, const Pose& pose,
                                   const std::vector<Point3>& points,
                                   const std::vector<NodeTransform>& matrices);

}  // namespace tn
