// The model animation driver: frame sounds, frame events, the hand point and
// the node chain matrix.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "game/orl/animation.h"
#include "support/actor_model_builder.h"
#include "support/game_values.h"
#include "world_fixture.h"

namespace tn::test {
namespace {

using game::OrlActor;
using game::OrlPartRecord;
using game::OrlTemplatePart;
using game::V3;

constexpr std::uint16_t kClip = 1;
constexpr std::int16_t kSpawnTag = 50;

// Two unturned nodes, node 1 100 along x from node 0; frame f of the 8-frame
// clip (one frame per tick) puts node 0 at x = f and marks node 1.
ActorModel handModel() {
    return makeChainModel({.nodes = 2, .clipFrames = 8, .resolution = 2, .turning = false, .markObject = 2});
}

// A level with a plain owner actor (index 0) and a spawnable template tagged 50.
std::unique_ptr<game::OrlWorld> eventWorld() {
    OrlLevelWriter w = worldLevel();
    w.entity(orlEntity(0x07, {orlTagId(1), orlPosition(1000, 0, 2000), orlZone(0)}));
    w.entity(orlEntity(0x08, {orlTagId(kSpawnTag)}));
    auto world = buildWorld(w);
    world->actorCapacity = 64;
    world->actors.reserve(world->actorCapacity);
    return world;
}

OrlTemplatePart part(std::int16_t kind, std::vector<std::array<std::uint8_t, 4>> sounds,
                     std::vector<OrlPartRecord> events) {
    auto list = std::make_shared<game::OrlPartList>();
    list->colours = std::move(sounds);
    list->records = std::move(events);
    return {kind, std::move(list)};
}

// Plays the clip (looping) for `ticks` ticks on the owner (-1 the player).
void play(game::OrlWorld& world, const ActorModel& model, Pose& pose,
          const std::vector<OrlTemplatePart>& parts, std::int32_t owner, int ticks) {
    for (int k = 0; k < ticks; ++k)
        world.animateModel(model, pose, kClip, pose.clip == nullptr ? 1 : 0, parts, owner);
}

TEST(OrlAnimateModel, FrameSoundsCountPasses) {
    auto world = eventWorld();
    const ActorModel model = handModel();
    // Sound 5 on frame 2 with period 2; a second part of the same kind is
    // never read (the first part of the clip's id counts).
    const std::vector<OrlTemplatePart> parts = {part(kClip, {{5, 2, 2, 0}}, {}),
                                                part(kClip, {{6, 2, 0, 0}}, {})};
    Pose& pose = world->player.pose;
    std::vector<int> countdowns;
    // The clip loops every 8 ticks; frame 2 (counter 3) is on the 3rd tick of each loop.
    for (int loop = 0; loop < 5; ++loop) {
        play(*world, model, pose, parts, -1, 8);
        countdowns.push_back(parts[0].colours()[0][3]);
    }
    // Plays (countdown back to the period) on passes 1 and 4: every third pass.
    EXPECT_EQ(countdowns, (std::vector<int>{2, 1, 0, 2, 1}));
    EXPECT_EQ(parts[1].colours()[0][3], 0);
}

// Every template and the player count the frame sounds of their own part
// lists, also when they name one descriptor: one actor's passes over a
// sounding frame do not delay another's sound.
TEST(OrlAnimateModel, FrameSoundsCountPerList) {
    constexpr std::uint16_t kDescriptor = 60;
    OrlLevelWriter w;
    OrlPlayerStepSpec step;
    step.id = 1;
    w.entity(orlPlayerEntity({}, 0, {orlPlayerState(1, {1}), orlPlayerStep(step), orlRef(kDescriptor)}));
    w.ground(flatGround());
    // Sound 5 on frame 2 with period 2, for the clip's id.
    w.chunk(0x22, {orlDescriptorHead(kClip, kDescriptor), orlColour(5, 2, 2)});
    for (const std::int16_t tag : {1, 2})
        w.entity(orlEntity(0x07, {orlTagId(tag), orlRef(kDescriptor)}));
    auto world = buildWorld(w);
    world->audio.defs.push_back(game::SoundDef{.id = 5});
    const ActorModel model = handModel();
    const auto partsOf = [&](std::int32_t owner) -> const std::vector<OrlTemplatePart>& {
        return owner < 0 ? world->playerParts : world->templates[static_cast<std::size_t>(owner)].parts;
    };
    const auto poseOf = [&](std::int32_t owner) -> Pose& {
        return owner < 0 ? world->player.pose : world->actors[static_cast<std::size_t>(owner)].pose;
    };
    // Actor 0 passes frame 2 twice: its sound plays, then waits (countdown 1).
    play(*world, model, poseOf(0), partsOf(0), 0, 8 + 3);
    ASSERT_TRUE(world->audio.isPlaying(5, 2));
    // Actor 1 and the player pass it once each: each sound plays on its first pass.
    for (const std::int32_t owner : {1, -1}) {
        play(*world, model, poseOf(owner), partsOf(owner), owner, 3);
        EXPECT_TRUE(world->audio.isPlaying(5, owner + 2)) << owner;
    }
    std::vector<int> countdowns;
    for (const std::int32_t owner : {0, 1, -1})
        countdowns.push_back(partsOf(owner).at(0).colours().at(0)[3]);
    EXPECT_EQ(countdowns, (std::vector<int>{1, 2, 2}));
    // The descriptor's entries as built are untouched.
    EXPECT_EQ(world->templates[0].parts[0].list->colours.at(0)[3], 0);
}

TEST(OrlAnimateModel, HandPointFollowsTheMarkedNode) {
    auto world = eventWorld();
    const ActorModel model = handModel();
    OrlActor& a = world->actors[0];
    play(*world, model, a.pose, {}, 0, 3);  // frames 0, 1, 2 applied
    EXPECT_EQ(std::make_tuple(a.attackPointValid, a.attackNode), std::make_tuple(1, 1));
    EXPECT_EQ(t3(a.attackPoint), std::make_tuple(1000 + 2 + 100, 0, 2000));
    // The player's pose only records the request; its update places the hand.
    world->player.handNode = -1;
    play(*world, model, world->player.pose, {}, -1, 2);
    EXPECT_EQ(std::make_tuple(world->player.handNode, world->player.handPending, world->player.handValid),
              std::make_tuple(1, 1, 0));
    // A pause keeps the hand where it is but still places it (the actor moved).
    a.pos.x += 10;
    world->animateModel(model, a.pose, kClip, 0x10, {}, 0);
    world->animateModel(model, a.pose, kClip, 0, {}, 0);
    EXPECT_EQ(t3(a.attackPoint), std::make_tuple(1010 + 2 + 100, 0, 2000));
}

TEST(OrlAnimateModel, EndOfClipAndPauses) {
    auto world = eventWorld();
    const ActorModel model = handModel();
    OrlActor& a = world->actors[0];
    const std::vector<OrlTemplatePart> parts = {
        part(kClip, {}, {OrlPartRecord{kSpawnTag, 0x2, 0x48, 0, {}}})};  // a launch every frame
    // The clip's frame counter reaches its last frame (8) on the 8th tick:
    // only then the actor's flags lose 0x81000.
    play(*world, model, a.pose, parts, 0, 7);
    world->actors[0].flags = 0x81001;
    play(*world, model, world->actors[0].pose, parts, 0, 1);
    EXPECT_EQ(world->actors[0].flags, 0x1u);
    const std::size_t count = world->actors.size();
    EXPECT_EQ(count, 1u + 8u);  // the owner and one launch per tick
    // Paused: no frame events, however often it is called.
    world->animateModel(model, world->actors[0].pose, kClip, 0x10, parts, 0);
    play(*world, model, world->actors[0].pose, parts, 0, 3);
    EXPECT_EQ(world->actors.size(), count);
}

TEST(OrlAnimateModel, PlayerEvents) {
    struct Row {
        const char* name;
        std::uint8_t action, mode;
        std::uint8_t handValid;
        int spawned;  // actors made
        bool holds;   // `held` names the first one made afterwards
    };
    const Row rows[] = {
        {"spawn and link", 0x1, 0x40, 0, 1, true},
        {"needs the hand point", 0x1, 0x00, 0, 0, false},
        {"with the hand point", 0x1, 0x00, 1, 1, true},
        {"launch", 0x2, 0x40, 0, 1, false},
        {"three launches", 0x2, 0x46, 0, 3, false},
        {"two launches from mode alone", 0x0, 0x46, 0, 2, false},
    };
    for (const Row& r : rows) {
        auto world = eventWorld();
        const ActorModel model = handModel();
        game::OrlPlayer& p = world->player;
        p.handValid = r.handValid;
        p.hand = {5, 6, 7};
        p.handNode = -1;
        p.lean = 33;
        p.zone = 0;
        const std::size_t before = world->actors.size();
        const std::vector<OrlTemplatePart> parts = {
            part(kClip, {}, {OrlPartRecord{kSpawnTag, r.action, r.mode, 2, {}}})};
        play(*world, model, p.pose, parts, -1, 3);
        ASSERT_EQ(world->actors.size() - before, static_cast<std::size_t>(r.spawned)) << r.name;
        EXPECT_EQ(p.held, r.holds ? static_cast<std::int32_t>(before) : -1) << r.name;
        EXPECT_EQ((p.status() & 0x800) != 0, r.holds) << r.name;
        for (std::size_t i = before; i < world->actors.size(); ++i) {
            const OrlActor& made = world->actors[i];
            if (r.holds) {
                EXPECT_EQ(made.parent, game::kOrlPlayerLink) << r.name;
                continue;
            }
            // Launched by the player: its tilt and zone, placed at the origin.
            EXPECT_EQ(std::make_tuple(made.angleZ, made.angleX, made.zone, made.optionFlags & 0x20000),
                      std::make_tuple(33, 0, 0, 0x20000u))
                << r.name;
            EXPECT_EQ(t3(made.pos), r.handValid ? t3(p.hand) : t3(p.pos)) << r.name;
        }
    }
}

TEST(OrlAnimateModel, LaunchesTakeTheHandNode) {
    struct Row {
        const char* name;
        std::uint8_t action, mode;
        std::array<std::int32_t, 3> scale;
        game::OrlMatrix16 matrix;
        std::uint32_t options;
        std::int16_t angle;
    };
    // The turning chain at frame 2: node 0 turned 128 and node 1 144 about y
    // and z, unscaled; node 1 is marked as the hand. The spawned template is scaled 8192. The matrix is
    // anglesMatrix(0, 128, 128) · anglesMatrix(0, 144, 144), from python3.
    const game::OrlMatrix16 chain = {3406, -1569, 1642, 1640, 3748, 174, -1570, 512, 3747};
    const Row rows[] = {
        {"node scale", 0x2, 0x40, {4096, 4096, 4096}, game::kOrlIdentity16, 0x20000, 0},
        {"node matrix", 0x2, 0x60, {8192, 8192, 8192}, chain, 0x20020, 0},
        {"turned by the node's y angle", 0x0, 0x44, {8192, 8192, 8192}, game::kOrlIdentity16, 0x20000, 144},
    };
    for (const Row& r : rows) {
        auto world = eventWorld();
        for (game::OrlTemplate& t : world->templates)
            if (t.chunkType == 8)
                t.scale = {8192, 8192, 8192};
        const ActorModel model = makeChainModel({.nodes = 2, .markObject = 2});
        game::OrlPlayer& p = world->player;
        p.handValid = 1;  // as the player update leaves it for the marked node 1
        p.hand = {5, 6, 7};
        const std::size_t before = world->actors.size();
        const std::vector<OrlTemplatePart> parts = {
            part(kClip, {}, {OrlPartRecord{kSpawnTag, r.action, r.mode, 2, {}}})};
        play(*world, model, p.pose, parts, -1, 3);
        ASSERT_EQ(world->actors.size(), before + 1) << r.name;
        const OrlActor& made = world->actors[before];
        EXPECT_EQ(made.scale.x, r.scale[0]) << r.name;
        EXPECT_EQ(made.matrix, r.matrix) << r.name;
        EXPECT_EQ(std::make_tuple(made.optionFlags, made.angle), std::make_tuple(r.options, r.angle))
            << r.name;
    }
}

TEST(OrlAnimateModel, PlayerLinkedActorIsReplacedRemovedOrDropped) {
    struct Row {
        const char* name;
        std::uint8_t action, mode;
        bool oldRemoved;
        std::int32_t heldAfter;  // -2: the new actor
        bool dropped;
    };
    const Row rows[] = {
        {"a new link removes the old one", 0x1, 0x40, true, -2, false},
        {"mode 0x80 keeps the old one", 0x1, 0xC0, false, 0, false},
        {"remove the linked actor", 0x40, 0x40, true, 0, false},
        {"drop the linked actor", 0x20, 0x40, false, -1, true},
    };
    for (const Row& r : rows) {
        auto world = eventWorld();
        const ActorModel model = handModel();
        game::OrlPlayer& p = world->player;
        OrlActor& old = world->actors[0];
        p.held = 0;
        p.pos = {300, 0, 400};
        old.parent = game::kOrlPlayerLink;
        old.linkNode = 3;
        old.flags = 0x800;
        const std::size_t before = world->actors.size();
        const std::vector<OrlTemplatePart> parts = {
            part(kClip, {}, {OrlPartRecord{kSpawnTag, r.action, r.mode, 2, {}}})};
        play(*world, model, p.pose, parts, -1, 3);
        const OrlActor& a0 = world->actors[0];
        EXPECT_EQ((a0.flags & game::kOrlRemove) != 0, r.oldRemoved) << r.name;
        EXPECT_EQ(p.held, r.heldAfter == -2 ? static_cast<std::int32_t>(before) : r.heldAfter) << r.name;
        if (r.dropped) {
            EXPECT_EQ(std::make_tuple(a0.parent, a0.linkNode, a0.flags, a0.optionFlags & 0x20000),
                      std::make_tuple(-1, -1, 0x1000u, 0x20000u))
                << r.name;
            EXPECT_EQ(t3(a0.pos), std::make_tuple(300, 0, 400)) << r.name;
        }
    }
    // Links that name nothing are left alone (out of range, freed).
    for (const std::int32_t held : {77, -5}) {
        auto world = eventWorld();
        const ActorModel model = handModel();
        world->player.held = held;
        const std::vector<OrlTemplatePart> parts = {
            part(kClip, {}, {OrlPartRecord{kSpawnTag, 0x60, 0x40, 2, {}}})};
        play(*world, model, world->player.pose, parts, -1, 3);
        EXPECT_EQ(world->player.held, -1) << held;
    }
}

// An actor that has played frames 0..2 of the hand model, its hand at
// (1102, 0, 2000), with one event on frame 2.
struct ActorEvent {
    std::unique_ptr<game::OrlWorld> world = eventWorld();
    ActorModel model = handModel();

