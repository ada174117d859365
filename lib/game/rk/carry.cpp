// Pushing, standing on actors, carrying and collision boxes.
//
// Boxes are six 16-bit values (x low, y bottom, z low, x high, y top,
// z high) relative to the actor's position; with y pointing down the bottom
// is the larger y. Attachments come from scripts and can loop, so every walk
// over carriers or riders is bounded.
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/carry_rules.h"
#include "game/rk/rkm/numeric.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

// Largest change per call of any one box value while it eases toward its target in stepActorBox.
constexpr std::int32_t kBoxStep = 20;
// Most candidates that actorsNearPoint may return to findBlockerAhead.
constexpr std::size_t kBlockerCandidates = 5;

// Packs the current box in the same order stepActorBox builds its target in, so the two arrays
// compare element by element.
std::array<std::int16_t, 6> boxValues(const RkActor& a) {
    return {a.boxLow[0], a.boxLow[1], a.boxLow[2], a.boxHigh[0], a.boxHigh[1], a.boxHigh[2]};
}

std::int64_t larger(std::int64_t a, std::int64_t b) {
    return a > b ? a : b;
}

// (dx, dz) taken into the frame of an actor turned by `yaw` (16-bit results).
std::pair<std::int32_t, std::int32_t> intoYawFrame(std::int32_t yaw, std::int32_t dx, std::int32_t dz) {
    // Turns the offset by -yaw. With yaw 0 the sine is 0, so each result is dx or dz times the
    // cosine, shifted down by 12 and truncated to 16 bits.
    const std::int64_t c = cosOf(yaw), s = sinOf(-yaw);
    return {trunc16((c * dx + s * dz) >> 12), trunc16((c * dz - s * dx) >> 12)};
}

// Adds each axis in 64 bits, then truncates each sum to 16 bits, so positions wrap rather than
// overflow.
V3 addWrapped16(const V3& p, const V3& d) {
    return {trunc16(std::int64_t{p.x} + d.x), trunc16(std::int64_t{p.y} + d.y),
            trunc16(std::int64_t{p.z} + d.z)};
}

// Restores players[0]'s kindFlags on every way out of the blocker search.
class KindFlagsRestore {
  public:
    // The flags are read before any change, so the destructor puts back the value from before the
    // blocker bit was set, even when that bit was already on.
    KindFlagsRestore(RkActor& actor, bool set) : actor_(actor), saved_(actor.kindFlags) {
        if (set)
            actor.kindFlags |= kRkKindBlocker;
    }
    ~KindFlagsRestore() { actor_.kindFlags = saved_; }
    // Not copyable: a second object would write the saved flags back a second time, over any later
    // change.
    KindFlagsRestore(const KindFlagsRestore&) = delete;
    KindFlagsRestore& operator=(const KindFlagsRestore&) = delete;

  private:
    RkActor& actor_;
    std::uint32_t saved_;
};

}  // namespace

// Moves every box value toward the box chosen by boxIndex, or takes it at once when boxSnap is
// set, then recomputes radius. An out-of-range boxIndex leaves box, radius and boxPending
// untouched.
void RkWorld::stepActorBox(RkActor& actor) {
    if (actor.boxIndex < 0 || static_cast<std::size_t>(actor.boxIndex) >= actor.boxes.size())
        return;
    const RkBox& b = actor.boxes[static_cast<std::size_t>(actor.boxIndex)];
    const std::array<std::int16_t, 6> target = {b.low[0],  b.low[1],  b.low[2],
                                                b.high[0], b.high[1], b.high[2]};
    std::array<std::int16_t, 6> v = boxValues(actor);
    // Example: low x at 5 with target 50 reads 25, then 45, then 50 over three calls. A value
    // above its target steps down the same way, and neither overshoots.
    for (std::size_t i = 0; i < 6; ++i) {
        if (actor.boxSnap)
            v[i] = target[i];
        else if (v[i] < target[i])
            v[i] = static_cast<std::int16_t>(std::min<std::int32_t>(v[i] + kBoxStep, target[i]));
        else if (v[i] > target[i])
            v[i] = static_cast<std::int16_t>(std::max<std::int32_t>(v[i] - kBoxStep, target[i]));
    }
    // boxSnap lasts for one call only; later calls ease again.
    actor.boxSnap = 0;
    actor.boxLow = {v[0], v[1], v[2]};
    actor.boxHigh = {v[3], v[4], v[5]};
    // radius bounds the box from the actor's origin, using the farther face on each axis. For a
    // box (-30, 0, -40, 30, -80, 40) the sum is 900 + 6400 + 1600 = 8900, a root of about 94.
    auto sq = [](std::int64_t x) { return x * x; };
    const std::int64_t sum =
        larger(sq(v[0]), sq(v[3])) + larger(sq(v[1]), sq(v[4])) + larger(sq(v[2]), sq(v[5]));
    actor.radius = trunc16(rootHalfEven(sum));
    // boxPending clears only once all six values have reached their target.
    if (v == target)
        actor.boxPending = 0;
}

