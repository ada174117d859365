#pragma once
// An animated model in the PlayStation manner: point groups (objects) whose
// points carry point slots, meshes whose vertices name slots, a base pose and
// clips. A pose places every object; the posed slot positions are the vertex
// positions of the meshes. Model space is game space (y down).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/v3.h"
#include "scene/model_mesh.h"
#include "scene/pose.h"
#include "scene/pose_math.h"
#include "scene/tod.h"

namespace tn {

inline constexpr std::uint16_t kNoSlot = 0xffff;

struct ModelPoint {
    float x = 0.0f;  // in the object's own frame
    float y = 0.0f;
    float z = 0.0f;
    std::uint16_t slot = kNoSlot;  // point slot that this point moves; 0xffff none
    std::uint8_t shared = 0;       // 1: several objects write the slot, results averaged
};

// A mesh hung on one object; its vertex positions come from the posed slots.
struct ActorModelMesh : ModelMesh {
    std::uint32_t objectIndex = 0;           // the object whose pose node places this mesh
    std::vector<std::uint16_t> vertexSlots;  // one point slot per vertex
};

// Results of ActorModel::playAnimation.
inline constexpr std::uint32_t kPlayStopped = 32;
inline constexpr std::uint32_t kPlayFinished = 256;
inline constexpr std::uint32_t kPlayRunning = 512;
inline constexpr std::uint32_t kPlayNoClip = 1024;

struct ActorModel {
    std::uint16_t id = 0;          // the level's id of the model's geometry
    std::uint16_t basePoseId = 0;  // id of the clip that supplied basePose (0 none)
    std::uint32_t pointSlots = 0;  // number of point slots that posing produces
    std::vector<std::vector<ModelPoint>> objects;
    std::vector<ActorModelMesh> meshes;
    Tod basePose;  // frame 0 creates the nodes of a fresh pose
    std::vector<Animation> animations;

    // Index of the first animation whose id is the low 16 bits of `id`, -1 none.
    int findAnimation(std::int32_t id) const;

    // One game tick of playback with flag word `flags`; returns kPlay....
    std::uint32_t playAnimation(Pose& pose, std::uint16_t animId, std::uint16_t flags) const;

    // The node transforms, then one position per point slot (NaN where nothing places it).
    void posePoints(const Pose& pose, const NodeTransform& root, std::vector<Point3>& points,
                    std::vector<NodeTransform>& matrices) const;

    // The game-space position of `point` in the frame of node `node` of an
    // instance at `position`, rounded; none for a node outside the pose, or with
    // onlyDrawable for a node that is not drawn.
    std::optional<game::V3> nodePoint(const Pose& pose, std::int32_t node, game::V3 position, Angles16 angles,
                                      Scales scale, bool onlyDrawable, game::V3 point) const;

    // A node that shows one of this model's objects and is not hidden or collapsed.
    bool nodeDrawable(const PoseNode& node) const;
};

// Frees the point vectors of a run of point groups.
void destroyPointGroups(std::span<std::vector<ModelPoint>> groups);

// ActorModel::posePoints with the identity root transform.
std::vector<Point3> posePoints(const ActorModel& model, const Pose& pose);

// Appends one scene-space draw item per mesh of every drawn node.
void collectDrawItems(const ActorModel& model, const Pose& pose, game::V3 position, Angles16 angles,
                      std::vector<ModelMesh>& out, Scales scale = kUnitScale, Angles16 extraAngles = {},
                      const Mat3* extraMatrix = nullptr);

// The pose to draw between two consecutive tick states of one instance.
Pose blendPoses(const Pose& from, const Pose& to, float t);

}  // namespace tn
