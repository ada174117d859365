// The limit on the pushes of other bodies, against a lone face and against a
// pillar: the pushes the game limits soundly keep its result to the unit, and
// a push across the pillar's corner ends outside the pillar.
//
// The game's arithmetic, worked by hand in each row (u = 0x4000 = 16384, one
// unit of a plane or edge value; inner radius r = 24 unless a row says
// otherwise):
//   P0 = centre - push (the start; the row gives P0 and the push T).
//   L = the rounded square root of |T|², factor = ((r + L) << 12)/L and the
//   lengthened push X = (T·factor) >> 12 per component (>> rounds down),
//   held within 16 bits (-32768..32767).
//   Per polygon: q = pv(P0), skipped when q < 0; a = -(n·X); k = q - 0x20000
//   (8 units, at least 0); skipped when a < k or a = 0; (k, a) halved while
//   k > 500000; t = (k << 12)/a, skipped when t > the best (8192 at first,
//   an equal t replaces); the part X·k/a per component (toward zero) and the
//   lifted point Y = P0 + part. The game skips the polygon when some edge
//   value at Y, its fraction of a unit dropped, exceeds 7u (0x1c000).
//   The best t at most 4096: l = the rounded square root of |part|²; r >= l
//   keeps P0, else P0 + (part·(((l - r) << 12)/l)) >> 12 per component, the
//   second term held within 16 bits.
//   Nothing blocks: P0 + T.
// The mend: a polygon the game skips for its lifted point blocks all the
// same when the centre's path P0 + T·s (0 <= s <= 1) crosses its plane at a
// point outside none of its edges. With the plane value q of P0 and aT =
// -(n·T) the crossing is at s = q/aT, and an edge's value there, times aT,
// is ev(P0)·aT + (e·T)·q: outside that edge when it is positive.
//
// The pillar is the play course's: x -552..-504, z 552..600, y 336..736.
// Its -x face (x = -552, facing -x): pv = u·(-552 - x); edge values
// u·(z - 600) (its +z edge), u·(552 - z), u·(y - 736), u·(336 - y).
// Its +z face (z = 600, facing +z): pv = u·(z - 600); edge values
// u·(-552 - x) (its -x edge), u·(x + 504), and the two y edges.
// Its other faces are behind the starts (q < 0) and never count.
//
// Rows marked as failing on the earlier form: that form blocked a push when
// the lengthened push X (not the centre's path) crossed the plane within 7
// units outside the edges; it stopped pushes passing a free edge 5 to 7.5
// units away.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "game/rk/rkm/rkm.h"
#include "rk_polygon_scene.h"
#include "support/game_values.h"
#include "support/rk_collision_writer.h"

