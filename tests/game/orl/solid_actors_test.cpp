// The solid-actor searches of the first world: the first solid whose box
// holds a point, and the push that keeps a moving box out of a solid.
#include <gtest/gtest.h>

#include <tuple>

#include "world_fixture.h"

namespace tn::test {
namespace {

using game::OrlActor;
using game::V3;

// A solid template (class 2) with the box x, z in -100..100, y in -100..0 and
// reach 150, and a second template of class 0 with the same box.
OrlEntity solidEntity(std::uint8_t classByte, std::uint32_t kind) {
    // The low corner gives y 0 and the high corner y -100, so with smaller y higher the box spans
    // y -100..0; the last argument, 150, is the reach that the "beyond the reach" row tests
    // against.
    return orlEntity(0x07, {orlTagId(9), orlFlags(kind), orlClassByte(classByte), orlBoxLow(-100, 0, -100),
                            orlBoxHigh(100, -100, 100, 150)});
}

// Puts `solids` class-2 templates first and the class-0 one last, so with solidWorld(2) actors 0
// and 1 are solid and actor 2 is not; all carry the kind flags passed in, which the search masks
// against.
std::unique_ptr<game::OrlWorld> solidWorld(int solids, std::uint32_t kind = 0x20000) {
    OrlLevelWriter w = worldLevel();
    for (int k = 0; k < solids; ++k)
        w.entity(solidEntity(2, kind));
    w.entity(solidEntity(0, kind));
    auto world = buildWorld(w);
    // Replaces the order the build made with 0, 1, 2 and so on, so the search meets actor 0 before
    // actor 1, and the rows that expect 0 depend on this.
    world->updateOrder.clear();
    for (std::size_t i = 0; i < world->actors.size(); ++i)
        world->updateOrder.push_back(i);
    return world;
}

TEST(OrlSolidActors, FindSolidActorTests) {
    // At point y 50 this box spans y 0..50 and just touches the solid's bottom at 0; at point y
    // -100 it spans -150..-100 and just touches the solid's top.
    const std::array<std::int16_t, 6> box = {-20, 0, -20, 20, -50, 20};  // minX, maxY, minZ, maxX, minY, maxZ
    struct Row {
        const char* name;
        V3 point;
        // A self of -2 and exclusions of -1 match no actor; a self of 0 makes the search pass over
        // actor 0, and any actor whose parent is self is passed over too, as the "hangs on self"
        // row shows.
        std::int32_t self, ex1, ex2;
        // An actor is returned only if its kind flags share a bit with this mask: 0x10 misses the
        // 0x20000 that the templates carry.
        std::uint32_t mask;
        // Runs on the freshly built world before the search, to free, shrink, move or relink
        // actors.
        void (*setup)(game::OrlWorld&);
        std::int32_t expected;
    };
    // The lambda captures nothing, so it converts to the plain function pointer that Row::setup
    // holds, as does every capture-free lambda below.
    const auto none = [](game::OrlWorld&) {};
    const Row rows[] = {
        {"inside", {50, 0, 50}, -2, -1, -1, 0x20000, none, 0},
        {"mask shares no bit", {50, 0, 50}, -2, -1, -1, 0x10, none, -1},
        {"self", {50, 0, 50}, 0, -1, -1, 0x20000, none, 1},
        {"both excluded", {50, 0, 50}, -2, 0, 1, 0x20000, none, -1},  // actor 2 is class 0
        {"hangs on self",
         {50, 0, 50},
         5,
         -1,
         -1,
         0x20000,
         [](game::OrlWorld& w) { w.actors[0].parent = w.actors[1].parent = 5; },
         -1},
        {"free slot", {50, 0, 50}, -2, 1, -1, 0x20000, [](game::OrlWorld& w) { w.actors[0].free = 1; }, -1},
        {"empty box",
         {50, 0, 50},
         -2,
         1,
         -1,
         0x20000,
         [](game::OrlWorld& w) {
             // With every box bound at 0, actor 0 holds no point, and ex1 keeps actor 1 out, so
             // nothing is found.
             OrlActor& a = w.actors[0];
             a.boxMinX = a.boxMaxX = a.boxMinZ = a.boxMaxZ = a.boxMinY = a.boxMaxY = 0;
         },
         -1},
        {"beyond the reach",
         {107, 0, 107},
         -2,
         -1,
         -1,
         0x20000,
         [](game::OrlWorld& w) { w.actors[0].margin = 10; },
         -1},  // 107² × 2 = 22898 > 150²
        {"margin widens across",
         {105, 0, 0},
         -2,
         -1,
         -1,
         0x20000,
         [](game::OrlWorld& w) { w.actors[0].margin = 5; },
         0},
        {"past the margin",
         {106, 0, 0},
         -2,
         -1,
         -1,
         0x20000,
         [](game::OrlWorld& w) {
             // Margin 5 stretches actor 0's x bound to 105: x 105 is inside and x 106 is not, so
             // the search goes on to actor 1, whose box around x 200 spans 100..300.
             w.actors[0].margin = 5;
             w.actors[1].pos = {200, 0, 0};  // the second solid lies beyond the first
         },
         1},
        // Vertically the given box, raised by the local y, must overlap.
        {"box top meets the bottom", {0, 50, 0}, -2, -1, -1, 0x20000, none, 0},
        {"box top below the bottom", {0, 51, 0}, -2, -1, -1, 0x20000, none, -1},
        {"box bottom meets the top", {0, -100, 0}, -2, -1, -1, 0x20000, none, 0},
        {"box bottom above the top", {0, -101, 0}, -2, -1, -1, 0x20000, none, -1},
        {"update order decides",
         {0, 0, 0},
         -2,
         -1,
         -1,
         0x20000,
         [](game::OrlWorld& w) {
             // The search walks updateOrder, not the table: 99 lies past the three actors and 2 is
             // class 0, and neither is returned, so actor 1 is met and returned before actor 0.
             w.updateOrder = {99, 2, 1, 0};
         },
         1},
    };
    for (const Row& r : rows) {
        // Each row gets a fresh world, so one row's setup never reaches the next.
        auto world = solidWorld(2);
        r.setup(*world);
        EXPECT_EQ(world->findSolidActor(r.point, r.self, r.ex1, r.ex2, box, r.mask), r.expected) << r.name;
    }
}

// m0 is added to the mover's box extent, as the -x rows trace. solidMargin, solidRadius and
// solidKind set the solid's margin, reach and kind flags. The last three fields are what
// pushOutOfActor should report.
struct PushCase {
    const char* name;
    V3 moverPos;
    std::int16_t moverAngle;
    std::int32_t m0;
    std::int16_t solidAngle, solidMargin;
    std::uint16_t solidRadius;
    std::uint32_t solidKind;
    V3 step;
    bool touched;
    V3 expectedStep;
    std::int32_t expectedTop;
};

TEST(OrlSolidActors, PushOutOfActor) {
    // Mover box 40 across and 100 high; the solid's box is x, z in -100..100,
    // y in -100..0, at the origin. Expected steps by hand: on the -x side the
    // +x corners (x + 20 + m0) stop at boxMinX - margin.
    const PushCase rows[] = {
        {"-x face", {-200, 0, 0}, 0, 0, 0, 0, 150, 0, {100, 0, 0}, true, {80, 0, 0}, -100},
        {"-x face with margins", {-200, 0, 0}, 0, 5, 0, 10, 150, 0, {100, 0, 0}, true, {65, 0, 0}, -100},
        {"solid turned half a turn",
         {-200, 0, 0},
         0,
         0,
         2048,
         0,
         150,
         0,
         {100, 0, 0},
         true,
         {80, 0, 0},
         -100},
        {"mover turned half a turn",
         {-200, 0, 0},
         2048,
         0,
         0,
         0,
         150,
         0,
         {100, 0, 0},
         true,
         {80, 0, 0},
         -100},
        {"beyond the +z corner", {-120, 0, 200}, 0, 0, 0, 0, 200, 0, {0, 0, -100}, true, {0, 0, -80}, -100},
        {"short of the face", {-120, 0, 200}, 0, 0, 0, 0, 200, 0, {0, 0, -40}, false, {0, 0, -40}, -100},
        {"touch without push",
         {-200, 0, 0},
         0,
         0,
         0,
         0,
         150,
         0x2000000,
         {100, 0, 0},
         true,
         {100, 0, 0},
         -100},
        {"out of reach", {-200, 0, 0}, 0, 0, 0, 0, 99, 0, {100, 0, 0}, false, {100, 0, 0}, 0},
        {"above the solid", {-200, -300, 0}, 0, 0, 0, 0, 150, 0, {100, 0, 0}, false, {100, 0, 0}, 200},
        {"resting on its top", {-200, -100, 0}, 0, 0, 0, 0, 150, 0, {100, 0, 0}, false, {100, 0, 0}, 0},
    };
    // The world is built once; each row makes its own mover and solid. Worked example for "-x face
    // with margins": the corners sit at -200 + 20 + 5 = -175 and stop at -100 - 10 = -110, a step
    // of 65. The boxes are symmetric, so half turns of either body still give 80.
    auto world = buildWorld(worldLevel());
    for (const PushCase& r : rows) {
        game::OrlBody mover;
        mover.pos = r.moverPos;
        mover.angle = r.moverAngle;
        OrlActor solid;
        solid.boxMinX = solid.boxMinZ = solid.boxMinY = -100;
        solid.boxMaxX = solid.boxMaxZ = 100;
        solid.angle = r.solidAngle;
        solid.margin = r.solidMargin;
        solid.radius = r.solidRadius;
        solid.kindFlags = r.solidKind;
        // In "beyond the +z corner" the mover spans x -140..-100 and shares only the edge at x
        // -100 with the solid, yet its -z face at 180 is still stopped at 100, a step of -80.
        V3 step = r.step;
        // top stays 0 when the solid is out of reach. Otherwise it ends as -100 minus the mover's
        // y: -100 when level, 200 at y -300, and 0 when resting on the top at y -100.
        std::int32_t top = 0;
        const bool touched =
            world->pushOutOfActor(mover, r.m0, 0, {-20, 0, -20, 20, -100, 20}, solid, step, &top);
        EXPECT_EQ(
            std::make_tuple(touched, step.x, step.y, step.z, top),
            std::make_tuple(r.touched, r.expectedStep.x, r.expectedStep.y, r.expectedStep.z, r.expectedTop))
            << r.name;
    }
    // A default solid has an all-zero box, so even with reach 1000 it is not touched; top is
    // passed as nullptr here.
    game::OrlBody mover;
    OrlActor empty;
    empty.radius = 1000;
    V3 step{5, 0, 0};
    EXPECT_FALSE(world->pushOutOfActor(mover, 0, 0, {-20, 0, -20, 20, -100, 20}, empty, step, nullptr));
}

}  // namespace
}  // namespace tn::test
