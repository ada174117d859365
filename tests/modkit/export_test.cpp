// tovrin-modkit export, run as a child process on game folders made with the
// fixture writers: every kind, its count lines and files, checked against
// outside decoders (audioop, sox, soxi, Python's wave, ImageMagick, the glTF
// validator), and the files that cannot be written.
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "modkit/modkit_runner.h"
#include "support/aiff_writer.h"
#include "support/gltf_builder.h"
#include "support/image_tools.h"
#include "support/orl_level_writer.h"
#include "support/pcm_tools.h"
#include "support/rk_level_writer.h"
#include "support/tim_writer.h"
#include "support/tod_writer.h"
#include "support/tools.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using test::ModkitHome;
using test::runModkitProgram;
using test::shellQuote;
using Bytes = std::vector<std::uint8_t>;

// ---- Outside views of the written files --------------------------------------

// Python's wave module on a written file: the format line, the frames as raw
// bytes in `raw`, and the loop of a "smpl" chunk (start, inclusive end) when
// the file has one.
constexpr std::string_view kReadWav = R"(
import struct, sys, wave
w = wave.open(sys.argv[1], 'rb')
print(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes())
open(sys.argv[2], 'wb').write(w.readframes(w.getnframes()))
data = open(sys.argv[1], 'rb').read()
pos = 12
while pos + 8 <= len(data):
    cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
    if cid == b'smpl' and struct.unpack('<I', data[pos + 36:pos + 40])[0] >= 1:
        print(*struct.unpack('<II', data[pos + 52:pos + 60]))
    pos += 8 + size + (size & 1)
)";

struct WavView {
    std::string format;  // "channels rate width frames\n" and the loop line
    std::vector<std::int16_t> samples;
};

WavView readWav(const fs::path& scratch, const fs::path& wav) {
    const fs::path raw = scratch / "wav.raw";
    WavView v;
    v.format = test::runPython(scratch, "readwav.py", kReadWav,
                               fmt::format("{} {}", shellQuote(wav.string()), shellQuote(raw.string())));
    v.samples = test::readS16le(raw);
    return v;
}

// sox's decode of a file as interleaved signed 16-bit samples.
std::vector<std::int16_t> soxS16(const fs::path& file, const fs::path& scratch) {
    const fs::path raw = scratch / "sox.raw";
    test::runOrThrow(fmt::format("sox {} -t raw -e signed-integer -b 16 -L {}", shellQuote(file.string()),
                                 shellQuote(raw.string())));
    return test::readS16le(raw);
}

std::string soxi(const char* flag, const fs::path& file) {
    return test::runOrThrow(fmt::format("soxi {} {}", flag, shellQuote(file.string())));
}