namespace tn::game::rkm {
namespace {

using tn::test::RkCollisionWriter;
using tn::test::RkPolygonScene;
using tn::test::v3;

constexpr std::int16_t kPillarLowX = -552, kPillarHighX = -504;
constexpr std::int16_t kPillarTop = 336, kPillarBottom = 736;
constexpr std::int16_t kPillarLowZ = 552, kPillarHighZ = 600;
constexpr std::int16_t kPushInnerRadius = 24;

// The pillar's -x face alone: a lone face whose +z edge is free.
RkCollisionWriter pillarMinusXFace() {
    RkCollisionWriter w;
    const auto s = w.addSurface(0);
    w.addPolygon({w.addVertex(kPillarLowX, kPillarTop, kPillarLowZ),
                  w.addVertex(kPillarLowX, kPillarBottom, kPillarLowZ),
                  w.addVertex(kPillarLowX, kPillarBottom, kPillarHighZ),
                  w.addVertex(kPillarLowX, kPillarTop, kPillarHighZ)},
                 s, {-0x4000, 0, 0});
    return w;
}

RkCollisionWriter pillar() {
    RkCollisionWriter w;
    w.addSolidBox({kPillarLowX, kPillarTop, kPillarLowZ}, {kPillarHighX, kPillarBottom, kPillarHighZ},
                  w.addSurface(0));
    return w;
}

bool insidePillar(Vec16 c) {
    return c[0] > kPillarLowX && c[0] < kPillarHighX && c[1] > kPillarTop && c[1] < kPillarBottom &&
           c[2] > kPillarLowZ && c[2] < kPillarHighZ;
}

// limitPush of a sphere sweep of inner radius `innerRadius` pushed by `push`
// from `p0`.
Vec16 limited(const RkPolygonScene& scene, Vec16 p0, Vec16 push,
              std::int16_t innerRadius = kPushInnerRadius) {
    Sweep s;
    s.mode = kModeSphere;
    s.boundRadius = innerRadius;
    s.innerRadius = innerRadius;
    s.centre = v3(p0[0] + push[0], p0[1] + push[1], p0[2] + push[2]);
    s.end = s.centre;
    s.totalPush = push;
    s.polygonCount = scene.slotCount();
    limitPush(s, scene.list, scene.view);
    return s.centre;
}

struct PushRow {
    const char* what;
    bool wholePillar;  // else the -x face alone
    Vec16 p0, push, expected;
    std::int16_t innerRadius = kPushInnerRadius;
};

// The pushes the game limits soundly: each keeps the game's result.
//
// Push (50, 0, -51): L = round(√5101 = 71.42) = 71, factor = (95 << 12)/71 =
// 389120/71 = 5480, X = (274000 >> 12, 0, -279480 >> 12) = (66, 0, -69).
// -x face from x = -577: q = 25u, a = 66u, k = 17u, t = (17u << 12)/66u =
// 69632/66 = 1055; part = (66·17/66, 0, -69·17/66 = -17.8) = (17, 0, -17),
// Y = (-560, 712, z0 - 17). With l = round(√578) = 24 = r a block keeps P0.
//
// Push (50, 0, -50): L = round(√5000 = 70.71) = 71, factor 5480, X = (66, 0,
// -274000 >> 12 = -66.9 → -67) = (66, 0, -67). -x face from x =
// -577: q = 25u, a = 66u, k = 17u, t = 1055, part = (17, 0, -67·17/66 =
// -17.3) = (17, 0, -17); Y = (-560, 712, z0 - 17).
const PushRow kGameRows[] = {
    // A push past the lone face's free edge, its path 7.5 units beyond it.
    // Y = (-560, 712, 616): 16 units outside the +z edge, the game lets it
    // pass: P0 + T. The centre's path meets x = -552 at s =
    // 25/50, z = 633 - 25.5 = 607.5, 7.5 units beyond the free edge (33·50 -
    // 51·25 = 375 > 0): no mend. Fails on the earlier form (X met the plane
    // at z = 633 - 26 = 607, within 7: it kept P0).
    {"7.5 past the free edge", false, v3(-577, 712, 633), v3(50, 0, -51), v3(-527, 712, 582)},
    // The same push 2 units nearer the face, its path 5.5 units beyond the
    // free edge. Y z = 614, 14 outside: passes. The path meets the plane at
    // z = 605.5, 5.5 beyond (31·50 - 51·25 = 275 > 0): no mend. Fails on the
    // earlier form (z = 605 there: kept P0).
    {"5.5 past the free edge", false, v3(-577, 712, 631), v3(50, 0, -51), v3(-527, 712, 580)},
    // Y z = 616, 16 outside: passes. The path meets the plane at z = 633 -
    // 25 = 608, 8 beyond (33·50 - 50·25 = 400 > 0): no mend. (The earlier
    // form let it pass too: X met the plane at z = 633 - 25 = 608.)
    {"8 past the free edge", false, v3(-577, 712, 633), v3(50, 0, -50), v3(-527, 712, 583)},
    // Y z = 613: passes. The path meets the plane at z = 605, 5 beyond
    // (30·50 - 50·25 = 250 > 0): no mend. Fails on the earlier form (X met
    // it at z = 605: kept P0).
    {"5 past the free edge", false, v3(-577, 712, 630), v3(50, 0, -50), v3(-527, 712, 580)},
    // Along the face, 10 units before it: push (0, 0, -40), X = (0, 0, -64)
    // (L = 40, factor (64 << 12)/40 = 6553, -40·6553 >> 12 = -64). q = 10u,
    // k = 2u, a = 0: the game skips; aT = 0: no mend. P0 + T.
    {"along the face", false, v3(-562, 712, 590), v3(0, 0, -40), v3(-562, 712, 550)},
    // Toward the face, short of it: push (30, 0, 0): L = 30, factor = (54 <<
    // 12)/30 = 7372, X = (221160 >> 12 = 53, 0, 0). q = 68u, k = 60u, a = 53u
    // < k: the game skips; the path ends 38 units before the plane (aT = 30u
    // < q): no mend. P0 + T.
    {"short of the face", false, v3(-620, 712, 576), v3(30, 0, 0), v3(-590, 712, 576)},
    // Straight into the face: push (40, 0, 0): L = 40, factor 6553, X = (63,
    // 0, 0). q = 48u, k = 40u = 655360, a = 63u = 1032192; halved once: k =
    // 327680, a = 516096; t = (327680 << 12)/516096 = 2600; part = 63·327680/
    // 516096 = 40: Y = (-560, 712, 576), within every edge: it blocks. l =
    // 40, ((40 - 24) << 12)/40 = 1638, 40·1638 >> 12 = 15: (-585, 712, 576),
    // 33 units before the face (the radius and the 8 units, and one).
    {"straight into the face", false, v3(-600, 712, 576), v3(40, 0, 0), v3(-585, 712, 576)},
    {"straight into the pillar's -x face", true, v3(-600, 712, 576), v3(40, 0, 0), v3(-585, 712, 576)},
    // Along the pillar's +z face, 10 units before it: push (80, 0, 0): L =
    // 80, factor = (104 << 12)/80 = 5324, X = (425920 >> 12 = 103, 0, 0).
    // +z face: q = 10u, k = 2u, a = 0: skipped. -x face: q = 48u, k = 40u, a
    // = 103u; halved: k = 327680, a = 843776, t = 1590, part = 103·327680/
    // 843776 = 40, Y = (-560, 712, 610): 10 outside its +z edge, skipped.
    // The path meets x = -552 at z = 610, 10 beyond that edge: no mend.
    // P0 + T.
    {"along the pillar's +z face", true, v3(-600, 712, 610), v3(80, 0, 0), v3(-520, 712, 610)},
    // The corner walker's second pass (RkMoveCornerTest), held back by the +z
    // face. -x face as in the 7.5 row: skipped, no mend (the path meets it
    // 7.5 beyond its +z edge).
    // +z face: q = 33u, a = 69u, k = 25u = 409600, t = (409600 << 12)/
    // 1130496 = 1484, part = (66·25/69 = 23.9, 0, -69·25/69) = (23, 0, -25),
    // Y = (-554, 712, 608): 2 outside its -x edge, within 7: it blocks (the
    // game's own rule). l = round(√1154 = 33.97) = 34, ((34 - 24) << 12)/34
    // = 1204; 23·1204 = 27692 >> 12 = 6, -25·1204 = -30100 >> 12 = -8:
    // (-571, 712, 625), clear of the pillar. Fails on the earlier form (its
    // -x face blocked at t 1055 and kept P0).
    {"the pillar's corner, stopped by the +z face", true, v3(-577, 712, 633), v3(50, 0, -51),
     v3(-571, 712, 625)},
};

// Pushes across the pillar's corner: the game lets them into the pillar; the
// mend stops them outside it.
const PushRow kCornerRows[] = {
    // The corner walker's third pass, from where the game's second pass left
    // it: a push across the corner that the game lets in. Push (35, 0,
    // -51): L = round(√3826 = 61.85) = 62, factor = (86 << 12)/62 = 5681, X
    // = (198835 >> 12 = 48, 0, -289731 >> 12 = -71). -x face: q = 19u, a =
    // 48u, k = 11u, t = (11u << 12)/48u = 938, part = (11, 0, -71·11/48 =
    // -16.3 → -16), Y = (-560, 712, 609): 9 outside its +z edge, the game
    // skips it. +z face: q = 25u, a = 71u, k = 17u, t = 69632/71 = 980, part
    // = (48·17/71 = 11.5 → 11, 0, -17), Y = (-560, 712, 608): 8 outside its
    // -x edge, the game skips it too and ends at P0 + T = (-536, 712, 574),
    // inside. The mend: the path meets x = -552 at s = 19/35, z = 625 -
    // 27.7 = 597.3, within the -x face (+z edge: 25·35 - 51·19 = -94 < 0;
    // -z edge: -73·35 + 51·19 = -1586 < 0; y edges: e·T = 0, ev(P0) < 0): it
    // blocks with the game's t 938 and part (11, 0, -16). The +z face's path
    // crossing x = -571 + 35·25/51 = -553.8 lies 1.8 outside its -x edge: no
    // mend, and its t 980 > 938 anyway. l = round(√377 = 19.4) = 19 <= 24:
    // P0, where the walker stood, 31 units from the pillar's corner line.
    {"across the pillar's corner", true, v3(-571, 712, 625), v3(35, 0, -51), v3(-571, 712, 625)},
    // Exactly through the pillar's corner line (x = -552, z = 600, at s =
    // 1/2). Push (50, 0, -50), X = (66, 0, -67). -x face: t 1055, part (17,
    // 0, -17), Y = (-560, 712, 608), 8 outside: the game skips it. +z face:
    // q = 25u, a = 67u, k = 17u, t = 69632/67 = 1039, part = (66·17/67 =
    // 16.7 → 16, 0, -17), Y = (-561, 712, 608), 9 outside its -x edge: the
    // game skips it and ends at (-527, 712, 575), inside. The path meets
    // each face on its shared edge (25·50 - 50·25 = 0): outside neither, so
    // both block; the +z face's t 1039 <= 1055 wins, part (16, 0, -17), l =
    // round(√545 = 23.3) = 23 <= 24: P0. Counting only crossings strictly
    // inside the edges, neither face would stop it.
    {"through the pillar's corner line", true, v3(-577, 712, 625), v3(50, 0, -50), v3(-577, 712, 625)},
};

// Pushes whose lengthened push or limited end pass 16 bits: each is held at
// 32,767, so that it keeps its direction.
const PushRow kHeldRows[] = {
    // The longest push straight into the face, from x = -32000: L = 32767,
    // factor = (32791 << 12)/32767 = 134311936/32767 = 4099, X = 32767·4099
    // = 134311933 >> 12 = 32790, past 16 bits: held, X = (32767, 0, 0). q =
    // 31448u, k = 31440u = 515112960, a = 32767u = 536854528; halved 11
    // times: k = 251520, a = 262136; t = (251520 << 12)/262136 = 3930; part
    // = 32767·251520/262136 = 31440: Y = (-560, 712, 576), within the edges,
    // it blocks. l = 31440, ((31440 - 24) << 12)/31440 = 4092, 31440·4092 =
    // 128652480 >> 12 = 31409: (-591, 712, 576). Wrapped to 16 bits, X =
    // 32790 - 65536 = -32746 points away from the face (a < 0): only the
    // centre's path crossing the face stops the push, with t 0 and no
    // partial push, and the whole push was undone: (-32000, 712, 576).
    {"the lengthened push past 16 bits", false, v3(-32000, 712, 576), v3(32767, 0, 0), v3(-591, 712, 576)},
    // Inner radius -32768 (the low 16 bits of a shape 65,536 wide), push
    // (-100, 0, 0) from x = -600, away from the face: L = 100, factor =
    // (-32668 << 12)/100 = -133808128/100 = -1338081, X = -100·-1338081 =
    // 133808100 >> 12 = 32667: lengthened through zero, into the face. q =
    // 48u, k = 40u = 655360, a = 32667u = 535216128; halved once: k =
    // 327680, a = 267608064; t = (327680 << 12)/267608064 = 5; part =
    // 32667·327680/267608064 = 40: Y = (-560, 712, 576), it blocks. l = 40 >
    // -32768: ((40 + 32768) << 12)/40 = 134381568/40 = 3359539, 40·3359539 =
    // 134381560 >> 12 = 32807, past 16 bits: held at 32767, -600 + 32767 =
    // 32167. Wrapped to 16 bits, 32807 - 65536 = -32729, and -600 - 32729 =
    // -33329 kept to 16 bits ended at 32207, 40 units further.
    {"the limited end past 16 bits", false, v3(-600, 712, 576), v3(-100, 0, 0), v3(32167, 712, 576), -32768},
};

// Each row's end, and, where the row says so or `alwaysOutside`, that it
// lies outside the pillar.
template <std::size_t N>
void checkRows(const PushRow (&rows)[N], bool alwaysOutside) {
    const RkPolygonScene face(pillarMinusXFace());
    const RkPolygonScene solid(pillar());
    for (const PushRow& row : rows) {
        const Vec16 end = limited(row.wholePillar ? solid : face, row.p0, row.push, row.innerRadius);
        EXPECT_EQ(end, row.expected) << row.what << ": ended at " << end[0] << "," << end[1] << "," << end[2];
        if (row.wholePillar || alwaysOutside) {
            EXPECT_FALSE(insidePillar(end)) << row.what;
        }
    }
}

TEST(RkmLimitPush, PushesTheGameLimitsSoundlyKeepItsResult) {
    checkRows(kGameRows, false);
}

TEST(RkmLimitPush, PushesAcrossAPillarCornerEndOutsideIt) {
    checkRows(kCornerRows, true);
}

TEST(RkmLimitPush, PushesPastSixteenBitsAreHeld) {
    checkRows(kHeldRows, false);
}

// A long push straight into the face: the part X·k/a is taken with 64-bit
// products. Push (5000, 0, 0) from x = -590: L = 5000, factor = (5024 <<
// 12)/5000 = 4115, X = (20575000 >> 12 = 5023, 0, 0). q = 38u, k = 30u =
// 491520 (not halved), a = 5023u; t = (491520 << 12)/82296832 = 24; part =
// 5023·491520/82296832 = 30 exactly: Y = (-560, 712, 576), within the
// edges, it blocks. l = 30, ((30 - 24) << 12)/30 = 819, 30·819 >> 12 = 5:
// (-585, 712, 576), the same 33 units before the face as the short push
// straight into it. In 32 bits the product 2,468,904,960 wrapped to
// -1,826,062,336, part -22: l = 22 <= 24 kept P0, and the push was taken
// back whole, 5 units short of where the limit stops it.
TEST(RkmLimitPush, ALongPushIsLimitedAlongItsPath) {
    const RkPolygonScene face(pillarMinusXFace());
    EXPECT_EQ(limited(face, v3(-590, 712, 576), v3(5000, 0, 0)), v3(-585, 712, 576));
}

// A path that meets a lone face's plane on its free edge counts as crossing
// within it. Push (50, 0, -50) from (-577, 712, 625), as the corner line row:
// the path meets x = -552 at z = 600, on the free edge (25·50 - 50·25 = 0),
// so the face blocks with part (17, 0, -17), l = 24 <= 24: P0. The game lets
// it pass to (-527, 712, 575): the one push by a lone face whose result the
// mend changes, a centre that touches the face's edge line on its way.
TEST(RkmLimitPush, APathOntoAFreeEdgeCountsAsWithin) {
    const RkPolygonScene face(pillarMinusXFace());
    EXPECT_EQ(limited(face, v3(-577, 712, 625), v3(50, 0, -50)), v3(-577, 712, 625));
}

}  // namespace
}  // namespace tn::game::rkm
