// A sphere that slides into a wall while another sphere grazes its side:
// the contact solver meets the grazing sphere at time 0 on every pass (a
// motion at right angles to the line between the centres neither enters nor
// leaves it), the wall at the same time 0 cannot displace that contact
// (only a strictly nearer contact replaces the best one, and no further pair
// test runs once the best contact lies at distance 0), so after the last
// pass the rest of the motion is taken whole, into the wall. The next move
// pushes the sphere back out. This is the movement's own rule, kept as it
// is; the play soak allows for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "rk_body_fixture.h"

namespace tn::game {
namespace {

class RkMoveGrazeTest : public ::testing::Test {
  protected:
    void SetUp() override { RkBodyRegistry::instance().reset(); }
    void TearDown() override { RkBodyRegistry::instance().reset(); }
};

void makeGrazeSphere(RkActor& a, V3 at) {
    test::makeSphere(a, 24, at);
    a.kindFlags |= 0x100;  // collides with bodies
    a.marked = 1;
    a.present = 1;
}

TEST_F(RkMoveGrazeTest, GrazingNeighbourLetsTheWallSlideThroughForOneMove) {
    // Room of half size 400: floor at y = 400, wall at z = -400. Both
    // spheres (radius 24) stand on the floor touching the wall (z = -376)
    // and each other (48 apart along x).
    const std::vector<std::uint8_t> block = test::roomBlock(400);
    RkWorld w(RkWorld::Blank{});
    w.collision.readTables(block.data(), block.size());
    w.frameStep = 2;
    RkActor& mover = w.players[0];
    RkActor& neighbour = w.players[1];
    RkStateRec follow;
    follow.stateFlags = 0x20000;  // the sweep follows the step at once
    follow.param30 = 4096;
    struct Case {
        const char* name;
        std::int32_t neighbourX;  // relative to the mover
        std::int32_t endZ;        // after the step (0, 0, -5) into the wall
    };
    // A neighbour one unit further off is not met at time 0: the wall holds.
    const Case cases[] = {{"grazing", 48, -381}, {"apart", 49, -376}, {"none", 400, -376}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RkBodyRegistry::instance().reset();
        makeGrazeSphere(mover, {0, 376, -376});
        makeGrazeSphere(neighbour, {c.neighbourX, 376, -376});
        mover.flagsA = 0x2;            // standing, as after earlier ticks
        mover.groundPolygonIndex = 0;  // on the room's floor, its first polygon
        mover.velocity = {};
        std::vector<RkActor*> touched;
        RkMoveResult r = w.move(mover, {0, 0, -5}, touched, &follow, {});
        EXPECT_EQ(r.moved.x, 0);
        EXPECT_EQ(r.moved.y, 0);
        EXPECT_EQ(mover.position.z + r.moved.z, c.endZ);
        mover.position = {mover.position.x + r.moved.x, mover.position.y + r.moved.y,
                          mover.position.z + r.moved.z};
        // The next move, with no step, pushes the sphere out of the wall.
        r = w.move(mover, {0, 0, 0}, touched, &follow, {});
        EXPECT_GE(mover.position.z + r.moved.z, -376);
        EXPECT_EQ(mover.position.y + r.moved.y, 376);
    }
}

}  // namespace
}  // namespace tn::game