// A point 100 up (y is down) and 100 beyond the front face, in the actor's rotated frame. pickUp
// searches from it when the state does not ask for the reference point.
V3 RkWorld::probePoint(const RkActor& actor) const {
    const RkMatrix3 r = anglesRotation(actor.angles);
    const V3 d = transformVector(r, V3{0, -100, trunc16(std::int32_t{actor.boxHigh[2]} + 100)});
    return addWrapped16(actor.position, d);
}

// Bit 0x2 of the target's collideFlags selects the square push. In mode 1 a round target only gets
// contact flags, and a square one only turns the mover and trims moved. Other modes first test
// that the mover reaches the target, then share the part of step that moved fell short of between
// the target's push and the mover's velocity.
void RkWorld::pushActor(RkActor& mover, RkActor& target, std::array<int, 3>& moved,
                        const std::array<int, 3>& step, int mode) {
    const bool square = (target.collideFlags & 0x2) != 0;
    if (mode == 1 && !square) {
        mover.flagsA |= 0x40000;
        target.flagsB |= 0x10;
        return;
    }
    if (mode != 1) {
        // Reach: a point ahead of and above the mover must lie inside the
        // target's box grown by its margin.
        const RkMatrix3 r = anglesRotation(mover.angles);
        const V3 reach = addWrapped16(
            mover.position, transformVector(r, V3{0, -50, trunc16(std::int32_t{mover.boxHigh[2]} + 120)}));
        const std::int32_t dx = trunc16(std::int64_t{reach.x} - target.position.x);
        const std::int32_t dy = trunc16(std::int64_t{reach.y} - target.position.y);
        const std::int32_t dz = trunc16(std::int64_t{reach.z} - target.position.z);
        // A quick reject on horizontal distance against the target's radius, before the rotated
        // box test.
        if (std::int64_t{dx} * dx + std::int64_t{dz} * dz > std::int64_t{target.radius} * target.radius)
            return;
        const auto [lx, lz] = intoYawFrame(target.angles[1], dx, dz);
        const std::int32_t m = target.params[0];
        // The bounds are strict, so a point on a grown face is outside. In y the test runs from
        // boxHigh[1] (top) to boxLow[1] (bottom), and the margin does not widen it.
        if (!(target.boxLow[0] - m < lx && lx < target.boxHigh[0] + m && target.boxLow[2] - m < lz &&
              lz < target.boxHigh[2] + m && target.boxHigh[1] < dy && dy < target.boxLow[1]))
            return;
        // Set once the reach test passes, even when the state then forbids the push.
        mover.flagsA |= 0x100000;
        const RkStateRec* s = currentState(mover);
        if (s == nullptr || !(s->motionFlags & kRkMotionPushProbe))
            return;
        if (!square) {
            // The shortfall of step against moved. Half of it goes to the target's push, and the
            // mover's velocity gains 375/32 of it. A shortfall of 16 adds 8 to push and (16 × 375)
            // >> 5 = 187 to velocity.
            const std::int32_t dX = trunc16(std::int64_t{step[0]} - moved[0]);
            const std::int32_t dZ = trunc16(std::int64_t{step[2]} - moved[2]);
            target.push[0] = trunc16(std::int32_t{target.push[0]} + (dX >> 1));
            target.push[2] = trunc16(std::int32_t{target.push[2]} + (dZ >> 1));
            mover.velocity[0] = wrapAdd(mover.velocity[0], trunc16((dX * 375) >> 5));
            mover.velocity[2] = wrapAdd(mover.velocity[2], trunc16((dZ * 375) >> 5));
            mover.flagsA |= 0x40000;
            target.flagsB |= 0x10;
            if (target.eventWords[0] & 0x10)
                runEventScript(target, 0x10, 0, 0);
            return;
        }
    }

    // Square push: the mover turns to face the side of the target it stands at.
    const std::int32_t dx = trunc16(std::int64_t{mover.position.x} - target.position.x);
    const std::int32_t dz = trunc16(std::int64_t{mover.position.z} - target.position.z);
    const auto [lx, lz] = intoYawFrame(target.angles[1], dx, dz);
    std::int32_t turn = 0;
    // Finds which face the mover is at, in the target's yaw frame. Inside the x range it must be
    // beyond a z face; otherwise it must be inside the z range and beyond an x face. A mover in a
    // corner region or inside the footprint gets no push.
    if (target.boxLow[0] < lx && lx < target.boxHigh[0]) {
        if (lz > target.boxHigh[2])
            turn = -2048;
        else if (lz < target.boxLow[2])
            turn = 0;
        else
            return;
    } else {
        if (!(target.boxLow[2] < lz && lz < target.boxHigh[2]))
            return;
        if (lx > target.boxHigh[0])
            turn = -1024;
        else if (lx < target.boxLow[0])
            turn = 1024;
        else
            return;
    }
    // The mover loses its bank and takes the target's yaw plus the turn of that face.
    mover.angles[2] = 0;
    mover.angles[1] = trunc16(std::int32_t{target.angles[1]} + turn);
    const std::int64_t s = sinOf(mover.angles[1]), c = cosOf(mover.angles[1]);
    // Projects moved onto (s, c). u is the dot product and v the squared length, so moved becomes
    // (s·u/v, c·u/v). Example: with s = 0, moved (7, 10) becomes (0, 10).
    const std::int64_t u = c * moved[2] + s * moved[0];
    const std::int64_t v = s * s + c * c;
    // Only the part of the achieved motion along the new facing remains. v is
    // never 0 for table values; the check keeps a broken table harmless.
    moved[0] = wrap32(checkedDiv(s * u, v, 0));
    moved[2] = wrap32(checkedDiv(c * u, v, 0));
    mover.flagsA |= 0x40000;
    target.flagsB |= 0x10;
    // In mode 1 the motion is only trimmed, and nothing is handed to the target.
    if (mode == 1)
        return;
    // dA and dB are the projected step minus the projected achieved motion. They are shared out
    // with the same halves and the same 375/32 factor as the round push.
    const std::int64_t o = s * step[0] + c * step[2];
    const std::int32_t dA = trunc16(checkedDiv(s * o, v, 0) - checkedDiv(s * u, v, 0));
    const std::int32_t dB = trunc16(checkedDiv(c * o, v, 0) - checkedDiv(c * u, v, 0));
    target.push[0] = trunc16(std::int32_t{target.push[0]} + (dA >> 1));
    target.push[2] = trunc16(std::int32_t{target.push[2]} + (dB >> 1));
    mover.velocity[2] = wrapAdd(mover.velocity[2], trunc16((dB * 375) >> 5));
    mover.velocity[0] = wrapAdd(mover.velocity[0], trunc16((dA * 375) >> 5));
    if (target.eventWords[0] & 0x10)
        runEventScript(target, 0x10, 0, 0);
}

