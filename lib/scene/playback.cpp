// Clip playback on a pose, one game tick (1/30 s) per call, and what the engine
// draws: scene-space draw items and the blend of two consecutive tick states.
#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/actor_model.h"

namespace tn {

namespace {

// Frame count - 1 of a clip as a 16-bit value (0xffff without frames).
std::uint16_t lastFrameOf(const Tod& tod) {
    // frameStarts holds one entry more than the clip has frames, so size - 2 is the last frame
    // index: 5 entries give frames 0..3 and 3. A single entry gives SIZE_MAX, which truncates to
    // 0xffff as well.
    if (tod.frameStarts.empty())
        return 0xffff;
    return static_cast<std::uint16_t>(tod.frameStarts.size() - 2);
}

// Holds no state of its own: everything lives in the pose, so a fresh Player per call keeps
// playback going across calls.
class Player {
  public:
    Player(const ActorModel& model, Pose& pose) : model_(model), pose_(pose) {}

    // Flags 0 is a plain tick. Otherwise Stop, Resume and Paused are handled first, and only
    // LoopMark, Once or Restart start the clip again from frame 0.
    std::uint32_t run(std::uint16_t animId, std::uint16_t flags) {
        Pose& p = pose_;
        // Cleared on every call, so it is set only by the tick() this call reaches.
        p.stepDue = 0;
        if (flags == 0) {
            if (p.status & kPosePaused)
                return kPlayRunning;
            if (p.status & kPoseFinished)
                return (p.status & kPoseHold) ? kPlayRunning : kPlayFinished;
            // Started and AtEnd report only this tick's events, so they are dropped before
            // advancing.
            p.status &= ~(kPoseStarted | kPoseAtEnd);
            ensureBasePose();
            return advance();
        }
        if (flags & kPoseStop) {
            // Replaces the whole status word, so Hold, Once and Paused are gone too.
            p.status = kPoseFinished;
            return kPlayStopped;
        }
        // Resume only acts on a paused pose. Otherwise control falls to the Paused test, and a
        // pose that is not paused plays on.
        if ((flags & kPoseResume) && (p.status & kPosePaused)) {
            p.status &= ~kPosePaused;
        } else if (flags & kPosePaused) {
            p.status |= kPosePaused;
            return kPlayRunning;
        }
        p.status &= ~(kPoseStarted | kPoseAtEnd);
        ensureBasePose();
        if ((flags & (kPoseLoopMark | kPoseOnce | kPoseRestart)) == 0)
            return advance();
        // Restart with a clip already set replays that clip without looking at animId. An unknown
        // animId finishes the pose.
        if (!((flags & kPoseRestart) && p.clip)) {
            const int index = model_.findAnimation(animId);
            if (index < 0) {
                p.status = kPoseFinished;
                return kPlayNoClip;
            }
            p.animId = animId;
            p.clip = &model_.animations[static_cast<std::size_t>(index)].tod;
        }
        // The caller's flags replace the old status, so Hold survives only if it is passed again.
        p.status = static_cast<std::uint32_t>(flags) | kPoseStarted | kPosePlaying;
        p.cursor = 0;
        p.countdown = 0;
        p.skip = 0;
        // Resolution 4 gives 2 ticks per frame. Resolution 0 or 1 gives 0, whose countdown of 0 -
        // 1 wraps to 255, i.e. 256 ticks.
        p.period = static_cast<std::uint8_t>(p.clip->resolution >> 1);
        p.frame = 0;
        p.lastFrame = lastFrameOf(*p.clip);
        // A one-frame clip (two frameStarts entries) ends at once: a Once clip finishes, and any
        // other restarts.
        if (p.lastFrame == 0)
            return end();
        // Applies frame 0 (cursor 0) and leaves frame at 1.
        return step(1);
    }

  private:
    // A pose with no nodes gets frame 0 of the model's base pose. Node 0 is then put under the
    // instance root (-1), whatever the frame set.
    void ensureBasePose() {
        if (!pose_.nodes.empty() || model_.basePose.frameStarts.size() < 2)
            return;
        pose_.applyFrame(model_.basePose, 0);
        if (!pose_.nodes.empty())
            pose_.nodes[0].parent = -1;
    }

    std::uint32_t advance() {
        Pose& p = pose_;
        if (!p.clip)
            return kPlayRunning;
        // step sets countdown to period - 1 and each call here takes one off, so a frame lasts
        // period calls. With period 2: step, countdown 1 → 0, then the next call steps.
        if (p.countdown != 0) {
            --p.countdown;
            return tick();
        }
        // Reaching lastFrame with no countdown left wraps or finishes via end().
        if (p.frame == p.lastFrame)
            return end();
        if (p.skip == 0)
            return step(1);
        // Skipped frames are stepped together only while frame + skip stays below lastFrame. For
        // example, frame 3, skip 2 and lastFrame 6 step two frames. Otherwise no frame is applied:
        // the frame number is parked at lastFrame - 1 with a full countdown, and skip is kept.
        if (static_cast<std::uint32_t>(p.frame) + p.skip < p.lastFrame) {
            const unsigned n = p.skip;
            p.skip = 0;
            return step(n);
        }
        p.frame = static_cast<std::uint16_t>(p.lastFrame - 1);
        p.countdown = static_cast<std::uint8_t>(p.period - 1);
        return tick();
    }

