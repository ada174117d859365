#include <gtest/gtest.h>

#include <cmath>

#include "scene/actor_model.h"
#include "support/actor_model_builder.h"
#include "support/tod_writer.h"

namespace tn {
namespace {

using test::TodWriter;
using I16x3 = std::array<std::int16_t, 3>;
using I32x3 = std::array<std::int32_t, 3>;

// One node (object id 1) showing object 0; frame i of the clip moves it to
// x = 100 + i, so the node's translation tells which frame was applied last.
ActorModel markerModel(std::uint16_t frames, std::uint16_t resolution, std::uint16_t clipId = 3) {
    ActorModel m;
    m.objects = {{ModelPoint{0, 0, 0, 0, 0}}};
    m.pointSlots = 1;
    m.basePose = TodWriter().frame().control(1, false, 0).objectNumber(1, 1).parent(1, 0).frame().tod();
    TodWriter clip(resolution);
    for (std::uint16_t i = 0; i < frames; ++i) {
        clip.frame().coordinate(1, std::nullopt, std::nullopt, I32x3{100 + i, 0, 0});
    }
    m.animations.push_back({static_cast<std::uint16_t>(clipId - 1), TodWriter().frame().frame().tod()});
    m.animations.push_back({clipId, clip.tod()});
    return m;
}

int shown(const Pose& p) {
    return p.nodes.empty() ? -1 : p.nodes[0].translation[0] - 100;
}

TEST(Playback, ThreeFramesPlayedOnce) {
    const ActorModel m = markerModel(3, 4);
    Pose pose;
    EXPECT_EQ(m.playAnimation(pose, 3, kPoseOnce), kPlayRunning);
    EXPECT_EQ(shown(pose), 0);
    EXPECT_EQ(pose.status, kPoseOnce | kPoseStarted | kPosePlaying | kPoseAtEnd);
    EXPECT_EQ(pose.period, 2);
    EXPECT_EQ(pose.lastFrame, 2);
    EXPECT_EQ(pose.stepDue, 0);
    EXPECT_EQ(pose.clip, &m.animations[1].tod);
    EXPECT_EQ(m.playAnimation(pose, 0, 0), kPlayRunning);
    EXPECT_EQ(pose.stepDue, 1);
    EXPECT_EQ(pose.status & kPoseStarted, 0u);  // describes the last call only
    EXPECT_EQ(shown(pose), 0);
    EXPECT_EQ(m.playAnimation(pose, 0, 0), kPlayRunning);
    EXPECT_EQ(shown(pose), 1);
    EXPECT_EQ(m.playAnimation(pose, 0, 0), kPlayFinished);
    EXPECT_EQ(shown(pose), 1);  // frame 2 only marks the end
    EXPECT_EQ(pose.status & (kPoseFinished | kPosePlaying), kPoseFinished);
    EXPECT_EQ(m.playAnimation(pose, 0, 0), kPlayFinished);
    EXPECT_EQ(shown(pose), 1);
}

TEST(Playback, ThreeFramesLooping) {
    const ActorModel m = markerModel(3, 4);
    Pose pose;
    const int expectShown[] = {0, 0, 1, 1, 0, 0, 1, 1, 0};
    for (int call = 0; call < 9; ++call) {
        EXPECT_EQ(m.playAnimation(pose, 3, call == 0 ? kPoseLoopMark : 0), kPlayRunning) << call;
        EXPECT_EQ(shown(pose), expectShown[call]) << call;
        const bool wrapped = call == 4 || call == 8;
        EXPECT_EQ((pose.status & kPoseStarted) != 0, call == 0 || wrapped) << call;
        EXPECT_EQ((pose.status & kPoseWrapped) != 0, call >= 4) << call;
    }
}

TEST(Playback, OneFrameClipsAndLongPeriods) {
    const ActorModel one = markerModel(1, 4);
    Pose once;
    EXPECT_EQ(one.playAnimation(once, 3, kPoseOnce), kPlayFinished);
    EXPECT_EQ(shown(once), -100);  // base pose only: its frame was never applied
    Pose loop;
    EXPECT_EQ(one.playAnimation(loop, 3, kPoseLoopMark), kPlayRunning);
    EXPECT_EQ(shown(loop), 0);
    loop.nodes[0].translation[0] = 0;
    for (int i = 0; i < 600; ++i)
        one.playAnimation(loop, 0, 0);
    EXPECT_EQ(loop.nodes[0].translation[0], 0);  // applied once only

    for (std::uint16_t resolution : {0, 1}) {
        const ActorModel slow = markerModel(3, resolution);
        Pose p;
        slow.playAnimation(p, 3, kPoseLoopMark);
        EXPECT_EQ(p.period, 0);
        EXPECT_EQ(p.countdown, 255);
        for (int i = 0; i < 255; ++i)
            slow.playAnimation(p, 0, 0);
        EXPECT_EQ(shown(p), 0);
        EXPECT_EQ(p.stepDue, 1);
        slow.playAnimation(p, 0, 0);  // the 256th tick steps
        EXPECT_EQ(shown(p), 1);
    }
}

TEST(Playback, FlagWordAndResults) {
    const ActorModel m = markerModel(3, 2);
    Pose fresh;
    EXPECT_EQ(m.playAnimation(fresh, 0, 0), kPlayRunning);  // no clip: base pose only
    ASSERT_EQ(fresh.nodes.size(), 1u);
    EXPECT_EQ(fresh.nodes[0].parent, -1);
    EXPECT_EQ(fresh.clip, nullptr);

    Pose p;
    EXPECT_EQ(m.playAnimation(p, 77, kPoseLoopMark), kPlayNoClip);
    EXPECT_EQ(p.status, kPoseFinished);
    EXPECT_EQ(m.playAnimation(p, 0, 0), kPlayFinished);
    // 0x10003 would not fit: the low 16 bits of the id are compared.
    EXPECT_EQ(m.findAnimation(0x10003), 1);
    EXPECT_EQ(m.findAnimation(2), 0);
    EXPECT_EQ(m.findAnimation(4), -1);

    EXPECT_EQ(m.playAnimation(p, 3, kPoseLoopMark), kPlayRunning);
    EXPECT_EQ(m.playAnimation(p, 0, kPosePaused), kPlayRunning);
    const int before = shown(p);
    EXPECT_EQ(m.playAnimation(p, 0, 0), kPlayRunning);
    EXPECT_EQ(shown(p), before);                                                // paused
    EXPECT_EQ(m.playAnimation(p, 0, kPoseResume | kPosePaused), kPlayRunning);  // resume wins
    EXPECT_EQ(p.status & kPosePaused, 0u);
    EXPECT_EQ(shown(p), before + 1);
    EXPECT_EQ(m.playAnimation(p, 0, kPoseStop), kPlayStopped);
    EXPECT_EQ(p.status, kPoseFinished);
    EXPECT_EQ(m.playAnimation(p, 0, 0), kPlayFinished);
    // 0x4 alone on a finished pose advances one tick; 0x100 stays.
    EXPECT_EQ(m.playAnimation(p, 0, kPoseResume), kPlayRunning);
    EXPECT_NE(p.status & kPoseFinished, 0u);

    // Restart keeps the current clip whatever the id; without a clip it finds one.
    EXPECT_EQ(m.playAnimation(p, 2, kPoseRestart), kPlayRunning);
    EXPECT_EQ(p.clip, &m.animations[1].tod);
    EXPECT_EQ(p.animId, 3);
    EXPECT_EQ(shown(p), 0);
    Pose q;
    EXPECT_EQ(m.playAnimation(q, 3, kPoseRestart), kPlayRunning);
    EXPECT_EQ(q.animId, 3);

    // Hold: a finished clip reports 512.
    Pose h;
    EXPECT_EQ(m.playAnimation(h, 3, kPoseOnce | kPoseHold), kPlayRunning);
    EXPECT_EQ(m.playAnimation(h, 0, 0), kPlayRunning);  // finishes here (period 1)
    EXPECT_NE(h.status & kPoseFinished, 0u);
    EXPECT_EQ(m.playAnimation(h, 0, 0), kPlayRunning);
}

TEST(Playback, SkipStepsSeveralFrames) {
    const ActorModel m = markerModel(6, 2);
    Pose p;
    m.playAnimation(p, 3, kPoseOnce);  // frame 0
    p.skip = 2;
    m.playAnimation(p, 0, 0);  // frames 1 and 2 at once
    EXPECT_EQ(shown(p), 2);
    EXPECT_EQ(p.frame, 3);
    EXPECT_EQ(p.skip, 0);
    p.skip = 5;  // beyond the end: jump to the frame before the last, apply nothing
    m.playAnimation(p, 0, 0);
    EXPECT_EQ(shown(p), 2);
    EXPECT_EQ(p.frame, 4);
    EXPECT_EQ(p.skip, 5);
}

// The real check: a three-node chain and a clip whose node matrices are derived
// here from the factor matrices Rx, Ry, Rz, S and the parent composition.
Mat3 factorProduct(I32x3 a, I32x3 s) {
    auto rad = [](std::int32_t v) {
        return (static_cast<float>(v) + static_cast<float>(v)) * 3.1415927f * 0.000244140625f;
    };
    const float x = rad(a[0]), y = rad(a[1]), z = rad(a[2]);
    const Mat3 rx = {1, 0, 0, 0, std::cos(x), -std::sin(x), 0, std::sin(x), std::cos(x)};
    const Mat3 ry = {std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y)};
    const Mat3 rz = {std::cos(z), -std::sin(z), 0, std::sin(z), std::cos(z), 0, 0, 0, 1};
    const Mat3 sc = {s[0] / 4096.0f, 0, 0, 0, s[1] / 4096.0f, 0, 0, 0, s[2] / 4096.0f};
    auto mul = [](const Mat3& p, const Mat3& q) {
        Mat3 r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    r[3 * i + j] += p[3 * i + k] * q[3 * k + j];
        return r;
    };
    return mul(mul(mul(rx, ry), rz), sc);
}

struct NodeFrame {
    I32x3 angles, scale, translation;
};

TEST(Playback, ChainClipNodeMatricesFrameByFrame) {
    test::ChainModelOptions o;
    o.nodes = 3;
    ActorModel model = test::makeChainModel(o);
    // Clip 9: four frames (the last marks the end), period 2.
    const NodeFrame frames[4][3] = {
        {{{0, 0, 256}, {4096, 4096, 4096}, {0, 0, 0}},
         {{128, 0, 0}, {4096, 4096, 4096}, {100, 0, 0}},
         {{0, 512, 0}, {4096, 2048, 4096}, {100, 0, 0}}},
        {{{0, 0, 512}, {4096, 4096, 4096}, {10, 0, 0}},
         {{256, 0, 0}, {4096, 4096, 4096}, {100, 5, 0}},
         {{0, 512, 100}, {8192, 2048, 4096}, {100, 0, -7}}},
        {{{0, 0, 768}, {4096, 4096, 4096}, {20, 0, 0}},
         {{384, 0, 0}, {4096, 4096, 4096}, {100, 10, 0}},
         {{0, 512, 200}, {4096, 4096, 4096}, {100, 0, -14}}},
        {{{999, 999, 999}, {1, 1, 1}, {9999, 0, 0}},
         {{999, 0, 0}, {1, 1, 1}, {0, 0, 0}},
         {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}}},
    };
    TodWriter clip(4);
    for (const auto& f : frames) {
        clip.frame();
        for (std::uint16_t k = 0; k < 3; ++k) {
            const NodeFrame& n = f[k];
            clip.coordinate(
                k + 1,
                I16x3{static_cast<std::int16_t>(n.angles[0]), static_cast<std::int16_t>(n.angles[1]),
                      static_cast<std::int16_t>(n.angles[2])},
                I16x3{static_cast<std::int16_t>(n.scale[0]), static_cast<std::int16_t>(n.scale[1]),
                      static_cast<std::int16_t>(n.scale[2])},
                n.translation);
        }
    }
    model.animations.push_back({9, clip.tod()});

