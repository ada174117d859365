// Trigger zones: which zone holds an object, how its actions are chosen (tags,
// flag masks, script conditions, the tag-6 runs) and what each effect bit does.
#include <gtest/gtest.h>

#include "level_script_fixture.h"

namespace tn::test {
namespace {

using game::OrlActor;
using game::OrlWorld;

// This effect bit stores the action's value in checkpointValue.
constexpr std::uint32_t kCheckpoint = 0x400000;
// This effect bit lets the list go on after the action applies; without it, the first action that
// applies ends the list.
constexpr std::uint32_t kGoOn = 0x8000;

// Tag 0 matches the player, whose tag zoneWorld sets to 0; any other tag leaves the player out.
OrlTriggerActionSpec checkpoint(std::int32_t value, std::uint32_t more = 0, std::int32_t tag = 0) {
    OrlTriggerActionSpec a;
    a.tag = tag;
    a.effects = kCheckpoint | more;
    a.value = value;
    return a;
}

// A box from the corner (0, 0, 0): 100 across x and z, 200 upwards; tested in
// world axes and in every heightfield zone unless the row says otherwise.
OrlTriggerSpec box(std::vector<OrlTriggerActionSpec> actions, std::uint32_t flags = 0x3) {
    OrlTriggerSpec t;
    t.width = 100;
    // A negative height reaches upwards, so the box spans y -200..0 above the corner.
    t.height = -200;
    t.depth = 100;
    t.flags = flags;
    t.actions = std::move(actions);
    return t;
}

// The player at `at` with height 100 (top -100); actors tagged 1..3 as in the
// script tests.
std::unique_ptr<OrlWorld> zoneWorld(const std::vector<OrlTriggerSpec>& zones) {
    OrlLevelWriter w = worldLevel();
    for (std::int16_t tag = 1; tag <= 3; ++tag)
        w.entity(orlEntity(0x07, {orlTagId(tag)}));
    for (const OrlTriggerSpec& t : zones)
        w.trigger(t);
    auto world = buildWorld(w);
    // Top -100 puts the head 100 above the feet; the vertical test adds this top to the offset
    // from the corner.
    world->defaultPlayerTop = -100;
    world->player.tag = 0;
    world->player.zone = 0;
    return world;
}

void runForPlayer(OrlWorld& w, game::V3 at) {
    w.player.pos = at;
    // The player is passed with nullptr as the second argument; the actor tests pass the actor's
    // own address there.
    w.runTriggerZones(w.player, nullptr);
}

TEST(OrlTriggerZones, Containment) {
    struct Row {
        const char* what;
        std::int16_t angle;
        std::uint32_t flags;
        std::uint8_t zone;
        game::V3 at;
        std::int16_t playerZone;
        bool inside;
    };
    const Row rows[] = {
        {"middle", 0, 0x3, 0, {50, 0, 50}, 0, true},
        {"x at 0", 0, 0x3, 0, {0, 0, 50}, 0, true},
        {"x at -1", 0, 0x3, 0, {-1, 0, 50}, 0, false},
        {"x at the width", 0, 0x3, 0, {100, 0, 50}, 0, true},
        {"x past the width", 0, 0x3, 0, {101, 0, 50}, 0, false},
        {"z past the depth", 0, 0x3, 0, {50, 0, 101}, 0, false},
        // dy + top <= 0 with top -100: up to 100 below the corner.
        {"feet 100 below", 0, 0x3, 0, {50, 100, 50}, 0, true},
        {"feet 101 below", 0, 0x3, 0, {50, 101, 50}, 0, false},
        {"at the height", 0, 0x3, 0, {50, -200, 50}, 0, true},
        {"above the height", 0, 0x3, 0, {50, -201, 50}, 0, false},
        // Turned a quarter: dx' = -dz, dz' = dx.
        {"turned, inside", 1024, 0x2, 0, {50, 0, -50}, 0, true},
        {"turned, outside", 1024, 0x2, 0, {50, 0, 50}, 0, false},
        {"turn ignored with 0x1", 1024, 0x3, 0, {50, 0, 50}, 0, true},
        // The zone must match without 0x2.
        {"same zone", 0, 0x1, 3, {50, 0, 50}, 3, true},
        {"other zone", 0, 0x1, 3, {50, 0, 50}, 4, false},
        {"other zone, 0x2", 0, 0x3, 3, {50, 0, 50}, 4, true},
        // Differences are 16-bit: 65536 units away is the same place.
        {"16-bit wrap", 0, 0x3, 0, {65536 + 50, 0, 50}, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        OrlTriggerSpec t = box({checkpoint(7)}, r.flags);
        // At angle 1024 the point (50, 0, -50) gives dx' 50 and dz' 50, so it lies inside; (50, 0,
        // 50) gives dx' -50, so it lies outside.
        t.angle = r.angle;
        t.zone = r.zone;
        const auto world = zoneWorld({t});
        // Without flag 0x2 the player's zone must equal the box's zone.
        world->player.zone = r.playerZone;
        runForPlayer(*world, r.at);
        // checkpointValue starts at 0, so 0 means no checkpoint action ran.
        EXPECT_EQ(world->checkpointValue, r.inside ? 7 : 0);
    }
}

TEST(OrlTriggerZones, FirstHoldingZoneEndsTheSearch) {
    // The first zone holds the player but its action is for tag 9: the
    // second, overlapping zone is not run.
    const auto world = zoneWorld({box({checkpoint(1, 0, 9)}), box({checkpoint(2)})});
    runForPlayer(*world, {50, 0, 50});
    EXPECT_EQ(world->checkpointValue, 0);
    // An empty first zone ends it as well.
    const auto empty = zoneWorld({box({}), box({checkpoint(2)})});
    runForPlayer(*empty, {50, 0, 50});
    EXPECT_EQ(empty->checkpointValue, 0);
    // Outside the first zone the second one runs.
    OrlTriggerSpec far = box({checkpoint(1)});
    // Moving the first box 5000 along x leaves the player outside it, so the search reaches the
    // second box.
    far.corner = {5000, 0, 0};
    const auto second = zoneWorld({far, box({checkpoint(2)})});
    runForPlayer(*second, {50, 0, 50});
    EXPECT_EQ(second->checkpointValue, 2);
}

TEST(OrlTriggerZones, NothingWhileExiting) {
    const auto world = zoneWorld({box({checkpoint(5)})});
    // With exitRequest 0 neither the player nor the actor sets the checkpoint; -1 lets the zones
    // run.
    world->exitRequest = 0;
    runForPlayer(*world, {50, 0, 50});
    OrlActor& a = world->actors[0];
    // Tag 0 makes the actor match the checkpoint action, just as the player does.
    a.tag = 0;
    a.pos = {50, 0, 50};
    world->runTriggerZones(a, &a);
    EXPECT_EQ(world->checkpointValue, 0);
    world->exitRequest = -1;
    world->runTriggerZones(a, &a);
    EXPECT_EQ(world->checkpointValue, 5);
}

TEST(OrlTriggerZones, ChoosingActions) {
    OrlTriggerActionSpec masked = checkpoint(3);
    // The action applies only when the subject's flags share a bit with 0x30.
    masked.flagMask = 0x30;
    OrlTriggerActionSpec scripted = checkpoint(4);
    scripted.script = item(2, 7, 5, 19, 0x2a, 9);  // when c[5] = 7: c[9] = 42
    struct Row {
        const char* what;
        std::vector<OrlTriggerActionSpec> actions;
        std::uint32_t flags;
        std::uint8_t c5;
        std::int32_t checkpoint;
        std::uint8_t c9;
    };
    const Row rows[] = {
        {"tag differs", {checkpoint(1, 0, 2)}, 0, 0, 0, 0},
        {"mask shares a bit", {masked}, 0x10, 0, 3, 0},
        {"mask shares none", {masked}, 0x40, 0, 0, 0},
        {"condition holds", {scripted}, 0, 7, 4, 42},
        {"condition fails", {scripted}, 0, 6, 0, 0},
        {"stops after the first that applies", {checkpoint(1), checkpoint(2)}, 0, 0, 1, 0},
        {"goes on with 0x8000", {checkpoint(1, kGoOn), checkpoint(2)}, 0, 0, 2, 0},
        {"skips one that does not apply", {checkpoint(1, 0, 5), checkpoint(2)}, 0, 0, 2, 0},
        // Tag-6 runs are passed over by the player; the run may end the list.
        {"tag-6 run", {checkpoint(1, kGoOn, 6), checkpoint(2, kGoOn, 6), checkpoint(3)}, 0, 0, 3, 0},
        {"tag-6 run at the end", {checkpoint(1, 0, 6), checkpoint(2, 0, 6)}, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto world = zoneWorld({box(r.actions)});
        // The player's flags are what flagMask is tested against.
        world->player.flags = r.flags;
        // counters[5] decides the script condition, and counters[9] shows whether its assignment
        // ran.
        world->counters[5] = r.c5;
        runForPlayer(*world, {50, 0, 50});
        EXPECT_EQ(world->checkpointValue, r.checkpoint);
        EXPECT_EQ(world->counters[9], r.c9);
    }
}

TEST(OrlTriggerZones, TagSixOnActors) {
    struct Row {
        const char* what;
        std::int16_t actorTag;
        std::uint32_t optionFlags;
        std::int32_t actionTag;
        bool removed;
        std::int32_t checkpoint;
    };
    const Row rows[] = {
        {"action tag 6, removable actor", 1, 0x2, 6, true, 0},
        {"actor tag 6, removable actor", 6, 0x2, 1, true, 0},
        {"tag 6 both, not removable: compared as usual", 6, 0, 6, false, 8},
        {"action tag 6, actor tag 1, not removable", 1, 0, 6, false, 0},
        {"no tag 6", 1, 0x2, 1, false, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Tag 6 on either side removes a removable actor (option 0x2) without running the action.
        // Otherwise tags compare as usual, so 6 matches 6, while 6 against 1 runs nothing.
        const auto world = zoneWorld({box({checkpoint(8, 0, r.actionTag)})});
        OrlActor& a = world->actors[1];
        a.tag = r.actorTag;
        a.optionFlags = r.optionFlags;
        a.pos = {50, 0, 50};
        world->runTriggerZones(a, &a);
        EXPECT_EQ((a.flags & game::kOrlRemove) != 0, r.removed);
        EXPECT_EQ(world->checkpointValue, r.checkpoint);
    }
}

TEST(OrlTriggerZones, PositionEffects) {
    OrlTriggerActionSpec teleport;
    teleport.effects = 0x800;
    teleport.value = 1000;
    teleport.value2 = -50;
    teleport.value3 = 2000;
    const auto world = zoneWorld({box({teleport})});
    // The platform link and flags 0x14 are set so the teleport can be seen to clear them.
    world->player.platform = 1;
    world->player.flags = 0x14;
    world->player.angle = 0;
    runForPlayer(*world, {50, 0, 50});
    EXPECT_EQ(std::make_tuple(world->player.pos.x, world->player.pos.y, world->player.pos.z),
              std::make_tuple(1000, -50, 2000));
    EXPECT_EQ(world->player.platform, game::kOrlNoLink);
    EXPECT_EQ(world->player.flags & 0x14u, 0u);
    // The camera 400 above the point, 100 behind it (angle 0 faces +z).
    EXPECT_EQ(std::make_tuple(world->camera.target.x, world->camera.target.y, world->camera.target.z),
              std::make_tuple(1000, -450, 2000));
    EXPECT_EQ(std::make_tuple(world->camera.eye.x, world->camera.eye.y, world->camera.eye.z),
              std::make_tuple(1000, -450, 1900));

    OrlTriggerActionSpec move;
    move.effects = 0x40000000;
    move.value = 7;
    move.value2 = 8;
    move.value3 = 9;
    const auto moved = zoneWorld({box({move})});
    moved->player.pole = 2;
    moved->player.flags = 0x14;
    runForPlayer(*moved, {50, 0, 50});
    EXPECT_EQ(std::make_tuple(moved->player.pos.x, moved->player.pos.y, moved->player.pos.z),
              std::make_tuple(7, 8, 9));
    EXPECT_EQ(std::make_tuple(moved->player.pole, moved->player.platform), std::make_tuple(-1, -1));
    // The move replaces the player's flags outright, so 0x14 becomes 0x202, and it cuts the pole
    // and platform links to -1.
    EXPECT_EQ(moved->player.flags, 0x202u);
    // An actor is only moved.
    OrlActor& a = moved->actors[0];
    a.tag = 0;
    a.pos = {50, 0, 50};
    a.flags = 0x14;
    moved->runTriggerZones(a, &a);
    // An actor's flags 0x14 survive the move; only its position changes.
    EXPECT_EQ(std::make_tuple(a.pos.x, a.pos.y, a.pos.z, a.flags), std::make_tuple(7, 8, 9, 0x14u));

    // 0x40: the camera behind a point along the player's heading (1024 faces +x).
    OrlTriggerActionSpec look;
    look.effects = 0x40;
    look.value = 500;
    look.value2 = 0;
    look.value3 = 500;
    const auto camera = zoneWorld({box({look})});
    camera->player.angle = 1024;
    runForPlayer(*camera, {50, 0, 50});
    // The point is (500, 0, 500). Heading +x, the eye sits 100 behind at x 400 and 400 above at y
    // -400; the player itself does not move.
    EXPECT_EQ(std::make_tuple(camera->camera.eye.x, camera->camera.eye.y, camera->camera.eye.z),
              std::make_tuple(400, -400, 500));
    EXPECT_EQ(std::make_tuple(camera->player.pos.x, camera->player.pos.z), std::make_tuple(50, 50));
}

TEST(OrlTriggerZones, WorldEffects) {
    OrlTriggerActionSpec all;
    // This one action sets the exit request, the checkpoint and the respawn point from its values,
    // takes the respawn angle from the player, plays sound 12 on channel 1 and records 0x800000 as
    // unsupported.
    all.effects = 0x80000 | 0x400000 | 0x100000 | 0x200 | 0x800000;
    all.value = 12;
    all.value2 = 34;
    all.value3 = 56;
    const auto world = zoneWorld({box({all})});
    game::SoundDef def;
    def.id = 12;
    // A definition with id 12 is added so that sound 12 can play.
    world->audio.defs.push_back(def);
    world->player.angle = 300;
    world->counters[1] = 6;
    runForPlayer(*world, {50, 0, 50});
    EXPECT_EQ(world->exitRequest, 12);
    EXPECT_EQ(world->checkpointValue, 12);
    EXPECT_EQ(std::make_tuple(world->respawnPoint.x, world->respawnPoint.y, world->respawnPoint.z),
              std::make_tuple(12, 34, 56));
    EXPECT_EQ(world->respawnAngle, 300);
    EXPECT_TRUE(world->audio.isPlaying(12, 1));
    EXPECT_EQ(world->unsupported, (std::set<std::string>{"trigger flag 0x800000"}));

    // Death: health 0 (the dying state is the player's business).
    OrlTriggerActionSpec kill;
    kill.effects = 0x200000;
    kill.value = 1;
    const auto dying = zoneWorld({box({kill})});
    // counters[1] holds the health that the kill effect drops to 0.
    dying->counters[1] = 6;
    runForPlayer(*dying, {50, 0, 50});
    EXPECT_EQ(dying->counters[1], 0);

    // For an actor the sound belongs to the actor (index + 2).
    OrlTriggerActionSpec sound;
    sound.effects = 0x200;
    sound.value = 12;
    const auto actor = zoneWorld({box({sound})});
    actor->audio.defs.push_back(def);
    OrlActor& a = actor->actors[2];
    a.tag = 0;
    a.pos = {50, 0, 50};
    actor->runTriggerZones(a, &a);
    // Actor index 2 plays on channel 4, while channel 1, the player's, stays silent.
    EXPECT_TRUE(actor->audio.isPlaying(12, 4));
    EXPECT_FALSE(actor->audio.isPlaying(12, 1));
}

TEST(OrlTriggerZones, RemovalStopsBeforeTheLaterEffects) {
    OrlTriggerActionSpec stop;
    stop.effects = 0x10000 | 0x200 | 0x2000 | 0x40 | 0x800000 | kGoOn | kCheckpoint;
    stop.value = 12;
    // One of these bits removes the subject. The checkpoint is applied first; the sound, state,
    // camera and 0x800000 record are skipped, and kGoOn does not reach checkpoint(99).
    const auto world = zoneWorld({box({stop, checkpoint(99)})});
    game::SoundDef def;
    def.id = 12;
    world->audio.defs.push_back(def);
    const game::V3 eye = world->camera.eye;
    const std::int16_t state = world->player.state;
    runForPlayer(*world, {50, 0, 50});
    EXPECT_EQ(world->player.flags & game::kOrlRemove, game::kOrlRemove);
    EXPECT_EQ(world->checkpointValue, 12);  // applied before the removal
    EXPECT_FALSE(world->audio.isPlaying(12, 0));
    EXPECT_EQ(world->player.state, state);
    EXPECT_EQ(std::make_tuple(world->camera.eye.x, world->camera.eye.y, world->camera.eye.z),
              std::make_tuple(eye.x, eye.y, eye.z));
    EXPECT_TRUE(world->unsupported.empty());
}

TEST(OrlTriggerZones, ActorStateEffect) {
    OrlTriggerActionSpec enter;
    enter.effects = 0x2000;
    enter.value = 2;
    OrlLevelWriter w = worldLevel();
    OrlStepSpec walk, run;
    walk.id = 10;
    run.id = 11;
    w.entity(
        orlEntity(0x07, {orlTagId(0), orlState(1, {10}), orlState(2, {11}), orlStep(walk), orlStep(run)}));
    w.trigger(box({enter}));
    const auto world = buildWorld(w);
    OrlActor& a = world->actors[0];
    a.pos = {50, 0, 50};
    // These flags are set before the effect; the effect clears all of them but 0x10.
    a.flags = 0x1 | 0x8 | 0x10 | 0x200 | 0x2000000 | 0x4000000;
    world->runTriggerZones(a, &a);
    EXPECT_EQ(a.state, 1);  // the index of state 2
    EXPECT_EQ(a.step, 1);   // step 11
    EXPECT_EQ(a.flags, 0x10u);
}

// Player tables for the state effect. Step ids are byte offsets into the
// 28-byte step blocks: id 0 is the first block, id 28 the second; the effect
// reads the animation at +6 and the mode byte at +8 of the first step of the
// state it names.
std::unique_ptr<OrlWorld> playerStateWorld() {
    OrlPlayerStepSpec first, second, third;
    // first (id 0) and second (id 28) start the first two blocks and share animation 77; only
    // first carries mode 0x40.
    first.id = 0;
    first.animation = 77;
    first.animMode = 0x40;
    second.id = 28;
    second.animation = 77;
    third.id = 1;
    third.animation = 5;
    OrlLevelWriter w;
    // States 5 and 6 start at the first and second blocks; states 7, 8 and 9 are the rows whose
    // reads fall outside the blocks.
    w.entity(orlEntity(
        0x07, {orlClass(1), orlPosition(0, 0, 0), orlPlayerState(1, {1}), orlPlayerState(5, {0}),
               orlPlayerState(6, {28}), orlPlayerState(7, {}), orlPlayerState(8, {32767}),
               orlPlayerState(9, {76}), orlPlayerStep(first), orlPlayerStep(second), orlPlayerStep(third)}));
    w.ground(flatGround());
    OrlTriggerActionSpec enter;
    enter.effects = 0x2000;
    // Each row writes the state to name into byte 20 of the stored action, so the action is built
    // here without a value.
    w.trigger(box({enter}));
    auto world = buildWorld(w);
    world->defaultPlayerTop = -100;
    world->player.tag = 0;
    return world;
}

TEST(OrlTriggerZones, PlayerStateEffect) {
    struct Row {
        const char* what;
        std::int32_t value;
        std::int16_t state;
        std::uint16_t step;
        bool kept;
    };
    const Row rows[] = {
        {"plays the named state's first animation, mode 0x40", 5, 5, 0, true},
        {"a later state with that animation", 5, 6, 0, true},
        {"mode byte without 0x40", 6, 6, 0, false},
        {"step past the list", 5, 5, 5, false},
        {"state listed before the named one", 5, 1, 0, false},
        {"first step id -16 reads before the blocks", 7, 7, 0, false},
        {"first step id far past the blocks", 8, 8, 0, false},
        {"animation read across the end of the blocks", 9, 9, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto world = playerStateWorld();
        ASSERT_EQ(world->playerStepBytes.size(), 84u);
        // Writing into the stored action after the build lets one world layout serve every row.
        world->triggers[0].actions[0].bytes[20] = static_cast<std::uint8_t>(r.value);
        world->player.state = r.state;
        world->player.step = r.step;
        world->player.animation = 3;
        world->player.flags = 0x1 | 0x8 | 0x10 | 0x200 | 0x2000000 | 0x4000000;
        runForPlayer(*world, {50, 0, 50});
        // Kept rows leave the state and animation 3 alone; the other rows reset both to 0. Every
        // row drops the flags to 0x10.
        EXPECT_EQ(world->player.state, r.kept ? r.state : 0);
        EXPECT_EQ(world->player.animation, r.kept ? 3 : 0);
        EXPECT_EQ(world->player.flags, 0x10u);
    }
    // A state the tables lack: nothing at all.
    const auto world = playerStateWorld();
    // State 42 appears in no table, and then even the flags are left as they were.
    world->triggers[0].actions[0].bytes[20] = 42;
    world->player.state = 6;
    world->player.flags = 0x1;
    runForPlayer(*world, {50, 0, 50});
    EXPECT_EQ(std::make_tuple(world->player.state, world->player.flags), std::make_tuple(6, 0x1u));
}

TEST(OrlTriggerZones, RunByThePlayerUpdate) {
    const auto world = zoneWorld({box({checkpoint(7)}, 0x3)});
    world->player.pos = {50, 0, 50};
    // With started set, the tick's player update runs the zones unless flag 0x1000000 is set.
    world->player.started = 1;
    world->player.flags |= 0x1000000;  // dying: no triggers
    world->tick({});
    EXPECT_EQ(world->checkpointValue, 0);
    world->player.flags &= ~0x1000000u;
    world->tick({});
    EXPECT_EQ(world->checkpointValue, 7);
}

}  // namespace
}  // namespace tn::test
