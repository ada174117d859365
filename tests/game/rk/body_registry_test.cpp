// The body registry: one world at a time with rebuilds by world and
// generation, which actors get bodies and lists, ground references into the
// block copy, marking and releasing, the surface write-through and the guard
// against a second thread.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "game/rk/body_registry.h"
#include "game/rk/rkm/rkm.h"
#include "game/rk/world.h"
#include "support/rk_collision_writer.h"

namespace tn::game {
namespace {

class RkBodyRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { RkBodyRegistry::instance().reset(); }
    void TearDown() override { RkBodyRegistry::instance().reset(); }
    RkBodyRegistry& reg = RkBodyRegistry::instance();
};

RkActor& addActor(RkWorld& w, int id, std::uint8_t marked, std::uint8_t present) {
    RkActor& a = w.actors.emplace_back();
    a.id = id;
    a.serial = static_cast<std::uint32_t>(100 + id);
    a.marked = marked;
    a.present = present;
    w.activeCacheOwner = nullptr;
    return a;
}

TEST_F(RkBodyRegistryTest, TwoWorldsUsedAlternatelyRebuildEachTime) {
    RkWorld a(RkWorld::Blank{}), b(RkWorld::Blank{});
    a.players[0].marked = 1;
    b.players[0].marked = 1;
    a.syncBodies(nullptr);
    const std::uint64_t ga = a.generation;
    EXPECT_NE(ga, 0u);
    a.bodyFor(a.players[0]).state = 0x1234;
    a.syncBodies(nullptr);
    EXPECT_EQ(a.bodyFor(a.players[0]).state, 0x1234u);  // same world: bodies kept
    b.syncBodies(nullptr);
    EXPECT_EQ(b.generation, ga + 1);
    EXPECT_EQ(reg.world, &b);
    a.syncBodies(nullptr);
    EXPECT_EQ(a.bodyFor(a.players[0]).state, 0u);  // created afresh
    EXPECT_EQ(a.generation, ga);
}

TEST_F(RkBodyRegistryTest, NewWorldAtTheSameAddressRebuilds) {
    std::optional<RkWorld> w;
    w.emplace(RkWorld::Blank{});
    w->players[0].marked = 1;
    w->syncBodies(nullptr);
    const std::uint64_t first = w->generation;
    w->bodyFor(w->players[0]).state = 0x77;
    const RkWorld* address = &*w;
    w.reset();
    w.emplace(RkWorld::Blank{});
    w->players[0].marked = 1;
    w->syncBodies(nullptr);
    EXPECT_NE(w->generation, first);
    EXPECT_EQ(reg.world, &*w);
    EXPECT_EQ(reg.generation, w->generation);
    EXPECT_EQ(w->bodyFor(w->players[0]).state, 0u);
    (void)address;
}

TEST_F(RkBodyRegistryTest, WhoGetsABodyAndWhichLists) {
    RkWorld w(RkWorld::Blank{});
    w.proxyPoolSize = 0;
    RkActor& marked = addActor(w, 10, 1, 0);
    RkActor& present = addActor(w, 11, 0, 1);
    RkActor& presentTwo = addActor(w, 12, 0, 2);
    RkActor& idle = addActor(w, 13, 0, 0);
    w.syncBodies(nullptr);
    EXPECT_EQ(reg.proxies.size(), 1u);  // pool size 0 still gives one proxy
    ASSERT_EQ(reg.pairs.size(), 2u);
    EXPECT_EQ(reg.pairs[0].actor, &marked);
    EXPECT_EQ(reg.pairs[1].actor, &present);
    ASSERT_EQ(reg.solidBodies.size(), 2u);
    EXPECT_EQ(reg.solidBodies[0], reg.pairs[0].body);
    EXPECT_EQ(reg.solidBodies[1], nullptr);
    ASSERT_EQ(reg.presentBodies.size(), 2u);
    EXPECT_EQ(reg.presentBodies[0], reg.pairs[1].body);

    // As the mover, an actor with present 2 is registered and listed as
    // present; an idle one only while it moves.
    w.syncBodies(&presentTwo);
    ASSERT_EQ(reg.pairs.size(), 3u);
    EXPECT_EQ(reg.pairs[2].actor, &presentTwo);
    EXPECT_EQ(reg.presentBodies.size(), 3u);
    w.syncBodies(&idle);
    ASSERT_EQ(reg.pairs.size(), 3u);
    EXPECT_EQ(reg.pairs[2].actor, &idle);
    EXPECT_EQ(reg.solidBodies.size(), 2u);
}

TEST_F(RkBodyRegistryTest, CopiesActorMembersTruncatedTo16Bits) {
    RkWorld w(RkWorld::Blank{});
    RkActor& a = addActor(w, 20, 1, 0);
    a.position = {70000, -1, 32768};
    a.velocity = {0x12345, -16, 3};
    a.params = {0, 0, 5, 6, -7};
    a.entityId = 3;
    a.attachPartIndex = 0;
    w.syncBodies(nullptr);
    const rkm::Body& b = *reg.pairs[0].body;
    EXPECT_EQ(b.position, (rkm::Vec16{4464, -1, -32768}));
    EXPECT_EQ(b.velocity, (rkm::Vec16{0x2345, -16, 3}));
    EXPECT_EQ(b.currentFactor, 5);
    EXPECT_EQ(b.gripA, 6);
    EXPECT_EQ(b.gripB, -7);
    EXPECT_EQ(b.typeWord, 3);
    EXPECT_EQ(b.targetValid, 1);
}

TEST_F(RkBodyRegistryTest, GroundReferencesPointIntoTheBlockCopy) {
    const auto room = tn::test::rkBoxRoom(200);
    const std::vector<std::uint8_t> bytes = room.write();
    RkWorld w(RkWorld::Blank{});
    w.collision.readTables(bytes.data(), bytes.size());
    RkActor& a = addActor(w, 30, 1, 0);
    struct Case {
        int polygon, surface;
        bool hasPolygon, hasSurface;
    };
    const Case cases[] = {{5, 0, true, true}, {6, -1, false, false}, {-1, 1, false, false}};
    for (const Case& c : cases) {
        a.groundPolygonIndex = c.polygon;
        a.groundSurfaceIndex = c.surface;
        w.syncBodies(nullptr);
        const rkm::Body& b = *reg.pairs[0].body;
        if (c.hasPolygon)
            EXPECT_EQ(b.groundPolygon, reg.blockCopy.data() + room.polygonOffset(5));
        else
            EXPECT_EQ(b.groundPolygon, nullptr) << c.polygon;
        if (c.hasSurface)
            EXPECT_EQ(b.groundSurface, reg.blockCopy.data() + room.surfaceTableOffset());
        else
            EXPECT_EQ(b.groundSurface, nullptr) << c.surface;
    }
}

TEST_F(RkBodyRegistryTest, MarkAndReleaseOnlyForTheRegistrysWorld) {
    RkWorld w(RkWorld::Blank{}), other(RkWorld::Blank{});
    w.proxyPoolSize = 4;
    RkActor& a = addActor(w, 40, 1, 0);
    a.radius = 10;
    a.boxLow = {-10, 10, -10};
    a.boxHigh = {9, -9, 9};
    w.syncBodies(nullptr);
    rkm::Body& b = w.bodyFor(a);
    rkm::updateProxy(b, reg.pool);
    ASSERT_NE(b.proxy, nullptr);
    b.proxy->flags = 0;
    const std::array<std::int16_t, 6> box = {-10, 10, -10, 9, -9, 9};

    other.markBodyMoved(a, {5, 0, 0}, 1, 0, 0, {}, true);  // not the registry's world
    EXPECT_EQ(b.proxy->flags, 0u);
    w.markBodyMoved(a, {0x10000, 0, 0}, 0, 0, 0, box, true);  // same low 16 bits, no parent
    EXPECT_EQ(b.proxy->flags, 0u);
    w.markBodyMoved(a, {5, 0, 0}, 0, 0, 0, box, false);
    EXPECT_EQ(b.proxy->flags, 0x20000000u);
    w.markBodyMoved(a, {0, 0, 0}, 0, 7, 0, {}, false);
    EXPECT_EQ(b.proxy->flags, 0x70000000u);

    other.releaseBody(a);
    EXPECT_NE(b.proxy, nullptr);
    rkm::BodyProxy* p = b.proxy;
    w.releaseBody(a);
    EXPECT_EQ(b.proxy, nullptr);
    EXPECT_EQ(reg.pool.freeProxies, p);
    EXPECT_EQ(reg.pool.activeHead, nullptr);
}

TEST_F(RkBodyRegistryTest, SurfaceCodeReachesTheBlockAndTheCopy) {
    const auto room = tn::test::rkBoxRoom(200);
    const std::vector<std::uint8_t> bytes = room.write();
    RkWorld w(RkWorld::Blank{});
    w.collision.readTables(bytes.data(), bytes.size());
    w.syncBodies(nullptr);
    w.setSurfaceCode(0, 0x4321);
    const std::size_t at = room.surfaceTableOffset() + 8;
    EXPECT_EQ(w.collision.surfaces[0].code, 0x4321u);
    EXPECT_EQ(reg.blockCopy[at], 0x21);
    EXPECT_EQ(reg.blockCopy[at + 1], 0x43);
    EXPECT_EQ(w.collision.block[at], 0x21);
    w.setSurfaceCode(99, 1);  // no such surface: nothing
}

TEST_F(RkBodyRegistryTest, ASecondThreadFailsLoudly) {
    const RkBodyRegistry::Use held;
    std::string message;
    std::thread t([&] {
        try {
            const RkBodyRegistry::Use other;
        } catch (const std::logic_error& e) {
            message = e.what();
        }
    });
    t.join();
    EXPECT_EQ(message, "rk body registry: used by two threads at once");
    const RkBodyRegistry::Use nested;  // the holding thread may nest
}

}  // namespace
}  // namespace tn::game
