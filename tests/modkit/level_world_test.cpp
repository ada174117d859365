// The export's world seam for the first game: banks come from the level's
// world (effects and speech), the container's section 3 only when no world
// can be built.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "modkit/export_command.h"
#include "modkit/level_world.h"
#include "support/aiff_writer.h"
#include "support/error_text.h"
#include "support/heightfield_writer.h"
#include "support/orl_level_writer.h"
#include "support/pcm_tools.h"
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
modkit::LoadedLevel worldLevel(bool withGround) {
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
    modkit::LoadedLevel level;
    level.bze = w.parse();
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

}  // namespace
}  // namespace tn