    NodeTransform root;
    root.m = rotationScaleMatrix16({0, 1024, 0}, {4096, 4096, 4096});
    root.t = {500, -250, 40};

    auto expectFrame = [&](const Pose& pose, int f, int call) {
        ASSERT_EQ(pose.nodes.size(), 3u);
        std::vector<NodeTransform> got;
        pose.nodeMatrices(root, got);
        NodeTransform parent = root;
        for (int k = 0; k < 3; ++k) {
            const NodeFrame& n = frames[f][k];
            const Mat3 local = factorProduct(n.angles, n.scale);
            NodeTransform w;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    w.m[3 * i + j] = parent.m[3 * i] * local[j] + parent.m[3 * i + 1] * local[3 + j] +
                                     parent.m[3 * i + 2] * local[6 + j];
                }
                w.t[i] = parent.t[i] + parent.m[3 * i] * static_cast<float>(n.translation[0]) +
                         parent.m[3 * i + 1] * static_cast<float>(n.translation[1]) +
                         parent.m[3 * i + 2] * static_cast<float>(n.translation[2]);
            }
            for (int e = 0; e < 9; ++e)
                EXPECT_NEAR(got[k].m[e], w.m[e], 2e-6f) << "call " << call << " node " << k;
            for (int e = 0; e < 3; ++e)
                EXPECT_NEAR(got[k].t[e], w.t[e], 2e-3f) << "call " << call << " node " << k;
            parent = w;
        }
        // The first point of object 2 (at (0, 0, 0)) lies at node 2's origin.
        std::vector<Point3> pts;
        std::vector<NodeTransform> mats;
        model.posePoints(pose, root, pts, mats);
        for (int e = 0; e < 3; ++e)
            EXPECT_NEAR(pts[6][e], parent.t[e], 2e-3f);
    };

    // Looping: frames 0, 0, 1, 1, 2, 2, then frame 0 again on the wrap.
    Pose loop;
    const int shownLoop[] = {0, 0, 1, 1, 2, 2, 0, 0, 1};
    for (int call = 0; call < 9; ++call) {
        const std::uint32_t r = model.playAnimation(loop, 9, call == 0 ? kPoseLoopMark : 0);
        EXPECT_EQ(r, kPlayRunning) << call;
        expectFrame(loop, shownLoop[call], call);
        EXPECT_EQ((loop.status & kPoseStarted) != 0, call == 0 || call == 6) << call;
        EXPECT_EQ((loop.status & kPoseAtEnd) != 0, call == 2 || call == 3 || call == 8) << call;
    }
    EXPECT_NE(loop.status & kPoseWrapped, 0u);

    // Once: the same frames, finished on the sixth call; frame 3 is never applied.
    Pose once;
    const std::uint32_t results[] = {512, 512, 512, 512, 512, 256, 256};
    const int shownOnce[] = {0, 0, 1, 1, 2, 2, 2};
    for (int call = 0; call < 7; ++call) {
        EXPECT_EQ(model.playAnimation(once, 9, call == 0 ? kPoseOnce : 0), results[call]) << call;
        expectFrame(once, shownOnce[call], call);
    }
    EXPECT_EQ(once.status & (kPoseFinished | kPosePlaying), kPoseFinished);
}