// A null ground detaches a mover that is marked as on an actor. A new ground either pushes the
// mover off an edge without attaching it, or attaches it. A loose attachment keeps an offset in
// the carrier's part or actor frame; any other keeps a rotated offset and a relative yaw. While
// the mover rides, the carrier records the contact on each call.
void RkWorld::settleOnActor(RkActor& mover, RkActor* ground, std::array<int, 3>& moved) {
    RkActor& a = mover;
    if (ground == nullptr) {
        if (a.flagsA & kRkFlagsAOnActor) {
            a.angles[2] = 0;
            detachActor(a);
            a.flagsA &= ~0x228u;
        }
        return;
    }
    RkActor& g = *ground;
    // None of the attach steps run again while the mover stays on the same carrier.
    if (carrierOf(a) != &g) {
        if (a.parentId >= 0)
            detachActor(a);
        // Standing on itself or on its own rider would make a carrier loop.
        if (carriesOnChain(*this, a, g))
            return;
        // A loose attachment needs the mover's 0x20000 bit and a ground without the primary
        // collide flag.
        const bool loose = (a.collideFlags & 0x20000) && !(g.collideFlags & kRkCollidePrimary);
        // Riders follow the ground's attach part only when the ground has the top kind bit or move
        // flag 0x400000. A value of -1 means the whole actor.
        const std::int32_t part =
            ((g.kindFlags & 0x80000000u) || (g.moveFlags & 0x400000)) ? g.attachPartIndex : -1;
        if (loose) {
            a.parentPart = part;
            // The offset is the position minus the frame's translation, taken into the frame
            // through the transpose. moved is neither added here nor cleared.
            const PartTransform f = part >= 0 ? partMatrix(&g, part) : actorMatrix(g);
            const V3 d{trunc16(std::int64_t{a.position.x} - f.t.x),
                       trunc16(std::int64_t{a.position.y} - f.t.y),
                       trunc16(std::int64_t{a.position.z} - f.t.z)};
            const V3 o = transposeVector(f.m, d);
            a.attachOffset = {trunc16(o.x), trunc16(o.y), trunc16(o.z)};
        } else {
            const RkMatrix3 r = anglesRotation(g.angles);
            // Uses the position after this step's motion, so the offset already includes moved.
            const V3 rel{trunc16(std::int64_t{a.position.x} + moved[0] - g.position.x),
                         trunc16(std::int64_t{a.position.y} + moved[1] - g.position.y),
                         trunc16(std::int64_t{a.position.z} + moved[2] - g.position.z)};
            const V3 o = transposeVector(r, rel);
            a.attachOffset = {trunc16(o.x), trunc16(o.y), trunc16(o.z)};
            const std::int32_t lx = a.attachOffset[0], lz = a.attachOffset[2];
            std::int32_t pushX = 0, pushZ = 0;
            bool pushOff = false;
            if (g.collideFlags & kRkCollidePrimary) {
                // The side it is nearest to leaving by; a later side wins only
                // when strictly further out.
                const std::int32_t out[4] = {lx - g.boxHigh[0], g.boxLow[0] - lx, lz - g.boxHigh[2],
                                             g.boxLow[2] - lz};
                std::size_t best = 0;
                for (std::size_t i = 1; i < 4; ++i)
                    if (out[i] > out[best])
                        best = i;
                // Example: lx 130 with boxHigh[0] 100 gives out[0] = 30. If that is the largest
                // entry, the mover is pushed 30 along the ground's local +x and not at all along
                // z.
                pushX = best == 0 ? 30 : best == 1 ? -30 : 0;
                pushZ = best == 2 ? 30 : best == 3 ? -30 : 0;
                pushOff = true;
            } else if (a.moveFlags & 0x1000000) {
                // The centre of the mover's box in the ground's local frame, in x and z.
                const std::int32_t cx = lx + a.boxLow[0] + ((a.boxHigh[0] - a.boxLow[0]) >> 1);
                const std::int32_t cz = lz + a.boxLow[2] + ((a.boxHigh[2] - a.boxLow[2]) >> 1);
                const std::int32_t side = cz > g.boxHigh[2] ? 1 : cz < g.boxLow[2] ? -1 : 0;
                if (cx > g.boxHigh[0] || cx < g.boxLow[0]) {
                    const std::int32_t sx = cx > g.boxHigh[0] ? 1 : -1;
                    // The push points outward. Past an x face and a z face at once, both axes take
                    // 14, which is about as long as the straight 20 (14² + 14² = 392, against 20²
                    // = 400).
                    pushX = side != 0 ? 14 * sx : 20 * sx;
                    pushZ = 14 * side;
                    pushOff = true;
                } else if (side != 0) {
                    pushZ = 20 * side;
                    pushOff = true;
                } else {
                    // With its centre over the footprint, the mover is stopped and attached below.
                    a.velocity = {0, 0, 0};
                }
            }
            if (pushOff) {
                a.velocity[1] = 0;
                // The local push is turned into world axes. push takes it once and velocity
                // sixteen times. The mover is then set falling, and the method returns without
                // attaching it.
                const V3 w = transformVector(r, V3{pushX, 0, pushZ});
                a.push[0] = trunc16(w.x);
                a.push[2] = trunc16(w.z);
                a.velocity[0] = wrapMul(w.x, 16);
                a.velocity[2] = wrapMul(w.z, 16);
                a.flagsA &= ~0x12au;
                a.flagsA |= kRkFlagsAFalling;
                return;
            }
            a.parentPart = part;
            a.attachYaw = trunc16(std::int32_t{a.angles[1]} - g.angles[1]);
            // moved is cleared because the offset above already includes it.
            moved = {0, 0, 0};
        }
        // parentPart is put back after attachActor, so the attachment keeps the part chosen above.
        const std::int32_t keepPart = a.parentPart;
        attachActor(g, a);
        a.parentPart = keepPart;
        a.attachLoose = loose ? 1 : 0;
        // With flagsB bit 0x8 the mover keeps flagsA bits 0x1, 0x20 and 0x400, which are otherwise
        // cleared.
        if (a.flagsB & 0x8)
            a.flagsA &= ~0xau;
        else
            a.flagsA &= ~0x42bu;
        a.flagsA |= kRkFlagsAOnActor;
    }
    // Runs on every call while the mover is attached, not only on first contact. The carrier is
    // marked 128 for a player character and 64 otherwise, and it keeps the rider's id.
    if (RkActor* p = carrierOf(a); p != nullptr && (a.flagsA & kRkFlagsAOnActor)) {
        p->flagsA |= isPlayerCharacter(a) ? 128u : 64u;
        p->lastContactId = a.id;
    }
}