// Every regular file below `dir`, '/'-separated and relative to it, sorted.
std::vector<std::string> filesBelow(const fs::path& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            out.push_back(e.path().lexically_relative(dir).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// ImageMagick's reading of a TIM, in the form the texture decoder gives:
// ImageMagick widens a 5-bit channel c to (c << 3) | (c >> 2) where the
// decoder keeps c << 3, and it reads the PlayStation's transparent colour
// (the word 0) as opaque black. No fixture colour is black with the
// semi-transparency bit, so black pixels are exactly the transparent ones.
std::vector<std::uint8_t> timAsDecoded(const fs::path& scratch, const Bytes& tim) {
    const fs::path file = scratch / "texture.tim";
    test::writeBytes(file, tim);
    std::vector<std::uint8_t> rgba = test::magickRgba("tim:" + file.string());
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const bool black = rgba[i] == 0 && rgba[i + 1] == 0 && rgba[i + 2] == 0;
        for (std::size_t c = 0; c < 3; ++c)
            rgba[i + c] &= 0xf8;
        rgba[i + 3] = black ? 0 : 255;
    }
    return rgba;
}

std::set<std::string> topFolders(const fs::path& dir) {
    std::set<std::string> out;
    if (fs::exists(dir))
        for (const auto& e : fs::directory_iterator(dir))
            out.insert(e.path().filename().string());
    return out;
}

// ---- Music ----------------------------------------------------------------------

// Writes a stereo .xa track; returns audioop's decode of it.
std::vector<std::int16_t> writeTrack(const fs::path& scratch, const fs::path& path, int frames) {
    fs::create_directories(path.parent_path());
    return test::writeImaAdpcmSine(path, 2, frames, scratch);
}

TEST(ModkitExportMusic, TracksBecomeStereoWavFiles) {
    test::requireTool("python3");
    test::requireTool("soxi");
    for (const bool rk : {false, true}) {
        SCOPED_TRACE(rk ? "rk" : "orl");
        ModkitHome home;
        const fs::path root = home.path() / "game";
        const fs::path track = root / "DATAS/Track";
        const auto theme = writeTrack(home.path(), track / "THEME.XA", 3000);
        const auto intro = writeTrack(home.path(), track / "intro.xa", 1000);
        // Not tracks: another extension after .xa, a hidden file, a subfolder's files.
        for (const char* other : {"intro.xa.bak", ".xa", "sub/inner.xa", "speech/english/line.xa"})
            test::writeBytes(track / other, Bytes(64, 0x17));

        const fs::path out = home.path() / "out";
        const auto run =
            runModkitProgram(home, {"export", "--game", rk ? "rk" : "orl", "--level", "unused", "--what",
                                    "music", "--out", out.string(), "--root", root.string()});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "music: 2 files\n");  // and no "written under"
        const std::string game = rk ? "rk" : "orl";
        EXPECT_EQ(filesBelow(out),
                  (std::vector<std::string>{"music/" + game + "/intro.wav", "music/" + game + "/theme.wav"}));
        const struct {
            const char* name;
            const std::vector<std::int16_t>& samples;
            int frames;
        } expected[] = {{"theme.wav", theme, 3000}, {"intro.wav", intro, 1000}};
        for (const auto& e : expected) {
            SCOPED_TRACE(e.name);
            const fs::path wav = out / "music" / game / e.name;
            EXPECT_EQ(soxi("-c", wav), "2\n");
            EXPECT_EQ(soxi("-r", wav), "44100\n");
            EXPECT_EQ(soxi("-s", wav), fmt::format("{}\n", e.frames));
            const WavView v = readWav(home.path(), wav);
            EXPECT_EQ(v.format, fmt::format("2 44100 2 {}\n", e.frames));
            EXPECT_EQ(v.samples, e.samples);
        }
    }
}

