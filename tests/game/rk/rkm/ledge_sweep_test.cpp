// The ledge catch driven through whole sweeps: the driver gathers the level
// around the body, runs the solver, then the catch when the limits ask for
// it, and the result is read where a caller reads it (the displacement, the
// velocity, the body's yaw and flag words, the stored offsets of the polygon
// list). Every expected place and angle is worked by hand in the comments.
//
// The hanging body in every test: a sphere whose shape box has half extents
// (30, 100, 30) around its position, so its centre is its position, with
// half extents (30, 100, 30), bound radius 100 and box bottom 100. Then
//   cz = (−30 + 29) >> 1 = −1, c = cz + 30 = 29, reach (c + 60)² = 7921;
//   Lepo (type 2) reaches L = 370: P = end + yaw·(0, 100 − 100 − 370, 30 + 60)
//   = end + yaw·(0, −370, 90); q = end − yaw·(0, 0, −1), its y less 130;
//   a catch puts the end at the edge point + yaw·(0, 0, −1) + (dx, dz)·39 / n
//   (truncated; (dx, dz) = q − edge point, n its rounded length), y at
//   100 + 370 + top − 100 (−30 under a ledge top at −400), and turns it to
//   atan2(−dx, −dz) in 4096ths of a turn.
// The body's radius (600) widens the level query to 650 around the centre,
// so the gathering lists ledges 400 above it; its sphere (100) meets none of
// them, so the solver leaves the end where the motion takes it.
// limitFlags 0x2000000 runs the catch; it also stops gravity and makes the
// response instant, so the motion is the requested step.
#include <gtest/gtest.h>

#include <optional>

#include "game/rk/rkm/stage.h"

