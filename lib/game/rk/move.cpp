// One actor's collision move: the registry made to match the world, a sweep
// of the actor's body with limits from its state record, and the results
// copied back into the actors.
#include "game/rk/move.h"

#include <algorithm>

#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/body_registry.h"
#include "game/rk/rkm/sweep.h"
#include "game/rk/world.h"

namespace tn::game {
namespace {

// Ground polygon pointers are converted to table entries in steps of this many bytes past
// polygonTableOffset. For example, an offset 12 bytes into the table gives ref 3, which is then
// looked up in polygonIndexByRef.
constexpr std::int32_t kPolygonRefUnit = 4;

// Turns the body's ground polygon pointer, which points into the registry's block copy, into a
// polygon index. It returns -1 when there is no ground polygon, no block copy, a pointer in front
// of the polygon table, or a ref past the end of polygonIndexByRef.
std::int32_t groundPolygonIndexOf(const RkBodyRegistry& reg, const RkCollision& collision,
                                  const rkm::Body& body) {
    if (body.groundPolygon == nullptr || reg.blockCopy.empty())
        return -1;
    const auto offset = static_cast<std::size_t>(body.groundPolygon - reg.blockCopy.data());
    // This check keeps the unsigned subtraction below from wrapping to a huge ref.
    if (offset < collision.polygonTableOffset)
        return -1;
    const std::size_t ref = (offset - collision.polygonTableOffset) / kPolygonRefUnit;
    return ref < collision.polygonIndexByRef.size() ? collision.polygonIndexByRef[ref] : -1;
}

}  // namespace

// Tests each emitter that has kEmitTouchesMovers, and stops at the first overlapping particle of
// each one. Later emitters are still tested, so touchedEmitter ends as the last emitter index with
// a contact. Example: point (0,0,0), particle at (3,4,0), size 4 and margin 1 give d2 = 25 and
// reach 5, which counts as a touch.
void RkWorld::testParticleContact(RkActor& actor, V3 point, std::int32_t margin) {
    for (std::size_t i = 0; i < emitters.size(); ++i) {
        const Emitter& e = emitters[i];
        if (!(e.emitMode & kEmitTouchesMovers))
            continue;
        // The stored position is compared as it is, also where it lies in an
        // anchor frame. Differences and size + margin wrap at 32 bits; the
        // squares are summed in 64.
        for (const Particle& p : e.particles) {
            const std::int64_t dx = wrapSub(point.x, p.position[0]);
            const std::int64_t dy = wrapSub(point.y, p.position[1]);
            const std::int64_t dz = wrapSub(point.z, p.position[2]);
            const std::int64_t reach = wrapAdd(p.size, margin);
            // Three squares of 32-bit values stay below 2^63 only as
            // unsigned: compare in unsigned 64 bits.
            const std::uint64_t d2 = static_cast<std::uint64_t>(dx * dx) +
                                     static_cast<std::uint64_t>(dy * dy) +
                                     static_cast<std::uint64_t>(dz * dz);
            // The test is inclusive, so a particle exactly at size + margin counts as a touch.
            if (d2 <= static_cast<std::uint64_t>(reach * reach)) {
                actor.touchedEmitter = static_cast<std::uint16_t>(i);
                actor.flagsC |= kRkFlagsCParticleTouched;
                actor.raisedFlags[2] |= kRkFlagsCParticleTouched;
                break;
            }
        }
    }
}

// Finds or makes the mover's body, fills the sweep request from step and drift, and fills the
// limits from the state record. After the sweep it copies body results back into the actors. It
// then converts the touched bodies and the primary body into actors.
RkMoveResult RkWorld::move(RkActor& actor, const std::array<int, 3>& step, std::vector<RkActor*>& touched,
                           const RkStateRec* state, const V3& drift) {
    const RkBodyRegistry::Use use;
    RkBodyRegistry& reg = RkBodyRegistry::instance();
    // Runs before the pair lookup, so the sweep works on bodies that match the world as it is now.
    syncBodies(&actor);
    const RkBodyPair* own = reg.pairOf(&actor);
    // Without a registered pair, the sweep and all the copy-back below use the body that bodyFor
    // returns.
    rkm::Body& body = own != nullptr ? *own->body : bodyFor(actor);

    rkm::SweepRequest request;
    request.step = {step[0], step[1], step[2]};
    // Each drift axis is cut to 16 bits; step goes in unchanged.
    request.drift = {trunc16(drift.x), trunc16(drift.y), trunc16(drift.z)};

    rkm::SweepLimits limits;
    // With no state record, the sweep gets a null limits pointer rather than default limits.
    if (state != nullptr) {
        limits.speed = state->param30;
        limits.horizontalLimit = state->turnRate;
        limits.limitFlags = state->motionFlags;
        limits.limitFlags2 = state->stateFlags;
        limits.limitFlags3 = state->aimFlags;
    }

    rkm::SweepContext ctx = reg.context(frameStep, &varBank);
    // Bodies with collide bit 0x4000 are tested against the particles of the
    // emitters that touch movers at each position the sweep reaches.
    ctx.callback = [&request](rkm::Body& b, const rkm::Sweep& sw) {
        // Bodies with no paired actor, or a registry with no current world, get no particle test.
        RkBodyRegistry& r = RkBodyRegistry::instance();
        const RkBodyPair* pair = r.pairOf(&b);
        if (pair == nullptr || pair->actor == nullptr || r.currentWorld == nullptr)
            return;
        RkActor& a = *pair->actor;
        const std::uint32_t keptFlags = a.flagsC;
        const std::uint16_t keptEmitter = a.touchedEmitter;
        // flagsC is loaded from the body's result flags, so a particle bit the body already
        // carries counts as a touch again below. The actor's own flagsC is restored afterwards,
        // and touchedEmitter is restored only when nothing was touched.
        a.flagsC = b.resultFlags;
        r.currentWorld->testParticleContact(a, {sw.centre[0], sw.centre[1], sw.centre[2]}, sw.boundRadius);
        if (a.flagsC & kRkFlagsCParticleTouched) {
            b.resultFlags |= kRkFlagsCParticleTouched;
            request.moveEvents |= kRkFlagsCParticleTouched;
        } else {
            a.touchedEmitter = keptEmitter;
        }
        a.flagsC = keptFlags;
    };
    // The mover is recorded and each sweep pass centre is forwarded only when an observer is
    // installed.
    if (movePassObserver) {
        movePassActor = &actor;
        ctx.passObserver = [this](const rkm::Sweep& sw) {
            movePassObserver({sw.centre[0], sw.centre[1], sw.centre[2]});
        };
    }
    rkm::sweep(body, request, state != nullptr ? &limits : nullptr, reg.sweeps[0], ctx);

    // Every other paired actor gets its body's three flag words, whether or not the sweep reached
    // it.
    for (const RkBodyPair& p : reg.pairs) {
        if (p.actor == nullptr || p.actor == &actor)
            continue;
        p.actor->flagsA = p.body->contactFlags;
        p.actor->flagsB = p.body->contactFlags2;
        p.actor->flagsC = p.body->resultFlags;
    }
    // Only the mover takes back push, velocity, angles, position and the two contact words, the
    // last two cut to 16 bits.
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
    // The surface number is the distance from the view's surface table divided by kRkSurfaceSize.
    // It is -1 without a ground surface or without a view.
    actor.groundSurfaceIndex =
        body.groundSurface == nullptr || !reg.hasView
            ? -1
            : static_cast<std::int32_t>(static_cast<std::size_t>(body.groundSurface - reg.view.surfaces) /
                                        kRkSurfaceSize);

    RkMoveResult result;
    result.moved = {request.moved[0], request.moved[1], request.moved[2]};
    // The count is clamped to 0..kMaxTouched so a bad count cannot read past request.touched.
    // Actors are appended to the caller's vector without clearing it, and bodies without an actor
    // are skipped.
    const int count = std::clamp<int>(request.touchedCount, 0, rkm::kMaxTouched);
    for (int i = 0; i < count; ++i) {
        const RkBodyPair* pair = reg.pairOf(request.touched[static_cast<std::size_t>(i)]);
        if (pair != nullptr && pair->actor != nullptr)
            touched.push_back(pair->actor);
    }
    // ground stays null when the sweep reports no primary body or that body has no actor.
    if (request.primary != nullptr) {
        const RkBodyPair* pair = reg.pairOf(request.primary);
        result.ground = pair != nullptr ? pair->actor : nullptr;
    }
    return result;
}

}  // namespace tn::game