TEST(Playback, NodePoint) {
    ActorModel model = test::makeChainModel({});
    Pose pose;
    model.playAnimation(pose, 0, 0);  // base pose: nodes along x, 100 apart
    const game::V3 at{1000, 2000, 3000};
    auto p = model.nodePoint(pose, 2, at, {0, 0, 1024}, kUnitScale, true, {5, 0, 0});
    ASSERT_TRUE(p);
    // Quarter turn about z: x goes to y.
    EXPECT_EQ(p->x, 1000);
    EXPECT_EQ(p->y, 2205);
    EXPECT_EQ(p->z, 3000);
    EXPECT_FALSE(model.nodePoint(pose, 3, at, {}, kUnitScale, false, {}));
    EXPECT_FALSE(model.nodePoint(pose, -1, at, {}, kUnitScale, false, {}));
    for (int kind = 0; kind < 3; ++kind) {
        Pose q = pose;
        if (kind == 0)
            q.nodes[1].hidden = 1;
        if (kind == 1)
            q.nodes[1].flags |= kNodeCollapsed;
        if (kind == 2)
            q.nodes[1].matrix = {};
        EXPECT_FALSE(model.nodePoint(q, 1, at, {}, kUnitScale, true, {})) << kind;
        EXPECT_TRUE(model.nodePoint(q, 1, at, {}, kUnitScale, false, {})) << kind;
    }
}