// Returns the lowest of up to five nearby blocking actors. It returns null when there is no state,
// no candidate, or when a sweep from the seeker to that actor hits something else; aim bit 0x40000
// skips the sweep.
RkActor* RkWorld::findBlockerAhead(RkActor& actor, V3 point) {
    const RkStateRec* sp = currentState(actor);
    if (sp == nullptr)
        return nullptr;
    const std::uint32_t aim = sp->aimFlags;
    // With aim bit 0x100000, players[0] counts as a blocker for this search only, and the guard
    // restores its flags on every return.
    const KindFlagsRestore restore(players[0], (aim & 0x100000) != 0);
    const std::vector<RkActor*> near =
        actorsNearPoint(actor, point, kRkKindBlockingKinds, kBlockerCandidates);
    if (near.empty())
        return nullptr;
    // The largest y wins, which is the lower actor since y points down. On ties the first
    // candidate stays.
    RkActor* b = near.front();
    for (RkActor* c : near)
        if (c->position.y > b->position.y)
            b = c;
    if (!(aim & 0x40000)) {
        // Clear path: from the mover's height band toward the blocker's middle.
        const std::int32_t h = b->boxLow[1] + ((b->boxHigh[1] - b->boxLow[1]) >> 1);
        std::int64_t t = std::int64_t{b->position.y} - actor.position.y + h;
        // Clamps the start offset to the seeker's own box, between its top (boxHigh[1]) and its
        // bottom (boxLow[1]).
        if (t < actor.boxHigh[1])
            t = actor.boxHigh[1];
        if (t > actor.boxLow[1])
            t = actor.boxLow[1];
        const V3 start{actor.position.x, wrap32(actor.position.y + t), actor.position.z};
        // d runs from the start to the blocker's middle height: start y plus d.y is the blocker's
        // y plus h.
        V3 d{trunc16(std::int64_t{b->position.x} - actor.position.x),
             wrap32(std::int64_t{b->position.y} - actor.position.y + h - t),
             trunc16(std::int64_t{b->position.z} - actor.position.z)};
        RkBodyFilter filter;
        filter.includeKind = kRkKindCollides;
        // The blocker itself is ignored, so only something between the two counts as a hit.
        RkActor* const ignore[1] = {b};
        // The probe starts inside the seeker's own body: its own chain
        // (itself, what it carries, and a carrier that is no platform) is
        // left out, or the seeker would always block its own path.
        if (sweepProbe(actor, start, d, kRkProbeRadius, probePermission(actor), filter, true, ignore).hit)
            return nullptr;
    }
    return b;
}

