// The player's contacts with solid actors and its attack and hand strike.
#include <gtest/gtest.h>

#include <tuple>

#include "world_fixture.h"

namespace tn::test {
namespace {

using game::V3;

// The solids of `solidsWorld`; the player has a 40-wide, 100-high box.
std::unique_ptr<game::OrlWorld> contactWorld(int n, std::uint32_t kind) {
    auto world = solidsWorld(n, kind);
    world->player.box = {-20, 0, -20, 20, -100, 20};
    world->player.boxRadius = 0;
    world->contactMargin = 0;
    world->player.tag = 77;
    return world;
}

TEST(OrlCollideActors, StandingOnAPlatform) {
    auto world = contactWorld(1, 0x8);
    game::OrlPlayer& p = world->player;
    p.platform = 0;
    p.flags = 0x14;
    V3 d{5, 9, 5};
    EXPECT_EQ(world->collideActors(d, 0, 0), -1);
    EXPECT_EQ(std::make_tuple(d.x, d.y, d.z, p.platform), std::make_tuple(5, 0, 5, 0));
    // A removed platform lets go: the player falls unless it is rising.
    world->actors[0].flags |= game::kOrlRemove;
    d = {0, 9, 0};
    world->collideActors(d, 0, 0);
    EXPECT_EQ(std::make_tuple(p.platform, p.flags, d.y), std::make_tuple(-1, 0x200u, 9));
}

TEST(OrlCollideActors, LandingAndSideContacts) {
    struct Row {
        const char* name;
        std::int32_t y;
        std::uint32_t moveFlags;
        std::int32_t platform, grabCandidate;
        std::tuple<int, int, int> d;
        std::int32_t posY;
        std::uint32_t flags, actorFlags;
    };
    // From (-200, y, 0) the player moves 100 toward +x into a walk-on solid
    // (0x8) that is also firm (0x20000). The height answer is the solid's top
    // -100 less y: -99 still lands on it (at its top + 4), -100 is a side
    // contact whose move is the pushed-out one (x 80) with 0x20, the asked
    // one (x 100, the candidate recorded) without it.
    const Row rows[] = {
        {"lands", -1, 0x20, 0, -1, {100, 0, 0}, -96, 0x14, 0x80},
        {"side with 0x20", 0, 0x20, -1, -1, {80, 0, 0}, 0, 0x200, 0x8000},
        {"side without 0x20", 0, 0, -1, 0, {100, 0, 0}, 0, 0x200, 0x8000},
    };
    for (const Row& r : rows) {
        auto world = contactWorld(1, 0x20008);
        game::OrlPlayer& p = world->player;
        p.pos = {-200, r.y, 0};
        p.flags = 0x200;  // falling
        V3 d{100, 0, 0};
        EXPECT_EQ(world->collideActors(d, r.moveFlags, 0), 0) << r.name;
        EXPECT_EQ(std::make_tuple(p.platform, world->grabCandidate, std::make_tuple(d.x, d.y, d.z), p.pos.y,
                                  p.flags, world->actors[0].flags, world->actors[0].hitBy, p.contactTag),
                  std::make_tuple(r.platform, r.grabCandidate, r.d, r.posY, r.flags, r.actorFlags,
                                  static_cast<std::uint16_t>(r.platform < 0 ? 77 : 0),
                                  static_cast<std::int16_t>(r.platform < 0 ? 1 : 0)))
            << r.name;
    }
}

TEST(OrlCollideActors, LandingOnAnEnemyMarksIt) {
    auto world = contactWorld(1, 0x8);
    game::OrlActor& a = world->actors[0];
    a.type = 14;
    game::OrlStepRecord entry;
    entry.flagsA = 0x10008000;
    world->templates[static_cast<std::size_t>(a.templateIndex)].steps.push_back(entry);
    a.step = 0;
    game::OrlPlayer& p = world->player;
    p.pos = {-200, -10, 0};
    p.flags = 0x200;
    V3 d{100, 0, 0};
    EXPECT_EQ(world->collideActors(d, 0x20, 0), 0);
    EXPECT_EQ(std::make_tuple(a.hitBy, a.hitValue, a.flags, p.contactTag, p.status(), p.platform),
              std::make_tuple(1, 1, 0x4000080u, 1, 0x40u, 0));
    // An entry index past the step table marks nothing.
    auto other = contactWorld(1, 0x8);
    other->actors[0].type = 14;
    other->actors[0].step = 5;
    other->player.pos = {-200, -10, 0};
    other->player.flags = 0x200;
    d = {100, 0, 0};
    EXPECT_EQ(other->collideActors(d, 0x20, 0), 0);
    EXPECT_EQ(std::make_tuple(other->actors[0].flags, other->player.contactTag), std::make_tuple(0x80u, 0));
}

TEST(OrlPlayerActions, HandStrikeAndAttack) {
    auto world = contactWorld(2, 0x80);
    game::OrlPlayer& p = world->player;
    world->actors[1].pos = {5000, 0, 0};
    p.handValid = 1;
    p.hand = {0, -50, 0};
    game::OrlPlayerStep strike;
    strike.moveFlags = 0x10000;
    world->playerActions(strike);
    EXPECT_EQ(std::make_tuple(world->actors[0].flags, world->actors[0].hitValue, world->actors[0].hitBy,
                              p.contactTag),
              std::make_tuple(0x4000000u, 1, 1, 1));

    // Holding an actor: its entry's value is the damage and its tag the source.
    world->actors[0].flags = 0;
    game::OrlStepRecord entry;
    entry.value = 7;
    world->templates[static_cast<std::size_t>(world->actors[1].templateIndex)].steps.push_back(entry);
    world->actors[1].step = 0;
    p.held = 1;
    world->playerActions(strike);
    EXPECT_EQ(std::make_tuple(world->actors[0].flags, world->actors[0].hitValue, world->actors[0].hitBy),
              std::make_tuple(0x6000000u, 7, 2));

    // An enemy whose entry's flag byte lacks 0x40 is not struck.
    world->actors[0].flags = 0;
    world->actors[0].type = 14;
    world->actors[0].step = -1;
    world->playerActions(strike);
    EXPECT_EQ(world->actors[0].flags, 0u);

    // The attack: the first hittable solid at the player's position.
    p.held = -1;
    p.handValid = 0;
    p.pos = {0, -10, 0};
    world->actors[0].type = 0;
    game::OrlPlayerStep attack;
    attack.moveFlags = 0x800000;
    world->playerActions(attack);
    EXPECT_EQ(world->actors[0].flags, 0x4000000u);
    p.platform = 0;  // never the actor it stands on
    world->actors[0].flags = 0;
    world->playerActions(attack);
    EXPECT_EQ(world->actors[0].flags, 0u);
}

}  // namespace
}  // namespace tn::test
