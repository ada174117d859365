// RkWorld::move: a fall onto the floor of a collision room with the ground
// references written back, limits from the state record, 16-bit positions,
// the ground actor and touched list, and the same run whatever world was
// moved before it in the process.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_body_fixture.h"
#include "support/rk_collision_writer.h"
#include "support/rk_state_hash.h"

namespace tn::game {
namespace {

using RkMoveTest = test::RkFreshRegistryTest;

// A room of half size `half` split once, so that every query finds its
// walls (see the reference sweep tests).
using test::roomBlock;

using test::makeSphere;

TEST_F(RkMoveTest, FallLandAndGroundReferences) {
    const std::vector<std::uint8_t> block = roomBlock(400);
    RkWorld w(RkWorld::Blank{});
    w.collision.readTables(block.data(), block.size());
    w.frameStep = 2;
    RkActor& p = w.players[0];
    makeSphere(p, 50, {0, 0, 0});
    std::vector<RkActor*> touched;
    for (int t = 0; t < 30; ++t) {
        const RkMoveResult r = w.move(p, {0, 0, 0}, touched, nullptr, {});
        p.position = {p.position.x + r.moved.x, p.position.y + r.moved.y, p.position.z + r.moved.z};
    }
    EXPECT_EQ(p.position.y, 350);
    EXPECT_TRUE(p.flagsA & 0x2);
    EXPECT_TRUE(p.flagsA & 0x100);
    EXPECT_EQ(p.groundPolygonIndex, 0);  // the room's floor is its first polygon
    EXPECT_EQ(p.velocity, (std::array<std::int32_t, 3>{0, 0, 0}));
    EXPECT_TRUE(touched.empty());
}

TEST_F(RkMoveTest, LimitsComeFromTheStateRecord) {
    RkWorld w(RkWorld::Blank{});
    w.frameStep = 2;
    RkActor& p = w.players[0];
    makeSphere(p, 20, {0, 0, 0});
    p.flagsB = 0x200;  // no gravity
    std::vector<RkActor*> touched;
    // Without a record the requested step changes nothing; a record whose
    // second limit word has 0x20000 follows it at once.
    EXPECT_EQ(w.move(p, {30, 0, 0}, touched, nullptr, {}).moved.x, 0);
    RkStateRec rec;
    rec.stateFlags = 0x20000;
    rec.param30 = 4096;
    EXPECT_EQ(w.move(p, {30, 0, -4}, touched, &rec, {}).moved.x, 30);
    EXPECT_EQ(p.velocity[0], 30 * 16);
    EXPECT_EQ(p.velocity[2], -4 * 16);
}

TEST_F(RkMoveTest, PositionsComeBackAs16BitValues) {
    RkWorld w(RkWorld::Blank{});
    RkActor& p = w.players[0];
    makeSphere(p, 20, {70000, -32769, 5});
    std::vector<RkActor*> touched;
    w.move(p, {0, 0, 0}, touched, nullptr, {});
    EXPECT_EQ(p.position.x, 4464);
    EXPECT_EQ(p.position.y, 32767);
    EXPECT_EQ(p.position.z, 5);
}

TEST_F(RkMoveTest, LandingOnABodyNamesTheGroundActor) {
    RkWorld w(RkWorld::Blank{});
    w.frameStep = 2;
    RkActor& platform = w.players[1];
    platform.kindFlags = 0x40000 | 0x8;
    platform.boxLow = {-100, 20, -100};
    platform.boxHigh = {99, -19, 99};
    platform.radius = 150;
    platform.position = {0, 200, 0};
    platform.marked = 1;
    RkActor& p = w.players[0];
    makeSphere(p, 30, {0, 100, 0});
    p.kindFlags |= 0x100;
    std::vector<RkActor*> touched;
    RkActor* ground = nullptr;
    for (int t = 0; t < 10 && ground == nullptr; ++t) {
        const RkMoveResult r = w.move(p, {0, 0, 0}, touched, nullptr, {});
        p.position.y += r.moved.y;
        ground = r.ground;
    }
    EXPECT_EQ(ground, &platform);
    EXPECT_TRUE(p.flagsA & 0x8);
    EXPECT_EQ(p.position.y, 150);
    // Met as a contact without a push, and without the touched-list filter
    // bits, the platform is not listed as touched.
    EXPECT_TRUE(touched.empty());
}

// A move writes the body's ground surface back as the actor's
// `groundSurfaceIndex` (read by scripts and shadows); the sweep gives the
// body a surface only when it meets a platform as a floor while not standing.
// The floor (y = 400, on the level's second surface) is the mover's ground
// polygon; a box platform pitched by 544 (cos 2750, sin 3034 in the tables)
// has its top's normal at (0, −11000, −12136): not below the floor limit
// −11000 until normalised (root 16379: (0, −11003, −12139)), so the sweep
// keeps the floor's surface that the ground polygon's test found. A sphere
// of radius 30 falling 45 meets the pitched top after about 15 of travel,
// before the floor (40): it lands on the platform and takes the floor's
// surface, index 1. With the platform away, it lands on the floor and
// stands: the index stays as it was.
TEST_F(RkMoveTest, APlatformMetAtTheFloorLimitSetsTheGroundSurfaceIndex) {
    tn::test::RkCollisionWriter c;
    c.addSurface(0);
    const std::uint16_t floorSurface = c.addSurface(0);
    c.addPolygon({c.addVertex(-1000, 400, -1000), c.addVertex(1000, 400, -1000), c.addVertex(1000, 400, 1000),
                  c.addVertex(-1000, 400, 1000)},
                 floorSurface, {0, -16384, 0});
    c.centreRoot();
    c.buildOctree(0, 1);
    const std::vector<std::uint8_t> block = c.write();
    for (const bool platformBelow : {true, false}) {
        SCOPED_TRACE(platformBelow);
        RkBodyRegistry::instance().reset();
        RkWorld w(RkWorld::Blank{});
        test::useCollisionBlock(w, block);
        RkActor& platform = w.players[1];
        platform.kindFlags = 0x40000 | 0x8;
        platform.boxLow = {-100, 20, -100};
        platform.boxHigh = {99, -19, 99};
        platform.radius = 150;
        platform.angles = {544, 0, 0};
        platform.position = platformBelow ? V3{0, 370, 45} : V3{3000, 370, 45};
        platform.marked = 1;
        RkActor& p = w.players[0];
        makeSphere(p, 30, {0, 330, 0});
        p.kindFlags |= 0x100;
        p.velocity = {0, 35 * 16, 0};
        p.groundPolygonIndex = 0;
        std::vector<RkActor*> touched;
        const RkMoveResult r = w.move(p, {0, 0, 0}, touched, nullptr, {});
        EXPECT_EQ(r.ground, platformBelow ? &platform : nullptr);
        EXPECT_EQ(p.flagsA & 0xa, platformBelow ? 0x8u : 0x2u);
        EXPECT_EQ(p.groundSurfaceIndex, platformBelow ? 1 : -1);
    }
}

TEST_F(RkMoveTest, TouchedActorsAreAppendedOncePerMove) {
    RkWorld w(RkWorld::Blank{});
    RkActor& p = w.players[0];
    makeSphere(p, 30, {0, 0, 0});
    p.kindFlags |= 0x100;
    p.flagsB = 0x200;  // no gravity
    // A sphere body with kind 0x2000000 is passed through by contacts and
    // listed by the end-of-sweep pass when it overlaps.
    RkActor& sensor = w.players[1];
    makeSphere(sensor, 20, {10, 0, 0});
    sensor.kindFlags |= 0x2000000;
    sensor.marked = 1;
    std::vector<RkActor*> touched;
    w.move(p, {0, 0, 0}, touched, nullptr, {});
    w.move(p, {0, 0, 0}, touched, nullptr, {});
    ASSERT_EQ(touched.size(), 2u);
    EXPECT_EQ(touched[0], &sensor);
    EXPECT_EQ(touched[1], &sensor);
    sensor.position = {200, 0, 0};
    w.move(p, {0, 0, 0}, touched, nullptr, {});
    EXPECT_EQ(touched.size(), 2u);
}

// A run of bodies falling and pushing about in a room: a hash of every
// actor's position, velocity and flags after each tick (and the world's state
// hash after each tick, compared with the run's record).
std::uint64_t runHash(int bodies, int ticks) {
    const std::vector<std::uint8_t> block = roomBlock(600);
    RkWorld w(RkWorld::Blank{});
    test::useCollisionBlock(w, block);
    std::vector<RkActor*> movers;
    for (int i = 0; i < bodies; ++i) {
        RkActor& a = w.actors.emplace_back();
        a.id = 10 + i;
        a.serial = static_cast<std::uint32_t>(10 + i);
        a.marked = 1;
        makeSphere(a, 30, {-500 + 50 * (i % 20), -300 + 70 * (i / 20), (i * 37) % 400 - 200});
        a.kindFlags |= 0x100;
        a.velocity = {(i % 7 - 3) * 64, 0, (i % 5 - 2) * 64};
        movers.push_back(&a);
    }
    w.activeCacheOwner = nullptr;
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](std::int64_t v) {
        h ^= static_cast<std::uint64_t>(v);
        h *= 1099511628211ull;
    };
    test::RecordedRun run("RkMove.bodies" + std::to_string(bodies));
    std::vector<RkActor*> touched;
    for (int t = 0; t < ticks; ++t) {
        for (RkActor* a : movers) {
            const RkMoveResult r = w.move(*a, {0, 0, 0}, touched, nullptr, {});
            a->position = {a->position.x + r.moved.x, a->position.y + r.moved.y, a->position.z + r.moved.z};
            mix(a->position.x);
            mix(a->position.y);
            mix(a->position.z);
            mix(a->velocity[0]);
            mix(a->velocity[1]);
            mix(a->flagsA);
        }
        mix(static_cast<std::int64_t>(touched.size()));
        run.add(test::rkStateHash(w));
    }
    return h;
}

TEST_F(RkMoveTest, SameRunWhateverWorldWasMovedBefore) {
    const std::uint64_t first = runHash(20, 60);
    // Another world with other bodies and a small pool in between.
    EXPECT_NE(runHash(7, 13), first);
    EXPECT_EQ(runHash(20, 60), first);
}

}  // namespace
}  // namespace tn::game

