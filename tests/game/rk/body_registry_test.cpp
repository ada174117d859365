// The body registry: one world at a time with rebuilds by world and
// generation, which actors get bodies and lists, ground references into the
// block copy, marking and releasing, the surface write-through and the guard
// against a second thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "game/rk/body_registry.h"
#include "game/rk/rkm/rkm.h"
#include "game/rk/world.h"
#include "rk_body_fixture.h"
#include "support/rk_collision_writer.h"

namespace tn::game {
namespace {

class RkBodyRegistryTest : public test::RkFreshRegistryTest {
  protected:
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

// Every member of a body and of its proxy as numbers; pointers as the pair
// index or block offset they name.
void appendBodyState(const RkBodyRegistry& r, const rkm::Body& b, std::vector<std::int64_t>& out) {
    auto put = [&out](std::int64_t v) { out.push_back(v); };
    auto vec = [&put](const auto& v) {
        for (const auto x : v)
            put(x);
    };
    auto matrix = [&](const rkm::MATRIX& m) {
        for (const auto& row : m.m)
            vec(row);
        vec(m.t);
    };
    auto offsetOf = [&r](const std::uint8_t* p) {
        return p == nullptr ? std::int64_t{-1} : static_cast<std::int64_t>(p - r.blockCopy.data());
    };
    put(b.state);
    put(b.kindFlags);
    put(b.moveFlags);
    put(b.collideFlags);
    vec(b.actorFlags);
    put(b.contactFlags);
    put(b.contactFlags2);
    put(b.resultFlags);
    put(b.typeWord);
    put(b.currentFactor);
    put(b.gripA);
    put(b.gripB);
    put(b.radius);
    vec(b.push);
    vec(b.boxLow);
    vec(b.boxHigh);
    vec(b.velocity);
    put(b.targetValid);
    const RkBodyPair* parent = r.pairOf(b.parent);
    put(b.parent == nullptr ? -1 : parent == nullptr ? -2 : parent - r.pairs.data());
    matrix(b.storedRotation);
    put(b.attachment == nullptr ? 0 : b.attachment == &b.attachmentStore ? 1 : 2);
    vec(b.angles);
    vec(b.position);
    put(offsetOf(b.groundPolygon));
    put(offsetOf(b.groundSurface));
    put(b.contactWord);
    put(b.contactWord2);
    matrix(b.attachmentStore);
    put(b.proxy == nullptr ? -1 : b.proxy - r.proxies.data());
    if (b.proxy != nullptr) {
        const rkm::BodyProxy& p = *b.proxy;
        put(p.flags);
        vec(p.centre);
        put(p.radius);
        vec(p.endA);
        vec(p.endB);
        vec(p.axisAB);
        put(p.capsuleRadius);
        for (const rkm::Vec16& axis : p.unitAxes)
            vec(axis);
        vec(p.planeOffsets);
        vec(p.boxHalf);
        matrix(p.toWorld);
        matrix(p.toLocal);
    }
}

// A run of moves, hand moves, member changes without a mark, removals and
// spawns in a room: after every step, each move's result and the state of
// every registered body, in pair order.
std::vector<std::int64_t> registryRun(bool withoutShortcuts) {
    RkBodyRegistry& r = RkBodyRegistry::instance();
    r.reset();
    r.checkWithoutShortcuts = withoutShortcuts;
    static const ActorModel model;
    const std::vector<std::uint8_t> block = test::roomBlock(400);
    RkWorld w(RkWorld::Blank{});
    w.collision.readTables(block.data(), block.size());
    w.frameStep = 2;
    w.proxyPoolSize = 6;  // fewer proxies than bodies: refreshes take others' proxies

    auto spawn = [&w](int id, rkm::Vec16 at, std::uint8_t marked, std::uint8_t present) -> RkActor& {
        RkActor& a = addActor(w, id, marked, present);
        test::makeSphere(a, 20 + id, {at[0], at[1], at[2]});
        return a;
    };
    RkActor& lead = w.players[0];
    test::makeSphere(lead, 30, {0, 100, 0});
    lead.marked = 1;
    lead.model = &model;
    w.players[1].present = 1;
    test::makeSphere(w.players[1], 25, {-200, 200, 150});
    spawn(2, {100, 150, 0}, 1, 0).model = &model;
    RkActor& box = spawn(3, {-120, 300, -80}, 1, 1);
    box.kindFlags = 0x40000;  // a box body, its axes from the stored rotation
    box.flagsB = 0x8000;
    box.model = &model;
    box.collideFlags = 0x00100000;
    box.angles = {100, 300, -50};
    RkActor& rider = spawn(4, {0, 0, 0}, 1, 0);
    rider.model = &model;
    rider.parentId = 3;
    rider.attachYaw = 512;
    rider.attachOffset = {10, -40, 5};
    spawn(5, {200, 100, 200}, 0, 2);  // registered only as a mover
    spawn(6, {-250, 50, 250}, 0, 1);
    // A sphere falling onto one that never moves: the sweep of the upper
    // one sets flag words in the lower one's body, which reach its actor
    // only by the copy back of every pair.
    spawn(8, {300, 100, -300}, 1, 0).kindFlags |= 0x100;
    RkActor& rest = spawn(9, {300, 250, -300}, 1, 1);
    rest.kindFlags = 0x40000 | 0x8;
    rest.boxLow = {-100, 20, -100};
    rest.boxHigh = {99, -19, 99};
    rest.radius = 150;

    std::vector<std::int64_t> out;
    std::vector<RkActor*> touched;
    // Moved by hand, as a routine does, and reported.
    auto handMove = [&w](RkActor& a, int dx, int dPitch, int dYaw) {
        const V3 was = a.position;
        const auto angles = a.angles;
        const std::array<std::int16_t, 6> oldBox = {a.boxLow[0],  a.boxLow[1],  a.boxLow[2],
                                                    a.boxHigh[0], a.boxHigh[1], a.boxHigh[2]};
        a.position.x += dx;
        a.angles[0] = static_cast<std::int16_t>(a.angles[0] + dPitch);
        a.angles[1] = static_cast<std::int16_t>(a.angles[1] + dYaw);
        w.markBodyMoved(a, was, angles[0], angles[1], angles[2], oldBox, false);
    };
    auto syncAndRecord = [&] {
        w.syncBodies(nullptr);
        for (const RkBodyPair& p : r.pairs) {
            out.push_back(p.actor->id);
            appendBodyState(r, *p.body, out);
        }
    };
    for (int t = 0; t < 24; ++t) {
        const std::vector<RkActor*> order = w.activeActors();
        for (RkActor* a : order) {
            if (a->id == 9)
                continue;  // never moves: a resting body that others meet
            const int k = (t * 7 + a->id * 3) % 11 - 5;
            touched.clear();
            const RkMoveResult m = w.move(*a, {k, 0, -k}, touched, nullptr, {1, 0, 0});
            a->position = {a->position.x + m.moved.x, a->position.y + m.moved.y, a->position.z + m.moved.z};
            out.insert(out.end(), {a->id, m.moved.x, m.moved.y, m.moved.z, m.ground ? m.ground->id : -1});
            for (const RkActor* h : touched)
                out.push_back(h->id);
        }
        RkActor* two = w.findActor(2);
        if (t % 4 == 1 && two != nullptr)
            handMove(*two, 17, 0, 256);
        if (t == 5) {
            // Changed without a mark: the next sync still copies them.
            box.scale = {2048, 4096, 6144};
            w.players[1].flagsA |= 0x40;
        }
        if (t == 7) {
            box.angles[2] = 700;
            rider.attachYaw = -1024;
        }
        if (t == 8)
            r.bodies.at(3)->body.storedRotation.m[0][0] = 1;  // changed outside the registry
        if (t == 9) {
            lead.parentId = 3;  // carried by the box from now on
            lead.attachOffset = {0, -80, 0};
        }
        if (t == 12) {
            lead.parentId = -1;
            lead.position = {50, 0, 50};
            box.boxHigh[0] = 40;
        }
        if (t == 14 || t == 18) {
            // Removed as the tick removes: body released, actor gone.
            const int id = t == 14 ? 2 : 6;
            for (auto it = w.actors.begin(); it != w.actors.end(); ++it) {
                if (it->id == id) {
                    w.releaseBody(*it);
                    w.actors.erase(it);
                    w.activeCacheOwner = nullptr;
                    break;
                }
            }
        }
        if (t == 16)
            spawn(2, {-100, 0, -100}, 1, 1).model = &model;  // the id comes back: its old body
        if (t == 20)
            spawn(7, {150, 0, -150}, 1, 0);
        if (t == 10) {
            // Enrolled members of unmoving bodies changed from outside: the
            // next sync restores them from the actors.
            r.bodies.at(6)->body.velocity[0] = 99;
            r.bodies.at(1)->body.contactWord = 5;
            r.bodies.at(5)->body.parent = &r.bodies.at(6)->body;
        }
        if (t == 13) {
            // A flag word changed without a mark, and two ticks later
            // changed back: each next sync copies it.
            w.players[1].flagsC ^= 0x00800000;
        }
        if (t == 15)
            w.players[1].flagsC ^= 0x00800000;
        syncAndRecord();  // the removed actors leave the pairs
        if (t == 21 && two != nullptr) {
            // Moved and reported between syncs, then put back without a
            // report: the actor is again as at its last sync, but its stored
            // rotation was built for the reported place.
            const V3 was = two->position;
            const auto angles = two->angles;
            handMove(*two, 40, 100, 0);
            w.bodyFor(*two);  // builds the rotation also when the body has no proxy
            two->position = was;
            two->angles = angles;
            syncAndRecord();
        }
    }
    r.checkWithoutShortcuts = false;
    return out;
}

TEST_F(RkBodyRegistryTest, SyncsMatchAFullRebuildOfEveryBody) {
    const std::vector<std::int64_t> full = registryRun(true);
    const std::vector<std::int64_t> kept = registryRun(false);
    ASSERT_EQ(kept.size(), full.size());
    for (std::size_t i = 0; i < full.size(); ++i)
        ASSERT_EQ(kept[i], full[i]) << "first difference at " << i;
}

TEST_F(RkBodyRegistryTest, WorldsTakingTurnsSeeTheirOwnBlockBytes) {
    const auto room = tn::test::rkBoxRoom(200);
    const std::vector<std::uint8_t> bytes = room.write();
    RkWorld a(RkWorld::Blank{}), b(RkWorld::Blank{});
    a.collision.readTables(bytes.data(), bytes.size());
    b.collision.readTables(bytes.data(), bytes.size());
    const std::size_t at = room.surfaceTableOffset() + 8;
    for (int round = 0; round < 3; ++round) {
        a.syncBodies(nullptr);
        EXPECT_EQ(reg.blockCopy[at], 0x00) << round;
        EXPECT_EQ(reg.view.block, reg.blockCopy.data());
        EXPECT_EQ(reg.view.surfaces, reg.blockCopy.data() + room.surfaceTableOffset());
        // Changed while the registry holds the other world: only b's block.
        if (round == 0)
            b.setSurfaceCode(0, 0x77);
        b.syncBodies(nullptr);
        EXPECT_EQ(reg.blockCopy[at], 0x77) << round;
        EXPECT_EQ(reg.view.block, reg.blockCopy.data());
        EXPECT_EQ(reg.view.epoch, 0u);
    }
}

}  // namespace
}  // namespace tn::game