TEST(ModkitExportMusic, NoTrackFolderWritesNothing) {
    ModkitHome home;
    fs::create_directories(home.path() / "game/Datas");
    const auto run = runModkitProgram(home, {"export", "--game", "orl", "--level", "x", "--what", "music",
                                             "--out", "out", "--root", "game"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "music: 0 files\n");
    EXPECT_FALSE(fs::exists(home.path() / "out"));
}

// A track that cannot be written is named and fails the run; the others are
// still written.
TEST(ModkitExportMusic, UnwritableTracksFailTheRun) {
    test::requireTool("python3");
    ModkitHome home;
    const fs::path track = home.path() / "game/Datas/track";
    writeTrack(home.path(), track / "a.xa", 64);
    // One byte more than a WAV file can hold once decoded (4 bytes of samples
    // per byte, 36 header bytes, a 32-bit size): refused before decoding. The
    // file is sparse, so it costs no disk space.
    const fs::path longTrack = track / "long.xa";
    test::writeText(longTrack, "");
    fs::resize_file(longTrack, (0xffffffffull - 36) / 4 + 1);
    const fs::path out = home.path() / "out";
    test::writeText(out / "music/orl/a.wav/blocker", "");  // a folder where the file goes

    const auto run =
        runModkitProgram(home, {"export", "--game", "orl", "--level", "x", "--what", "music", "--out",
                                out.string(), "--root", (home.path() / "game").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "music: 0 files\n");
    // Listing order decides the order of the lines.
    std::vector<std::string> lines;
    for (const auto& e : fs::directory_iterator(track))
        lines.push_back(fmt::format("tovrin-modkit: cannot write {}\n",
                                    (out / "music/orl" / e.path().stem()).string() + ".wav"));
    EXPECT_EQ(run.err, fmt::format("{}", fmt::join(lines, "")));
    EXPECT_EQ(filesBelow(out / "music"), (std::vector<std::string>{"orl/a.wav/blocker"}));
}

TEST(ModkitExportMusic, OnlyRegularFilesAreOpened) {
    ModkitHome home;
    const fs::path track = home.path() / "game/Datas/track";
    fs::create_directories(track);
    ASSERT_EQ(::mkfifo((track / "pipe.xa").c_str(), 0644), 0);
    const auto run = runModkitProgram(home, {"export", "--game", "orl", "--level", "x", "--what", "music",
                                             "--out", "out", "--root", (home.path() / "game").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, fmt::format("tovrin-modkit: cannot open {}\n", (track / "pipe.xa").string()));
}

// ---- Levels ---------------------------------------------------------------------

// Sound banks: the effects of a level are section 3's bank, which also holds
// the level's TIMs after it.
struct BankFixture {
    Bytes bank;
    std::vector<std::string> wavNames;           // files the export writes, in bank order
    std::vector<std::vector<std::int16_t>> pcm;  // their samples, from outside decoders
    std::vector<std::string> formats;            // their wave/smpl lines
};

// Six first-game sounds: 16-bit mono with a sustain loop, 16-bit stereo, an
// empty one (no frames), 8-bit mono, one without a COMM chunk (fails to
// parse), 16-bit mono. Files 0, 1, 3 and 5; sox decodes the reference.
BankFixture orlBank(const fs::path& scratch) {
    std::vector<test::AiffLayout> specs(6);
    const auto wave = [](int n, int channels, double step) {
        std::vector<std::int16_t> s;
        for (int i = 0; i < n * channels; ++i)
            s.push_back(static_cast<std::int16_t>(std::lround(20000 * std::sin(i * step))));
        return s;
    };
    specs[0].frames = 500;
    specs[0].sampleRate = 22050;
    specs[0].sampleData = test::pcm16be(wave(500, 1, 0.05));
    specs[0].markers = {{1, 100, "a"}, {2, 400, "b"}};
    specs[0].sustainLoop = {{1, 2}};
    specs[1].channels = 2;
    specs[1].frames = 300;
    specs[1].sampleRate = 11025;
    specs[1].sampleData = test::pcm16be(wave(300, 2, 0.11));
    specs[2].frames = 0;
    specs[3].bits = 8;
    specs[3].frames = 257;
    specs[3].sampleRate = 8000;
    for (int i = 0; i < 257; ++i)
        specs[3].sampleData.push_back(
            static_cast<std::uint8_t>(static_cast<std::int8_t>(100 * std::sin(i * 0.2))));
    specs[5].frames = 64;
    specs[5].sampleRate = 44100;
    specs[5].sampleData = test::pcm16be(wave(64, 1, 0.3));

    BankFixture f;
    std::vector<Bytes> files;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (i == 4) {
            files.push_back(test::aiffForm({test::aiffChunk("SSND", Bytes(12, 0))}));
            continue;
        }
        files.push_back(test::writeAiff(specs[i]));
        if (i == 2)
            continue;
        const fs::path aiff = scratch / fmt::format("s{}.aiff", i);
        test::writeBytes(aiff, files.back());
        f.wavNames.push_back(fmt::format("{}.wav", i));
        f.pcm.push_back(soxS16(aiff, scratch));
        f.formats.push_back(
            fmt::format("{} {} 2 {}\n", specs[i].channels, specs[i].sampleRate, specs[i].frames));
    }
    f.formats[0] += "100 399\n";  // loop end is stored inclusive
    f.bank = test::aiffBank(files);
    return f;
}

// Second-game sounds hold IMA ADPCM behind a 16-bit COMM: audioop encodes a
// sine and its own decode is the reference. Mono with two markers (the loop),
// stereo, and an empty sound: files 0 and 1.
BankFixture rkBank(const fs::path& scratch) {
    BankFixture f;
    std::vector<Bytes> files;
    for (const int channels : {1, 2}) {
        const int frames = channels == 1 ? 1000 : 600;
        const fs::path data = scratch / "adpcm.bin";
        const std::vector<std::int16_t> ref = test::writeImaAdpcmSine(data, channels, frames, scratch);
        test::AiffLayout spec;
        spec.channels = static_cast<std::uint16_t>(channels);
        spec.frames = static_cast<std::uint32_t>(frames);
        spec.sampleRate = 22050;
        spec.sampleData = test::readBytes(data);
        if (channels == 1)
            spec.markers = {{1, 250, "loop"}, {2, 750, ""}};
        files.push_back(test::writeAiff(spec));
        f.wavNames.push_back(fmt::format("{}.wav", channels - 1));
        f.pcm.push_back(ref);
        f.formats.push_back(fmt::format("{} 22050 2 {}\n", channels, frames));
    }
    f.formats[0] += "250 749\n";
    test::AiffLayout empty;
    files.push_back(test::writeAiff(empty));
    f.bank = test::aiffBank(files);
    return f;
}

std::vector<test::OrlVertex> square() {
    return {{0, 0, 0, 0, false}, {100, 0, 0, 1, false}, {0, 100, 0, 2, false}, {100, 100, 0, 3, false}};
}

// A first-game level: the bank, then TIMs 5 (16-bit, 2 x 2) and 9 (4-bit,
// 4 x 2) in section 3, a second TIM listed under id 5 (the first one stays),
// the player's model with a base pose and one walking clip, one world model.
// The model export writes 3 files: the model, its clip and the world.
struct OrlFixture {
    Bytes level;
    std::vector<std::pair<int, Bytes>> tims;  // id and TIM bytes of the textures the scene keeps
};

OrlFixture orlLevel(const Bytes& bank) {
    test::OrlLevelWriter w;
    w.section3.raw(bank);
    OrlFixture f;
    const Bytes tim5 = test::writeTim(test::tim16Bit(
        2, 2, {test::timColour(31, 0, 0), test::timColour(0, 17, 0), test::timColour(3, 9, 30), 0}));
    std::vector<std::uint16_t> palette(16, test::timColour(2, 4, 8));
    palette[0] = 0;  // the transparent colour
    palette[1] = test::timColour(31, 31, 31);
    palette[2] = test::timColour(5, 10, 15);
    palette[15] = test::timColour(20, 0, 7);
    const Bytes tim9 = test::writeTim(test::tim4Bit(4, 2, {0, 1, 2, 15, 15, 2, 7, 0}, palette));
    w.texture(5, tim5);
    w.texture(9, tim9);
    w.texture(5, test::writeTim(test::tim16Bit(1, 1, {test::timColour(1, 1, 1)})));
    f.tims = {{5, tim5}, {9, tim9}};

    test::OrlPrim tri;
    tri.type = 0x34;
    tri.texture = 5;
    tri.vertices = {0, 1, 2, 0};
    test::OrlPrimitiveStream actorPrims;
    actorPrims.group({tri});
    w.asset(100, 7, test::kOrlAssetModel, w.addBlock(test::orlSingleObject(square(), actorPrims).write()));
    w.asset(101, 4, test::kOrlAssetClip,
            w.addBlock(test::TodWriter()
                           .frame()
                           .control(1, false, 0)
                           .objectNumber(1, 1)
                           .coordinate(1, std::array<std::int16_t, 3>{0, 0, 0}, std::nullopt,
                                       std::array<std::int32_t, 3>{7, 0, 0})
                           .frame()
                           .bytes()));
    test::TodWriter walk(4);
    for (std::int16_t i = 0; i < 3; ++i)
        walk.frame().coordinate(1, std::array<std::int16_t, 3>{0, static_cast<std::int16_t>(i * 256), 0},
                                std::nullopt, std::array<std::int32_t, 3>{7 + i, 0, 0});
    w.asset(103, 13, test::kOrlAssetClip, w.addBlock(walk.bytes()));

    test::OrlPrim face;
    face.type = 0x38;
    face.texture = 9;
    face.vertices = {0, 1, 2, 3};
    test::OrlPrimitiveStream worldPrims;
    worldPrims.group({face});
    test::OrlWorldChunk world;
    world.model = w.addBlock(test::orlSingleObject(square(), worldPrims).write());
    world.position = {{10, 20, 30}};
    w.world(world);
    test::OrlEntity player;
    player.type = 0x07;
    player.classByte = 1;
    player.position = {{1, 2, 3}};
    player.assets = {100, 101, 103};
    w.entity(player);
    f.level = w.write();
    return f;
}

// Packed clip packets: type 12 makes a node (object in the low byte, parent
// node + 1 in the high byte); type 13 sets angles and translation.
test::RkPackedPacket create(std::uint8_t object, std::uint8_t parentPlusOne) {
    return {0, 12, 0, {static_cast<std::uint16_t>(object | (parentPlusOne << 8))}};
}
test::RkPackedPacket place(std::uint8_t node, std::int16_t yaw, std::int16_t x) {
    return {node, 13, 0xa, {0, static_cast<std::uint16_t>(yaw), 0, static_cast<std::uint16_t>(x), 0, 0}};
}

// A second-game level: the bank and TIM 5 in section 3, an octree world, the
// player's skinned model with a base pose and one clip. 3 glTF files.
OrlFixture rkLevel(const Bytes& bank) {
    test::RkLevelWriter w;
    w.section(3).raw(bank);
    OrlFixture f;
    const Bytes tim5 = test::writeTim(test::tim16Bit(2, 2,
                                                     {test::timColour(31, 0, 0), test::timColour(0, 31, 0),
                                                      test::timColour(0, 0, 31), test::timColour(1, 2, 3)}));
    const auto tim = w.add(3, tim5);
    f.tims = {{5, tim5}};
    test::RkOctreeWriter octree;
    test::RkOctreePrim quad;
    quad.flagsA = 0x2c;
    quad.texture = 5;
    quad.index = {0, 1, 2, 3};
    octree.leaf({{0, 0, 0}, {100, 0, 0}, {0, 0, 100}, {100, 0, 100}}, {quad});
    const auto world = w.add(3, octree.write());
    test::RkActorMeshWriter mesh;
    mesh.objects.push_back({{0, 0, 0, 0}, {40, 0, 0, 1}, {0, -40, 0, 2}});
    mesh.objects.push_back({{0, 0, 0, 3}, {30, 0, 0, 4}, {0, 0, 30, 5}});
    test::RkActorPrim a;
    a.texture = 5;
    a.index = {0, 1, 2, 0};
    a.uv = {{{0, 0}, {255, 0}, {0, 255}, {0, 0}}};
    test::RkActorPrim b = a;
    b.index = {3, 4, 5, 0};
    mesh.groups[0] = {a, b};
    const auto meshRef = w.add(4, mesh.write());
    const auto base =
        w.add(6, test::writePackedTod(2, {{create(1, 0), create(2, 1), place(1, 0, 0), place(2, 0, 60)}}));
    std::vector<std::vector<test::RkPackedPacket>> frames;
    for (std::int16_t i = 0; i < 4; ++i)
        frames.push_back({place(1, static_cast<std::int16_t>(i * 128), i), place(2, 256, 60)});
    const auto walk = w.add(6, test::writePackedTod(4, frames));

    test::RkChunkWriter& s = w.stream;
    s.levelHeader(0).timList({{tim.offset, 5}});
    s.chunk(0x20, {test::rkRef(0x24, world), test::rkPosition(0, 0, 0)});
    s.plus();
    s.assetModel(13, 10, meshRef);
    s.jump();
    s.assetClip(1, 11, base);
    s.assetClip(40, 12, walk);
    s.chunk(7, {test::rkPosition(0, 0, 0), test::rkId(2), test::rkKey(10), test::rkKey(11), test::rkKey(12)});
    s.end();
    f.level = w.write();
    return f;
}

// A bank of one short mono sound.
Bytes oneSoundBank() {
    test::AiffLayout spec;
    spec.frames = 4;
    spec.sampleData = Bytes(8, 1);
    return test::aiffBank({test::writeAiff(spec)});
}

// A game folder laid out as the games lay theirs out.
fs::path installLevel(const fs::path& root, const std::string& file, const Bytes& level) {
    test::writeBytes(root / "Datas/bze" / file, level);
    return root;
}

struct LevelCase {
    bool rk;
    const char* game;
    std::string levelLower;
    int textures;
    int models;
};

std::vector<std::string> exportArgs(bool rk, const std::string& level, const std::string& what,
                                    const fs::path& out, const fs::path& root) {
    return {"export", "--game", rk ? "rk" : "orl", "--level", level,        "--what",
            what,     "--out",  out.string(),      "--root",  root.string()};
}

// --what all: the four count lines, WAVs equal to the outside decoders',
// valid glTF files, and no speech folder without a world.
TEST(ModkitExportLevel, AllOfBothGames) {
    test::requireTool("python3");
    test::requireTool("sox");
    for (const bool rk : {false, true}) {
        SCOPED_TRACE(rk ? "rk" : "orl");
        ModkitHome home;
        const BankFixture bank = rk ? rkBank(home.path()) : orlBank(home.path());
        const OrlFixture level = rk ? rkLevel(bank.bank) : orlLevel(bank.bank);
        // The level name is given in another case than the file has.
        const fs::path root = installLevel(home.path() / "game", rk ? "R1A.bze" : "L01A.bze", level.level);
        const std::string name = rk ? "r1A" : "l01A";
        const std::string game = rk ? "rk" : "orl";
        const std::string lower = rk ? "r1a" : "l01a";
        const fs::path out = home.path() / "out";
        const auto run = runModkitProgram(home, exportArgs(rk, name, "all", out, root));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, fmt::format("textures: {} files\nmodels + animations: 3 files\nsounds: {} files\n"
                                       "written under {}\n",
                                       level.tims.size(), bank.wavNames.size(), out.string()));

        std::vector<std::string> sounds;
        for (const std::string& n : bank.wavNames)
            sounds.push_back(fmt::format("sounds/{}/{}/{}", game, lower, n));
        std::vector<std::string> written;
        for (const std::string& f : filesBelow(out))
            if (f.starts_with("sounds/"))
                written.push_back(f);
        EXPECT_EQ(written, sounds);
        for (std::size_t i = 0; i < bank.wavNames.size(); ++i) {
            SCOPED_TRACE(sounds[i]);
            const WavView v = readWav(home.path(), out / sounds[i]);
            EXPECT_EQ(v.format, bank.formats[i]);
            EXPECT_EQ(v.samples, bank.pcm[i]);
        }

        for (const auto& [id, tim] : level.tims) {
            const fs::path png = out / "textures" / game / lower / fmt::format("{}.png", id);
            SCOPED_TRACE(png.string());
            EXPECT_EQ(test::magickRgba(png), timAsDecoded(home.path(), tim));
        }

        int gltfFiles = 0;
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            if (e.path().extension() != ".gltf")
                continue;
            ++gltfFiles;
            const auto v = test::validateGltf(e.path());
            EXPECT_EQ(v.errors, 0) << e.path() << "\n" << v.report;
        }
        EXPECT_EQ(gltfFiles, 3);
        EXPECT_TRUE(fs::is_regular_file(out / "models" / game / lower / "world.gltf"));
        EXPECT_TRUE(fs::is_regular_file(out / "models" / game / (lower + "-ids.txt")));
    }
}

