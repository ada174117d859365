#include "rk_play_course.h"

#include <algorithm>

#include "rk_collision_writer.h"

namespace tn::test {

namespace {

constexpr std::int16_t kWallThickness = 64;
constexpr std::int16_t kWallHeight = 400;
constexpr std::int16_t kPillar = 48;

void makeCourseSphere(game::RkActor& a, game::V3 at) {
    const auto r = static_cast<std::int16_t>(kRkCourseRadius);
    a.kindFlags |= 0x10;
    a.boxLow = {static_cast<std::int16_t>(-r), r, static_cast<std::int16_t>(-r)};
    a.boxHigh = {static_cast<std::int16_t>(r - 1), static_cast<std::int16_t>(-(r - 1)),
                 static_cast<std::int16_t>(r - 1)};
    a.radius = static_cast<std::int16_t>(r + 1);
    a.position = at;
}

std::size_t floorSide(const RkPlayCourseOptions& o) {
    const std::size_t squares = (o.floorTriangles + 1) / 2;
    std::size_t side = 1;
    while (side * side < squares)
        side++;
    return side;
}

}  // namespace

std::int32_t rkPlayCourseHalf(const RkPlayCourseOptions& o) {
    return static_cast<std::int32_t>(floorSide(o)) * o.cell / 2;
}

std::vector<std::uint8_t> buildRkPlayCourse(game::RkWorld& w, const RkPlayCourseOptions& o) {
    RkCollisionWriter c = rkFloorGrid(o.floorTriangles, o.cell);
    const std::int32_t half = rkPlayCourseHalf(o);
    if (o.walls) {
        const std::uint16_t s = c.addSurface(0);
        const auto h = static_cast<std::int16_t>(half);
        const auto t = static_cast<std::int16_t>(half + kWallThickness);
        const std::int16_t top = -kWallHeight;
        c.addSolidBox({static_cast<std::int16_t>(-t), top, static_cast<std::int16_t>(-t)},
                      {t, 0, static_cast<std::int16_t>(-h)}, s);
        c.addSolidBox({static_cast<std::int16_t>(-t), top, h}, {t, 0, t}, s);
        c.addSolidBox({static_cast<std::int16_t>(-t), top, static_cast<std::int16_t>(-h)},
                      {static_cast<std::int16_t>(-h), 0, h}, s);
        c.addSolidBox({h, top, static_cast<std::int16_t>(-h)}, {t, 0, h}, s);
        // Pillars on a coarse grid, away from the centre where the players start.
        const std::int32_t step = std::max<std::int32_t>(half / 2, 4 * kPillar);
        for (std::int32_t x = -half + step / 2; x + kPillar < half; x += step)
            for (std::int32_t z = -half + step / 2; z + kPillar < half; z += step)
                if (x * x + z * z > 300 * 300)
                    c.addSolidBox(
                        {static_cast<std::int16_t>(x), top, static_cast<std::int16_t>(z)},
                        {static_cast<std::int16_t>(x + kPillar), 0, static_cast<std::int16_t>(z + kPillar)},
                        s);
        c.centreRoot();
        c.buildOctree();
    }
    std::vector<std::uint8_t> block = c.write();
    w.collision.readTables(block.data(), block.size());
    w.randomState = o.seed;
    w.slotLimit = static_cast<std::int32_t>(o.actors) + 16;
    w.actorSerial = 10;

    // Players: stick steering relative to the camera, speed while steering,
    // a collision move.
    game::RkStateRec walk;
    walk.id = 100;
    walk.stateFlags = 0x80000000u;
    walk.motionFlags = 0x2 | 0x800000;
    walk.speed = 6;
    for (std::size_t i = 0; i < 2; ++i) {
        game::RkActor& p = w.players[i];
        p.entityId = static_cast<std::int16_t>(2 + i);
        p.actorClass = 14;
        p.present = 1;
        p.kindFlags = 0x4000000;
        p.states = {walk};
        p.stateIndex = 0;
        p.desiredTurn = -1;
        makeCourseSphere(p, {static_cast<std::int32_t>(i) * 80 - 40, -kRkCourseRadius, 0});
    }
    w.camEye = {0, -400, -800};
    w.camLookA = {0, 0, 0};

    // Walkers: wander, forward speed, collision move.
    game::RkActor t;
    t.entityId = static_cast<std::int16_t>(kRkCourseWalker);
    t.actorClass = 14;
    game::RkStateRec wander;
    wander.id = 100;
    wander.motionFlags = 0x4000000 | 0x400000 | 0x800000;
    wander.speed = 4;
    t.states = {wander};
    t.stateIndex = 0;
    t.desiredTurn = -1;
    makeCourseSphere(t, {});
    w.actorTemplates[kRkCourseWalker] = t;
    const std::int32_t spacing = std::max<std::int32_t>(2 * kRkCourseRadius + 16, 1);
    const std::int32_t perRow = std::max<std::int32_t>(1, (2 * half - 2 * spacing) / spacing);
    for (std::size_t i = 0; i < o.actors; ++i) {
        const auto k = static_cast<std::int32_t>(i);
        const game::V3 at{-half + spacing + (k % perRow) * spacing, -kRkCourseRadius,
                          -half + spacing + ((k / perRow) % perRow) * spacing};
        if (game::RkActor* a =
                w.spawnActor(kRkCourseWalker, at, static_cast<std::int16_t>((k * 700) & 0xfff)))
            a->present = 1;
    }
    return block;
}

game::PadInput rkCoursePad(std::uint32_t seed, std::uint32_t tick) {
    // A hash of (seed, tick): the pads of one tick do not depend on others.
    std::uint32_t h = seed * 0x9e3779b9u ^ (tick / 8) * 0x85ebca6bu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    game::PadInput p;
    p.analog = 1;
    p.stickX = static_cast<std::uint8_t>(h);
    p.stickY = static_cast<std::uint8_t>(h >> 8);
    p.buttons = static_cast<std::uint16_t>((h >> 16) & 0x00f0);  // face buttons only
    return p;
}

}  // namespace tn::test