// Needs state motion bit 0x20, a holding part and a pose countdown of 0. The blocker found is
// taken from any old carrier, attached to the holding part with a zero offset and yaw, and marked
// held. Returns the held event script's result, or 0.
std::uint32_t RkWorld::pickUp(RkActor& actor) {
    const RkStateRec* s = currentState(actor);
    if (s == nullptr || !(s->motionFlags & 0x20) || actor.attachPartIndex < 0 || actor.pose.countdown != 0)
        return 0;
    const V3 point = (s->aimFlags & 0x80000) ? actor.referencePoint : probePoint(actor);
    RkActor* q = findBlockerAhead(actor, point);
    // An actor that carries the picker (through any chain) cannot be held by it.
    if (q == nullptr || carriesOnChain(*this, *q, actor))
        return 0;
    if (q->parentId >= 0)
        detachActor(*q);
    actor.lastContactId = -1;
    q->flagsB &= ~0x80u;
    q->attachOffset = {0, 0, 0};
    q->attachYaw = 0;
    q->flagsA &= ~(kRkFlagsADropped | kRkFlagsAThrown | kRkFlagsAOnActor | 0x2u);
    q->flagsA |= kRkFlagsAHeld;
    attachActor(actor, *q);
    // Set after attachActor, so the held actor follows the picker's holding part.
    q->parentPart = actor.attachPartIndex;
    if (q->eventWords[0] & kRkFlagsAHeld)
        return runEventScript(*q, kRkFlagsAHeld, 0, 0);
    return 0;
}