// A namespace of its own: the unity build joins this folder's files.
namespace tn::game::rkm::ledge_sweep {
namespace {

using test::shapedBody;
using test::Stage;
using test::v3;
using tn::test::RkCollisionWriter;

constexpr std::uint32_t kLedgeCode = 0x1;
constexpr std::uint32_t kLimitLedge = 0x2000000;
constexpr std::uint32_t kLimit2Ledge = 0x2000000;
constexpr std::uint32_t kLimitTarget = 0x400000;
constexpr std::uint32_t kHangCleared = 0x421;
constexpr std::uint32_t kHanging2 = 0x300;

Vec32 w3(int x, int y, int z) {
    return {x, y, z};
}

Vec32 diff(Vec16 a, Vec16 b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Edge orders of a ledge top (edge k runs from corner k to corner k + 1):
// front first (z low, x high, z high, x low: as the writer's solid blocks),
// or the x-high side first (x high, z low, x low, z high).
enum class Order { FrontFirst, SideFirst };

struct Rect {
    int x0, x1, z0, z1;
};

std::int16_t i16(int v) {
    return static_cast<std::int16_t>(v);
}

// A floor facing up (−y) at height y over the rectangle.
void addTop(RkCollisionWriter& w, std::uint16_t surface, int y, Rect r, Order order = Order::FrontFirst) {
    const auto a = w.addVertex(i16(r.x0), i16(y), i16(r.z0)), b = w.addVertex(i16(r.x1), i16(y), i16(r.z0)),
               c = w.addVertex(i16(r.x1), i16(y), i16(r.z1)), d = w.addVertex(i16(r.x0), i16(y), i16(r.z1));
    if (order == Order::FrontFirst)
        w.addPolygon({a, b, c, d}, surface, {0, -0x4000, 0});
    else
        w.addPolygon({c, b, a, d}, surface, {0, -0x4000, 0});
}

// A ceiling facing down (+y) at height y over the rectangle.
void addCeiling(RkCollisionWriter& w, std::uint16_t surface, int y, Rect r) {
    w.addPolygon({w.addVertex(i16(r.x0), i16(y), i16(r.z0)), w.addVertex(i16(r.x1), i16(y), i16(r.z0)),
                  w.addVertex(i16(r.x1), i16(y), i16(r.z1)), w.addVertex(i16(r.x0), i16(y), i16(r.z1))},
                 surface, {0, 0x4000, 0});
}

// A solid ledge block 100 deep under a top at y = top.
void addBlock(RkCollisionWriter& w, std::uint16_t surface, int top, Rect r) {
    w.addSolidBox({i16(r.x0), i16(top), i16(r.z0)}, {i16(r.x1), i16(top + 100), i16(r.z1)}, surface);
}

RkCollisionWriter& finish(RkCollisionWriter& w) {
    w.centreRoot(100);
    w.buildOctree(0, 1);  // one split: a root that is a leaf gathers nothing
    return w;
}

// The hanging body described at the top, Lepo unless `typeWord` says
// otherwise, on ground (0x421) until a catch clears it.
Body hanger(Vec16 at, std::int16_t yaw = 0, std::uint16_t typeWord = 2) {
    Body b = shapedBody(test::kSphereKind, at, 30, 100, 30);
    b.radius = 600;
    b.typeWord = typeWord;
    b.angles[1] = yaw;
    b.contactFlags = kHangCleared;
    return b;
}

SweepLimits limitsOf(std::uint32_t lf, std::uint32_t lf2 = 0) {
    SweepLimits lim;
    lim.speed = 4096;
    lim.limitFlags = lf;
    lim.limitFlags2 = lf2;
    return lim;
}

// What a sweep of `b` from `start` left: hanging at `end` turned to `yaw`,
// or (end unset) not caught, having moved by `moved`.
struct Outcome {
    std::optional<Vec16> end;
    int yaw = 0;
    Vec32 moved{};
};

void expectOutcome(const Body& b, const SweepRequest& r, Vec16 start, const Outcome& o) {
    if (o.end) {
        EXPECT_EQ(r.moved, diff(*o.end, start));
        EXPECT_EQ(b.position, *o.end);
        EXPECT_EQ(b.angles[1], o.yaw);
        EXPECT_EQ(b.velocity, v3(0, 0, 0));  // the motion is stopped
        EXPECT_EQ(b.contactFlags & kHangCleared, 0u);
        EXPECT_EQ(b.contactFlags2 & kHanging2, kHanging2);
    } else {
        EXPECT_EQ(r.moved, o.moved);
        EXPECT_EQ(b.contactFlags2 & kHanging2, 0u);
    }
}

TEST(RkmLedgeSweep, TheLimitsAndTheFallingOrGroundFlagsRunTheCatch) {
    // A ledge block with its top at −400 over x ±200, z 60..400. Every row
    // ends its motion at the origin: P = (0, −370, 90) lies 30 below the
    // top, q = (0, −130, 1); the end lies outside the front edge (z = 60),
    // whose nearest point is (0, −400, 60): dz = −59, n = 59, the end goes
    // to (0, −400, 59 − 39) with y −30: (0, −30, 20), yaw 0.
    // Without the first word's 0x2000000 gravity adds 10 a tick and no
    // response row applies, so the motion is the velocity / 16 + (0, 10, 0);
    // the second word's 0x2000000 runs the catch only when the contact flags
    // have 0x20 (falling) or 0x400 (on ground, not rising) after the solver.
    struct Case {
        const char* name;
        std::uint32_t lf, lf2, contactFlags;
        int fallSpeed;  // velocity y / 16
        bool caught;
    };
    const Case cases[] = {
        {"first word: whatever the flags", kLimitLedge, 0, 0, 0, true},
        {"second word, falling", 0, kLimit2Ledge, 0x20, 0, true},
        {"second word, on ground not rising", 0, kLimit2Ledge, 0x400, 0, true},
        // On ground with the motion going down (10): 0x400 is set first.
        {"second word, on ground, the motion going down", 0, kLimit2Ledge, 0x1, 0, true},
        // On ground rising (−20 + 10): 0x400 is cleared first.
        {"second word, on ground and rising", 0, kLimit2Ledge, 0x1 | 0x400, -20, false},
        // A motion of 60 + 10 down (over 50) sets falling first.
        {"second word, falling fast without the flag", 0, kLimit2Ledge, 0, 60, true},
        {"second word, neither flag", 0, kLimit2Ledge, 0, 0, false},
        {"no ledge bit, falling", 0, 0, 0x20, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkCollisionWriter w;
        addBlock(w, w.addSurface(kLedgeCode), -400, {-200, 200, 60, 400});
        Stage stage(finish(w));
        const int fall = c.lf != 0 ? 0 : c.fallSpeed + 10;
        const Vec16 start = v3(0, -fall, 0);
        Body b = hanger(start);
        b.contactFlags = c.contactFlags;
        b.velocity = v3(0, c.fallSpeed * 16, 0);
        const SweepLimits lim = limitsOf(c.lf, c.lf2);
        const SweepRequest r = stage.tick(b, {}, &lim);
        if (c.caught)
            expectOutcome(b, r, start, {v3(0, -30, 20), 0, {}});
        else
            expectOutcome(b, r, start, {std::nullopt, 0, w3(0, fall, 0)});
    }
}

TEST(RkmLedgeSweep, TheCatchPlacesTurnsAndFlagsTheBody) {
    // Ledge tops at −400 over the rectangle; the body starts at `start`
    // facing `yaw` and asks for no step (the end is the start).
    struct Case {
        const char* name;
        Rect ledge;
        Vec16 start;
        std::int16_t yaw;
        Vec16 end;
        int endYaw;
    };
    const Case cases[] = {
        // The worked row above: nearest point inside the front edge.
        {"plain", {-200, 200, 60, 400}, v3(0, 0, 0), 0, v3(0, -30, 20), 0},
        // At a corner, from (220, 0, 0): q = (220, −130, 1); the front edge
        // from (−200, ·, 60) to (200, ·, 60) gives t = 420·400 ≥ 400²: its
        // end (200, −400, 60); the side edge x = 200 gives the same point. dx = 20, dz = −59, d² = 3881, n =
        // 62: x = 200 + 780 / 62
        // = 212, z = 59 − 2301 / 62 = 59 − 37 = 22; yaw atan2(−20, 59) =
        // −213.06 → −213.
        {"at a corner", {-200, 200, 60, 400}, v3(220, 0, 0), 0, v3(212, -30, 22), -213},
        // Mirrored: the front edge's start (−200, −400, 60).
        {"at the other corner", {-200, 200, 60, 400}, v3(-220, 0, 0), 0, v3(-212, -30, 22), 213},
        // A front edge of 2,000: from x = 333, t = 1,333·2,000 = 2,666,000
        // and |e|² = 4,000,000, both halved four times to 166,625 and
        // 250,000 (2,000 × 2,666,000 would pass 32 bits): x = −1,000 +
        // 2,000 × 166,625 / 250,000 = 333; then as the plain row.
        {"a long edge", {-1000, 1000, 60, 400}, v3(333, 0, 0), 0, v3(333, -30, 20), 0},
        // Facing +x (yaw 1024: sin 4096, cos 0): P = (90, −370, 0), q =
        // (1, −130, 0) (the box centre turned is (−1, 0, 0)). The edge
        // x = 60 gives (60, −400, 0): dx = −59, dz = 0, n = 59: x = 60 − 1
        // − 39 = 20; yaw atan2(59, 0) = 1024.
        {"facing +x", {60, 400, -200, 200}, v3(0, 0, 0), 1024, v3(20, -30, 0), 1024},
        // From (0, 0, 59): q = (0, −130, 60) lies over the edge point
        // itself (the end, 1 outside the edge, still tries it): no
        // horizontal direction, so the end is the edge point + (0, 0, −1)
        // alone, (0, −30, 59), and the yaw atan2(0, 0) = 0.
        {"reference point over the edge", {-200, 200, 60, 400}, v3(0, 0, 59), 0, v3(0, -30, 59), 0},
        // Facing +x from (59, 0, 0): q = (60, −130, 0) over the edge point
        // (60, −400, 0): the end (59, −30, 0) and the yaw turned to 0.
        {"reference point over the edge, facing +x",
         {60, 400, -200, 200},
         v3(59, 0, 0),
         1024,
         v3(59, -30, 0),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkCollisionWriter w;
        addBlock(w, w.addSurface(kLedgeCode), -400, c.ledge);
        Stage stage(finish(w));
        Body b = hanger(c.start, c.yaw);
        b.contactFlags = kHangCleared | 0x8;
        b.collideFlags = 0x4000;  // the callback sees the record after the catch
        Vec16 axis{}, end{}, motion{};
        stage.ctx.callback = [&](Body&, const Sweep& s) {
            axis = s.axis;
            end = s.end;
            motion = s.motion;
        };
        const SweepLimits lim = limitsOf(kLimitLedge);
        const SweepRequest r = stage.tick(b, {}, &lim);
        expectOutcome(b, r, c.start, {c.end, c.endYaw, {}});
        EXPECT_EQ(b.contactFlags, 0x8u);  // loses 0x421 only
        EXPECT_EQ(b.contactFlags2, kHanging2);
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(axis, v3(c.end[0] - c.start[0], c.end[1] - c.start[1], c.end[2] - c.start[2]));
        EXPECT_EQ(motion, v3(0, 0, 0));
    }
}

TEST(RkmLedgeSweep, TheNearestPointIsHeldAtTheEdgesEnds) {
    // A ledge top at −400 shaped as a trapezoid: front edge from (−200, ·,
    // 60) to (200, ·, 60) (edge 0), sides slanting in to (±100, ·, 400).
    // From (±220, 0, −20) the end lies outside the front edge only (the
    // right side's outward normal is (340, 100)/354, and (20, −80) from its
    // corner gives 6800 − 8000 < 0), so the front edge alone is tried, and
    // its nearest point to q = (±220, −130, −19) is held at its end (t =
    // 420·400 ≥ 400²) or its start (t = −20·400 ≤ 0): (±200, −400, 60).
    // P = (±220, −370, 70) lies 22 outside the side, within the walk.
    // dx = ±20, dz = −79, d² = 6641, n = 81: x = ±(200 + 780 / 81) = ±209,
    // z = 59 − 3081 / 81 = 59 − 38 = 21; yaw atan2(∓20, 79) = ∓161.64 →
    // ∓162.
    for (const int side : {1, -1}) {
        SCOPED_TRACE(side);
        RkCollisionWriter w;
        w.addPolygon({w.addVertex(-200, -400, 60), w.addVertex(200, -400, 60), w.addVertex(100, -400, 400),
                      w.addVertex(-100, -400, 400)},
                     w.addSurface(kLedgeCode), {0, -0x4000, 0});
        Stage stage(finish(w));
        const Vec16 start = v3(220 * side, 0, -20);
        Body b = hanger(start);
        const SweepLimits lim = limitsOf(kLimitLedge);
        const SweepRequest r = stage.tick(b, w3(0, 0, 0), &lim);
        expectOutcome(b, r, start, {v3(209 * side, -30, 21), -162 * side, {}});
    }
}

TEST(RkmLedgeSweep, WithoutGravityTheBodyIsPlacedButItsFlagsStay) {
    // The plain catch with contactFlags2 0x200: placed and turned, flags
    // untouched.
    RkCollisionWriter w;
    addBlock(w, w.addSurface(kLedgeCode), -400, {-200, 200, 60, 400});
    Stage stage(finish(w));
    Body b = hanger(v3(220, 0, 0));
    b.contactFlags2 = 0x200;
    const SweepLimits lim = limitsOf(kLimitLedge);
    const SweepRequest r = stage.tick(b, {}, &lim);
    EXPECT_EQ(r.moved, w3(-8, -30, 22));
    EXPECT_EQ(b.angles[1], -213);
    EXPECT_EQ(b.velocity, v3(0, 0, 0));
    EXPECT_EQ(b.contactFlags, kHangCleared);
    EXPECT_EQ(b.contactFlags2, 0x200u);
}

TEST(RkmLedgeSweep, OnlyAnOpenEdgeIsALedge) {
    // The plain catch (ledge top at −400, front edge z = 60, body from the
    // origin: edge point (0, −400, 60), end (0, −30, 20)) with a second
    // floor before the front edge, over x ±200 from z = −100 to `z1` at
    // height `y`. The edge is open unless the point 3 beyond it, (0, −400,
    // 57), lies inside a floor of flag 0x1 whose plane is within 40 of it.
    // The second floor is no candidate of its own: the end lies inside its
    // edges, and at −440 or −441 its plane is 70 or more from P.
    struct Case {
        const char* name;
        std::uint32_t code;
        int y, z1;
        bool caught;
    };
    const Case cases[] = {
        {"the floor goes on past the edge", kLedgeCode, -400, 60, false},
        {"a floor of another kind", 0, -400, 60, true},
        {"a floor reaching the point 3 beyond", kLedgeCode, -400, 57, false},
        {"a floor stopping 4 short of the edge", kLedgeCode, -400, 56, true},
        {"a floor 40 above the edge", kLedgeCode, -440, 60, false},
        {"a floor 41 above the edge", kLedgeCode, -441, 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkCollisionWriter w;
        const auto ledge = w.addSurface(kLedgeCode);
        addBlock(w, ledge, -400, {-200, 200, 60, 400});
        addTop(w, c.code == kLedgeCode ? ledge : w.addSurface(c.code), c.y, {-200, 200, -100, c.z1});
        Stage stage(finish(w));
        Body b = hanger(v3(0, 0, 0));
        const SweepLimits lim = limitsOf(kLimitLedge);
        const SweepRequest r = stage.tick(b, w3(0, 0, 0), &lim);
        if (c.caught)
            expectOutcome(b, r, v3(0, 0, 0), {v3(0, -30, 20), 0, {}});
        else
            expectOutcome(b, r, v3(0, 0, 0), {std::nullopt, 0, w3(0, 0, 0)});
    }
}

// The slot of the list that holds polygon `index` of the writer, or −1.
int slotOf(const Stage& stage, const RkCollisionWriter& w, std::size_t index) {
    const std::uint8_t* record = stage.view.block + w.polygonOffset(index);
    for (int s = 0; s < stage.record.polygonCount; ++s)
        if (stage.list.slots[static_cast<std::size_t>(s)].polygon == record)
            return s;
    return -1;
}

TEST(RkmLedgeSweep, TheNearestOpenEdgeWithinReachWins) {
    // Ledge tops at −400 (lone floors; only a top takes part in a catch),
    // the body from the origin (q = (0, −130, 1), P = (0, −370, 90)).
    //  - A near top x −200..−10 from z 60: its front edge ends at (−10, −400,
    //    60) (t = 200·190 ≥ 190²); so does its side x = −10, which the end
    //    lies 10 outside of (t = −59·340 ≤ 0): d² = 100 + 3481 = 3581.
    //  - A far top x 10..200 from z 80: its corner (10, −400, 80),
    //    d² = 100 + 6241 = 6341, within reach (7921) but farther.
    //  The near corner wins: dx = 10, dz = −59, n = 60: x = −10 + 390 / 60
    //  = −4, z = 59 − 2301 / 60 = 59 − 38 = 21; yaw atan2(−10, 59) =
    //  −109.45 → −109. Mirrored (near on the right): (4, −30, 21), yaw 109.
    //  The gathering lists the right top first, so the winner is listed
    //  last in one row and first in the other.
    //  - The far top alone: dx = −10, dz = −79, n = 80: x = 10 − 390 / 80
    //    = 6, z = 79 − 3081 / 80 = 79 − 38 = 41; yaw atan2(10, 79) = 82.07
    //    → 82.
    //  - A lone front edge at z = 90: dz = −89, d² = 7921, just within
    //    reach: z = 89 − 39 = 50. At z = 91 (d² = 8100) no catch.
    //  - The end on the front line (z = 60, from the start (0, 0, 60)):
    //    the edge is tried (the end outside of or on it); q = (0, ·, 61)
    //    lies past it: dz = 1, n = 1, z = 59 + 39 = 98, yaw atan2(0, −1) =
    //    2048. One unit inside it (z = 61) no edge is tried.
    struct Case {
        const char* name;
        std::vector<Rect> tops;
        Vec16 start;
        Outcome outcome;
        bool winnerFirst;  // with two tops: the winner (the first written) listed first
    };
    const Rect nearLeft = {-200, -10, 60, 400}, farRight = {10, 200, 80, 400};
    const Rect nearRight = {10, 200, 60, 400}, farLeft = {-200, -10, 80, 400};
    const Case cases[] = {
        {"nearer listed last", {nearLeft, farRight}, v3(0, 0, 0), {v3(-4, -30, 21), -109, {}}, false},
        {"nearer listed first", {nearRight, farLeft}, v3(0, 0, 0), {v3(4, -30, 21), 109, {}}, true},
        {"the farther alone", {farRight}, v3(0, 0, 0), {v3(6, -30, 41), 82, {}}, false},
        {"89 units away", {{-200, 200, 90, 400}}, v3(0, 0, 0), {v3(0, -30, 50), 0, {}}, false},
        {"90 units away", {{-200, 200, 91, 400}}, v3(0, 0, 0), {std::nullopt, 0, w3(0, 0, 0)}, false},
        {"end on the edge line", {{-200, 200, 60, 400}}, v3(0, 0, 60), {v3(0, -30, 98), 2048, {}}, false},
        {"end a unit inside the edge",
         {{-200, 200, 60, 400}},
         v3(0, 0, 61),
         {std::nullopt, 0, w3(0, 0, 0)},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkCollisionWriter w;
        const auto ledge = w.addSurface(kLedgeCode);
        for (const Rect& t : c.tops)
            addTop(w, ledge, -400, t);
        Stage stage(finish(w));
        Body b = hanger(c.start);
        const SweepLimits lim = limitsOf(kLimitLedge);
        const SweepRequest r = stage.tick(b, w3(0, 0, 0), &lim);
        expectOutcome(b, r, c.start, c.outcome);
        if (c.tops.size() == 2) {
            const int winner = slotOf(stage, w, 0), other = slotOf(stage, w, 1);
            EXPECT_GT(winner, 0);
            EXPECT_GT(other, 0);
            EXPECT_EQ(winner < other, c.winnerFirst);
        }
    }
}

TEST(RkmLedgeSweep, AnEdgeTooFarOutsideTheReachPointEndsThatTopsWalk) {
    // A ledge top at −400 over x ±200, z 60..400, from (x, 0, 0): P = (x,
    // −370, 90) lies x − 200 outside the side edge x = 200; more than
    // 30 + 10 = 40 stops the walk of that top's edges there.
    //  - Side edge first, x = 240 (40 out): the side from (200, ·, 400) to
    //    (200, ·, 60) gives t ≥ |e|², its end (200, −400, 60); the front edge
    //    then gives its start, the same point. dx = 40, dz = −59, d² = 5081,
    //    n = 71: x = 200 + 1560 / 71 = 221, z = 59 − 2301 / 71 = 59 − 32 =
    //    27; yaw atan2(−40, 59) = −388.39 → −388.
    //  - Side edge first, x = 241: the walk stops at the side, before the
    //    front edge: no catch.
    //  - Front edge first, x = 241: the front edge is tried before the side
    //    stops the walk: (200, −400, 60), dx = 41, d² = 5162, n = 72:
    //    x = 200 + 1599 / 72 = 222, z = 59 − 2301 / 72 = 59 − 31 = 28; yaw
    //    atan2(−41, 59) = −395.90 → −396.
    struct Case {
        const char* name;
        Order order;
        int x;
        Outcome outcome;
    };
    const Case cases[] = {
        {"side first, 40 outside", Order::SideFirst, 240, {v3(221, -30, 27), -388, {}}},
        {"side first, 41 outside", Order::SideFirst, 241, {std::nullopt, 0, w3(0, 0, 0)}},
        {"front first, 41 outside", Order::FrontFirst, 241, {v3(222, -30, 28), -396, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkCollisionWriter w;
        addTop(w, w.addSurface(kLedgeCode), -400, {-200, 200, 60, 400}, c.order);
        Stage stage(finish(w));
        const Vec16 start = v3(c.x, 0, 0);
        Body b = hanger(start);
        const SweepLimits lim = limitsOf(kLimitLedge);
        const SweepRequest r = stage.tick(b, w3(0, 0, 0), &lim);
        expectOutcome(b, r, start, c.outcome);
    }
}

TEST(RkmLedgeSweep, ACatchWithinThreeUnitsOfTheStartKeepsTheStart) {
    // The plain ledge (top −400, front z = 60). From an end (0, y, z) with
    // z < 59 and y − 370 on the top's plane: q = (0, ·, z + 1), dz = z − 59,
    // n = 59 − z, and the catch puts the end at (0, −30, 59 − 39) =
    // (0, −30, 20). The move from the start is then end − start; when its
    // squared length is at most 9 the end stays at the start: no move, but
    // the body hangs (turned, stopped, flagged).
    struct Case {
        const char* name;
        Vec16 start;
        int stepZ;
        Vec32 moved;
    };
    const Case cases[] = {
        {"3 units", v3(0, -30, 23), 0, w3(0, 0, 0)},
        {"4 units", v3(0, -30, 24), 0, w3(0, 0, -4)},
        {"(0, 2, −2): 8", v3(0, -32, 22), 0, w3(0, 0, 0)},
        {"(0, 2, −3): 13", v3(0, -32, 23), 0, w3(0, 2, -3)},
        // The motion takes the end to (0, −30, 32), 12 from the catch; the
        // start is 2 from it: the body stays where the tick began.
        {"measured from the start, not the motion's end", v3(0, -30, 22), 10, w3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkCollisionWriter w;
        addBlock(w, w.addSurface(kLedgeCode), -400, {-200, 200, 60, 400});
        Stage stage(finish(w));
        Body b = hanger(c.start);
        const SweepLimits lim = limitsOf(kLimitLedge);
        const SweepRequest r = stage.tick(b, w3(0, 0, c.stepZ), &lim);
        EXPECT_EQ(r.moved, c.moved);
        EXPECT_EQ(b.velocity, v3(0, 0, 0));
        EXPECT_EQ(b.angles[1], 0);
        EXPECT_EQ(b.contactFlags2 & kHanging2, kHanging2);
    }
}

TEST(RkmLedgeSweep, TheTargetModeCarriesThePushesInTheStoredOffset) {
    // A ledge top at −400 with its front edge at z = 90. Each tick a body
    // starts afresh at the origin with a pending push of (0, 0, −20) and no
    // step: the push joins the step, so the motion ends at (0, 0, −20).
    // With 0x400000 and a target (mode 0x10) the stored offset gains the
    // push; the search starts from the end less the offset and the catch
    // puts the offset back on. Without it the offset is 0.
    //  1. Mode 0x10: offset (0, 0, −20), search end (0, 0, 0): q = (0, ·, 1),
    //     dz = −89 (d² = 7921, within reach): (0, −30, 50) + offset =
    //     (0, −30, 30).
    //  2. Again: offset (0, 0, −40), search end (0, 0, 20): dz = −69, the
    //     same (0, −30, 50), + offset = (0, −30, 10).
    //  3. Another character (type 0, reach 345) from (0, −30, 0): its own
    //     offset (0, 0, −20), search end (0, −30, 0), P 25 below the top:
    //     (0, 100 + 345 − 400 − 100, 50) − 20 = (0, −55, 30); Lepo's stays.
    //  4. Lepo without the target: offset 0, no push: (0, −30, 50).
    //  5. Without mode 0x10 but with the push: offset 0, search end (0, 0,
    //     −20): dz = −109 (d² = 11881) is out of reach, no catch.
    RkCollisionWriter w;
    addTop(w, w.addSurface(kLedgeCode), -400, {-200, 200, 90, 400});
    Stage stage(finish(w));
    const SweepLimits target = limitsOf(kLimitLedge | kLimitTarget);
    struct Tick {
        const char* name;
        std::uint16_t typeWord;
        Vec16 start;
        int targetValid, pushZ;
        Outcome outcome;
        Vec16 lepoOffset, otherOffset;
    };
    const Tick ticks[] = {
        {"1", 2, v3(0, 0, 0), 1, -20, {v3(0, -30, 30), 0, {}}, v3(0, 0, -20), v3(0, 0, 0)},
        {"2", 2, v3(0, 0, 0), 1, -20, {v3(0, -30, 10), 0, {}}, v3(0, 0, -40), v3(0, 0, 0)},
        {"3", 0, v3(0, -30, 0), 1, -20, {v3(0, -55, 30), 0, {}}, v3(0, 0, -40), v3(0, 0, -20)},
        {"4", 2, v3(0, 0, 0), 0, 0, {v3(0, -30, 50), 0, {}}, v3(0, 0, 0), v3(0, 0, -20)},
        {"5", 2, v3(0, 0, 0), 0, -20, {std::nullopt, 0, w3(0, 0, -20)}, v3(0, 0, 0), v3(0, 0, -20)},
    };
    for (const Tick& t : ticks) {
        SCOPED_TRACE(t.name);
        Body b = hanger(t.start, 0, t.typeWord);
        b.targetValid = t.targetValid;
        b.push = v3(0, 0, t.pushZ);
        const SweepRequest r = stage.tick(b, w3(0, 0, 0), &target);
        expectOutcome(b, r, t.start, t.outcome);
        EXPECT_EQ(stage.list.ledgeOffsets[0], t.lepoOffset);
        EXPECT_EQ(stage.list.ledgeOffsets[1], t.otherOffset);
    }
}

TEST(RkmLedgeSweep, ACeilingOverTheReachPointAbandonsTheCatch) {
    // The plain catch (P = (0, −370, 90), end (0, −30, 20)) under a ceiling
    // facing down at height y over x −200..x1, z −100..200. It abandons the
    // catch when P lies 0 to 100 + 50 below its plane (y from −370 to
    // −520) and P moved onto it lies at most 2 outside its edges (x1 ≥ −2).
    // Abandoned, the body moves as asked: (0, 0, 5).
    struct Case {
        const char* name;
        int y, x1;
        bool caught;
    };
    const Case cases[] = {
        {"20 over the ledge", -420, 200, false},  {"150 over P", -520, 200, false},
        {"151 over P", -521, 200, true},          {"level with P", -370, 200, false},
        {"a unit under P", -369, 200, true},      {"P 2 outside its edge", -420, -2, false},
        {"P 3 outside its edge", -420, -3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkCollisionWriter w;
        addBlock(w, w.addSurface(kLedgeCode), -400, {-200, 200, 60, 400});
        addCeiling(w, w.addSurface(0), c.y, {-200, c.x1, -100, 200});
        Stage stage(finish(w));
        Body b = hanger(v3(0, 0, -5));
        const SweepLimits lim = limitsOf(kLimitLedge);
        const SweepRequest r = stage.tick(b, w3(0, 0, 5), &lim);
        if (c.caught) {
            expectOutcome(b, r, v3(0, 0, -5), {v3(0, -30, 20), 0, {}});
        } else {
            expectOutcome(b, r, v3(0, 0, -5), {std::nullopt, 0, w3(0, 0, 5)});
            EXPECT_EQ(b.velocity, v3(0, 0, 80));
            EXPECT_EQ(b.contactFlags, kHangCleared);
        }
    }
}

TEST(RkmLedgeSweep, TheHangAllowanceRaisesTheReferencePointAlongASlopedEdge) {
    // A ledge top rising toward +x: front edge from A = (−200, −350, 60) to
    // (200, −450, 60), back at z = 400, normal (−3974, −15895, 0) (a floor:
    // ny < −11999), front edge normal (0, 0, −1). The reference point q is
    // the end less the box centre turned, its y raised by the allowance:
    // 100 + 30, and 100 more for Vork (type 3). The edge climbs, so the
    // raised q projects farther along it: e = (400, −100, 0), |e|² =
    // 170,000, t = (q − A)·e = 80,000 − 100·(q.y + 350).
    //  - Lepo from the origin: P = (0, −370, 90) lies 30 above the plane
    //    (−476,900 >> 14); q = (0, −130, 1), t = 58,000: the point (−200 +
    //    136, −350 − 34, 60) = (−64, −384, 60); dx = 64, dz = −59, d² =
    //    7577, n = 87: x = −64 + 2496 / 87 = −36, z = 59 − 2301 / 87 = 33,
    //    y = 100 + 370 − 384 − 100 = −14; yaw atan2(−64, 59) = −538.49.
    //  - Vork from (0, −25, 0) (reach 345: P the same): q = (0, −255, 1),
    //    t = 70,500: (−35, −391, 60); dx = 35, d² = 4706, n = 69: x = −35 +
    //    19 = −16, z = 59 − 33 = 26, y = 100 + 345 − 391 − 100 = −46; yaw
    //    atan2(−35, 59) = −349.04.
    //  - Another body (type 0) from there: q = (0, −155, 1), t = 60,500:
    //    (−58, −385, 60); dx = 58, d² = 6845, n = 83: x = −58 + 27 = −31,
    //    z = 59 − 27 = 32, y = −40; yaw atan2(−58, 59) = −506.43.
    struct Case {
        const char* name;
        std::uint16_t typeWord;
        Vec16 start;
        Outcome outcome;
    };
    const Case cases[] = {
        {"Lepo", 2, v3(0, 0, 0), {v3(-36, -14, 33), -538, {}}},
        {"Vork", 3, v3(0, -25, 0), {v3(-16, -46, 26), -349, {}}},
        {"another body", 0, v3(0, -25, 0), {v3(-31, -40, 32), -506, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkCollisionWriter w;
        w.addPolygon({w.addVertex(-200, -350, 60), w.addVertex(200, -450, 60), w.addVertex(200, -450, 400),
                      w.addVertex(-200, -350, 400)},
                     w.addSurface(kLedgeCode), {-3974, -15895, 0});
        Stage stage(finish(w));
        Body b = hanger(c.start, 0, c.typeWord);
        const SweepLimits lim = limitsOf(kLimitLedge);
        const SweepRequest r = stage.tick(b, w3(0, 0, 0), &lim);
        expectOutcome(b, r, c.start, c.outcome);
    }
}

TEST(RkmLedgeSweep, TheTopOfALedgeBoxBodyMetInTheSweepServesWhenNoPolygonDoes) {
    // A box body of half (200, 50, 170) around (0, −350, 230): its top face
    // is the plain ledge's top (−400, x ±200, z 60..400), 30 above P. The
    // sweep gathers it as a candidate (the hanger collides with bodies and
    // its query reaches 650); its face edge toward −z gives (0, −400, 60)
    // and the plain catch (0, −30, 20), and the box's owner becomes the
    // request's primary body. Without moveFlags 0x100000 the box is no
    // ledge. A polygon ledge top at −400 from z = 80 takes the catch first
    // even though the box's edge is nearer: dz = −79, n = 79, z = 79 − 39 =
    // 40, and no primary.
    struct Case {
        const char* name;
        std::uint32_t moveFlags;
        bool polygonLedge;
        Outcome outcome;
        bool primary;
    };
    const Case cases[] = {
        {"a ledge box", 0x100000, false, {v3(0, -30, 20), 0, {}}, true},
        {"a box of another kind", 0, false, {std::nullopt, 0, w3(0, 0, 0)}, false},
        {"a polygon ledge first", 0x100000, true, {v3(0, -30, 40), 0, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkCollisionWriter w = tn::test::rkBoxRoom(2000);
        if (c.polygonLedge) {
            addTop(w, w.addSurface(kLedgeCode), -400, {-200, 200, 80, 400});
            w.buildOctree(1, 3);
        }
        Stage stage(w);
        Body box = shapedBody(test::kBoxKind, v3(0, -350, 230), 200, 50, 170);
        box.moveFlags = c.moveFlags;
        stage.setSolid({&box});
        Body b = hanger(v3(0, 0, 0));
        b.kindFlags |= test::kWithBodies;
        const SweepLimits lim = limitsOf(kLimitLedge);
        const SweepRequest r = stage.tick(b, w3(0, 0, 0), &lim);
        expectOutcome(b, r, v3(0, 0, 0), c.outcome);
        EXPECT_EQ(r.primary, c.primary ? &box : nullptr);
    }
}

}  // namespace
}  // namespace tn::game::rkm::ledge_sweep
