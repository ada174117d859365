// Wall catch, ledge catch and box sensors on hand-built scenes; the expected
// places and angles are worked by hand in the comments.
#include <gtest/gtest.h>

#include "game/rk/rkm/stage.h"

namespace tn::game::rkm {
namespace {

using test::shapedBody;
using test::Stage;
using test::v3;
using tn::test::RkCollisionWriter;

constexpr std::uint32_t kClimbable = 0x8;
constexpr std::uint32_t kLedge = 0x1;

// A wall across the body's way at z = 150, facing −z, spanning x from −w to
// w and y from −300 to 300.
RkCollisionWriter wallAhead(int xLow, int xHigh) {
    RkCollisionWriter w;
    const auto s = w.addSurface(kClimbable);
    const auto lo = static_cast<std::int16_t>(xLow), hi = static_cast<std::int16_t>(xHigh);
    w.addPolygon({w.addVertex(lo, -300, 150), w.addVertex(hi, -300, 150), w.addVertex(hi, 300, 150),
                  w.addVertex(lo, 300, 150)},
                 s, {0, 0, -0x4000});
    w.centreRoot(400);
    w.buildOctree(0, 1);  // one split: a root that is a leaf gathers nothing
    return w;
}

void gatherAround(Stage& stage, Vec16 at, std::int16_t radius) {
    stage.record.polygonCount =
        static_cast<std::int16_t>(gatherPolygons(stage.view, at, radius, nullptr, stage.list));
}

TEST(RkmWallCatch, BothSideProbesAreNeeded) {
    // Probes 210 ahead at x = ±180 (hands), ±220, and at y = −160 and 250;
    // back-off (0, 0, −80). Both hand probes cross the wall at z = 150: the
    // catch point is their midpoint (0, −130, 150) plus the back-off, 130
    // lower: (0, 0, 70). The hits differ by (360, 0, 0): yaw 1024 − 1024.
    struct Case {
        const char* name;
        int xLow, xHigh;
        bool caught;
        std::int16_t probeBits;
    };
    const Case cases[] = {
        {"wall of ±200: hands, head and feet", -200, 200, true, 0xc},
        {"wall of ±300: every probe", -300, 300, true, 0xf},
        {"left half only: no catch", -300, 0, false, 0xd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(wallAhead(c.xLow, c.xHigh));
        gatherAround(stage, v3(0, 0, 0), 400);
        Body b = shapedBody(test::kSphereKind, v3(0, 0, 0), 30, 30, 30);
        b.contactFlags = 0x421 | 0x2;
        b.contactFlags2 = 0;
        Sweep& s = stage.record;
        s.end = v3(0, 0, 0);
        s.motion = v3(3, 4, 5);
        grabWall(b, s, stage.list, stage.view, kWallProbes);
        EXPECT_EQ(b.contactWord2 & 0xf, c.probeBits);
        if (c.caught) {
            EXPECT_EQ(s.end, v3(0, 0, 70));
            EXPECT_EQ(b.angles[1], 0);
            EXPECT_EQ(b.contactFlags, 0x2u);
            EXPECT_EQ(b.contactFlags2, 0x0c000000u);
            EXPECT_EQ(s.motion, v3(0, 0, 0));
        } else {
            EXPECT_EQ(s.end, v3(0, 0, 0));
            EXPECT_EQ(b.contactFlags, 0x421u);  // loses 0x22, falls (0x20)
            EXPECT_EQ(s.motion, v3(3, 4, 5));
        }
    }
}

TEST(RkmWallCatch, CatchPointWithinThreeUnitsKeepsTheEnd) {
    Stage stage(wallAhead(-200, 200));
    gatherAround(stage, v3(0, 0, 70), 400);
    Body b = shapedBody(test::kSphereKind, v3(0, 0, 0), 30, 30, 30);
    Sweep& s = stage.record;
    // The catch point is then (1, 1, 70): one unit from the end.
    s.end = v3(1, 1, 71);
    grabWall(b, s, stage.list, stage.view, kWallProbes);
    EXPECT_EQ(s.end, v3(1, 1, 71));
    EXPECT_EQ(b.contactFlags2, 0x0c000000u);
}

// A ledge block: top at y = `top` (a floor of flag 0x1), from z = 60 to 400
// and x = ±200, 100 deep; optionally a ceiling over the reach point.
RkCollisionWriter ledge(int top, bool ceiling) {
    RkCollisionWriter w;
    const auto s = w.addSurface(kLedge);
    w.addSolidBox({-200, static_cast<std::int16_t>(top), 60},
                  {200, static_cast<std::int16_t>(top + 100), 400}, s);
    if (ceiling) {
        const auto c = w.addSurface(0);
        w.addPolygon({w.addVertex(-200, -420, -100), w.addVertex(200, -420, -100),
                      w.addVertex(200, -420, 200), w.addVertex(-200, -420, 200)},
                     c, {0, 0x4000, 0});
    }
    w.centreRoot(200);
    w.buildOctree(1, 1);  // one split: a root that is a leaf gathers nothing
    return w;
}

TEST(RkmLedgeCatch, ReachDependsOnTheCharacter) {
    // Body: bottom at 100, half extents (30, 100, 30), bounding radius 100,
    // end at the origin facing +z. Reach point P = (0, 100 − 100 − L, 90):
    // Lepo (L 370) reaches a ledge 30 below P at −400; anyone else (L 345)
    // is 55 away from it and 30 from one at −375. The nearest point of the
    // edge z = 60 to q = (0, ·, 1) is (0, top, 60); with c = −1 + 30 the body
    // goes to z = 59 − 59 × 39 / 59 = 20 and y = 100 + L + top − 100 = −30.
    struct Case {
        std::uint16_t typeWord;
        int top;
        bool caught;
    };
    const Case cases[] = {
        {2, -400, true}, {3, -400, false}, {0, -400, false}, {3, -375, true}, {0, -375, true}};
    for (const Case& c : cases) {
        Stage stage(ledge(c.top, false));
        gatherAround(stage, v3(0, -200, 100), 600);
        Body b = shapedBody(test::kBoxKind, v3(0, 0, 0), 30, 50, 30);
        b.boxLow[1] = 100;
        b.boxHigh[1] = -99;
        b.typeWord = c.typeWord;
        b.contactFlags = 0x421;
        Sweep& s = stage.record;
        s.halfExtent = v3(30, 100, 30);
        s.boundRadius = 100;
        s.end = v3(0, 0, 0);
        s.start = v3(0, 0, 0);
        s.motion = v3(0, 9, 0);
        SweepRequest r;
        hangFromLedge(b, s, r, stage.list, stage.pool.candidates.data(), stage.view);
        if (c.caught) {
            EXPECT_EQ(s.end, v3(0, -30, 20)) << c.typeWord << " " << c.top;
            EXPECT_EQ(s.axis, v3(0, -30, 20));
            EXPECT_EQ(b.angles[1], 0);
            EXPECT_EQ(b.contactFlags, 0u);
            EXPECT_EQ(b.contactFlags2, 0x300u);
            EXPECT_EQ(s.motion, v3(0, 0, 0));
        } else {
            EXPECT_EQ(s.end, v3(0, 0, 0)) << c.typeWord << " " << c.top;
            EXPECT_EQ(b.contactFlags2, 0u);
        }
    }
}

TEST(RkmLedgeCatch, ACeilingOverTheLedgeAbandonsTheCatch) {
    Stage stage(ledge(-400, true));
    gatherAround(stage, v3(0, -200, 100), 600);
    Body b = shapedBody(test::kBoxKind, v3(0, 0, 0), 30, 50, 30);
    b.boxLow[1] = 100;
    b.typeWord = 2;
    b.contactFlags = 0x421;
    Sweep& s = stage.record;
    s.halfExtent = v3(30, 100, 30);
    s.boundRadius = 100;
    s.motion = v3(0, 9, 0);
    SweepRequest r;
    hangFromLedge(b, s, r, stage.list, stage.pool.candidates.data(), stage.view);
    EXPECT_EQ(s.end, v3(0, 0, 0));
    EXPECT_EQ(s.motion, v3(0, 9, 0));
    EXPECT_EQ(b.contactFlags, 0x421u);
    EXPECT_EQ(b.contactFlags2, 0u);
}

TEST(RkmLedgeCatch, TheTopOfALedgeBoxBodyServesWhenNoPolygonDoes) {
    // The ledge block of the polygon test as a box body (half (200, 50, 170)
    // around (0, −350, 230)): its top face's near edge gives the same catch,
    // and its owner becomes the primary body. Without moveFlags 0x100000
    // the box is no ledge.
    for (const std::uint32_t moveFlags : {0x100000u, 0u}) {
        Stage stage(tn::test::rkBoxRoom(1000));
        Body box = shapedBody(test::kBoxKind, v3(0, -350, 230), 200, 50, 170);
        box.moveFlags = moveFlags;
        updateProxy(box, stage.pool);
        stage.pool.candidates[0] = box.proxy;
        Body b = shapedBody(test::kBoxKind, v3(0, 0, 0), 30, 50, 30);
        b.boxLow[1] = 100;
        b.typeWord = 2;
        Sweep& s = stage.record;
        s.candidateCount = 1;
        s.polygonCount = 0;
        s.halfExtent = v3(30, 100, 30);
        s.boundRadius = 100;
        SweepRequest r;
        hangFromLedge(b, s, r, stage.list, stage.pool.candidates.data(), stage.view);
        if (moveFlags != 0) {
            EXPECT_EQ(s.end, v3(0, -30, 20));
            EXPECT_EQ(r.primary, &box);
            EXPECT_EQ(b.contactFlags2, 0x300u);
        } else {
            EXPECT_EQ(s.end, v3(0, 0, 0));
            EXPECT_EQ(r.primary, nullptr);
        }
    }
}

// The offset carried in the target mode (mode 0x10, its pushes summed in
// the polygon list's stored offset, here set beforehand with no push) is
// taken back for the search and put back on the catch; an end the
// coordinates cannot hold is cut along the offset. The ledge is the top of a
// box body, half (200, 50, 20), its top face 400 above the search end and
// its near edge 60 ahead of it; everything is moved by `shift`, and the
// sweep's end (and start) is the search end plus the offset. As in the box
// test above: q = search end + (0, −130, 1), the near edge's point (0,
// −400, 60) is 59 away on z, and the catch places the body at the search
// end + (0, −30, 20) before the offset is put back.
// - Inside the coordinates: search end (0, 0, 0), offset (50, 0, 100): the
//   end (50, −30, 120).
// - At the limit: shift (0, 0, 32647), the place (0, −30, 32667), + (50, 0,
//   100) = (50, −30, 32767): fits, unchanged.
// - Past it on z: shift (0, 0, 32660), the place (0, −30, 32680); + (50, 0,
//   100) is 32780 on z, which wrapped to −32756, the far side of the world.
//   Cut along the offset: 87 of its 100 fit, (50 × 87 / 100 = 43, 0, 87):
//   the end (43, −30, 32767); the move from the start (50, 0, 32760) is
//   (−7, −30, 7) (wrapped, 16 bits made it (0, −30, 20)).
// - Past it upward: shift (0, −32360, 0), the place (0, −32390, 20), offset
//   (0, −400, 0): y −32790 wrapped to 32746, the bottom of the world; cut,
//   378 of the 400 fit: the end (0, −32768, 20), the move from (0, −32760,
//   0) (0, −8, 20).
TEST(RkmLedgeCatch, AnOffsetCarryingTheCatchPastTheCoordinatesIsCutAlongIt) {
    struct Case {
        const char* name;
        Vec16 shift, offset, end;
    };
    const Case cases[] = {
        {"inside", v3(0, 0, 0), v3(50, 0, 100), v3(50, -30, 120)},
        {"at the limit", v3(0, 0, 32647), v3(50, 0, 100), v3(50, -30, 32767)},
        {"past it on z", v3(0, 0, 32660), v3(50, 0, 100), v3(43, -30, 32767)},
        {"past it upward", v3(0, -32360, 0), v3(0, -400, 0), v3(0, -32768, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(tn::test::rkBoxRoom(1000));
        Body box = shapedBody(test::kBoxKind, v3(c.shift[0], c.shift[1] - 350, c.shift[2] + 80), 200, 50, 20);
        box.moveFlags = 0x100000;
        updateProxy(box, stage.pool);
        stage.pool.candidates[0] = box.proxy;
        Body b = shapedBody(test::kBoxKind, v3(0, 0, 0), 30, 50, 30);
        b.boxLow[1] = 100;
        b.typeWord = 2;
        stage.list.ledgeOffsets[0] = c.offset;
        Sweep& s = stage.record;
        s.mode = 0x10;
        s.candidateCount = 1;
        s.polygonCount = 0;
        s.halfExtent = v3(30, 100, 30);
        s.boundRadius = 100;
        const Vec16 start = v3(c.shift[0] + c.offset[0], c.shift[1] + c.offset[1], c.shift[2] + c.offset[2]);
        s.end = start;
        s.start = start;
        SweepRequest r;
        hangFromLedge(b, s, r, stage.list, stage.pool.candidates.data(), stage.view);
        EXPECT_EQ(s.end, c.end);
        EXPECT_EQ(s.axis, v3(c.end[0] - start[0], c.end[1] - start[1], c.end[2] - start[2]));
        EXPECT_EQ(stage.list.ledgeOffsets[0], c.offset);  // the stored offset is kept whole
        EXPECT_EQ(b.angles[1], 0);
        EXPECT_EQ(b.contactFlags2, 0x300u);
    }
}

TEST(RkmBoxSensors, EachSideClearsItsOwnBit) {
    // Body half extents (20, 20, 20) at the origin: the group points lie 320
    // out on each side. A box body of half 30 centred 330 out holds them.
    struct Case {
        int x, z;
        std::uint32_t ownerCollide;
        std::int16_t word;
    };
    const Case cases[] = {
        {-330, 0, 0x10000, 0xe}, {330, 0, 0x10000, 0xd}, {0, -330, 0x10000, 0x7},
        {0, 330, 0x10000, 0xb},  {0, 330, 0, 0xf},  // an owner without the sensed flag is not a box to sense
        {0, 600, 0x10000, 0xf},                     // too far
    };
    for (const Case& c : cases) {
        Stage stage(tn::test::rkBoxRoom(1000));
        Body box = shapedBody(test::kBoxKind, v3(c.x, 0, c.z), 30, 30, 30);
        box.collideFlags = c.ownerCollide;
        updateProxy(box, stage.pool);
        stage.pool.candidates[0] = box.proxy;
        Body b = shapedBody(test::kSphereKind, v3(0, 0, 0), 20, 20, 20);
        b.contactWord = 0xf;
        Sweep& s = stage.record;
        s.candidateCount = 1;
        s.halfExtent = v3(20, 20, 20);
        s.end = v3(0, 0, 0);
        senseBoxes(b, s, stage.pool.candidates.data());
        EXPECT_EQ(b.contactWord, c.word) << c.x << " " << c.z;
    }
}

TEST(RkmDetach, DropsParentAndAttachment) {
    Body parent;
    Body b;
    b.parent = &parent;
    b.attachment = &b.attachmentStore;
    detach(b);
    EXPECT_EQ(b.parent, nullptr);
    EXPECT_EQ(b.attachment, nullptr);
}

}  // namespace
}  // namespace tn::game::rkm
