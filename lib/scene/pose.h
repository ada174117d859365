#pragma once
// The animation state of one drawn instance of an actor model: its nodes (the
// parts, each placed under a parent) and the clip being played.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/pose_math.h"
#include "scene/tod.h"

namespace tn {

// Node bits (PoseNode::flags).
inline constexpr std::uint16_t kNodeShows = 0x0006;     // either bit: the node shows an object
inline constexpr std::uint16_t kNodeObject = 0x0004;    // set by an object-id packet (object 1 or more)
inline constexpr std::uint16_t kNodeNoObject = 0x0008;  // object 0, or kind 0 of object control
inline constexpr std::uint16_t kNodeCamera = 0x0040;  // the part carries a camera (read by the second world)
inline constexpr std::uint16_t kNodeOwnerSet = 0x0400;  // the owner sets rotation and scale itself
inline constexpr std::uint16_t kNodeCollapsed = 0x8000;

// Status bits (Pose::status).
inline constexpr std::uint32_t kPoseLoopMark = 0x0001;
inline constexpr std::uint32_t kPoseOnce = 0x0002;
inline constexpr std::uint32_t kPoseResume = 0x0004;
inline constexpr std::uint32_t kPoseRestart = 0x0008;
inline constexpr std::uint32_t kPosePaused = 0x0010;
inline constexpr std::uint32_t kPoseStop = 0x0020;
inline constexpr std::uint32_t kPoseWrapped = 0x0080;
inline constexpr std::uint32_t kPoseFinished = 0x0100;
inline constexpr std::uint32_t kPosePlaying = 0x0200;
inline constexpr std::uint32_t kPoseHold = 0x0800;
inline constexpr std::uint32_t kPoseStarted = 0x1000;
inline constexpr std::uint32_t kPoseAtEnd = 0x2000;

// Create packets that run again on every loop of a clip would grow a pose
// without bound; no model of either game comes near this many parts.
inline constexpr std::size_t kMaxPoseNodes = 1024;

struct PoseNode {
    std::uint32_t objectId = 0;  // TOD object id that created the node (0 for packed clips)
    std::uint16_t flags = 0;
    std::int32_t objectIndex = -1;  // index into ActorModel::objects, -1 none
    std::int32_t parent = -1;       // node index; -1 root transform; -2 own frame only
    std::uint8_t hidden = 0;        // removed by a kill packet
    std::array<std::int32_t, 3> angles{};
    std::array<std::int32_t, 3> scale = kUnitScale;
    std::array<std::int32_t, 3> translation{};
    Mat3 matrix = kIdentity3;  // rotation-scale matrix of angles and scale

    // matrix = rotationScaleMatrix(angles, scale).
    void updateMatrix();
    // The frame appliers' name for the same computation.
    void computeMatrix();
};

struct Pose {
    std::vector<PoseNode> nodes;
    const Tod* clip = nullptr;  // a clip of the model that is played; null none
    std::uint16_t animId = 0;
    std::uint16_t lastFrame = 0;         // frame count - 1 (0xffff without frames)
    std::uint16_t frame = 0;             // frames stepped since the clip (re)started
    std::uint8_t period = 0;             // ticks per frame (0 means 256)
    std::uint8_t countdown = 0;          // ticks left before the next frame step
    std::uint8_t stepDue = 0;            // the next call steps a frame
    std::uint8_t skip = 0;               // further frames to step at once
    std::uint32_t status = 0;            // kPose... bits
    std::uint64_t cursor = 0;            // next frame of the clip to apply
    std::array<std::uint16_t, 7> box{};  // last box packet: min x, y, z, max x, y, z, seventh value
    std::uint8_t boxSet = 0;
    std::int16_t markedNode = -1;   // node marked by a type-10 packet in the last frame
    std::uint8_t frameApplied = 0;  // set by every frame of an unpacked clip

    // Applies frame `frame` of the clip (a packed clip goes to applyPackedFrame).
    // A frame index outside the clip does nothing.
    void applyFrame(const Tod& tod, std::size_t frame);
    void applyPackedFrame(const Tod& tod, std::size_t frame);

    // One world transform per node, each node under its parent chain.
    void nodeMatrices(const NodeTransform& root, std::vector<NodeTransform>& out) const;
};

// The node between a (t = 0) and b (t = 1).
// A node's own frame (its matrix and translation), and the same frame placed
// under a parent's world transform: p.m * node.matrix, p.t + p.m * translation.
NodeTransform nodeOwnFrame(const PoseNode& node);
NodeTransform nodeUnderParent(const NodeTransform& parent, const PoseNode& node);

void interpolateNode(PoseNode& out, const PoseNode& a, const PoseNode& b, float t);

// A copy of `to` whose matching nodes are interpolated from `from`.
Pose blendPoseNodes(const Pose& from, const Pose& to, float t);

}  // namespace tn
