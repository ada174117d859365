// Long runs of the player on a busy level: seeded random pads under the
// sanitizers with the world's indexes and counters checked after every tick;
// the same input gives the same run; recorded input replays alike.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string_view>

#include "player_fixture.h"
#include "support/actor_model_builder.h"
#include "support/orl_state_hash.h"

namespace tn::test {
namespace {

// The player walks (state 1), jumps (2, catching poles), glides and climbs
// (5), and can be sent to a state that does not exist; triggers set a
// checkpoint, kill, change the state, reset the state through the step bytes
// and name an unsupported flag; static solids stand around: a walk-on block,
// a pushable block, a grabbable crate and a pole. The ground has barriers,
// holes and a slope.
OrlLevelWriter busyLevel() {
    const auto move = [](std::int16_t group, std::uint16_t all, std::int16_t next, std::uint32_t flagMask = 0,
                         std::int16_t polarity = 0, std::int16_t held = 0) {
        return orlPlayerMove({.group = group,
                              .buttonsAll = all,
                              .heldAction = held,
                              .next = next,
                              .polarity = polarity,
                              .flagMask = flagMask});
    };
    std::vector<OrlTag> tables = {
        orlPlayerState(1, {1}),
        orlPlayerState(2, {2, 3}),
        orlPlayerState(5, {5}),
        orlPlayerState(40, {40, 41}),
        orlPlayerStep({.id = 1,
                       .moveFlags = 0x2 | 0x20 | 0x4000 | 0x800000,
                       .modeFlags = 0x4000000 | 0x8000000,
                       .moves = 10,
                       .speed = 24}),
        orlPlayerStep({.id = 2,
                       .moveFlags = 0x2 | 0x10 | 0x100 | 0x4000,
                       .moves = 20,
                       .speed = 16,
                       .jumpHeight = 80,
                       .jumpRate = 128}),
        orlPlayerStep({.id = 3, .moveFlags = 0x2 | 0x80 | 0x40, .moves = 20, .speed = 8}),
        orlPlayerStep({.id = 5,
                       .moveFlags = 0x2 | 0x2000 | 0x200 | 0x800,
                       .modeFlags = 0x2000,
                       .moves = 20,
                       .speed = 12}),
        orlPlayerStep({.id = 40, .moveFlags = 0x80}),
        orlPlayerStep({.id = 41, .moveFlags = 0x80}),
        move(10, 0x40, 2),
        move(10, 0x20, 5),
        move(10, 0x10, 77),
        move(10, 0x80, -13, 0, 0, 211),
        move(20, 0xFFF1, 1, 0x2),
        move(20, 0x08, 18, 0x2, 2),
    };
    std::vector<std::vector<std::int8_t>> cells(32, std::vector<std::int8_t>(32, 0));
    for (std::size_t i = 8; i < 12; ++i) {
        cells[i][20] = game::kCellBarrier;
        cells[20][i] = game::kCellHole;
        cells[i + 12][i + 12] = static_cast<std::int8_t>(20 + i);  // slope cells
        cells[i][i] = -60;
    }
    HeightfieldWriter h;
    h.zones.push_back(HeightfieldZoneSpec::grid(0, cells));

    OrlLevelWriter w;
    w.entity(orlPlayerEntity({600, 0, 600}, 0, std::move(tables)));
    w.ground(h.write());
    const auto solid = [&](std::int16_t tag, std::uint32_t kind, std::int32_t x, std::int32_t z) {
        w.entity(orlEntity(0x07, {orlTagId(tag), orlPosition(x, 0, z), orlFlags(kind), orlClassByte(2),
                                  orlBoxLow(-60, 0, -60), orlBoxHigh(60, -80, 60, 90), orlMargin(10)}));
    };
    solid(11, 0x8, 400, 400);        // walk-on
    solid(12, 0x4000, 800, 400);     // pushable
    solid(13, 0x2, 400, 800);        // grabbable
    solid(14, 0x2000, 800, 800);     // grabbable, carried with its reach
    solid(15, 0x400000, 1000, 200);  // pole (no model: never caught)
    const auto trigger = [&](std::int32_t x, std::int32_t z, std::uint32_t effects, std::int32_t value) {
        w.trigger({.corner = {x, 0, z},
                   .width = 80,
                   .height = -200,
                   .depth = 80,
                   .zone = 0,
                   .flags = 0x1,
                   .actions = {{.effects = effects, .value = value, .value2 = 0, .value3 = 600}}});
    };
    trigger(100, 100, 0x100000, 300);   // checkpoint
    trigger(1100, 1100, 0x200000, 40);  // kill into state 40
    trigger(100, 1100, 0x80000000, 2);  // set state 2
    trigger(1100, 100, 0x2000, 1);      // state through the step bytes
    trigger(600, 1000, 0x800000 | 0x400000, 9);
    return w;
}

game::PadInput randomPad(std::mt19937& rng) {
    game::PadInput p;
    p.buttons = static_cast<std::uint16_t>(rng() & 0xF0FF);
    p.stickX = static_cast<std::uint8_t>(rng());
    p.stickY = static_cast<std::uint8_t>(rng());
    p.analog = static_cast<std::uint8_t>(rng() & 1);
    p.pause = (rng() % 400) == 0 ? 1 : 0;
    p.status = (rng() % 400) == 0 ? 1 : 0;
    return p;
}

// Whether text is one of the forms the world documents for `unsupported`.
bool documentedUnsupported(std::string_view s) {
    const auto number = [](std::string_view n) {
        if (!n.empty() && n.front() == '-')
            n.remove_prefix(1);
        if (n.empty())
            return false;
        for (const char c : n)
            if (c < '0' || c > '9')
                return false;
        return true;
    };
    for (const std::string_view fixed :
         {"trigger flag 0x800000", "item flag 0x4000", "item flag 0x400000 on Lepo",
          "director flag 0x1000 (attach spawn to Lepo)"})
        if (s == fixed)
            return true;
    for (const std::string_view prefix : {"C", "A", "state ", "actor type "})
        if (s.starts_with(prefix) && number(s.substr(prefix.size())))
            return true;
    constexpr std::string_view spawnHead = "spawn template ", spawnTail = " absent (none, as the exe)";
    return s.starts_with(spawnHead) && s.ends_with(spawnTail) &&
           s.size() > spawnHead.size() + spawnTail.size() &&
           number(s.substr(spawnHead.size(), s.size() - spawnHead.size() - spawnTail.size()));
}

// Every glyph the HUD shows.
const std::vector<std::int16_t> kHudGlyphTags = {472, 473, 474, 475, 476, 477, 478, 479, 480, 481,
                                                 483, 485, 486, 487, 488, 489, 490, 491, 492, 493,
                                                 494, 495, 496, 923, 924, 925, 961, 962};

// The busy level with what the host draws: the HUD's glyph templates, the
// message actor's template and a text block with escapes, pauses and a
// message that runs to the end of the block; triggers show messages, count
// counter A and the health up, and start the fades.
OrlLevelWriter hostLevel() {
    OrlLevelWriter w = busyLevel();
    for (const std::int16_t g : kHudGlyphTags)
        w.entity(orlEntity(0x08, {orlTagId(g)}));
    w.entity(orlEntity(0x08, {orlClass(32), orlTagId(68)}));
    const std::vector<std::uint8_t> block = orlMessageBlock(
        {"Hello\nsecond line >W30 more", ">CC0 centred\n>P3paused",
         std::string(">BG\x07 digits >DJ\x01x >J\x02 >D\x03x \xb7\xb8"), "no end >W999999999999 >"},
        false);
    w.messageText({block, block, block, block, block, block});
    const auto scripted = [&](std::int32_t x, std::int32_t z, std::array<std::uint8_t, 8> item) {
        w.trigger({.corner = {x, 0, z},
                   .width = 80,
                   .height = -200,
                   .depth = 80,
                   .zone = 0,
                   .flags = 0x1,
                   .actions = {{.script = item}}});
    };
    scripted(300, 600, {0, 0, 0, 49, 0, 0, 0, 0});     // message 0
    scripted(900, 600, {0, 0, 0, 49, 1, 0, 0, 0});     // message 1
    scripted(600, 300, {0, 0, 0, 49, 2, 0, 0, 0});     // message 2
    scripted(600, 900, {0, 0, 0, 49, 3, 0, 0, 0});     // message 3
    scripted(300, 300, {0, 0, 0, 4, 0, 0, 3, 0});      // counter A + 1
    scripted(900, 300, {0, 0, 0, 71, 0, 0, 0, 0});     // the flash
    scripted(300, 900, {0, 0, 0, 70, 0, 0, 0, 0});     // a fade
    scripted(900, 900, {0, 0, 0, 4, 0, 0, 1, 0});      // health + 1
    scripted(450, 750, {55, 15, 0, 4, 0, 0, 184, 0});  // a message in a condition
    return w;
}

// The scene of the host level: a three-node and a one-node model; the
// player and every template draw one of them.
struct HostScene {
    Scene scene;
    HostScene() {
        ChainModelOptions chain;
        chain.nodes = 3;
        scene.actorModels.push_back(makeChainModel(chain));
        ChainModelOptions single;
        single.nodes = 1;
        scene.actorModels.push_back(makeChainModel(single));
        scene.modelIndexById = {{50, 0}, {51, 1}};
    }
    void dress(game::OrlWorld& w) const {
        w.playerModel = &scene.actorModels[1];
        w.playerDrawParam = 51;
        w.player.pose.applyFrame(scene.actorModels[1].basePose, 0);
        for (std::size_t i = 0; i < w.templates.size(); ++i) {
            w.templates[i].modelIndex = static_cast<std::int32_t>(i % 2);
            w.templates[i].drawParam = static_cast<std::int16_t>(50 + i % 2);
        }
        for (game::OrlActor& a : w.actors) {
            a.pose = Pose{};
            a.pose.applyFrame(scene.actorModels[static_cast<std::size_t>(a.templateIndex % 2)].basePose, 0);
        }
    }
};

TEST(PlayerSoak, RandomPadsKeepTheWorldConsistent) {
    const BzeFile level = busyLevel().parse();
    game::OrlWorld w(level, nullptr, 0);
    std::mt19937 rng(20261214);
    w.respawnPoint = {600, 0, 600};
    RecordedRun stateRun(test::currentTestRunName());
    int dyingFor = 0;
    int moving = 0;
    for (int t = 0; t < 5000; ++t) {
        game::PadInput pad = randomPad(rng);
        if (w.menuState() != 0)
            pad.pause = 1;  // the host closes menus at once
        test::tickRecorded(w, stateRun, pad);
        moving += w.player.moved != 0;
        SCOPED_TRACE(t);
        ASSERT_EQ(w.checkInvariants(), "");
        ASSERT_TRUE(w.grabCandidate == -1 ||
                    (w.grabCandidate >= 0 && static_cast<std::size_t>(w.grabCandidate) < w.actors.size()));
        ASSERT_GE(w.invulnerable, 0);
        ASSERT_LE(w.invulnerable, 30);
        ASSERT_LE(w.scriptEvents.size(), 8u);
        for (const std::string& s : w.unsupported)
            ASSERT_TRUE(documentedUnsupported(s)) << s;
        // The host brings a dead player back (without a model the dying
        // animation never ends by itself), and leaves menus and exits.
        dyingFor = (w.player.flags & 0x1000000) != 0 ? dyingFor + 1 : 0;
        if (dyingFor > 60 || w.player.pos.y > 2000)
            w.respawnPlayer();
        w.exitRequest = -1;
    }
    // The run went somewhere: the player moved on most ticks and met the
    // unsupported target.
    EXPECT_GT(moving, 2500);
    EXPECT_TRUE(w.unsupported.contains("state 77"));
}

TEST(PlayerSoak, HostOutputsStayInRange) {
    const BzeFile level = hostLevel().parse();
    const HostScene host;
    game::OrlWorld w(level, &host.scene, 0);
    host.dress(w);
    w.playMode = 0;
    w.respawnPoint = {600, 0, 600};
    RecordedRun stateRun(test::currentTestRunName());
    std::set<std::int16_t> glyphTemplates;
    for (const game::OrlTemplate& t : w.templates)
        if (t.chunkType == 8)
            glyphTemplates.insert(t.tag);
    std::mt19937 rng(1214);
    int dyingFor = 0;
    std::size_t runs = 0, items = 0, slots = 0;
    bool faded = false;
    for (int t = 0; t < 3000; ++t) {
        game::PadInput pad = randomPad(rng);
        if (w.menuState() != 0)
            pad.pause = 1;
        test::tickRecorded(w, stateRun, pad);
        SCOPED_TRACE(t);
        ASSERT_EQ(w.checkInvariants(), "");
        ASSERT_GE(w.fadeLevel, 0);
        ASSERT_LE(w.fadeLevel, 4096);
        faded = faded || w.fadeLevel != 0;
        const auto list = w.drawList();
        ASSERT_LE(list.size(), game::kOrlMaxDrawItems);
        items += list.size();
        for (const game::OrlDrawItem& d : list) {
            ASSERT_GE(d.scale, 2048);
            ASSERT_LE(d.scale, 4096);
        }
        for (const game::OrlGlyphRun& r : w.glyphRuns) {
            ASSERT_GE(r.glyph, 1);
            ASSERT_LE(r.glyph, 130);
        }
        runs += w.glyphRuns.size();
        for (const game::OrlHudSlot& s : w.hudSlots) {
            if (s.visible == 0)
                continue;
            ++slots;
            ASSERT_TRUE(glyphTemplates.contains(s.glyph)) << s.glyph;
        }
        dyingFor = (w.player.flags & 0x1000000) != 0 ? dyingFor + 1 : 0;
        if (dyingFor > 60 || w.player.pos.y > 2000)
            w.respawnPlayer();
        w.exitRequest = -1;
    }
    // The run showed text, HUD glyphs, items and a fade.
    EXPECT_GT(runs, 0u);
    EXPECT_GT(slots, 0u);
    EXPECT_GT(items, 3000u);
    EXPECT_TRUE(faded);
}

std::vector<std::uint64_t> runHashes(const BzeFile& level, const std::vector<game::PadInput>& pads,
                                     bool replay = false) {
    game::OrlWorld w(level, nullptr, 0);
    if (replay)
        w.counters[15] = 1;
    std::vector<std::uint64_t> out;
    for (const game::PadInput& p : pads) {
        w.tick(p);
        out.push_back(orlStateHash(w));
    }
    return out;
}

std::vector<game::PadInput> randomPads(std::uint32_t seed, std::size_t n) {
    std::mt19937 rng(seed);
    std::vector<game::PadInput> pads;
    for (std::size_t i = 0; i < n; ++i)
        pads.push_back(randomPad(rng));
    return pads;
}

TEST(PlayerDeterminism, SameInputSameRun) {
    const BzeFile level = busyLevel().parse();
    const auto pads = randomPads(7, 600);
    const auto a = runHashes(level, pads);
    expectRecordedHashes("PlayerDeterminism.pads7", a);
    EXPECT_EQ(runHashes(level, pads), a);
    // The hash sees the difference other input makes.
    EXPECT_NE(runHashes(level, pads), runHashes(level, randomPads(8, 600)));
}

TEST(PlayerDeterminism, HashSeesWhatTheHostDraws) {
    const BzeFile level = hostLevel().parse();
    const HostScene host;
    const struct {
        const char* name;
        void (*change)(game::OrlWorld&);
    } rows[] = {
        {"HUD slot depth", [](game::OrlWorld& w) { w.hudSlots[46].depth += 1; }},
        {"HUD slot visible", [](game::OrlWorld& w) { w.hudSlots[0].visible ^= 1; }},
        {"shown counter", [](game::OrlWorld& w) { w.shownCounterC ^= 1; }},
        {"timer", [](game::OrlWorld& w) { w.hudTimers[3] += 1; }},
        {"fade level", [](game::OrlWorld& w) { w.fadeLevel += 1; }},
        {"fade colour", [](game::OrlWorld& w) { w.fadeRgb[2] ^= 1; }},
        {"glyph run", [](game::OrlWorld& w) { w.glyphRuns.push_back({}); }},
        {"glyph run x", [](game::OrlWorld& w) { w.glyphRuns.at(0).x += 1; }},
        {"draw item", [](game::OrlWorld& w) { w.player.pos.y -= 1; }},
        {"draw variant", [](game::OrlWorld& w) { w.player.drawVariant += 1; }},
        {"draw list length", [](game::OrlWorld& w) { w.camera.flags ^= 0x20; }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        game::OrlWorld w(level, &host.scene, 0);
        host.dress(w);
        w.glyphRuns.push_back({.code = 65, .glyph = 37});
        const std::uint64_t before = orlStateHash(w);
        EXPECT_EQ(orlStateHash(w), before);
        r.change(w);
        EXPECT_NE(orlStateHash(w), before);
    }
}

TEST(PlayerDeterminism, RecorderPlaybackRunsAlike) {
    const BzeFile level = busyLevel().parse();
    // Only the button word varies: the recorder keeps nothing else.
    std::mt19937 rng(99);
    std::vector<game::PadInput> live;
    game::InputRecorder rec;
    rec.mode = game::InputRecorder::kRecording;
    for (int t = 0; t < 600; ++t) {
        game::PadInput p;
        p.buttons = static_cast<std::uint16_t>(rng() & 0xF0FF);
        std::uint16_t word = p.buttons;
        rec.step(word);
        live.push_back(p);
    }
    rec.mode = game::InputRecorder::kPlaying;
    rec.position = 0;
    std::vector<game::PadInput> played;
    for (int t = 0; t < 600; ++t) {
        game::PadInput p;
        std::uint16_t word = 0;
        rec.step(word);
        p.buttons = word;
        played.push_back(p);
    }
    const auto a = runHashes(level, live);
    expectRecordedHashes("PlayerDeterminism.recorder", a);
    EXPECT_EQ(runHashes(level, played), a);
}

TEST(PlayerDeterminism, LevelRecordingReplaysWhateverTheLivePad) {
    std::mt19937 rng(5);
    std::vector<std::uint16_t> words;
    for (int t = 0; t < 400; ++t) {
        const auto pressed = static_cast<std::uint16_t>(rng() & 0xF0FF);
        words.insert(words.end(), {pressed, 0, pressed, pressed});
    }
    OrlLevelWriter l = busyLevel();
    l.recordedInput(words);
    const BzeFile level = l.parse();
    // Live sticks and buttons differ; 0x0800, pause, status and the key
    // fields are held fixed (the tick reads those live).
    const auto liveOf = [](std::uint32_t seed) {
        auto pads = randomPads(seed, 420);
        for (auto& p : pads) {
            p.buttons &= static_cast<std::uint16_t>(~0x0800);
            p.pause = p.status = 0;
        }
        return pads;
    };
    const auto a = runHashes(level, liveOf(1), true);
    expectRecordedHashes("PlayerDeterminism.levelRecording", a);
    EXPECT_EQ(a, runHashes(level, liveOf(2), true));
}

}  // namespace
}  // namespace tn::test