    // Applies n frames from the cursor, then counts them into frame and restarts the countdown.
    std::uint32_t step(unsigned n) {
        Pose& p = pose_;
        const Tod& clip = *p.clip;
        for (unsigned k = 0; k < n; ++k) {
            // A cursor at or past the frame count (size - 1) is still advanced but applies
            // nothing.
            if (!clip.frameStarts.empty() && p.cursor < clip.frameStarts.size() - 1) {
                p.applyFrame(clip, static_cast<std::size_t>(p.cursor));
            }
            ++p.cursor;
        }
        p.frame = static_cast<std::uint16_t>(p.frame + n);
        p.countdown = static_cast<std::uint8_t>(p.period - 1);
        return tick();
    }

    // Marks stepDue when the next call will step and AtEnd on frame lastFrame - 1. Only a Once
    // clip finishes here, once the last frame's countdown has run out. With period 1 that is the
    // same call that stepped to it.
    std::uint32_t tick() {
        Pose& p = pose_;
        p.stepDue = p.countdown == 0 ? 1 : 0;
        if (p.frame == static_cast<std::uint16_t>(p.lastFrame - 1))
            p.status |= kPoseAtEnd;
        if (p.countdown != 0 || p.frame != p.lastFrame)
            return kPlayRunning;
        // A looping clip at its last frame keeps running, and the next advance() wraps it through
        // end().
        if (!(p.status & kPoseOnce))
            return kPlayRunning;
        return finish();
    }

    // Wrapping sets Started again and Wrapped (if LoopMark), then applies frame 0 at once. Wrapped
    // stays set until a start or Stop rewrites the status.
    std::uint32_t end() {
        Pose& p = pose_;
        if (p.status & kPoseOnce)
            return finish();
        p.status |= kPoseStarted;
        if (p.status & kPoseLoopMark)
            p.status |= kPoseWrapped;
        p.cursor = 0;
        p.frame = 0;
        p.lastFrame = lastFrameOf(*p.clip);
        return step(1);
    }

    std::uint32_t finish() {
        Pose& p = pose_;
        p.status &= ~kPosePlaying;
        p.status |= kPoseFinished;
        // With Hold the caller sees kPlayRunning, here and on every later plain tick, instead of
        // kPlayFinished.
        return (p.status & kPoseHold) ? kPlayRunning : kPlayFinished;
    }

