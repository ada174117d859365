// The mover kinds through whole sweeps: the foot probe, the capsule pushed
// out of the level, the box swept as a sphere, and the body passes at the
// end of a sweep. Every expected value is worked by hand in the comment
// above its table (y grows downward; a floor faces -y).
#include <gtest/gtest.h>

#include "game/rk/rkm/stage.h"

namespace tn::game::rkm::mover_kinds {
namespace {

using test::kBoxKind;
using test::kCapsuleKind;
using test::kNoGravity2;
using test::kSphereKind;
using test::kWithBodies;
using test::shapedBody;
using test::Stage;
using test::v3;
using tn::test::RkCollisionWriter;

constexpr std::uint32_t kFoot = 0x08000000;        // kindFlags: adds the foot probe
constexpr std::uint32_t kSpheresOnly = 0x400;      // kindFlags: body pass by spheres only
constexpr std::uint32_t kNeverMarked = 0x2000000;  // kindFlags: proxy 0x80, passed by the collectors
constexpr std::uint32_t kBoxAsSphere = 0x2000;     // moveFlags
constexpr std::int16_t kUp = -0x4000;

Vec32 w3(int x, int y, int z) {
    return {x, y, z};
}

// A plate facing up at height y over x in [xlo, xhi] and z in [-200, 200].
void addPlate(RkCollisionWriter& w, std::int16_t y, std::int16_t xlo, std::int16_t xhi,
              std::uint16_t surface) {
    w.addPolygon({w.addVertex(xlo, y, -200), w.addVertex(xhi, y, -200), w.addVertex(xhi, y, 200),
                  w.addVertex(xlo, y, 200)},
                 surface, {0, kUp, 0});
}

// A wall at x facing -x over y and z in [-200, 200].
void addWall(RkCollisionWriter& w, std::int16_t x, std::uint16_t surface) {
    w.addPolygon({w.addVertex(x, -200, -200), w.addVertex(x, 200, -200), w.addVertex(x, 200, 200),
                  w.addVertex(x, -200, 200)},
                 surface, {-0x4000, 0, 0});
}

// One split, whatever the number of polygons (a root that is a leaf gathers
// nothing): leaves larger than any query in these tests.
RkCollisionWriter finished(RkCollisionWriter w) {
    w.centreRoot();
    w.buildOctree(0, 1);
    return w;
}

// A plate at y = 100 over x in [-200, xhi], surface code `code`.
RkCollisionWriter plate(std::uint32_t code, std::int16_t xhi = 200) {
    RkCollisionWriter w;
    addPlate(w, 100, -200, xhi, w.addSurface(code));
    return finished(w);
}

// The stored velocity (× 16) of a motion of `m` a tick.
Vec16 asVelocity(Vec16 m) {
    return v3(m[0] * 16, m[1] * 16, m[2] * 16);
}

// ---------------------------------------------------------------------------
// The foot probe.

// The sweep's mode has the foot probe (8) when kindFlags has 0x08000000 or
// no shape bit, and then the level meets the foot point, 8 above the
// centre here (footOffset = (0, -8 - c.y, 0), local centre c = 0), pushed
// to 9 above a polygon and swept against a plane 8 above it; the shape
// itself never meets the level.
//
// Falling by 80 onto the plate at y = 100 from y = 40 (no gravity):
// - foot: F.y = 32, the plane 8 up at 92: N = 60 × 0x4000, a = 80 × 0x4000,
//   halved once (N > 500,000), t = (491,520 << 12) / 655,360 = 3,072,
//   travel 80 × 3,072 / 4,096 = 60: the centre ends on the plate.
// - sphere of 30: V = (60 - 30) × 0x4000, t = 1,536, travel 30.
// - capsule of radius 10, half axis 30 (half extents 10, 40, 10): the lower
//   end at 70, gap 100 - 70 - 10 = 20, travel 20.
// - box of half 30: the plane axis, gap M - N = (60 - 30) × 0x4000, travel 30.
TEST(RkmMoverKinds, TheFootProbeModeMeetsTheLevelWithItsFootPoint) {
    struct Case {
        const char* name;
        std::uint32_t kind;
        int hx, hy, hz;
        std::uint32_t mode;
        int fall;
    };
    const Case cases[] = {
        {"no shape bit: a sphere with the foot probe", 0, 30, 30, 30, kModeFootProbe | kModeSphere, 60},
        {"sphere with 0x08000000", kSphereKind | kFoot, 30, 30, 30, kModeFootProbe | kModeSphere, 60},
        {"capsule with 0x08000000", kCapsuleKind | kFoot, 10, 40, 10, kModeFootProbe | kModeCapsule, 60},
        {"box with 0x08000000", kBoxKind | kFoot, 30, 30, 30, kModeFootProbe | kModeBox, 60},
        {"sphere", kSphereKind, 30, 30, 30, kModeSphere, 30},
        {"capsule", kCapsuleKind, 10, 40, 10, kModeCapsule, 20},
        {"box", kBoxKind, 30, 30, 30, kModeBox, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(plate(0));
        Body b = shapedBody(c.kind, v3(0, 40, 0), c.hx, c.hy, c.hz);
        b.contactFlags2 = kNoGravity2;
        b.velocity = asVelocity(v3(0, 80, 0));
        std::uint32_t mode = 0;
        b.collideFlags = 0x4000;  // the callback sees the sweep's mode
        stage.ctx.callback = [&](Body&, const Sweep& s) { mode = s.mode & 0xf; };
        const SweepRequest r = stage.tick(b);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(r.moved, w3(0, c.fall, 0));
        EXPECT_TRUE(b.contactFlags & 0x2);  // standing
        EXPECT_EQ(b.groundPolygon, stage.bytes.data() + plate(0).polygonOffset(0));
    }
}

// The foot point against a plate at y = 100 whose +x edge is at x = 100, in
// a sweep without gravity (foot F = centre - (0, 8, 0)):
// - Not moving toward the plane (motion along z), foot 5 above it: lifted to
//   9 above, push (0, (-0x4000 × (9 - 5)) >> 14, 0) = (0, -4, 0), and no
//   contact; none on a one-sided surface (0x200); none with the foot 8
//   units past the edge line (ev = 0x20000 > 0x1ffff), lifted at 7 units
//   (0x1c000).
// - Falling by 80 from y = 40 (the sweep of the first test: 60 to the plate)
//   lands on a one-sided surface too, and 7 units past the edge; 8 past it
//   the swept foot is outside the edge and falls the whole 80.
TEST(RkmMoverKinds, TheFootPointExitsOnOneSidedSurfacesAndPastEdges) {
    struct Case {
        const char* name;
        std::uint32_t code;
        Vec16 position, motion;
        Vec32 moved;
    };
    const Case cases[] = {
        {"beside the plane: lifted to 9 above", 0, v3(0, 103, 0), v3(0, 0, 10), w3(0, -4, 10)},
        {"beside a one-sided plane: not lifted", 0x200, v3(0, 103, 0), v3(0, 0, 10), w3(0, 0, 10)},
        {"7 past the edge: lifted", 0, v3(107, 103, 0), v3(0, 0, 10), w3(0, -4, 10)},
        {"8 past the edge: not lifted", 0, v3(108, 103, 0), v3(0, 0, 10), w3(0, 0, 10)},
        {"falling onto a one-sided plane: lands", 0x200, v3(0, 40, 0), v3(0, 80, 0), w3(0, 60, 0)},
        {"falling 7 past the edge: lands", 0, v3(107, 40, 0), v3(0, 80, 0), w3(0, 60, 0)},
        {"falling 8 past the edge: falls by", 0, v3(108, 40, 0), v3(0, 80, 0), w3(0, 80, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(plate(c.code, 100));
        Body b = shapedBody(kSphereKind | kFoot, c.position, 30, 30, 30);
        b.contactFlags2 = kNoGravity2;
        b.velocity = asVelocity(c.motion);
        const SweepRequest r = stage.tick(b);
        EXPECT_EQ(r.moved, c.moved);
    }
}

// A contact whose time lies beyond the pass's `toi` is no contact. Two
// plates over the same ground, the upper at y = 100 listed before the lower
// at y = 110; the foot falls from F = (0, 72, 0) by (40, 40, 0):
// - upper: N = 20 × 0x4000, a = 40 × 0x4000, t = 2,048, travel (20, 20, 0):
//   the pass's toi becomes 2,048;
// - lower: N = 30 × 0x4000, t = 3,072 > 2,048: no contact. (Taken, its toi
//   would leave the solver 1,024 of the step instead of 2,048.)
// The solver slides on the upper plate: the motion loses its y, friction 0
// (surface word 0) keeps (40, 0, 0), the rest is 40 × 2,048 / 4,096 = 20;
// the next pass meets nothing (foot 8 above the upper plate, not moving
// toward it; 18 above the lower). Moved (20 + 20, 20, 0).
TEST(RkmMoverKinds, AFootContactBeyondThePassesTimeIsNoContact) {
    RkCollisionWriter w;
    const auto s = w.addSurface(0);
    addPlate(w, 100, -200, 200, s);
    addPlate(w, 110, -200, 200, s);
    w = finished(w);
    Stage stage(w);
    Body b = shapedBody(kSphereKind | kFoot, v3(0, 80, 0), 30, 30, 30);
    b.contactFlags2 = kNoGravity2;
    b.velocity = asVelocity(v3(40, 40, 0));
    const SweepRequest r = stage.tick(b);
    EXPECT_EQ(r.moved, w3(40, 20, 0));
    EXPECT_EQ(b.groundPolygon, stage.bytes.data() + w.polygonOffset(0));
}

// The foot pass limits the pushes of the ground polygon and the bodies past
// a squared length of 3 (the other kinds past 25). A still mover, no
// gravity, overlaps a sphere body of radius 20 on its -x side; a wall at
// x = 100 faces it.
// - Sphere mover of 30 (or a box mover of half 30 against the sphere) 49
//   from the body: the sphere push rel × (50 - 49 + 1) / 49 = (2, 0, 0);
//   the box's: the sphere 19 past its face, local push -(20 - 19 + 1) on x,
//   the box moves (2, 0, 0). Squared 4.
// - Capsule mover of radius 10 (half axis 30) 29 from the body: reach 30,
//   u = 29, w = 30 - 29 + 2 = 3, push (3, 0, 0). Squared 9.
// The foot kinds then limit the push from the foot point F0 = P0 - (0, 8, 0):
// the extended push is push × ((inner + L) << 12) / L >> 12 = 32 for inner
// 30, L 2 (12 for inner 10, L 3); the wall 35 (capsule: 15) from the centre
// is k = 35 - 8 = 27 (7) from the foot's lifted plane, within it, and the
// partial push 27 (7) is not beyond the inner radius: the centre stays at
// P0, and with no contact the sweep ends there. Far from the wall, or for
// the kinds without the foot probe (limit 25 not passed), the push is kept.
TEST(RkmMoverKinds, TheFootPassLimitsPushesPastThree) {
    struct Case {
        const char* name;
        std::uint32_t kind;
        int hx, hy, hz;
        int gap;   // from the mover's centre to the body's
        int wall;  // from the mover's centre to the wall; 0: far away
        int moved;
    };
    const Case cases[] = {
        {"foot sphere, wall near", kSphereKind | kFoot, 30, 30, 30, 49, 35, 0},
        {"foot sphere, no wall", kSphereKind | kFoot, 30, 30, 30, 49, 0, 2},
        {"no shape bit, wall near", 0, 30, 30, 30, 49, 35, 0},
        {"foot box, wall near", kBoxKind | kFoot, 30, 30, 30, 49, 35, 0},
        {"foot box, no wall", kBoxKind | kFoot, 30, 30, 30, 49, 0, 2},
        {"foot capsule, wall near", kCapsuleKind | kFoot, 10, 40, 10, 29, 15, 0},
        {"foot capsule, no wall", kCapsuleKind | kFoot, 10, 40, 10, 29, 0, 3},
        {"sphere, wall near", kSphereKind, 30, 30, 30, 49, 35, 2},
        {"box, wall near", kBoxKind, 30, 30, 30, 49, 35, 2},
        {"capsule, wall near", kCapsuleKind, 10, 40, 10, 29, 15, 3},
    };
    RkCollisionWriter w;
    addWall(w, 100, w.addSurface(0));
    w = finished(w);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(w);
        const int x = c.wall != 0 ? 100 - c.wall : -100;
        Body b = shapedBody(c.kind | kWithBodies, v3(x, 0, 0), c.hx, c.hy, c.hz);
        b.contactFlags2 = kNoGravity2;
        Body other = shapedBody(kSphereKind, v3(x - c.gap, 0, 0), 20, 20, 20);
        stage.setSolid({&other});
        const SweepRequest r = stage.tick(b);
        EXPECT_EQ(r.moved, w3(c.moved, 0, 0));
        // Pushed out of it: listed as touched.
        EXPECT_EQ(r.touchedCount, 1);  // the list is a fixed array: [0] reads null otherwise
        EXPECT_EQ(r.touched[0], &other);
    }
}

// ---------------------------------------------------------------------------
// A capsule pushed out of the level inside a sweep.

// An upright capsule of radius 10 and half axis 30 (half extents 10, 40,
// 10: its lower end E = P + (0, 30, 0)) falls with gravity (10) onto a plate
// at y = 100 whose +x edge is at x = 100, starting inside it:
// - lower cap 5 into the plate (P.y = 65): o = (35 - 30) × 0x4000, E inside
//   every edge, so the plane push: W = 10 - ((81,920 + 8,192) >> 14) + 1 = 6,
//   push.y = (-0x4000 × 6 × 4 + 0x8000) >> 16 = -6 (to y = 59);
// - axis through the plate (P.y = 85): o = -15 × 0x4000, the axis crosses
//   the plane inside every edge, the nearest edge line 200 away (more than
//   the 15 the end lies behind the plane): the plane push W = 10 + 15 + 1 =
//   26, push.y = -26 (to y = 59 again);
// then from y = 59 the swept test: gap (41 - 30 - 10) × 0x4000, a = 10 ×
// 0x4000, t = 409, travel 1: the capsule stands on the plate at y = 60.
// - axis through the plate 5 inside its edge (P = (95, 85, 0)): that edge
//   line is nearer than 15: pushed sideways along the common normal (+x) by
//   W = 10 + 5 + 2 = 17, to x = 112, 12 past the edge line; the swept test
//   then meets only that edge line, which the falling axis keeps 12 from
//   (more than its radius): no contact, the capsule falls its 10.
// Without gravity the capsule does not move toward the plane: only the push
// (6 for the cap 5 in), and none from a one-sided surface (0x200).
TEST(RkmMoverKinds, ACapsuleIsPushedOutOfAPolygonInsideASweep) {
    struct Case {
        const char* name;
        std::uint32_t code;
        bool gravity;
        Vec16 position;
        Vec32 moved;
        bool standing;
    };
    const Case cases[] = {
        {"lower cap 5 into the face", 0, true, v3(0, 65, 0), w3(0, -5, 0), true},
        {"axis through the face", 0, true, v3(0, 85, 0), w3(0, -25, 0), true},
        {"axis through the face 5 inside its edge", 0, true, v3(95, 85, 0), w3(17, 10, 0), false},
        {"still, lower cap 5 into the face", 0, false, v3(0, 65, 0), w3(0, -6, 0), false},
        {"still, lower cap 5 into a one-sided face", 0x200, false, v3(0, 65, 0), w3(0, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(plate(c.code, 100));
        Body b = shapedBody(kCapsuleKind, c.position, 10, 40, 10);
        b.contactFlags2 = c.gravity ? 0 : kNoGravity2;
        const SweepRequest r = stage.tick(b);
        EXPECT_EQ(r.moved, c.moved);
        EXPECT_EQ((b.contactFlags & 0x2) != 0, c.standing);
    }
}

// ---------------------------------------------------------------------------
// The box swept as a sphere.

// moveFlags 0x2000 gives a box mover the mode 0x200: it meets the level as
// a sphere of radius halfExtent.y, and bodies as the box. A box of half
// extents (40, 20, 40) moves by (100, 0, 0), no gravity:
// - toward a wall at x = 400 from x = 300: as a box its face at 340 is 60
//   from the wall (the plane axis: gap 60 × 0x4000 against 100 × 0x4000),
//   travel 60; as a sphere of 20 the gap is 80: V = 80 × 0x4000 and a =
//   100 × 0x4000, halved twice, t = (327,680 << 12) / 409,600 = 3,276,
//   travel 100 × 327,680 / 409,600 = 80. (Its bounding radius, the root of
//   3,600 plus 1 = 61, would stop it at 39.) A sphere mover with the flag
//   keeps its own radius, 40: travel 60.
// - toward a sphere body of radius 20 120 ahead (from x = -100): the sphere
//   in the box frame at 120, 120 - 40 - 20 = 60 from the face; travel 60
//   with the flag or without.
TEST(RkmMoverKinds, ABoxWithMoveFlag2000MeetsTheLevelAsASphereOfItsHalfHeight) {
    struct Case {
        const char* name;
        std::uint32_t kind, moveFlags;
        bool body;  // a sphere body ahead instead of the wall
        int moved;
    };
    const Case cases[] = {
        {"box toward the wall", kBoxKind, 0, false, 60},
        {"box as a sphere toward the wall", kBoxKind, kBoxAsSphere, false, 80},
        {"sphere with the flag toward the wall", kSphereKind, kBoxAsSphere, false, 60},
        {"box toward a body", kBoxKind, 0, true, 60},
        {"box as a sphere toward a body", kBoxKind, kBoxAsSphere, true, 60},
    };
    RkCollisionWriter w;
    addWall(w, 400, w.addSurface(0));
    w = finished(w);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(w);
        const int x = c.body ? -100 : 300;
        Body b = shapedBody(c.kind | kWithBodies, v3(x, 0, 0), 40, 20, 40);
        b.moveFlags = c.moveFlags;
        b.contactFlags2 = kNoGravity2;
        b.velocity = asVelocity(v3(100, 0, 0));
        Body other = shapedBody(kSphereKind, v3(x + 120, 0, 0), 20, 20, 20);
        if (c.body)
            stage.setSolid({&other});
        const SweepRequest r = stage.tick(b);
        EXPECT_EQ(r.moved, w3(c.moved, 0, 0));
        EXPECT_EQ(b.velocity, v3(0, 0, 0));  // the contact took the whole motion
    }
}

// ---------------------------------------------------------------------------
// The body passes at the end of a sweep.

// The end passes list the bodies the contact collectors pass by (here
// through kindFlags 0x2000000, proxy 0x80, or a spheres-only body, proxy
// 0x180), by a static test at the end of the sweep. A mover comes 20 toward
// a body at the origin along -x (no gravity) and ends `gap` from it:
// - capsule mover (radius 10, half axis 30) against a box of half 20: its
//   axis as a path through the box widened by 10 on every axis: x within
//   20 + 10 = 30;
// - box mover of half 20 against a capsule body of radius 10, half axis 30:
//   the body's axis through the mover's box widened by 10: within 30;
// - either against a spheres-only body of radius 15: bounding spheres, the
//   capsule's 40 (its half length), the box's root of 1,200 rounded, plus
//   1 = 36: within 55 and 51;
// - a mover with kindFlags 0x400 lists by bounding spheres alone: the box
//   body's radius 20 with the box mover's 36 (within 56) or the capsule's
//   40 (within 60), where the box pass's corner test reaches 40.
TEST(RkmMoverKinds, TheEndOfASweepListsTheBodiesItsShapeTouches) {
    struct Case {
        const char* name;
        std::uint32_t moverKind;
        int mx, my, mz;
        std::uint32_t otherKind;
        int ox, oy, oz;
        int gap;
        bool touched;
    };
    const Case cases[] = {
        {"capsule by a box, 30", kCapsuleKind, 10, 40, 10, kBoxKind | kNeverMarked, 20, 20, 20, 30, true},
        {"capsule by a box, 31", kCapsuleKind, 10, 40, 10, kBoxKind | kNeverMarked, 20, 20, 20, 31, false},
        {"box by a capsule, 30", kBoxKind, 20, 20, 20, kCapsuleKind | kNeverMarked, 10, 40, 10, 30, true},
        {"box by a capsule, 31", kBoxKind, 20, 20, 20, kCapsuleKind | kNeverMarked, 10, 40, 10, 31, false},
        {"capsule by spheres only, 55", kCapsuleKind, 10, 40, 10, kSpheresOnly, 15, 15, 15, 55, true},
        {"capsule by spheres only, 56", kCapsuleKind, 10, 40, 10, kSpheresOnly, 15, 15, 15, 56, false},
        {"box by spheres only, 51", kBoxKind, 20, 20, 20, kSpheresOnly, 15, 15, 15, 51, true},
        {"box by spheres only, 52", kBoxKind, 20, 20, 20, kSpheresOnly, 15, 15, 15, 52, false},
        {"box by a box, 40", kBoxKind, 20, 20, 20, kBoxKind | kNeverMarked, 20, 20, 20, 40, true},
        {"box by a box, 41", kBoxKind, 20, 20, 20, kBoxKind | kNeverMarked, 20, 20, 20, 41, false},
        {"spheres-only box by a box, 56", kBoxKind | kSpheresOnly, 20, 20, 20, kBoxKind | kNeverMarked, 20,
         20, 20, 56, true},
        {"spheres-only box by a box, 57", kBoxKind | kSpheresOnly, 20, 20, 20, kBoxKind | kNeverMarked, 20,
         20, 20, 57, false},
        {"spheres-only capsule by a box, 60", kCapsuleKind | kSpheresOnly, 10, 40, 10,
         kBoxKind | kNeverMarked, 20, 20, 20, 60, true},
        {"spheres-only capsule by a box, 61", kCapsuleKind | kSpheresOnly, 10, 40, 10,
         kBoxKind | kNeverMarked, 20, 20, 20, 61, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(tn::test::rkBoxRoom(1000));
        Body other = shapedBody(c.otherKind, v3(0, 0, 0), c.ox, c.oy, c.oz);
        stage.setSolid({&other});
        Body b = shapedBody(c.moverKind | kWithBodies, v3(c.gap + 20, 0, 0), c.mx, c.my, c.mz);
        b.contactFlags2 = kNoGravity2;
        b.velocity = asVelocity(v3(-20, 0, 0));
        const SweepRequest r = stage.tick(b);
        EXPECT_EQ(r.moved, w3(-20, 0, 0));  // passed by: nothing stops it
        EXPECT_EQ(r.touchedCount, c.touched ? 1 : 0);
        EXPECT_EQ(r.touched[0], c.touched ? &other : nullptr);
        EXPECT_FALSE(other.state & kBodyListed);  // cleared at the sweep's end
    }
}

}  // namespace
}  // namespace tn::game::rkm::mover_kinds
