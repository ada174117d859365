// Construction of the first world from a written level.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "game/orl/section_slice.h"
#include "support/error_text.h"
#include "support/sound_table_writer.h"
#include "world_fixture.h"

namespace tn::test {
namespace {

using game::OrlWorld;

// Parses a fresh copy of the written bytes and builds a world from them with a null pointer and 0
// as the last two arguments. It returns the text of the error the construction raised; the first
// case below shows that a build raising nothing reads as "(no error)".
std::string buildError(const std::vector<std::uint8_t>& file) {
    const BzeFile level = parseBze(std::vector<std::uint8_t>(file));
    return errorOf([&] { OrlWorld w(level, nullptr, 0); });
}

// Each case changes one thing of a valid level; the first failing check names it.
TEST(OrlWorldBuild, FailuresAndTheirPrecedence) {
    // One failure case. The level is a function rather than stored bytes, so each case writes its
    // level only when the loop runs it. The message is compared with the error text as a whole.
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>()> level;
        std::string message;
    };
    // Several cases leave out two things at once. The message they expect shows which check runs
    // first: player before ground, and ground before the player's state tables.
    const std::vector<Case> cases = {
        {"valid level", [] { return worldLevel().write(); }, "(no error)"},
        {"no section 4",
         [] {
             // Only section 4 is dropped from an otherwise valid level.
             OrlLevelWriter w = worldLevel();
             w.withSection4 = false;
             return w.write();
         },
         "OrlWorld: needs sections 1 and 4"},
        {"no section 1",
         [] {
             // Sections 3 and 4 are present but section 1 is not. A missing section 1 and a
             // missing section 4 produce the same message, so both are caught by one check.
             BzeWriter b;
             b.add(3, {}).add(4, {1, 2, 3, 4});
             return b.write();
         },
         "OrlWorld: needs sections 1 and 4"},
        {"script does not parse",
         [] {
             OrlLevelWriter w = worldLevel();
             // Appends a '-' byte and then type 0x77 after the valid script. The reported offset
             // is the old script size plus one, which is where the type byte sits. For example, a
             // 0x40-byte script reports offset 0x41.
             w.script.raw({'-', 0x77});
             return w.write();
         },
         "levelscript: unknown chunk type 0x77 at offset 0x" +
             fmt::format("{:x}", worldLevel().script.size() + 1)},
        {"player entity is a type-8 chunk",
         [] {
             // The entity keeps everything from orlPlayerEntity except its chunk type. As a type-8
             // chunk it is not taken as the player, so the player check fails even though a ground
             // is present.
             OrlLevelWriter w;
             OrlEntity p = orlPlayerEntity();
             p.type = 0x08;
             w.entity(p).ground(flatGround());
             return w.write();
         },
         "OrlWorld: no player entity (tag 0x13 == 1)"},
        {"no player and no ground: the player message wins",
         [] {
             // A class-3 entity with no ground and no player entity. Only the player message
             // appears, so the player check comes before the ground check.
             OrlLevelWriter w;
             w.entity(orlEntity(0x07, {orlClass(3)}));
             return w.write();
         },
         "OrlWorld: no player entity (tag 0x13 == 1)"},
        {"no ground and no state 1: the ground message wins",
         [] {
             // A class-1 entity with neither ground nor state tables. The ground message wins, so
             // the ground is checked before the player's state tables.
             OrlLevelWriter w;
             w.entity(orlEntity(0x07, {orlClass(1)}));
             return w.write();
         },
         "OrlWorld: no chunk 0x36 collision heightfield"},
        {"ground chunk without its block tag",
         [] {
             // A 0x36 chunk with no 0x37 block tag counts the same as having no 0x36 chunk.
             OrlLevelWriter w;
             w.entity(orlPlayerEntity()).chunk(0x36, {});
             return w.write();
         },
         "OrlWorld: no chunk 0x36 collision heightfield"},
        {"ground block declares no zone",
         [] {
             // A heightfield block that declares zero zones is reported as a missing heightfield,
             // not as a malformed one.
             OrlLevelWriter w;
             w.entity(orlPlayerEntity()).ground(HeightfieldWriter{}.write());
             return w.write();
         },
         "OrlWorld: no chunk 0x36 collision heightfield"},
        {"a second ground chunk without zones replaces the first",
         [] {
             // worldLevel already has a valid ground. This later 0x36 chunk replaces it, so it is
             // the last chunk that decides, and here that chunk has no zones.
             OrlLevelWriter w = worldLevel();
             w.ground(HeightfieldWriter{}.write());
             return w.write();
         },
         "OrlWorld: no chunk 0x36 collision heightfield"},
        {"state 1's first step does not exist, other states complete",
         [] {
             // State 2 and its step 5 are complete, but state 1 names step 9, which is not
             // defined. A state 1 whose first step is absent fails just as if state 1 were absent.
             OrlLevelWriter w;
             OrlPlayerStepSpec five;
             five.id = 5;
             OrlEntity p = orlEntity(
                 0x07, {orlClass(1), orlPlayerState(2, {5}), orlPlayerStep(five), orlPlayerState(1, {9})});
             w.entity(p).ground(flatGround());
             return w.write();
         },
         "OrlWorld: player tables lack state 1"},
        {"no state 1",
         [] {
             // Step 1 exists but only state 2 is declared. A step with id 1 does not stand in for
             // state 1.
             OrlLevelWriter w;
             OrlPlayerStepSpec one;
             one.id = 1;
             OrlEntity p = orlEntity(0x07, {orlClass(1), orlPlayerState(2, {1}), orlPlayerStep(one)});
             w.entity(p).ground(flatGround());
             return w.write();
         },
         "OrlWorld: player tables lack state 1"},
        {"ground block runs past section 4",
         [] {
             // The ground is placed in section 4 and referenced with a length one byte longer than
             // the block. The block's last byte therefore falls one past the end of the section.
             OrlLevelWriter w;
             w.entity(orlPlayerEntity());
             const auto ref = w.addToSection(4, flatGround());
             w.chunk(0x36, {orlBlockTag(0x37, {ref.offset, ref.length + 1})});
             return w.write();
         },
         "OrlWorld: chunk 0x36 block outside section 4"},
        {"ground block offset at UINT32_MAX",
         [] {
             // With offset 0xffffffff and length 0, the block must still be rejected. The bounds
             // check cannot let offset + length wrap around to a small value.
             OrlLevelWriter w = worldLevel();
             w.chunk(0x36, {orlBlockTag(0x37, {0xffffffffu, 0})});
             return w.write();
         },
         "OrlWorld: chunk 0x36 block outside section 4"},
        {"malformed ground block",
         [] {
             OrlLevelWriter w;
             // This message comes from the heightfield reader rather than from OrlWorld. The block
             // lies inside section 4 but fails to parse.
             const std::vector<std::uint8_t> block = {0x01, 0x00, 0x01, 0x00};  // 65537 zones
             w.entity(orlPlayerEntity()).ground(block);
             return w.write();
         },
         "heightfield: implausible zone count"},
        {"flipbook list starts past section 4",
         [] {
             OrlLevelWriter w = worldLevel();
             // The list's start offset, 0x10000, is itself past section 4, so no word of it can be
             // read.
             w.flipbookAt(7, 1, 1, 0x10000);
             return w.write();
         },
         "OrlWorld: flipbook list outside section 4"},
        {"flipbook list runs one word past section 4",
         [] {
             OrlLevelWriter w = worldLevel();
             // Places the list on the section's last byte. Its first word would need one more byte
             // than the section has.
             const auto size = static_cast<std::uint32_t>(w.section4.size());
             w.flipbookAt(7, 1, 1, size - 1);
             return w.write();
         },
         "OrlWorld: flipbook list outside section 4"},
        {"sprite model outside section 4",
         [] {
             OrlLevelWriter w = worldLevel();
             // A sprite asset pointing at 0x20000 with length 16. Its message names the model
             // offset and has no "OrlWorld:" prefix.
             w.asset(9, 8, kOrlAssetSprite, {0x20000, 16});
             return w.write();
         },
         "sprite model 0x20000 outside section 4"},
        {"message text runs past section 3",
         [] {
             OrlLevelWriter w = worldLevel();
             // Language pair 0 asks for one byte at offset 0 of section 3. The other five pairs
             // are zero. worldLevel's section 3 cannot hold that byte, so the text is rejected.
             w.chunk(0x49, {orlLanguagePairs(0x4a, {OrlBlockRef{0, 1}, {}, {}, {}, {}, {}})});
             return w.write();
         },
         "OrlWorld: chunk 0x49 text outside section 3"},
    };
    // Each case is built and checked in turn. The case name is streamed into any failure so a
    // mismatch shows which case it came from.
    for (const Case& c : cases)
        EXPECT_EQ(buildError(c.level()), c.message) << c.name;
}

// Tests sectionSlice, which turns a tag's offset/length words into a view of a section, and tagV3,
// which reads a vector from a tag's bytes.
TEST(OrlWorldBuild, ValueReaders) {
    const std::vector<std::uint8_t> section = {10, 11, 12, 13, 14, 15, 16, 17};
    // Reduces a slice to its offset inside the section, or -1 when the slice has no data, plus its
    // size. This tells an empty slice at offset 0 apart from a rejected one.
    const auto slice = [&](std::vector<std::uint8_t> v, bool lang, unsigned language) {
        const auto s = game::sectionSlice(section, v, lang, language);
        return std::make_tuple(s.data() == nullptr ? -1 : static_cast<int>(s.data() - section.data()),
                               static_cast<int>(s.size()));
    };
    // {offset 2, length 3}
    EXPECT_EQ(slice({2, 0, 0, 0, 3, 0, 0, 0}, false, 0), std::make_tuple(2, 3));
    // Too short for an offset: the empty block at the start.
    EXPECT_EQ(slice({2, 0, 0}, false, 0), std::make_tuple(0, 0));
    // An offset without a length word: length 0.
    EXPECT_EQ(slice({5, 0, 0, 0, 3, 0}, false, 0), std::make_tuple(5, 0));
    // Ends exactly at the section's end, and one past it.
    EXPECT_EQ(slice({5, 0, 0, 0, 3, 0, 0, 0}, false, 0), std::make_tuple(5, 3));
    // 5 + 4 = 9 is past the 8-byte section. A rejected block has null data and size 0, unlike the
    // empty block at the start returned for short input.
    EXPECT_EQ(slice({5, 0, 0, 0, 4, 0, 0, 0}, false, 0), std::make_tuple(-1, 0));
    // 0xffffffff + 1 would wrap to 0 in 32 bits, yet the block is still rejected.
    EXPECT_EQ(slice({0xff, 0xff, 0xff, 0xff, 1, 0, 0, 0}, false, 0), std::make_tuple(-1, 0));
    // Six pairs: the language's pair, only with the language flag.
    std::vector<std::uint8_t> pairs(48, 0);
    // Six pairs of 8 bytes make 48 bytes, and pair 3 starts at byte 24. Setting its offset to 6
    // and length to 2 gives bytes 16 and 17 of the section.
    pairs[3 * 8] = 6;
    pairs[3 * 8 + 4] = 2;
    EXPECT_EQ(slice(pairs, true, 3), std::make_tuple(6, 2));
    // Without the language flag, the same bytes are read as a single offset/length pair from the
    // start, which here is {0, 0}.
    EXPECT_EQ(slice(pairs, false, 3), std::make_tuple(0, 0));
    // Fewer than six pairs: the first pair even with the flag.
    std::vector<std::uint8_t> short40(pairs.begin(), pairs.begin() + 40);
    // 40 bytes is only five pairs. Language 3 is therefore ignored and the first pair, {1, 1}, is
    // used.
    short40[0] = 1;
    short40[4] = 1;
    EXPECT_EQ(slice(short40, true, 3), std::make_tuple(1, 1));

    // x = 1 and y = 0xfffffffe, both read as signed little-endian 32-bit values, so y is -2. Only
    // two bytes remain for z, which is too few, so z reads as 0.
    const std::vector<std::uint8_t> v = {1, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff, 3, 0};
    const std::span<const std::uint8_t> span(v);
    const game::V3 p = game::tagV3(&span);
    EXPECT_EQ(std::make_tuple(p.x, p.y, p.z), std::make_tuple(1, -2, 0));
    // A null span gives the zero vector instead of failing.
    const game::V3 none = game::tagV3(nullptr);
    EXPECT_EQ(std::make_tuple(none.x, none.y, none.z), std::make_tuple(0, 0, 0));
}

// Builds one template from an entity that carries every template tag, plus one from an entity with
// no tags, and checks each field and the actor made from the first.
TEST(OrlWorldBuild, TemplateRecordsFromEveryTag) {
    OrlStepSpec step;
    step.id = 4;
    step.animId = 11;
    step.animMode = 0x40;
    step.ruleId = -3;
    step.flagsA = 0x20000;
    step.flagsB = 0x80000000u;
    step.speed = -7;
    step.value = 65000;
    step.rate = 3;
    step.amplitude = -9;
    step.playerState = 72;
    OrlRuleSpec rule;
    rule.id = 8;
    rule.secondId = -1;
    rule.flagsMask = 0x100;
    rule.flags2Mask = 0x200;
    rule.script = {1, 2, 3, 4, 5, 6, 7, 8};
    rule.ruleFlags = 0x8000;
    rule.valueA = 70000;
    rule.valueB = 0xffff;
    OrlLevelWriter w = worldLevel();
    // orlBoxHighNoRadius comes after orlBoxHigh, so it can be checked to override the high half of
    // the box and the radius.
    w.entity(orlEntity(0x0a, {orlClass(17),
                              orlTagId(-300),
                              orlPosition(1, -2, 3),
                              orlAngles(10, 20, 30),
                              orlScale(100, 200, 300),
                              orlFlags(0x80000001u, 0x40),
                              orlClassByte(9),
                              orlParam(-5),
                              orlParam2(77),
                              orlBoxLow(-1, -2, -3),
                              orlBoxHigh(4, 5, 6, 70),
                              orlMargin(12),
                              orlCull(0x23, 900),
                              orlZone(200),
                              orlDrawParam(31),
                              orlTextureId(0xfffe),
                              orlState(2, {4, 5}),
                              orlStep(step),
                              orlRule(rule),
                              orlBoxHighNoRadius(40, 50, 60)}));
    w.entity(orlEntity(0x07, {}));  // no tag 0x13: actor type 0, defaults
    // Both entities become templates. worldLevel's own player entity adds none, as PlayerTables
    // checks.
    const auto world = buildWorld(w);
    ASSERT_EQ(world->templates.size(), 2u);
    const game::OrlTemplate& t = world->templates[0];
    EXPECT_EQ(t.chunkType, 0x0a);
    EXPECT_EQ(t.actorType, 17);
    EXPECT_EQ(t.tag, -300);
    EXPECT_EQ(std::make_tuple(t.position.x, t.position.y, t.position.z), std::make_tuple(1, -2, 3));
    EXPECT_EQ(t.angles, (std::array<std::int16_t, 3>{10, 20, 30}));
    EXPECT_EQ(t.scale, (std::array<std::int32_t, 3>{100, 200, 300}));
    EXPECT_EQ(t.flags, 0x80000001u);
    EXPECT_EQ(t.options, 0x40u);
    EXPECT_EQ(t.classByte, 9);
    EXPECT_EQ(t.param, -5);
    EXPECT_EQ(t.param2, 77);
    // The later 0x42 replaces the 0x1c half of the box and clears the radius.
    EXPECT_EQ(t.box, (std::array<std::int16_t, 6>{-1, -2, -3, 40, 50, 60}));
    EXPECT_EQ(t.radius, 0);
    EXPECT_EQ(t.margin, 12);
    EXPECT_EQ(t.cull, (std::array<std::uint16_t, 2>{0x23, 900}));
    EXPECT_EQ(t.zone, 200);
    EXPECT_EQ(t.drawParam, 31);
    EXPECT_EQ(t.textureId, 0xfffe);
    ASSERT_EQ(t.states.size(), 1u);
    EXPECT_EQ(t.states[0].id, 2);
    // A state holds five step slots. Only two are given, so the rest are filled with -16.
    EXPECT_EQ(t.states[0].steps, (std::array<std::int16_t, 5>{4, 5, -16, -16, -16}));
    ASSERT_EQ(t.steps.size(), 1u);
    const game::OrlStepRecord& s = t.steps[0];
    EXPECT_EQ(std::make_tuple(s.id, s.animId, s.animMode, s.ruleId, s.flagsA, s.flagsB),
              std::make_tuple(4, 11, 0x40, -3, 0x20000u, 0x80000000u));
    EXPECT_EQ(std::make_tuple(s.speed, s.value, s.rate, s.amplitude, s.playerState),
              std::make_tuple(-7, 65000, 3, -9, 72));
    ASSERT_EQ(t.rules.size(), 1u);
    const game::OrlRuleRecord& r = t.rules[0];
    EXPECT_EQ(std::make_tuple(r.id, r.secondId, r.flagsMask, r.flags2Mask, r.ruleFlags, r.valueA, r.valueB),
              std::make_tuple(8, -1, 0x100u, 0x200u, 0x8000u, 70000u, 0xffffu));
    EXPECT_EQ(r.script, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
    // No scene is passed, so the template has no model (-1) and no animation. It also gets no
    // sprite model.
    EXPECT_EQ(std::make_tuple(t.modelIndex, t.animId, t.spriteModelId), std::make_tuple(-1, 0, 0));

    // Defaults for an entity without tags: actor type 0, zone and texture -1, and scale 4096.
    const game::OrlTemplate& d = world->templates[1];
    EXPECT_EQ(std::make_tuple(d.actorType, d.zone, d.textureId, d.scale[0]),
              std::make_tuple(0, -1, -1, 4096));

    // The actor made from it.
    ASSERT_EQ(world->actors.size(), 2u);
    const game::OrlActor& a = world->actors[0];
    // The actor's plain angle copies the second of the three angles, here 20.
    EXPECT_EQ(std::make_tuple(a.angle, a.angleX, a.angleY, a.angleZ), std::make_tuple(20, 10, 20, 30));
    // The six box values reach the actor in template order. As a result, box[1] lands in boxMaxY
    // and box[4] in boxMinY.
    EXPECT_EQ(std::make_tuple(a.boxMinX, a.boxMaxY, a.boxMinZ, a.boxMaxX, a.boxMinY, a.boxMaxZ),
              std::make_tuple(-1, -2, -3, 40, 50, 60));
    EXPECT_EQ(std::make_tuple(a.cullFlags, a.cullDistance, a.zone, a.param, a.param2, a.tag, a.type),
              std::make_tuple(0x23, 900, 200, -5, 77, -300, 17));
    // A freshly made actor has no state, step, resume point or links. Every one of these is -1
    // except stepNo, which is 0.
    EXPECT_EQ(std::make_tuple(a.state, a.step, a.stepNo, a.resumeAt, a.parent, a.child, a.linkNode),
              std::make_tuple(-1, -1, 0, -1, -1, -1, -1));
    EXPECT_EQ(std::make_tuple(a.jumpPhase, a.inView, a.attackNode, a.restNode),
              std::make_tuple(2048, 1, -1, -1));
    // A diagonal matrix with 4096 on the diagonal, the same value as the default template scale.
    EXPECT_EQ(a.matrix, (std::array<std::int16_t, 9>{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}));
}

TEST(OrlWorldBuild, RadiusAndItsSquareFromTag1c) {
    OrlLevelWriter w = worldLevel();
    w.entity(orlEntity(0x07, {orlBoxHigh(1, 2, 3, -1)}));  // radius 0xffff
    const auto world = buildWorld(w);
    // The radius word -1 is read as an unsigned 65535. Its square, 0xfffe0001, still fits in 32
    // bits.
    EXPECT_EQ(world->actors[0].radius, 0xffff);
    EXPECT_EQ(world->actors[0].radiusSq, 0xfffe0001u);  // 65535 * 65535
}

TEST(OrlWorldBuild, PlayerTables) {
    OrlPlayerStepSpec step;
    step.id = 3;
    step.animation = 0x102;
    step.animMode = -1;
    step.bytes6 = 0xbbaa;
    step.moveFlags = 0x12345678;
    step.modeFlags = 0x40000000;
    step.moves = 0x0201;
    step.speed = 50;
    step.jumpHeight = -1;
    step.jumpRate = 2;
    OrlPlayerMoveSpec move;
    move.group = 2;
    move.buttonsAll = 0xfff1;
    move.buttonsAny = 0x40;
    move.heldAction = 211;
    move.next = -13;
    move.script = {9, 8, 7, 6, 5, 4, 3, 2};
    move.bytes18 = 0xffff;
    move.polarity = 3;
    move.bytes22 = 0xffff;
    move.heldMask = 1;
    move.ridingMask = 2;
    move.flagMask = 4;
    move.statusMask = 8;
    OrlLevelWriter w;
    // A class-1 type-7 entity is taken as the player. Its tags fill the world's player fields and
    // tables rather than a template.
    OrlEntity p;
    p.type = 0x07;
    p.extra = {orlClass(1),
               orlPosition(100, -200, 300),
               orlAngles(0, 1024, 0),
               orlTagId(44),
               orlZone(0),
               orlDrawParam(-6),
               orlMargin(33),
               orlBoxHigh(0, -450, 0, 0),
               orlRef(0x55),
               orlPlayerState(1, {3}),
               orlPlayerStep(step),
               orlPlayerMove(move),
               orlBoxHighNoRadius(0, -500, 0)};
    // Adding the ground alongside the player's states makes the level pass both earlier checks.
    w.entity(p).ground(flatGround());
    // A second player entity changes nothing and makes no template.
    w.entity(orlPlayerEntity({9, 9, 9}, 7));
    // Sets the camera start at (5, 6, 7). The second argument, -123, becomes the world's
    // heightLimit.
    w.cameraStart({{5, 6, 7}}, -123);
    const auto world = buildWorld(w);
    // Neither player entity makes a template.
    EXPECT_TRUE(world->templates.empty());
    EXPECT_EQ(std::make_tuple(world->playerStart.x, world->playerStart.y, world->playerStart.z),
              std::make_tuple(100, -200, 300));
    // The start angle is the second angle value, 1024.
    EXPECT_EQ(world->playerStartAngle, 1024);
    // defaultPlayerTop is -500 from the later orlBoxHighNoRadius, which replaces the -450 from
    // orlBoxHigh.
    EXPECT_EQ(std::make_tuple(world->player.tag, world->player.zone, world->playerDrawParam,
                              world->contactMargin, world->defaultPlayerTop),
              std::make_tuple(44, 0, -6, 33, -500));
    ASSERT_EQ(world->playerSteps.size(), 1u);
    const game::OrlPlayerStep& s = world->playerSteps[0];
    EXPECT_EQ(std::make_tuple(s.id, s.animation, s.animMode, s.moveFlags, s.modeFlags, s.moves, s.speed,
                              s.jumpHeight, s.jumpRate),
              std::make_tuple(3, 0x102, -1, 0x12345678u, 0x40000000u, 0x0201, 50, -1, 2));
    // Four zero bytes, then the value with bytes 6..7 and 16..17 exchanged.
    const std::vector<std::uint8_t> block = {0,    0,    0,    0,    3,    0,    0x02, 0x01, 0xff, 0xff,
                                             0x01, 0x02, 0x78, 0x56, 0x34, 0x12, 0,    0,    0,    0x40,
                                             0xaa, 0xbb, 50,   0,    0xff, 0xff, 2,    0};
    // After the four zero bytes, the block reads: id 3, animation 0x102, animMode -1, moves
    // 0x0201, moveFlags, modeFlags, bytes6 0xbbaa, speed 50, jumpHeight -1 and jumpRate 2. Each
    // field is little-endian.
    EXPECT_EQ(world->playerStepBytes, block);
    ASSERT_EQ(world->playerMoves.size(), 1u);
    const game::OrlPlayerMove& m = world->playerMoves[0];
    EXPECT_EQ(std::make_tuple(m.group, m.buttonsAll, m.buttonsAny, m.heldAction, m.next, m.polarity),
              std::make_tuple(2, 0xfff1, 0x40, 211, -13, 3));
    EXPECT_EQ(std::make_tuple(m.heldMask, m.ridingMask, m.flagMask, m.statusMask),
              std::make_tuple(1u, 2u, 4u, 8u));
    EXPECT_EQ(m.script, (std::array<std::uint8_t, 8>{9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(
        std::make_tuple(world->cameraStart.x, world->cameraStart.y, world->cameraStart.z, world->heightLimit),
        std::make_tuple(5, 6, 7, -123));
}

TEST(OrlWorldBuild, PlacePlayerValues) {
    // worldLevel places the player at (10, -20, 30) with angle 512.
    OrlLevelWriter w = worldLevel({10, -20, 30}, 512);
    w.cameraStart({{1, 2, 3}});
    w.entity(orlEntity(0x07, {orlTagId(1)}));
    w.entity(orlEntity(0x08, {orlTagId(2)}));  // spawnable: no actor yet
    w.entity(orlEntity(0x0a, {orlTagId(3)}));
    const auto world = buildWorld(w);
    EXPECT_EQ(std::make_tuple(world->counters[0], world->counters[1], world->counters[2]),
              std::make_tuple(3, 6, 6));
    const game::OrlPlayer& p = world->player;
    // The build places the player at the level's start. It sets zone -1, state 1 and jumpPhase
    // 2048.
    EXPECT_EQ(std::make_tuple(p.pos.x, p.pos.y, p.pos.z, p.angle, p.zone, p.state, p.jumpPhase),
              std::make_tuple(10, -20, 30, 512, -1, 1, 2048));
    // Every link to another actor or node starts at -1.
    EXPECT_EQ(std::make_tuple(p.platform, p.carrier, p.carrierNode, p.held, p.pole, p.handNode),
              std::make_tuple(-1, -1, -1, -1, -1, -1));
    EXPECT_EQ(std::make_tuple(p.boxRadius, p.box[0], p.flags, p.started), std::make_tuple(0, 0, 0u, 0));
    const game::OrlCamera& c = world->camera;
    // The eye and its saved copy both start at the camera start. The target starts at zero.
    EXPECT_EQ(std::make_tuple(c.eye.x, c.eye.y, c.eye.z, c.eyeSave.x, c.target.x),
              std::make_tuple(1, 2, 3, 1, 0));
    EXPECT_EQ(std::make_tuple(c.viewDistance, c.flags, c.lookHeight, c.eyeHeight, c.eyeDistance, c.zone),
              std::make_tuple(1100, 0x40u, -200, 600, 1100, 0xffff));
    // All three entities make templates, but the type-8 one makes no actor. So actor 1 uses
    // template 2, and actor and template indices differ from here on.
    ASSERT_EQ(world->templates.size(), 3u);
    ASSERT_EQ(world->actors.size(), 2u);
    EXPECT_EQ(std::make_tuple(world->actors[0].tag, world->actors[1].tag, world->actors[1].templateIndex),
              std::make_tuple(1, 3, 2));
    // Both actors are listed as active. Nothing is queued for update yet.
    EXPECT_EQ(world->activeActors, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_TRUE(world->updateOrder.empty());
    EXPECT_EQ(std::make_tuple(world->rngSeed, world->tickCount, world->exitRequest, world->buttonPressed),
              std::make_tuple(1u, 0u, -1, 0xff));

    // Placing again keeps the tag and the camera's zone, and rebuilds the table.
    world->player.tag = 99;
    world->camera.zone = 4;
    world->actors[0].free = 1;
    // Placing the player again moves them, gives them zone 2 and rebuilds the actor table, which
    // resets actor 0's free flag to 0. The player's tag and the camera's zone are left as they
    // were.
    world->placePlayer({7, 8, 9}, -5, 2);
    EXPECT_EQ(
        std::make_tuple(world->player.tag, world->player.zone, world->camera.zone, world->actors[0].free),
        std::make_tuple(99, 2, 4, 0));
}

TEST(OrlWorldBuild, LevelTablesAndLanguages) {
    OrlLevelWriter w = worldLevel();
    std::vector<std::array<std::uint8_t, 3>> zones;
    // Writes 41 zone entries. The second byte of each is one more than its index.
    for (std::uint8_t k = 0; k < 41; ++k)
        zones.push_back({k, static_cast<std::uint8_t>(k + 1), 2});
    w.musicZones(zones);
    w.recordedInput({0x1234, 0xffff, 7});
    w.messageText({std::vector<std::uint8_t>{'a'}, {'b', 'b'}, {'c'}, {'d'}, {'e'}, {'f'}});
    // Odd byte counts: the last byte is not a word.
    const auto odd = w.addToSection(3, std::vector<std::uint8_t>{1, 2, 3});
    w.chunk(0x47, {orlBlockTag(0x48, odd)});
    // A trigger chunk. The second position tag comes after the flags and is not taken as the
    // trigger's position. Both 32-byte actions are kept.
    w.chunk(0x09,
            {orlPosition(1, 2, 3), orlAngles(9, 8, 7), orlBoxHigh(10, 20, 30, 0), orlZone(5),
             orlFlags(0x800000), orlPosition(4, 5, 6), orlTriggerAction(std::vector<std::uint8_t>(32, 3)),
             orlTriggerAction(std::vector<std::uint8_t>(32, 4))});

    const auto world = buildWorld(w, nullptr, 1);
    // Only 40 of the 41 entries are kept. Entry 39, written as {39, 40, 2}, has track 40, which is
    // its second byte.
    EXPECT_EQ(world->musicZones.size(), 40u);
    EXPECT_EQ(world->musicZones[39].track, 40);
    // The three recorded words come first. The odd block adds only 0x0201, its bytes 1 and 2 read
    // little-endian, and its third byte is dropped.
    EXPECT_EQ(world->replayInput, (std::vector<std::uint16_t>{0x1234, 0xffff, 7, 0x0201}));
    // Language 1 picks the second text, "bb".
    EXPECT_EQ(world->messageText, (std::vector<std::uint8_t>{'b', 'b'}));
    EXPECT_EQ(world->language, 1);
    ASSERT_EQ(world->triggers.size(), 1u);
    const game::OrlTrigger& t = world->triggers[0];
    // The trigger's angle is the second angle value, 8. Width, height and depth come from
    // orlBoxHigh.
    EXPECT_EQ(std::make_tuple(t.x, t.y, t.z, t.angle, t.width, t.height, t.depth, t.zone, t.flags),
              std::make_tuple(1, 2, 3, 8, 10, 20, 30, 5, 0x800000u));
    ASSERT_EQ(t.actions.size(), 2u);
    EXPECT_EQ(t.actions[1].bytes[31], 4);

    // Language 6 and above read as language 0.
    EXPECT_EQ(buildWorld(w, nullptr, 6)->messageText, (std::vector<std::uint8_t>{'a'}));
    EXPECT_EQ(buildWorld(w, nullptr, 6)->language, 0);
}

TEST(OrlWorldBuild, WithoutSection3) {
    OrlLevelWriter w = worldLevel();
    w.withSection3 = false;
    // A sound chunk whose block points into section 3, which this level does not have.
    w.chunk(0x00, {orlBlockTag(0x02, {0, 0})});
    w.chunk(0x49,
            {orlLanguagePairs(0x4a, {OrlBlockRef{0, 1}, {}, {}, {}, {}, {}})});  // skipped: no section 3
    // A replay block that would lie in section 3. With no section 3 it gives an empty replay.
    w.chunk(0x47, {orlBlockTag(0x48, {0, 4})});
    const auto world = buildWorld(w);
    // The audio bank is still created, though it is empty.
    ASSERT_NE(world->audio.bank, nullptr);
    EXPECT_TRUE(world->audio.bank->empty());
    EXPECT_TRUE(world->messageText.empty());
    EXPECT_TRUE(world->replayInput.empty());
}

TEST(OrlWorldBuild, SoundChunkFromSectionsAndLanguage) {
    OrlLevelWriter w = worldLevel();
    // A sound table of one record (count 1, sound 3 at entry 0) in section 4;
    // speech tables in sections 6 (language 0) and 5 (language 1).
    const auto table = [](std::uint16_t sound) {
        // Builds a sound table with one record whose sound is the given number.
        game::SoundTableEntry e;
        e.sound = sound;
        return soundTable(std::span(&e, 1));
    };
    const auto effects = w.addToSection(4, table(3));
    const auto speech0 = w.addToSection(6, table(8));
    const auto speech1 = w.addToSection(5, table(9));
    // Every language pair points at the section 6 table except pair 1, which points at section 5.
    // So only language 1 gets sound 9.
    std::array<OrlBlockRef, 6> pairs0{speech0, speech0, speech0, speech0, speech0, speech0};
    std::array<OrlBlockRef, 6> pairs{pairs0};
    pairs[1] = speech1;
    // Tag 0x01 gives the effects table, 0x4c the language's speech table, and 0x04 one sound
    // definition.
    w.chunk(0x00, {orlBlockTag(0x01, effects), orlLanguagePairs(0x4c, pairs),
                   orlTag(0x04, 8, soundDefRecord(game::SoundDef{}, false))});
    const auto world0 = buildWorld(w, nullptr, 0);
    // Each table has 16 entries even though only entry 0 was written.
    ASSERT_EQ(world0->audio.tableA.size(), 16u);
    EXPECT_EQ(world0->audio.tableA[0].sound, 3);
    ASSERT_EQ(world0->audio.tableB.size(), 16u);
    EXPECT_EQ(world0->audio.tableB[0].sound, 8);
    EXPECT_EQ(buildWorld(w, nullptr, 1)->audio.tableB[0].sound, 9);
    EXPECT_EQ(world0->audio.defs.size(), 1u);
}

TEST(OrlWorldBuild, DescriptorsPartsFlipbooksAndSprites) {
    OrlLevelWriter w = worldLevel();
    OrlSpriteEntry first, second;
    first.word12 = 24;
    first.word14 = 36;
    second.word12 = 1;
    second.word14 = 2;
    // Writes a sprite model with two entries. The first entry's word12 and word14 become a
    // template's sprite width and height.
    const OrlBlockRef sprite = w.addBlock(orlSpriteModel({first, second}).write());
    // Template A: tag 0x16 before its tags 0x0f: no sprite flag; its list names
    // a kind-8 descriptor without a sprite first (so no sprite model), then one with.
    w.chunk(0x22, {orlDescriptorHead(8, 30)});
    w.chunk(0x22, {orlDescriptorHead(8, 31), orlBlockTag(0x40, sprite)});
    w.entity(orlEntity(0x07, {orlFlags(0), orlRef(31), orlRef(30)}));
    // Template B names the sprite-less descriptor 30 first and gets no sprite model, though 31
    // follows. Only the first id named sets the sprite model.
    w.entity(orlEntity(0x07, {orlRef(30), orlRef(31)}));
    // Template C: 0x16 after a 0x0f naming a sprite descriptor seen before: flag.
    w.entity(orlEntity(0x07, {orlRef(31), orlFlags(1)}));
    // Template D: its first id becomes a sprite only later in the script: no
    // flag, but the post-pass gives it the sprite model.
    w.entity(orlEntity(0x07, {orlRef(40), orlFlags(0)}));
    // Descriptor 40 becomes a sprite only after template D has been read.
    w.chunk(0x22, {orlDescriptorHead(8, 40), orlBlockTag(0x40, sprite)});
    // A descriptor whose last block tag is not 0x40 stays out of the sprite set.
    w.chunk(0x22, {orlDescriptorHead(8, 41), orlBlockTag(0x40, sprite), orlBlockTag(0x24, sprite)});
    w.entity(orlEntity(0x07, {orlRef(41), orlFlags(0)}));
    // Parts and flipbooks, shared by two templates; a later chunk replaces.
    OrlPartRecordSpec part;
    // The part record's six script bytes are stored as eight: the first four as given, and 0xfe
    // and 0x80 each followed by a 0.
    part.id = -2;
    part.action = 7;
    part.mode = 8;
    part.frame = 300;
    part.script = {1, 2, 3, 4, 0xfe, 0x80};
    w.chunk(0x22, {orlDescriptorHead(5, 50), orlColour(1, 2, 3)});
    // Descriptor 50 is defined twice. The kind-6 chunk replaces the kind-5 one, so only its colour
    // and record remain.
    w.chunk(0x22, {orlDescriptorHead(6, 50), orlColour(4, 5, 6), orlPartRecord(part)});
    // Flipbook 50 of kind 9 with two frames. Each two-byte frame is read as one little-endian
    // word.
    w.flipbook(50, 9, {{1, 2}, {3, 4}});
    // Id 99 names nothing, so it adds no part or flipbook.
    w.entity(orlEntity(0x07, {orlRef(50), orlRef(99)}));
    // A type-8 entity makes no actor, but it does make a template, t[6].
    w.entity(orlEntity(0x08, {orlRef(50)}));
    const auto world = buildWorld(w);
    const auto& t = world->templates;
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(std::make_tuple(t[0].flags, t[0].spriteModelId), std::make_tuple(0u, 31));
    EXPECT_EQ(std::make_tuple(t[1].spriteModelId, t[1].spritePartCount), std::make_tuple(0, 0));
    // Template C's flags gain 0x200000 on top of the 1 it set. It takes two parts, and width 24
    // and height 36, from the model's first entry.
    EXPECT_EQ(std::make_tuple(t[2].flags, t[2].spriteModelId, t[2].spritePartCount, t[2].spriteWidth,
                              t[2].spriteHeight),
              std::make_tuple(0x200001u, 31, 2, 24, 36));
    EXPECT_EQ(std::make_tuple(t[3].flags, t[3].spriteModelId), std::make_tuple(0u, 40));
    // Descriptor 41 still gives its model id through the post-pass, with no flag set.
    EXPECT_EQ(std::make_tuple(t[4].flags, t[4].spriteModelId), std::make_tuple(0u, 41));
    ASSERT_EQ(t[5].parts.size(), 1u);
    EXPECT_EQ(t[5].parts[0].kind, 6);
    // Each colour is padded to four bytes with a zero.
    EXPECT_EQ(t[5].parts[0].colours(), (std::vector<std::array<std::uint8_t, 4>>{{4, 5, 6, 0}}));
    ASSERT_EQ(t[5].parts[0].records().size(), 1u);
    const game::OrlPartRecord& r = t[5].parts[0].records()[0];
    EXPECT_EQ(std::make_tuple(r.id, r.action, r.mode, r.frame), std::make_tuple(-2, 7, 8, 300));
    EXPECT_EQ(r.script, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 0xfe, 0, 0x80, 0}));
    ASSERT_EQ(t[5].flipbooks.size(), 1u);
    EXPECT_EQ(t[5].flipbooks[0].kind, 9);
    EXPECT_EQ(*t[5].flipbooks[0].frames, (std::vector<std::uint16_t>{0x0201, 0x0403}));
    // The entries as built are one list in memory for both templates (each
    // counts its frame sounds in a copy of its own, taken when they play).
    EXPECT_EQ(t[5].parts[0].list.get(), t[6].parts[0].list.get());
    EXPECT_EQ(t[5].flipbooks[0].frames.get(), t[6].flipbooks[0].frames.get());
}

TEST(OrlWorldBuild, SceneActorsGiveModels) {
    OrlLevelWriter w = worldLevel();
    const auto playerAt = static_cast<std::uint32_t>(0);
    // An entity's source is the script offset where its chunk starts. The player entity of
    // worldLevel is at offset 0.
    const auto at = static_cast<std::uint32_t>(w.script.size());
    w.entity(orlEntity(0x07, {orlTagId(1)}));
    const auto strayAt = static_cast<std::uint32_t>(w.script.size());
    w.entity(orlEntity(0x07, {orlTagId(2)}));
    Scene scene;
    // Only model indices 0 to 2 exist.
    scene.actorModels.resize(3);
    const auto actor = [&](std::uint32_t model, std::int16_t anim, std::uint32_t source) {
        SceneActor a;
        a.modelIndex = model;
        a.animId = anim;
        a.source = source;
        scene.actors.push_back(a);
    };
    actor(0, 5, at);
    actor(2, 6, at);       // same chunk: the later wins
    actor(7, 8, strayAt);  // no such model
    actor(1, 0, playerAt);
    const auto world = buildWorld(w, &scene);
    EXPECT_EQ(std::make_tuple(world->templates[0].modelIndex, world->templates[0].animId),
              std::make_tuple(2, 6));
    // Model 7 is outside the three scene models, so the stray template keeps model -1 and anim 0.
    EXPECT_EQ(std::make_tuple(world->templates[1].modelIndex, world->templates[1].animId),
              std::make_tuple(-1, 0));
    // The player's model and the world's scene are pointers into the caller's scene, not copies.
    // The scene must therefore stay alive as long as the world uses them.
    EXPECT_EQ(world->playerModel, &scene.actorModels[1]);
    EXPECT_EQ(world->scene, &scene);
}

}  // namespace
}  // namespace tn::test
