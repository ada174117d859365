// One actor's collision move: the registry made to match the world, a sweep
// of the actor's body with limits from its state record, and the results
// copied back into the actors.
#include "game/rk/move.h"

#include <algorithm>

#include "game/fixed.h"
#include "game/rk/body_registry.h"
#include "game/rk/rkm/sweep.h"
#include "game/rk/world.h"

namespace tn::game {
namespace {

constexpr std::uint32_t kCollideCallback = 0x4000;
constexpr std::size_t kSurfaceRecord = 12;
constexpr std::int32_t kPolygonRefUnit = 4;

std::int32_t groundPolygonIndexOf(const RkBodyRegistry& reg, const RkCollision& collision,
                                  const rkm::Body& body) {
    if (body.groundPolygon == nullptr || reg.blockCopy.empty())
        return -1;
    const auto offset = static_cast<std::size_t>(body.groundPolygon - reg.blockCopy.data());
    if (offset < collision.polygonTableOffset)
        return -1;
    const std::size_t ref = (offset - collision.polygonTableOffset) / kPolygonRefUnit;
    return ref < collision.polygonIndexByRef.size() ? collision.polygonIndexByRef[ref] : -1;
}

}  // namespace

RkMoveResult RkWorld::move(RkActor& actor, const std::array<int, 3>& step, std::vector<RkActor*>& touched,
                           const RkStateRec* state, const V3& drift) {
    const RkBodyRegistry::Use use;
    RkBodyRegistry& reg = RkBodyRegistry::instance();
    syncBodies(&actor);
    const RkBodyPair* own = reg.pairOf(&actor);
    rkm::Body& body = own != nullptr ? *own->body : bodyFor(actor);

    rkm::SweepRequest request;
    request.step = {step[0], step[1], step[2]};
    request.drift = {trunc16(drift.x), trunc16(drift.y), trunc16(drift.z)};

    rkm::SweepLimits limits;
    if (state != nullptr) {
        limits.speed = state->param30;
        limits.horizontalLimit = state->turnRate;
        limits.limitFlags = state->motionFlags;
        limits.limitFlags2 = state->stateFlags;
        limits.limitFlags3 = state->aimFlags;
    }

    rkm::SweepContext ctx = reg.context(frameStep, &varBank);
    // The trigger-sphere test against the world's particles needs particle
    // emitters, which this world does not keep yet: a body that asks for it
    // is noted instead of being given a made-up answer.
    ctx.callback = [this](rkm::Body& b, const rkm::Sweep&) {
        const RkBodyPair* pair = RkBodyRegistry::instance().pairOf(&b);
        if (pair == nullptr || pair->actor == nullptr)
            return;
        if (b.collideFlags & kCollideCallback)
            unsupported.insert("particle contact");
    };
    rkm::sweep(body, request, state != nullptr ? &limits : nullptr, reg.sweeps[0], ctx);

    for (const RkBodyPair& p : reg.pairs) {
        if (p.actor == nullptr || p.actor == &actor)
            continue;
        p.actor->flagsA = p.body->contactFlags;
        p.actor->flagsB = p.body->contactFlags2;
        p.actor->flagsC = p.body->resultFlags;
    }
    actor.flagsA = body.contactFlags;
    actor.flagsB = body.contactFlags2;
    actor.flagsC = body.resultFlags;
    actor.push = body.push;
    for (std::size_t a = 0; a < 3; ++a)
        actor.velocity[a] = body.velocity[a];
    actor.angles = body.angles;
    actor.position = {body.position[0], body.position[1], body.position[2]};
    actor.contactWord = static_cast<std::uint16_t>(body.contactWord);
    actor.contactWord2 = static_cast<std::uint16_t>(body.contactWord2);
    actor.groundPolygonIndex = groundPolygonIndexOf(reg, collision, body);
    actor.groundSurfaceIndex =
        body.groundSurface == nullptr || !reg.hasView
            ? -1
            : static_cast<std::int32_t>(static_cast<std::size_t>(body.groundSurface - reg.view.surfaces) /
                                        kSurfaceRecord);

    RkMoveResult result;
    result.moved = {request.moved[0], request.moved[1], request.moved[2]};
    const int count = std::clamp<int>(request.touchedCount, 0, rkm::kMaxTouched);
    for (int i = 0; i < count; ++i) {
        const RkBodyPair* pair = reg.pairOf(request.touched[static_cast<std::size_t>(i)]);
        if (pair != nullptr && pair->actor != nullptr)
            touched.push_back(pair->actor);
    }
    if (request.primary != nullptr) {
        const RkBodyPair* pair = reg.pairOf(request.primary);
        result.ground = pair != nullptr ? pair->actor : nullptr;
    }
    return result;
}

}  // namespace tn::game
