// Shape-kind dispatch: which surfaces a contact pass skips, the ground
// polygon's role, and the end-of-sweep body passes of the three shapes.
#include <gtest/gtest.h>

#include <climits>

#include "game/rk/rkm/stage.h"

namespace tn::game::rkm {
namespace {

using test::shapedBody;
using test::Stage;
using test::v3;
using tn::test::RkCollisionWriter;

// A 400 × 400 floor at y = 100 facing up with surface code `code`, and a
// wall at x = 100 facing −x.
RkCollisionWriter floorAndWall(std::uint32_t code) {
    // The floor is polygon 0 and the wall polygon 1, which the tests read back through
    // polygonOffset(0) and polygonOffset(1).
    RkCollisionWriter w;
    const auto f = w.addSurface(code);
    const auto s = w.addSurface(0);
    // Its normal is −y at full scale (0x4000), so up is −y and a sphere falls toward the floor by
    // moving +y.
    w.addPolygon({w.addVertex(-200, 100, -200), w.addVertex(200, 100, -200), w.addVertex(200, 100, 200),
                  w.addVertex(-200, 100, 200)},
                 f, {0, -0x4000, 0});
    w.addPolygon({w.addVertex(100, -200, -200), w.addVertex(100, 200, -200), w.addVertex(100, 200, 200),
                  w.addVertex(100, -200, 200)},
                 s, {-0x4000, 0, 0});
    w.centreRoot();
    w.buildOctree(1, 1);  // one split: a root that is a leaf gathers nothing
    return w;
}

// A sphere of radius 20 at `centre` moving by `motion`, ready for one pass.
void readySphere(Stage& stage, Body& body, Vec16 centre, Vec16 motion) {
    Sweep& s = stage.record;
    s.mode = kModeSphere;
    s.centre = centre;
    s.motion = motion;
    // Each end component is cast back to 16 bits, so the centre plus the motion must stay in int16
    // range.
    s.end = {static_cast<std::int16_t>(centre[0] + motion[0]),
             static_cast<std::int16_t>(centre[1] + motion[1]),
             static_cast<std::int16_t>(centre[2] + motion[2])};
    s.boundRadius = s.innerRadius = 20;
    // 4096 is the whole motion; a contact halfway along it gives a toi of 2048.
    s.toi = s.remaining = 4096;
    // Starting from the largest distance lets the first contact found become the nearest.
    s.bestDistance = INT32_MAX;
    // The gathering reaches 200 around the centre, which covers both the floor and the wall from
    // any start used here.
    s.polygonCount = static_cast<std::int16_t>(gatherPolygons(stage.view, centre, 200, &body, stage.list));
}

TEST(RkmDispatch, SurfacesOfFlag10Or20AreNeverContacts) {
    struct Case {
        std::uint32_t code;
        int result;
    };
    const Case cases[] = {
        {0, kContactLevel}, {0x10, kContactNone}, {0x20, kContactNone}, {0x30, kContactNone}};
    for (const Case& c : cases) {
        // Each case needs its own stage, because the surface code is written into the collision
        // data.
        Stage stage(floorAndWall(c.code));
        Body b = shapedBody(test::kSphereKind, v3(0, 50, 0), 20, 20, 20);
        // The centre is 50 and the radius 20, so the sphere's bottom is at 70; the floor at 100 is
        // 30 into the 60 step, giving travel (0, 30, 0) and toi 4096·30/60 = 2048.
        readySphere(stage, b, v3(0, 50, 0), v3(0, 60, 0));
        SweepRequest r;
        const int got =
            sphereContactPass(b, stage.record, r, stage.list, stage.pool.candidates.data(), stage.view);
        EXPECT_EQ(got, c.result) << c.code;
        if (c.result == kContactLevel) {
            // Falls 30 of 60 to touch the floor.
            EXPECT_EQ(stage.record.toi, 2048);
            EXPECT_EQ(stage.record.travel, v3(0, 30, 0));
            // Every floorAndWall writer has the same layout whatever the code, so a fresh one
            // gives the floor record's offset in this stage's bytes.
            EXPECT_EQ(stage.record.groundPolygon, stage.bytes.data() + floorAndWall(0).polygonOffset(0));
        }
    }
}

TEST(RkmDispatch, OnlyFloorsBecomeGroundExceptTheGroundSlot) {
    const RkCollisionWriter w = floorAndWall(0);
    const std::uint8_t* wallRecord = nullptr;
    for (const bool wallIsGround : {false, true}) {
        Stage stage(w);
        // The pointer is taken from this stage's own bytes, so it is recomputed for each stage.
        wallRecord = stage.bytes.data() + w.polygonOffset(1);
        Body b = shapedBody(test::kSphereKind, v3(50, 0, 0), 20, 20, 20);
        if (wallIsGround)
            b.groundPolygon = wallRecord;
        // From x 50 with radius 20, the sphere meets the wall at x 100 after 30 of its 60 units.
        readySphere(stage, b, v3(50, 0, 0), v3(60, 0, 0));
        SweepRequest r;
        EXPECT_EQ(sphereContactPass(b, stage.record, r, stage.list, stage.pool.candidates.data(), stage.view),
                  kContactLevel);
        // A wall contact leaves the ground slot empty unless the body already held that wall as
        // its ground.
        EXPECT_EQ(stage.record.groundPolygon, wallIsGround ? wallRecord : nullptr);
        EXPECT_EQ(stage.record.travel, v3(30, 0, 0));
    }
}

// Touch passes: a mover at the origin against one candidate body at x.
struct TouchCase {
    const char* name;
    std::uint32_t moverKind;
    std::uint32_t otherKind;
    int hx, hy, hz;  // the other body's half extents
    int x;
    bool touched;
};

void readyMover(Sweep& s, std::uint32_t kind) {
    s.centre = v3(0, 0, 0);
    s.boundRadius = 20;
    s.halfExtent = v3(20, 20, 20);
    s.inverse = MATRIX::identity();
    if (kind == test::kCapsuleKind) {
        // Upright capsule: radius 20, ends 40 above and below.
        s.halfExtent = v3(20, 40, 20);
        s.boundRadius = 60;
        s.points[0] = v3(0, 40, 0);
        s.points[1] = v3(0, -40, 0);
    } else if (kind == test::kBoxKind) {
        for (std::size_t j = 0; j < 8; ++j)
            s.points[j] = v3((j & 1) ? 20 : -20, (j & 2) ? 20 : -20, (j & 4) ? 20 : -20);
        // The bound is at least the corner distance 20·√3 ≈ 34.6.
        s.boundRadius = 36;
    }
}

TEST(RkmDispatch, TouchPassesByShape) {
    // Reach on x: mover radius or half extent 20 plus the other's. Sphere
    // proxies test centre distances; boxes their faces; capsules their axis.
    const TouchCase cases[] = {
        {"sphere-sphere at 35", test::kSphereKind, test::kSphereKind, 15, 15, 15, 35, true},
        {"sphere-sphere at 36", test::kSphereKind, test::kSphereKind, 15, 15, 15, 36, false},
        {"sphere-box face at 30", test::kSphereKind, test::kBoxKind, 10, 10, 10, 30, true},
        {"sphere-box face at 31", test::kSphereKind, test::kBoxKind, 10, 10, 10, 31, false},
        {"sphere-capsule at 30", test::kSphereKind, test::kCapsuleKind, 10, 40, 10, 30, true},
        {"sphere-capsule at 31", test::kSphereKind, test::kCapsuleKind, 10, 40, 10, 31, false},
        {"capsule-sphere at 35", test::kCapsuleKind, test::kSphereKind, 15, 15, 15, 35, true},
        {"capsule-sphere at 36", test::kCapsuleKind, test::kSphereKind, 15, 15, 15, 36, false},
        {"capsule-capsule at 29", test::kCapsuleKind, test::kCapsuleKind, 10, 40, 10, 29, true},
        {"capsule-capsule at 30", test::kCapsuleKind, test::kCapsuleKind, 10, 40, 10, 30, false},
        {"box-box corner at 39", test::kBoxKind, test::kBoxKind, 20, 20, 20, 39, true},
        {"box-box at 41", test::kBoxKind, test::kBoxKind, 20, 20, 20, 41, false},
        {"box-sphere at 35", test::kBoxKind, test::kSphereKind, 15, 15, 15, 35, true},
        {"box-sphere at 36", test::kBoxKind, test::kSphereKind, 15, 15, 15, 36, false},
    };
    for (const TouchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(tn::test::rkBoxRoom(1000));
        // kindFlags 0x2000000 gives the proxy 0x80, which the touched-list
        // filter looks at.
        Body other = shapedBody(c.otherKind | 0x2000000, v3(c.x, 0, 0), c.hx, c.hy, c.hz);
        // updateProxy fills the body's proxy in the pool, and candidate slot 0 then points at it.
        updateProxy(other, stage.pool);
        stage.pool.candidates[0] = other.proxy;
        Body mover;
        Sweep& s = stage.record;
        readyMover(s, c.moverKind);
        // With a count of 1, only candidate slot 0 is read.
        s.candidateCount = 1;
        SweepRequest r;
        // The mover's shape is chosen by the tag type passed in; the default Body is only the
        // owner of the sweep.
        if (c.moverKind == test::kSphereKind)
            touchBodies(SphereMover{}, mover, s, r, stage.pool.candidates.data());
        else if (c.moverKind == test::kCapsuleKind)
            touchBodies(CapsuleMover{}, mover, s, r, stage.pool.candidates.data());
        else
            touchBodies(BoxMover{}, mover, s, r, stage.pool.candidates.data());
        EXPECT_EQ(r.touchedCount, c.touched ? 1 : 0);
        // A touched body is both counted in the request and marked listed, so it cannot be taken
        // twice in one sweep.
        EXPECT_EQ((other.state & kBodyListed) != 0, c.touched);
    }
}

TEST(RkmDispatch, TouchListHoldsFifteenAndSkipsListedOrUnfilteredBodies) {
    Stage stage(tn::test::rkBoxRoom(1000), 25);
    std::vector<Body> bodies(20);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // All twenty spheres sit 10 from the mover, well within the reach of 35, so only the list
        // rules decide which are taken.
        bodies[i] = shapedBody(test::kSphereKind | 0x2000000, v3(10, 0, 0), 15, 15, 15);
        updateProxy(bodies[i], stage.pool);
        stage.pool.candidates[i] = bodies[i].proxy;
    }
    bodies[1].state |= kBodyListed;  // already listed in this sweep
    // Without the filter bit the proxy is not looked at.
    bodies[2] = shapedBody(test::kSphereKind, v3(10, 0, 0), 15, 15, 15);
    // The copy keeps the proxy's geometry but loses the filter bit, and its owner is pointed back
    // at the rebuilt body.
    BodyProxy plain = *stage.pool.candidates[2];
    plain.flags &= ~kProxyFilterA;
    plain.owner = &bodies[2];
    stage.pool.candidates[2] = &plain;
    Body mover;
    Sweep& s = stage.record;
    readyMover(s, test::kSphereKind);
    s.candidateCount = 20;
    SweepRequest r;
    touchBodiesEntry(SphereMover{}, mover, s, r, stage.pool.candidates.data());
    // Bodies 1 and 2 are skipped, which leaves 18 eligible; the list stops at 15, so it holds 0
    // and then 3 through 16.
    ASSERT_EQ(r.touchedCount, 15);
    EXPECT_EQ(r.touched[0], &bodies[0]);
    EXPECT_EQ(r.touched[1], &bodies[3]);
    EXPECT_EQ(r.touched[14], &bodies[16]);
    // The cap is reached before body 17, so it is never marked.
    EXPECT_FALSE(bodies[17].state & kBodyListed);
}

TEST(RkmSolver, NoContactEndsAfterTheFirstPass) {
    Stage stage(floorAndWall(0));
    Body b = shapedBody(test::kSphereKind, v3(-50, 0, 0), 20, 20, 20);
    // From x −50 with motion (5, 6, 7), the sphere reaches neither the wall at 100 nor the floor
    // at 100.
    readySphere(stage, b, v3(-50, 0, 0), v3(5, 6, 7));
    stage.record.fullMotion = v3(5, 6, 7);
    // This stale end must be overwritten: with no contact, the solver sets the end to centre plus
    // motion, (−45, 6, 7).
    stage.record.end = v3(9, 9, 9);
    SweepRequest r;
    solveContacts(b, stage.record, r, stage.ctx);
    EXPECT_EQ(stage.record.end, v3(-45, 6, 7));
    EXPECT_EQ(stage.record.motion, v3(5, 6, 7));
    // remaining stays at the full 4096 because no pass consumed any of the motion.
    EXPECT_EQ(stage.record.remaining, 4096);
}

}  // namespace
}  // namespace tn::game::rkm