TEST(Playback, CollectDrawItems) {
    ActorModel m;
    m.pointSlots = 6;
    m.objects = {{{0, 0, 0, 0, 0}, {10, 0, 0, 1, 0}, {0, 10, 0, 2, 0}}, {{0, 0, 5, 3, 0}, {7, 0, 5, 4, 0}}};
    auto mesh = [](std::uint32_t object, std::vector<std::uint16_t> slots,
                   std::vector<std::uint32_t> indices) {
        ActorModelMesh am;
        am.name = "x";
        am.objectIndex = object;
        am.textureIndex = 4;
        am.blend = 2;
        am.doubleSided = 1;
        am.linkIndex = 1;
        am.group = 9;
        am.sky = 1;
        for (std::size_t k = 0; k < slots.size(); ++k) {
            MeshVertex v;
            v.x = 1234;  // model positions are replaced
            v.u = static_cast<float>(k);
            v.a = 255;
            am.vertices.push_back(v);
        }
        am.vertexSlots = std::move(slots);
        am.indices = std::move(indices);
        return am;
    };
    m.meshes.push_back(mesh(0, {0, 1, 2}, {0, 1, 2}));
    m.meshes.push_back(
        mesh(1, {3, 4, 5, 3}, {0, 1, 2, 0, 1, 3, 0, 1, 9, 0}));  // NaN slot, bad index, partial
    m.meshes.push_back(mesh(1, {5, 5, 5}, {0, 1, 2}));           // nothing placed
    m.meshes.push_back(mesh(1, {3, 4}, {0, 1, 1}));              // slot list shorter? no: full
    m.meshes.back().vertexSlots.pop_back();                      // now vertex 1 has no slot

    Pose pose;
    PoseNode n;
    n.flags = kNodeObject;
    n.objectIndex = 0;
    n.parent = -1;
    pose.nodes = {n, n, n};
    pose.nodes[1].objectIndex = 1;
    pose.nodes[2].translation = {0, 100, 0};

    std::vector<ModelMesh> out;
    out.resize(1);  // appended to
    collectDrawItems(m, pose, {1000, 2000, 3000}, {}, out);
    ASSERT_EQ(out.size(), 4u);  // mesh 0 twice (two nodes), mesh 1 once
    const ModelMesh& a = out[1];
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.textureIndex, 4);
    EXPECT_EQ(a.blend, 2);
    EXPECT_EQ(a.doubleSided, 1);
    EXPECT_EQ(a.linkIndex, 1);
    EXPECT_EQ(a.group, -1);  // everything else keeps its default
    EXPECT_EQ(a.sky, 0);
    EXPECT_EQ(a.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(a.vertices[1].x, 1010.0f);
    // Scene space: (x, -y, -z). Node 2 shows the same object and wrote the slots
    // last, so both of its items stand where node 2 puts them.
    EXPECT_EQ(a.vertices[1].y, -2100.0f);
    EXPECT_EQ(a.vertices[1].z, -3000.0f);
    EXPECT_EQ(a.vertices[1].u, 1.0f);
    const ModelMesh& b = out[2];  // mesh 1 on node 1
    EXPECT_EQ(b.indices, (std::vector<std::uint32_t>{0, 1, 3}));
    EXPECT_EQ(b.vertices[2].x, b.vertices[0].x);  // the unplaced vertex sits on the first kept one
    EXPECT_EQ(b.vertices[2].z, -3005.0f);
    EXPECT_EQ(out[3].vertices[2].y, -2110.0f);  // mesh 0 again, on node 2

    // Extra angles and an extra matrix turn the root: R = E * Rz(extra) * R(angles).
    std::vector<ModelMesh> turned;
    const Mat3 mirror = {1, 0, 0, 0, 1, 0, 0, 0, -1};
    collectDrawItems(m, pose, {0, 0, 0}, {0, 0, 1024}, turned, kUnitScale, {0, 0, 1024}, &mirror);
    ASSERT_FALSE(turned.empty());
    // Point (10, 0, 0) on node 2 at (0, 100, 0), turned half a turn about z:
    // (-10, -100, 0) in game space, (-10, 100, 0) in scene space.
    EXPECT_NEAR(turned[0].vertices[1].x, -10.0f, 1e-4f);
    EXPECT_NEAR(turned[0].vertices[1].y, 100.0f, 1e-4f);

    // A hidden or scaled-away node draws nothing.
    pose.nodes[0].hidden = 1;
    pose.nodes[2].scale = {0, 0, 0};
    pose.nodes[2].updateMatrix();
    std::vector<ModelMesh> fewer;
    collectDrawItems(m, pose, {}, {}, fewer);
    EXPECT_EQ(fewer.size(), 1u);
}

