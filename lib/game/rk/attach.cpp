// Attaching actors to carriers, and the transforms that place a point of a
// posed, possibly carried actor in the world.
//
// Carriers and pose parts come from level data and scripts, so both chains
// can loop (a part that is its own parent, A carrying B carrying A). Every
// walk along them goes through walkChain and visits at most
// kTransformChainCap nodes (the point transform's carrier walk has its own,
// shorter bound).
#include <array>
#include <cstddef>
#include <utility>

#include "game/chain_walk.h"
#include "game/fixed.h"
#include "game/rk/actor_flags.h"
#include "game/rk/carry_rules.h"
#include "game/rk/release_path.h"
#include "game/rk/world.h"
#include "game/trig.h"

namespace tn::game {
namespace {

constexpr std::uint32_t kCarriedBits = kRkFlagsAOnActor | kRkFlagsANoGravity;
// The deepest carrier chain a world point is taken through.
constexpr int kPointCarrierDepth = 7;

using DMatrix = std::array<std::array<double, 3>, 3>;

V3 trunc16V(std::int64_t x, std::int64_t y, std::int64_t z) {
    return {trunc16(x), trunc16(y), trunc16(z)};
}

// The low 16 bits of an attachment offset, signed: only they are used.
V3 offsetOf(const RkActor& a) {
    return trunc16V(a.attachOffset[0], a.attachOffset[1], a.attachOffset[2]);
}

const PoseNode* partAt(const RkActor& a, std::int32_t i) {
    if (i < 0 || static_cast<std::size_t>(i) >= a.pose.nodes.size())
        return nullptr;
    return &a.pose.nodes[static_cast<std::size_t>(i)];
}

// Visits part `part` of the actor's pose and its parents upward, at most
// kTransformChainCap of them; a negative parent index ends the chain.
template <typename Visit>
void walkParts(const RkActor& a, std::int32_t part, Visit&& visit) {
    walkChain(
        partAt(a, part), kTransformChainCap, [&](const PoseNode& node) { return partAt(a, node.parent); },
        [&](const PoseNode& node) {
            visit(node);
            return false;
        });
}

// Visits `first` and the carriers above it, at most `maxNodes` actors, until
// `visit` returns true; returns that actor or null.
template <typename Actor, typename Visit>
Actor* walkCarriers(RkWorld& world, Actor* first, std::size_t maxNodes, Visit&& visit) {
    return walkChain(
        first, maxNodes, [&](const RkActor& a) { return world.carrierOf(a); }, std::forward<Visit>(visit));
}

// (x, z) turned by yaw h and moved by the actor's offset: a point of the
// carried actor's frame in its carrier's part frame (16-bit components).
V3 hangPoint(const RkActor& a, const V3& p) {
    const std::int32_t c = cosAtAbs(a.attachYaw), s = sinOf(a.attachYaw);
    const V3 o = offsetOf(a);
    return trunc16V(wrapAdd(wrapAdd(wrapMul(p.x, c), wrapMul(p.z, s)) >> 12, o.x), wrapAdd(p.y, o.y),
                    wrapAdd(wrapSub(wrapMul(p.z, c), wrapMul(p.x, s)) >> 12, o.z));
}

// The pose's rotation from the actor's angles and scale.
RkMatrix3 poseBaseRotation(const RkActor& a) {
    return anglesMatrix(a.angles[0], a.angles[1], a.angles[2], {a.scale[0], a.scale[1], a.scale[2]});
}

// The product of the part matrices from `part` up to its root, in double:
// R = M(root) × … × M(part). At most kTransformChainCap parts are taken.
DMatrix partChain(const RkActor& a, std::int32_t part) {
    DMatrix r{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    walkParts(a, part, [&](const PoseNode& node) {
        DMatrix n{};
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                n[i][j] = static_cast<double>(node.matrix[3 * i + 0]) * r[0][j] +
                          static_cast<double>(node.matrix[3 * i + 1]) * r[1][j] +
                          static_cast<double>(node.matrix[3 * i + 2]) * r[2][j];
        r = n;
    });
    return r;
}

// A part's transform over the actor's base frame (B, T).
PartTransform placePart(const RkActor& a, std::int32_t part, const RkMatrix3& b, const V3& t) {
    PartTransform out;
    // The actor as a whole: the chain is the identity and the origin the
    // actor's own, so (B, T) comes back unchanged. Each element of B is a
    // 16-bit integer, which the division by 4096, the products with 1 and 0,
    // the sums with zeros and the multiplication by 4096 below all keep
    // exact in double; and the origin moved by B is (0, 0, 0).
    if (part < 0) {
        out.m = b;
        out.t = t;
        return out;
    }
    const DMatrix r = partChain(a, part);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            const double v =
                b[i][0] / 4096.0 * r[0][j] + b[i][1] / 4096.0 * r[1][j] + b[i][2] / 4096.0 * r[2][j];
            out.m[i][j] = trunc16(roundHalfAway32(v * 4096.0));
        }
    const V3 origin = RkWorld::partLocalPoint(a, part, V3{});
    const V3 moved = transformVector(b, origin);
    out.t = {wrapAdd(t.x, moved.x), wrapAdd(t.y, moved.y), wrapAdd(t.z, moved.z)};
    return out;
}

// The frame an actor hangs in: its carrier's frame P turned by the actor's
// attachYaw (P × Ry) and moved by the offset taken through the unturned P.
PartTransform hangFrame(const PartTransform& p, const RkActor& a) {
    const std::int32_t s = trunc16(sinOf(a.attachYaw)), c = trunc16(cosAtAbs(a.attachYaw));
    PartTransform out;
    for (std::size_t i = 0; i < 3; ++i) {
        out.m[i][0] = trunc16(wrapSub(wrapMul(p.m[i][0], c), wrapMul(p.m[i][2], s)) >> 12);
        out.m[i][1] = p.m[i][1];
        out.m[i][2] = trunc16(wrapAdd(wrapMul(p.m[i][0], s), wrapMul(p.m[i][2], c)) >> 12);
    }
    const V3 d = transformVector(p.m, offsetOf(a));
    out.t = {wrapAdd(p.t.x, d.x), wrapAdd(p.t.y, d.y), wrapAdd(p.t.z, d.z)};
    return out;
}

V3 applyTransform(const PartTransform& f, const V3& p) {
    const V3 d = transformVector(f.m, p);
    return trunc16V(wrapAdd(d.x, f.t.x), wrapAdd(d.y, f.t.y), wrapAdd(d.z, f.t.z));
}

// Adds delta to the weight of `carrier` and of every carrier above it.
void addCarriedWeight(RkWorld& world, RkActor* carrier, std::int32_t delta) {
    walkCarriers(world, carrier, kTransformChainCap, [&](RkActor& c) {
        c.weight = trunc16(std::int64_t{c.weight} + delta);
        return false;
    });
}

}  // namespace

RkActor* RkWorld::carrierOf(const RkActor& actor) {
    return findActor(actor.parentId);
}

PartTransform RkWorld::partMatrix(const RkActor* actor, std::int32_t part) {
    if (actor == nullptr)
        return {};
    // Walk up the carriers while each hangs on a part of the next (a carrier
    // as a whole contributes its own transform and ends the walk), then
    // build the transforms back down from the top.
    struct Link {
        const RkActor* actor;
        std::int32_t part;
    };
    // Only the first n entries are ever read: left uninitialised, as
    // clearing all of them cost more than the walk on every carried body's
    // sync.
    std::array<Link, kTransformChainCap + 1> chain;
    std::size_t n = 0;
    chain[n++] = {actor, part};
    PartTransform base;
    bool hung = false;
    // Up to kTransformChainCap carriers are stacked; one more is still asked
    // whether the topmost hangs on it as a whole.
    const RkActor* cur = actor;
    walkCarriers(*this, carrierOf(*actor), chain.size(), [&](const RkActor& carrier) {
        if (cur->parentPart < 0) {
            base = hangFrame(actorMatrix(carrier), *cur);
            hung = true;
            return true;
        }
        // Past the cap the topmost actor counts as not carried.
        if (n == chain.size())
            return true;
        chain[n++] = {&carrier, cur->parentPart};
        cur = &carrier;
        return false;
    });
    const RkActor& top = *chain[n - 1].actor;
    if (!hung) {
        base.m = poseBaseRotation(top);
        base.t = top.position;
    }
    PartTransform result = placePart(top, chain[n - 1].part, base.m, base.t);
    for (std::size_t k = n - 1; k-- > 0;) {
        const PartTransform frame = hangFrame(result, *chain[k].actor);
        result = placePart(*chain[k].actor, chain[k].part, frame.m, frame.t);
    }
    return result;
}

bool RkWorld::attachedMatrix(const RkActor& actor, PartTransform& out) {
    const RkActor* carrier = carrierOf(actor);
    if (carrier == nullptr)
        return false;
    const PartTransform p =
        actor.parentPart >= 0 ? partMatrix(carrier, actor.parentPart) : actorMatrix(*carrier);
    out = hangFrame(p, actor);
    return true;
}

PartTransform RkWorld::actorMatrix(const RkActor& actor) {
    const std::int32_t e = sinOf(actor.angles[0]), f = cosAtAbs(actor.angles[0]);
    const std::int32_t c = sinOf(actor.angles[2]), d = cosAtAbs(actor.angles[2]);
    std::array<std::array<std::int32_t, 3>, 3> r{};
    if (actor.collideFlags & kRkCollideBankBeforePitch) {
        r[0] = {d, wrapNeg(c), 0};
        r[1] = {mul12(f, c), mul12(f, d), wrapNeg(e)};
        r[2] = {mul12(e, c), mul12(e, d), f};
    } else {
        r[0] = {d, wrapNeg(mul12(c, f)), mul12(c, e)};
        r[1] = {c, mul12(d, f), wrapNeg(mul12(d, e))};
        r[2] = {0, e, f};
    }
    for (auto& row : r)
        for (std::int32_t& v : row)
            v = trunc16(v);
    const std::int32_t cy = cosAtAbs(actor.angles[1]), sy = sinOf(actor.angles[1]);
    for (std::size_t j = 0; j < 3; ++j) {
        const std::int32_t top = r[0][j], bottom = r[2][j];
        r[0][j] = trunc16(wrapAdd(mul12(top, cy), mul12(bottom, sy)));
        r[2][j] = trunc16(wrapSub(mul12(bottom, cy), mul12(top, sy)));
    }
    PartTransform out;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            out.m[i][j] = trunc16(mul12(r[i][j], actor.scale[j]));
    out.t = actor.position;
    return out;
}

V3 RkWorld::partLocalPoint(const RkActor& actor, std::int32_t part, V3 point) {
    walkParts(actor, part, [&](const PoseNode& node) {
        std::array<std::array<std::int32_t, 3>, 3> e{};
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                e[i][j] = roundHalfAway32f(4096.0f * node.matrix[3 * i + j]);
        std::array<std::int32_t, 3> q{};
        for (std::size_t i = 0; i < 3; ++i)
            q[i] = trunc16(wrapAdd(wrapAdd(wrapAdd(wrapMul(e[i][0], point.x), wrapMul(e[i][1], point.y)),
                                           wrapMul(e[i][2], point.z)) >>
                                       12,
                                   node.translation[i]));
        point = {q[0], q[1], q[2]};
    });
    return point;
}

V3 RkWorld::partToWorld(const RkActor& actor, std::int32_t part, V3 point, int depth) {
    // The actor at depth d hands the point on to its carrier while
    // d <= kPointCarrierDepth: from depth 0 that is 9 actors in all. A
    // negative depth from a caller would lengthen the walk past its bound.
    const int from = depth < 0 ? 0 : depth;
    const std::size_t maxActors =
        from > kPointCarrierDepth ? 1 : static_cast<std::size_t>(kPointCarrierDepth + 2 - from);
    const RkActor* cur = nullptr;
    walkCarriers(*this, &actor, maxActors, [&](const RkActor& a) {
        if (cur != nullptr) {
            point = hangPoint(*cur, point);
            part = cur->parentPart;
        }
        point = partLocalPoint(a, part, point);
        cur = &a;
        return false;
    });
    return applyTransform(actorMatrix(*cur), point);
}

V3 RkWorld::partPoint(const RkActor& actor, std::int32_t part) {
    const V3 q = partLocalPoint(actor, part, V3{});
    const RkActor* carrier = carrierOf(actor);
    if (carrier == nullptr)
        return applyTransform(actorMatrix(actor), q);
    return partToWorld(*carrier, actor.parentPart, hangPoint(actor, q), 0);
}

V3 RkWorld::attachedPosition(const RkActor& carried, const RkActor& carrier, std::int16_t* yaw) {
    const PartTransform f =
        carried.parentPart >= 0 ? partMatrix(&carrier, carried.parentPart) : actorMatrix(carrier);
    if (yaw != nullptr) {
        const std::int32_t s = sinOf(carried.attachYaw), c = cosAtAbs(carried.attachYaw);
        const std::int16_t x = trunc16(wrapAdd(wrapMul(f.m[0][0], s), wrapMul(f.m[0][2], c)) >> 12);
        const std::int16_t z = trunc16(wrapAdd(wrapMul(f.m[2][0], s), wrapMul(f.m[2][2], c)) >> 12);
        *yaw = static_cast<std::int16_t>(angleFromDelta(x, z));
    }
    if (carried.parentPart >= 0)
        return partToWorld(carrier, carried.parentPart, offsetOf(carried), 0);
    return applyTransform(f, offsetOf(carried));
}

void RkWorld::detachActor(RkActor& actor) {
    if (actor.parentId >= 0)
        addCarriedWeight(*this, carrierOf(actor), -std::int32_t{actor.weight});
    actor.parentId = -1;
    actor.parentPart = -1;
    actor.attachLoose = 0;
}

void RkWorld::attachActor(RkActor& carrier, RkActor& carried) {
    if (const RkActor* old = carrierOf(carried); old != nullptr) {
        const bool platform = (old->kindFlags & kRkKindPlatform) != 0;
        detachActor(carried);
        if (platform)
            carried.flagsA &= ~kCarriedBits;
    }
    carried.parentId = carrier.id;
    addCarriedWeight(*this, &carrier, carried.weight);
}

void RkWorld::attachAtPart(RkActor& carrier, RkActor& carried, bool keep) {
    if (carrierOf(carrier) == &carried)
        detachActor(carrier);
    if (carrierOf(carried) != nullptr) {
        detachActor(carried);
        carried.flagsA &= ~kCarriedBits;
    }
    carried.attachOffset = {0, 0, 0};
    carried.attachYaw = 0;
    carried.parentPart = carrier.attachPartIndex;
    if (keep) {
        const PartTransform f = carrier.attachPartIndex >= 0 ? partMatrix(&carrier, carrier.attachPartIndex)
                                                             : actorMatrix(carrier);
        const V3 d = trunc16V(wrapSub(carried.position.x, f.t.x), wrapSub(carried.position.y, f.t.y),
                              wrapSub(carried.position.z, f.t.z));
        for (std::size_t j = 0; j < 3; ++j)
            carried.attachOffset[j] = trunc16(
                wrapAdd(wrapAdd(wrapMul(f.m[0][j], d.x), wrapMul(f.m[1][j], d.y)), wrapMul(f.m[2][j], d.z)) >>
                12);
        carried.attachYaw = trunc16(std::int32_t{carried.angles[1]} - carrier.angles[1]);
    }
    attachActor(carrier, carried);
    carried.parentPart = carrier.attachPartIndex;
    carried.position = keep ? attachedPosition(carried, carrier, nullptr)
                            : partToWorld(carrier, carrier.attachPartIndex, V3{}, 0);
}

bool RkWorld::clearReleasePath(RkActor& carrier, RkActor& released) {
    const RkReleaseLine line = releaseLine(carrier, released);
    V3 travel = line.delta;
    RkBodyFilter filter;
    // The release probe: the small probe sphere, the released actor's own
    // surface groups plus the common ones, and bodies that collide.
    filter.includeKind = kRkKindCollides;
    const std::array<RkActor*, 2> ignore = {&carrier, &released};
    const RkProbeResult r = sweepProbe(carrier, line.start, travel, kRkProbeRadius, probePermission(released),
                                       filter, false, ignore);
    if (!r.hit)
        return false;
    const V3 t = shortenedTravel(travel, line.keepOff);
    released.position =
        trunc16V(wrapAdd(line.start.x, t.x), wrapAdd(line.start.y, t.y), wrapAdd(line.start.z, t.z));
    return true;
}

}  // namespace tn::game
