// The export's world seam for both games: banks come from the level's world
// (effects and speech), the container's section 3 only when no world can be
// built.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "gltf/level_export.h"
#include "modkit/export_command.h"
#include "modkit/level_world.h"
#include "mods/texture_export.h"
#include "support/aiff_writer.h"
#include "support/error_text.h"
#include "support/gltf_builder.h"
#include "support/heightfield_writer.h"
#include "support/orl_level_writer.h"
#include "support/pcm_tools.h"
#include "support/rk_collision_writer.h"
#include "support/rk_level_writer.h"
#include "support/tools.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes aiff(std::uint32_t frames, std::uint16_t channels) {
    test::AiffLayout a;
    a.frames = frames;
    a.channels = channels;
    a.sampleData.assign(std::size_t{frames} * channels * 2, 0x11);
    return test::writeAiff(a);
}

// A world level whose effects bank (two sounds) lies in section 3 behind 16
// other bytes, and whose speech bank (one stereo sound) lies in section 6.
// Read from its start, section 3 is no bank at all.
test::OrlLevelWriter worldLevelWriter(bool withGround) {
    test::OrlLevelWriter w;
    w.entity(test::orlPlayerEntity());
    if (withGround) {
        test::HeightfieldWriter h;
        h.zones.push_back(test::HeightfieldZoneSpec::grid(0, {{0}}));
        w.ground(h.write());
    }
    w.addToSection(3, Bytes(16, 0xee));
    const test::OrlBlockRef effects = w.addToSection(3, test::aiffBank({aiff(40, 1), aiff(25, 1)}));
    const test::OrlBlockRef speech = w.addToSection(6, test::aiffBank({aiff(30, 2)}));
    w.chunk(0x00, {test::orlBlockTag(0x02, effects),
                   test::orlLanguagePairs(0x4d, {speech, speech, speech, speech, speech, speech})});
    return w;
}

modkit::LoadedLevel worldLevel(bool withGround) {
    modkit::LoadedLevel level;
    level.bze = worldLevelWriter(withGround).parse();
    return level;
}

constexpr std::string_view kFormat = R"(
import sys, wave
for name in sys.argv[1:]:
    w = wave.open(name, 'rb')
    print(w.getnchannels(), w.getnframes())
)";

TEST(ModkitLevelWorld, BanksComeFromTheWorldAndOutliveIt) {
    const modkit::LoadedLevel level = worldLevel(true);
    std::optional<modkit::LevelWorld> world = modkit::buildOrlWorld(level);
    ASSERT_TRUE(world.has_value());
    ASSERT_NE(world->audio, nullptr);
    game::WorldAudio audio = std::move(*world->audio);
    world.reset();  // the world is gone; the banks stay
    ASSERT_TRUE(audio.bank && audio.speech);
    EXPECT_EQ(std::make_tuple(audio.bank->size(), audio.speech->size()), std::make_tuple(2u, 1u));
    EXPECT_EQ(std::make_tuple((*audio.bank)[1].channels, (*audio.speech)[0].channels), std::make_tuple(1, 2));
}

TEST(ModkitLevelWorld, ConstructionErrorsReachTheCaller) {
    const modkit::LoadedLevel level = worldLevel(false);
    EXPECT_EQ(test::errorOf([&] { modkit::buildOrlWorld(level); }),
              "OrlWorld: no chunk 0x36 collision heightfield");
}

TEST(ModkitLevelWorld, ExportWritesEffectsAndSpeechFromTheWorld) {
    test::TempDir dir;
    const fs::path out = dir.path() / "out";
    EXPECT_EQ(modkit::exportSounds(false, worldLevel(true), "L01A", out), 3u);
    const std::string files = fmt::format("{} {} {}", (out / "sounds/orl/l01a/0.wav").string(),
                                          (out / "sounds/orl/l01a/1.wav").string(),
                                          (out / "sounds/orl/l01a_speech/0.wav").string());
    EXPECT_EQ(test::runPython(dir.path(), "format.py", kFormat, files), "1 40\n1 25\n2 30\n");

    // Without a world, section 3 is read as a bank from its start: here that
    // is no bank, so nothing is written and no speech folder appears.
    const fs::path out2 = dir.path() / "out2";
    EXPECT_EQ(modkit::exportSounds(false, worldLevel(false), "L01A", out2), 0u);
    EXPECT_FALSE(fs::exists(out2 / "sounds/orl/l01a_speech"));
}