    const ActorModel& model_;
    Pose& pose_;
};

}  // namespace

std::uint32_t ActorModel::playAnimation(Pose& pose, std::uint16_t animId, std::uint16_t flags) const {
    return Player(*this, pose).run(animId, flags);
}

// Builds the instance root from angles, scale and position. Every drawable, not scaled-away node
// then emits a copy of each mesh of its object, with vertices at the posed points. Triangles
// touching an unplaced vertex are dropped.
void collectDrawItems(const ActorModel& model, const Pose& pose, game::V3 position, Angles16 angles,
                      std::vector<ModelMesh>& out, Scales scale, Angles16 extraAngles,
                      const Mat3* extraMatrix) {
    Mat3 r = rotationScaleMatrix16(angles, scale);
    if (extraAngles[0] != 0 || extraAngles[1] != 0 || extraAngles[2] != 0) {
        // composeTransforms(a, b) is a * b, so the instance rotation applies first, then
        // extraAngles, then extraMatrix outermost.
        r = composeTransforms(rotationScaleMatrix16(extraAngles, kUnitScale), r);
    }
    if (extraMatrix)
        r = composeTransforms(*extraMatrix, r);
    NodeTransform root;
    root.m = r;
    root.t = {static_cast<float>(position.x), static_cast<float>(position.y), static_cast<float>(position.z)};

    std::vector<Point3> points;
    std::vector<NodeTransform> matrices;
    model.posePoints(pose, root, points, matrices);
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

    for (std::size_t i = 0; i < pose.nodes.size(); ++i) {
        const PoseNode& node = pose.nodes[i];
        // scaledAway drops nodes whose world matrix has shrunk to nothing.
        if (!model.nodeDrawable(node) || scaledAway(matrices[i].m))
            continue;
        for (const ActorModelMesh& mesh : model.meshes) {
            if (static_cast<std::int64_t>(mesh.objectIndex) != node.objectIndex)
                continue;
            ModelMesh item;
            item.textureIndex = mesh.textureIndex;
            item.blend = mesh.blend;
            item.doubleSided = mesh.doubleSided;
            item.linkIndex = mesh.linkIndex;
            item.vertices = mesh.vertices;
            for (std::size_t k = 0; k < item.vertices.size(); ++k) {
                // A slot list shorter than the vertices, or a slot beyond the
                // points, leaves the vertex unplaced.
                Point3 p{kNaN, kNaN, kNaN};
                if (k < mesh.vertexSlots.size() && mesh.vertexSlots[k] < points.size())
                    p = points[mesh.vertexSlots[k]];
                MeshVertex& v = item.vertices[k];
                v.x = p[0];
                // Negating y and z turns the point 180 degrees about x on its way out.
                v.y = -p[1];
                v.z = -p[2];
            }
            const std::size_t vcount = item.vertices.size();
            // Only whole triples count, so one or two trailing indices are ignored.
            for (std::size_t t = 0; t + 3 <= mesh.indices.size(); t += 3) {
                bool placed = true;
                for (std::size_t c = 0; c < 3; ++c) {
                    const std::uint32_t idx = mesh.indices[t + c];
                    if (idx >= vcount || std::isnan(item.vertices[idx].x))
                        placed = false;
                }
                if (placed)
                    item.indices.insert(item.indices.end(),
                                        mesh.indices.begin() + static_cast<std::ptrdiff_t>(t),
                                        mesh.indices.begin() + static_cast<std::ptrdiff_t>(t + 3));
            }
            if (item.indices.empty())
                continue;
            // Unplaced vertices take the first kept corner's position, so no NaN is emitted. No
            // kept triangle refers to them.
            const MeshVertex anchor = item.vertices[item.indices[0]];
            for (MeshVertex& v : item.vertices) {
                if (std::isnan(v.x)) {
                    v.x = anchor.x;
                    v.y = anchor.y;
                    v.z = anchor.z;
                }
            }
            out.push_back(std::move(item));
        }
    }
}

// Blends two consecutive tick states for drawing. If `to` has a running clip, the blend instead
// spans its whole frame period, heading toward the frame the next step will apply.
Pose blendPoses(const Pose& from, const Pose& to, float t) {
    t = t > 0.0f ? std::min(t, 1.0f) : 0.0f;  // also turns NaN into 0
    Pose result = blendPoseNodes(from, to, t);
    if (!to.clip || (to.status & (kPoseFinished | kPosePaused)) || to.nodes.empty())
        return result;

    // f counts the ticks since `to` last stepped: period 4 gives f 0 at countdown 3 and f 2 at
    // countdown 1.
    const int period = to.period == 0 ? 256 : to.period;
    const int f = std::max(period - 1 - static_cast<int>(to.countdown), 0);
    const float fp = static_cast<float>(period);

    if (f == 0) {
        // A frame was stepped at `to`'s tick: finish the blend from the old frame.
        if (from.clip != to.clip)
            return result;
        // The from → to change covers only the last 1/period of the blend. With period 4 and t
        // 0.5, the weight is 3.5/4 = 0.875, which meets the f = 1 case at u = 0 as t reaches 1.
        const Pose b = blendPoseNodes(from, to, (static_cast<float>(period - 1) + t) / fp);
        for (std::size_t i = 0; i < result.nodes.size(); ++i) {
            if (!(to.nodes[i].flags & kNodeOwnerSet))
                result.nodes[i] = b.nodes[i];
        }
        return result;
    }

    // `from` must be the previous tick of the same frame, otherwise the plain blend is kept.
    if (!(from.clip == to.clip && from.frame == to.frame &&
          static_cast<int>(from.countdown) == static_cast<int>(to.countdown) + 1)) {
        return result;
    }
    // L: the pose after the frames that the next step will apply.
    Pose next = to;
    const Tod& clip = *to.clip;
    const std::uint64_t entries = clip.frameStarts.size();
    auto apply = [&](std::uint64_t frame) {
        if (entries >= 1 && frame < entries - 1)
            next.applyFrame(clip, static_cast<std::size_t>(frame));
    };
    // This mirrors advance(). At lastFrame a looping clip restarts at frame 0 and a Once clip
    // applies nothing. A skip that fits applies skip frames, and one that does not applies
    // nothing, like the park at lastFrame - 1.
    if (to.frame == to.lastFrame) {
        if (!(to.status & kPoseOnce) && entries >= 2)
            next.applyFrame(clip, 0);
    } else if (to.skip == 0) {
        apply(to.cursor);
    } else if (static_cast<std::uint32_t>(to.frame) + to.skip < to.lastFrame) {
        for (std::uint64_t k = 0; k < to.skip; ++k)
            apply(to.cursor + k);
    }

    // With period 4, f 2 and t 0.5, u = 1.5/4 = 0.375 of the way from `to` to the next frame.
    const float u = (static_cast<float>(f - 1) + t) / fp;
    const std::size_t n = std::min(result.nodes.size(), next.nodes.size());
    for (std::size_t i = 0; i < n; ++i) {
        const PoseNode& a = to.nodes[i];
        const PoseNode& b = next.nodes[i];
        if (a.flags & kNodeOwnerSet)
            continue;
        // Nodes that change object, parent or bits 0x8006 keep the from/to blend. A hidden change
        // snaps to `next`.
        if (a.objectId != b.objectId || a.objectIndex != b.objectIndex || a.parent != b.parent ||
            (a.flags & 0x8006) != (b.flags & 0x8006)) {
            continue;
        }
        if (a.hidden == b.hidden) {
            interpolateNode(result.nodes[i], a, b, u);
        } else {
            result.nodes[i] = b;
        }
    }
    return result;
}

}  // namespace tn
