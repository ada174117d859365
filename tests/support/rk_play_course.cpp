#include "rk_play_course.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "rk_collision_writer.h"

namespace tn::test {

namespace {

constexpr std::int16_t kWallThickness = 64;
constexpr std::int16_t kWallHeight = 400;
constexpr std::int16_t kPillar = 48;

void makeCourseSphere(game::RkActor& a, game::V3 at) {
    const auto r = static_cast<std::int16_t>(kRkCourseRadius);
    a.kindFlags |= 0x10 | 0x100;  // a sphere that collides
    a.boxLow = {static_cast<std::int16_t>(-r), r, static_cast<std::int16_t>(-r)};
    a.boxHigh = {static_cast<std::int16_t>(r - 1), static_cast<std::int16_t>(-(r - 1)),
                 static_cast<std::int16_t>(r - 1)};
    a.radius = static_cast<std::int16_t>(r + 1);
    a.position = at;
    a.marked = 1;  // a solid body for the other movers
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

std::int32_t rkPlayCourseFloorY(const RkPlayCourseOptions& o) {
    return o.gridFloor ? 0 : rkPlayCourseHalf(o);
}

std::vector<std::uint8_t> buildRkPlayCourse(game::RkWorld& w, const RkPlayCourseOptions& o) {
    const std::int32_t half = rkPlayCourseHalf(o);
    const std::int32_t floorY = rkPlayCourseFloorY(o);
    const auto i16 = [](std::int32_t v) { return static_cast<std::int16_t>(v); };
    // The grid is filled to a whole square of floorSide² squares: a partial
    // last row would leave a strip along the +z wall with no floor under it.
    const std::size_t side = floorSide(o);
    RkCollisionWriter c = o.gridFloor ? rkFloorGrid(2 * side * side, o.cell, 12, 5) : rkBoxRoom(i16(half));
    std::vector<std::array<std::int32_t, 2>> pillars;  // x, z of each pillar's low corner
    if (o.walls) {
        const std::uint16_t s = c.addSurface(0);
        const std::int16_t top = i16(floorY - kWallHeight), bottom = i16(floorY);
        if (o.gridFloor) {
            const std::int16_t h = i16(half), t = i16(half + kWallThickness);
            c.addSolidBox({i16(-t), top, i16(-t)}, {t, bottom, i16(-h)}, s);
            c.addSolidBox({i16(-t), top, h}, {t, bottom, t}, s);
            c.addSolidBox({i16(-t), top, i16(-h)}, {i16(-h), bottom, h}, s);
            c.addSolidBox({h, top, i16(-h)}, {t, bottom, h}, s);
        }
        // Pillars on a coarse grid, away from the centre where the players start.
        const std::int32_t step = std::max<std::int32_t>(half / 2, 4 * kPillar);
        for (std::int32_t x = -half + step / 2; x + kPillar < half; x += step)
            for (std::int32_t z = -half + step / 2; z + kPillar < half; z += step)
                if (x * x + z * z > 300 * 300) {
                    pillars.push_back({x, z});
                    c.addSolidBox({i16(x), top, i16(z)}, {i16(x + kPillar), bottom, i16(z + kPillar)}, s);
                }
    }
    // Leaves of up to 12 polygons and five levels keep every octree link of
    // a 20k-triangle floor within 16 bits. The bare room keeps the octree
    // rkBoxRoom gave it: its six quads fit one leaf, and a root that is a
    // leaf gathers no polygons at all, so everything would fall through.
    if (o.walls) {
        c.centreRoot();
        // Leaves at least 128 wide (the default) stay wider than any
        // mover's reach here, so that the 15 probe points of the gathering
        // (the query point, the six faces and eight corners of its reach)
        // find every leaf it reaches; narrower ones test the walk that finds
        // the leaves between the probes.
        int depth = 0;
        while (depth < 5 && (c.rootSize >> (depth + 1)) >= o.narrowestLeaf)
            ++depth;
        c.buildOctree(12, depth);
    }
    std::vector<std::uint8_t> block = c.write();
    w.collision.readTables(block.data(), block.size());
    w.randomState = o.seed;
    w.slotLimit = static_cast<std::int32_t>(o.actors) + 16;
    w.actorSerial = 10;
    w.proxyPoolSize = static_cast<std::uint16_t>(std::min<std::size_t>(o.actors + 8, 0xffff));

    // Players: stick steering relative to the camera, speed while steering,
    // a collision move.
    game::RkStateRec walk;
    walk.id = 100;
    walk.stateFlags = 0x80000000u | 0x20000;  // stick steering; the sweep follows the step
    walk.motionFlags = 0x2 | 0x800000;
    walk.speed = 6;
    walk.param30 = 4096;  // the sweep follows the whole step
    for (std::size_t i = 0; i < 2; ++i) {
        game::RkActor& p = w.players[i];
        p.entityId = static_cast<std::int16_t>(2 + i);
        p.serial = static_cast<std::uint32_t>(1 + i);
        p.actorClass = 14;
        p.present = 1;
        p.kindFlags = 0x4000000;
        p.states = {walk};
        p.stateIndex = 0;
        p.desiredTurn = -1;
        makeCourseSphere(p, {static_cast<std::int32_t>(i) * 80 - 40, floorY - kRkCourseRadius, 0});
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
    wander.param30 = 4096;
    wander.stateFlags = 0x20000;  // the sweep follows the requested step at once
    t.states = {wander};
    t.stateIndex = 0;
    t.desiredTurn = -1;
    makeCourseSphere(t, {});
    w.actorTemplates[kRkCourseWalker] = t;
    const std::int32_t spacing = std::max<std::int32_t>(2 * kRkCourseRadius + 16, 1);
    const std::int32_t perRow = std::max<std::int32_t>(1, (2 * half - 2 * spacing) / spacing);
    // Walkers on a grid inside the walls, skipping places a pillar (with a
    // radius to spare) or the players' start takes; a full grid wraps onto
    // the places already used.
    std::vector<game::V3> places;
    for (std::int32_t row = 0; row < perRow; ++row)
        for (std::int32_t col = 0; col < perRow; ++col) {
            const game::V3 at{-half + spacing + col * spacing, floorY - kRkCourseRadius,
                              -half + spacing + row * spacing};
            bool free = at.x * at.x + at.z * at.z > 150 * 150;
            for (const auto& p : pillars)
                if (at.x > p[0] - kRkCourseRadius - 8 && at.x < p[0] + kPillar + kRkCourseRadius + 8 &&
                    at.z > p[1] - kRkCourseRadius - 8 && at.z < p[1] + kPillar + kRkCourseRadius + 8)
                    free = false;
            if (free)
                places.push_back(at);
        }
    for (std::size_t i = 0; i < o.actors && !places.empty(); ++i) {
        const auto k = static_cast<std::int32_t>(i);
        if (game::RkActor* a = w.spawnActor(kRkCourseWalker, places[i % places.size()],
                                            static_cast<std::int16_t>((k * 700) & 0xfff)))
            a->present = 1;
    }
    return block;
}

RkPlayCourseOptions rkPlayCourseOptions(const RkPlayCourseKind& course, std::uint32_t seed) {
    RkPlayCourseOptions o;
    o.actors = 100;
    o.seed = seed;
    o.gridFloor = course.grid;
    o.narrowestLeaf = course.narrowestLeaf;
    return o;
}

bool namedInList(const char* variable, std::string_view name) {
    const char* v = std::getenv(variable);
    if (v == nullptr)
        return true;
    for (std::string_view rest = v;;) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == name)
            return true;
        if (comma == std::string_view::npos)
            return false;
        rest.remove_prefix(comma + 1);
    }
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
