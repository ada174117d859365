#include <gtest/gtest.h>

#include "scene/pose.h"
#include "support/tod_writer.h"

namespace tn {
namespace {

using test::PackedTodBuilder;
using test::TodWriter;
using I16x3 = std::array<std::int16_t, 3>;
using I32x3 = std::array<std::int32_t, 3>;

// Applies every frame but the end frame of a clip in order.
void applyAll(Pose& pose, const Tod& t) {
    for (std::size_t f = 0; f < t.frameCount(); ++f)
        pose.applyFrame(t, f);
}

TEST(UnpackedFrame, CreatesNodesByKindAndMatchesByIdOnAFreshPose) {
    TodWriter w;
    w.frame();
    for (std::uint8_t k = 0; k < 8; ++k)
        w.control(static_cast<std::uint16_t>(10 + k), false, k);
    w.objectNumber(10, 3).objectNumber(11, 0).parent(11, 10).parent(12, 0xffff).parent(13, 99);
    const Tod t = w.tod();
    Pose pose;
    pose.applyFrame(t, 0);
    ASSERT_EQ(pose.nodes.size(), 5u);  // kinds 0 to 4 create; 5 clears a bit; 6 and 7 do nothing
    const std::uint16_t flags[] = {0x0004, 0x0008, 0x0080, 0x0100, 0x0200};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(pose.nodes[i].objectId, 10 + i);
        EXPECT_EQ(pose.nodes[i].flags, flags[i]) << i;
        EXPECT_EQ(pose.nodes[i].scale, kUnitScale);
        EXPECT_EQ(pose.nodes[i].matrix, kIdentity3);
    }
    EXPECT_EQ(pose.nodes[0].objectIndex, 2);
    EXPECT_EQ(pose.nodes[1].objectIndex, -1);
    EXPECT_EQ(pose.nodes[0].parent, -2);  // own frame until a parent packet names one
    EXPECT_EQ(pose.nodes[1].parent, 0);
    EXPECT_EQ(pose.nodes[2].parent, -1);
    EXPECT_EQ(pose.nodes[3].parent, -2);  // parent id that no visible node has
    EXPECT_EQ(pose.frameApplied, 1);
    EXPECT_EQ(pose.markedNode, -1);
}

TEST(UnpackedFrame, ObjectIdsNameNodesVisibleAtFrameStart) {
    TodWriter w;
    w.frame().control(5, false, 0).control(6, false, 0).control(7, false, 0);
    // Frame 1: hide node 0 by id; id 1 then still names the node visible at frame start.
    w.frame()
        .control(5, true, 0)
        .coordinate(1, std::nullopt, std::nullopt, I32x3{11, 0, 0})
        .control(8, false, 0)
        .coordinate(4, std::nullopt, std::nullopt, I32x3{44, 0, 0})  // node 3 is new: not reachable
        .mark(3);
    // Frame 2: node 0 is hidden, so id 1 is node 1 now, and the new node is id 3.
    w.frame()
        .coordinate(1, std::nullopt, std::nullopt, I32x3{21, 0, 0})
        .coordinate(3, std::nullopt, std::nullopt, I32x3{33, 0, 0});
    const Tod t = w.tod();
    Pose pose;
    pose.applyFrame(t, 0);
    pose.applyFrame(t, 1);
    ASSERT_EQ(pose.nodes.size(), 4u);
    EXPECT_EQ(pose.nodes[0].hidden, 1);
    EXPECT_EQ(pose.nodes[0].translation[0], 11);
    EXPECT_EQ(pose.nodes[3].translation[0], 0);
    EXPECT_EQ(pose.markedNode, 2);
    pose.applyFrame(t, 2);
    EXPECT_EQ(pose.markedNode, -1);  // reset by every frame
    EXPECT_EQ(pose.nodes[1].translation[0], 21);
    EXPECT_EQ(pose.nodes[3].translation[0], 33);
}

TEST(UnpackedFrame, CoordinatesObjectControlAndBox) {
    TodWriter w;
    w.frame().control(1, false, 0).control(2, false, 0).control(3, false, 0).control(4, false, 0);
    w.frame()
        .coordinate(1, I16x3{0, 0, 1024}, I16x3{8192, 4096, 4096}, I32x3{1, 2, 3})
        .coordinate(2, I16x3{5, 6, 7}, std::nullopt, std::nullopt)
        .coordinate(3, std::nullopt, std::nullopt, I32x3{9, 9, 9}, 0x1)
        .control(4, true, 5)  // collapse
        .box(1, {-1, 2, -3, 4, -5, 6}, 700);
    const Tod t = w.tod();
    Pose pose;
    applyAll(pose, t);
    const PoseNode& a = pose.nodes[0];
    EXPECT_EQ(a.angles, (I32x3{0, 0, 1024}));
    EXPECT_EQ(a.scale, (I32x3{8192, 4096, 4096}));
    EXPECT_EQ(a.translation, (I32x3{1, 2, 3}));
    EXPECT_EQ(a.matrix, rotationScaleMatrix(a.angles, a.scale));
    EXPECT_EQ(pose.nodes[1].matrix, rotationScaleMatrix({5, 6, 7}, kUnitScale));
    EXPECT_EQ(pose.nodes[1].translation, (I32x3{0, 0, 0}));
    EXPECT_EQ(pose.nodes[2].translation, (I32x3{9, 9, 9}));
    EXPECT_EQ(pose.nodes[2].matrix, kIdentity3);  // translation alone keeps the matrix
    const PoseNode& c = pose.nodes[3];
    EXPECT_EQ(c.flags & kNodeCollapsed, kNodeCollapsed);
    EXPECT_EQ(c.scale, (I32x3{0, 0, 0}));
    EXPECT_EQ(c.matrix,
              (Mat3{0, 0, 0, 0, 0, 0, 0, 0, 0}));  // identity keeps its zeros; m00, m11, m22 cleared
    EXPECT_EQ(pose.box, (std::array<std::uint16_t, 7>{0xffff, 2, 0xfffd, 4, 0xfffb, 6, 700}));
    EXPECT_EQ(pose.boxSet, 1);

    // Collapse keeps m02, m10, m20 and m21; create kind 5 clears the bit again;
    // a coordinate packet on an owner-set node only clears the bit.
    pose.nodes[3].matrix = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    pose.nodes[0].flags |= kNodeOwnerSet | kNodeCollapsed;
    TodWriter w2;
    w2.frame().control(4, true, 5).coordinate(1, I16x3{1, 1, 1}, std::nullopt, I32x3{5, 5, 5});
    w2.frame().control(4, false, 5).control(4, false, 6);
    const Tod t2 = w2.tod();
    pose.applyFrame(t2, 0);
    EXPECT_EQ(pose.nodes[3].matrix, (Mat3{0, 0, 3, 4, 0, 0, 7, 8, 0}));
    EXPECT_EQ(pose.nodes[0].flags, kNodeNoObject | kNodeOwnerSet);
    EXPECT_EQ(pose.nodes[0].translation, (I32x3{1, 2, 3}));
    pose.applyFrame(t2, 1);
    EXPECT_EQ(pose.nodes[3].flags & kNodeCollapsed, 0);
    EXPECT_EQ(pose.nodes.size(), 4u);
}

TEST(UnpackedFrame, KillFindsTheNodeAnewByIdAndPacketsWithoutANode) {
    TodWriter w;
    w.frame().control(7, false, 0).control(7, false, 0).control(3, false, 0);
    // Id 1 names node 0 (whose id is 7), but a kill hides the first visible node
    // whose id is the packet's: none has id 1. Id 3 names node 2, which has id 3.
    w.frame().control(1, true, 0).control(3, true, 0);
    // Ids beyond the visible nodes: kill by id (7 -> node 0), create, box.
    w.frame().control(7, true, 0).control(50, false, 2).box(60, {1, 1, 1, 1, 1, 1}, 1).objectNumber(70, 1);
    const Tod t = w.tod();
    Pose pose;
    pose.applyFrame(t, 0);
    pose.applyFrame(t, 1);
    EXPECT_EQ(pose.nodes[0].hidden, 0);
    EXPECT_EQ(pose.nodes[2].hidden, 1);
    pose.applyFrame(t, 2);
    EXPECT_EQ(pose.nodes[0].hidden, 1);
    EXPECT_EQ(pose.nodes[1].hidden, 0);
    ASSERT_EQ(pose.nodes.size(), 4u);
    EXPECT_EQ(pose.nodes[3].objectId, 50u);
    EXPECT_EQ(pose.nodes[3].flags, 0x0080);
    EXPECT_EQ(pose.boxSet, 1);
}

TEST(UnpackedFrame, LoopingCreatePacketsAreCapped) {
    TodWriter w;
    w.frame();
    for (int i = 0; i < 100; ++i)
        w.control(1, false, 0);
    const Tod t = w.tod();
    Pose pose;
    for (int loop = 0; loop < 50; ++loop)
        pose.applyFrame(t, 0);
    EXPECT_EQ(pose.nodes.size(), kMaxPoseNodes);
}

TEST(UnpackedFrame, FramesOutsideTheClipDoNothing) {
    const Tod t = TodWriter().frame().control(1, false, 0).tod();
    Pose pose;
    pose.markedNode = 4;
    pose.applyFrame(t, 1);  // the end entry is not a frame
    pose.applyFrame(t, 99);
    EXPECT_TRUE(pose.nodes.empty());
    EXPECT_EQ(pose.markedNode, 4);
    // Frame starts beyond the packets (a clip built elsewhere) are clamped.
    Tod broken = t;
    broken.frameStarts = {0, 40};
    pose.applyFrame(broken, 0);
    EXPECT_EQ(pose.nodes.size(), 1u);
}

TEST(PackedFrame, ObjectControlCreatesKillsAndAssigns) {
    PackedTodBuilder b;
    b.frame();
    for (std::uint8_t k = 0; k < 8; ++k) {
        if (k != 5)
            b.packet(0, 8, static_cast<std::uint8_t>(k << 1));
    }
    // Type 12 create kind 0 with object 3 under parent index 1 (p = 2).
    b.packet(0, 12, 0, {0x0203});
    b.frame().packet(2, 8, 1);             // erase node 1: later nodes move down
    b.frame().packet(2, 12, 1, {0xff00});  // erase node 1 again, then assign object 0, root to the new node 1
    b.frame().packet(1, 8, 0xb).packet(1, 8, 0xa);  // collapse node 0, then clear the bit
    b.frame().packet(9, 12, 0xa, {0x0105});         // no node 9: clears nothing, assigns to the last node
    const Tod t = b.tod();
    Pose pose;
    pose.applyPackedFrame(t, 0);
    ASSERT_EQ(pose.nodes.size(), 8u);
    const std::uint16_t flags[] = {0x8008, 0x8040, 0x8080, 0x8100, 0x8200, 0x8008, 0x8008};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(pose.nodes[i].flags, flags[i]) << i;
        EXPECT_EQ(pose.nodes[i].objectId, 0u);
        EXPECT_EQ(pose.nodes[i].parent, -1);
    }
    EXPECT_EQ(pose.nodes[7].flags, kNodeObject);
    EXPECT_EQ(pose.nodes[7].objectIndex, 2);
    EXPECT_EQ(pose.nodes[7].parent, 1);

