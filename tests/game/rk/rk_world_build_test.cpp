// Building the second game's world from a level: the level tables the
// constructor reads itself (sound set-up, header values, zones, point
// records, resource tables, message text, texture sizes, save block), the
// placing order of actors and slots, and every failure message.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "game/rk/world.h"
#include "support/aiff_writer.h"
#include "support/byte_writer.h"
#include "support/error_text.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"
#include "support/sound_table_writer.h"

namespace tn::game {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::RkBlockRef;
using test::RkTagData;

Bytes aiff(std::uint32_t frames) {
    test::AiffLayout a;
    a.frames = frames;
    a.channels = 1;
    a.sampleData.assign(std::size_t{frames} * 2, 0x11);
    return test::writeAiff(a);
}

Bytes table(std::uint16_t firstSound) {
    const SoundTableEntry e{firstSound, 0, 90, 0, 60, 0};
    return test::soundTable(std::span(&e, 1));
}

// A valid level, described by the fields one test changes. Chunk lists are
// written in this order: sound chunk, level header, extra chunks, the two
// players, zones, resources, message chunk.
struct Level {
    bool section1 = true;
    std::vector<RkTagData> lepo = {test::rkId(2), test::rkPosition(10, 20, 30)};
    std::vector<RkTagData> vork = {test::rkId(3), test::rkPosition(40, 50, 60)};
    std::vector<std::vector<RkTagData>> header;                           // type-58 chunks
    std::vector<std::pair<std::uint8_t, std::vector<RkTagData>>> before;  // before the players
    std::vector<std::pair<std::uint8_t, std::vector<RkTagData>>> after;   // after the players
    std::optional<test::RkZoneModel> zone = test::RkZoneModel{};
    std::uint16_t zoneNumber = 4;
    std::optional<std::uint32_t> zoneRefSize;  // overrides the zone model's size in its reference
    bool zoneAfterJump = false;
    std::optional<Bytes> frameTable = test::writeFrameTable({{1, 2, 3, 4}});
    std::optional<std::uint32_t> frameTableRefSize;
    std::optional<Bytes> pairs = Bytes{5, 6, 7, 8};
    std::optional<std::uint32_t> pairsRefSize;
    std::uint16_t pairCount = 2;
    std::optional<Bytes> message = Bytes{'h', 'i'};
    std::optional<std::uint32_t> messageRefSize;
    // Sounds: bank in section 3, table in section 4, speech in sections 6
    // (language 0) and 8 (language 3).
    bool sounds = true;
    bool section4 = true;
};

RkBlockRef sized(RkBlockRef r, std::optional<std::uint32_t> size) {
    if (size)
        r.size = *size;
    return r;
}

BzeFile write(const Level& l) {
    test::RkLevelWriter w;
    w.withSection1 = l.section1;
    w.addCollision(test::rkBoxRoom(100).write());
    if (l.sounds) {
        const RkBlockRef bank = w.add(3, test::aiffBank({aiff(10), aiff(12)}));
        const RkBlockRef speech0 = w.add(6, table(7));
        const RkBlockRef speech3 = w.add(8, table(9));
        std::vector<RkBlockRef> speechRefs(7, speech0);
        speechRefs[3] = speech3;
        std::vector<RkTagData> tags = {test::rkRef(2, bank), test::rkLanguageRefs(75, speechRefs)};
        if (l.section4)
            tags.push_back(test::rkRef(1, w.add(4, table(5))));
        else
            tags.push_back(test::rkRef(1, 0, 8));
        w.stream.chunk(0, tags);
    }
    for (const auto& h : l.header)
        w.stream.chunk(58, h);
    for (const auto& [type, tags] : l.before)
        w.stream.chunk(type, tags);
    w.stream.chunk(7, l.lepo);
    w.stream.chunk(7, l.vork);
    for (const auto& [type, tags] : l.after)
        w.stream.chunk(type, tags);
    if (l.frameTable || l.pairs) {
        std::vector<RkTagData> tags = {test::rkId(0x17, 700)};
        if (l.frameTable)
            tags.push_back(test::rkRef(63, sized(w.add(3, *l.frameTable), l.frameTableRefSize)));
        if (l.pairs)
            tags.push_back(test::rkFramePairs(l.pairCount, sized(w.add(3, *l.pairs), l.pairsRefSize)));
        const auto program = test::RkProgramAsm().open(1).end(7).tags;
        tags.insert(tags.end(), program.begin(), program.end());
        w.stream.chunk(34, tags);
    }
    if (l.message) {
        std::vector<RkBlockRef> refs(7, sized(w.add(3, *l.message), l.messageRefSize));
        w.stream.chunk(72, {test::rkLanguageRefs(73, refs)});
    }
    if (l.zone) {
        const RkBlockRef model = sized(w.add(3, l.zone->write()), l.zoneRefSize);
        if (l.zoneAfterJump)
            w.stream.jump();
        w.stream.chunk(32, test::rkZoneTags(l.zoneNumber, model));
    }
    w.stream.end();
    return w.parse();
}

struct Built {
    Scene scene;
    std::unique_ptr<RkWorld> world;
};

std::unique_ptr<RkWorld> build(const Level& l, const RkSaveData* save = nullptr, int language = 0,
                               const Scene* scene = nullptr) {
    static const Scene kNoScene;
    return std::make_unique<RkWorld>(write(l), scene ? scene : &kNoScene, save, language);
}

std::string failure(const Level& l) {
    return test::errorOf([&] { build(l); });
}

TEST(RkWorldBuild, EachFaultOfAValidLevelHasItsMessage) {
    EXPECT_EQ(failure(Level{}), "(no error)");
    struct Case {
        const char* name;
        std::function<void(Level&)> change;
        const char* message;
    };
    const std::vector<Case> cases = {
        // Collision is read first, so a level without section 1 fails there.
        {"no section 1", [](Level& l) { l.section1 = false; }, "rk collision: no section 1"},
        {"Lepo without a position", [](Level& l) { l.lepo.pop_back(); },
         "rk world: Lepo (id 2) and Vork (id 3) entities required"},
        {"Vork missing",
         [](Level& l) {
             l.vork = {test::rkId(4), test::rkPosition(0, 0, 0)};
         },
         "rk world: Lepo (id 2) and Vork (id 3) entities required"},
        {"zone model of 39 bytes", [](Level& l) { l.zoneRefSize = 39; }, "rk world: zone model too short"},
        {"zone model past its section", [](Level& l) { l.zoneRefSize = 0x10000; },
         "rk world: asset outside its section"},
        // Without the sound chunk's speech the level has no section 6.
        {"zone in a section the level lacks",
         [](Level& l) {
             l.zoneAfterJump = true;
             l.sounds = false;
         },
         "rk world: section 6 absent"},
        {"portal offset 37 in 40 bytes", [](Level& l) { l.zone->portalOffset = 37; },
         "rk world: zone portal list outside its model"},
        {"portal offset 36, count 1 in 40 bytes",
         [](Level& l) {
             l.zone->portalOffset = 36;
             l.zone->size[0] = 0;  // bytes 36..39 are the box's size y and z
             l.zone->size[1] = 1;
         },
         "rk world: zone portal list outside its model"},
        {"portal count one too many",
         [](Level& l) {
             l.zone->portals.resize(2);
             l.zone->portalCount = 3;
         },
         "rk world: zone portal list outside its model"},
        {"portal count 0xffffffff",
         [](Level& l) {
             l.zone->portals.resize(1);
             l.zone->portalCount = 0xffffffffu;
         },
         "rk world: zone portal list outside its model"},
        {"frame table past its section", [](Level& l) { l.frameTableRefSize = 0x10000; },
         "rk world: asset outside its section"},
        {"frame pairs past their section", [](Level& l) { l.pairsRefSize = 0xffffffffu; },
         "rk world: asset outside its section"},
        {"message text past its section", [](Level& l) { l.messageRefSize = 0x10000; },
         "rk world: asset outside its section"},
    };
    for (const Case& c : cases) {
        Level l;
        c.change(l);
        EXPECT_EQ(failure(l), c.message) << c.name;
    }
}

TEST(RkWorldBuild, FreshSaveDefaultsPadMapsAndFinalValues) {
    const auto w = build(Level{});
    const RkSaveData& s = w->save;
    EXPECT_EQ(s[153], 1);
    EXPECT_EQ(s[160], 3);
    EXPECT_EQ(s[165], 6);
    EXPECT_EQ(s[166], 6);
    EXPECT_EQ(s[147], 0);
    EXPECT_EQ(w->players[0].health, 6);
    EXPECT_EQ(w->players[1].health, 6);
    // Direction masks 0x8000, 0x2000, 0x1000, 0x4000 at 24 and 64, preset 0
    // at 32 and 72 (little-endian u16).
    const Bytes directions = {0x00, 0x80, 0x00, 0x20, 0x00, 0x10, 0x00, 0x40};
    const Bytes preset0 = {0x80, 0, 0x20, 0, 0x10, 0, 0x40, 0, 0x04, 0, 0x01, 0, 0x08, 0, 0x02, 0};
    EXPECT_EQ(Bytes(s.bytes.begin() + 24, s.bytes.begin() + 32), directions);
    EXPECT_EQ(Bytes(s.bytes.begin() + 64, s.bytes.begin() + 72), directions);
    EXPECT_EQ(Bytes(s.bytes.begin() + 32, s.bytes.begin() + 48), preset0);
    EXPECT_EQ(Bytes(s.bytes.begin() + 72, s.bytes.begin() + 88), preset0);
    EXPECT_EQ(w->varBank[102], 25);
    EXPECT_EQ(w->varBank[103], 25);
    EXPECT_EQ(std::make_pair(w->tickPlayer, w->activePlayer), std::make_pair(0, 0));
    EXPECT_EQ(w->audio.secondGame, true);
    EXPECT_EQ(w->audio.masterVolume, 128);
    EXPECT_EQ(w->keyNamesP1[8], "tab");
    EXPECT_EQ(w->keyNamesP2[9], "right shift");
    EXPECT_TRUE(w->unsupported.empty());
}

TEST(RkWorldBuild, SaveBlockLanguageAndPresets) {
    RkSaveData save;
    save[147] = 3;
    save[149] = 2;
    save[150] = 7;  // above 3: preset 0
    save[152] = 0x5a;
    save[164] = 0x04;
    save[165] = 9;
    save[166] = 4;
    const auto w = build(Level{}, &save, 1);
    EXPECT_EQ(w->save[147], 3);
    ASSERT_EQ(w->audio.tableB.size(), 16u);
    EXPECT_EQ(w->audio.tableB[0].sound, 9);  // section 8: language 3's speech table
    const Bytes preset2 = {0x04, 0, 0x08, 0, 0x10, 0, 0x80, 0, 0x20, 0, 0x01, 0, 0x40, 0, 0x02, 0};
    const Bytes preset0 = {0x80, 0, 0x20, 0, 0x10, 0, 0x40, 0, 0x04, 0, 0x01, 0, 0x08, 0, 0x02, 0};
    EXPECT_EQ(Bytes(w->save.bytes.begin() + 32, w->save.bytes.begin() + 48), preset2);
    EXPECT_EQ(Bytes(w->save.bytes.begin() + 72, w->save.bytes.begin() + 88), preset0);
    EXPECT_EQ(w->save[153], 0);
    EXPECT_EQ(w->musicSaveByte, 0x5a);
    EXPECT_EQ(std::make_pair(w->tickPlayer, w->activePlayer), std::make_pair(1, 1));
    EXPECT_EQ(std::make_pair(w->players[0].health, w->players[1].health),
              std::make_pair(std::int16_t{9}, std::int16_t{4}));

    // Languages past 6 read as 0, from the argument (low eight bits) or the save block.
    for (const int language : {7, 255, 0x103 /* low byte 3 */}) {
        const auto v = build(Level{}, nullptr, language);
        const std::uint16_t expected = language == 0x103 ? 9 : 7;
        ASSERT_FALSE(v->audio.tableB.empty()) << language;
        EXPECT_EQ(v->audio.tableB[0].sound, expected) << language;
        EXPECT_EQ(v->save[147], language == 0x103 ? 3 : 0) << language;
    }
    save[147] = 200;
    EXPECT_EQ(build(Level{}, &save, 3)->save[147], 0);
}

TEST(RkWorldBuild, SoundTagsAndMissingSections) {
    const auto w = build(Level{});
    ASSERT_TRUE(w->audio.bank);
    EXPECT_EQ(w->audio.bank->size(), 2u);
    // The second game's banks hold IMA ADPCM: 24 data bytes give 48 samples.
    EXPECT_EQ((*w->audio.bank)[1].samples.size(), 48u);
    ASSERT_EQ(w->audio.tableA.size(), 16u);
    EXPECT_EQ(w->audio.tableA[0].sound, 5);
    EXPECT_EQ(w->audio.tableB[0].sound, 7);

    // A reference into a section the level lacks, or past a section's end,
    // leaves that table empty without failing.
    Level l;
    l.section4 = false;
    EXPECT_TRUE(build(l)->audio.tableA.empty());

    // Sound definitions are appended in tag order; a later bank tag replaces
    // the earlier bank, even when its reference does not fit.
    SoundDef a, b;
    a.id = 11;
    b.id = 12;
    Level m;
    m.before.push_back({0,
                        {test::rkTagBytes(4, test::soundDefRecord(a, true)),
                         test::rkTagBytes(4, test::soundDefRecord(b, true)), test::rkRef(2, 0, 0x100000)}});
    const auto v = build(m);
    ASSERT_EQ(v->audio.defs.size(), 2u);
    EXPECT_EQ(v->audio.defs[1].id, 12);
    ASSERT_TRUE(v->audio.bank);
    EXPECT_TRUE(v->audio.bank->empty());
}

TEST(RkWorldBuild, HeaderValuesAndSlots) {
    {
        // Without tag 61 the slot limit stays unset and the bitmap holds 17
        // bits, one per template chunk and one per placed actor.
        Level l;
        l.before.push_back({8, {test::rkId(50)}});
        l.before.push_back({7, {test::rkId(60)}});
        l.after.push_back({8, {test::rkId(51)}});
        const auto w = build(l);
        EXPECT_EQ(w->slotLimit, 0x40000000);
        EXPECT_EQ(w->slotsUsed, std::vector<bool>(17 + 2 + 3, true));
        // Placing order: template 50 (17), actor 60 (18), Lepo (19), Vork (20).
        EXPECT_EQ(std::make_pair(w->players[0].slot, w->players[1].slot), std::make_pair(19, 20));
        ASSERT_EQ(w->actors.size(), 1u);
        EXPECT_EQ(w->actors.front().slot, 18);
        EXPECT_EQ(w->actors.front().id, 2);
        EXPECT_EQ(w->nextActorId, 3);
        EXPECT_EQ(w->actorSerial, 3u);
        EXPECT_EQ(std::make_pair(w->players[0].serial, w->players[1].serial), std::make_pair(1u, 2u));
    }
    {
        Level l;
        l.header.push_back(
            {test::rkHeaderWords(0x1111, 0x2222, 0x0f0f), test::rkHeaderLimits({30, 40, 12, 3, 50})});
        const auto w = build(l);
        EXPECT_EQ(w->engineWordA, 0x1111);
        EXPECT_EQ(w->engineWordB, 0x2222);
        EXPECT_EQ(w->edgeMask, 0x0f0f);
        EXPECT_EQ(w->slotLimit, 35);
        EXPECT_EQ(w->activeLimit, 40);
        EXPECT_EQ(w->proxyPoolSize, 12);
        EXPECT_EQ(w->claimCount, 3);
        EXPECT_EQ(w->markLimit, 50);
        // 19 bits set, then clear bits up to the limit.
        std::vector<bool> slots(35, false);
        std::fill(slots.begin(), slots.begin() + 19, true);
        EXPECT_EQ(w->slotsUsed, slots);
    }
    {
        // A limit below the bits in use never shortens the bitmap.
        Level l;
        l.header.push_back({test::rkHeaderLimits({0, 0, 0, 0, 0})});
        const auto w = build(l);
        EXPECT_EQ(w->slotLimit, 5);
        EXPECT_EQ(w->slotsUsed.size(), 19u);
        EXPECT_EQ(w->allocSlot(), -1);
    }
}

TEST(RkWorldBuild, PlayersAreTheFirstPlacedChunksWithAPosition) {
    Level l;
    // An entity-2 chunk without a position before Lepo becomes a list actor;
    // a second entity-2 chunk with a position after Lepo does too.
    l.before.push_back({7, {test::rkId(2)}});
    l.after.push_back({10, {test::rkId(2), test::rkPosition(1, 1, 1)}});
    const auto w = build(l);
    ASSERT_EQ(w->actors.size(), 2u);
    EXPECT_EQ(w->actors.front().id, 2);
    EXPECT_EQ(w->actors.back().id, 3);
    EXPECT_EQ(w->actors.back().entityId, 2);
    EXPECT_EQ(w->players[0].id, 0);
    EXPECT_EQ(w->players[0].entityId, 2);
    EXPECT_EQ(w->players[1].entityId, 3);
    EXPECT_EQ(w->players[0].serial, 1u);
    EXPECT_NE(w->players[0].chunkOffset, w->actors.back().chunkOffset);
    // activeActors orders by serial: actor(0), Lepo(1), Vork(2), actor(3).
    const auto& all = w->activeActors();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1], &w->players[0]);
    EXPECT_EQ(all[2], &w->players[1]);
}