// Each kind writes only its own folders and prints only its lines.
TEST(ModkitExportLevel, EachKindWritesItsOwnFiles) {
    ModkitHome home;
    const OrlFixture level = orlLevel(oneSoundBank());
    const fs::path root = installLevel(home.path() / "game", "L01A.bze", level.level);
    const struct {
        const char* what;
        std::string lines;
        std::set<std::string> folders;
    } cases[] = {
        {"textures", "textures: 2 files\n", {"textures"}},
        {"models", "textures: 2 files\nmodels + animations: 3 files\n", {"textures", "models", "animations"}},
        {"sounds", "sounds: 1 files\n", {"sounds"}},
        {"all",
         "textures: 2 files\nmodels + animations: 3 files\nsounds: 1 files\n",
         {"textures", "models", "animations", "sounds"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = home.path() / c.what;
        const auto run = runModkitProgram(home, exportArgs(false, "L01A", c.what, out, root));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, c.lines + "written under " + out.string() + "\n");
        EXPECT_EQ(topFolders(out), c.folders);
    }
}

// The output folder as given (relative here) in the last line; without a
// world no speech folder appears.
TEST(ModkitExportLevel, RelativeOutputFolder) {
    ModkitHome home;
    const OrlFixture level = orlLevel(oneSoundBank());
    installLevel(home.path() / "game", "L01A.bze", level.level);
    const auto run = runModkitProgram(home, exportArgs(false, "L01A", "sounds", "exports/./x", "game"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "sounds: 1 files\nwritten under exports/./x\n");
    EXPECT_EQ(filesBelow(home.path() / "exports/x"), (std::vector<std::string>{"sounds/orl/l01a/0.wav"}));
}

TEST(ModkitExportLevel, LevelsThatCannotBeExported) {
    ModkitHome home;
    const fs::path root = home.path() / "game";
    test::OrlLevelWriter noBank;
    noBank.withSection3 = false;
    installLevel(root, "L01A.bze", orlLevel({}).level);
    installLevel(root, "NOSND.bze", noBank.write());
    test::writeBytes(root / "Datas/bze/BAD.bze", Bytes(100, 0));
    const fs::path out = home.path() / "out";
    const struct {
        bool rk;
        const char* level;
        const char* what;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        // The builder of the requested game refuses the other game's level.
        {true, "L01A", "all", 1, "", "tovrin-modkit: buildRkScene: not a Rakhavel BZE\n"},
        {false, "BAD", "all", 1, "", "tovrin-modkit: bze: file is 100 bytes, header needs 2048\n"},
        // Without section 3 and without a world there is nothing to write.
        {false, "nosnd", "sounds", 0, "sounds: 0 files\nwritten under " + out.string() + "\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const auto run = runModkitProgram(home, exportArgs(c.rk, c.level, c.what, out, root));
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_FALSE(fs::exists(out / "sounds"));
}

// Files that cannot be written are named on standard error and fail the
// run; the count lines stay as they are and the other files are written.
TEST(ModkitExportLevel, UnwritableFilesFailTheRun) {
    test::requireTool("sox");
    ModkitHome home;
    const BankFixture bank = orlBank(home.path());
    const fs::path root = installLevel(home.path() / "game", "L01A.bze", orlLevel(bank.bank).level);
    const fs::path out = home.path() / "out";
    // Files where the texture, model and sound folders go; the animation
    // folder stays free.
    for (const char* blocked : {"textures/orl/l01a", "models/orl", "sounds/orl/l01a"})
        test::writeText(out / blocked, "a file where a folder goes");
    const auto run = runModkitProgram(home, exportArgs(false, "L01A", "all", out, root));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "textures: 0 files\nmodels + animations: 1 files\nsounds: 0 files\nwritten under " +
                           out.string() + "\n");
    std::string err;
    for (const char* f : {"textures/orl/l01a/5.png", "textures/orl/l01a/9.png", "models/orl/lepo.gltf",
                          "models/orl/l01a/world.gltf", "models/orl/l01a-ids.txt", "sounds/orl/l01a/0.wav",
                          "sounds/orl/l01a/1.wav", "sounds/orl/l01a/3.wav", "sounds/orl/l01a/5.wav"})
        err += fmt::format("tovrin-modkit: cannot write {}/{}\n", out.string(), f);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(filesBelow(out / "animations"), (std::vector<std::string>{"orl/lepo/13.gltf"}));
}

// A folder that the user linked inside the output folder is the user's
// choice: every kind of file is written through it alike, and the link stays.
TEST(ModkitExportLevel, LinkedOutputFoldersAreWrittenThrough) {
    test::requireTool("python3");
    const struct {
        const char* what;
        const char* linked;  // below the output folder
        std::string lines;
        std::vector<std::string> files;  // below the link's target
    } cases[] = {
        {"textures", "textures", "textures: 2 files\n", {"orl/l01a/5.png", "orl/l01a/9.png"}},
        {"textures", "textures/orl", "textures: 2 files\n", {"l01a/5.png", "l01a/9.png"}},
        {"sounds", "sounds", "sounds: 1 files\n", {"orl/l01a/0.wav"}},
        {"sounds", "sounds/orl/l01a", "sounds: 1 files\n", {"0.wav"}},
        {"music", "music", "music: 1 files\n", {"orl/theme.wav"}},
        {"models",
         "models",
         "textures: 2 files\nmodels + animations: 3 files\n",
         {"orl/l01a-ids.txt", "orl/l01a/world.gltf", "orl/lepo.gltf"}},
        {"models", "animations", "textures: 2 files\nmodels + animations: 3 files\n", {"orl/lepo/13.gltf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} through {}", c.what, c.linked));
        ModkitHome home;
        const fs::path root = installLevel(home.path() / "game", "L01A.bze", orlLevel(oneSoundBank()).level);
        writeTrack(home.path(), root / "Datas/track/THEME.XA", 100);
        const fs::path out = home.path() / "out";
        const fs::path elsewhere = home.path() / "elsewhere";
        fs::create_directories(elsewhere);
        fs::create_directories((out / c.linked).parent_path());
        fs::create_directory_symlink(elsewhere, out / c.linked);

        const auto run = runModkitProgram(home, exportArgs(false, "L01A", c.what, out, root));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        const std::string last = std::string(c.what) == "music" ? "" : "written under " + out.string() + "\n";
        EXPECT_EQ(run.out, c.lines + last);
        EXPECT_EQ(filesBelow(elsewhere), c.files);
        EXPECT_TRUE(fs::is_symlink(out / c.linked));
    }
}

}  // namespace
}  // namespace tn
