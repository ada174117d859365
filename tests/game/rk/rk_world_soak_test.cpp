// Seeded random pads over a walled room split into zones joined by doors,
// with actors that cull by zone, frustum and distance: after every tick the
// zone list is well formed, the active limit holds, the camera pivot stays
// out of the walls and the look angles in range; the same seed ends in the
// same state hash in this process and in two fresh ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "game/rk/body_registry.h"
#include "game/rk/world.h"
#include "support/child_runs.h"
#include "support/rk_collision_writer.h"
#include "support/rk_state_hash.h"

namespace tn::game {
namespace {

constexpr int kWorldSoakTicks = 200;
constexpr int kRoomHalf = 3000;
constexpr int kPillarHalf = 300;
constexpr int kZoneCells = 4;  // 4 × 4 zones of 1500 units, numbered 1..16
constexpr int kCell = 2 * kRoomHalf / kZoneCells;
constexpr std::int16_t kSoakActiveLimit = 10;

std::int16_t soak16(int v) {
    return static_cast<std::int16_t>(v);
}

// A door on the face between two neighbouring cells: five points on it.
ZonePortal soakDoor(std::int16_t target, bool alongX, int at, int from, int to) {
    ZonePortal p;
    p.target = target;
    const auto point = [&](int a, int y) { return alongX ? V3{at, y, a} : V3{a, y, at}; };
    p.points = {point(from, -400), point(to, -400), point(to, 400), point(from, 400),
                point((from + to) / 2, 0)};
    return p;
}

void soakZones(RkWorld& w, std::mt19937& rng) {
    const auto number = [](int i, int j) { return static_cast<std::size_t>(1 + i * kZoneCells + j); };
    for (int i = 0; i < kZoneCells; ++i)
        for (int j = 0; j < kZoneCells; ++j) {
            Zone& z = w.zones[number(i, j)];
            z.present = 1;
            const int x0 = -kRoomHalf + i * kCell, z0 = -kRoomHalf + j * kCell;
            z.corner = {soak16(x0), soak16(kRoomHalf), soak16(z0)};
            z.size = {static_cast<std::uint16_t>(kCell), static_cast<std::uint16_t>(2 * kRoomHalf),
                      static_cast<std::uint16_t>(kCell)};
            const auto door = [&](int ni, int nj, bool alongX, int at, int mid) {
                if (ni >= 0 && ni < kZoneCells && nj >= 0 && nj < kZoneCells)
                    z.portals.push_back(soakDoor(static_cast<std::int16_t>(number(ni, nj)), alongX, at,
                                                 mid - 300, mid + 300));
            };
            door(i + 1, j, true, x0 + kCell, z0 + kCell / 2);
            door(i - 1, j, true, x0, z0 + kCell / 2);
            door(i, j + 1, false, z0 + kCell, x0 + kCell / 2);
            door(i, j - 1, false, z0, x0 + kCell / 2);
            // Now and then a door to nowhere real: zone 0, a number past
            // the zones, or none.
            if (rng() % 4 == 0) {
                static constexpr std::int16_t kOdd[] = {0, -1, 60, 120, 17};
                z.portals.push_back(soakDoor(kOdd[rng() % 5], true, x0 + kCell / 2, z0, z0 + kCell));
            }
            std::shuffle(z.portals.begin(), z.portals.end(), rng);
        }
    // An overlapping zone in the middle, lower in number than the cells it
    // covers only from 17 on: the cells win.
    w.zones[17].present = 1;
    w.zones[17].corner = {-1000, 1000, -1000};
    w.zones[17].size = {2000, 2000, 2000};
}

struct WorldSoakResult {
    std::vector<std::uint64_t> hashes;
    int zoneTicks = 0;      // ticks that listed a zone past the viewer's
    int checkedPivots = 0;  // swept ticks that started with the pivot in the room
    int culledActors = 0;   // actor ticks spent culled
};

WorldSoakResult worldSoak(std::uint32_t seed, int ticks = kWorldSoakTicks) {
    WorldSoakResult out;
    test::RecordedRun run("RkWorldSoak.seed" + std::to_string(seed));
    test::RkCollisionWriter room = test::rkBoxRoom(kRoomHalf);
    room.addSolidBox({soak16(-kPillarHalf), soak16(-kRoomHalf), soak16(-kPillarHalf)},
                     {soak16(kPillarHalf), soak16(kRoomHalf), soak16(kPillarHalf)}, 0);
    room.centreRoot();
    room.buildOctree(8, 4);
    const std::vector<std::uint8_t> block = room.write();

    std::mt19937 rng(seed);
    RkBodyRegistry::instance().reset();
    auto w = std::make_unique<RkWorld>(RkWorld::Blank{});
    w->collision.readTables(block.data(), block.size());
    w->activeLimit = kSoakActiveLimit;
    w->markLimit = 6;
    w->actorSerial = 10;
    w->slotLimit = 64;
    w->save[kRkSaveOptions] = 0x10;
    w->players[1].moveFlags = 0x800;
    soakZones(*w, rng);

    // Actors spread over the room with random cull bits and zones.
    std::uniform_int_distribution<int> place(-kRoomHalf + 400, kRoomHalf - 400);
    RkActor t;
    t.entityId = 40;
    w->actorTemplates[40] = t;
    for (int k = 0; k < 40; ++k) {
        const V3 at{place(rng), place(rng) / 4, place(rng)};
        RkActor* a = w->spawnActor(40, at, 0);
        if (a == nullptr)
            break;
        a->cullFlags = static_cast<std::uint16_t>(rng() & 0x445f);
        a->zone = static_cast<std::uint8_t>(w->findZone(at) > 0 ? w->findZone(at) : rng() % 20);
        a->viewDistance = static_cast<std::uint16_t>(1000 + rng() % 6000);
        a->radius = static_cast<std::int16_t>(50 + rng() % 400);
        a->boxLow = {-100, -100, -100};
        a->boxHigh = {100, 100, 100};
        a->animated = static_cast<std::uint8_t>(rng() & 1);
        a->kindFlags = (rng() & 0x100) | (rng() % 8 == 0 ? 0x04000000u : 0u);
        a->actorClass = static_cast<std::uint16_t>(rng() % 8 == 0 ? 6 : 0);
        if (rng() % 6 == 0)
            a->parentId = static_cast<std::int32_t>(2 + rng() % 40);
    }

    std::uniform_int_distribution<int> button(0, 0xffff);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int tick = 0; tick < ticks; ++tick) {
        // Players step around the pillar (their own routines come later).
        for (RkActor& pl : w->players) {
            const std::int32_t x = pl.position.x, z = pl.position.z;
            pl.position.x = std::clamp(x + (z > 0 ? 60 : -60), -kRoomHalf + 700, kRoomHalf - 700);
            pl.position.z = std::clamp(z + (x > 0 ? -60 : 60), -kRoomHalf + 700, kRoomHalf - 700);
            if (std::abs(pl.position.x) < 1000 && std::abs(pl.position.z) < 1000)
                pl.position = {x <= 0 ? -1200 : 1200, pl.position.y, z};
        }
        PadInput a, b;
        // No Start: the pause menu would stop the camera.
        a.buttons = static_cast<std::uint16_t>(button(rng) & (rng() % 10 == 0 ? 0xf7ff : 0xf7fc));
        b.buttons = static_cast<std::uint16_t>(button(rng) & 0xf7fc);
        a.analog = static_cast<std::uint8_t>(rng() & 1);
        a.stickX = static_cast<std::uint8_t>(byte(rng));
        a.stickY = static_cast<std::uint8_t>(byte(rng));
        const V3 pivot = w->camPivot;
        const bool wasInside = std::abs(pivot.x) <= kRoomHalf + 1 && std::abs(pivot.y) <= kRoomHalf + 1 &&
                               std::abs(pivot.z) <= kRoomHalf + 1 &&
                               !(std::abs(pivot.x) < kPillarHalf - 1 && std::abs(pivot.z) < kPillarHalf - 1);
        test::tickRecorded(*w, run, a, b);

        // The zone list: distinct zones, rectangles on the screen.
        std::set<std::int16_t> listed;
        for (std::size_t k = 0; k < w->visibleZones.size(); ++k) {
            const VisibleZone& e = w->visibleZones[k];
            if (e.zone == -1)
                continue;
            EXPECT_TRUE(listed.insert(e.zone).second) << "tick " << tick << " zone " << e.zone;
            if (k == 0)
                continue;
            EXPECT_TRUE(e.left >= -320 && e.left <= e.right && e.right <= 319) << "tick " << tick;
            EXPECT_TRUE(e.top >= -239 && e.top <= e.bottom && e.bottom <= 240) << "tick " << tick;
        }
        EXPECT_LE(listed.size(), kVisibleZoneCount);
        out.zoneTicks += listed.size() > 1 ? 1 : 0;

        // Counted actors present: neither class 6 nor player-switch actors.
        int counted = 0;
        for (const RkActor* x : w->activeActors()) {
            if (x->present != 0 && x->actorClass != 6 && !(x->kindFlags & 0x04000000))
                ++counted;
            out.culledActors += x->present == 0 ? 1 : 0;
        }
        EXPECT_LE(counted, kSoakActiveLimit - 3) << "tick " << tick;

        EXPECT_LE(std::abs(w->lookPitch), 990) << "tick " << tick;
        EXPECT_LE(std::abs(w->lookYaw), 1980) << "tick " << tick;
        const bool swept = !(w->camFlags & 0x40) && (w->camFlags & 0x190) != 0x110 && w->cameraYawLatch == 0;
        if (wasInside && swept && tick > 0) {
            ++out.checkedPivots;
            const V3 p = w->camPivot;
            EXPECT_TRUE(std::abs(p.x) <= kRoomHalf + 1 && std::abs(p.y) <= kRoomHalf + 1 &&
                        std::abs(p.z) <= kRoomHalf + 1 &&
                        !(std::abs(p.x) < kPillarHalf - 1 && std::abs(p.z) < kPillarHalf - 1))
                << "tick " << tick << " pivot " << p.x << " " << p.y << " " << p.z;
        }
        if (::testing::Test::HasFailure())
            break;
    }
    out.hashes = run.hashes();
    return out;
}

TEST(RkWorldSoak, ZonesLimitsAndCameraHoldUnderRandomPads) {
    for (std::uint32_t seed : {11u, 12u}) {
        SCOPED_TRACE(seed);
        WorldSoakResult a, b;
        EXPECT_NO_THROW(a = worldSoak(seed));
        EXPECT_NO_THROW(b = worldSoak(seed));
        EXPECT_EQ(a.hashes, b.hashes);
        EXPECT_EQ(a.hashes.size(), static_cast<std::size_t>(kWorldSoakTicks));
        // The run saw other zones, culled actors and swept camera updates.
        EXPECT_GT(a.zoneTicks, kWorldSoakTicks / 4);
        EXPECT_GT(a.culledActors, 0);
        EXPECT_GT(a.checkedPivots, kWorldSoakTicks / 2);
    }
}

constexpr const char* kWorldSoakChildVariable = "TN_RK_WORLD_SOAK_CHILD";
constexpr const char* kWorldSoakHashTag = "rk world soak hash ";

std::uint64_t foldedWorldSoak(std::uint32_t seed) {
    return test::foldHashes(worldSoak(seed).hashes);
}

TEST(RkWorldSoak, SameSeedHashesAlikeInTwoProcesses) {
    constexpr std::uint32_t kSeed = 13;
    if (test::isChildRun(kWorldSoakChildVariable)) {
        test::printChildHash(kWorldSoakHashTag, foldedWorldSoak(kSeed));
        return;
    }
    std::uint64_t here = 0;
    const test::ChildHashes children = test::hashesOfTwoChildren(
        kWorldSoakChildVariable, "RkWorldSoak.SameSeedHashesAlikeInTwoProcesses", kWorldSoakHashTag, [&] {
            (void)worldSoak(14, 50);  // another world first
            here = foldedWorldSoak(kSeed);
        });
    ASSERT_EQ(children.exitCode, 0);
    EXPECT_EQ(children.first.size(), 16u);
    EXPECT_EQ(children.first, children.second);
    EXPECT_EQ(children.first, test::hashText(here));
}

}  // namespace
}  // namespace tn::game