// The command takes the same banks from the world: it releases the scene once
// the world has given them, and the sounds written are the world's.
TEST(ModkitLevelWorld, CommandWritesEffectsAndSpeechFromTheWorld) {
    test::TempDir dir;
    test::writeBytes(dir.path() / "game/Datas/bze/L01A.bze", worldLevelWriter(true).write());
    const fs::path out = dir.path() / "out";
    const modkit::OptionMap options = {{"game", "orl"},
                                       {"level", "L01A"},
                                       {"what", "sounds"},
                                       {"out", out.string()},
                                       {"root", (dir.path() / "game").string()}};
    EXPECT_EQ(modkit::runExport(options, [](const fs::path&, bool) { return true; }), 0);
    const std::string files = fmt::format("{} {} {}", (out / "sounds/orl/l01a/0.wav").string(),
                                          (out / "sounds/orl/l01a/1.wav").string(),
                                          (out / "sounds/orl/l01a_speech/0.wav").string());
    EXPECT_EQ(test::runPython(dir.path(), "format.py", kFormat, files), "1 40\n1 25\n2 30\n");
}

// A second-game sound of `bytes` ADPCM bytes: every byte decodes to two
// samples, so a mono sound has 2 * bytes frames and a stereo one `bytes`.
Bytes rkSound(std::uint32_t bytes, std::uint16_t channels) {
    test::AiffLayout a;
    a.channels = channels;
    a.frames = 2 * bytes / channels;
    a.sampleData.assign(bytes, 0x17);
    return test::writeAiff(a);
}

// A second-game level whose effects bank lies in section 3 behind 16 other
// bytes: five sounds, the third of which does not parse. Its speech bank
// (one stereo sound) lies in section 6, language 0's. Without `players` the
// world cannot be built; without `bank` section 3 starts with a bank of one
// sound instead and the type-0 chunk is left out.
modkit::LoadedLevel rkWorldLevel(bool players, bool bank) {
    test::RkLevelWriter w;
    if (bank) {
        w.add(3, Bytes(16, 0xee));
    } else {
        w.add(3, test::aiffBank({rkSound(10, 1)}));
    }
    w.addCollision(test::rkBoxRoom(100).write());
    if (bank) {
        // Three channels: a FORM the bank splits out but no sound reader takes.
        const Bytes unreadable = rkSound(12, 3);
        const test::RkBlockRef effects = w.add(
            3, test::aiffBank({rkSound(20, 1), rkSound(12, 1), unreadable, rkSound(8, 2), rkSound(5, 1)}));
        const test::RkBlockRef speech = w.add(6, test::aiffBank({rkSound(30, 2)}));
        w.stream.chunk(
            0, {test::rkRef(2, effects), test::rkLanguageRefs(76, std::vector<test::RkBlockRef>(7, speech))});
    }
    if (players) {
        w.stream.chunk(7, {test::rkId(2), test::rkPosition(0, 0, 0)});
        w.stream.chunk(7, {test::rkId(3), test::rkPosition(0, 0, 0)});
    }
    w.stream.end();
    modkit::LoadedLevel level;
    level.bze = w.parse();
    return level;
}

TEST(ModkitLevelWorld, SecondGameBanksComeFromTheWorld) {
    test::requireTool("python3");
    test::TempDir dir;
    const fs::path out = dir.path() / "out";
    EXPECT_EQ(modkit::exportSounds(true, rkWorldLevel(true, true), "R1A", out), 5u);
    const char* names[] = {"r1a/0.wav", "r1a/1.wav", "r1a/3.wav", "r1a/4.wav", "r1a_speech/0.wav"};
    std::string files;
    for (const char* n : names)
        files += (out / "sounds/rk" / n).string() + " ";
    EXPECT_EQ(test::runPython(dir.path(), "format.py", kFormat, files), "1 40\n1 24\n2 8\n1 10\n2 30\n");
    EXPECT_FALSE(fs::exists(out / "sounds/rk/r1a/2.wav"));

    // A world that cannot be built: section 3 read as a bank from its
    // start, no speech.
    const fs::path out2 = dir.path() / "out2";
    const modkit::LoadedLevel broken = rkWorldLevel(false, false);
    EXPECT_EQ(test::errorOf([&] { modkit::buildRkWorld(broken); }),
              "rk world: Lepo (id 2) and Vork (id 3) entities required");
    EXPECT_EQ(modkit::exportSounds(true, broken, "R1A", out2), 1u);
    EXPECT_EQ(test::runPython(dir.path(), "format.py", kFormat, (out2 / "sounds/rk/r1a/0.wav").string()),
              "1 20\n");
    EXPECT_FALSE(fs::exists(out2 / "sounds/rk/r1a_speech"));

    // Neither a world nor a section 3 (the collision block lies in section
    // 6): no sounds.
    {
        test::RkLevelWriter w;
        const test::RkBlockRef block = w.add(6, test::rkBoxRoom(100).write());
        w.stream.jump();
        w.stream.collision(block);
        w.stream.end();
        modkit::LoadedLevel neither;
        neither.bze = w.parse();
        ASSERT_LT(neither.bze.findSection(3), 0);
        EXPECT_EQ(modkit::exportSounds(true, neither, "R1A", dir.path() / "out4"), 0u);
        EXPECT_FALSE(fs::exists(dir.path() / "out4"));
    }

    // A world whose level names no banks: nothing from the world, and the
    // section-3 road is not taken while a world stands.
    const fs::path out3 = dir.path() / "out3";
    EXPECT_EQ(modkit::exportSounds(true, rkWorldLevel(true, false), "R1A", out3), 0u);
    EXPECT_FALSE(fs::exists(out3 / "sounds"));
}

