// Actor loading of the second world: base chains, actors filled from their
// chunks, built models and their cache, templates by spawn references,
// entity resources, mesh-only models, variants and the world's own models.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "data/bze.h"
#include "game/rk/actor_load.h"
#include "game/rk/section_ref.h"
#include "game/rk/tag_fields.h"
#include "game/rk/world.h"
#include "mods/mod_set.h"
#include "scene/rk/actor_loader.h"
#include "scene/rk/scene_builder.h"
#include "scene/rk/section_cache.h"
#include "support/error_text.h"
#include "support/game_values.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"
#include "support/tools.h"

namespace tn::game {
namespace {

using tn::test::Xyz;
using tn::test::xyz;

using namespace tn::test;

constexpr std::uint8_t kPlaced = 7;
constexpr std::uint8_t kTemplate = 8;
constexpr std::uint8_t kResource = 34;

std::vector<std::uint8_t> meshBlock(int objects) {
    RkActorMeshWriter w;
    for (int o = 0; o < objects; ++o) {
        const auto slot = static_cast<std::uint16_t>(o * 2);
        w.objects.push_back(
            {{static_cast<std::int16_t>(o), 0, 0, slot}, {0, 1, 0, static_cast<std::uint16_t>(slot + 1)}});
    }
    RkActorPrim p;
    p.index = {0, 1, static_cast<std::uint16_t>(objects * 2 - 1), 0};
    w.groups[0] = {p};
    return w.write();
}

std::vector<std::uint8_t> clip(std::size_t frames) {
    return writePackedTod(2, std::vector<std::vector<RkPackedPacket>>(frames, {{1, 2, 0, {1}}}));
}

// A level parsed the way construction reads it: section 1's chunks, the
// chunk and resource indexes of its first pass, and an asset resolver over
// the decoded sections. The world is blank with the 17 reserved slot bits.
struct Loaded {
    explicit Loaded(const RkLevelWriter& lw, Scene s = {})
        : file(lw.parse()), cache(file), scene(std::move(s)) {
        bytes = file.sectionData(static_cast<std::size_t>(file.findSection(1)));
        section1 = parseRkSection1(bytes.data(), bytes.size(), kRkJSection);
        for (const RkChunk& c : section1.chunks) {
            const RkTagValue id = c.findTag(39);
            if (!id.present())
                continue;
            const auto v = tagBytes(id);
            if (c.type == kTemplate)
                templates.try_emplace(tagU16OrZero(v, 0), &c);
            else if (rkIsPlacedEntity(c.type))
                placed.try_emplace(tagU16OrZero(v, 0), &c);
            else if (c.type == kResource)
                resources[tagU16OrZero(v, 2)] = {static_cast<std::int16_t>(tagU16OrZero(v, 0)), &c,
                                                 c.findTag(37), c.findTag(36)};
        }
        load = std::make_unique<RkActorLoad>(
            scene, placed, templates, resources, [this](const RkChunk& c, RkTagValue ref) {
                const auto* sec = cache.find(c.section);
                return sec == nullptr ? ByteView{} : sectionSlice(*sec, tagBytes(ref));
            });
        world.slotsUsed.assign(17, true);
    }

    std::array<bool, 2> placeAll() { return world.loadPlacedActors(section1, *load); }
    // The list actor placed from the chunk of this entity.
    RkActor& actor(std::uint16_t entity) {
        for (RkActor& a : world.actors) {
            if (static_cast<std::uint16_t>(a.entityId) == entity)
                return a;
        }
        throw std::logic_error("no such actor");
    }

