// Actors spawned from templates, the actor-list cache across spawns, and
// the engine's entries that select a state record.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "game/rk/world.h"
#include "support/game_values.h"

namespace tn::game {
namespace {

using tn::test::Xyz;
using tn::test::xyz;

// A blank world with one template (key 40) that owns a model and programs,
// the 17 reserved slot bits and two list actors placed as construction does.
struct SpawnWorld {
    // A blank world that the constructor fills with slots, serials and ids by hand, so each
    // expected number in the tests below can be traced.
    RkWorld w{RkWorld::Blank{}};
    std::shared_ptr<ActorModel> model = std::make_shared<ActorModel>();

    SpawnWorld() {
        // Slots 0 to 16 are taken up front, so the four actors placed next land on slots 17 to 20
        // and the bitset holds 21 bits before any spawn.
        w.slotsUsed.assign(17, true);
        place(w.players[0]);
        for (int i = 0; i < 2; ++i) {
            RkActor& a = w.actors.emplace_back();
            // Ids come from the world counter. The expected list {0, 2, 3, 1} shows these two take
            // 2 and 3, which leaves 4 for the first spawn.
            a.id = w.nextActorId++;
            place(a);
        }
        place(w.players[1]);
        // The template sits outside the slot bitset (slot -1) and shares its model through the
        // shared pointer. It also carries two states and a two-command program 5, so a test can
        // tell a deep copy from a shared one.
        RkActor t;
        t.entityId = 40;
        t.slot = -1;
        t.ownModel = model;
        t.model = model.get();
        t.health = 7;
        t.states = {{.id = 3}, {.id = 4}};
        t.programs[5].commands.resize(2);
        w.actorTemplates.emplace(40, std::move(t));
    }
    // Does for a placed actor what a spawn does: it takes the next serial from the world counter
    // and appends a new bit, whose index becomes the slot.
    void place(RkActor& a) {
        a.serial = w.actorSerial++;
        a.slot = static_cast<std::int32_t>(w.slotsUsed.size());
        w.slotsUsed.push_back(true);
    }
    std::vector<int> ids() {
        std::vector<int> out;
        for (const RkActor* a : w.activeActors())
            out.push_back(a->id);
        return out;
    }
};

TEST(RkSpawn, CopiesTheTemplate) {
    SpawnWorld s;
    // The spawn appends to the list. Id 4 and serial 4 are the next counter values. Slot 21 is the
    // first index past the 21 bits already in use, so the bitset grows to 22.
    RkActor* a = s.w.spawnActor(40, V3{10, -20, 30}, -1000);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, &s.w.actors.back());
    EXPECT_EQ(a->id, 4);
    EXPECT_EQ(a->serial, 4u);
    EXPECT_EQ(a->slot, 21);
    EXPECT_EQ(s.w.slotsUsed.size(), 22u);
    EXPECT_EQ(a->present, 1);
    EXPECT_EQ(a->entityId, 40);
    EXPECT_EQ(a->health, 7);
    EXPECT_EQ(a->ownModel, s.model);  // shared, not copied
    EXPECT_EQ(a->model, s.model.get());
    EXPECT_EQ(xyz(a->position), (Xyz{10, -20, 30}));
    EXPECT_EQ(xyz(a->homePosition), xyz(a->position));
    EXPECT_EQ(a->angles[1], -1000);
    EXPECT_EQ(a->targetYaw, -1000);
    EXPECT_EQ(a->programs.at(5).commands.size(), 2u);
    EXPECT_NE(&a->programs.at(5), &s.w.actorTemplates.at(40).programs.at(5));  // its own copy
    EXPECT_EQ(s.w.nextActorId, 5);
    EXPECT_EQ(s.w.actorSerial, 5u);
    // The template itself is untouched.
    EXPECT_EQ(s.w.actorTemplates.at(40).slot, -1);
    EXPECT_EQ(s.w.actorTemplates.at(40).present, 0);
}

TEST(RkSpawn, Refusals) {
    const struct {
        const char* name;
        std::uint16_t key;
        std::int32_t slotLimit;
        std::int32_t nextId;
        std::uint32_t serial;
        bool spawned;
    } cases[] = {
        {"missing template", 41, kSlotLimitUnset, 4, 4, false},
        {"slot limit reached", 40, 21, 4, 4, false},
        {"one slot left", 40, 22, 4, 4, true},
        {"last id", 40, kSlotLimitUnset, std::numeric_limits<std::int32_t>::max(), 4, false},
        {"one id before the last", 40, kSlotLimitUnset, std::numeric_limits<std::int32_t>::max() - 1, 4,
         true},
        {"last serial", 40, kSlotLimitUnset, 4, std::numeric_limits<std::uint32_t>::max(), false},
        {"one serial before the last", 40, kSlotLimitUnset, 4, std::numeric_limits<std::uint32_t>::max() - 1,
         true},
    };
    // Each case starts from a fresh world. With 21 bits in use, a slot limit of 21 refuses and 22
    // allows one more spawn. An id or serial at its type's maximum refuses, while one below the
    // maximum is taken.
    for (const auto& c : cases) {
        SpawnWorld s;
        s.w.slotLimit = c.slotLimit;
        s.w.nextActorId = c.nextId;
        s.w.actorSerial = c.serial;
        const std::size_t bits = s.w.slotsUsed.size();
        RkActor* a = s.w.spawnActor(c.key, V3{}, 0);
        EXPECT_EQ(a != nullptr, c.spawned) << c.name;
        // A refusal takes no id, serial, slot or list place.
        EXPECT_EQ(s.w.nextActorId, c.spawned ? c.nextId + 1 : c.nextId) << c.name;
        EXPECT_EQ(s.w.actorSerial, c.spawned ? c.serial + 1 : c.serial) << c.name;
        EXPECT_EQ(s.w.slotsUsed.size(), c.spawned ? bits + 1 : bits) << c.name;
        EXPECT_EQ(s.w.actors.size(), c.spawned ? 3u : 2u) << c.name;
    }
}

TEST(RkSpawn, ReusesTheLowestFreeSlot) {
    SpawnWorld s;
    // Freeing bits 5 and 9 shows the search order: the lowest free bit comes first, then the next
    // one, and only then a new bit appended at index 21.
    s.w.slotsUsed[5] = false;
    s.w.slotsUsed[9] = false;
    EXPECT_EQ(s.w.spawnActor(40, V3{}, 0)->slot, 5);
    EXPECT_EQ(s.w.spawnActor(40, V3{}, 0)->slot, 9);
    EXPECT_EQ(s.w.spawnActor(40, V3{}, 0)->slot, 21);
}

TEST(RkSpawn, ActiveListAcrossSpawns) {
    // Players placed first and last: list 2, 3 between them.
    SpawnWorld s;
    // Active order follows serials: player 0 (serial 0), list actors 2 and 3 (serials 1 and 2),
    // then player 1 (serial 3). This call also builds the cache.
    EXPECT_EQ(s.ids(), (std::vector<int>{0, 2, 3, 1}));
    // The new actor's serial 4 is above every listed serial, so the spawn appends it to the built
    // cache rather than dropping the cache.
    const RkActor* first = s.w.spawnActor(40, V3{}, 0);
    // The valid cache grew by the new actor and stays valid.
    EXPECT_EQ(s.w.activeCacheOwner, &s.w);
    EXPECT_EQ(s.ids(), (std::vector<int>{0, 2, 3, 1, 4}));
    s.w.spawnActor(40, V3{}, 0);
    const std::vector<RkActor*> appended = s.w.activeActors();
    // A rebuild from scratch gives the same order.
    s.w.activeCacheOwner = nullptr;
    EXPECT_EQ(s.w.activeActors(), appended);
    EXPECT_EQ(s.w.findActor(4), first);
    EXPECT_EQ(s.w.findActorByKey(4), first);

    // A stale cache stays stale until the next call rebuilds it.
    SpawnWorld t;
    // Nothing has built t's cache yet, so the spawn leaves the owner null and ids() builds the
    // list fresh.
    t.w.spawnActor(40, V3{}, 0);
    EXPECT_EQ(t.w.activeCacheOwner, nullptr);
    EXPECT_EQ(t.ids(), (std::vector<int>{0, 2, 3, 1, 4}));

    // A player whose serial was set above the next one: the cache is rebuilt.
    SpawnWorld u;
    // Serial 100 sends player 0 to the end of the list. The spawned serial 4 then lies below a
    // listed serial, so the spawn drops the cache and the rebuild puts actor 4 before player 0.
    u.w.players[0].serial = 100;
    EXPECT_EQ(u.ids(), (std::vector<int>{2, 3, 1, 0}));
    u.w.spawnActor(40, V3{}, 0);
    EXPECT_EQ(u.w.activeCacheOwner, nullptr);
    EXPECT_EQ(u.ids(), (std::vector<int>{2, 3, 1, 4, 0}));
}

TEST(RkSpawn, SelectStateRecord) {
    const struct {
        const char* name;
        std::vector<std::uint16_t> ids;
        std::uint16_t wanted;
        std::int32_t index;  // -1: not found, nothing changes
    } cases[] = {
        {"first of a repeated id", {7, 9, 9}, 9, 1},
        {"first record", {7, 9}, 7, 0},
        {"absent", {7, 9}, 8, -1},
        {"no records", {}, 0, -1},
    };
    for (const auto& c : cases) {
        RkWorld w{RkWorld::Blank{}};
        RkActor& a = w.actors.emplace_back();
        for (std::uint16_t id : c.ids)
            a.states.push_back({.id = id});
        // Values other than the defaults. A match must overwrite stateIndex with the found index
        // and zero the counter and the animation, while a miss leaves all three as they were set
        // here.
        a.stateIndex = 5;
        a.transitionCount = 3;
        a.playingAnimation = 11;
        EXPECT_EQ(w.setActorAnimation(a, c.wanted), c.index >= 0) << c.name;
        EXPECT_EQ(a.stateIndex, c.index >= 0 ? c.index : 5) << c.name;
        EXPECT_EQ(a.transitionCount, c.index >= 0 ? 0 : 3) << c.name;
        EXPECT_EQ(a.playingAnimation, c.index >= 0 ? 0 : 11) << c.name;
    }
}

// Only bit 0 of the player number picks the player: 2 selects player 0, while 3 and 0xffffffff
// select player 1. The other player keeps the blank stateIndex of -1.
TEST(RkSpawn, SelectPlayerStateRecordUsesBitZero) {
    const struct {
        unsigned player;
        int changed;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {0xffffffff, 1}};
    for (const auto& c : cases) {
        RkWorld w{RkWorld::Blank{}};
        for (RkActor& p : w.players)
            p.states = {{.id = 1}, {.id = 2}};
        EXPECT_TRUE(w.setPlayerAnimation(c.player, 2)) << c.player;
        EXPECT_EQ(w.players[c.changed].stateIndex, 1) << c.player;
        EXPECT_EQ(w.players[1 - c.changed].stateIndex, -1) << c.player;
    }
}

}  // namespace
}  // namespace tn::game
