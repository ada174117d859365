// RkWorld::sweepProbe in a box room: level hits on wall and floor, bodies
// taken by the filter, ties between the level and a body, probes that start
// within reach of a body, the own attachment chain, the ignore list, and the
// body flags put back however the probe ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_body_fixture.h"
#include "support/error_text.h"
#include "support/rk_collision_writer.h"

namespace tn::game {
namespace {

using Normal = std::array<std::int16_t, 3>;

class RkProbeTest : public ::testing::Test {
  protected:
    void SetUp() override { RkBodyRegistry::instance().reset(); }
    void TearDown() override { RkBodyRegistry::instance().reset(); }
};

using test::roomBlock;

std::int16_t s16(int v) {
    return static_cast<std::int16_t>(v);
}

// A listed actor with a body of the given shape; `half` is its box's half
// size on each axis, `radius` its bounding radius.
RkActor& addBody(RkWorld& w, int id, V3 at, std::uint32_t kind, std::array<int, 3> half, int radius) {
    RkActor& a = w.actors.emplace_back();
    a.id = id;
    a.serial = static_cast<std::uint32_t>(id);
    a.present = 1;
    a.kindFlags = kind;
    a.boxLow = {s16(-half[0]), s16(half[1]), s16(-half[2])};
    a.boxHigh = {s16(half[0] - 1), s16(-(half[1] - 1)), s16(half[2] - 1)};
    a.radius = s16(radius);
    a.position = at;
    w.activeCacheOwner = nullptr;
    return a;
}

constexpr std::uint32_t kSphere = 0x10 | 0x100;
constexpr std::uint32_t kBox = 0x40000 | 0x100;
constexpr std::uint32_t kCapsule = 0x1 | 0x100;
const RkBodyFilter kAnyProbed{0x100, 0, 0, 0, 0, 0};

struct ProbeOut {
    RkProbeResult result;
    V3 reached;
    Normal normal;
};

ProbeOut probe(RkWorld& w, V3 d, std::int32_t permission, const RkBodyFilter& filter, bool skipOwn = false,
               std::vector<RkActor*> ignore = {}) {
    ProbeOut out{};
    out.reached = d;
    out.result = w.sweepProbe(w.players[0], {0, 0, 0}, out.reached, 10, permission, filter, skipOwn, ignore,
                              &out.normal);
    return out;
}

void expectReached(const ProbeOut& o, V3 reached, Normal normal) {
    EXPECT_EQ(o.reached.x, reached.x);
    EXPECT_EQ(o.reached.y, reached.y);
    EXPECT_EQ(o.reached.z, reached.z);
    EXPECT_EQ(o.normal, normal);
}

TEST_F(RkProbeTest, LevelWallFloorAndABodyInTheWay) {
    const std::vector<std::uint8_t> block = roomBlock();
    RkWorld w(RkWorld::Blank{});
    w.collision.readTables(block.data(), block.size());

    // The cast meets the plane itself; the radius only widens the polygons.
    ProbeOut wall = probe(w, {500, 0, 0}, 1, kAnyProbed);
    EXPECT_TRUE(wall.result.hit);
    EXPECT_EQ(wall.result.actor, nullptr);
    expectReached(wall, {400, 0, 0}, {-0x4000, 0, 0});

    ProbeOut floor = probe(w, {0, 600, 0}, 1, kAnyProbed);
    EXPECT_TRUE(floor.result.hit);
    expectReached(floor, {0, 400, 0}, {0, -0x4000, 0});

    ProbeOut nothing = probe(w, {100, 0, 100}, 1, kAnyProbed);
    EXPECT_FALSE(nothing.result.hit);
    expectReached(nothing, {100, 0, 100}, {0, 0, 0});

    // A sphere of radius 50 whose centre lies 10 off the line at x = 200:
    // the probe's sphere (radius 10) meets it where sqrt(60² − 10²) remains,
    // x = 200 − 59.16, truncated to 140; the normal there is
    // ((−60, −10, 0) × 0x4000 / 60), truncated.
    RkActor& ball = addBody(w, 5, {200, 10, 0}, kSphere, {50, 50, 50}, 51);
    ProbeOut body = probe(w, {500, 0, 0}, 1, kAnyProbed);
    EXPECT_TRUE(body.result.hit);
    EXPECT_EQ(body.result.actor, &ball);
    expectReached(body, {140, 0, 0}, {-0x4000, -2730, 0});

    // Permission bit 0 clear: bodies are never looked at.
    ProbeOut levelOnly = probe(w, {500, 0, 0}, 0, kAnyProbed);
    EXPECT_EQ(levelOnly.result.actor, nullptr);
    expectReached(levelOnly, {400, 0, 0}, {-0x4000, 0, 0});
}

// A box of half 50 beyond the wall at 400, met by a probe along (500, 0, 0)
// with the margin 10; the wall's squared travel is 400² = 160,000.
// - Not turned: the near face at x − 50 is reached at travel x − 60: 399
//   for a box at 459, 400 at 460 (a tie: the body), 401 at 461 (the wall).
// - Turned, the hit is judged by the square of its travel in the box's own
//   frame, before it is turned back to the world: the turn's 4096-scaled
//   terms and the shifts that round down shorten the turned-back travel, so
//   the two squares can lie on either side of the wall's.
//   Yaw 3 (cos 4095, sin 18: toLocal rows (4095, 0, −18), (0, 4096, 0),
//   (18, 0, 4095)), box at 460: the start lies at ((−460 × 4095) >> 12,
//   0, (−460 × 18) >> 12) = (−460, 0, −3) in the box's frame and the
//   motion is (2047500 >> 12, 0, 9000 >> 12) = (499, 0, 2). The x slab is
//   entered at (460 − 60) / 499: travel (400, 0, 800 / 499 = 1), squared
//   160,001, beyond the wall: the wall. Turned back, ((1638000 + 18) >>
//   12, 0, (−7200 + 4095) >> 12) = (399, 0, −1), squared 159,202, took the
//   box at (399, 0, −1) with the normal (−16380, 0, 72).
//   Yaw 512 (cos = sin = 2896), box at 484: start (−1401664 >> 12 = −343,
//   0, −343), motion (1448000 >> 12 = 353, 0, 353); both slabs are entered
//   at (343 − 60) / 353: travel (283, 0, 283), squared 160,178: the wall.
//   Turned back, ((2896 × 566) >> 12 = 400, 0, 0) tied with the wall and
//   took the box, normal (−11584, 0, 11584).
TEST_F(RkProbeTest, TiesAndTurnedBoxesAgainstTheLevel) {
    struct Case {
        int centre;
        int yaw;
        bool body;
        int reached;
    };
    const Case cases[] = {{459, 0, true, 399},
                          {460, 0, true, 400},
                          {461, 0, false, 400},
                          {460, 3, false, 400},
                          {484, 512, false, 400}};
    const std::vector<std::uint8_t> block = roomBlock();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre << " yaw " << c.yaw);
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        w.collision.readTables(block.data(), block.size());
        RkActor& box = addBody(w, 5, {c.centre, 0, 0}, kBox, {50, 50, 50}, 90);
        box.angles = {0, s16(c.yaw), 0};
        ProbeOut o = probe(w, {500, 0, 0}, 1, kAnyProbed);
        EXPECT_TRUE(o.result.hit);
        EXPECT_EQ(o.result.actor, c.body ? &box : nullptr);
        expectReached(o, {c.reached, 0, 0}, {-0x4000, 0, 0});
    }
}

