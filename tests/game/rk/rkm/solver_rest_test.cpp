// The rest of a motion that the solver's passes leave: two moving
// neighbours hold the mover between them, each met at time 0 in turn and
// each giving its velocity as the share, so that the eleven passes run out
// with motion left; that rest is then tested against the level alone. Last,
// the end a pass leaves after a push, cut where the coordinates end.
//
// The scenes: a sphere of radius 25 floating at the origin (no gravity, the
// step followed at once), touching two spheres of radius 25 that both move
// (0, 3, −60) a tick: P at (−30, −40, 0) and Q at (40, −30, 0), 50 from it.
// Their contact normals are (30, 40, 0) × 0x4000 / 50 = (9830, 13107, 0) and
// (−13107, 9830, 0); |v|² = 3609 is below n·v (39321 and 29490), so each
// share is the whole velocity. A pass that meets P takes (0, 3, −60) from the
// motion, then its part along n_P (n·m >> 14, each component rounded away
// from zero): the motion leaves P and goes into Q, which the next pass meets
// at time 0, and so on. Every contact is at time 0, so the whole step is
// left for the rest.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "game/rk/rkm/stage.h"

namespace tn::game::rkm {
namespace {

using test::kNoGravity2;
using test::kSphereKind;
using test::kWithBodies;
using test::shapedBody;
using test::Stage;
using test::v3;
using tn::test::RkCollisionWriter;

constexpr std::uint32_t kClimbableCode = 0x8;
constexpr std::uint32_t kLimitWallCatch = 0x400;  // also: no gravity, the step followed at once
constexpr std::uint32_t kContact2WallHang = 0x0c000000;
constexpr std::int32_t kEdgeUnit = 0x4000;

// An upright quad at z = `z` facing `facing` (±1 along z), spanning x and y
// from −400 to 400.
std::size_t addCrossWall(RkCollisionWriter& w, std::int16_t z, std::int16_t facing, std::uint16_t surface) {
    return w.addPolygon({w.addVertex(-400, -400, z), w.addVertex(400, -400, z), w.addVertex(400, 400, z),
                         w.addVertex(-400, 400, z)},
                        surface, {0, 0, static_cast<std::int16_t>(facing * kEdgeUnit)});
}

// The two neighbours, moving `vp` and `vq` (per tick), and the mover.
struct Trio {
    Body p = shapedBody(kSphereKind, v3(-30, -40, 0), 25, 25, 25);
    Body q = shapedBody(kSphereKind, v3(40, -30, 0), 25, 25, 25);
    Body mover = shapedBody(kSphereKind | kWithBodies, v3(0, 0, 0), 25, 25, 25);

