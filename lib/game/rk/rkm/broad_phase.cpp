// Broad phase: body gathering, proxy refresh with the most-recently-used
// pool, the sphere pass over the candidates, and the small sphere and segment
// tests of the body passes.
#include "game/rk/rkm/broad_phase.h"

#include <algorithm>

#include "game/chain_walk.h"
#include "game/rk/actor_flags.h"
#include "game/rk/rkm/vec_ops.h"
#include "game/trig.h"

namespace tn::game::rkm {
using namespace vec;
namespace {

// Body flag bits read here.
constexpr std::uint32_t kContactNeverCandidate = 0x2000;
constexpr std::uint32_t kContactFiltered = 0x40000;
constexpr std::uint32_t kContact2ClassA = 0x1000;
constexpr std::uint32_t kContact2StoredRotation = 0x8000;
constexpr std::uint32_t kProxyDirty = 0xf0000000;
constexpr std::int32_t kCapsuleMinLength = 20;

// Rejects as soon as any single axis is farther apart than the summed radii, then keeps the body
// only if the squared distance is at most that sum squared. A body with zero radius never reaches.
// Example: body radius 10, query radius 5, d = (12,0,0): h = 15, no axis exceeds 15, and 144 ≤
// 225, so it reaches.
bool reaches(const Body& b, Vec16 centre, std::int16_t radius) {
    const W32 h = W32(b.radius) + radius;
    const Vec16 d = sub16(b.position, centre);
    for (std::size_t a = 0; a < 3; ++a) {
        if (wabs(W32(d[a])) > h)
            return false;
    }
    return dot(d, d) <= h * h && b.radius != 0;
}

// Each element the 32-bit sum of three products >> 12.
MATRIX multiply(const MATRIX& l, const MATRIX& r) {
    MATRIX out;
    // Fixed point with one at 4096 (>>12); only the low 16 bits of each element are kept. The 3×3
    // part alone is multiplied, and out.t keeps its default.
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            out.m[i][j] =
                ((W32(l.m[i][0]) * r.m[0][j] + W32(l.m[i][1]) * r.m[1][j] + W32(l.m[i][2]) * r.m[2][j]) >> 12)
                    .low16();
    return out;
}

// For a rotation matrix the transpose is its inverse, which is how updateProxy builds a box's
// toLocal.
MATRIX transpose(const MATRIX& m) {
    MATRIX out;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            out.m[i][j] = m.m[j][i];
    return out;
}

// Precondition: p is on the active list. The head or tail is moved when p sits at an end, and p's
// links are cleared so that it can be pushed to the front again or chained onto the free list.
void unlink(ProxyPool& pool, BodyProxy* p) {
    if (p->prev)
        p->prev->next = p->next;
    else
        pool.activeHead = p->next;
    if (p->next)
        p->next->prev = p->prev;
    else
        pool.activeTail = p->prev;
    p->next = p->prev = nullptr;
}

// Makes p the most recently used proxy. The tail is set only when the list was empty, so the tail
// stays the least recently used.
void pushFront(ProxyPool& pool, BodyProxy* p) {
    p->prev = nullptr;
    p->next = pool.activeHead;
    if (pool.activeHead)
        pool.activeHead->prev = p;
    pool.activeHead = p;
    if (!pool.activeTail)
        pool.activeTail = p;
}

}  // namespace

bool isAncestor(const Body* ancestor, const Body* body) {
    // The walk starts at body's parent, so a body is never its own ancestor, and it stops after
    // kMaxParentSteps parents.
    return walkChain(
               static_cast<const Body*>(body->parent), kMaxParentSteps,
               [](const Body& b) -> const Body* { return b.parent; },
               [ancestor](const Body& b) { return &b == ancestor; }) != nullptr;
}

void resetProxyPool(ProxyPool& pool, std::span<BodyProxy> proxies) {
    pool = ProxyPool{};
    BodyProxy* next = nullptr;
    // Runs backwards so that the free list comes out in array order. Example with 3 proxies:
    // [2]→null, [1]→[2], [0]→[1], and the head is &proxies[0]. An empty span leaves no free proxy.
    for (std::size_t i = proxies.size(); i-- > 0;) {
        proxies[i] = BodyProxy{};
        proxies[i].next = next;
        next = &proxies[i];
    }
    pool.freeProxies = next;
}

void releaseProxy(Body& body, ProxyPool& pool) {
    BodyProxy* p = body.proxy;
    if (p == nullptr)
        return;
    // The proxy goes to the head of the free list, so the next body that needs a proxy takes it
    // first. Its owner field is left unchanged.
    unlink(pool, p);
    p->next = pool.freeProxies;
    pool.freeProxies = p;
    body.proxy = nullptr;
}

MATRIX rotationFromAngles(Vec16 angles) {
    const auto s = [](std::int16_t a) { return W32(sinOf(a)); };
    const auto c = [](std::int16_t a) { return W32(cosAtAbs(a)); };
    const std::int16_t ax = angles[0], ay = angles[1], az = angles[2];
    // Starts from the X rotation and folds in the Z and then the Y rotation, in 4096 fixed point.
    // When every sine is 0 and every cosine is kMatrixOne, each step leaves the identity.
    W32 m00 = kMatrixOne, m01 = 0, m02 = 0, m10 = 0, m11 = c(ax), m12 = -s(ax), m20 = 0, m21 = s(ax),
        m22 = c(ax);
    // Z step (m12 still -s(ax) on the right).
    m00 = c(az);
    m10 = s(az);
    m01 = -((s(az) * c(ax)) >> 12);
    // m12 still holds -s(ax) here, so m02 = s(az)·s(ax). That is why m12 is overwritten only on
    // the next line but one.
    m02 = -((s(az) * m12) >> 12);
    m11 = (c(az) * c(ax)) >> 12;
    m12 = (c(az) * m12) >> 12;
    // Y step, old values on the right.
    const W32 o00 = m00, o01 = m01, o02 = m02, o21 = m21;
    m00 = (c(ay) * o00) >> 12;
    m20 = -((o00 * s(ay)) >> 12);
    m01 = ((c(ay) * o01) >> 12) + ((s(ay) * o21) >> 12);
    m21 = ((c(ay) * o21) >> 12) - ((s(ay) * o01) >> 12);
    m02 = ((s(ay) * c(ax)) >> 12) + ((c(ay) * o02) >> 12);
    m22 = ((c(ay) * c(ax)) >> 12) - ((s(ay) * o02) >> 12);
    MATRIX r;
    r.m = {{{m00.low16(), m01.low16(), m02.low16()},
            {m10.low16(), m11.low16(), m12.low16()},
            {m20.low16(), m21.low16(), m22.low16()}}};
    return r;
}

void updateProxy(Body& body, ProxyPool& pool) {
    BodyProxy* proxy = body.proxy;
    // A body that already has a proxy only moves it to the front of the active list.
    if (proxy) {
        unlink(pool, proxy);
        pushFront(pool, proxy);
    } else {
        if (pool.freeProxies) {
            proxy = pool.freeProxies;
            pool.freeProxies = proxy->next;
        } else {
            // With no free proxy, the least recently used one is taken from its body. The old
            // owner's pointer is cleared only if it still names this proxy.
            proxy = pool.activeTail;
            if (!proxy)
                return;  // an empty pool (the registry always has one proxy)
            unlink(pool, proxy);
            if (proxy->owner && proxy->owner->proxy == proxy)
                proxy->owner->proxy = nullptr;
        }
        pushFront(pool, proxy);
        proxy->flags = kProxyNew;
        proxy->owner = &body;
        body.proxy = proxy;
    }

    const bool filterA = (body.kindFlags & kRkKindNeverMarked) != 0;
    const bool filterB = (body.kindFlags & kRkKindMirrored) != 0;
    // The geometry is rebuilt only when the proxy's filter bits differ from the body's kind bits
    // or a kProxyDirty bit is set. Otherwise the cached shape stays.
    if (((proxy->flags & kProxyFilterA) != 0) == filterA &&
        ((proxy->flags & kProxyFilterB) != 0) == filterB && !(proxy->flags & kProxyDirty))
        return;

    MATRIX m = (body.contactFlags2 & kContact2StoredRotation) ? body.storedRotation
                                                              : rotationFromAngles(body.angles);
    // The translation is cleared so that transform only rotates the local box centre. A body's
    // attachment rotation is applied after its own rotation.
    m.t = {};
    if (body.attachment)
        m = multiply(*body.attachment, m);

    // Half-extents are rounded up by the +1. On y the low corner has the larger coordinate, so the
    // subtraction is reversed. Example x: low -10, high 9 gives (9+1+10)>>1 = 10.
    const W32 hx = (W32(body.boxHigh[0]) + 1 - body.boxLow[0]) >> 1;
    const W32 hy = (W32(body.boxLow[1]) + 1 - body.boxHigh[1]) >> 1;
    const W32 hz = (W32(body.boxHigh[2]) + 1 - body.boxLow[2]) >> 1;
    // A box that is flat on any axis gets only kProxyDisabled, and none of its shape fields are
    // written.
    if (hx == 0 || hy == 0 || hz == 0) {
        proxy->flags = kProxyDisabled;
        return;
    }
    proxy->flags = 0;
    proxy->owner = &body;
    // The box centre in body space: low + half on x and z, low − half on y (see above). With the
    // example, x is -10+10 = 0.
    const Vec16 local = {(W32(body.boxLow[0]) + hx).low16(), (W32(body.boxLow[1]) - hy).low16(),
                         (W32(body.boxLow[2]) + hz).low16()};
    proxy->centre = add16(body.position, transform(m, local));
    // The bounding radius is the largest half-extent, not the half-diagonal.
    const W32 longest = std::max({hx, hy, hz});
    proxy->radius = longest.v;
    std::uint32_t kind = (filterA ? kProxyFilterA : 0u) | (filterB ? kProxyFilterB : 0u);

    if (body.kindFlags & kRkKindSpheresOnly) {
        // A spheres-only body always carries kProxyFilterA as well, whatever its own filter bit.
        proxy->flags = kind | kProxyFilterA | kProxySphereOnly;
        return;
    }
    if (body.kindFlags & kRkKindBox) {
        kind |= kProxyBox;
        // Rows of the transpose give the inverse rotation used for the box tests.
        proxy->toWorld = m;
        proxy->toLocal = transpose(m);
        const std::array<W32, 3> half{hx, hy, hz};
        for (std::size_t i = 0; i < 3; ++i) {
            Vec16 unit{};
            unit[i] = static_cast<std::int16_t>(kUnit);
            proxy->unitAxes[i] = transform(m, unit);
            // The rotated unit axis is scaled by the half-extent and shifted back by 14 bits.
            // endA, endB and axisAB hold the x, y and z half axes of a box.
            const Vec16 halfAxis = {((W32(proxy->unitAxes[i][0]) * half[i]) >> 14).low16(),
                                    ((W32(proxy->unitAxes[i][1]) * half[i]) >> 14).low16(),
                                    ((W32(proxy->unitAxes[i][2]) * half[i]) >> 14).low16()};
            (i == 0 ? proxy->endA : (i == 1 ? proxy->endB : proxy->axisAB)) = halfAxis;
            // With this offset, axis·p + offset measures p along that unit axis relative to the
            // box centre.
            proxy->planeOffsets[i] = (-dot(proxy->unitAxes[i], proxy->centre)).v;
        }
        proxy->boxHalf = {hx.low16(), hy.low16(), hz.low16()};
        proxy->flags = kind;
        return;
    }
    if (body.kindFlags & kRkKindCapsule) {
        kind |= kProxyCapsule;
        // The capsule runs along the longest axis. z is chosen only when it is strictly longest, x
        // when it is longer than y, and y otherwise. The radius g is the larger of the other two
        // half-extents. Example: hx=10, hy=40, hz=10 gives axis 1 and g = 10.
        std::size_t axis = 1;
        W32 g = 0;
        if (hz > hx && hz > hy) {
            axis = 2;
            g = std::max(hx, hy);
        } else if (hx > hy) {
            axis = 0;
            g = std::max(hy, hz);
        } else {
            g = std::max(hx, hz);
        }
        g = std::max(g, W32(0));
        // The half segment is longest − g (30 in the example). At 20 or less, or when the rotated
        // segment is zero, the proxy falls back to a sphere, but its end fields are still filled.
        if (longest - g <= kCapsuleMinLength)
            kind = (kind & ~kProxyCapsule) | kProxySphere;
        Vec16 localAxis{};
        localAxis[axis] = (longest - g).low16();
        const Vec16 i = transform(m, localAxis);
        if (i == Vec16{})
            kind = (kind & ~kProxyCapsule) | kProxySphere;
        proxy->endA = add16(proxy->centre, i);
        proxy->endB = sub16(proxy->centre, i);
        // axisAB is -2i, which equals endB − endA, so the segment runs from endA along axisAB.
        proxy->axisAB = {trunc16(-2 * i[0]), trunc16(-2 * i[1]), trunc16(-2 * i[2])};
        proxy->capsuleRadius = g.v;
        proxy->flags = kind;
        return;
    }
    // A body with none of the shape kinds is a plain sphere of radius longest.
    proxy->flags = kind | kProxySphere;
}

int gatherBodies(Vec16 centre, const Body* mover, std::int16_t radius, Body* const* first,
                 Body* const* second, ProxyPool& pool) {
    std::array<Body*, kMaxCandidates> found{};
    int count = 0;
    auto ancestry = [&](const Body* b) {
        // The mover's ancestors are kept only when they can carry it or are
        // marked to stay; its descendants and itself never are.
        if (!mover)
            return false;
        if (b == mover || isAncestor(mover, b))
            return true;
        return isAncestor(b, mover) && !(b->kindFlags & kRkKindPlatform) &&
               !(b->moveFlags & kRkMoveKeepsAncestor);
    };
    // Lists are null-terminated, and a null list pointer is skipped. The first list is filtered by
    // reach, the never-candidate bit, ancestry, and, for a filtering mover, the filtered-contact
    // bit.
    for (Body* const* it = first; it && *it && count < kMaxCandidates; ++it) {
        Body* b = *it;
        if (!reaches(*b, centre, radius))
            continue;
        if ((b->contactFlags & kContactNeverCandidate) || ancestry(b))
            continue;
        if (mover && (mover->collideFlags & kRkCollideFilter) && (b->contactFlags & kContactFiltered))
            continue;
        found[static_cast<std::size_t>(count++)] = b;
    }
    if (mover) {
        // The second list is read only with a mover and takes only bodies carrying both the
        // NeverMarked and Collides kind bits. The filtered-contact test is not applied here.
        for (Body* const* it = second; it && *it && count < kMaxCandidates; ++it) {
            Body* b = *it;
            if ((b->kindFlags & (kRkKindNeverMarked | kRkKindCollides)) !=
                (kRkKindNeverMarked | kRkKindCollides))
                continue;
            if (!reaches(*b, centre, radius) || (b->contactFlags & kContactNeverCandidate) || ancestry(b))
                continue;
            found[static_cast<std::size_t>(count++)] = b;
        }
    }
    // Proxies are refreshed in collection order, and each slot reads b.proxy after that body's
    // refresh.
    for (int i = 0; i < count; ++i) {
        Body& b = *found[static_cast<std::size_t>(i)];
        updateProxy(b, pool);
        pool.candidates[static_cast<std::size_t>(i)] = b.proxy;
    }
    return count;
}

void collectTouched(std::uint32_t moverKindFlags, std::uint32_t moverCollideFlags,
                    std::uint32_t moverContactFlags2, const Sweep& sweep, SweepRequest& request,
                    BodyProxy* const* candidates) {
    // Bodies already marked kBodyListed are skipped, so a body is listed once until that bit is
    // cleared.
    for (int i = 0; i < sweep.candidateCount && i < kMaxCandidates; ++i) {
        const BodyProxy& p = *candidates[i];
        Body& b = *p.owner;
        if (b.state & kBodyListed)
            continue;
        // A candidate is tested only if one of these mover and body pairings holds; the filter and
        // class bits decide which.
        const bool tested =
            ((moverKindFlags & kRkKindNeverMarked) && !(p.flags & kProxyFilterB)) ||
            (p.flags & kProxyFilterA) ||
            ((moverContactFlags2 & kContact2ClassA) && (b.kindFlags & kRkKindCandidateClass)) ||
            ((moverCollideFlags & kRkCollideCandidateClass) && (b.kindFlags & kRkKindPlayerCharacter)) ||
            ((moverKindFlags & kRkKindPlayerCharacter) && (b.collideFlags & kRkCollideCandidateClass));
        if (!tested)
            continue;
        const V d = widen(sweep.centre) - widen(p.centre);
        const W32 reach = W32(sweep.boundRadius) + p.radius;
        // Plain sphere test between the sweep's bounding sphere and the proxy's bounding sphere.
        // Appending also requires touchedCount to lie in [0, kMaxTouched).
        if (dot(d, d) <= reach * reach && request.touchedCount >= 0 && request.touchedCount < kMaxTouched) {
            request.touched[static_cast<std::size_t>(request.touchedCount++)] = &b;
            b.state |= kBodyListed;
        }
    }
}

std::uint32_t spheresOverlap(std::int16_t x, std::int16_t y, std::int16_t z, std::int32_t radius,
                             const BodyProxy& proxy) {
    const V d = V{x, y, z} - widen(proxy.centre);
    const W32 d2 = dot(d, d);
    const W32 reach = W32(radius) + proxy.radius;
    const std::uint32_t flag = d2 <= reach * reach ? 1u : 0u;
    // Example: a squared distance of 0x1234 inside reach gives 0x1201. The flag is the only bit
    // that can be set in the low byte.
    return (static_cast<std::uint32_t>(d2.v) & ~0xffu) | flag;
}

NearSegment pointNearSegment(const PointSegment& rec) {
    // t = point·dir. When t is negative the point lies behind the origin, and the origin stays the
    // nearest point.
    W32 t = dot(rec.point, rec.direction);
    Vec16 nearest{};
    if (t >= 0) {
        W32 s = dot(rec.direction, rec.direction);
        // For 0 ≤ t ≤ |dir|² the projection falls on the segment and dir is scaled by t/s. Past
        // the end, the far end dir is nearest.
        if (s >= t) {
            // Halving both keeps their ratio up to rounding while bounding the values passed to
            // scaled16.
            while (t > 100000) {
                t >>= 1;
                s >>= 1;
            }
            // A zero direction (s = 0, so t = 0) leaves the origin.
            nearest = scaled16(rec.direction, t, s);
        } else {
            nearest = rec.direction;
        }
    }
    const Vec16 diff = sub16(rec.point, nearest);
    NearSegment out;
    out.distSq = dot(diff, diff).v;
    // near means the distance is within radius. distSq is filled in either way.
    out.near = W32(out.distSq) <= W32(rec.radius) * rec.radius;
    return out;
}

}  // namespace tn::game::rkm