namespace tn::game {
namespace {

TEST_F(RkMoveTest, CameraSweepStopsSlidesAndPassesFreely) {
    // Room of half 400, camera sphere of radius 50 (walls reached at ±350).
    struct Case {
        const char* name;
        V3 start, wanted, reached;
        bool contact;
    };
    const Case cases[] = {
        {"into the wall: stops at it", {0, 0, 0}, {500, 0, 0}, {350, 0, 0}, true},
        {"along the wall after meeting it", {200, 0, 0}, {300, 0, 300}, {150, 0, 300}, true},
        {"nothing in reach: the whole way", {0, 0, 0}, {100, 50, -100}, {100, 50, -100}, false},
        // Long displacements: the reach r + |D| passes 16 bits and is held at
        // 32,767, so the room is gathered and the camera ends in its corner.
        // |D| = 40,000 (its squares sum to 1,599,998,508, within 32 bits):
        // the game kept the reach's low 16 bits, 40,050 as -25,486, gathered
        // nothing and let the camera out through the corner's three walls.
        {"a reach past 16 bits: into the corner", {0, 0, 0}, {23094, 23094, 23094}, {350, 350, 350}, true},
        // Components at -2^31: their squares are summed clamped (three
        // squares of 2^31 pass 2^63); the motion, each component's low 16
        // bits, is 0, and the camera stays where it is.
        {"components at the 32-bit limit: no motion",
         {0, 0, 0},
         {INT32_MIN, INT32_MIN, INT32_MIN},
         {0, 0, 0},
         false},
        // |D| = 51,962, its squares past 2^31: the game's reach, r alone,
        // gathered only the +x wall the camera touches at its start; it slid
        // along it and out through the floor and the +z wall, to (0, 30000,
        // 30000). A reach from the squares held at 2^31 - 1 (46,341 + 50,
        // negative in 16 bits) gathered nothing and passed the +x wall too.
        {"squares past 32 bits: along the wall into the corner",
         {350, 0, 0},
         {30000, 30000, 30000},
         {0, 350, 350},
         true},
        // Far outside the room, nothing in reach: the end, 32,000 + 1,000,
        // wraps in 16 bits to -32,536. The displacement reached is taken
        // modulo 2^16 and is the 1,000 given; the whole difference of the
        // two 16-bit values, -32,536 - 32,000 = -64,536, would put the
        // camera on the far side of the coordinates.
        {"an end past the coordinates' limit: the whole way",
         {32000, 0, 0},
         {1000, 0, 0},
         {1000, 0, 0},
         false},
        // The same from 30,000 by 5,000: the end, 35,000, wraps to -30,536;
        // the whole difference is -60,536, modulo 2^16 the 5,000 given.
        {"a longer way past the coordinates' limit: the whole way",
         {30000, 0, 0},
         {5000, 0, 0},
         {5000, 0, 0},
         false},
        // Moves past 32,767 whose ends lie inside the coordinates. The 16-bit
        // motion of +40,000 is -25,536, away from the room: from -20,000 the
        // end is -45,536, in 16 bits 20,000. The game's whole difference,
        // 20,000 - (-20,000), is the 40,000 asked; modulo 2^16 it would be
        // -25,536, and a 32-bit pivot would land at -45,536, 2^16 from the
        // end. The same mirrored from 20,000 by -40,000.
        {"a long move ending inside: the whole difference",
         {-20000, 0, 0},
         {40000, 0, 0},
         {40000, 0, 0},
         false},
        {"a long move back ending inside: the whole difference",
         {20000, 0, 0},
         {-40000, 0, 0},
         {-40000, 0, 0},
         false},
    };
    const std::vector<std::uint8_t> block = roomBlock(400);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkWorld w(RkWorld::Blank{});
        w.collision.readTables(block.data(), block.size());
        V3 d = c.wanted;
        EXPECT_EQ(w.cameraSweep(w.players[0], c.start, d, 50, false), c.contact);
        EXPECT_EQ(d.x, c.reached.x);
        EXPECT_EQ(d.y, c.reached.y);
        EXPECT_EQ(d.z, c.reached.z);
    }
}

// The camera's gathering walks the octree for the leaves between its probe
// points, as a walker's does. The only wall here, a triangle across the
// diagonal x + z = 80 facing the origin, lies in one leaf (x and z 32..64,
// y -32..0) that none of the probe points of the camera's cube falls in:
// from (16, -16, 16) with q = 8 + 57 the face points miss its x or z range
// and the corners its y range. The camera (radius 8) moving along the
// diagonal meets the wall when its centre is 8 from the plane:
// sqrt(2) t = 80 / sqrt(2) * 2 - 8, t = 34.3, about 18 of the 40 wanted on x
// and z. Probes alone let it pass the wall.
TEST_F(RkMoveTest, CameraSweepMeetsAWallInALeafBetweenItsProbePoints) {
    test::RkCollisionWriter c;
    c.x0 = -128;
    c.y0 = 128;
    c.z0 = -128;
    c.rootSize = 256;
    c.addSurface(0);
    const std::size_t wall =
        c.addPolygon({c.addVertex(40, -2, 40), c.addVertex(34, -30, 46), c.addVertex(46, -30, 34)}, 0,
                     {-11585, 0, -11585});
    const std::size_t root = c.inner();
    const std::size_t a = c.inner();
    const std::size_t b = c.inner();
    c.link(root, 7, a);
    c.link(a, 0, b);
    c.link(b, 3, c.leaf({wall}));
    const std::vector<std::uint8_t> block = c.write();
    RkWorld w(RkWorld::Blank{});
    w.collision.readTables(block.data(), block.size());
    V3 d{40, 0, 40};
    EXPECT_TRUE(w.cameraSweep(w.players[0], {16, -16, 16}, d, 8, false));
    EXPECT_GE(d.x, 17);
    EXPECT_LE(d.x, 19);
    EXPECT_EQ(d.z, d.x);
    EXPECT_EQ(d.y, 0);
}

TEST_F(RkMoveTest, CameraSweepWithoutLevelOrBodiesLeavesTheDisplacement) {
    RkWorld w(RkWorld::Blank{});
    V3 d{1234, -56, 7};
    EXPECT_FALSE(w.cameraSweep(w.players[0], {10, 20, 30}, d, 40, true));
    EXPECT_EQ(d.x, 1234);
    EXPECT_EQ(d.y, -56);
    EXPECT_EQ(d.z, 7);
}

}  // namespace
}  // namespace tn::game
