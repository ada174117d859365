// The tick: menus and requests, the jump buffer, culling, update order,
// removal, the music choice and the invariants that hold after every tick.
#include <gtest/gtest.h>

#include "game/random.h"
#include "support/orl_state_hash.h"
#include "world_fixture.h"

namespace tn::test {
namespace {

using game::OrlActor;
using game::PadInput;

// Places n templates tagged 1..n, so actor k carries tag k + 1.
std::unique_ptr<game::OrlWorld> worldWithActors(int n) {
    OrlLevelWriter w = worldLevel();
    for (int k = 0; k < n; ++k)
        w.entity(orlEntity(0x07, {orlTagId(static_cast<std::int16_t>(k + 1))}));
    return buildWorld(w);
}

// buttons defaults to no button held.
PadInput pad(std::uint8_t pause, std::uint8_t status, std::uint16_t buttons = 0) {
    PadInput p;
    p.pause = pause;
    p.status = status;
    p.buttons = buttons;
    return p;
}

TEST(OrlTick, MenuRequests) {
    struct Case {
        const char* name;
        std::uint8_t menuBefore, cueState, lock, pause, status;
        std::uint8_t menuAfter, statusPress;
    };
    // Menu state 3 is the pause menu and 1 the status menu; statusPress reads 2 whenever status is
    // held, even when the press opens nothing.
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0, 0, 0, 0},
        {"pause opens the pause menu", 0, 0, 0, 1, 0, 3, 0},
        {"status opens the status menu", 0, 0, 0, 0, 1, 1, 2},
        {"pause and status together ask for nothing", 0, 0, 0, 1, 1, 0, 2},
        {"pause in an open menu closes it within the tick", 3, 0, 0, 1, 0, 0, 0},
        {"status in an open menu closes it", 1, 0, 0, 0, 1, 0, 2},
        {"status while a cue is held only counts as busy", 0, 1, 0, 0, 1, 0, 2},
        {"locked: presses are ignored", 0, 0, 1, 1, 0, 0, 0},
        {"locked: an open menu stays open", 3, 0, 1, 1, 1, 3, 2},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh world, so no menu state carries over between cases.
        const auto world = worldWithActors(0);
        world->menuState() = c.menuBefore;
        world->cueState() = c.cueState;
        world->menuLock = c.lock;
        world->tick(pad(c.pause, c.status));
        EXPECT_EQ(world->menuState(), c.menuAfter) << c.name;
        EXPECT_EQ(world->statusPress, c.statusPress) << c.name;
        // Both requests are used up within the tick, so they read 0 afterwards in every case.
        EXPECT_EQ(std::make_tuple(world->pauseRequest, world->statusRequest), std::make_tuple(0, 0))
            << c.name;
    }
    // Opening the status menu sets the menu's level counters.
    const auto world = worldWithActors(0);
    world->tick(pad(0, 1));
    // This takes bytes 12 to 16 of levelCounters; the end iterator at index 17 is excluded.
    EXPECT_EQ(std::vector<std::uint8_t>(world->levelCounters.begin() + 12, world->levelCounters.begin() + 17),
              (std::vector<std::uint8_t>{1, 0, 1, 0, 1}));
}

TEST(OrlTick, JumpBufferRepeatsThePressOnTheGround) {
    const auto world = worldWithActors(0);
    // With jumpBuffer 3, a single press reads as pressed for three more ticks while the player
    // stays on the ground.
    world->jumpBuffer = 3;
    world->player.flags = 0x2;  // on the ground, no jump arc
    std::vector<int> jump;
    for (const std::uint16_t buttons : {0x40, 0, 0, 0, 0, 0}) {
        world->tick(pad(0, 0, buttons));
        // 0x40 is the jump bit in the presses latched by the tick.
        jump.push_back((world->padLatch.pressed & 0x40) != 0);
    }
    // The press itself, then three repeats.
    EXPECT_EQ(jump, (std::vector<int>{1, 1, 1, 1, 0, 0}));

    // In the air the countdown runs without repeating.
    jump.clear();
    for (const std::uint16_t buttons : {0x40, 0, 0}) {
        world->player.flags = 0x1;  // the player's update lands it again
        world->tick(pad(0, 0, buttons));
        jump.push_back((world->padLatch.pressed & 0x40) != 0);
    }
    EXPECT_EQ(jump, (std::vector<int>{1, 0, 0}));
    // After the press and two airborne ticks the countdown reads 2.
    EXPECT_EQ(world->jumpBufferLeft, 2);
}

