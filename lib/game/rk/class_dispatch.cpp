// The class dispatch of the second world's actors and the small class
// routines that need no file of their own (static props, one-time poses,
// camera-focus and idle-program actors), with the rider and frame helpers
// that the generic routine shares.
#include <fmt/format.h>

#include "game/chain_walk.h"
#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/script_banks.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {

namespace {

// Horizontal distance below which kRkMoveFocusNear takes the camera.
constexpr std::int64_t kFocusDistance = 2000;  // horizontal, exclusive
constexpr std::uint16_t kOneTimeClip = 11;

// Tilting platform modes of classes 18, 40 and 21.
constexpr int kSeeSaw = 0x1;
constexpr int kSeeSawLimited = 0x1000;
constexpr int kPendulum = 0x10;

}  // namespace

// True only when the actor's removal is kept across saves and its save bit is set.
bool RkWorld::removedForGood(const RkActor& actor) const {
    return (actor.collideFlags & kRkCollideKeptThroughSave) != 0 && saveFlag(save, actor.saveBit);
}

// Dispatches on actorClass. Classes 6, 7 and 10 do nothing, and class 20 only marks the actor
// started. Any other unlisted class is recorded in unsupported as "class" followed by its number.
// Always returns 0.
std::uint32_t RkWorld::runClassRoutine(RkActor& a) {
    switch (a.actorClass) {
        case 0:
            staticProp(a);
            break;
        case 2:
            updateSpriteActor(a);
            break;
        case 4:
            updateFrameCycler(a);
            break;
        case 5:
            updatePushBlock(a);
            break;
        case 6:
        case 7:
        case 10:
            break;
        case 9:
        case 39:
            oneTimePose(a);
            break;
        case 14:
            updateGenericActor(a);
            break;
        case 16:
            cameraFocus(a);
            break;
        case 18:
            updateTiltingPlatform(a, kSeeSaw);
            break;
        case 20:
            a.flagsB |= kRkFlagsBStarted;
            break;
        case 21:
            updateTiltingPlatform(a, kPendulum);
            break;
        case 30:
            updateProjectile(a);
            break;
        case 31:
            updateMessageActor(a);
            break;
        case 33:
            updateAttachedProp(a);
            break;
        case 35:
            runIdleProgram(a);
            break;
        case 40:
            updateTiltingPlatform(a, kSeeSawLimited);
            break;
        default:
            unsupported.insert(fmt::format("class{}", a.actorClass));
            break;
    }
    return 0;
}

// Runs once, guarded by kRkFlagsBStarted. Without resources the actor finishes. With boxes it
// takes the box at boxIndex at once. Otherwise it scales the stored box by the actor's scale, axis
// by axis.
void RkWorld::staticProp(RkActor& a) {
    if (a.flagsB & kRkFlagsBStarted)
        return;
    a.flagsB |= kRkFlagsBStarted;
    if (a.resources.empty()) {
        a.flagsA |= kRkFlagsAFinished;
    } else if (!a.boxes.empty()) {
        a.boxSnap = 1;
        stepActorBox(a);
    } else {
        for (std::size_t i = 0; i < 3; ++i) {
            a.boxLow[i] = trunc16(mul12(a.boxLow[i], a.scale[i]));
            a.boxHigh[i] = trunc16(mul12(a.boxHigh[i], a.scale[i]));
        }
    }
}

// Runs once, guarded by initialised. Clip 11 plays once only if the model has it, and scale is
// reset to 4096 on each axis.
void RkWorld::oneTimePose(RkActor& a) {
    if (a.initialised != 0)
        return;
    a.initialised = 1;
    if (a.resources.empty()) {
        a.flagsA |= kRkFlagsAFinished;
        return;
    }
    if (a.model != nullptr && a.model->findAnimation(kOneTimeClip) >= 0)
        a.model->playAnimation(a.pose, kOneTimeClip, kPoseOnce);
    a.scale = {4096, 4096, 4096};
}

// On its first call an actor removed for good finishes; any other is marked started.
// kRkMoveFocusAlways takes the camera on every call. kRkMoveFocusNear takes it only while the
// active player is closer than kFocusDistance. The idle program runs on each call, whether or not
// the camera was taken.
void RkWorld::cameraFocus(RkActor& a) {
    if (!(a.flagsB & kRkFlagsBStarted)) {
        if (removedForGood(a)) {
            a.flagsA |= kRkFlagsAFinished;
            return;
        }
        a.flagsB |= kRkFlagsBStarted;
    }
    if (a.moveFlags & kRkMoveFocusAlways) {
        camTargetId = a.id;
    } else if (a.moveFlags & kRkMoveFocusNear) {
        // activePlayer & 1 keeps the index at 0 or 1.
        const RkActor& p = players[static_cast<std::size_t>(activePlayer & 1)];
        const std::int64_t dx = static_cast<std::int64_t>(a.position.x) - p.position.x;
        const std::int64_t dz = static_cast<std::int64_t>(a.position.z) - p.position.z;
        if (rootHalfEven(dx * dx + dz * dz) < kFocusDistance)
            camTargetId = a.id;
    }
    runIdleProgram(a);
}

// Values outside 0 to 0xffff, negative ones included, run nothing.
void RkWorld::runIdleProgram(RkActor& a) {
    if (a.initialProgram >= 0 && a.initialProgram <= 0xffff)
        runProgram(a, static_cast<std::uint16_t>(a.initialProgram));
}

// Sets the flag when the active player carries a, directly or through carriers. a being the player
// itself does not count, since the walk starts at its carrier.
void RkWorld::markRidingOnPlayer(RkActor& a) {
    const RkActor* active = &players[static_cast<std::size_t>(activePlayer & 1)];
    // Scripts can hang carriers on each other in a loop: the walk stops
    // after as many links as any other carrier walk.
    const auto isActive = [&](const RkActor& link) { return &link == active; };
    if (walkChain(
            carrierOf(a), kTransformChainCap, [&](const RkActor& c) { return carrierOf(c); }, isActive))
        a.flagsB |= kRkFlagsBRidingOrHidden;
}

// Without a carrier, or for a loose attachment, this is the actor's own matrix. Otherwise it is
// the carrier part's rotation times the attach yaw.
PartTransform RkWorld::frameMatrix(const RkActor& a) {
    const RkActor* parent = a.parentId >= 0 ? carrierOf(a) : nullptr;
    if (parent == nullptr || a.attachLoose != 0)
        return actorMatrix(a);
    const PartTransform p = partMatrix(parent, a.parentPart);
    const std::int32_t c = cosAtAbs(a.attachYaw), s = sinOf(a.attachYaw);
    // Y = ((c, 0, s), (0, 4096, 0), (-s, 0, c)); P · Y row by row.
    PartTransform out;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::int32_t p0 = p.m[i][0], p1 = p.m[i][1], p2 = p.m[i][2];
        out.m[i][0] = trunc16(wrapSub(wrapMul(p0, c), wrapMul(p2, s)) >> 12);
        // The middle column is p1 × 4096 >> 12, which gives p's own column back, since Y leaves y
        // unchanged.
        out.m[i][1] = trunc16(wrapMul(p1, 4096) >> 12);
        out.m[i][2] = trunc16(wrapAdd(wrapMul(p0, s), wrapMul(p2, c)) >> 12);
    }
    // This path returns no translation; only the rotation is built.
    out.t = V3{};
    return out;
}

}  // namespace tn::game