    BzeFile file;
    RkSectionCache cache;
    Scene scene;
    std::vector<std::uint8_t> bytes;
    RkSection1 section1;
    RkChunkIndex placed, templates;
    RkResourceIndex resources;
    std::unique_ptr<RkActorLoad> load;
    RkWorld world{RkWorld::Blank{}};
};

std::vector<std::pair<int, int>> chainOf(const std::vector<const RkChunk*>& chain) {
    std::vector<std::pair<int, int>> out;  // (chunk type, entity id)
    for (const RkChunk* c : chain)
        out.emplace_back(c->type, tagU16OrZero(tagBytes(c->findTag(39)), 0));
    return out;
}

TEST(RkActorLoad, BaseChains) {
    RkLevelWriter lw;
    auto& s = lw.stream;
    // 200 -> 201 -> ... -> 220: twenty distinct bases.
    s.chunk(kPlaced, {rkId(200, 201)});
    for (std::uint16_t id = 201; id <= 220; ++id)
        s.chunk(kTemplate, {rkId(id, static_cast<std::uint16_t>(id == 220 ? 0 : id + 1))});
    // 300 -> 301 -> 302 -> 301 again.
    s.chunk(kPlaced, {rkId(300, 301)});
    s.chunk(kTemplate, {rkId(301, 302)});
    s.chunk(kTemplate, {rkId(302, 301)});
    // Above 16 a placed chunk wins over a template of the same id; up to 16
    // only templates count.
    s.chunk(kPlaced, {rkId(400, 401)});
    s.chunk(kPlaced, {rkId(401)});
    s.chunk(kTemplate, {rkId(401)});
    s.chunk(kPlaced, {rkId(500, 5)});
    s.chunk(kPlaced, {rkId(5)});
    s.chunk(kTemplate, {rkId(5)});
    s.chunk(kPlaced, {rkId(600, 999)});  // unknown base
    s.chunk(kPlaced, {rkId(700)});       // base 0
    s.chunk(kPlaced, {rkId(800, 800)});  // itself
    s.end();
    Loaded l(lw);

    std::vector<std::pair<int, int>> twenty{{kPlaced, 200}};
    for (int id = 201; id <= 216; ++id)
        twenty.emplace_back(kTemplate, id);
    const struct {
        std::uint16_t own;
        std::vector<std::pair<int, int>> chain;
    } cases[] = {
        {200, twenty},
        {300, {{kPlaced, 300}, {kTemplate, 301}, {kTemplate, 302}}},
        {400, {{kPlaced, 400}, {kPlaced, 401}}},
        {500, {{kPlaced, 500}, {kTemplate, 5}}},
        {600, {{kPlaced, 600}}},
        {700, {{kPlaced, 700}}},
        {800, {{kPlaced, 800}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chainOf(baseChain(*l.placed.at(c.own), l.placed, l.templates)), c.chain) << c.own;
}

TEST(RkActorLoad, ChainStopsAtShortEntityTag) {
    // Tag values hold their table size in a parsed stream; a shorter tag 39
    // (here 3 bytes) can only come from a chunk record built by hand.
    const std::array<std::uint8_t, 3> shortId{50, 0, 51};
    RkChunk own;
    own.type = kPlaced;
    own.tags.push_back({39, 0, shortId.data(), shortId.size()});
    RkChunk base;
    const std::array<std::uint8_t, 4> baseId{51, 0, 0, 0};
    base.type = kTemplate;
    base.tags.push_back({39, 0, baseId.data(), baseId.size()});
    const RkChunkIndex templates{{51, &base}};
    EXPECT_EQ(baseChain(own, {}, templates).size(), 1u);
}

TEST(RkActorLoad, StatesTransitionsAndProgramsAlongTheChain) {
    const struct {
        const char* name;
        std::uint8_t actorClass;
        std::vector<std::pair<int, int>> states;       // (id, animation)
        std::vector<std::pair<int, int>> transitions;  // (key, first next)
    } cases[] = {
        {"class 0 takes the base's records, own first", 0, {{1, 11}, {2, 22}}, {{7, 1}, {8, 3}}},
        {"class 16 takes its own records only", 16, {{1, 11}}, {{7, 1}}},
    };
    for (const auto& c : cases) {
        RkLevelWriter lw;
        RkProgramAsm own;
        own.open(10001).end(1).open(5).end(50);
        RkProgramAsm base;
        base.open(5).end(99).open(6).end(60);
        std::vector<RkTagData> ownTags{rkId(40, 41), rkTagBytes(19, {c.actorClass}),
                                       rkStateRecord({.id = 1, .animation = 11}),
                                       rkTransition(7, {1, 0, 0, 0, 0})};
        ownTags.insert(ownTags.end(), own.tags.begin(), own.tags.end());
        std::vector<RkTagData> baseTags{rkId(41), rkStateRecord({.id = 1, .animation = 99}),
                                        rkStateRecord({.id = 2, .animation = 22}),
                                        rkTransition(7, {2, 0, 0, 0, 0}), rkTransition(8, {3, 0, 0, 0, 0})};
        baseTags.insert(baseTags.end(), base.tags.begin(), base.tags.end());
        lw.stream.chunk(kPlaced, ownTags).chunk(kTemplate, baseTags).end();
        Loaded l(lw);
        l.placeAll();
        const RkActor& a = l.actor(40);
        EXPECT_EQ(a.actorClass, c.actorClass) << c.name;
        std::vector<std::pair<int, int>> states, transitions;
        for (const RkStateRec& r : a.states)
            states.emplace_back(r.id, r.animation);
        for (const StateTransition& t : a.transitions)
            transitions.emplace_back(t.key, t.next[0]);
        EXPECT_EQ(states, c.states) << c.name;
        EXPECT_EQ(transitions, c.transitions) << c.name;
        // Programs come from every chunk whatever the class; the own chunk's 5 wins.
        ASSERT_EQ(a.programs.size(), 2u) << c.name;
        EXPECT_EQ(a.programs.at(5).commands.at(0).u32At(0), 50u) << c.name;
        EXPECT_EQ(a.programs.at(6).commands.at(0).u32At(0), 60u) << c.name;
        // The first actor-program id of the chain, past the world program.
        EXPECT_EQ(a.initialProgram, 5) << c.name;
        EXPECT_EQ(l.world.programs.count(10001), 1u) << c.name;
    }
}

TEST(RkActorLoad, InitialProgramAndWorldProgramsRefilledByALaterChain) {
    RkLevelWriter lw;
    // Own chunk: only a world program; its base opens 8 then 3.
    RkProgramAsm own;
    own.open(10002).end(2);
    RkProgramAsm base;
    base.open(8).end(8).open(3).end(3);
    // The template (read after the placed actors) refills 10002 with a
    // case label whose jump must be linked again.
    RkProgramAsm tmpl;
    tmpl.open(10002).cond('O', kCaseStart).end(1).cond('O', kCaseElse).end(2);
    std::vector<RkTagData> ownTags{rkId(60, 61)};
    ownTags.insert(ownTags.end(), own.tags.begin(), own.tags.end());
    std::vector<RkTagData> baseTags{rkId(61)};
    baseTags.insert(baseTags.end(), base.tags.begin(), base.tags.end());
    std::vector<RkTagData> tmplTags{rkId(24)};
    tmplTags.insert(tmplTags.end(), tmpl.tags.begin(), tmpl.tags.end());
    lw.stream.chunk(kPlaced, ownTags).chunk(kTemplate, baseTags).chunk(kTemplate, tmplTags).end();
    Loaded l(lw);
    l.placeAll();
    EXPECT_EQ(l.actor(60).initialProgram, 8);
    l.world.buildTemplates(*l.load);
    const ScriptProgram& p = l.world.programs.at(10002);
    ASSERT_EQ(p.commands.size(), 4u);
    EXPECT_EQ(p.commands[0].jump, 2);  // the first case jumps to the else label
}

TEST(RkActorLoad, OwnChunkMemberTags) {
    RkLevelWriter lw;
    RkActorFlagsData flags;
    flags.kind = 0x04000001;
    flags.move = 0x80000400;
    flags.collide = 0x12345678;
    flags.eventProgram = 10040;
    flags.eventWords = {1, 0x80000000, 0xfffe0003};
    lw.stream
        .chunk(kPlaced,
               {rkId(70), rkTagBytes(19, {5}), rkTag(11, {0xfff0}), rkPosition(-5, 300, -32768),
                rkAngles(1, -2, 4095), rkScale(4096, -1, 2048), rkActorFlags(flags),
                rkTag(27, {0xff9c, 0, 0xff9c}), rkTag(28, {100, 200, 100, 150}), rkTag(55, {10, 77, 3, 4, 5}),
                rkTag(97, {0, 1, 2, 3, 4, 5, 6}), rkTag(29, {33}), rkTag(30, {0xffff}), rkTagBytes(31, {9}),
                rkTagBytes(56, {250}), rkTagBytes(57, {0x00, 0x04, 0x10, 0x00, 0x20, 0x00, 0, 0, 7, 8, 9}),
                rkTag(69, {12}), rkTag(101, {513})})
        .chunk(kPlaced, {rkId(71), rkTagBytes(19, {6}), rkTag(29, {33}), rkTag(97, {0, 1, 2, 3, 4, 5, 6}),
                         rkTag(55, {10})})
        .end();
    Loaded l(lw);
    l.placeAll();
    const RkActor& a = l.actor(70);
    EXPECT_EQ(a.frameKey, 0xfff0);
    EXPECT_EQ(xyz(a.position), (Xyz{-5, 300, -32768}));
    EXPECT_EQ(xyz(a.homePosition), xyz(a.position));
    EXPECT_EQ(a.angles, (std::array<std::int16_t, 3>{1, -2, 4095}));
    EXPECT_EQ(a.targetYaw, -2);
    EXPECT_EQ(a.scale, (std::array<std::int16_t, 3>{4096, -1, 2048}));
    EXPECT_EQ(a.kindFlags, 0x04000001u);
    EXPECT_EQ(a.moveFlags, 0x80000400u);
    EXPECT_EQ(a.collideFlags, 0x12345678u);
    EXPECT_EQ(a.eventProgram, 10040);
    EXPECT_EQ(a.eventWords, (std::array<std::uint32_t, 3>{1, 0x80000000, 0xfffe0003}));
    // Tag 27 (-100, 0, -100), tag 28 (100, 200, 100, 150), margin 10.
    EXPECT_EQ(a.boxLow, (std::array<std::int16_t, 3>{-110, 0, -110}));
    EXPECT_EQ(a.boxHigh, (std::array<std::int16_t, 3>{110, 200, 110}));
    EXPECT_EQ(a.radius, 160);
    EXPECT_EQ(a.params, (std::array<std::int16_t, 5>{10, 77, 3, 4, 5}));
    EXPECT_EQ(a.weight, 77);
    // Tag 97 after the margin: x and z widened by 10.
    ASSERT_EQ(a.boxes.size(), 1u);
    EXPECT_EQ(a.boxes[0].low, (std::array<std::int16_t, 3>{-9, 2, -7}));
    EXPECT_EQ(a.boxes[0].high, (std::array<std::int16_t, 3>{14, 5, 16}));
    EXPECT_EQ(a.turnStep, 33);  // class 5 turns
    EXPECT_EQ(a.swingAmplitude, 0);
    EXPECT_EQ(a.health, -1);
    EXPECT_EQ(a.zone, 9);
    EXPECT_EQ(a.tag56, 10);  // 250 + 16 in 8 bits
    EXPECT_EQ(a.cullFlags, 0x400);
    EXPECT_EQ(a.viewDistance, 16);
    EXPECT_EQ(a.visibilityProgram, 32);
    EXPECT_EQ(a.lodNear, 7);
    EXPECT_EQ(a.lodFar, 9);
    EXPECT_EQ(a.tag69, 12);
    EXPECT_EQ(a.saveBit, 513);

    // Class 6 swings; tag 97 before tag 55 gets no margin.
    const RkActor& b = l.actor(71);
    EXPECT_EQ(b.turnStep, 0);
    EXPECT_EQ(b.swingAmplitude, 33);
    ASSERT_EQ(b.boxes.size(), 1u);
    EXPECT_EQ(b.boxes[0].low, (std::array<std::int16_t, 3>{1, 2, 3}));
    EXPECT_EQ(b.boxes[0].high, (std::array<std::int16_t, 3>{4, 5, 6}));
}

TEST(RkActorLoad, ShortMemberTagsReadZero) {
    // Values shorter than their table size, as a hand-built chunk record:
    // every field they do not reach reads 0, a 32-bit field with 2 or 3
    // bytes reads as its low u16, and a box value of 3 bytes is the margin box.
    const std::array<std::uint8_t, 7> flags{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    const std::array<std::uint8_t, 2> params{5, 0};
    const std::array<std::uint8_t, 3> box{1, 2, 3};
    const std::array<std::uint8_t, 1> position{7};
    RkChunk own;
    own.type = kPlaced;
    own.tags.push_back({22, 0, flags.data(), flags.size()});
    own.tags.push_back({55, 0, params.data(), params.size()});
    own.tags.push_back({97, 0, box.data(), box.size()});
    own.tags.push_back({16, 0, position.data(), position.size()});
    RkActor a;
    a.moveFlags = 0xffffffff;
    a.collideFlags = 0xffffffff;
    std::map<std::uint16_t, ScriptProgram> world;
    const std::vector<const RkChunk*> chain{&own};
    buildActorFromChunks(a, chain, world);
    EXPECT_EQ(a.kindFlags, 0x04030201u);
    EXPECT_EQ(a.moveFlags, 0x0605u);  // bytes 4..6: the u16 at 4
    EXPECT_EQ(a.collideFlags, 0u);
    EXPECT_EQ(a.params, (std::array<std::int16_t, 5>{5, 0, 0, 0, 0}));
    ASSERT_EQ(a.boxes.size(), 1u);
    EXPECT_EQ(a.boxes[0].low, (std::array<std::int16_t, 3>{-5, 0, -5}));
    EXPECT_EQ(a.boxes[0].high, (std::array<std::int16_t, 3>{5, 0, 5}));
    EXPECT_EQ(xyz(a.position), (Xyz{0, 0, 0}));
}

// Resources: 10 mesh (kind 13), 11 base pose, 12 and 15 clips of kind 40,
// 14 mesh with a clip (clip id 13), 16 a second base pose, 17 mesh only.
struct ModelLevel {
    RkLevelWriter lw;
    RkBlockRef mesh, pose, walk, run;
    ModelLevel() {
        mesh = lw.add(3, meshBlock(2));
        pose = lw.add(3, clip(1));
        walk = lw.add(3, clip(3));
        run = lw.add(3, clip(2));
        auto& s = lw.stream;
        s.assetModel(13, 10, mesh);
        s.assetClip(1, 11, pose);
        s.assetClip(40, 12, walk);
        s.assetClip(40, 15, run);
        RkChunkWriter::Asset both;
        both.model = mesh;
        both.clip = run;
        s.asset(13, 14, both);
        s.assetClip(1, 16, walk);
        s.assetModel(13, 17, mesh);
    }
};

TEST(RkActorLoad, BuiltModelsAndTheirCache) {
    ModelLevel m;
    auto& s = m.lw.stream;
    s.chunk(kPlaced, {rkId(80), rkKey(10), rkKey(16), rkKey(11), rkKey(12), rkKey(15), rkKey(14)});
    s.chunk(kPlaced, {rkId(81), rkKey(10), rkKey(16), rkKey(11), rkKey(12), rkKey(15), rkKey(14)});
    s.chunk(kPlaced, {rkId(82), rkKey(17), rkKey(10)});   // meshes but no pose and no clip
    s.chunk(kPlaced, {rkId(83), rkKey(17), rkKey(10)});   // same list: not tried again
    s.chunk(kPlaced, {rkId(84), rkKey(12), rkKey(999)});  // a clip alone, an unknown id
    s.end();
    Loaded l(m.lw);
    l.placeAll();

    const RkActor& a = l.actor(80);
    ASSERT_NE(a.ownModel, nullptr);
    EXPECT_EQ(a.model, a.ownModel.get());
    EXPECT_EQ(a.ownModel, l.actor(81).ownModel);  // one model object for one list
    const ActorModel& model = *a.ownModel;
    EXPECT_EQ(model.id, 10);
    EXPECT_EQ(model.objects.size(), 2u);
    EXPECT_EQ(model.basePoseId, 16);                   // the first kind-1 resource in list order
    EXPECT_EQ(model.basePose.frameStarts.size(), 4u);  // three frames of `walk`
    std::vector<std::pair<int, std::size_t>> clips;    // (id, frames)
    for (const Animation& an : model.animations)
        clips.emplace_back(an.id, an.tod.frameStarts.size() - 1);
    // Kind 40 from 12 (15 repeats the id); 14's clip as id 13.
    EXPECT_EQ(clips, (std::vector<std::pair<int, std::size_t>>{{40, 3}, {13, 2}}));

    EXPECT_EQ(l.actor(82).model, nullptr);
    EXPECT_EQ(l.actor(83).model, nullptr);
    ASSERT_NE(l.actor(84).ownModel, nullptr);
    EXPECT_TRUE(l.actor(84).ownModel->objects.empty());
    EXPECT_EQ(l.actor(84).ownModel->animations.size(), 1u);
    // Three distinct lists were tried, two built nothing.
    EXPECT_EQ(l.load->modelCache.size(), 3u);
}

TEST(RkActorLoad, AssetBudgetIsCheckedBeforeDecoding) {
    // Budgets of: nothing, one byte short of the mesh, exactly the mesh and
    // pose, and the full budget.
    ModelLevel m;
    m.lw.stream.chunk(kPlaced, {rkId(95), rkKey(10), rkKey(11)}).end();
    const std::uint64_t meshAndPose = m.mesh.size + m.pose.size;
    const std::string refused = "rk world: actor models need more than 128 MiB of asset data";
    const struct {
        std::uint64_t budget;
        std::string error;
    } cases[] = {
        {0, refused},
        {m.mesh.size - 1, refused},
        {meshAndPose - 1, refused},
        {meshAndPose, "(no error)"},
        {kActorAssetBudget, "(no error)"},
    };
    for (const auto& c : cases) {
        Loaded l(m.lw);
        l.load->assetBudget = c.budget;
        EXPECT_EQ(tn::test::errorOf([&] { l.placeAll(); }), c.error) << c.budget;
    }
}

TEST(RkActorLoad, RecordBudgetCountsEveryActorsCopies) {
    // Two actors share one base with two state records, a transition and a
    // two-command program: each holds its own copy.
    RkLevelWriter lw;
    RkProgramAsm prog;
    prog.open(1).cond('O', 0, 1).end(3);
    std::vector<RkTagData> base{rkId(21), rkStateRecord({.id = 1}), rkStateRecord({.id = 2}),
                                rkTransition(4, {1, 0, 0, 0, 0})};
    base.insert(base.end(), prog.tags.begin(), prog.tags.end());
    lw.stream.chunk(kTemplate, base).chunk(kPlaced, {rkId(96, 21)}).chunk(kPlaced, {rkId(97, 21)}).end();
    const std::uint64_t each = 2 * sizeof(RkStateRec) + sizeof(StateTransition) + 2 * sizeof(ScriptCommand);
    const std::string refused = "rk world: actors need more than 256 MiB of states and programs";
    const struct {
        std::uint64_t budget;
        std::string error;
    } cases[] = {{2 * each - 1, refused}, {2 * each, "(no error)"}, {each - 1, refused}};
    for (const auto& c : cases) {
        Loaded l(lw);
        l.load->recordBudget = c.budget;
        EXPECT_EQ(tn::test::errorOf([&] { l.placeAll(); }), c.error) << c.budget;
    }
}

TEST(RkActorLoad, SceneModelOfTheChunkWins) {
    ModelLevel m;
    m.lw.stream.chunk(kPlaced, {rkId(90), rkKey(10), rkKey(11)});
    m.lw.stream.chunk(kPlaced, {rkId(91), rkKey(10), rkKey(11)});
    m.lw.stream.end();
    Scene scene;
    scene.actorModels.resize(3);
    Loaded probe(m.lw);  // the chunk offsets
    const std::uint32_t first = probe.placed.at(90)->offset;
    const std::uint32_t second = probe.placed.at(91)->offset;
    scene.actors = {{.modelIndex = 0, .source = first},
                    {.modelIndex = 2, .source = first},
                    {.modelIndex = 3, .source = first},  // past the models: not examined
                    {.modelIndex = 1, .source = second + 1}};
    Loaded l(m.lw, std::move(scene));
    l.placeAll();
    EXPECT_EQ(l.actor(90).model, &l.scene.actorModels[2]);
    EXPECT_EQ(l.actor(90).ownModel, nullptr);
    ASSERT_NE(l.actor(91).ownModel, nullptr);
    EXPECT_EQ(l.actor(91).model, l.actor(91).ownModel.get());
}

TEST(RkActorLoad, PlayersSlotsAndIds) {
    RkLevelWriter lw;
    lw.stream.chunk(kTemplate, {rkId(50)})
        .chunk(kPlaced, {rkId(3)})  // Vork without a position: a list actor
        .chunk(kPlaced, {rkId(9), rkPosition(1, 2, 3)})
        .chunk(10, {rkId(3), rkPosition(4, 5, 6)})
        .chunk(kTemplate, {rkId(51)})
        .chunk(99, {rkId(2), rkPosition(7, 8, 9)})
        .chunk(kPlaced, {rkId(2), rkPosition(0, 0, 0)})  // a second Lepo: a list actor
        .end();
    Loaded l(lw);
    EXPECT_EQ(l.placeAll(), (std::array<bool, 2>{true, true}));
    // 17 reserved bits, two templates, five placed actors.
    EXPECT_EQ(l.world.slotsUsed, std::vector<bool>(24, true));
    EXPECT_EQ(l.world.players[1].slot, 20);
    EXPECT_EQ(l.world.players[0].slot, 22);
    EXPECT_EQ(xyz(l.world.players[1].position), (Xyz{4, 5, 6}));
    EXPECT_EQ(l.world.players[0].serial, 3u);
    std::vector<std::tuple<int, int, std::uint32_t, int>> list;  // entity, id, serial, slot
    for (const RkActor& a : l.world.actors)
        list.emplace_back(a.entityId, a.id, a.serial, a.slot);
    EXPECT_EQ(list, (std::vector<std::tuple<int, int, std::uint32_t, int>>{
                        {3, 2, 0, 18}, {9, 3, 1, 19}, {2, 4, 4, 23}}));
    EXPECT_EQ(l.world.nextActorId, 5);
    EXPECT_EQ(l.world.actorSerial, 5u);
}

TEST(RkActorLoad, SpawnReferences) {
    const struct {
        const char* name;
        RkProgramAsm program;
        std::set<std::uint16_t> refs;
    } cases[] = {
        {"V spawns with 0x10", RkProgramAsm().actionV(0x10, 0, 0, 0x50061), {0x61}},
        {"V spawns with 0x800", RkProgramAsm().actionV(0x800, 0, 0, 62), {62}},
        {"V without spawn bits", RkProgramAsm().actionV(0x4000, 0, 0, 63), {}},
        {"V of the second form", RkProgramAsm().actionV(0x80000810, 0, 0, 64), {}},
        {"V of the second form, variant bits", RkProgramAsm().actionV(0x80020010, 0, 0, 65), {}},
        {"^ with 0x200", RkProgramAsm().frameSpawn(0, 3, 0x200, 66), {66}},
        {"^ with 0x20000", RkProgramAsm().frameSpawn(0, 3, 0x20000, 67), {67}},
        {"^ without spawn bits", RkProgramAsm().frameSpawn(0, 3, 0x4000, 68), {}},
    };
    for (const auto& c : cases) {
        ScriptProgram p;
        for (const RkTagData& t : c.program.tags) {
            ScriptCommand cmd = makeCommand(t.tag, t.value);
            p.commands.push_back(cmd);
        }
        std::set<std::uint16_t> got;
        collectSpawnReferences(p, got);
        EXPECT_EQ(got, c.refs) << c.name;
    }
}

TEST(RkActorLoad, TemplatesByTheWorkList) {
    ModelLevel m;
    auto& s = m.lw.stream;
    // A placed actor spawns 40; template 40 spawns 41 at a frame; 41 names
    // 42 in a world program of its own chunk only (not followed); 24 exists
    // without being named; 43 is never named.
    RkProgramAsm placed;
    placed.open(1).actionV(0x10, 0, 0, 40);
    RkProgramAsm t40;
    t40.open(2).frameSpawn(0, 1, 0x1, 41);
    RkProgramAsm t41;
    t41.open(10500).actionV(0x10, 0, 0, 42);
    std::vector<RkTagData> placedTags{rkId(100)};
    placedTags.insert(placedTags.end(), placed.tags.begin(), placed.tags.end());
    std::vector<RkTagData> t40Tags{rkId(40), rkKey(10), rkKey(11)};
    t40Tags.insert(t40Tags.end(), t40.tags.begin(), t40.tags.end());
    std::vector<RkTagData> t41Tags{rkId(41), rkKey(10), rkKey(11)};  // same list as 40
    t41Tags.insert(t41Tags.end(), t41.tags.begin(), t41.tags.end());
    s.chunk(kPlaced, placedTags)
        .chunk(kTemplate, t40Tags)
        .chunk(kTemplate, t41Tags)
        .chunk(kTemplate, {rkId(42)})
        .chunk(kTemplate, {rkId(43)})
        .chunk(kTemplate, {rkId(24), rkTagBytes(19, {3})})
        .end();
    Loaded l(m.lw);
    l.placeAll();
    l.world.buildTemplates(*l.load);
    std::vector<int> keys;
    for (const auto& [k, t] : l.world.actorTemplates)
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<int>{24, 40, 41}));
    const RkActor& t40a = l.world.actorTemplates.at(40);
    EXPECT_EQ(t40a.entityId, 40);
    EXPECT_EQ(t40a.id, 0);
    EXPECT_EQ(t40a.slot, -1);
    ASSERT_NE(t40a.ownModel, nullptr);
    EXPECT_EQ(t40a.ownModel, l.world.actorTemplates.at(41).ownModel);
    EXPECT_EQ(l.world.actorTemplates.at(24).actorClass, 3);
    EXPECT_EQ(l.world.actorTemplates.at(24).model, nullptr);
}

TEST(RkActorLoad, ClipProgramsKeyedByClipFirstRegistrationWins) {
    ModelLevel m;
    auto& s = m.lw.stream;
    // Resource 20: a clip of kind 40 whose chunk carries two programs.
    RkProgramAsm progs;
    progs.open(1).end(7).open(2).end(8);
    std::vector<RkTagData> res{rkId(40, 20), rkRef(37, m.walk)};
    res.insert(res.end(), progs.tags.begin(), progs.tags.end());
    s.chunk(kResource, res);
    RkProgramAsm other;
    other.open(1).end(9);
    std::vector<RkTagData> res2{rkId(40, 21), rkRef(37, m.run)};
    res2.insert(res2.end(), other.tags.begin(), other.tags.end());
    s.chunk(kResource, res2);
    s.chunk(kPlaced, {rkId(110), rkKey(10), rkKey(20)});
    // Same model (same list order differs: a second model); this one's chain names 21 first.
    s.chunk(kPlaced, {rkId(111), rkKey(21), rkKey(10)});
    s.end();
    Loaded l(m.lw);
    l.placeAll();
    const ActorModel& a = *l.actor(110).model;
    ASSERT_EQ(a.animations.size(), 1u);
    const auto& list = l.world.clipPrograms.at(&a.animations[0].tod);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].commands.at(0).u32At(0), 8u);
    const ActorModel& b = *l.actor(111).model;
    EXPECT_EQ(l.world.clipPrograms.at(&b.animations[0].tod).at(0).commands.at(0).u32At(0), 9u);
}

TEST(RkActorLoad, ModsRunBeforeClipProgramsAreKeyed) {
    // An active mod adds clip 41 as a copy of clip 40 to the built model, so
    // its clip list grows after the clips were read: the programs of clip 40
    // must be keyed by where the clip lies once the mods have run.
    test::IsolatedHome home;
    const auto root = home.home() / "mods";
    test::writeText(root / "alias" / "mod.json", R"({"anims": {"rk:t1/10:41": 40}})");
    ModelLevel m;
    RkProgramAsm progs;
    progs.open(1).end(7);
    std::vector<RkTagData> res{rkId(40, 20), rkRef(37, m.walk)};
    res.insert(res.end(), progs.tags.begin(), progs.tags.end());
    m.lw.stream.chunk(kResource, res);
    m.lw.stream.chunk(kPlaced, {rkId(170), rkKey(10), rkKey(11), rkKey(20)});
    m.lw.stream.end();
    Loaded l(m.lw, buildRkScene(m.lw.parse(), "T1", 1.0));
    const std::vector<std::string> order{"alias"};
    mods::loadModSet(root, order).activate();
    struct Deactivate {
        ~Deactivate() { mods::ModSet{}.activate(); }
    } deactivate;
    l.placeAll();
    const ActorModel& model = *l.actor(170).ownModel;
    ASSERT_EQ(model.animations.size(), 2u);
    EXPECT_EQ(model.animations[1].id, 41);
    ASSERT_EQ(l.world.clipPrograms.size(), 1u);
    const auto it = l.world.clipPrograms.find(&model.animations[0].tod);
    ASSERT_NE(it, l.world.clipPrograms.end());
    EXPECT_EQ(it->second.at(0).commands.at(0).u32At(0), 7u);
}

TEST(RkActorLoad, EntityResourcesEmittersAndMeshOnlyModels) {
    RkLevelWriter lw;
    const auto mesh = lw.add(3, meshBlock(1));
    // Emitter table: u32 at 4 = 2, so the value is byte 16.
    std::vector<std::uint8_t> table(20, 0);
    table[4] = 2;
    table[16] = 0xab;
    const auto emitterTable = lw.add(3, table);
    const auto tiny = lw.add(3, std::vector<std::uint8_t>(7, 0xff));
    std::vector<std::uint8_t> farTable(8, 0);
    farTable[4] = 0xff;  // position 255 + 14: past the asset
    const auto farRef = lw.add(3, farTable);
    auto& s = lw.stream;
    s.chunk(kResource, {rkId(23, 30), rkRef(63, emitterTable)});
    s.chunk(kResource, {rkId(23, 31), rkRef(63, tiny)});
    s.chunk(kResource, {rkId(23, 32), rkRef(63, farRef)});
    s.chunk(kResource, {rkId(23, 33)});  // no table
    s.chunk(kResource, {rkId(12, 34), rkRef(36, mesh)});
    s.chunk(kResource, {rkId(12, 35)});  // mesh-only kind without a mesh
    s.chunk(kPlaced, {rkId(120, 121), rkKey(33), rkKey(30), rkKey(34)});
    s.chunk(kTemplate, {rkId(121), rkKey(31)});
    s.chunk(kPlaced, {rkId(120), rkKey(32)});  // a later chunk of 120: ignored
    s.chunk(kPlaced, {rkId(122, 121)});        // no list of its own: the base's
    s.chunk(kPlaced, {rkId(123), rkKey(32), rkKey(35), rkKey(34)});
    s.chunk(kPlaced, {rkId(124), rkKey(34)});
    s.chunk(kPlaced, {rkId(125)});
    s.end();
    Loaded l(lw);
    l.world.loadEntityResources(l.section1, *l.load);
    const std::map<std::uint16_t, std::vector<std::uint16_t>> lists{
        {120, {33, 30, 34}}, {121, {31}}, {122, {31}}, {123, {32, 35, 34}}, {124, {34}}, {125, {}}};
    EXPECT_EQ(l.world.entityResources, lists);
    const struct {
        std::uint16_t entity;
        std::int32_t resource;
        std::uint8_t value;
    } emitters[] = {{120, 30, 0xab}, {121, 31, 0}, {122, 31, 0}, {123, 32, 0}, {124, -1, 0}, {125, -1, 0}};
    for (const auto& e : emitters) {
        EXPECT_EQ(l.world.emitterResources.at(e.entity).resource, e.resource) << e.entity;
        EXPECT_EQ(l.world.emitterResources.at(e.entity).value, e.value) << e.entity;
    }
    l.world.loadKindTwelveModels(*l.load);
    // 123's first kind-12 resource has no mesh: nothing, though 34 follows.
    std::vector<int> withModel;
    for (const auto& [e, model] : l.world.kindTwelveModels)
        withModel.push_back(e);
    EXPECT_EQ(withModel, (std::vector<int>{120, 124}));
    const ActorModel& k = *l.world.kindTwelveModels.at(124);
    EXPECT_EQ(k.id, 0);
    EXPECT_EQ(k.objects.size(), 1u);
    EXPECT_TRUE(k.animations.empty());
    EXPECT_EQ(k.basePoseId, 0);
}

TEST(RkActorLoad, Variants) {
    RkLevelWriter lw;
    const auto mesh = lw.add(3, meshBlock(1));
    const auto pose = lw.add(3, clip(2));
    auto& s = lw.stream;
    // Kinds: 13 + s meshes, 1 + s poses.
    s.chunk(kResource, {rkId(13, 50), rkRef(36, mesh)});
    s.chunk(kResource, {rkId(14, 51), rkRef(36, mesh)});
    s.chunk(kResource, {rkId(1, 60), rkRef(37, pose)});
    s.chunk(kResource, {rkId(2, 61)});  // a selector-1 pose without a clip: ends the search
    s.chunk(kResource, {rkId(2, 62), rkRef(37, pose)});
    s.chunk(kResource, {rkId(15, 52), rkRef(36, mesh)});
    s.chunk(kResource, {rkId(3, 63), rkRef(37, pose)});
    // Level of detail: the actor's own list for s = 0, 1, 2.
    s.chunk(kPlaced,
            {rkId(130), rkTagBytes(57, {0x00, 0x04}), rkKey(50), rkKey(51), rkKey(60), rkKey(61), rkKey(62)});
    // A second-form V naming entity 140's list for meshes and the own list for poses.
    RkProgramAsm v;
    v.open(1).actionV(0x80020000, 140, 0, 2);
    std::vector<RkTagData> tags{rkId(131), rkKey(63)};
    tags.insert(tags.end(), v.tags.begin(), v.tags.end());
    s.chunk(kPlaced, tags);
    s.chunk(kPlaced, {rkId(140), rkKey(52)});
    // A word naming an entity without a list falls back to the own list.
    RkProgramAsm fallback;
    fallback.open(1).actionV(0x80020000, 999, 0, 1);
    std::vector<RkTagData> tags2{rkId(132), rkKey(51), rkKey(62)};
    tags2.insert(tags2.end(), fallback.tags.begin(), fallback.tags.end());
    s.chunk(kPlaced, tags2);
    s.end();
    Loaded l(lw);
    l.placeAll();
    l.world.loadEntityResources(l.section1, *l.load);
    l.world.loadAllVariants(*l.load);
    std::vector<std::pair<int, int>> keys;
    for (const auto& [k, model] : l.world.variantModels) {
        keys.emplace_back(k.first, k.second);
        EXPECT_EQ(model->id, k.first);
        EXPECT_EQ(model->basePoseId, k.second);
        EXPECT_TRUE(model->animations.empty());
    }
    EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{50, 60}, {51, 62}, {52, 63}}));
}