TEST(OrlTick, CullingBits) {
    struct Case {
        const char* name;
        // Bits used below: 0x01 culls by zone, 0x02 by distance, 0x20 by view cone. 0x40 keeps a
        // zone-culled actor updated, and 0x80 keeps a view-culled one updated but out of view.
        // cullDistance is an inclusive limit for 0x02.
        std::uint16_t cullFlags, cullDistance;
        game::V3 pos;
        int ticks;
        std::int16_t tag, type;
        // These are the actor's three result bytes after the ticks; an actor culled by the view
        // cone keeps inView at 1 but is not updated.
        std::uint8_t updated, inView, farAway;
    };
    // The camera looks from (0, 0, 0) along +z.
    const Case cases[] = {
        {"no bits: always updated", 0, 0, {0, 0, -5000}, 1, 1, 0, 1, 1, 0},
        {"zone bit: culled in the first tick", 0x01, 0, {0, 0, 100}, 1, 1, 0, 0, 0, 1},
        {"zone bit and 0x40: culled but updated", 0x41, 0, {0, 0, 100}, 1, 1, 0, 1, 0, 1},
        {"zone bit: visible zones unused after the first tick", 0x01, 0, {0, 0, 100}, 2, 1, 0, 1, 1, 0},
        {"distance: near", 0x02, 1000, {300, 400, 800}, 1, 1, 0, 1, 1, 0},
        // 900 + (400 + 300) / 4 = 1075
        {"distance: far", 0x02, 1074, {300, 400, 900}, 1, 1, 0, 0, 0, 1},
        {"distance: exactly at the limit", 0x02, 1075, {300, 400, 900}, 1, 1, 0, 1, 1, 0},
        {"view: in front", 0x20, 0, {0, 0, 1000}, 1, 1, 0, 1, 1, 0},
        {"view: behind", 0x20, 0, {0, 0, -1000}, 1, 1, 0, 0, 1, 0},
        {"view: behind with 0x80", 0xa0, 0, {0, 0, -1000}, 1, 1, 0, 1, 0, 0},
        // |400 * 1000 / 1000| = 400 > 256
        {"view: beside the cone", 0x20, 0, {1000, 0, 1000}, 1, 1, 0, 0, 1, 0},
        {"tag 5 is never culled", 0x02, 0, {0, 0, 9000}, 1, 5, 0, 1, 1, 0},
        {"type 20 is never culled", 0x02, 0, {0, 0, 9000}, 1, 1, 20, 1, 1, 0},
        {"type 16 is updated, never drawn", 0, 0, {0, 0, 0}, 1, 1, 16, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const auto world = worldWithActors(1);
        // The eye at the origin looking at (0, 0, 100) sets the +z view direction the rows rely
        // on.
        world->camera.eye = {0, 0, 0};
        world->camera.target = {0, 0, 100};
        world->player.pos = {0, 0, 0};
        OrlActor& a = world->actors[0];
        a.cullFlags = c.cullFlags;
        a.cullDistance = c.cullDistance;
        a.pos = c.pos;
        a.tag = c.tag;
        a.type = c.type;
        for (int t = 0; t < c.ticks; ++t)
            world->tick({});
        EXPECT_EQ(std::make_tuple(a.updated, a.inView, a.farAway),
                  std::make_tuple(c.updated, c.inView, c.farAway))
            << c.name;
        // flags2 bit 0x100 mirrors inView: it is set exactly when the actor is out of view.
        EXPECT_EQ((a.flags2 & 0x100) != 0, c.inView == 0) << c.name;
        // age grows once per update. The two-tick zone row is culled in its first tick and updated
        // in its second, so it ends at age 1.
        EXPECT_EQ(a.age, c.updated ? 1 : 0) << c.name;
    }
}

TEST(OrlTick, VisibleZones) {
    const auto world = worldWithActors(3);
    world->tick({});  // past the first tick
    world->visibleZonesValid = 1;
    // With visibleZonesValid set after the first tick, the 0x01 actors are judged by this list.
    world->visibleZones = {{4, 0}, {5, 1}};
    const std::array<std::int16_t, 3> zones = {4, 5, 6};
    for (std::size_t k = 0; k < 3; ++k) {
        world->actors[k].cullFlags = 0x01;
        world->actors[k].zone = zones[k];
    }
    world->tick({});
    // Only the actor in zone 4 is updated; zone 5, though listed, and zone 6, not listed, are both
    // culled.
    EXPECT_EQ(std::make_tuple(world->actors[0].updated, world->actors[1].updated, world->actors[2].updated),
              std::make_tuple(1, 0, 0));
    // Kind 0x10000 lets the zone-5 actor be updated even though its zone is culled.
    world->actors[1].kindFlags = 0x10000;  // shown in hidden zones
    world->tick({});
    EXPECT_EQ(world->actors[1].updated, 1);
}

TEST(OrlTick, UpdateOrderByGroup) {
    const auto world = worldWithActors(6);
    auto& a = world->actors;
    a[1].type = 21;            // group A
    a[5].type = 21;            // group A
    a[4].kindFlags = 0x20000;  // group B
    a[3].kindFlags = 0x8;      // group C
    a[2].optionFlags = 0x40;   // dormant: never updated
    world->tick({});
    // Type 21 comes first, from the highest index down, then kind 0x20000, then kind 0x8, then the
    // rest; dormant actor 2 is left out.
    EXPECT_EQ(world->updateOrder, (std::vector<std::uint64_t>{5, 1, 4, 3, 0}));
    EXPECT_EQ(a[2].updated, 0);
    EXPECT_EQ(world->checkInvariants(), "");
}

TEST(OrlTick, RemovalTakesHangingActorsAlong) {
    const auto world = worldWithActors(5);
    auto& a = world->actors;
    // Group D runs from the last actor to the first: 4, 3, 2, 1, 0.
    a[0].flags = game::kOrlRemove;
    // Actor 0 hangs on actor 4 and is 4's child; actors 1, 2 and 3 hang on 0, and the player
    // stands on and holds 0.
    a[0].parent = 4;
    a[4].child = 0;
    a[1].parent = 0;
    a[1].flags2 = 0x400;  // finishes with its parent
    a[2].parent = 0;
    a[2].flags = 0xfeff;  // released: 0x216 cleared, 0x202 set
    a[3].parent = 0;
    a[3].flags2 = 0x400;
    world->player.platform = 0;
    world->player.held = 0;
    world->player.flags = 0x14;
    world->tick({});
    EXPECT_EQ(a[0].free, 1);
    EXPECT_EQ(a[4].child, -1);
    // 0xfeff with 0x216 cleared is 0xfce9, and with 0x202 set it is 0xfeeb; the parent link is cut
    // to -1.
    EXPECT_EQ(std::make_tuple(a[2].parent, a[2].flags), std::make_tuple(-1, 0xfeebu));
    // Actors 1 and 3 had their turn already: they go in the next tick.
    EXPECT_EQ(std::make_tuple(a[1].free, a[3].free, a[1].flags & 0x100, a[3].flags & 0x100),
              std::make_tuple(0, 0, 0x100u, 0x100u));
    // The player's links to the removed actor are cut to -1, and its flags 0x14 are cleared.
    EXPECT_EQ(std::make_tuple(world->player.platform, world->player.held, world->player.flags & 0x14u),
              std::make_tuple(-1, -1, 0u));
    // activeActors drops 0 at once; actors 1 and 3 are marked with 0x100 and leave only in the
    // next tick.
    EXPECT_EQ(world->activeActors, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(world->checkInvariants(), "");
    world->tick({});
    EXPECT_EQ(std::make_tuple(a[1].free, a[3].free), std::make_tuple(1, 1));
    EXPECT_EQ(world->activeActors, (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(world->checkInvariants(), "");
}

TEST(OrlTick, FrozenWorldAndMenus) {
    const auto world = worldWithActors(2);
    world->actors[1].optionFlags = 0x40000000;  // runs while a menu is open
    // With menu 3 open, only actor 1, which carries option 0x40000000, is updated; actor 0 and the
    // player keep age 0, and the music is held.
    world->menuState() = 3;
    world->tick({});
    EXPECT_EQ(std::make_tuple(world->actors[0].age, world->actors[1].age, world->player.age),
              std::make_tuple(0, 1, 0));
    EXPECT_EQ(world->musicHeld, 1);
}

TEST(OrlTick, TransitionCounterAndReplay) {
    const auto world = worldWithActors(0);
    RecordedRun stateRun(test::currentTestRunName());
    struct Row {
        std::uint8_t before, copy, after;
    };
    // counters[54] is first copied to transitionCopy. In these rows a nonzero value other than 30
    // then gains 2 as a byte, so 0xff wraps to 1; 0 and 30 stay as they are.
    for (const Row r : {Row{0, 0, 0}, Row{1, 1, 3}, Row{29, 29, 31}, Row{30, 30, 30}, Row{0xff, 0xff, 1},
                        Row{0x80, 0x80, 0x82}}) {
        world->counters[54] = r.before;
        test::tickRecorded(*world, stateRun, {});
        EXPECT_EQ(std::make_tuple(world->transitionCopy, world->counters[54]),
                  std::make_tuple(r.copy, r.after))
            << int{r.before};
    }
    world->counters[54] = 0;
    // Four bytes are taken per tick: the first tick reads 0x40, 0, 0x40, 0x40 and latches 0x40,
    // and the lone 7 at the end is a partial group.
    world->replayInput = {0x40, 0, 0x40, 0x40, 0x10, 0, 0x10, 0x10, 7};
    world->counters[15] = 1;
    test::tickRecorded(*world, stateRun, {});
    EXPECT_EQ(std::make_tuple(world->replayPos, world->padLatch.pressed), std::make_tuple(4u, 0x40));
    test::tickRecorded(*world, stateRun, {});
    test::tickRecorded(*world, stateRun, {});
    test::tickRecorded(*world, stateRun, {});
    EXPECT_EQ(world->replayPos, 9u);  // the partial last tick is consumed, then nothing is left
}

TEST(OrlTick, MusicChoice) {
    const auto world = worldWithActors(0);
    // Each entry is zone, track, ambient. A number above 40 is written back into the entry as 39
    // when the entry is used.
    world->musicZones = {{3, 41, 2}, {0, 0, 45}};
    world->player.pos = {100000, 0, 0};  // outside the ground: the zone stays as set here
    world->player.zone = 3;
    world->tick({});
    // A new zone: its numbers past 40 become 39 in the table itself.
    EXPECT_EQ(std::make_tuple(world->musicZones[0].track, world->musicRequest, world->ambientRequest,
                              world->currentTrack, world->musicZoneIndex, world->lastMusicZone),
              std::make_tuple(39, 39, 2, 39, 0, 3));
    // The same zone again: the host has taken the request; the ambient follows.
    world->musicRequest = 0;
    world->tick({});
    // Once the host has cleared the request, the same zone asks for its ambient, 2, next.
    EXPECT_EQ(std::make_tuple(world->musicRequest, world->currentTrack), std::make_tuple(2, 2));
    // A zone whose track is 0 plays its ambient (45 becomes 39).
    world->player.zone = 0;
    world->tick({});
    EXPECT_EQ(std::make_tuple(world->musicRequest, world->musicZones[1].ambient), std::make_tuple(39, 39));
    // Outside every zone: nothing.
    world->player.zone = 9;
    world->tick({});
    // Leaving every zone clears the request and the current track, but the last ambient request
    // stays.
    EXPECT_EQ(std::make_tuple(world->musicRequest, world->currentTrack, world->ambientRequest),
              std::make_tuple(0, 0, 39));
    // Music too quiet: nothing changes.
    world->musicVolume = 49;
    world->player.zone = 3;
    // At volume 49, returning to zone 3 makes no request.
    world->tick({});
    EXPECT_EQ(world->musicRequest, 0);
}

// A run with actors that spawn, finish and hang on each other, checking the
// world's indexes after every tick.
TEST(OrlTick, InvariantsHoldEveryTick) {
    OrlLevelWriter w = worldLevel();
    for (int k = 0; k < 20; ++k)
        w.entity(orlEntity(0x07, {orlTagId(static_cast<std::int16_t>(k))}));
    w.entity(orlEntity(0x08, {orlTagId(100)}));
    const auto world = buildWorld(w);
    // A fixed seed makes the 300 ticks the same on every run, so a failing tick can be replayed.
    std::uint32_t seed = 7;
    const auto draw = [&] { return game::randomDraw(seed); };
    for (int t = 0; t < 300; ++t) {
        // n is read before this tick's spawns, so a spawned actor can be picked only from the next
        // tick on.
        const std::size_t n = world->actors.size();
        for (int k = 0; k < 4; ++k) {
            const std::size_t i = draw() % n;
            OrlActor& a = world->actors[i];
            if (a.free != 0)
                continue;
            switch (draw() % 5) {
                case 0:
                    a.flags |= game::kOrlRemove;
                    break;
                case 1:
                    // The target may be any index, the actor itself included.
                    world->attachActor(i, static_cast<std::int32_t>(draw() % n), false);
                    break;
                case 2:
                    a.flags2 ^= 0x400;
                    break;
                case 3:
                    world->spawnFromTemplate(100, {}, 0);
                    break;
                default:
                    world->cameraLock = static_cast<std::int32_t>(i);
                    break;
            }
        }
        PadInput p;
        p.buttons = static_cast<std::uint16_t>(draw());
        // Pause is pressed on about one tick in 16, so menus open and close during the run.
        p.pause = (draw() & 15) == 0;
        world->tick(p);
        // A non-empty string from checkInvariants fails the run and names the tick.
        ASSERT_EQ(world->checkInvariants(), "") << "tick " << t;
    }
}

}  // namespace
}  // namespace tn::test
