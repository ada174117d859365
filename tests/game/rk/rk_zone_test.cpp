// Zone and screen tests: the zone of a point with its margin, the screen
// projection's truncation and clamps, the zone pass through portals, and the
// tick's zone tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/rk/world.h"
#include "support/game_values.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"

namespace tn::game {
namespace {

// Zone 3's box: x 100..150, y 140..200 (it extends upwards from 200), z 300..370.
void zoneBox(RkWorld& w, std::size_t n, std::array<std::int16_t, 3> corner,
             std::array<std::uint16_t, 3> size) {
    w.zones[n].present = 1;
    w.zones[n].corner = corner;
    w.zones[n].size = size;
}

TEST(RkZone, FindZoneKeepsAFiveUnitMargin) {
    RkWorld w{RkWorld::Blank{}};
    zoneBox(w, 3, {100, 200, 300}, {50, 60, 70});
    struct Case {
        const char* name;
        V3 p;
        std::int32_t zone;
    };
    const Case cases[] = {
        {"inside", {120, 170, 330}, 3},
        {"5 left", {95, 170, 330}, 3},
        {"6 left", {94, 170, 330}, -1},
        {"5 right", {155, 170, 330}, 3},
        {"6 right", {156, 170, 330}, -1},
        {"5 above the top", {120, 135, 330}, 3},
        {"6 above the top", {120, 134, 330}, -1},
        {"5 below the corner", {120, 205, 330}, 3},
        {"6 below the corner", {120, 206, 330}, -1},
        {"5 before", {120, 170, 295}, 3},
        {"6 before", {120, 170, 294}, -1},
        {"5 behind", {120, 170, 375}, 3},
        {"6 behind", {120, 170, 376}, -1},
        // Components count as 16 bits.
        {"x wraps", {120 + 65536, 170, 330}, 3},
        {"z wraps away", {120, 170, 330 - 65536 * 3 + 32768}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(w.findZone(c.p), c.zone) << c.name;
}

TEST(RkZone, FindZoneTakesTheLowestPresentNumber) {
    RkWorld w{RkWorld::Blank{}};
    zoneBox(w, 7, {0, 100, 0}, {100, 100, 100});
    zoneBox(w, 12, {0, 100, 0}, {100, 100, 100});
    EXPECT_EQ(w.findZone({50, 50, 50}), 7);
    zoneBox(w, 2, {40, 60, 40}, {20, 20, 20});
    EXPECT_EQ(w.findZone({50, 50, 50}), 2);
    w.zones[2].present = 0;
    EXPECT_EQ(w.findZone({50, 50, 50}), 7);
    zoneBox(w, 0, {0, 100, 0}, {100, 100, 100});
    EXPECT_EQ(w.findZone({50, 50, 50}), 0);
}

TEST(RkZone, ProjectToScreenTruncatesThenClamps) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double x, y, z;
        int sx, sy;
    };
    // sx = clamp(trunc(x)·400 / w), sy = clamp(trunc(y·0.625)·400 / w), w =
    // trunc(z) + 1 for z ≥ 0, else −trunc(z); all by hand.
    const Case cases[] = {
        {"at depth 399", 100, 160, 399, 100, 100},
        {"truncated toward zero", -50.9, -10, 99.5, -200, -24},
        {"w = 1 in front of the eye", 2, 0, 0, 800, 0},
        {"clamped to the screen", 100, -4000, 0, 1023, -1024},
        {"behind: w = −z", 100, 0, -200, 200, 0},
        {"just behind: w = 1, no zero divisor", 1, 1.7, -0.5, 400, 400},
        {"y clamped after its factor", 0, 60000, 99999, 0, 131},
        {"y factor first then clamp", 0, 32767, 99999, 0, 81},
        {"infinite x and y clamp", kInf, -kInf, 1e6, 13, -13},
        {"huge depth", 32767, 0, 1e300, 0, 0},
        {"NaN x and y count as 0", kNaN, kNaN, 10, 0, 0},
        {"NaN depth counts as 0", 3, 0, kNaN, 1023, 0},
    };
    for (const Case& c : cases) {
        const auto [sx, sy] = projectToScreen(c.x, c.y, c.z);
        EXPECT_EQ(sx, c.sx) << c.name;
        EXPECT_EQ(sy, c.sy) << c.name;
    }
}

// A portal whose five points lie on the plane z = 999 in front of an eye at
// the origin looking down +z: each point projects to (x / 2, −y / 2).
ZonePortal zonePortalAt(std::int16_t target, int x0, int y0, int x1, int y1, int z = 999) {
    ZonePortal p;
    p.target = target;
    p.points = {V3{x0, y0, z}, V3{x1, y0, z}, V3{x1, y1, z}, V3{x0, y1, z},
                V3{(x0 + x1) / 2, (y0 + y1) / 2, z}};
    return p;
}

struct RkZonePass : ::testing::Test {
    RkWorld w{RkWorld::Blank{}};
    RkZonePass() {
        w.camEye = {0, 0, 0};
        w.camLookA = {0, 0, 1000};
        w.worldZone = 1;
    }
    std::vector<std::int16_t> listed() const {
        std::vector<std::int16_t> out;
        for (const VisibleZone& e : w.visibleZones)
            out.push_back(e.zone);
        return out;
    }
};

std::vector<std::int16_t> zoneList(std::initializer_list<std::int16_t> head) {
    std::vector<std::int16_t> out(head);
    out.resize(kVisibleZoneCount, -1);
    return out;
}

TEST_F(RkZonePass, ListsZonesThroughVisiblePortals) {
    w.zones[1].portals = {zonePortalAt(2, -100, -60, 100, 60),
                          // Off the right and off the left edge of the screen.
                          zonePortalAt(3, 700, -60, 800, 60), zonePortalAt(4, -1000, -60, -800, 60),
                          // Wider than the screen: clamped to it.
                          zonePortalAt(5, -1000, -1000, 1000, 1000)};
    // Zone 2 leads on to 6 (seen from 2, not cut by 2's rectangle).
    w.zones[2].portals = {zonePortalAt(6, 200, 100, 400, 300)};
    w.zonePass();
    EXPECT_EQ(listed(), zoneList({1, 2, 5, 6}));
    const auto rect = [&](std::size_t k) {
        const VisibleZone& e = w.visibleZones[k];
        return std::array<int, 4>{e.left, e.top, e.right, e.bottom};
    };
    EXPECT_EQ(rect(0), (std::array<int, 4>{-256, -106, 256, 109}));
    EXPECT_EQ(rect(1), (std::array<int, 4>{-50, -30, 50, 30}));
    EXPECT_EQ(rect(2), (std::array<int, 4>{-320, -239, 319, 240}));
    EXPECT_EQ(rect(3), (std::array<int, 4>{100, -150, 200, -50}));
    EXPECT_EQ(rect(4), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(RkZonePass, PortalRules) {
    struct Case {
        const char* name;
        std::vector<ZonePortal> portals;
        std::vector<std::int16_t> expected;
    };
    const Case cases[] = {
        // A second portal to a listed zone ends the walk of this zone: 3 is
        // never reached, and 2 keeps the first portal's rectangle.
        {"listed target ends the walk",
         {zonePortalAt(2, -10, -10, 10, 10), zonePortalAt(2, -500, -500, 500, 500),
          zonePortalAt(3, -10, -10, 10, 10)},
         zoneList({1, 2})},
        // Behind the eye the depth term is −z: 400 / 100 at z = −100, so
        // ±10 units land at ±50 and the portal counts as visible.
        {"portal behind the viewer", {zonePortalAt(2, -10, -10, 10, 10, -100)}, zoneList({1, 2})},
        {"zone 0 ends the expansion", {zonePortalAt(0, -10, -10, 10, 10)}, zoneList({1, 0})},
        {"a portal back to the viewer's zone ends the walk",
         {zonePortalAt(1, -10, -10, 10, 10), zonePortalAt(2, -10, -10, 10, 10)},
         zoneList({1})},
        {"targets past 49 are listed, not expanded", {zonePortalAt(60, -10, -10, 10, 10)}, zoneList({1, 60})},
    };
    for (const Case& c : cases) {
        w.zones[1].portals = c.portals;
        w.zones[0].portals = {zonePortalAt(5, -10, -10, 10, 10)};
        w.zones[2].portals = {};
        w.zonePass();
        EXPECT_EQ(listed(), c.expected) << c.name;
    }
    w.zones[1].portals = {zonePortalAt(2, -10, -10, 10, 10), zonePortalAt(2, -500, -500, 500, 500)};
    w.zonePass();
    EXPECT_EQ(w.visibleZones[1].right, 5);
    w.zones[1].portals = {zonePortalAt(2, -10, -10, 10, 10, -100)};
    w.zonePass();
    EXPECT_EQ(w.visibleZones[1].left, -50);
    EXPECT_EQ(w.visibleZones[1].top, -50);
}

TEST_F(RkZonePass, TheSeventeenthZoneIsNotListed) {
    for (std::int16_t t = 2; t <= 17; ++t)
        w.zones[1].portals.push_back(zonePortalAt(t, -10, -10, 10, 10));
    w.zonePass();
    std::vector<std::int16_t> expected{1};
    for (std::int16_t t = 2; t <= 16; ++t)
        expected.push_back(t);
    EXPECT_EQ(listed(), expected);
    // A portal from a listed zone to a zone already listed changes nothing.
    w.zones[16].portals = {zonePortalAt(17, -10, -10, 10, 10), zonePortalAt(2, -300, -200, 300, 200)};
    w.zonePass();
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(w.visibleZones[1].right, 5);
}

TEST_F(RkZonePass, OverrideViewerAndItsFirstZone) {
    zoneBox(w, 0, {-1000, -500, -1000}, {100, 100, 100});
    zoneBox(w, 4, {0, 100, 0}, {100, 100, 100});
    w.zones[1].portals = {zonePortalAt(2, -10, -10, 10, 10)};
    w.zones[4].portals = {zonePortalAt(3, -10, -10, 10, 10)};
    w.viewOverride = 1;
    w.camEye = {5000, 5000, 5000};  // ignored with the override
    w.viewTarget = {50, 50, 1000};
    struct Case {
        const char* name;
        V3 eye;
        std::vector<std::int16_t> expected;
    };
    // The first zone comes from the override's eye, but the portals walked
    // for entry 0 are always those of worldZone.
    const Case cases[] = {
        {"eye in zone 4", {50, 50, 50}, zoneList({4, 2})},
        {"eye in zone 0 takes worldZone", {-950, -550, -950}, zoneList({1, 2})},
        {"eye in no zone takes worldZone", {3000, 3000, 3000}, zoneList({1, 2})},
    };
    for (const Case& c : cases) {
        w.viewEye = c.eye;
        w.zonePass();
        EXPECT_EQ(listed(), c.expected) << c.name;
    }
}

TEST_F(RkZonePass, ViewFactorsScaleTheAxes) {
    w.zones[1].portals = {zonePortalAt(2, -100, -60, 100, 60)};
    struct Case {
        const char* name;
        std::array<double, 2> factors;
        std::array<int, 4> rect;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"defaults", {0.64, 0.48}, {-50, -30, 50, 30}},
        {"smaller factors count as the defaults", {0.1, 0.2}, {-50, -30, 50, 30}},
        // kx = 0.64 / 1.28 halves x; ky = 0.48 / 0.96 halves y.
        {"twice the defaults", {1.28, 0.96}, {-25, -15, 25, 15}},
        // kx = 0: every x lands on 0; NaN keeps the default.
        {"infinite and NaN", {inf, nan}, {0, -30, 0, 30}},
    };
    for (const Case& c : cases) {
        w.viewFactors = c.factors;
        w.zonePass();
        const VisibleZone& e = w.visibleZones[1];
        EXPECT_EQ((std::array<int, 4>{e.left, e.top, e.right, e.bottom}), c.rect) << c.name;
    }
}

TEST(RkZone, TickZoneTestsSkipZoneZero) {
    RkWorld w{RkWorld::Blank{}};
    zoneBox(w, 0, {0, 100, 0}, {100, 100, 100});
    zoneBox(w, 6, {1000, 100, 0}, {100, 100, 100});
    zoneBox(w, 8, {2000, 100, 0}, {100, 100, 100});
    w.worldZone = 2;
    w.players[0].zone = 9;
    w.activePlayer = 1;
    w.tickPlayer = 0;
    struct Case {
        const char* name;
        V3 pivot, activePos, tickPos;
        int worldZone, tickZone;
    };
    const Case cases[] = {
        {"pivot in 6", {1050, 50, 50}, {2050, 50, 50}, {50, 50, 50}, 6, 9},
        {"pivot in 0: the active player's zone", {50, 50, 50}, {2050, 50, 50}, {1050, 50, 50}, 8, 6},
        {"neither: worldZone stays", {50, 50, 50}, {-500, 50, 50}, {2050, 50, 50}, 8, 8},
    };
    for (const Case& c : cases) {
        w.camPivot = c.pivot;
        w.players[1].position = c.activePos;
        w.players[0].position = c.tickPos;
        w.updateZones();
        EXPECT_EQ(w.worldZone, c.worldZone) << c.name;
        EXPECT_EQ(w.players[0].zone, c.tickZone) << c.name;
    }
}

// A level of four zones along the view: the viewer's zone 1 opens on zone 2
// through a door ahead, 2 on 4 further on; zone 3 lies to the right, its
// door off the screen. Actors with the zone bit in each zone.
test::RkZoneModel zoneModel(std::array<std::int16_t, 3> corner, std::vector<test::RkZonePortalData> portals) {
    test::RkZoneModel m;
    m.corner = corner;
    m.size = {1000, 500, 1000};
    m.portals = std::move(portals);
    return m;
}

// A door on the plane z = `at` (x = `at` when not facing z), `half` wide each way.
test::RkZonePortalData zoneDoor(std::int8_t target, std::int16_t at, bool facingZ, std::int16_t half) {
    test::RkZonePortalData d;
    d.target = target;
    const auto point = [&](int a, int y) {
        return facingZ ? std::array<std::int16_t, 3>{static_cast<std::int16_t>(a),
                                                     static_cast<std::int16_t>(y), at}
                       : std::array<std::int16_t, 3>{at, static_cast<std::int16_t>(y),
                                                     static_cast<std::int16_t>(a)};
    };
    d.points = {point(-half, -300), point(half, -300), point(half, -100), point(-half, -100), point(0, -200)};
    return d;
}

TEST(RkZone, ZonesJoinedByPortalsCullActorsOfUnseenZones) {
    test::RkLevelWriter lw;
    lw.addCollision(test::rkBoxRoom(100).write());
    const std::pair<std::uint16_t, test::RkZoneModel> zones[] = {
        {1, zoneModel({-500, 0, -500}, {zoneDoor(2, 500, true, 200), zoneDoor(3, 500, false, 100)})},
        {2, zoneModel({-500, 0, 500}, {zoneDoor(4, 1500, true, 100)})},
        {3, zoneModel({500, 0, -500}, {})},
        {4, zoneModel({-500, 0, 1500}, {})},
    };
    for (const auto& [number, model] : zones)
        lw.stream.chunk(32, test::rkZoneTags(number, lw.add(3, model.write())));
    lw.stream.chunk(7, {test::rkId(2), test::rkPosition(0, -50, 0)});
    lw.stream.chunk(7, {test::rkId(3), test::rkPosition(100, -50, 0)});
    struct Placed {
        std::int16_t x, z;
        std::uint8_t zone;
        std::uint16_t cull;
        int present;
    };
    // Zone-test bits only: the zone list alone decides (0x40 keeps a culled
    // actor running, hidden).
    const Placed placed[] = {
        {0, 1000, 2, 0x01, 1},   {1000, 0, 3, 0x01, 0}, {0, 2000, 4, 0x01, 1},
        {1000, 100, 3, 0x41, 1}, {0, 0, 1, 0x01, 1},
    };
    for (const Placed& p : placed)
        lw.stream.chunk(10, {test::rkId(9), test::rkPosition(p.x, -100, p.z), test::rkTagBytes(31, {p.zone}),
                             test::rkTag(57, {p.cull, 0, 0, 0, 0, 0})});
    lw.stream.end();
    const Scene scene;
    RkWorld w(lw.parse(), &scene, nullptr, 0);
    for (std::size_t n : {1u, 2u, 3u, 4u})
        ASSERT_EQ(w.zones[n].present, 1) << n;

    // As the tick orders them: zone tests, then at the end the zone pass;
    // the next tick's actor pass reads its list.
    w.camPivot = {0, -100, -300};
    w.camEye = {0, -100, -400};
    w.camLookA = {0, -100, 0};
    w.updateZones();
    EXPECT_EQ(w.worldZone, 1);
    EXPECT_EQ(w.players[0].zone, 1);
    w.zonePass();
    std::vector<std::int16_t> listed;
    for (const VisibleZone& e : w.visibleZones)
        listed.push_back(e.zone);
    std::vector<std::int16_t> expected{1, 2, 4};
    expected.resize(kVisibleZoneCount, -1);
    EXPECT_EQ(listed, expected);
    w.actorPass();
    std::vector<std::pair<int, bool>> seen;
    for (const RkActor& a : w.actors)
        if (a.entityId == 9)
            seen.emplace_back(a.present, (a.flagsB & 0x4) != 0);
    EXPECT_EQ(seen,
              (std::vector<std::pair<int, bool>>{{1, false}, {0, true}, {1, false}, {1, true}, {1, false}}));

    // Turned toward zone 3's door, zone 3 is seen and its actor runs.
    w.camLookA = {400, -100, -400};
    w.zonePass();
    EXPECT_EQ(w.visibleZones[1].zone, 3);
    w.actorPass();
    EXPECT_EQ(std::next(w.actors.begin())->present, 1);
}

}  // namespace
}  // namespace tn::game
