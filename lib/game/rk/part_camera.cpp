// The camera put on an actor's camera part: cut scenes and special views
// mark one part of a posed model as the camera; the eye sits at that part's
// world position and looks 1200 units along the part's forward axis.
#include <array>

#include "game/chain_walk.h"
#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/world.h"

namespace tn::game {

namespace {

constexpr std::int32_t kLookReach = 1200;
constexpr std::int32_t kPivotReach = 400;

// a × b >> 12 per element, each element's three products summed in
// wrapping 32 bits and stored as 16 bits.
RkMatrix3 multiply(const RkMatrix3& a, const RkMatrix3& b) {
    RkMatrix3 r{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            r[i][j] = trunc16(wrapAdd(wrapAdd(wrapMul(a[i][0], b[0][j]), wrapMul(a[i][1], b[1][j])),
                                      wrapMul(a[i][2], b[2][j])) >>
                              12);
    return r;
}

// The part's world position and its forward axis (the third column of its
// matrix, 4096 = unit length).
struct PartView {
    V3 position;
    V3 forward;
};

PartView cameraPartView(const RkActor& actor, std::size_t part) {
    const std::vector<PoseNode>& nodes = actor.pose.nodes;
    // The chain from the part to its root; parent indexes come from the
    // model and can loop or point anywhere, so the walk is capped.
    std::array<const PoseNode*, kTransformChainCap> chain{};
    std::size_t n = 0;
    const auto nodeAt = [&](std::int64_t index) -> const PoseNode* {
        if (index < 0 || static_cast<std::uint64_t>(index) >= nodes.size())
            return nullptr;
        return &nodes[static_cast<std::size_t>(index)];
    };
    walkChain(
        nodeAt(static_cast<std::int64_t>(part)), chain.size(),
        [&](const PoseNode& node) { return nodeAt(node.parent); },
        [&](const PoseNode& node) {
            chain[n++] = &node;
            return false;
        });
    RkMatrix3 m = anglesMatrix(actor.angles[0], actor.angles[1], actor.angles[2],
                               {actor.scale[0], actor.scale[1], actor.scale[2]});
    V3 t = actor.position;
    for (std::size_t k = n; k-- > 0;) {
        const PoseNode& node = *chain[k];
        const V3 d = transformVector(m, V3{node.translation[0], node.translation[1], node.translation[2]});
        t = {wrapAdd(t.x, d.x), wrapAdd(t.y, d.y), wrapAdd(t.z, d.z)};
        m = multiply(m, anglesMatrix(node.angles[0], node.angles[1], node.angles[2], node.scale));
    }
    return {t, V3{m[0][2], m[1][2], m[2][2]}};
}

// (reach × f) >> 12 per axis; f is 16-bit, so the product fits.
V3 along(const V3& f, std::int32_t reach) {
    return {(reach * f.x) >> 12, (reach * f.y) >> 12, (reach * f.z) >> 12};
}

}  // namespace

void RkWorld::partCameraPass() {
    cameraControl &= ~0x300u;
    // No program runs below, so the list stays valid for the whole walk.
    for (RkActor* a : activeActors()) {
        const RkActor& actor = *a;
        if (actor.present == 0 || (actor.flagsA & kRkFlagsAFinished) || actor.pose.nodes.empty())
            continue;
        if (const RkStateRec* s = currentState(actor);
            s != nullptr && (s->aimFlags & kRkAimNoShadowOrPartCamera))
            continue;
        for (std::size_t i = 0; i < actor.pose.nodes.size(); ++i) {
            const std::uint16_t flags = actor.pose.nodes[i].flags;
            if ((flags & kNodeCollapsed) || !(flags & kNodeCamera))
                continue;
            const PartView view = cameraPartView(actor, i);
            cameraControl |= 0x100;
            const V3 look = along(view.forward, kLookReach);
            if (actor.collideFlags & kRkCollideSmoothCamera) {
                camEye = {wrapSub(camEye.x, wrapSub(camEye.x, view.position.x) >> 3),
                          wrapSub(camEye.y, wrapSub(camEye.y, view.position.y) >> 3),
                          wrapSub(camEye.z, wrapSub(camEye.z, view.position.z) >> 3)};
                camLookA = {wrapSub(camLookA.x, wrapSub(wrapSub(camLookA.x, camEye.x), look.x) >> 3),
                            wrapSub(camLookA.y, wrapSub(wrapSub(camLookA.y, camEye.y), look.y) >> 3),
                            wrapSub(camLookA.z, wrapSub(wrapSub(camLookA.z, camEye.z), look.z) >> 3)};
            } else {
                camEye = view.position;
                camLookA = {wrapAdd(view.position.x, look.x), wrapAdd(view.position.y, look.y),
                            wrapAdd(view.position.z, look.z)};
            }
            camPivot = camEye;
            if (actor.collideFlags & kRkCollideSetSavedCamera) {
                camSavedLook = camLookA;
                camSavedEye = camEye;
                const V3 ahead = along(view.forward, kPivotReach);
                camPivot = camSavedPivot = {wrapAdd(camEye.x, ahead.x), wrapAdd(camEye.y, ahead.y),
                                            wrapAdd(camEye.z, ahead.z)};
            }
        }
    }
}

}  // namespace tn::game
