// Capsule and box movers against body proxies: pair tests worked by hand and
// the collectors' filters, listing and ground flags.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "game/rk/rkm/rkm.h"
#include "game/rk/rkm_reference.h"
#include "support/game_values.h"

namespace tn::game::rkm {
namespace {

using tn::test::v3;

Sweep baseSweep(Vec16 centre, Vec16 motion) {
    Sweep s;
    s.centre = centre;
    s.motion = motion;
    s.end = {static_cast<std::int16_t>(centre[0] + motion[0]),
             static_cast<std::int16_t>(centre[1] + motion[1]),
             static_cast<std::int16_t>(centre[2] + motion[2])};
    s.toi = 4096;
    s.remaining = 4096;
    s.bestDistance = INT32_MAX;
    return s;
}
// Upright capsule, radius r, half axis h.
Sweep capsuleMover(Vec16 centre, Vec16 motion, std::int16_t r, std::int16_t h) {
    Sweep s = baseSweep(centre, motion);
    s.mode = kModeCapsule;
    s.halfExtent = v3(r, h, r);
    s.points[0] = v3(0, -h, 0);
    s.points[1] = v3(0, h, 0);
    s.boundRadius = static_cast<std::int16_t>(r + h);
    return s;
}
// Axis-aligned box mover.
Sweep boxMover(Vec16 centre, Vec16 motion, std::int16_t half) {
    Sweep s = baseSweep(centre, motion);
    s.mode = kModeBox;
    s.halfExtent = v3(half, half, half);
    s.boxAxes = {v3(half, 0, 0), v3(0, half, 0), v3(0, 0, half)};
    return s;
}

BodyProxy sphereProxy(Body& owner, Vec16 centre, std::int32_t r) {
    BodyProxy p;
    p.flags = kProxySphere;
    p.centre = centre;
    p.radius = r;
    p.owner = &owner;
    return p;
}
// Upright capsule proxy: ends centre ∓ (0, h, 0), radius r.
BodyProxy capsuleProxy(Body& owner, Vec16 centre, std::int16_t h, std::int32_t r) {
    BodyProxy p;
    p.flags = kProxyCapsule;
    p.centre = centre;
    p.radius = h + r;
    p.endA = v3(centre[0], centre[1] - h, centre[2]);
    p.endB = v3(centre[0], centre[1] + h, centre[2]);
    p.axisAB = v3(0, 2 * h, 0);
    p.capsuleRadius = r;
    p.owner = &owner;
    return p;
}
BodyProxy boxProxy(Body& owner, Vec16 centre, std::int16_t half) {
    BodyProxy p;
    p.flags = kProxyBox;
    p.centre = centre;
    p.radius = half;
    p.boxHalf = v3(half, half, half);
    p.owner = &owner;
    return p;
}

TEST(RkmBodyContacts, PairTestsMeetTheObstacleAfterThirtyOfSixty) {
    // Every mover moves 60 along +x toward an obstacle whose surface it
    // reaches after 30: time 2048, travel (30, 0, 0), normal toward the mover.
    Body owner;
    struct Case {
        const char* name;
        bool (*test)(Sweep&, const BodyProxy&);
        bool capsule;
        BodyProxy proxy;
        Vec16 normal;
    };
    const Case cases[] = {
        {"capsule vs sphere", capsuleVsSphere, true, sphereProxy(owner, v3(50, 0, 0), 10), v3(-0x4000, 0, 0)},
        {"capsule vs capsule", capsuleVsCapsule, true, capsuleProxy(owner, v3(50, 0, 0), 30, 10),
         v3(-0x4000, 0, 0)},
        {"capsule vs box", capsuleVsBox, true, boxProxy(owner, v3(50, 0, 0), 10), v3(-0x4000, 0, 0)},
        {"box vs sphere", boxVsSphere, false, sphereProxy(owner, v3(50, 0, 0), 10), v3(-0x4000, 0, 0)},
        {"box vs capsule", boxVsCapsule, false, capsuleProxy(owner, v3(50, 0, 0), 5, 10), v3(-0x4000, 0, 0)},
        {"box vs box", boxVsBox, false, boxProxy(owner, v3(50, 0, 0), 10), v3(-0x4000, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Capsule: radius 10, half axis 5 (shorter than the box, so the face
        // decides); box: half 10.
        Sweep s = c.capsule ? capsuleMover(v3(0, 0, 0), v3(60, 0, 0), 10, 5)
                            : boxMover(v3(0, 0, 0), v3(60, 0, 0), 10);
        EXPECT_TRUE(c.test(s, c.proxy));
        EXPECT_EQ(s.pushed, 0);
        EXPECT_EQ(s.toi, 2048);
        EXPECT_EQ(s.travel, v3(30, 0, 0));
        EXPECT_EQ(s.bestDistance, 900);
        EXPECT_EQ(s.normal, c.normal);
    }
}

TEST(RkmBodyContacts, ShorterTravelOnlyReplacesTheBestButToiIsAlwaysWritten) {
    Body owner;
    const BodyProxy proxy = sphereProxy(owner, v3(50, 0, 0), 10);
    Sweep s = capsuleMover(v3(0, 0, 0), v3(60, 0, 0), 10, 5);
    s.bestDistance = 900;  // equal: not smaller
    s.normal = v3(0, 0x4000, 0);
    EXPECT_TRUE(capsuleVsSphere(s, proxy));
    EXPECT_EQ(s.toi, 2048);
    EXPECT_EQ(s.normal, v3(0, 0x4000, 0));
    EXPECT_EQ(s.travel, v3(0, 0, 0));
    // bestDistance 0: the static push only, no sweep.
    s = capsuleMover(v3(0, 0, 0), v3(60, 0, 0), 10, 5);
    s.bestDistance = 0;
    EXPECT_FALSE(capsuleVsSphere(s, sphereProxy(owner, v3(15, 0, 0), 10)));
    EXPECT_EQ(s.pushed, 1);
    EXPECT_EQ(s.toi, 4096);
}

TEST(RkmBodyContacts, OverlappingBoxes) {
    Body owner;
    // Overlapping by 5 along x and moving apart: pushed out 6 along x, no
    // swept contact.
    Sweep s = boxMover(v3(15, 0, 0), v3(10, 0, 0), 10);
    EXPECT_FALSE(boxVsBox(s, boxProxy(owner, v3(0, 0, 0), 10)));
    EXPECT_EQ(s.pushed, 1);
    EXPECT_EQ(s.push, v3(6, 0, 0));
    // A huge box around a small one: every face depth + 1 is at least
    // 10000 and the edge axes are deeper still: pushed with a zero push.
    s = boxMover(v3(0, 0, 0), v3(10, 0, 0), 10000);
    s.bestDistance = 0;
    EXPECT_FALSE(boxVsBox(s, boxProxy(owner, v3(0, 0, 0), 10)));
    EXPECT_EQ(s.pushed, 1);
    EXPECT_EQ(s.push, v3(0, 0, 0));
}

// The collectors over a candidate list built by hand.
struct Candidates {
    std::vector<Body> owners;
    std::vector<BodyProxy> proxies;
    std::vector<BodyProxy*> list;
    explicit Candidates(std::size_t n) : owners(n), proxies(n), list(n) {
        for (std::size_t i = 0; i < n; ++i)
            list[i] = &proxies[i];
    }
};

TEST(RkmBodyContacts, CollectorsListFifteenOwnersAndSkipDisabledProxies) {
    for (int box = 0; box < 2; ++box) {
        SCOPED_TRACE(box ? "box" : "capsule");
        // Sixteen candidates that stay overlapping after each push: for the
        // capsule, capsules along z through its axis (each pushes (0, 0, 3)
        // and the axes still meet); for a huge box, small boxes inside it
        // (each sets `pushed` with a zero push). Then a disabled proxy and
        // one of no known shape.
        Candidates c(18);
        for (std::size_t i = 0; i < 18; ++i) {
            if (box) {
                c.proxies[i] = boxProxy(c.owners[i], v3(0, 0, 0), 10);
            } else {
                c.proxies[i] = capsuleProxy(c.owners[i], v3(0, 0, 0), 0, 10);
                c.proxies[i].endA = v3(0, 0, -100);
                c.proxies[i].axisAB = v3(0, 0, 200);
            }
        }
        c.proxies[16].flags |= kProxyDisabled;
        c.proxies[17].flags = 0x10;
        Body mover;
        SweepRequest request;
        Sweep s =
            box ? boxMover(v3(0, 0, 0), v3(0, 0, 0), 10000) : capsuleMover(v3(0, 0, 0), v3(0, 0, 0), 10, 5);
        s.candidateCount = 18;
        s.bestDistance = 0;  // pushes only
        if (box)
            collectContacts(BoxMover{}, mover, s, request, c.list.data());
        else
            collectContacts(CapsuleMover{}, mover, s, request, c.list.data());
        EXPECT_EQ(request.touchedCount, 15);
        for (std::size_t i = 0; i < 15; ++i)
            EXPECT_EQ(request.touched[i], &c.owners[i]);
        EXPECT_TRUE(c.owners[15].state & kBodyListed);
        EXPECT_FALSE(c.owners[16].state & kBodyListed);
        EXPECT_FALSE(c.owners[17].state & kBodyListed);
        EXPECT_EQ(s.pushedEver, 1);
        EXPECT_EQ(s.pushed, 0);
        // Sixteen pushes of (0, 0, 3) for the capsule, none for the box.
        EXPECT_EQ(s.totalPush, box ? v3(0, 0, 0) : v3(0, 0, 48));
        EXPECT_EQ(s.centre, s.totalPush);
    }
}

TEST(RkmBodyContacts, GroundFlagsOnLanding) {
    struct Case {
        const char* name;
        std::uint32_t ownerKind;
        int dy;
        std::uint32_t moverContact, moverResult, ownerContact, ownerResult, events;
        bool primary;
    };
    const Case cases[] = {
        {"platform, hard landing", 0x8, 181, 0x8, 0x1, 0x10, 0, 0x1, true},
        {"platform, dy 180", 0x8, 180, 0x8, 0, 0x10, 0, 0, true},
        {"platform, dy 20", 0x8, 20, 0x8, 0, 0, 0, 0, true},
        {"ordinary body, dy 21", 0, 21, 0, 0x2, 0x10, 0x4, 0, false},
        {"ordinary body, dy 20", 0, 20, 0, 0x2, 0, 0x4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A capsule falling onto a sphere below it that it already touches
        // (pushed), so the contact normal points up. The sphere sits 3 to
        // the side: a motion straight through a point is no contact.
        Candidates cand(1);
        cand.owners[0].kindFlags = c.ownerKind;
        cand.proxies[0] = sphereProxy(cand.owners[0], v3(3, 24, 0), 10);
        Body mover;
        SweepRequest request;
        Sweep s = capsuleMover(v3(0, 0, 0), v3(0, c.dy, 0), 10, 5);
        s.candidateCount = 1;
        EXPECT_TRUE(collectContacts(CapsuleMover{}, mover, s, request, cand.list.data()));
        EXPECT_LT(s.normal[1], -11000);
        EXPECT_EQ(s.touchedBody, &cand.owners[0]);
        EXPECT_EQ(mover.contactFlags, c.moverContact);
        EXPECT_EQ(mover.resultFlags, c.moverResult);
        EXPECT_EQ(cand.owners[0].contactFlags, c.ownerContact);
        EXPECT_EQ(cand.owners[0].resultFlags, c.ownerResult);
        EXPECT_EQ(request.moveEvents, c.events);
        EXPECT_EQ(request.primary, c.primary ? &cand.owners[0] : nullptr);
    }
}

TEST(RkmBodyContacts, ContactWithoutPushIsNotListed) {
    Candidates cand(1);
    cand.proxies[0] = sphereProxy(cand.owners[0], v3(50, 0, 0), 10);
    Body mover;
    SweepRequest request;
    Sweep s = capsuleMover(v3(0, 0, 0), v3(60, 0, 0), 10, 5);
    s.candidateCount = 1;
    EXPECT_TRUE(collectContacts(CapsuleMover{}, mover, s, request, cand.list.data()));
    EXPECT_EQ(s.touchedBody, &cand.owners[0]);
    EXPECT_EQ(request.touchedCount, 0);
    EXPECT_FALSE(cand.owners[0].state & kBodyListed);
}

// A yaw rotation (about y) worked in double precision: 1.0 = 4096.
MATRIX yaw(double radians) {
    const auto q = [](double v) { return static_cast<std::int16_t>(std::lround(v * 4096)); };
    MATRIX m;
    m.m = {{{q(std::cos(radians)), 0, q(std::sin(radians))},
            {0, 4096, 0},
            {q(-std::sin(radians)), 0, q(std::cos(radians))}}};
    return m;
}
MATRIX transposed(const MATRIX& m) {
    MATRIX t;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            t.m[i][j] = m.m[j][i];
    return t;
}

// Seeded random pairs of boxes turned about y: the box pair test's first
// contact agrees with the separating-axis reference within a few 1/4096.
TEST(RkmBodyContacts, BoxPairAgreesWithTheReference) {
    namespace ref = tn::test::ref;
    std::mt19937 rng(163);
    auto c = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Body owner;
    int contacts = 0, agree = 0;
    for (int i = 0; i < 3000; ++i) {
        const double ya = c(0, 359) * M_PI / 180, yb = c(0, 359) * M_PI / 180;
        const Vec16 ha = v3(c(5, 40), c(5, 40), c(5, 40)), hb = v3(c(5, 40), c(5, 40), c(5, 40));
        const Vec16 start = v3(c(-150, 150), c(-60, 60), c(-150, 150));
        const Vec16 motion = v3(c(-100, 100), c(-30, 30), c(-100, 100));
        Sweep s = baseSweep(start, motion);
        s.mode = kModeBox;
        s.halfExtent = ha;
        s.rotation = yaw(ya);
        s.inverse = transposed(s.rotation);
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t r = 0; r < 3; ++r)
                s.boxAxes[k][r] = static_cast<std::int16_t>((s.rotation.m[r][k] * ha[k]) >> 12);
        BodyProxy p = boxProxy(owner, v3(0, 0, 0), 10);
        p.boxHalf = hb;
        p.toWorld = yaw(yb);
        p.toLocal = transposed(p.toWorld);
        auto axes = [](double a) {
            return std::array<ref::D3, 3>{ref::D3{std::cos(a), 0, -std::sin(a)}, ref::D3{0, 1, 0},
                                          ref::D3{std::sin(a), 0, std::cos(a)}};
        };
        const ref::Box fixed{{0, 0, 0}, axes(yb), {double(hb[0]), double(hb[1]), double(hb[2])}};
        const ref::Box mover{{double(start[0]), double(start[1]), double(start[2])},
                             axes(ya),
                             {double(ha[0]), double(ha[1]), double(ha[2])}};
        const ref::D3 d{double(motion[0]), double(motion[1]), double(motion[2])};
        const ref::SatResult sat = ref::boxVsBox(fixed, mover, d);
        if (sat.overlapping)
            continue;
        // Grazing contacts are left out: the boxes shrunk by 2 must touch too.
        ref::Box fixedIn = fixed, moverIn = mover;
        fixedIn.half = fixed.half - ref::D3{2, 2, 2};
        moverIn.half = mover.half - ref::D3{2, 2, 2};
        const ref::SatResult deep = ref::boxVsBox(fixedIn, moverIn, d);
        const bool hit = boxVsBox(s, p);
        if (!hit && !(deep.time && *deep.time < 0.98))
            continue;
        ++contacts;
        const double len = std::sqrt(ref::dot(d, d));
        // Truncated scaled axes and per-term transforms make a turned box
        // reach up to about 6 units further than the exact one.
        if (hit && sat.time && std::abs(s.toi / 4096.0 - *sat.time) <= 8.0 / 4096 + 6.0 / std::max(len, 1.0))
            ++agree;
    }
    EXPECT_GT(contacts, 150);
    EXPECT_GT(agree * 100, contacts * 95) << agree << " of " << contacts;
}

// The static part of the box pair test picks the shallowest of the
// candidate's faces, the mover's own faces and the nine edge axes. Worked
// with the scaled axes as the driver makes them (a turned half 10 gives 7 or
// -8: 2896 × 10 >> 12).
TEST(RkmBodyContacts, BoxPairPushesAlongTheShallowestAxis) {
    const MATRIX aboutY{{{{2896, 0, 2896}, {0, 4096, 0}, {-2896, 0, 2896}}}, {}};
    const MATRIX aboutX{{{{4096, 0, 0}, {0, 2896, -2896}, {0, 2896, 2896}}}, {}};
    const MATRIX aboutZ{{{{2896, -2896, 0}, {2896, 2896, 0}, {0, 0, 4096}}}, {}};
    struct Case {
        const char* name;
        Vec16 moverCentre;
        MATRIX moverTurn, candidateTurn;
        Vec16 push;
    };
    const Case cases[] = {
        // An upright mover at (22, 0, 0) beside a candidate turned 45° about
        // y (a corner toward the mover). The candidate's faces: the mover's
        // centre in its frame (15, 0, 15), the mover's projected radii
        // (15, 10, 14): penetrations 10, 20, 9, depth 10. The mover's own
        // faces: the candidate's centre (-22, 0, 0), its radii (14, 10, 15):
        // penetrations 2, 20, 25, depth 3 along -x, the shallowest; it moved
        // the candidate, so the mover goes the other way: (3, 0, 0). The
        // shallowest edge axis, mover z × candidate y = (-100, 0, 0) turned
        // to (100, 0, 0): o = 1000 - (2200 - 1400) = 200, squared depth 4,
        // depth 2 + 3 = 5, not under 3.
        {"the mover's own face", v3(22, 0, 0), MATRIX::identity(), aboutY, v3(3, 0, 0)},
        // A mover turned 45° about x 26 above a candidate turned 45° about z:
        // the mover's lowest edge (along x) lies across the candidate's top
        // edge (along z). Scaled axes: mover (10, 0, 0), (0, 7, 7),
        // (0, -8, 7); candidate (7, 7, 0), (-8, 7, 0), (0, 0, 10). Face
        // depths: the candidate's 9, the mover's 8. Mover x × candidate z =
        // (0, -100, 0): d = 2600, ra = 700 + 800, rb = 700 + 700, o = 1500 -
        // (2600 - 1400) = 300, squared depth 90000 / 10000 = 9 (the other
        // axes 157 and more), depth 3 + 3 = 6 under 8: the push is c × 6 /
        // 100 = (0, -6, 0), straight up, away from the candidate.
        {"an edge axis", v3(0, -26, 0), aboutX, aboutZ, v3(0, -6, 0)},
    };
    Body owner;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sweep s = boxMover(c.moverCentre, v3(0, 0, 0), 10);
        s.rotation = c.moverTurn;
        s.inverse = transposed(c.moverTurn);
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t r = 0; r < 3; ++r)
                s.boxAxes[k][r] = static_cast<std::int16_t>((c.moverTurn.m[r][k] * 10) >> 12);
        s.bestDistance = 0;  // the static part alone
        BodyProxy p = boxProxy(owner, v3(0, 0, 0), 10);
        p.toWorld = c.candidateTurn;
        p.toLocal = transposed(c.candidateTurn);
        EXPECT_FALSE(boxVsBox(s, p));
        EXPECT_EQ(s.pushed, 1);
        EXPECT_EQ(s.push, c.push);
    }
}

}  // namespace
}  // namespace tn::game::rkm