    void run(std::uint8_t action, std::uint8_t mode, std::int16_t id = 9) {
        const std::vector<OrlTemplatePart> parts = {
            part(kClip, {}, {OrlPartRecord{id, action, mode, 2, {}}})};
        play(*world, model, world->actors[0].pose, parts, 0, 3);
    }
};

TEST(OrlAnimateModel, EventScriptItems) {
    struct Row {
        const char* name;
        std::array<std::uint8_t, 8> script;
        std::uint8_t counter100;
        std::uint8_t counter101;  // afterwards
        bool fired;               // the event's launch was made
    };
    // Condition 6 holds when c[B] >= A; action 19 sets c[Y] = X.
    const Row rows[] = {
        {"condition holds, action runs", {6, 5, 100, 19, 42, 0, 101, 0}, 5, 42, true},
        {"condition fails: nothing", {6, 5, 100, 19, 42, 0, 101, 0}, 4, 0, false},
        {"no condition: the action runs", {0, 5, 100, 19, 42, 0, 101, 0}, 0, 42, true},
        {"condition only", {6, 5, 100, 0, 42, 0, 101, 0}, 9, 0, true},
    };
    for (const Row& r : rows) {
        auto world = eventWorld();
        const ActorModel model = handModel();
        world->counters[100] = r.counter100;
        const std::size_t before = world->actors.size();
        const std::vector<OrlTemplatePart> parts = {
            part(kClip, {}, {OrlPartRecord{kSpawnTag, 0x2, 0x40, 2, r.script}})};
        play(*world, model, world->actors[0].pose, parts, 0, 3);
        EXPECT_EQ(world->counters[101], r.counter101) << r.name;
        EXPECT_EQ(world->actors.size(), before + (r.fired ? 1 : 0)) << r.name;
    }
}

TEST(OrlAnimateModel, ActorGrabsAndReleasesThePlayer) {
    ActorEvent t;
    game::OrlPlayer& p = t.world->player;
    OrlActor& a = t.world->actors[0];
    p.pos = {1100, 50, 2000};
    p.box = {-20, 0, -20, 20, -100, 20};
    p.boxRadius = 100;
    p.flags = 0x10209;  // jumping, falling: all cleared by a grab
    p.pole = 0;
    t.world->turnLeft = 5;
    a.child = 0;  // itself: marked removed when the player takes its place
    t.run(0x4, 0x00, 12);
    EXPECT_EQ(std::make_tuple(p.flags, p.carrier, p.carrierNode, p.pole, p.state, p.step, p.localAngle),
              std::make_tuple(0x4u, 0, 1, -1, 12, 0, 0));
    EXPECT_EQ(t3(p.pos), std::make_tuple(1102, 0, 2000));
    EXPECT_EQ(t3(p.local), std::make_tuple(-2, 50, 0));
    EXPECT_EQ(t.world->turnLeft, -1);
    EXPECT_EQ(a.child, game::kOrlPlayerLink);
    EXPECT_NE(a.flags & game::kOrlRemove, 0u);

    // Release at the hand point: the player turns away from the actor and the
    // damage of the actor's step comes off the health.
    t.world->counters[1] = 6;
    a.flags = 0;
    a.angle = 100;
    a.step = 0;
    t.world->templates[static_cast<std::size_t>(a.templateIndex)].steps = {game::OrlStepRecord{.value = 2}};
    p.flags |= 0x2000020;
    a.pose = Pose{};
    t.run(0x88, 0x00, 14);
    EXPECT_EQ(std::make_tuple(p.carrier, p.carrierNode, p.angle, p.state, p.flags, a.child),
              std::make_tuple(-1, -1, 2148, 14, 0u, -1));
    EXPECT_EQ(t3(p.local), std::make_tuple(0, 0, 0));
    EXPECT_EQ(t.world->counters[1], 4);
}

TEST(OrlAnimateModel, ActorGrabNeedsThePlayerInReach) {
    struct Row {
        const char* name;
        V3 player;
        std::uint32_t flags;
        std::uint8_t mode;
        bool grabbed;
    };
    const Row rows[] = {
        {"hand inside the box", {1100, 50, 2000}, 0, 0x00, true},
        {"hand above the box", {1100, 100, 2000}, 0, 0x00, false},
        {"hand beyond the reach", {1300, 50, 2000}, 0, 0x00, false},
        {"outside, but grabbing anywhere", {1300, 50, 2000}, 0, 0x10, true},
        {"hurt players are not grabbed", {1100, 50, 2000}, 0x2000000, 0x10, false},
        {"dying players are not grabbed", {1100, 50, 2000}, 0x1000000, 0x10, false},
    };
    for (const Row& r : rows) {
        ActorEvent t;
        game::OrlPlayer& p = t.world->player;
        p.pos = r.player;
        p.box = {-20, 0, -20, 20, -100, 20};
        p.boxRadius = 100;
        p.flags = r.flags;
        t.run(0x4, r.mode);
        EXPECT_EQ(p.carrier, r.grabbed ? 0 : -1) << r.name;
        EXPECT_EQ(p.flags, r.grabbed ? 0x4u : r.flags) << r.name;
    }
}

TEST(OrlAnimateModel, ActorPushesThePlayer) {
    struct Row {
        const char* name;
        std::uint32_t flags;
        std::int32_t platform;
        bool pushed;
    };
    const Row rows[] = {
        {"standing", 0x2, -1, true},
        {"carried by something", 0x22, -1, false},
        {"on a platform", 0x12, 0, false},
    };
    for (const Row& r : rows) {
        ActorEvent t;
        game::OrlPlayer& p = t.world->player;
        p.pos = {1100, 50, 2000};
        p.box = {-20, 0, -20, 20, -100, 20};
        p.boxRadius = 100;
        p.flags = r.flags;
        p.platform = r.platform;
        t.run(0x0, 0x1, 21);
        EXPECT_EQ(std::make_tuple(p.flags, p.state), r.pushed ? std::make_tuple(0x2000000u, std::int16_t{21})
                                                              : std::make_tuple(r.flags, std::int16_t{1}))
            << r.name;
        if (r.pushed) {
            EXPECT_EQ(p.angle, 2048) << r.name;  // turned away from the actor
        }
    }
}

TEST(OrlAnimateModel, SelfSpawningPartsStopAtTheActorCap) {
    // Every frame, each actor of this template launches three more of itself
    // and spawns a fourth linked to it; the tick's loop animates the new ones
    // at once, as the world step does. Without a cap the loop never ends.
    OrlLevelWriter w = worldLevel();
    w.entity(orlEntity(0x07, {orlTagId(kSpawnTag)}));
    w.entity(orlEntity(0x08, {orlTagId(kSpawnTag)}));
    auto world = buildWorld(w);
    const ActorModel model = handModel();
    const std::vector<OrlTemplatePart> parts = {
        part(kClip, {}, {OrlPartRecord{kSpawnTag, 0x3, 0x8 | 0x40 | 0x2 | 0x4 | 0x80, 0, {}}})};
    const auto tickAll = [&](std::size_t from) {
        world->step();
        for (std::size_t i = from; i < world->actors.size(); ++i)
            if (world->liveActor(static_cast<std::int64_t>(i)))
                world->animateModel(model, world->actors[i].pose, kClip,
                                    world->actors[i].pose.clip == nullptr ? 1 : 0, parts,
                                    static_cast<std::int32_t>(i));
    };
    for (int tick = 0; tick < 2; ++tick) {
        tickAll(0);
        EXPECT_LE(world->actors.size(), world->actorCapacity);
        EXPECT_EQ(world->checkInvariants(), "");
    }
    EXPECT_GT(world->actors.size(), 2u);
    // The absolute cap, from a table already almost full.
    const std::size_t first = game::kOrlMaxActors - 3;
    const OrlActor filler = world->actors[0];
    world->actors.resize(first, filler);
    world->actors.push_back(filler);
    world->activeActors.push_back(static_cast<std::uint32_t>(first));
    tickAll(first);
    EXPECT_EQ(world->actors.size(), game::kOrlMaxActors);
    tickAll(first);
    EXPECT_EQ(world->actors.size(), game::kOrlMaxActors);
}

TEST(OrlNodeChainMatrix, ProductUpTheChain) {
    // Node 0 turned a quarter about y; node 1 under it, x doubled.
    const auto pose = [](std::int32_t parent0, std::int32_t parent1, std::int32_t scaleX) {
        Pose p;
        p.nodes.resize(2);
        p.nodes[0].angles = {0, 1024, 0};
        p.nodes[0].parent = parent0;
        p.nodes[1].scale = {scaleX, 4096, 4096};
        p.nodes[1].parent = parent1;
        return p;
    };
    using M = game::OrlMatrix16;
    struct Row {
        const char* name;
        Pose pose;
        std::int32_t node;
        std::array<std::uint16_t, 3> root;
        M expected;
    };
    const M quarter = {0, 0, 4096, 0, 4096, 0, -4096, 0, 0};
    const Row rows[] = {
        {"node outside the pose", pose(-1, 0, 8192), 2, {0, 0, 0}, game::kOrlIdentity16},
        {"negative node", pose(-1, 0, 8192), -1, {0, 0, 0}, game::kOrlIdentity16},
        {"root node alone", pose(-1, 0, 8192), 0, {0, 0, 0}, quarter},
        {"chain of two", pose(-1, 0, 8192), 1, {0, 0, 0}, {0, 0, 4096, 0, 4096, 0, -8192, 0, 0}},
        {"root turned too", pose(-1, 0, 8192), 1, {0, 1024, 0}, {-8192, 0, 0, 0, 4096, 0, 0, 0, -4096}},
        {"a loop stops without the root",
         pose(1, 0, 8192),
         1,
         {0, 1024, 0},
         {0, 0, 4096, 0, 4096, 0, -8192, 0, 0}},
        {"a parent outside the pose",
         pose(-1, 7, 8192),
         1,
         {0, 1024, 0},
         {8192, 0, 0, 0, 4096, 0, 0, 0, 4096}},
        // 4096 · 40000 >> 12 = 40000 kept to 16 bits: -25536.
        {"entries kept to 16 bits", pose(-1, 7, 40000), 1, {0, 0, 0}, {-25536, 0, 0, 0, 4096, 0, 0, 0, 4096}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(game::nodeChainMatrix(r.pose, r.node, r.root, {4096, 4096, 4096}), r.expected) << r.name;
}

}  // namespace
}  // namespace tn::test