// A second-game level whose world builds a model the scene does not hold:
// an actor whose resources are a one-triangle mesh, a base pose of one part
// and a two-frame clip (kind 40).
modkit::LoadedLevel rkModelLevel() {
    test::RkLevelWriter w;
    w.addCollision(test::rkBoxRoom(100).write());
    test::RkActorMeshWriter mesh;
    mesh.objects.push_back({{0, 0, 0, 0}, {40, 0, 0, 1}, {0, -40, 0, 2}});
    test::RkActorPrim prim;
    prim.texture = 5;
    prim.index = {0, 1, 2, 0};
    prim.uv = {{{0, 0}, {1, 0}, {0, 1}, {0, 0}}};
    mesh.groups[0] = {prim};
    // Packet type 12 makes part 1 (object 0, no parent); type 13 turns it.
    const test::RkPackedPacket create{0, 12, 0, {0x0001}};
    const auto turn = [](std::int16_t yaw) {
        return test::RkPackedPacket{1, 13, 0xa, {0, static_cast<std::uint16_t>(yaw), 0, 0, 0, 0}};
    };
    const test::RkBlockRef meshRef = w.add(3, mesh.write());
    const test::RkBlockRef pose = w.add(3, test::writePackedTod(2, {{create, turn(0)}}));
    const test::RkBlockRef clip = w.add(3, test::writePackedTod(2, {{turn(0)}, {turn(512)}}));
    w.stream.chunk(34, {test::rkId(13, 500), test::rkRef(36, meshRef)});
    w.stream.chunk(34, {test::rkId(1, 501), test::rkRef(37, pose)});
    w.stream.chunk(34, {test::rkId(40, 502), test::rkRef(37, clip)});
    w.stream.chunk(7, {test::rkId(2), test::rkPosition(0, 0, 0)});
    w.stream.chunk(7, {test::rkId(3), test::rkPosition(0, 0, 0)});
    w.stream.chunk(
        7, {test::rkId(70), test::rkPosition(0, 0, 0), test::rkKey(500), test::rkKey(501), test::rkKey(502)});
    w.stream.end();
    modkit::LoadedLevel level;
    level.bze = w.parse();
    level.scene.game = GameId::rk;
    level.scene.level = "R1A";
    // Texture 5 of the level, 2 x 2, which the mesh's triangle names.
    Texture& t = level.scene.textures.emplace_back();
    t.name = "R1A/tex/5";
    t.width = 2;
    t.height = 2;
    t.rgba.assign(16, 0x80);
    return level;
}

TEST(ModkitLevelWorld, SecondGameWorldModelsAreExportedAndValid) {
    test::TempDir dir;
    const modkit::LoadedLevel level = rkModelLevel();
    std::optional<modkit::LevelWorld> world = modkit::buildRkWorld(level);
    ASSERT_TRUE(world.has_value());
    ASSERT_EQ(world->actorModels.size(), 1u);
    EXPECT_EQ(world->actorModels[0]->id, 500);
    ASSERT_EQ(world->actorModels[0]->animations.size(), 1u);
    const std::uint64_t alone = exportModels(level.scene, dir.path() / "scene", nullptr, 0);
    const std::uint64_t with =
        exportModels(level.scene, dir.path() / "world", world->actorModels.data(), world->actorModels.size());
    world.reset();
    // The models name the level's textures, which the export writes beside them.
    EXPECT_EQ(mods::exportTextures(level.scene, dir.path() / "world"), 1u);
    // The world's model adds its model file and its clip's file.
    EXPECT_EQ(with, alone + 2);
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path() / "world")) {
        if (e.path().extension() != ".gltf")
            continue;
        ++files;
        const auto v = test::validateGltf(e.path());
        EXPECT_EQ(v.errors, 0) << e.path() << "\n" << v.report;
    }
    EXPECT_EQ(static_cast<std::uint64_t>(files), with);
}

}  // namespace
}  // namespace tn