TEST(RkWorldBuild, Zones) {
    test::RkZoneModel model;
    model.corner = {-5, 6, -7};
    model.size = {100, 200, 65535};
    test::RkZonePortalData p;
    p.target = -3;
    p.points = {{{-1, 2, -3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {-32768, 32767, 0}}};
    model.portals = {p, p};
    model.portals[1].target = 12;
    {
        Level l;
        l.zone = model;
        l.zoneNumber = 49;
        const auto w = build(l);
        const Zone& z = w->zones[49];
        EXPECT_EQ(z.present, 1);
        EXPECT_EQ(z.corner, (std::array<std::int16_t, 3>{-5, 6, -7}));
        EXPECT_EQ(z.size, (std::array<std::uint16_t, 3>{100, 200, 65535}));
        ASSERT_EQ(z.portals.size(), 2u);
        EXPECT_EQ(z.portals[0].target, -3);
        EXPECT_EQ(z.portals[1].target, 12);
        EXPECT_EQ(z.portals[0].points[0].x, -1);
        EXPECT_EQ(z.portals[0].points[0].z, -3);
        EXPECT_EQ(z.portals[0].points[4].x, -32768);
        EXPECT_EQ(z.portals[0].points[4].y, 32767);
    }
    {
        Level l;
        l.zone = model;
        l.zoneNumber = 50;
        const auto w = build(l);
        for (const Zone& z : w->zones)
            EXPECT_EQ(z.present, 0);
    }
    {
        // 40 bytes, portal offset 36 with a zero u32 there: no portals.
        Level l;
        l.zone->portalOffset = 36;
        l.zone->size = {1, 0, 0};
        const auto w = build(l);
        EXPECT_EQ(w->zones[4].present, 1);
        EXPECT_TRUE(w->zones[4].portals.empty());
    }
}

// Zone chunks that all name one model of `portals` portals, for zone 7.
BzeFile repeatedZones(std::size_t portals, int chunks) {
    test::RkZoneModel model;
    model.portals.resize(portals);
    test::RkLevelWriter w;
    w.addCollision(test::rkBoxRoom(100).write());
    const RkBlockRef ref = w.add(3, model.write());
    w.stream.chunk(7, {test::rkId(2), test::rkPosition(0, 0, 0)});
    w.stream.chunk(7, {test::rkId(3), test::rkPosition(0, 0, 0)});
    for (int i = 0; i < chunks; ++i)
        w.stream.chunk(32, test::rkZoneTags(7, ref));
    w.stream.end();
    return w.parse();
}

TEST(RkWorldBuild, RepeatedZoneChunksAppendPortalsWithinTheLevelsSize) {
    const Scene scene;
    {
        const RkWorld world(repeatedZones(3, 3), &scene, nullptr, 0);
        EXPECT_EQ(world.zones[7].portals.size(), 9u);
        EXPECT_TRUE(world.unsupported.empty());
    }
    // 300 chunks naming a model of 100 portals would make 30,000 records
    // (over 1 MB) from a level of a few KB: the level keeps as many as its
    // sections' bytes could hold as distinct 36-byte records.
    const BzeFile file = repeatedZones(100, 300);
    std::uint64_t bytes = 0;
    for (const BzeSection& s : file.sections)
        bytes += s.actualSize;
    ASSERT_LT(bytes / 36, 30000u);
    const RkWorld world(file, &scene, nullptr, 0);
    EXPECT_EQ(world.zones[7].portals.size(), bytes / 36);
    EXPECT_EQ(world.unsupported.count("zone portals past the level's size"), 1u);
}

TEST(RkWorldBuild, ResourceTables) {
    {
        const auto w = build(Level{});
        ASSERT_EQ(w->resourceTables.count(700), 1u);
        const ResourceTable& t = w->resourceTables.at(700);
        EXPECT_EQ(t.kind, 0x17);
        ASSERT_EQ(t.frames.size(), 1u);
        EXPECT_EQ(
            std::make_tuple(t.frames[0].flags, t.frames[0].value, t.frames[0].width, t.frames[0].height),
            std::make_tuple(1, 2, 3, 4));
        EXPECT_EQ(t.zeroFrames, 0u);
        EXPECT_EQ(t.frameList, (std::vector<std::pair<std::uint8_t, std::uint8_t>>{{5, 6}, {7, 8}}));
        ASSERT_EQ(t.programs.size(), 1u);
        EXPECT_EQ(t.programs[0].commands.size(), 1u);
        EXPECT_EQ(w->resourceKinds.at(700), 0x17);
    }
    {
        // A table that claims 65535 records in a 42-byte asset keeps its one
        // real record and counts the rest, which read as zero.
        Level l;
        l.frameTable = test::writeFrameTable({{9, 9, 9, 9}}, 65535);
        l.pairCount = 100;  // four bytes: two pairs
        const auto w = build(l);
        const ResourceTable& t = w->resourceTables.at(700);
        EXPECT_EQ(t.frames.size(), 1u);
        EXPECT_EQ(t.zeroFrames, 65534u);
        EXPECT_EQ(t.frameList.size(), 2u);
    }
    {
        // The table is skipped when the asset ends before base + 4 or the
        // count is 0; the pairs tag still makes the entry.
        Level l;
        l.frameTable = Bytes{0, 0, 0, 0, 0x40, 0};  // base 0x40 in a 6-byte asset
        const auto w = build(l);
        EXPECT_TRUE(w->resourceTables.at(700).frames.empty());
        EXPECT_EQ(w->resourceTables.at(700).zeroFrames, 0u);
        l.frameTable = test::writeFrameTable({}, 0);
        EXPECT_TRUE(build(l)->resourceTables.at(700).frames.empty());
    }
    {
        // Two resource chunks with one id: the second one's kind wins.
        Level l;
        l.before.push_back({34, {test::rkId(0x19, 700)}});
        l.before.push_back({34, {test::rkId(0x0d, 701)}});
        const auto w = build(l);
        EXPECT_EQ(w->resourceKinds.at(700), 0x17);
        EXPECT_EQ(w->resourceKinds.at(701), 0x0d);
        EXPECT_EQ(w->resourceTables.count(701), 0u);
    }
}

TEST(RkWorldBuild, PointRecordsAndWorldPrograms) {
    Level l;
    std::vector<RkTagData> point = {test::rkPosition(-1, 2, 3), test::rkAngles(4, 5, 6),
                                    test::rkTag(28, {7, static_cast<std::uint16_t>(-8), 9}),
                                    test::rkActorFlags({.kind = 0x11, .move = 0x1000})};
    const auto programs = test::RkProgramAsm().open(3).end(1).end(2).open(12000).end(9).open(4).end(3).tags;
    point.insert(point.end(), programs.begin(), programs.end());
    l.before.push_back({9, point});
    // World program 10005 in two placed chunks: the one read last wins.
    auto first = test::RkProgramAsm().open(10005).end(1).end(1).tags;
    auto second = test::RkProgramAsm().open(10005).end(2).tags;
    l.lepo.insert(l.lepo.end(), first.begin(), first.end());
    l.vork.insert(l.vork.end(), second.begin(), second.end());
    const auto w = build(l);
    ASSERT_EQ(w->points.size(), 1u);
    const PointRecord& p = w->points[0];
    EXPECT_EQ(std::make_tuple(p.position.x, p.position.y, p.position.z), std::make_tuple(-1, 2, 3));
    EXPECT_EQ(p.angles, (std::array<std::int16_t, 3>{4, 5, 6}));
    EXPECT_EQ(std::make_tuple(p.width, p.height, p.depth), std::make_tuple(7, -8, 9));
    EXPECT_EQ(p.flags, 0x11);
    EXPECT_EQ(p.bits, 0x1000u);
    ASSERT_EQ(p.programs.size(), 2u);
    EXPECT_EQ(p.programs[0].selector, 4);
    EXPECT_EQ(p.programs[1].selector, 3);
    EXPECT_EQ(p.programs[1].program.commands.size(), 2u);
    ASSERT_EQ(w->programs.count(10005), 1u);
    ASSERT_EQ(w->programs.at(10005).commands.size(), 1u);
    EXPECT_EQ(w->programs.at(10005).commands[0].u32At(0), 2u);
    // The point chunk's 12000 is a world program too.
    EXPECT_EQ(w->programs.count(12000), 1u);
}

TEST(RkWorldBuild, PlayerMarkOfTag22) {
    // Bit 0x04000000 of the kind flags and 0x400 of the move flags: the last
    // chunk with both decides; a template sets 1, a placed chunk 0.
    const RkTagData mark = test::rkActorFlags({.kind = 0x04000000, .move = 0x400});
    const RkTagData half = test::rkActorFlags({.kind = 0x04000000, .move = 0});
    struct Case {
        std::vector<std::pair<std::uint8_t, std::vector<RkTagData>>> after;
        int expected;
    };
    const std::vector<Case> cases = {
        {{{8, {test::rkId(40), mark}}}, 1},
        {{{8, {test::rkId(40), mark}}, {7, {test::rkId(41), mark}}}, 0},
        {{{7, {test::rkId(41), mark}}, {8, {test::rkId(40), mark}}}, 1},
        {{{8, {test::rkId(40), half}}}, 0},
        {{{9, {mark}}}, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Level l;
        l.after = cases[i].after;
        EXPECT_EQ(build(l)->tag22Flag, cases[i].expected) << i;
    }
}

TEST(RkWorldBuild, MessageTextAndTextureSizes) {
    {
        const auto w = build(Level{});
        EXPECT_EQ(w->messageText, (Bytes{'h', 'i'}));
        for (const auto& f : w->messageFrameState)
            EXPECT_EQ(f.first, 32);
    }
    {
        Level l;
        l.message.reset();
        const auto w = build(l);
        EXPECT_TRUE(w->messageText.empty());
        for (const auto& f : w->messageFrameState)
            EXPECT_EQ(f.first, 0);
    }
    {
        // Only the first type-72 chunk counts, tag 104 stands in for 73.
        Level l;
        l.before.push_back(
            {72, {test::rkLanguageRefs(104, std::vector<RkBlockRef>(7, RkBlockRef{3, 0, 3}))}});
        const auto w = build(l);
        ASSERT_EQ(w->messageText.size(), 3u);  // the first three bytes of section 3
    }
    Scene scene;
    scene.textures.resize(2);
    scene.textures[1].width = 16;
    scene.textures[1].height = 8;
    scene.textureSlotsB = {-1, 1, 2, 0x7fffffff};
    const auto w = build(Level{}, nullptr, 0, &scene);
    ASSERT_EQ(w->textureSizes.size(), 4u);
    const auto pair = [](const TextureSize& t) { return std::make_pair(t.width, t.height); };
    EXPECT_EQ(pair(w->textureSizes[0]), std::make_pair(std::int16_t{1}, std::int16_t{1}));
    EXPECT_EQ(pair(w->textureSizes[1]), std::make_pair(std::int16_t{16}, std::int16_t{8}));
    EXPECT_EQ(pair(w->textureSizes[2]), std::make_pair(std::int16_t{1}, std::int16_t{1}));
    EXPECT_EQ(pair(w->textureSizes[3]), std::make_pair(std::int16_t{1}, std::int16_t{1}));
}

TEST(RkWorldBuild, CameraTrackPathIsReportedForPlayersAndTemplates) {
    // Class 14 (tag 19) with move flag 0x40 (tag 22 u32 at 4) asks for a
    // camera track the world does not follow. List actors do not count;
    // template 24 is always built.
    const RkTagData cls = test::rkTagBytes(19, {14});
    const RkTagData track = test::rkActorFlags({.kind = 0, .move = 0x40});
    const RkTagData other = test::rkActorFlags({.kind = 0, .move = 0x20});
    struct Case {
        const char* name;
        std::function<void(Level&)> change;
        bool reported;
    };
    const std::vector<Case> cases = {
        {"Lepo",
         [&](Level& l) {
             l.lepo.insert(l.lepo.end(), {cls, track});
         },
         true},
        {"Vork",
         [&](Level& l) {
             l.vork.insert(l.vork.end(), {cls, track});
         },
         true},
        {"Vork without the bit",
         [&](Level& l) {
             l.vork.insert(l.vork.end(), {cls, other});
         },
         false},
        {"list actor",
         [&](Level& l) {
             l.after.push_back({7, {test::rkId(70), cls, track}});
         },
         false},
        {"template 24",
         [&](Level& l) {
             l.after.push_back({8, {test::rkId(24), cls, track}});
         },
         true},
        {"template nothing spawns",
         [&](Level& l) {
             l.after.push_back({8, {test::rkId(25), cls, track}});
         },
         false},
    };
    for (const Case& c : cases) {
        Level l;
        c.change(l);
        EXPECT_EQ(build(l)->unsupported.count("camera track path"), c.reported ? 1u : 0u) << c.name;
    }
}

}  // namespace
}  // namespace tn::game