    pose.applyFrame(t, 1);  // packed clips go to the packed applier
    ASSERT_EQ(pose.nodes.size(), 7u);
    EXPECT_EQ(pose.nodes[1].flags, 0x8080);
    pose.applyFrame(t, 2);
    ASSERT_EQ(pose.nodes.size(), 6u);
    EXPECT_EQ(pose.nodes[1].flags, kNodeNoObject);
    EXPECT_EQ(pose.nodes[1].objectIndex, -1);
    EXPECT_EQ(pose.nodes[1].parent, -1);
    pose.nodes[0].matrix = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    pose.applyFrame(t, 3);
    EXPECT_EQ(pose.nodes[0].matrix, (Mat3{0, 0, 3, 4, 0, 0, 7, 8, 0}));
    EXPECT_EQ(pose.nodes[0].flags, 0x0008);
    pose.applyFrame(t, 4);
    EXPECT_EQ(pose.nodes[5].objectIndex, 4);
    EXPECT_EQ(pose.nodes[5].parent, 0);  // p = 1 names node index 0
}

TEST(PackedFrame, TransformPackets) {
    PackedTodBuilder b;
    b.frame().packet(0, 8, 0).packet(0, 8, 0).packet(0, 8, 0);
    // Node 1: rotation, scale, translation.
    b.frame().packet(1, 1, 0xe, {10, 0xfff0, 20, 8192, 4096, 2048, 0xffff, 5, 6});
    // Node 2: short translation only (x -3 low byte, z 4 high byte, y -2).
    b.frame().packet(2, 1, 0x1, {0x04fd, 0xfffe});
    // Node 3: type 13 with scale only: angles 0, no translation flag: translation 0.
    b.frame().packet(3, 1, 0x8, {7, 7, 7}).packet(3, 13, 0x4, {2048, 2048, 2048});
    // Node 1: deltas of rotation and translation (bytes 1, -1, 2 then 3, -3, 4).
    b.frame().packet(1, 11, 0xa, {0xff01, 0x0302, 0x04fd});
    // Node 2: twelve-bit rotation, type 4 (resets scale, short translation).
    b.frame().packet(2, 13, 0x4, {1, 1, 1}).packet(2, 4, 0x3, {0x5123, 0xa456, 0x0201, 0x0010});
    // Node 3: type 14 and a parent, type 3.
    b.frame().packet(3, 14, 0x0, {0x0fff, 0x1000}).packet(3, 3, 0, {2}).packet(1, 3, 0, {0xffff});
    // Box: set, then add signed bytes with wrap-around.
    b.frame().packet(0, 9, 0, {1, 2, 3, 4, 5, 6, 7}).packet(0, 9, 1, {0xff02, 0x8001, 0x7f00, 99});
    const Tod t = b.tod();
    Pose pose;
    for (std::size_t f = 0; f < 3; ++f)
        pose.applyFrame(t, f);
    const PoseNode& n1 = pose.nodes[0];
    EXPECT_EQ(n1.angles, (I32x3{10, -16, 20}));
    EXPECT_EQ(n1.scale, (I32x3{8192, 4096, 2048}));
    EXPECT_EQ(n1.translation, (I32x3{-1, 5, 6}));
    EXPECT_EQ(n1.flags, 0x0008);  // creation bit 0x8000 cleared
    EXPECT_EQ(n1.matrix, rotationScaleMatrix(n1.angles, n1.scale));
    EXPECT_EQ(pose.nodes[1].translation, (I32x3{-3, -2, 4}));
    EXPECT_EQ(pose.nodes[1].matrix, kIdentity3);

    pose.applyFrame(t, 3);
    const PoseNode& n3 = pose.nodes[2];
    EXPECT_EQ(n3.angles, (I32x3{0, 0, 0}));
    EXPECT_EQ(n3.scale, (I32x3{2048, 2048, 2048}));
    EXPECT_EQ(n3.translation, (I32x3{0, 0, 0}));
    EXPECT_EQ(n3.matrix, rotationScaleMatrix({0, 0, 0}, {2048, 2048, 2048}));

    pose.applyFrame(t, 4);
    EXPECT_EQ(n1.angles, (I32x3{11, -17, 22}));
    EXPECT_EQ(n1.scale, (I32x3{8192, 4096, 2048}));
    EXPECT_EQ(n1.translation, (I32x3{2, 2, 10}));
    EXPECT_EQ(n1.matrix, rotationScaleMatrix(n1.angles, n1.scale));

    pose.applyFrame(t, 5);
    const PoseNode& n2 = pose.nodes[1];
    EXPECT_EQ(n2.angles, (I32x3{0x123, 0x456, (3 << 8) | (5 << 4) | 0xa}));
    EXPECT_EQ(n2.scale, kUnitScale);
    EXPECT_EQ(n2.translation, (I32x3{1, 16, 2}));

    pose.applyFrame(t, 6);
    EXPECT_EQ(n3.angles, (I32x3{0xfff, 0, 1}));
    EXPECT_EQ(n3.scale, (I32x3{2048, 2048, 2048}));  // type 14 sets nothing more
    EXPECT_EQ(n3.parent, 1);
    EXPECT_EQ(n1.parent, -1);

    pose.applyFrame(t, 7);
    EXPECT_EQ(pose.box, (std::array<std::uint16_t, 7>{3, 1, 4, 0xff84, 5, 0x0085, 99}));
    EXPECT_EQ(pose.boxSet, 1);
    EXPECT_EQ(pose.frameApplied, 0);  // packed frames leave the unpacked marks alone
}

TEST(PackedFrame, CreatesAreCapped) {
    PackedTodBuilder b;
    b.frame();
    for (int i = 0; i < 40; ++i)
        b.packet(0, 8, 0);
    const Tod t = b.tod();
    Pose pose;
    for (int loop = 0; loop < 40; ++loop)
        pose.applyFrame(t, 0);
    EXPECT_EQ(pose.nodes.size(), kMaxPoseNodes);
}

}  // namespace
}  // namespace tn
