// The world's actor list: the players merged in by serial, the cache, the
// lookups, the slot allocator, and the bounded script banks.
#include <gtest/gtest.h>

#include "game/rk/world.h"

namespace tn::game {
namespace {

// The players are ordered by serial and slotted into the list, whose actors are already in serial
// order. Each player goes after every actor with an equal or smaller serial. In "players swapped",
// player 1 (serial 3) lands after the actor of serial 3, and player 0 (serial 5) lands between
// serials 4 and 9. Serials compare unsigned, so 0x80000000 sorts after 7.
TEST(RkActorList, PlayersMergeBySerial) {
    struct Case {
        const char* name;
        std::uint32_t p0, p1;
        std::vector<std::uint32_t> actorSerials;
        std::vector<int> order;  // ids: players 0 and 1, actors 2.. in list order
    };
    const std::vector<Case> cases = {
        {"no actors", 0, 0, {}, {0, 1}},
        {"players swapped", 5, 3, {1, 3, 4, 9}, {2, 3, 1, 4, 0, 5}},
        {"players after all", 10, 11, {1, 2}, {2, 3, 0, 1}},
        {"players first", 0, 1, {2, 3}, {0, 1, 2, 3}},
        {"equal serials go after the actor", 4, 4, {4, 5}, {2, 0, 1, 3}},
        {"largest serials", 0xffffffff, 0x80000000, {7}, {2, 1, 0}},
    };
    for (const auto& c : cases) {
        // Each case builds its own world, so no cached list carries over from the previous case.
        RkWorld w{RkWorld::Blank{}};
        w.players[0].serial = c.p0;
        w.players[1].serial = c.p1;
        int id = 2;
        for (std::uint32_t s : c.actorSerials) {
            RkActor& a = w.actors.emplace_back();
            a.id = id++;
            a.serial = s;
        }
        std::vector<int> got;
        for (const RkActor* a : w.activeActors())
            got.push_back(a->id);
        EXPECT_EQ(got, c.order) << c.name;
    }
}

// activeActors builds its list once and marks the world as the cache owner. Appending to actors
// does not invalidate that list.
TEST(RkActorList, CacheHoldsUntilInvalidated) {
    RkWorld w{RkWorld::Blank{}};
    EXPECT_EQ(w.activeActors().size(), 2u);
    EXPECT_EQ(w.activeCacheOwner, &w);
    RkActor& a = w.actors.emplace_back();
    a.id = 2;
    a.serial = 1;
    EXPECT_EQ(w.activeActors().size(), 2u);  // still the cached list
    // findActor searches the same cached list, so the appended actor stays invisible until the
    // cache is rebuilt.
    EXPECT_EQ(w.findActor(2), nullptr);
    // Clearing the owner makes the next activeActors call rebuild the list, which then includes
    // the new actor.
    w.activeCacheOwner = nullptr;
    EXPECT_EQ(w.activeActors().size(), 3u);
    EXPECT_EQ(w.findActor(2), &a);
}

// findActor matches by id and returns null for a negative or unknown id. findActorByKey matches by
// serial. Both lookups cover the players as well as the list actors.
TEST(RkActorList, Lookups) {
    RkWorld w{RkWorld::Blank{}};
    RkActor& a = w.actors.emplace_back();
    a.id = 7;
    a.serial = 3;
    w.players[1].serial = 9;
    EXPECT_EQ(w.findActor(-1), nullptr);
    EXPECT_EQ(w.findActor(0), &w.players[0]);
    EXPECT_EQ(w.findActor(1), &w.players[1]);
    EXPECT_EQ(w.findActor(7), &a);
    EXPECT_EQ(w.findActor(8), nullptr);
    EXPECT_EQ(w.findActorByKey(3), &a);
    EXPECT_EQ(w.findActorByKey(9), &w.players[1]);
    EXPECT_EQ(w.findActorByKey(4), nullptr);
}

// allocSlot reuses the lowest free index, or appends one if every slot is used. It fails with -1,
// leaving the vector unchanged, when the chosen index would reach the limit. In "free slot past
// the limit", index 2 is free but 2 ≥ limit 2. A limit of 0 or below refuses every request.
TEST(RkActorList, SlotAllocation) {
    struct Case {
        const char* name;
        std::vector<bool> used;
        std::int32_t limit;
        std::int32_t slot;
        std::size_t sizeAfter;
    };
    const std::vector<Case> cases = {
        {"empty", {}, kSlotLimitUnset, 0, 1},
        {"lowest free", {true, false, true}, kSlotLimitUnset, 1, 3},
        {"all used: append", {true, true, true}, kSlotLimitUnset, 3, 4},
        {"at the limit", {true, true, true}, 3, -1, 3},
        {"below the limit", {true, true, true}, 4, 3, 4},
        {"free slot past the limit", {true, true, false}, 2, -1, 3},
        {"limit 0", {}, 0, -1, 0},
        {"negative limit", {}, -5, -1, 0},
    };
    for (const auto& c : cases) {
        RkWorld w{RkWorld::Blank{}};
        w.slotsUsed = c.used;
        w.slotLimit = c.limit;
        EXPECT_EQ(w.allocSlot(), c.slot) << c.name;
        ASSERT_EQ(w.slotsUsed.size(), c.sizeAfter) << c.name;
        // The bit is checked only on success, because a slot of -1 would index out of range.
        if (c.slot >= 0) {
            EXPECT_TRUE(w.slotsUsed[static_cast<std::size_t>(c.slot)]) << c.name;
        }
    }
}

TEST(RkWorldRecords, ConstructionValues) {
    // The save record must stay exactly 768 bytes.
    static_assert(sizeof(RkSaveData) == 768);
    RkWorld w{RkWorld::Blank{}};
    EXPECT_EQ(w.slotLimit, 0x40000000);
    EXPECT_EQ(w.nextActorId, 2);
    EXPECT_EQ(w.randomState, 1u);
    EXPECT_EQ(w.summonTicks, 50);
    EXPECT_EQ(w.cameraBlend, 4096);
    EXPECT_EQ(w.cameraTuning[11], 400);
    EXPECT_EQ(w.engineActorId, -1);
    EXPECT_EQ(w.queuePriority, 32000);
    EXPECT_EQ(w.musicTrack, -1);
    EXPECT_EQ(w.players[0].id, 0);
    EXPECT_EQ(w.players[1].id, 1);
    EXPECT_EQ(w.players[0].entityId, 2);
    EXPECT_EQ(w.players[1].entityId, 3);
    EXPECT_EQ(w.players[1].frameKey, 0);
    EXPECT_EQ(w.players[1].sequenceId, 0);
    RkActor fresh;
    EXPECT_EQ(fresh.frameKey, -1);
    EXPECT_EQ(fresh.slot, -1);
    EXPECT_EQ(fresh.scale, (std::array<std::int16_t, 3>{4096, 4096, 4096}));
    EXPECT_EQ(fresh.maxHealth, 1);
    EXPECT_EQ(fresh.hurtCode, -1);
}

TEST(RkWorldRecords, BanksAreBounded) {
    struct Case {
        std::size_t index;
        bool inside;
    };
    RkSaveData save;
    // The cases straddle the bank's last index, plus one far-out index. A write outside the bank
    // is dropped, and a read there returns 0.
    for (auto [index, inside] : std::vector<Case>{{0, true}, {679, true}, {680, false}, {0xffa8, false}}) {
        save.setBankByte(index, 0x5a);
        EXPECT_EQ(save.bankByte(index), inside ? 0x5a : 0) << index;
    }
    // Bank index 0 is save byte 88, so 680 bank bytes end exactly at byte 767.
    EXPECT_EQ(save[88], 0x5a);   // bank index 0
    EXPECT_EQ(save[767], 0x5a);  // bank index 679
    // A count of two shows the out-of-range writes touched no byte of the record.
    EXPECT_EQ(std::count(save.bytes.begin(), save.bytes.end(), 0x5a), 2);

    RkVarBank bank;
    for (auto [index, inside] : std::vector<Case>{{0, true}, {1023, true}, {1024, false}, {0x1fff, false}}) {
        bank.set(index, 0xa5);
        EXPECT_EQ(bank.get(index), inside ? 0xa5 : 0) << index;
    }
    // The variable bank holds 1024 bytes and drops writes beyond them.
    EXPECT_EQ(std::count(bank.bytes.begin(), bank.bytes.end(), 0xa5), 2);
}

}  // namespace
}  // namespace tn::game
