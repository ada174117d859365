// Rules of the contact solver run through whole sweeps: the bouncy floor
// slide, slippery surfaces, the carry of a current, the wall drop, the
// partner made primary, a platform's ground surface, the partner shares
// held at the 16-bit limits, and the wedge in a corner of three faces.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "game/rk/rkm/stage.h"

namespace tn::game::rkm::solver_rules {
namespace {

using test::kBoxKind;
using test::kNoGravity2;
using test::kSphereKind;
using test::kWithBodies;
using test::shapedBody;
using test::Stage;
using test::v3;
using tn::test::RkCollisionWriter;

constexpr std::uint32_t kBouncy = 0x800;        // collideFlags
constexpr std::uint32_t kSlippery = 0x40;       // surface code
constexpr std::uint32_t kSlipEvent = 0x40;      // moveEvents and resultFlags
constexpr std::uint32_t kInstant = 0x20000;     // limitFlags2: the step followed at once
constexpr std::uint32_t kWallDrop = 0x8000;     // limitFlags: also no gravity
constexpr std::uint32_t kCurrent = 0x10000000;  // limitFlags
constexpr std::uint32_t kPlatformKind = 0x8;
constexpr std::uint32_t kCarried = 0x40000000;

Vec32 w3(int x, int y, int z) {
    return {x, y, z};
}

Vec16 times16(Vec16 m) {
    return v3(m[0] * 16, m[1] * 16, m[2] * 16);
}

// One sweep with a drift, the body then moved by the displacement.
SweepRequest tickWithDrift(Stage& stage, Body& body, Vec32 step, const SweepLimits* limits, Vec16 drift) {
    SweepRequest r;
    r.step = step;
    r.drift = drift;
    sweep(body, r, limits, stage.record, stage.ctx);
    for (std::size_t a = 0; a < 3; ++a)
        body.position[a] = trunc16(body.position[a] + std::int64_t{r.moved[a]});
    return r;
}

using test::oneFace;

// A steep slope (normal (0.8, −0.6, 0): it faces +x and up, ny = −9830 lies
// between the floor limit −11000 and −1000) through the origin, and a
// sphere of radius 50 touching it from +x, at (40, −30, 0).
constexpr std::array<std::int16_t, 3> kSteep = {13107, -9830, 0};
RkCollisionWriter steepSlope(std::uint32_t code = 0) {
    return oneFace(kSteep, {0, 0, 0}, {600, 800, 0}, {0, 0, 1000}, code);
}
// An upright wall facing +x through the origin.
RkCollisionWriter uprightWall(std::uint32_t code = 0) {
    return oneFace({16384, 0, 0}, {0, 0, 0}, {0, 1000, 0}, {0, 0, 1000}, code);
}

// The bouncy floor slide (collideFlags 0x800). A sphere of radius 50 resting on the floor of a
// room (y = 400), rolling 64 a tick along x with no limits (no response: the
// step only steers the slide). Gravity adds 10; the floor, met at once,
// takes its normal part (0, 10, 0): v = (64, 0, 0), and b = n·v >> 14 = 0.
// The friction f is the floor's first word (speed 4096) plus gripB; v loses
// (f × v + 2048) >> 12; then ((s − v (s·v)/|v|²) × 220 + 2048) >> 12 is
// added per component, the step's part across the motion:
// - f 1024: 64 − (65536 + 2048) >> 12 = 64 − 16 = 48; s = (0, 0, 40) lies
//   across: z gets (8800 + 2048) >> 12 = 2 → (48, 0, 2);
// - f 0: v stays 64; s = (0, 0, −300): (−66000 + 2048) >> 12 = −16 (−15.6
//   down) → (64, 0, −16);
// - f 4096: 64 − (262144 + 2048) >> 12 = 0; |v|² taken as 1, s·v = 0: z 2;
// - f 0, s = (30, 0, 0) along the motion: s·v = 1920, 64 × 1920 / 4096 =
//   30, nothing across → (64, 0, 0);
// - f 0, s = (32, 0, 40): s·v = 2048, along 32, across (0, 0, 40) →
//   (64, 0, 2);
// - gripB 1024 on a floor word of 0: f 1024 as above;
// - f 0, s = (40000000, 0, 40): s·v = 64 × 40000000 = 2560000000, past 2^31
//   (the game's 32-bit sum wrapped to −1734967296); along 64 × 2560000000 /
//   4096 = 40000000, across (0, 0, 40) → (64, 0, 2). With the wrapped sum
//   the part along came out as −27108864, x gained (67108864 × 220 + 2048)
//   >> 12 = 3604480, and the motion held along its direction, (32767, 0,
//   0), ran into the wall at x = 400.
// The plain slide with f 1024 and s = (0, 0, 40) for comparison: v + (ss −
// v) × f / 4096 rounded away from zero = (64 − 16, 0, 0 + 10) = (48, 0, 10).
// The motion is then taken whole along the floor.
TEST(RkmSolverRules, BouncyFloorSlideAddsTheStepsPartAcrossTheMotion) {
    struct Case {
        const char* name;
        std::uint32_t collide;
        std::uint16_t word;
        std::int16_t gripB;
        Vec32 step;
        Vec16 motion;
    };
    const Case cases[] = {
        {"friction 1024, step across", kBouncy, 1024, 0, w3(0, 0, 40), v3(48, 0, 2)},
        {"no friction, step across and back", kBouncy, 0, 0, w3(0, 0, -300), v3(64, 0, -16)},
        {"friction 4096: no motion left", kBouncy, 4096, 0, w3(0, 0, 40), v3(0, 0, 2)},
        {"step along the motion: nothing across", kBouncy, 0, 0, w3(30, 0, 0), v3(64, 0, 0)},
        {"step along and across", kBouncy, 0, 0, w3(32, 0, 40), v3(64, 0, 2)},
        {"gripB joins the friction", kBouncy, 0, 1024, w3(0, 0, 40), v3(48, 0, 2)},
        {"s·v past 2^31", kBouncy, 0, 0, w3(40000000, 0, 40), v3(64, 0, 2)},
        {"the plain slide", 0, 1024, 0, w3(0, 0, 40), v3(48, 0, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto room = tn::test::rkBoxRoom(400);
        room.surfaces[0].words[0] = c.word;
        Stage stage(room);
        Body b = shapedBody(kSphereKind, v3(0, 350, 0), 50, 50, 50);
        b.collideFlags = c.collide;
        b.gripB = c.gripB;
        b.velocity = v3(64 * 16, 0, 0);
        const SweepRequest r = stage.tick(b, c.step);
        EXPECT_EQ(r.moved, w3(c.motion[0], c.motion[1], c.motion[2]));
        EXPECT_EQ(b.velocity, times16(c.motion));
        EXPECT_TRUE(b.contactFlags & 0x2);
    }
}

// The bouncy slide past 16 bits. A sphere of radius 25 at (−1000, −1000, 0),
// 30 above a slope with normal (9830, −13107, 0) (0.6, −0.8: it faces +x
// and up), asks for (32767, −32767, z) at once with a drift of 32767 down:
// the step becomes s = (32767, 0, z), the motion's y the drift, and with the
// fall of 10 the motion (32767, 32777, z) is held along its direction.
// - Along x: (32767 × 32767 / 32777 = 32757, 32767, 0). On the slope (no
//   friction): n·m = 322001310 − 429477069 = −107475759, >> 14 = −6560;
//   its part along the normal (rounded away from zero) (−3936, 5248, 0);
//   the slide (36693, 27519, 0) is held: (32767, 27519 × 32767 / 36693 =
//   24574, 0). Bouncy: b = (n·v) >> 14 = 8192 >> 14 = 0, f = 0: v =
//   (32767, 24574, 0). |v|² = 1677557765, s·v = 1073676289; along the
//   motion v (s·v) / |v|² = (20971, 15727, 0); across (11796, −15727, 0),
//   × 220 + 2048 >> 12 = (634, −845, 0): (33401, 23729, 0), past 16 bits on
//   x. Held along its direction: (32767, 23729 × 32767 / 33401 = 23278, 0).
//   Cut to 16 bits as the game stores it, x became −32135 and the ball went
//   back up the slope.
// - Along x and z, z = 32767: the motion held is (32757, 32767, 32757);
//   n·m and the normal part as above (nz = 0), the slide (36693, 27519,
//   32757) held: (32767, 24574, 32757 × 32767 / 36693 = 29252); b = 0 again.
//   |v|² = 1073676289 + 603881476 + 855679504 = 2533237269, past 2^31 (the
//   game's 32-bit sum wrapped to −1761730027); s·v = 32767 × (32767 +
//   29252) = 2032176573 fits. Along the motion (26285, 19713, 23466); across
//   (6482, −19713, 9301), × 220 + 2048 >> 12 = (348, −1059, 500): (33115,
//   23515, 29752), held: (32767, 23515 × 32767 / 33115 = 23267, 29752 ×
//   32767 / 33115 = 29439). With the wrapped |v|² the part along the motion
//   came out backwards, (−37797, −28346, −33742), and the slide (32767,
//   23390, 29421).
TEST(RkmSolverRules, BouncySlidePastSixteenBitsIsHeldAlongItsDirection) {
    struct Case {
        const char* name;
        std::int16_t stepZ;
        Vec16 held;   // the motion on the first pass
        Vec16 slide;  // the motion on the second pass, after the slope
    };
    const Case cases[] = {
        {"along x", 0, v3(32757, 32767, 0), v3(32767, 23278, 0)},
        {"along x and z: |v|² past 2^31", 32767, v3(32757, 32767, 32757), v3(32767, 23267, 29439)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The slope's plane 30 below the centre along its normal, at
        // (−1018, −976, 0); it runs along (0.8, 0.6, 0) and z.
        Stage stage(oneFace({9830, -13107, 0}, {-1018, -976, 0}, {800, 600, 0}, {0, 0, 1000}));
        Body b = shapedBody(kSphereKind, v3(-1000, -1000, 0), 25, 25, 25);
        b.collideFlags = kBouncy;
        SweepLimits lim;
        lim.speed = 4096;
        lim.limitFlags2 = kInstant;
        std::vector<Vec16> motions;
        stage.ctx.passObserver = [&motions](const Sweep& sw) { motions.push_back(sw.motion); };
        const SweepRequest r = tickWithDrift(stage, b, {32767, -32767, c.stepZ}, &lim, v3(0, 32767, 0));
        // Each contact pass is seen at its start and end: the third sight is
        // the second pass's start, after the slope.
        ASSERT_GE(motions.size(), 3u);
        EXPECT_EQ(motions[0], c.held);
        EXPECT_EQ(motions[2], c.slide);
        EXPECT_GT(r.moved[0], 0);
    }
}

// A surface of code 0x40 makes a floor or a steep slope slippery: the slip
// event (moveEvents and resultFlags 0x40) when the body has contact 0x20 or
// 0x400, or when its initial motion went with the requested step and the
// motion after the contact goes against it. No limits: the step steers only
// the floor's slide (friction 0 here, the surface's first word).
// Floor (a room's, y = 400; a sphere of radius 50 resting on it), initial
// motion (−10, 30, 0), 40 with the fall (not past 50: not falling); the
// floor takes (0, 40, 0), the slide keeps (−10, 0, 0):
// - s = (1, 20, 0): initial·s = 590 ≥ 0, now −10 < 0: slips;
// - s = (1, 0, 0): initial·s = −10, already against: no slip;
// - s = (0, 20, 0): now 0, not against: no slip;
// - on ground (contact 0x1) at rest: 0x400 set before the move: slips;
// - falling 60, 70 with the fall: 0x20: slips.
// Steep slope (kSteep, a sphere of radius 50 touching it), initial motion
// (−40, 0, 0), (−40, 10, 0) with the fall: n·m = −622580 >> 14 = −38, the
// normal part (−31, 23, 0) (rounded away from zero), the slide (−9, −13, 0):
// - s = (−1, 4, 0): initial·s = 40, now 9 − 52 = −43: slips;
// - s = (−1, 0, 0): now 9: no slip;
// - on ground: slips.
// An upright wall (ny = 0, not below −1000) never slips.
TEST(RkmSolverRules, SlipperySurfacesRaiseTheSlipEvent) {
    enum class Scene { Floor, Slope, Wall };
    struct Case {
        const char* name;
        Scene scene;
        std::uint32_t code;
        std::uint32_t contact;
        Vec16 initial;
        Vec32 step;
        bool slips;
    };
    const Case cases[] = {
        {"floor: turned against the step", Scene::Floor, kSlippery, 0, v3(-10, 30, 0), w3(1, 20, 0), true},
        {"floor: against it from the start", Scene::Floor, kSlippery, 0, v3(-10, 30, 0), w3(1, 0, 0), false},
        {"floor: across the step", Scene::Floor, kSlippery, 0, v3(-10, 30, 0), w3(0, 20, 0), false},
        {"floor: not slippery", Scene::Floor, 0, 0, v3(-10, 30, 0), w3(1, 20, 0), false},
        {"floor: on ground", Scene::Floor, kSlippery, 0x1, v3(0, 0, 0), w3(0, 0, 0), true},
        {"floor: falling", Scene::Floor, kSlippery, 0, v3(0, 60, 0), w3(0, 0, 0), true},
        {"slope: turned against the step", Scene::Slope, kSlippery, 0, v3(-40, 0, 0), w3(-1, 4, 0), true},
        {"slope: still with the step", Scene::Slope, kSlippery, 0, v3(-40, 0, 0), w3(-1, 0, 0), false},
        {"slope: not slippery", Scene::Slope, 0, 0, v3(-40, 0, 0), w3(-1, 4, 0), false},
        {"slope: on ground", Scene::Slope, kSlippery, 0x1, v3(-40, 0, 0), w3(0, 0, 0), true},
        {"upright wall: on ground", Scene::Wall, kSlippery, 0x1, v3(-40, 0, 0), w3(0, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RkCollisionWriter level = c.scene == Scene::Floor   ? tn::test::rkBoxRoom(400, c.code)
                                        : c.scene == Scene::Slope ? steepSlope(c.code)
                                                                  : uprightWall(c.code);
        Stage stage(level);
        const Vec16 at = c.scene == Scene::Floor   ? v3(0, 350, 0)
                         : c.scene == Scene::Slope ? v3(40, -30, 0)
                                                   : v3(50, 0, 0);
        Body b = shapedBody(kSphereKind, at, 50, 50, 50);
        b.contactFlags = c.contact;
        b.velocity = times16(c.initial);
        const SweepRequest r = stage.tick(b, c.step);
        EXPECT_EQ(r.moveEvents & kSlipEvent, c.slips ? kSlipEvent : 0u);
        EXPECT_EQ(b.resultFlags & kSlipEvent, c.slips ? kSlipEvent : 0u);
    }
}

// The carry of a current (limitFlags 0x10000000, factor c): after a contact
// the motion loses (c × k + 2048) >> 12 of its normal part k on x and z, and
// on y (c × max(k.y − 10, 0) + 2048) >> 12 when k.y is positive. A sphere of
// radius 50 resting on a room's floor, attached to a parent and standing on
// a platform (contact 0x8), falls f a tick, f + 10 with gravity: the floor
// takes k = (0, f + 10, 0) and leaves nothing (friction 0). With f = 40 and
// c = 4096 the carry takes (163840 + 2048) >> 12 = 40 more: the motion is
// (0, −40, 0), upward: the body leaves its parent and attachment, and loses
// contact 0x2 and 0x8; with c = 1024, (40960 + 2048) >> 12 = 10: (0, −10,
// 0). A non-zero product marks the body and the request carried
// (0x40000000). Resting (f = 0: k.y = 10) the carry takes nothing: the body
// keeps its parent. Without a factor there is no carry.
TEST(RkmSolverRules, AnUpwardCurrentLiftsTheBodyOffItsParent) {
    struct Case {
        const char* name;
        int fall;
        std::uint16_t factor;
        int movedY;
        bool lifted;
    };
    const Case cases[] = {
        {"full current", 40, 4096, -40, true},
        {"quarter current", 40, 1024, -10, true},
        {"resting: nothing past 10", 0, 4096, 0, false},
        {"no factor", 40, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(tn::test::rkBoxRoom(400));
        Body parent;
        Body b = shapedBody(kSphereKind, v3(0, 350, 0), 50, 50, 50);
        b.parent = &parent;
        b.attachment = &parent.attachmentStore;
        b.contactFlags = 0x8;
        b.currentFactor = c.factor;
        b.velocity = v3(0, c.fall * 16, 0);
        SweepLimits lim;
        lim.speed = 4096;
        lim.limitFlags = kCurrent;
        const SweepRequest r = stage.tick(b, {}, &lim);
        EXPECT_EQ(r.moved, w3(0, c.movedY, 0));
        EXPECT_EQ(b.velocity, v3(0, c.movedY * 16, 0));
        EXPECT_EQ(b.parent == nullptr, c.lifted);
        EXPECT_EQ(b.attachment == nullptr, c.lifted);
        EXPECT_EQ(b.contactFlags & 0xa, c.lifted ? 0u : 0xau);
        EXPECT_EQ(b.contactFlags & kCarried, c.lifted ? kCarried : 0u);
        EXPECT_EQ(r.events & kCarried, c.lifted ? kCarried : 0u);
    }
}

// The wall drop (limitFlags 0x8000, which also takes gravity away): a wall
// facing up a little (−10999 <= ny < 0) that the motion goes into, with the
// step's y not negative, leaves no horizontal motion and a fall of the
// initial y + 5 × frame step: (0, 0 + 10, 0). A sphere of radius 50 moving
// (−40, 0, 0) into the steep slope: dropped, it goes on falling against the
// slope, pass after pass, and keeps that motion (velocity (0, 160, 0)).
// Without the drop (the step asks up, or no limit), the slope's slide: n·m =
// −524280 >> 14 = −32, the normal part (−26, 20, 0) rounded away from zero,
// the slide (−14, −20, 0), leaving the slope. An upright wall (ny = 0) is
// not dropped from: it takes the whole motion.
TEST(RkmSolverRules, WallDropLeavesOnlyAFall) {
    struct Case {
        const char* name;
        bool upright;
        std::uint32_t limitFlags;
        int stepY;
        Vec16 motion;  // at the end
    };
    const Case cases[] = {
        {"dropped", false, kWallDrop, 0, v3(0, 10, 0)},
        {"the step asks up", false, kWallDrop, -1, v3(-14, -20, 0)},
        {"no drop", false, 0, 0, v3(-14, -20, 0)},
        {"upright wall", true, kWallDrop, 0, v3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(c.upright ? uprightWall() : steepSlope());
        Body b = shapedBody(kSphereKind, c.upright ? v3(50, 0, 0) : v3(40, -30, 0), 50, 50, 50);
        b.contactFlags2 = kNoGravity2;
        b.velocity = v3(-40 * 16, 0, 0);
        SweepLimits lim;
        lim.speed = 4096;
        lim.limitFlags = c.limitFlags;
        stage.tick(b, w3(0, c.stepY, 0), &lim);
        EXPECT_EQ(b.velocity, times16(c.motion));
    }
}

// A body stood on that is not a platform: the mover stands (contact 0x2,
// result 0x2), the partner is stood on (result 0x4), landed on faster than
// 20 (contact 0x10), and becomes the request's primary only with its
// collideFlags 0x1. A sphere of radius 30 falls from 50 above a box (top at
// 180): 10, 20 a tick, then 30, of which it moves 20 and lands (30 > 20);
// it rests there, its centre at 150.
TEST(RkmSolverRules, AStoodOnPartnerBecomesPrimaryByItsFlag) {
    for (const std::uint32_t collide : {0x1u, 0u}) {
        SCOPED_TRACE(collide);
        Stage stage(tn::test::rkBoxRoom(1000));
        Body box = shapedBody(kBoxKind, v3(0, 200, 0), 100, 20, 100);
        box.radius = 150;
        box.collideFlags = collide;
        stage.setSolid({&box});
        Body b = shapedBody(kSphereKind | kWithBodies, v3(0, 100, 0), 30, 30, 30);
        SweepRequest r;
        for (int t = 0; t < 6; ++t)
            r = stage.tick(b);
        EXPECT_EQ(b.position, v3(0, 150, 0));
        EXPECT_EQ(r.primary, collide != 0 ? &box : nullptr);
        EXPECT_EQ(b.contactFlags & 0xa, 0x2u);
        EXPECT_TRUE(b.resultFlags & 0x2);
        EXPECT_TRUE(box.resultFlags & 0x4);
        EXPECT_TRUE(box.contactFlags & 0x10);
    }
}

// A platform met as a floor by a body that is not standing gives the body
// the sweep's ground surface. The sweep's ground surface comes from a level
// contact; a contact with a body whose normal is a floor clears it, so the
// rule is met where the partner's normal lies at the floor limit and becomes
// a floor only once normalised. A box platform pitched by 544 (cos 2750,
// sin 3034 in the tables) turns its top face's normal (0, −16384, 0) into
// −4 × (0, 2750, 3034) = (0, −11000, −12136): not below −11000, so the
// sweep keeps its ground surface; its rounded length is 16379 (root of
// 268282496), and normalised it is (0, −11003, −12139): a floor.
// A sphere of radius 30 at (0, 330, 0) falls 45 (35 and the fall); the
// level floor (y = 400, on the level's second surface) is its ground
// polygon, met first at 40 of travel; the pitched top, 40 from the centre
// along its normal, is met nearer (after about 15): the platform becomes the
// primary (contact 0x8, not 0x2) and the body's ground surface the floor's.
// Without the ground polygon the floor is not reached within the platform's
// time and the ground surface stays as it was.
TEST(RkmSolverRules, APlatformAtTheFloorLimitTakesTheSweepsGroundSurface) {
    for (const bool onFloor : {true, false}) {
        SCOPED_TRACE(onFloor);
        RkCollisionWriter w;
        w.addSurface(0);
        const std::uint16_t floorSurface = w.addSurface(0);
        const std::size_t floor = w.addPolygon({w.addVertex(-1000, 400, -1000), w.addVertex(1000, 400, -1000),
                                                w.addVertex(1000, 400, 1000), w.addVertex(-1000, 400, 1000)},
                                               floorSurface, {0, -16384, 0});
        w.centreRoot();
        w.buildOctree(0, 1);
        Stage stage(w);
        Body box = shapedBody(kBoxKind | kPlatformKind, v3(0, 370, 45), 100, 20, 100);
        box.radius = 150;
        box.angles = v3(544, 0, 0);
        stage.setSolid({&box});
        Body b = shapedBody(kSphereKind | kWithBodies, v3(0, 330, 0), 30, 30, 30);
        b.velocity = v3(0, 35 * 16, 0);
        if (onFloor)
            b.groundPolygon = stage.bytes.data() + w.polygonOffset(floor);
        const SweepRequest r = stage.tick(b);
        EXPECT_EQ(r.primary, &box);
        EXPECT_EQ(b.contactFlags & 0xa, 0x8u);
        EXPECT_EQ(b.groundSurface, onFloor ? stage.view.surfaces + kRkSurfaceSize * floorSurface : nullptr);
    }
}

// A moving partner's share, taken from the motion and given back at the end
// of the sweep, is held at the 16-bit limits. No level: bodies only.
// Head-on: a sphere of radius 25 at the origin asks for (−32767, 0, 0) at
// once, toward a box (half 25) at (−100, 0, 0) moving (100, 0, 0) a tick.
// On its +x face (normal (16384, 0, 0)): n·vp = 1638400 > |vp|² = 10000, so
// the share is vp itself; −32767 − 100 is held at −32768 (wrapped, +32669:
// the sphere would leave the face the other way, through the coordinates).
// The face takes the whole motion, and the share given back leaves
// (100, 0, 0): velocity (1600, 0, 0).
// Given back: a sphere of radius 25 resting on a platform box (top y = 0,
// grip 4096) that moves (0, −100, 100) a tick, asks for (0, 0, 32767) at
// once: the motion (0, 10, 32767) loses the share (0, −100, 100): (0, 110,
// 32667); the top takes (0, 110, 0) and the slide follows the step at once:
// (0, 0, 32767). Given back, (0, −100, 32867) is held at (0, −100, 32767)
// (wrapped, z became −32669): velocity (0, −1600, 32767).
TEST(RkmSolverRules, PartnerSharesAreHeldAtTheLimits) {
    struct Case {
        const char* name;
        Vec16 moverAt, boxAt;
        std::uint32_t boxKind;
        Vec16 boxMotion;
        Vec32 step;
        std::uint32_t contactFlags2;
        Vec16 velocity;
    };
    const Case cases[] = {
        {"taken head-on", v3(0, 0, 0), v3(-100, 0, 0), kBoxKind, v3(100, 0, 0), w3(-32767, 0, 0), kNoGravity2,
         v3(1600, 0, 0)},
        {"given back", v3(0, -25, -200), v3(0, 20, -200), kBoxKind | kPlatformKind, v3(0, -100, 100),
         w3(0, 0, 32767), 0, v3(0, -1600, 32767)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(tn::test::rkBoxRoom(100));
        stage.ctx.view = nullptr;
        Body box = shapedBody(c.boxKind, c.boxAt, c.boxKind & kPlatformKind ? 100 : 25,
                              c.boxKind & kPlatformKind ? 20 : 25, c.boxKind & kPlatformKind ? 100 : 25);
        box.radius = 150;
        box.gripA = 4096;
        box.velocity = times16(c.boxMotion);
        stage.setSolid({&box});
        Body b = shapedBody(kSphereKind | kWithBodies, c.moverAt, 25, 25, 25);
        b.contactFlags2 = c.contactFlags2;
        SweepLimits lim;
        lim.speed = 4096;
        lim.limitFlags2 = kInstant;
        const SweepRequest r = stage.tick(b, c.step, &lim);
        EXPECT_EQ(b.velocity, c.velocity);
        EXPECT_LE(r.moved[0], 0);
    }
}

// A groove closed by an overhang: the two steep walls of a groove along z
// (A facing +x and up, normal (14189, −8192, 0); B facing −x and up,
// (−14189, −8192, 0); they meet at y = 300) and, across its end, a face
// leaning over it, E, facing −z and down, (0, 8192, −14189), through
// (·, 300, 200) and (·, 0, 27). A sphere of radius 30 resting at (x, 239,
// 130) touches all three (A and B 30.5 from the centre, E 30.1).
RkCollisionWriter grooveUnderAnOverhang() {
    RkCollisionWriter w;
    const auto s = w.addSurface(0);
    test::addGrooveWalls(w, s, 600);
    w.addPolygon({w.addVertex(-400, 300, 200), w.addVertex(400, 300, 200), w.addVertex(400, 0, 27),
                  w.addVertex(-400, 0, 27)},
                 s, {0, 8192, -14189});
    w.centreRoot();
    w.buildOctree(1, 1);
    return w;
}

// The wedge in a corner of three faces, whichever of the groove's walls is
// met first. The sphere above asks for (0, 0, 20) along the groove (no
// limits: the step steers the floor slide). It falls 10: the first pass
// meets one groove wall, the second the other at a near travel; their
// crease (along z, shallow, the motion falling) stands the sphere, and the
// crease's floor slide follows the step: (0, 0, 20). The third pass meets E
// at once, with both walls remembered. With m = (0, 0, 20): n_E·m = −283780,
// a = −283780 >> 14 = −18, k = (0, −9, 16) (rounded away from zero), and m
// less k = (0, 9, 4) goes into the first remembered wall (·n_A = −73728, and
// n_E·n_A = −67108864 < 0): the crease of E and that wall, c = (n_E × n_i)
// >> 14, takes the motion.
// - A met first (from x = 1; the walls met A, B, E): c = n_E × n_A =
//   (−116236288, −201327721, −116236288) >> 14 = (−7095, −12289, −7095);
//   m·c = −141900 < 0, so the motion runs along −c: halved with |c|² =
//   251698571 three times to 17737 and −31462322, the projection is
//   (3, 6, 3), which goes into B (·n_B = −91719), and the crease turned
//   toward the motion, −c, goes into B too (−c·n_B = −201342443): wedged,
//   the motion 0. Read with c as it comes, c·n_B = +201342443: not wedged;
//   the sphere went on along (3, 6, 3) and was wedged one pass later by the
//   groove's crease (n_B × n_A runs +z, into E), its last normal then the
//   standing one (0, −16384, 0).
// - B met first (from x = −1; B, A, E): c = n_E × n_B = (−116236288,
//   201327721, 116236288) >> 14 = (−7095, 12288, 7094); m·c = 141880 > 0,
//   the motion runs along c: the projection (−4, 6, 3) goes into A (·n_A =
//   −105908), and c·n_A = −201334251: wedged, read either way.
// So read as it comes, the same corner wedges the sphere or not by the
// order of the two normals; the crease turned toward the motion wedges it in
// both. Wedged at E, its normal is the last the solver used (the crease of
// E and a wall is steep, |c_y| normalised about 12690 > 12139: no floor),
// and no pass follows.
TEST(RkmSolverRules, ACornerOfThreeFacesWedgesWhicheverWallIsMetFirst) {
    constexpr Vec16 kA = {14189, -8192, 0}, kB = {-14189, -8192, 0}, kE = {0, 8192, -14189};
    struct Case {
        const char* name;
        int x;
        std::array<Vec16, 3> met;  // the contact normal of each pass, in order
    };
    const Case cases[] = {
        {"A met first", 1, {kA, kB, kE}},
        {"B met first", -1, {kB, kA, kE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage(grooveUnderAnOverhang());
        Body b = shapedBody(kSphereKind, v3(c.x, 239, 130), 30, 30, 30);
        std::vector<Vec16> met;
        int sightings = 0;
        // Each pass is seen at its start and at its end, the contact met.
        stage.ctx.passObserver = [&](const Sweep& sw) {
            if (sightings++ % 2 == 1)
                met.push_back(sw.normal);
        };
        const SweepRequest r = stage.tick(b, w3(0, 0, 20));
        EXPECT_EQ(met, std::vector<Vec16>(c.met.begin(), c.met.end()));
        EXPECT_EQ(sightings, 6);  // no fourth pass
        EXPECT_EQ(r.lastNormalXY, packXY(kE[0], kE[1]));
        EXPECT_EQ(r.lastNormalZ, kE[2]);
        EXPECT_EQ(b.velocity, v3(0, 0, 0));
        EXPECT_TRUE(b.contactFlags & 0x2);  // standing
        EXPECT_TRUE(b.resultFlags & 0x2);
    }
}

}  // namespace
}  // namespace tn::game::rkm::solver_rules