TEST(RkActorLoad, WorldModelsListOnlyItsOwn) {
    ModelLevel m;
    auto& s = m.lw.stream;
    s.chunk(kPlaced, {rkId(2), rkPosition(0, 0, 0), rkKey(10), rkKey(11)});  // player: not listed
    s.chunk(kPlaced, {rkId(150), rkKey(10), rkKey(12)});
    s.chunk(kPlaced, {rkId(151), rkKey(10), rkKey(11)});  // the player's list: its model
    s.chunk(kPlaced, {rkId(152), rkKey(10), rkKey(12)});  // shares 150's
    s.chunk(kTemplate, {rkId(24), rkKey(14)});
    s.chunk(kTemplate, {rkId(29), rkKey(10), rkKey(12)});  // shares 150's
    s.end();
    Loaded l(m.lw);
    l.placeAll();
    l.world.buildTemplates(*l.load);
    const std::vector<ActorModel*> expected{l.actor(150).ownModel.get(), l.actor(151).ownModel.get(),
                                            l.world.actorTemplates.at(24).ownModel.get()};
    EXPECT_EQ(l.world.actorModels(), expected);
    EXPECT_EQ(l.world.players[0].ownModel.get(), expected[1]);
}

// A level built by the scene builder and its actor loader, then a world
// constructed from both: the chunks the scene placed keep the scene's model;
// the world lists only the models it built for the others and its templates.
TEST(RkActorLoad, WorldFromASceneBuiltLevel) {
    ModelLevel m;
    m.lw.addCollision(rkBoxRoom(100).write());
    auto& s = m.lw.stream;
    s.chunk(kPlaced, {rkPosition(1, 2, 3), rkId(2), rkKey(10), rkKey(11)});
    s.chunk(kPlaced, {rkPosition(1, 2, 3), rkId(3), rkKey(10), rkKey(11), rkKey(12)});
    s.chunk(kPlaced, {rkId(160), rkKey(17), rkKey(12)});  // no base pose: not placed by the scene
    s.chunk(kPlaced, {rkId(161), rkKey(17), rkKey(12)});  // the same list: the same model
    s.chunk(kTemplate, {rkId(24), rkKey(10), rkKey(11)});
    s.end();
    const BzeFile file = m.lw.parse();
    Scene scene = buildRkScene(file, "T1", 1.0);
    loadRkActors(scene, file);
    RkWorld w(file, &scene, nullptr, 0);
    const auto inScene = [&](const ActorModel* p) {
        return p >= scene.actorModels.data() && p < scene.actorModels.data() + scene.actorModels.size();
    };
    for (const RkActor& p : w.players) {
        EXPECT_TRUE(inScene(p.model)) << p.id;
        EXPECT_EQ(p.ownModel, nullptr) << p.id;
    }
    ASSERT_EQ(w.actors.size(), 2u);
    const RkActor& a = w.actors.front();
    ASSERT_NE(a.ownModel, nullptr);
    EXPECT_EQ(a.ownModel, w.actors.back().ownModel);
    EXPECT_EQ(a.ownModel->id, 17);
    const std::vector<ActorModel*> own{a.ownModel.get(), w.actorTemplates.at(24).ownModel.get()};
    EXPECT_EQ(w.actorModels(), own);
    for (const ActorModel* p : w.actorModels())
        EXPECT_FALSE(inScene(p));
}

}  // namespace
}  // namespace tn::game