void RkWorld::releaseHeld(RkActor& actor) {
    const RkStateRec* s = currentState(actor);
    if (s == nullptr || actor.attachPartIndex < 0)
        return;
    // A drop (state flag 0x40000) takes precedence over a toss (motion flag 0x40).
    const bool drop = (s->stateFlags & 0x40000) != 0;
    const bool toss = (s->motionFlags & 0x40) != 0;
    if (!drop && !toss)
        return;
    RkActor* h = nullptr;
    // Only the first active, non-loose child on the holding part is released.
    for (RkActor* c : activeActors())
        if (c->parentId == actor.id && c != &actor && c->attachLoose == 0 &&
            c->parentPart == actor.attachPartIndex) {
            h = c;
            break;
        }
    if (h == nullptr)
        return;
    if (drop) {
        const bool wasThrown = (h->flagsA & kRkFlagsAThrown) != 0;
        h->flagsA &= ~0x8202u;
        h->flagsA |= kRkFlagsADropped;
        // A plain drop frees the riders only of an actor that was thrown; a toss always frees
        // them.
        if (wasThrown)
            releaseRiders(*h, actor);
    } else {
        h->flagsA &= ~0x8202u;
        h->flagsA |= kRkFlagsAThrown;
        releaseRiders(*h, actor);
    }
    detachActor(*h);
    clearReleasePath(actor, *h);
    // The released actor takes the holder's zone and yaw.
    h->zone = actor.zone;
    h->angles[1] = actor.angles[1];
    if (h->eventWords[0] & h->flagsA & (kRkFlagsADropped | kRkFlagsAThrown))
        runEventScript(*h, kRkFlagsADropped | kRkFlagsAThrown, 0, 0);
}

// Every actor riding on released, at any depth, is detached, set thrown and given the carrier's
// yaw. released itself is left to the caller.
void RkWorld::releaseRiders(RkActor& released, RkActor& carrier) {
    // Depth first, each rider after everything riding on it. Scripts can
    // attach in a loop, so an actor is entered once at most; the carrier
    // itself is never released.
    struct Frame {
        RkActor* actor;
        std::vector<RkActor*> list;  // the active list when the frame began
        // Index of the next entry of list to examine.
        std::size_t next = 0;
    };
    std::set<const RkActor*> visited = {&released, &carrier};
    std::vector<Frame> stack;
    stack.push_back({&released, activeActors(), 0});
    while (!stack.empty()) {
        // f is not used after the push_back below, which can move the frames.
        Frame& f = stack.back();
        if (f.next >= f.list.size()) {
            RkActor* p = f.actor;
            stack.pop_back();
            // The frame just popped belongs to released itself, which is not changed here.
            if (stack.empty())
                break;
            p->flagsA &= ~0x1820au;
            p->flagsA |= kRkFlagsAThrown;
            p->angles[1] = carrier.angles[1];
            detachActor(*p);
            clearReleasePath(carrier, *p);
            if (p->eventWords[0] & kRkFlagsAThrown)
                runEventScript(*p, kRkFlagsAThrown, 0, 0);
            continue;
        }
        RkActor* c = f.list[f.next++];
        // A child of the frame's actor that has not been seen yet starts a new frame, with a fresh
        // snapshot of the active actors.
        if (c->parentId != f.actor->id || visited.count(c) != 0)
            continue;
        visited.insert(c);
        stack.push_back({c, activeActors(), 0});
    }
}

}  // namespace tn::game