TEST(Playback, BlendPoses) {
    const ActorModel m = markerModel(4, 4);  // period 2, frames move x by 1 per frame
    // Make the frames far enough apart to see the blend: x = 100 + i.
    Pose p0, p1, p2;
    m.playAnimation(p0, 3, kPoseLoopMark);  // frame 0 applied, countdown 1
    p1 = p0;
    m.playAnimation(p1, 0, 0);  // countdown 0, frame 0 still shown
    p2 = p1;
    m.playAnimation(p2, 0, 0);  // frame 1 applied, countdown 1
    ASSERT_EQ(shown(p1), 0);
    ASSERT_EQ(shown(p2), 1);

    // f > 0: between p0 and p1 nothing moved, but the blend reaches toward the
    // frame that the next step applies: u = (f - 1 + t) / P = t / 2.
    EXPECT_EQ(blendPoses(p0, p1, 1.0f).nodes[0].translation[0], 101);  // 100.5 rounds away from 0
    EXPECT_EQ(blendPoses(p0, p1, 0.0f).nodes[0].translation[0], 100);
    // f = 0: a frame was stepped at p2's tick: blend from p1 at (P - 1 + t) / P.
    EXPECT_EQ(blendPoses(p1, p2, 0.0f).nodes[0].translation[0], 101);   // 100.5
    EXPECT_EQ(blendPoses(p1, p2, -3.0f).nodes[0].translation[0], 101);  // t clamped to 0
    EXPECT_EQ(blendPoses(p1, p2, 7.0f).nodes[0].translation[0], 101);   // t clamped to 1
    EXPECT_EQ(blendPoses(p1, p2, std::nanf("")).nodes[0].translation[0], 101);

    // A paused target is a plain node blend.
    Pose paused = p2;
    paused.status |= kPosePaused;
    EXPECT_EQ(blendPoses(p1, paused, 0.25f).nodes[0].translation[0], 100);
    EXPECT_EQ(blendPoses(p1, paused, 0.75f).nodes[0].translation[0], 101);

    // Owner-set nodes keep the plain blend.
    Pose owned = p1;
    owned.nodes[0].flags |= kNodeOwnerSet;
    Pose owned0 = p0;
    owned0.nodes[0].flags |= kNodeOwnerSet;
    EXPECT_EQ(blendPoses(owned0, owned, 1.0f).nodes[0].translation[0], 100);
}

}  // namespace
}  // namespace tn