TEST_F(RkProbeTest, FilterRowsPickTheBodies) {
    // The ball of the first test: kind 0x110, move 0x4, collide 0x8.
    struct Case {
        const char* name;
        RkBodyFilter filter;
        bool taken;
    };
    const Case cases[] = {
        {"kind included", {0x10, 0, 0, 0, 0, 0}, true},
        {"move included", {0, 0x4, 0, 0, 0, 0}, true},
        {"collide included", {0, 0, 0x8, 0, 0, 0}, true},
        {"nothing included", {0, 0, 0, 0, 0, 0}, false},
        {"other bits included", {0x20, 0x8, 0x4, 0, 0, 0}, false},
        {"kind excluded", {0x10, 0x4, 0x8, 0x100, 0, 0}, false},
        {"move excluded", {0x10, 0x4, 0x8, 0, 0x4, 0}, false},
        {"collide excluded", {0x10, 0x4, 0x8, 0, 0, 0x8}, false},
        {"other bits excluded", {0x10, 0, 0, 0x1, 0x1, 0x1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        RkActor& ball = addBody(w, 5, {200, 10, 0}, kSphere, {50, 50, 50}, 51);
        ball.moveFlags = 0x4;
        ball.collideFlags = 0x8;
        ProbeOut o = probe(w, {500, 0, 0}, 1, c.filter);
        EXPECT_EQ(o.result.hit, c.taken);
        EXPECT_EQ(o.result.actor, c.taken ? &ball : nullptr);
        EXPECT_EQ(o.reached.x, c.taken ? 140 : 500);
    }
}

TEST_F(RkProbeTest, CandidatesMustLieAlongTheLine) {
    // Probe along +x by 500 with the ball's bounding radius 51: along the
    // line from −51 to 551, across it within 51.
    struct Case {
        V3 at;
        bool taken;
    };
    const Case cases[] = {
        {{-51, 0, 0}, true},   // exactly radius behind the start
        {{-52, 0, 0}, false},  // one further
        {{551, 0, 0}, true},  {{552, 0, 0}, false}, {{300, 0, 51}, true}, {{300, 0, 52}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x * 1000 + c.at.z);
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        // A proxy of radius 5000 reaches the probe from wherever the
        // candidate test lets it through: start within reach.
        RkActor& big = addBody(w, 5, c.at, kSphere, {5000, 5000, 5000}, 51);
        ProbeOut o = probe(w, {500, 0, 0}, 1, kAnyProbed);
        EXPECT_EQ(o.result.actor, c.taken ? &big : nullptr);
    }
}

TEST_F(RkProbeTest, StartsWithinReachOfABody) {
    RkWorld w(RkWorld::Blank{});
    // Sphere proxy of radius 50 at x = 20: the start is inside; the normal
    // is opposite to the probe's direction and the distance 0.
    RkActor& ball = addBody(w, 5, {20, 0, 0}, kSphere, {50, 50, 50}, 51);
    ProbeOut o = probe(w, {100, 0, 0}, 1, kAnyProbed);
    EXPECT_TRUE(o.result.hit);
    EXPECT_EQ(o.result.actor, &ball);
    expectReached(o, {0, 0, 0}, {-0x4000, 0, 0});

    // With no displacement at all the normal has no direction: 0, not a
    // division by a zero length.
    ProbeOut still = probe(w, {0, 0, 0}, 1, kAnyProbed);
    EXPECT_EQ(still.result.actor, &ball);
    expectReached(still, {0, 0, 0}, {0, 0, 0});

    // A probe longer than 46341 units: its squared length does not fit 32
    // bits and saturates (root 46341), so the ball is still along the line
    // and the normal is −30000 × 0x4000 / 46341 per axis.
    ProbeOut longer = probe(w, {30000, 30000, 30000}, 1, kAnyProbed);
    EXPECT_EQ(longer.result.actor, &ball);
    expectReached(longer, {0, 0, 0}, {-10606, -10606, -10606});
}

// Long probes keep their frame. The lengths of a probe's direction
// are taken from squares held at 2^31 - 1, and a body's place in the frame
// is kept at 32 bits.
TEST_F(RkProbeTest, LongProbesKeepTheirFrame) {
    {
        // Along (-32768, 0, -32768): h² = 2 × 2^30 = 2^31 is past 32 bits;
        // held, h = 46341 and the pitch is 0. The ball's centre lies 7.07
        // beside the line, within its bounding radius 51: taken, and met.
        // The game's wrapped sum read h as -2^31, the pitch as a half turn,
        // and the frame's third row pointed back along the line: the ball,
        // 1,421 ahead, lay behind the start and was never taken.
        SCOPED_TRACE("horizontal squares past 32 bits");
        RkWorld w(RkWorld::Blank{});
        RkActor& ball = addBody(w, 5, {-1000, 0, -1010}, kSphere, {50, 50, 50}, 51);
        ProbeOut o = probe(w, {-32768, 0, -32768}, 1, kAnyProbed);
        EXPECT_TRUE(o.result.hit);
        EXPECT_EQ(o.result.actor, &ball);
    }
    {
        // Along (1000, 0, 1000) (yaw an eighth turn: rows x = (2896, 0,
        // -2896) and z = (2896, 0, 2896)), 25 bodies of bounding radius
        // 30,000 at (32000, 0, -32000): x = (2896 × 64000) >> 12 = 45250,
        // z = 0. They lie 45,250 across the line, beyond their radius, and
        // are not taken; the ball 7 beside the line after them is, and met.
        // Kept to 16 bits, 45250 read as -20286, within the radius: the 25
        // far bodies filled the probe's list and the ball was never taken.
        SCOPED_TRACE("a body's place past 16 bits");
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        w.proxyPoolSize = 32;
        for (int i = 0; i < 25; ++i)
            addBody(w, 10 + i, {32000, 0, -32000}, kSphere, {50, 50, 50}, 30000);
        RkActor& ball = addBody(w, 50, {300, 0, 310}, kSphere, {50, 50, 50}, 51);
        ProbeOut o = probe(w, {1000, 0, 1000}, 1, kAnyProbed);
        EXPECT_TRUE(o.result.hit);
        EXPECT_EQ(o.result.actor, &ball);
    }
}

// A hit's squared travel past 32 bits is held at 2^31 - 1, so that a
// nearer hit is not lost after a far one and a far one is not taken through
// a wall. A ball of radius 50 (reach 60 with the probe's 10) in a room.
TEST_F(RkProbeTest, HitTravelSquaresPast32BitsAreHeld) {
    struct Case {
        const char* what;
        int half;  // the room's
        V3 start, d, ballAt;
        int ballBound;  // the ball's bounding radius
        bool ballHit;
        V3 reached;
    };
    const Case cases[] = {
        // From 10 inside a room of half 16000 along (32000, 32000, 32000):
        // the level is met in the far corner, travel 31990 per axis, squared
        // 3 × 31990² = 3,070,080,300: held, 2^31 - 1. The ball lies (200,
        // 210, 200) from the start, 8.2 off the line: the sphere test's K =
        // 19,520,000 - 3,294,602 = 16,225,398 of |d|² = 3,072,000,000 gives
        // 32000 × K / |d|² = 169.01 per axis, squared 85,683, nearer: the
        // ball. Wrapped, the corner's square read -1,224,886,996, nothing
        // was nearer, and the probe ran past the ball to the corner.
        {"a near ball after a far level hit",
         16000,
         {-15990, -15990, -15990},
         {32000, 32000, 32000},
         {-15790, -15780, -15790},
         51,
         true,
         {169, 169, 169}},
        // From the middle of a room of half 400 along (30000, 30000, 30000):
        // the level is met in the corner, squared 3 × 400² = 480,000. The
        // ball beyond the wall at (27000, 27000, 27010) lies about 46,770
        // along the line, within the probe's held length 46,341 and the
        // bounding radius 1000: a candidate. K = 2,430,300,000 - 3,088,689 =
        // 2,427,211,311 of |d|² = 2,700,000,000 gives 26,969.01 per axis,
        // squared 3 × 26969² = 2,181,980,883: held, 2^31 - 1, farther than
        // the wall: the level. Wrapped, it read -2,112,986,413, nearer than
        // the wall, and the ball was taken through it at (26969, 26969,
        // 26969).
        {"a far ball beyond the wall",
         400,
         {0, 0, 0},
         {30000, 30000, 30000},
         {27000, 27000, 27010},
         1000,
         false,
         {400, 400, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RkBodyRegistry::instance().reset();
        const std::vector<std::uint8_t> block = roomBlock(c.half);
        RkWorld w(RkWorld::Blank{});
        w.collision.readTables(block.data(), block.size());
        RkActor& ball = addBody(w, 5, c.ballAt, kSphere, {50, 50, 50}, c.ballBound);
        V3 reached = c.d;
        const RkProbeResult r = w.sweepProbe(w.players[0], c.start, reached, 10, 1, kAnyProbed, false, {});
        EXPECT_TRUE(r.hit);
        EXPECT_EQ(r.actor, c.ballHit ? &ball : nullptr);
        EXPECT_EQ(reached.x, c.reached.x);
        EXPECT_EQ(reached.y, c.reached.y);
        EXPECT_EQ(reached.z, c.reached.z);
    }
}

TEST_F(RkProbeTest, StartsWithinReachOfACapsule) {
    RkWorld w(RkWorld::Blank{});
    // An upright capsule (axis along y, radius 20) 25 units ahead: within
    // 20 + 10 of its axis. The normal points from the start toward the axis.
    RkActor& post = addBody(w, 5, {25, 0, 0}, kCapsule, {20, 100, 20}, 110);
    ProbeOut o = probe(w, {0, 0, 300}, 1, kAnyProbed);
    EXPECT_TRUE(o.result.hit);
    EXPECT_EQ(o.result.actor, &post);
    expectReached(o, {0, 0, 0}, {0x4000, 0, 0});
}

TEST_F(RkProbeTest, OwnChainIsLeftOutOnRequest) {
    enum Hit { kNone, kSelf, kOther };
    struct Case {
        const char* name;
        bool selfPresent;   // the probing player's body is among the present bodies
        int parentOfProbe;  // id of the probing player's carrier, -1 none
        int parentOfBody;   // id of actor 5's carrier, -1 none
        V3 bodyAt;          // actor 5: a sphere of radius 50
        std::uint32_t bodyKind, bodyMove;
        bool skipOwn;
        Hit expected;
    };
    // The player's own sphere lies around the start; (20, 0, 0) is within
    // reach of the start, (0, 300, 0) off the line.
    const Case cases[] = {
        {"own body kept", true, -1, -1, {0, 300, 0}, kSphere, 0, false, kSelf},
        {"own body left out", true, -1, -1, {0, 300, 0}, kSphere, 0, true, kNone},
        {"descendant left out", false, -1, 0, {20, 0, 0}, kSphere, 0, true, kNone},
        {"descendant kept without the flag", false, -1, 0, {20, 0, 0}, kSphere, 0, false, kOther},
        {"ancestor left out", false, 5, -1, {20, 0, 0}, kSphere, 0, true, kNone},
        {"carrying ancestor stays", false, 5, -1, {20, 0, 0}, kSphere | 0x8, 0, true, kOther},
        {"ancestor marked to stay", false, 5, -1, {20, 0, 0}, kSphere, 0x100000, true, kOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        RkActor& self = w.players[0];
        self.present = c.selfPresent ? 1 : 0;
        self.kindFlags = kSphere;
        self.boxLow = {-30, 30, -30};
        self.boxHigh = {29, -29, 29};
        self.radius = 31;
        self.parentId = c.parentOfProbe;
        RkActor& other = addBody(w, 5, c.bodyAt, c.bodyKind, {50, 50, 50}, 51);
        other.moveFlags = c.bodyMove;
        other.parentId = c.parentOfBody;
        ProbeOut o = probe(w, {500, 0, 0}, 1, kAnyProbed, c.skipOwn);
        EXPECT_EQ(o.result.hit, c.expected != kNone);
        EXPECT_EQ(o.result.actor, c.expected == kSelf ? &self : (c.expected == kOther ? &other : nullptr));
    }
}

rkm::Body& bodyOf(RkActor& a) {
    const RkBodyPair* pair = RkBodyRegistry::instance().pairOf(&a);
    EXPECT_NE(pair, nullptr);
    return *pair->body;
}

TEST_F(RkProbeTest, IgnoredActorsLoseTheirBitOnlyDuringTheProbe) {
    const std::vector<std::uint8_t> block = roomBlock();
    RkWorld w(RkWorld::Blank{});
    w.collision.readTables(block.data(), block.size());
    RkActor& ball = addBody(w, 5, {200, 10, 0}, kSphere, {50, 50, 50}, 51);
    ProbeOut o = probe(w, {500, 0, 0}, 1, kAnyProbed, false, {&ball});
    EXPECT_EQ(o.result.actor, nullptr);
    EXPECT_EQ(o.reached.x, 400);
    EXPECT_EQ(bodyOf(ball).kindFlags, kSphere);
    // Not ignored, the same ball is hit.
    EXPECT_EQ(probe(w, {500, 0, 0}, 1, kAnyProbed).result.actor, &ball);

    // A probe that ends early (no bodies) or by a fault of the level data
    // puts the bit back too.
    probe(w, {500, 0, 0}, 0, kAnyProbed, false, {&ball});
    EXPECT_EQ(bodyOf(ball).kindFlags, kSphere);
    std::fill(w.collision.polygonIndexByRef.begin(), w.collision.polygonIndexByRef.end(), -1);
    V3 d{500, 0, 0};
    const std::vector<RkActor*> ignore{&ball};
    EXPECT_EQ(test::errorOf([&] {
                  w.sweepProbe(w.players[0], {0, 0, 0}, d, 10, 1, kAnyProbed, false, ignore);
              }),
              "rk collision: leaf references no polygon");
    EXPECT_EQ(bodyOf(ball).kindFlags, kSphere);
}

}  // namespace
}  // namespace tn::game
