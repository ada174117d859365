// The second world's state hash: equal for equal worlds whatever their
// address and registry generation, and moved by each kind of member a tick
// changes (one change per row, on an otherwise blank world).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "game/rk/world.h"
#include "support/rk_state_hash.h"

namespace tn::game {
namespace {

// generation is kept out of the hash, so two blank worlds that differ only there must hash alike.
TEST(RkStateHash, EqualWorldsHashAlikeWhateverTheirGeneration) {
    RkWorld a(RkWorld::Blank{});
    RkWorld b(RkWorld::Blank{});
    b.generation = 99;  // drawn from the process-wide counter: not state
    EXPECT_EQ(test::rkStateHash(a), test::rkStateHash(b));
}

// Each row makes one change to a fresh blank world, and the hash must differ from the blank
// world's. The rows cover players, list actors, templates, programs, the save and variable banks,
// the camera, the random state, counters, emitters, audio and collision surfaces.
TEST(RkStateHash, EachKindOfStateMovesTheHash) {
    struct Row {
        const char* what;
        std::function<void(RkWorld&)> change;
    };
    const Row rows[] = {
        {"player position", [](RkWorld& w) { w.players[0].position.x = 1; }},
        {"second player state", [](RkWorld& w) { w.players[1].stateIndex = 3; }},
        {"player velocity sign", [](RkWorld& w) { w.players[0].velocity[1] = -1; }},
        {"pose node", [](RkWorld& w) { w.players[0].pose.nodes.push_back({}); }},
        {"list actor", [](RkWorld& w) { w.actors.emplace_back(); }},
        {"program countdown", [](RkWorld& w) { w.players[0].programs[5].commands.push_back({}); }},
        {"save byte", [](RkWorld& w) { w.save[700] = 1; }},
        {"script variable", [](RkWorld& w) { w.varBank.set(1023, 1); }},
        {"camera eye", [](RkWorld& w) { w.camEye.z = 7; }},
        {"camera tuning", [](RkWorld& w) { w.cameraTuning[11] = 1; }},
        {"random state", [](RkWorld& w) { w.randomState = 2; }},
        {"tick count", [](RkWorld& w) { w.tickCount = 1; }},
        {"unsupported", [](RkWorld& w) { w.unsupported.insert("x"); }},
        {"emitter", [](RkWorld& w) { w.emitters[19].passHeight = 1; }},
        {"particle", [](RkWorld& w) { w.emitters[3].particles.emplace_back(); }},
        {"audio voice", [](RkWorld& w) { w.audio.voices[23].owner = 4; }},
        {"audio tick", [](RkWorld& w) { w.audio.tick = 1; }},
        {"surface code",
         [](RkWorld& w) {
             w.collision.surfaces.push_back({{0, 0, 0, 0}, 1});
         }},
        {"template", [](RkWorld& w) { w.actorTemplates[24].health = 2; }},
        {"world program", [](RkWorld& w) { w.programs[10000]; }},
        {"next actor id", [](RkWorld& w) { w.nextActorId = 3; }},
        {"actor serial", [](RkWorld& w) { w.actorSerial = 1; }},
        {"message text", [](RkWorld& w) { w.messageText.push_back(0); }},
        {"music start tick", [](RkWorld& w) { w.musicStartTick = 1; }},
        {"frame step", [](RkWorld& w) { w.frameStep = 2; }},
        {"particle pool", [](RkWorld& w) { w.particlePool = 0; }},
    };
    // The blank hash is computed once and compared with each changed world.
    const RkWorld blank(RkWorld::Blank{});
    const std::uint64_t base = test::rkStateHash(blank);
    for (const Row& row : rows) {
        RkWorld w(RkWorld::Blank{});
        row.change(w);
        EXPECT_NE(test::rkStateHash(w), base) << row.what;
    }
}

// The same two actors appear in swapped order. The list is hashed in order, not as a set, and
// rkActorHash sees the id, since the two front actors differ only by it.
TEST(RkStateHash, ActorsInADifferentOrderHashDifferently) {
    RkWorld a(RkWorld::Blank{});
    RkWorld b(RkWorld::Blank{});
    a.actors.emplace_back().id = 5;
    a.actors.emplace_back().id = 6;
    b.actors.emplace_back().id = 6;
    b.actors.emplace_back().id = 5;
    EXPECT_NE(test::rkStateHash(a), test::rkStateHash(b));
    EXPECT_NE(test::rkActorHash(a.actors.front()), test::rkActorHash(b.actors.front()));
}

}  // namespace
}  // namespace tn::game