    Trio(Stage& stage, Vec16 vp, Vec16 vq) {
        p.velocity = v3(vp[0] * 16, vp[1] * 16, vp[2] * 16);
        q.velocity = v3(vq[0] * 16, vq[1] * 16, vq[2] * 16);
        stage.setSolid({&p, &q});  // P is the first candidate
    }
};

// A rest that gathers again and meets nothing, and the wall catch after it.
// The neighbours' velocities both add 60 along z: the passes run
//   1 (P): (0, −5, 3) − (0, 3, −60) = (0, −8, 63), n·m = −104856 >> 14 = −7,
//          part along n (−5, −6, 0): (5, −2, 63);
//   2 (Q): (5, −5, 123), n·m = −114685 >> 14 = −7, part (6, −5, 0):
//          (−1, 0, 123);
//   3 (P): (−1, −3, 183), −49151 >> 14 = −3, part (−2, −3, 0): (1, 0, 183);
//   4 (Q): (1, −3, 243), −42597 >> 14 = −3, part (3, −2, 0): (−2, −1, 243);
//   5 (P): (−2, −4, 303), −72088 >> 14 = −5, part (−3, −4, 0): (1, 0, 303);
//   6 to 11 as 4 and 5: the rest is (1, 0, 663).
// The sweep gathers the polygons within its first motion, the body's radius
// (26) and 50, 6 + 26 + 50 = 82: the side wall at x = −70 (slot 1; the mover
// has no ground polygon, slot 0 stays empty). From the second pass on, each
// pass's path is 60 longer than the last and leaves what was gathered: it
// gathers again within its length, the radius (25) and 50; the eleventh
// pass's, to (−2, −1, 603), reaches 604 + 75 = 679, short of the climbable
// wall at z = 720. The rest's reaches 664 + 75 = 739: the rest pass gathers
// again and appends that wall (slot 2). The rest ends at z = 663, 57 in
// front of it: it meets nothing and pushes nothing.
//
// The wall catch then reads the list: the hand probes 210 ahead of the end,
// at (1 ± 180, −130, 873), cross the wall at (−179, −130, 720) and
// (181, −130, 720); the catch point is their midpoint, 80 back and 130
// lower: (1, 0, 640). The mover hangs there with its motion gone.
//
// Before, a rest that met nothing and pushed nothing returned before the
// rest pass's count was copied into the sweep: the record kept 2 slots while
// the list held 3, the catch never saw the wall (the mover ended at
// (1, 0, 663), falling, with velocity 16 × ((1, 0, 663) + 11 shares)), and
// after a re-gathering from scratch the record could name slots of the old
// list.
TEST(RkmSolverRest, WallCatchReadsThePolygonTheRestPassGathered) {
    RkCollisionWriter w;
    const auto climbable = w.addSurface(kClimbableCode);
    const auto plain = w.addSurface(0);
    const std::size_t front = addCrossWall(w, 720, -1, climbable);
    const std::size_t side = w.addPolygon({w.addVertex(-70, -400, -200), w.addVertex(-70, 400, -200),
                                           w.addVertex(-70, 400, 900), w.addVertex(-70, -400, 900)},
                                          plain, {kEdgeUnit, 0, 0});
    w.centreRoot(400);
    w.buildOctree(0, 1);
    Stage stage(w);
    Trio trio(stage, v3(0, 3, -60), v3(0, 3, -60));
    SweepLimits lim;
    lim.speed = 4096;
    lim.limitFlags = kLimitWallCatch;
    const SweepRequest r = stage.tick(trio.mover, {0, -5, 3}, &lim);

    // The record counts every slot the list now uses.
    const GatherCover& cover = stage.list.cover;
    EXPECT_EQ(cover.further, 2);
    EXPECT_EQ(stage.record.polygonCount, cover.further + 1);
    // Slot by slot: the polygon, and the edge distances stored for it,
    // −(edge normal · edge vertex) with the outward edge normals of the
    // quads (edges from each corner to the next).
    struct Slot {
        std::size_t polygon;
        std::array<std::int32_t, 4> distances;
    };
    const Slot slots[] = {
        // Side wall: edges at z = −200 (normal −z), y = 400 (+y), z = 900
        // (+z), y = −400 (−y).
        {side, {-200 * kEdgeUnit, -400 * kEdgeUnit, -900 * kEdgeUnit, -400 * kEdgeUnit}},
        // Front wall: edges at y = −400, x = 400, y = 400, x = −400.
        {front, {-400 * kEdgeUnit, -400 * kEdgeUnit, -400 * kEdgeUnit, -400 * kEdgeUnit}},
    };
    EXPECT_EQ(stage.list.slots[0].polygon, nullptr);
    for (std::size_t i = 0; i < std::size(slots); ++i) {
        SCOPED_TRACE(i + 1);
        const PolygonSlot& slot = stage.list.slots[i + 1];
        EXPECT_EQ(slot.polygon, stage.bytes.data() + w.polygonOffset(slots[i].polygon));
        ASSERT_NE(slot.edgeDistances, nullptr);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(slot.edgeDistances[k], slots[i].distances[k]);
    }

    // The catch saw the wall only the rest pass listed.
    EXPECT_EQ(r.moved, (Vec32{1, 0, 640}));
    EXPECT_EQ(trio.mover.contactFlags2 & kContact2WallHang, kContact2WallHang);
    EXPECT_EQ(trio.mover.velocity, v3(0, 0, 0));
}

// A rest that meets nothing but starts inside a wall keeps the push
// out of it and is taken from there (this pins the current rule; nothing is
// mended here). A polygon is tested only when the shape's end lies less than
// its radius in front of it, so a wall the passes move away from never
// pushes in them. P's velocity (0, 3, 61) takes 61 along z, Q's (0, 3, −60)
// adds 60: the x and y of the motion run as in the scene above, and z from
// the step's 70 runs 9, 69, 8, 68, 7, 67, 6, 66, 5, 65, 4. The rest is
// (1, 0, 4); the passes' ends lie at least 5 along z from the centre.
//
// Wall 20 behind the centre (the sphere 5 into it): the passes' ends are at
// least 25 in front, so it never pushes; the rest's end is 24 in front, so
// the rest pass tests it: the centre, 20 < 25 from the plane and inside its
// edges, is pushed 25 − 20 + 1 = 6 out, to (0, 0, 6). The rest moves away
// from the wall and meets nothing; the push is kept and the rest taken from
// there: the mover ends at (1, 0, 10). Taken whole, as the game takes it,
// the rest would leave it at (1, 0, 4), 24 from the plane, still one unit
// into the wall.
// Wall 25 behind (touching): nothing to push, the rest is taken whole.
// The velocity is the motion and the shares, 6 × (0, 3, 61) + 5 × (0, 3,
// −60) = (0, 33, 66): 16 × (1, 33, 70) either way.
TEST(RkmSolverRest, RestStartingInsideAWallKeepsThePushOutOfIt) {
    struct Case {
        const char* name;
        std::int16_t wallZ;
        Vec32 moved;
    };
    const Case cases[] = {{"five units into the wall", -20, {1, 0, 10}}, {"touching it", -25, {1, 0, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkCollisionWriter w;
        addCrossWall(w, c.wallZ, 1, w.addSurface(0));
        w.centreRoot(400);
        w.buildOctree(0, 1);
        Stage stage(w);
        Trio trio(stage, v3(0, 3, 61), v3(0, 3, -60));
        trio.mover.contactFlags2 = kNoGravity2;
        SweepLimits lim;
        lim.speed = 4096;
        lim.limitFlags2 = 0x20000;  // the step followed at once
        const SweepRequest r = stage.tick(trio.mover, {0, -5, 70}, &lim);
        EXPECT_EQ(r.moved, c.moved);
        EXPECT_EQ(trio.mover.velocity, v3(16, 33 * 16, 70 * 16));
    }
}

// The end the last pass leaves is cut where the coordinates end. A sphere of
// radius 30 at x = 32706 (no gravity), moving 60 a tick along x (velocity
// 960), starts 49 from a sphere of radius 20 at x = 32657: |rel|² = 2401 <
// 50², the distance of 2401 is √(2401 << 8) >> 4 = 784 >> 4 = 49, and the
// push is 49 × (50 − 49 + 1) / 49 = 2: the centre goes to 32708 (the
// motion's end from the start, 32766, fit). From there the swept test meets
// nothing (the motion runs straight along rel: p × d = 0, no contact
// possible), nor does the level (its one wall lies far behind), and the pass
// reports no contact: the loop ends with the whole motion of 60 left, from
// 32708. Its end, 32768, is past 32,767: the motion is cut along its
// direction to the 59 that fits (60 × 59 / 60), and the mover ends at
// 32767, 61 from where it began, its velocity 16 × 59 = 944. Uncut, the end
// wrapped to −32768: moved −65474, past the far wall at x = −32000 and out
// of the level.
TEST(RkmSolverRest, AnEndPushedPastTheCoordinatesIsCutAlongTheMotion) {
    Stage stage(test::oneFace({kEdgeUnit, 0, 0}, {-32000, 0, 0}, {0, 1000, 0}, {0, 0, 1000}));
    Body solid = shapedBody(kSphereKind, v3(32657, 0, 0), 20, 20, 20);
    stage.setSolid({&solid});
    Body mover = shapedBody(kSphereKind | kWithBodies, v3(32706, 0, 0), 30, 30, 30);
    mover.contactFlags2 = kNoGravity2;
    mover.velocity = v3(960, 0, 0);
    const SweepRequest r = stage.tick(mover);
    EXPECT_EQ(r.moved, (Vec32{61, 0, 0}));
    EXPECT_EQ(mover.position, v3(32767, 0, 0));
    EXPECT_EQ(mover.velocity, v3(944, 0, 0));
}

}  // namespace
}  // namespace tn::game::rkm
