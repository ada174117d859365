// Model swaps, model files, animation files and aliases applied to one actor
// model from real mod folders, in their order and precedence, with every
// message; the clip conversions (packed clips baked to plain ones, frame
// records merged, a model copied under its own clip ids) against clips worked
// out by hand.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "gltf/level_export.h"
#include "gltf/model_keys.h"
#include "mods/mod_set.h"
#include "mods/model_swaps.h"
#include "support/actor_model_builder.h"
#include "support/export_scene_builder.h"
#include "support/tod_writer.h"
#include "support/tools.h"

namespace tn::mods {
namespace {

namespace fs = std::filesystem;
using test::TodWriter;

TodPacket packet(std::uint16_t objectId, std::uint8_t type, std::uint8_t flags,
                 std::array<std::int32_t, 9> v) {
    TodPacket p;
    p.objectId = objectId;
    p.type = type;
    p.flags = flags;
    p.values = v;
    return p;
}

bool samePackets(const std::vector<TodPacket>& a, const std::vector<TodPacket>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TodPacket& x, const TodPacket& y) {
        return x.objectId == y.objectId && x.type == y.type && x.flags == y.flags && x.values == y.values;
    });
}

std::vector<std::uint16_t> clipIds(const ActorModel& m) {
    std::vector<std::uint16_t> out;
    for (const Animation& a : m.animations)
        out.push_back(a.id);
    return out;
}

std::vector<std::string> meshNames(const ActorModel& m) {
    std::vector<std::string> out;
    for (const ActorModelMesh& mesh : m.meshes)
        out.push_back(mesh.name);
    return out;
}

// A clip of `frames` frames: per frame one coordinate packet of object 1 with
// translation x = base + f, and a frame record whose first value is box + f.
Tod boxedClip(int frames, int base, int box, std::uint16_t resolution = 2) {
    TodWriter w(resolution);
    for (int f = 0; f < frames; ++f) {
        w.frame();
        w.coordinate(1, std::nullopt, std::nullopt, std::array<std::int32_t, 3>{base + f, 0, 0});
        w.box(0, {static_cast<std::int16_t>(box + f), 0, 0, 0, 0, 0}, 0);
    }
    return w.tod();
}

TEST(MergeFrameRecords, TakesTheOtherClipsRecordsFrameByFrame) {
    Tod clip = boxedClip(10, 100, 50);
    const Tod other = boxedClip(4, 900, 7);
    mergeFrameRecords(clip, other);
    EXPECT_FALSE(clip.packed);
    ASSERT_EQ(clip.frameCount(), 10u);
    for (std::size_t f = 0; f < 10; ++f) {
        SCOPED_TRACE(f);
        const std::size_t first = clip.frameStarts[f], last = clip.frameStarts[f + 1];
        ASSERT_EQ(last - first, f < 4 ? 2u : 1u);
        EXPECT_EQ(clip.packets[first].type, kTodCoordinate);
        EXPECT_EQ(clip.packets[first].values[6], static_cast<std::int32_t>(100 + f));
        if (f < 4) {
            EXPECT_EQ(clip.packets[first + 1].type, kTodBox);
            EXPECT_EQ(clip.packets[first + 1].values[0], static_cast<std::int32_t>(7 + f));
        }
    }
}

TEST(BakePackedClip, FullCoordinatesObjectChangesAndChangedRecords) {
    test::ChainModelOptions o;
    o.nodes = 2;
    const ActorModel model = test::makeChainModel(o);  // node 1 at (100, 0, 0) under node 0

    test::PackedTodBuilder b(6);
    b.frame().packet(1, 1, 0x2, {10, 20, 30}).packet(0, kTodBox, 0, {1, 2, 3, 0xfffe, 5, 6, 7});
    // Translation deltas (5, -3, 1) as bytes; a record delta of zeros that
    // only changes the seventh value.
    b.frame().packet(2, 11, 0x8, {0xfd05, 0x0001}).packet(0, kTodBox, 0x1, {0, 0, 0, 99});
    // Node 0 collapsed (its scale becomes 0) and given object 2 (index 1).
    b.frame().packet(1, 12, 0xb, {0x0002});
    b.frame().packet(0, kTodBox, 0, {9, 2, 3, 0xfffe, 5, 6, 7});
    const Tod baked = bakePackedClip(model, b.tod());

    EXPECT_FALSE(baked.packed);
    EXPECT_EQ(baked.resolution, 6);
    EXPECT_EQ(baked.frameStarts, (std::vector<std::uint32_t>{0, 3, 5, 8, 11}));
    const auto node0 = packet(1, kTodCoordinate, 14, {10, 20, 30, 4096, 4096, 4096, 0, 0, 0});
    const auto node1a = packet(2, kTodCoordinate, 14, {0, 0, 0, 4096, 4096, 4096, 100, 0, 0});
    const auto node1b = packet(2, kTodCoordinate, 14, {0, 0, 0, 4096, 4096, 4096, 105, -3, 1});
    const auto node0c = packet(1, kTodCoordinate, 14, {10, 20, 30, 0, 0, 0, 0, 0, 0});
    const std::vector<TodPacket> want = {node0,
                                         node1a,
                                         packet(0, kTodBox, 0, {1, 2, 3, -2, 5, 6, 7, 0, 0}),
                                         node0,
                                         node1b,
                                         packet(1, kTodObjectId, 0, {2, 0, 0, 0, 0, 0, 0, 0, 0}),
                                         node0c,
                                         node1b,
                                         node0c,
                                         node1b,
                                         packet(0, kTodBox, 0, {9, 2, 3, -2, 5, 6, 7, 0, 0})};
    EXPECT_TRUE(samePackets(baked.packets, want));
}

TEST(BakePackedClip, WithoutBasePoseFramesOnlyRecordsRemain) {
    ActorModel model;
    test::PackedTodBuilder b(2);
    b.frame().packet(1, 1, 0x2, {10, 20, 30}).packet(0, kTodBox, 0, {1, 2, 3, 4, 5, 6, 7});
    b.frame().packet(1, 1, 0x2, {11, 20, 30});
    const Tod baked = bakePackedClip(model, b.tod());
    EXPECT_EQ(baked.frameStarts, (std::vector<std::uint32_t>{0, 1, 1}));
    EXPECT_TRUE(samePackets(baked.packets, {packet(0, kTodBox, 0, {1, 2, 3, 4, 5, 6, 7, 0, 0})}));
    EXPECT_EQ(bakePackedClip(model, Tod{}).frameCount(), 0u);
}

TEST(CopyModel, SourceMotionUnderTheDestinationsIdsAndRecords) {
    test::ChainModelOptions o;
    ActorModel source = test::makeChainModel(o);
    source.id = 50;
    source.animations = {{1, boxedClip(3, 100, 10)}, {2, boxedClip(2, 200, 20)}};
    ActorModel destination = test::makeChainModel({.nodes = 1});
    destination.id = 60;
    destination.basePoseId = 61;
    destination.animations = {{1, boxedClip(3, 300, 30)}, {7, boxedClip(2, 700, 70)}};

    copyModel(destination, source);
    EXPECT_EQ(destination.id, 60);
    EXPECT_EQ(destination.basePoseId, 61);
    EXPECT_EQ(destination.objects.size(), 3u);
    EXPECT_EQ(destination.meshes.size(), 3u);
    EXPECT_EQ(destination.pointSlots, source.pointSlots);
    ASSERT_EQ(clipIds(destination), (std::vector<std::uint16_t>{1, 2, 7}));
    // Per clip: the translation of each frame (motion) and the first record value.
    const auto summary = [](const Tod& t) {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (std::size_t f = 0; f < t.frameCount(); ++f) {
            std::int32_t motion = -1, record = -1;
            for (std::size_t k = t.frameStarts[f]; k < t.frameStarts[f + 1]; ++k)
                (t.packets[k].type == kTodBox ? record : motion) =
                    t.packets[k].type == kTodBox ? t.packets[k].values[0] : t.packets[k].values[6];
            out.emplace_back(motion, record);
        }
        return out;
    };
    using S = std::vector<std::pair<std::int32_t, std::int32_t>>;
    EXPECT_EQ(summary(destination.animations[0].tod), (S{{100, 30}, {101, 31}, {102, 32}}));
    EXPECT_EQ(summary(destination.animations[1].tod), (S{{200, 20}, {201, 21}}));
    EXPECT_EQ(summary(destination.animations[2].tod), (S{{100, 70}, {101, 71}, {102, -1}}));

    // A source without clips drops the destination's.
    ActorModel empty = test::makeChainModel({.nodes = 1});
    empty.animations.clear();
    copyModel(destination, empty);
    EXPECT_TRUE(destination.animations.empty());
}

TEST(ClipIdOfKey, LeadingDigitsOfTheLastSegment) {
    const std::pair<const char*, std::int32_t> cases[] = {{"animations/orl/lepo/5_walk", 5},
                                                          {"animations/orl/lepo/007", 7},
                                                          {"animations/orl/lepo/65535", 65535},
                                                          {"animations/orl/lepo/65536", -1},
                                                          {"animations/orl/lepo/walk5", -1},
                                                          {"animations/orl/l01a/12/", -1},
                                                          {"animations/orl/lepo/99999999999999999999", -1}};
    for (const auto& [key, want] : cases)
        EXPECT_EQ(clipIdOfKey(key), want) << key;
}

class ModelSwapsTest : public ::testing::Test {
  protected:
    test::IsolatedHome home;
    fs::path root = home.home() / "mods";
    fs::path exported = home.home() / "export";
    Scene scene = test::makeExportScene(GameId::orl, "L01A");

    void SetUp() override { exportModels(scene, exported, nullptr, 0); }

    fs::path mod(const std::string& name, const std::string& text = "{}") {
        test::writeText(root / name / "mod.json", text);
        return root / name;
    }
    // Copies an exported file (path below the export folder) into a mod.
    void put(const std::string& name, const std::string& from, const std::string& to) {
        fs::create_directories((root / name / to).parent_path());
        fs::copy_file(exported / from, root / name / to, fs::copy_options::overwrite_existing);
    }
    ModSet load(std::vector<std::string> order) { return loadModSet(root, order); }

    std::vector<std::string> apply(const ModSet& set, std::size_t index) {
        std::vector<std::string> messages;
        ActorModel& m = scene.actorModels[index];
        applyModelSwaps(&scene, scene, m, modelKeys(scene, index),
                        m.animations.empty() ? 0 : m.animations[0].id, set, messages);
        return messages;
    }
    std::string lepoFile() const {
        // The player's model file carries the name of its second key.
        return "models/orl/" + modelKeys(scene, 3)[1] + ".gltf";
    }
};

TEST_F(ModelSwapsTest, SwapCopiesASceneModelUnderTheModelsOwnIdsAndRecords) {
    for (const char* value : {"l01a/10", "orl:l01a/10"}) {
        SCOPED_TRACE(value);
        scene = test::makeExportScene(GameId::orl, "L01A");
        fs::remove_all(root);
        mod("swapper", std::string(R"({"swap": {"orl:lepo": ")") + value + "\"}}");
        const ModSet set = load({"swapper"});
        EXPECT_EQ(apply(set, 3),
                  std::vector<std::string>{std::string("mods: swapper swapped orl:lepo -> ") + value});
        const ActorModel& m = scene.actorModels[3];
        EXPECT_EQ(m.id, 13);
        EXPECT_EQ(m.objects.size(), scene.actorModels[0].objects.size());
        EXPECT_EQ(m.meshes.size(), scene.actorModels[0].meshes.size());
        // Model 0's clips 3, 7, 9, then Lepo's own clip 2 playing clip 3.
        EXPECT_EQ(clipIds(m), (std::vector<std::uint16_t>{3, 7, 9, 2}));
        EXPECT_EQ(m.animations[3].tod.frameCount(), scene.actorModels[0].animations[0].tod.frameCount());
        EXPECT_TRUE(set.logged.contains(std::string("swap/orl:lepo/") + value));
    }
}

TEST_F(ModelSwapsTest, SwapKeysOfAnotherGameOrModelDoNothing) {
    mod("swapper", R"({"swap": {"rk:lepo": "l01a/10", "orl:vork": "l01a/10", "orl:l01a/12": "l01a/10"}})");
    const ModSet set = load({"swapper"});
    const std::vector<std::uint16_t> before = clipIds(scene.actorModels[3]);
    EXPECT_TRUE(apply(set, 3).empty());
    EXPECT_EQ(clipIds(scene.actorModels[3]), before);
    // The same swap in a second-game level is for the other game.
    scene = test::makeExportScene(GameId::rk, "R01");
    mod("other", R"({"swap": {"orl:lepo": "r01/10"}})");
    EXPECT_TRUE(apply(load({"other"}), 3).empty());
}

TEST_F(ModelSwapsTest, SwapTargetsFoundNowhereAndModelFiles) {
    // A value written as a path names neither a model nor a file key; the
    // model's own key without a file names only itself.
    mod("a", R"({"swap": {"orl:lepo": "models/orl/x.gltf"}})");
    mod("b", R"({"swap": {"orl:lepo": "lepo"}})");
    mod("c", R"({"swap": {"orl:lepo": "hat"}})");
    put("c", lepoFile(), "models/orl/hat.gltf");
    mod("d", R"({"swap": {"orl:lepo": "broken"}})");
    test::writeText(root / "d/models/orl/broken.gltf", "{");
    const ModSet set = load({"a", "b", "c", "d"});
    const std::vector<std::string> messages = apply(set, 3);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0],
              "mods: a: swap target 'models/orl/x.gltf' is neither a model of L01A nor "
              "models/orl/models/orl/x.gltf.gltf");
    EXPECT_EQ(messages[1], "mods: b: swap target 'lepo' is neither a model of L01A nor models/orl/lepo.gltf");
    EXPECT_EQ(messages[2], "mods: c swapped orl:lepo -> model hat");
    EXPECT_EQ(messages[3].rfind("mods: " + (root / "d/models/orl/broken.gltf").string() +
                                    ": [json.exception.parse_error.101]",
                                0),
              0u)
        << messages[3];
    // The imported file renamed the meshes after the swap target.
    for (const ActorModelMesh& mesh : scene.actorModels[3].meshes)
        EXPECT_EQ(mesh.name.rfind("mod/hat/object", 0), 0u) << mesh.name;
    for (const char* key : {"swap/orl:lepo/models/orl/x.gltf", "swap/orl:lepo/lepo", "swap/orl:lepo/hat",
                            "swap/orl:lepo/broken"})
        EXPECT_TRUE(set.logged.contains(key)) << key;
}

TEST_F(ModelSwapsTest, ModelFileComesAfterTheSwapsAndOnlyTheFirstKeyCounts) {
    // Swap to model 0, then the level-id file of Lepo's model (a copy of its
    // own export) replaces the geometry again; the content-id file is never
    // read (it is broken, and no message names it).
    mod("swap", R"({"swap": {"orl:lepo": "l01a/10"}})");
    mod("files");
    put("files", lepoFile(), "models/orl/l01a/13.gltf");
    test::writeText(root / "files/models/orl" / (modelKeys(scene, 3)[2] + ".gltf"), "{");
    const ModSet set = load({"swap", "files"});
    const std::vector<std::string> messages = apply(set, 3);
    EXPECT_EQ(messages, std::vector<std::string>{"mods: swap swapped orl:lepo -> l01a/10"});
    // Objects 0 and 1 (those of Lepo's file) are replaced; object 2 of model
    // 0's geometry keeps its mesh.
    EXPECT_EQ(meshNames(scene.actorModels[3]),
              (std::vector<std::string>{"object2", "mod/l01a/13/object0", "mod/l01a/13/object1"}));
    EXPECT_TRUE(set.logged.contains("models/orl/l01a/13"));

    // A failing model file gives its message and is not logged.
    scene = test::makeExportScene(GameId::orl, "L01A");
    fs::remove_all(root);
    mod("bad");
    test::writeText(root / "bad/models/orl/lepo.glb", "glTF but not really");
    const ModSet bad = load({"bad"});
    const std::vector<std::string> m2 = apply(bad, 3);
    ASSERT_EQ(m2.size(), 1u);
    EXPECT_EQ(m2[0].rfind("mods: " + (root / "bad/models/orl/lepo.glb").string() + ": ", 0), 0u) << m2[0];
    EXPECT_FALSE(bad.logged.contains("models/orl/lepo"));
}

// What the model import throws reaches the messages with its own text: the
// JSON library's error for a missing member, "stoi" for numbers past int.
TEST_F(ModelSwapsTest, ImportFaultsKeepTheirOwnTextInTheMessages) {
    using nlohmann::json;
    const struct {
        const char* what;
        void (*change)(json&);
        std::string tail;
    } cases[] = {
        {"no POSITION", [](json& d) { d["meshes"][0]["primitives"][0]["attributes"].erase("POSITION"); },
         "[json.exception.out_of_range.403] key 'POSITION' not found"},
        {"object number past int", [](json& d) { d["meshes"][0]["name"] = "object99999999999"; }, "stoi"},
        {"material number past int",
         [](json& d) {
             for (json& m : d["materials"])
                 m = {{"name", "m2147483648_tex1"}};
         },
         "stoi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scene = test::makeExportScene(GameId::orl, "L01A");
        fs::remove_all(root);
        mod("swapper", R"({"swap": {"orl:lepo": "x"}})");
        const fs::path file = root / "swapper/models/orl/x.gltf";
        put("swapper", lepoFile(), "models/orl/x.gltf");
        json doc = json::parse(test::readText(file));
        c.change(doc);
        test::writeText(file, doc.dump());
        const std::vector<std::string> before = meshNames(scene.actorModels[3]);
        EXPECT_EQ(apply(load({"swapper"}), 3),
                  std::vector<std::string>{"mods: " + file.string() + ": " + c.tail});
        EXPECT_EQ(meshNames(scene.actorModels[3]), before);
    }
}

TEST_F(ModelSwapsTest, AnimationFilesFirstFilePerClipWins) {
    // Lepo's model has clip 2 (resolution 2, 9 frames). Files, in precedence:
    //   level id l01a/13: 5.gltf broken (blocks clip 5 for the other keys)
    //   lepo: 5_walk.gltf (never read), 9.gltf (a new clip 9), 2.gltf with no
    //         animation, walk5.gltf and 65536.gltf (no clip id)
    mod("anims");
    const std::string lepoAnim = "animations/orl/" + modelKeys(scene, 3)[1] + "/2.gltf";
    test::writeText(root / "anims/animations/orl/l01a/13/5.gltf", "{");
    put("anims", lepoAnim, "animations/orl/lepo/5_walk.gltf");
    put("anims", lepoAnim, "animations/orl/lepo/9.gltf");
    put("anims", lepoAnim, "animations/orl/lepo/walk5.gltf");
    put("anims", lepoAnim, "animations/orl/lepo/65536.gltf");
    test::writeText(root / "anims/animations/orl/lepo/2.gltf", R"({"asset": {"version": "2.0"}})");
    const ModSet set = load({"anims"});
    const Tod clip2 = scene.actorModels[3].animations[0].tod;
    const std::vector<std::string> messages = apply(set, 3);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("mods: " + (root / "anims/animations/orl/l01a/13/5.gltf").string() +
                                    ": [json.exception.parse_error.101]",
                                0),
              0u)
        << messages[0];
    EXPECT_EQ(messages[1],
              "mods: " + (root / "anims/animations/orl/lepo/2.gltf").string() + ": no animation in the file");
    const ActorModel& m = scene.actorModels[3];
    EXPECT_EQ(clipIds(m), (std::vector<std::uint16_t>{2, 9}));
    EXPECT_TRUE(samePackets(m.animations[0].tod.packets, clip2.packets));  // the failed file changed nothing
    EXPECT_EQ(m.animations[1].tod.frameCount(), clip2.frameCount());
    EXPECT_TRUE(set.logged.contains("animations/orl/lepo/9"));
    EXPECT_FALSE(set.logged.contains("animations/orl/lepo/5_walk"));
    EXPECT_FALSE(set.logged.contains("animations/orl/lepo/2"));
}

TEST_F(ModelSwapsTest, AnimationFileOverAPackedClipStoresAPlainClip) {
    ActorModel& model = scene.actorModels[3];
    test::PackedTodBuilder b(2);
    for (int f = 0; f < 3; ++f)
        b.frame()
            .packet(1, 1, 0x2, {static_cast<std::uint16_t>(f * 100), 0, 0})
            .packet(0, kTodBox, 0, {1, 2, 3, 4, 5, 6, 7});
    model.animations[0].tod = b.tod();  // clip 2, packed
    mod("anims");
    put("anims", "animations/orl/" + modelKeys(scene, 3)[1] + "/2.gltf", "animations/orl/lepo/2.gltf");
    const ModSet set = load({"anims"});
    EXPECT_TRUE(apply(set, 3).empty());
    const Tod& t = model.animations[0].tod;
    EXPECT_FALSE(t.packed);
    // The exported file drives both parts, so every node packet of the baked
    // clip is replaced; the frame record of the first frame stays.
    ASSERT_GE(t.frameCount(), 3u);
    bool record = false;
    for (std::size_t k = t.frameStarts[0]; k < t.frameStarts[1]; ++k)
        record = record || (t.packets[k].type == kTodBox && t.packets[k].values[6] == 7);
    EXPECT_TRUE(record);
}

TEST_F(ModelSwapsTest, AliasesCopyClipsAfterTheFiles) {
    // Clip 9 comes from a file, clip 40 copies it; clip 41 names a missing clip.
    mod("files");
    put("files", "animations/orl/" + modelKeys(scene, 3)[1] + "/2.gltf", "animations/orl/lepo/9.gltf");
    mod("alias", R"({"anims": {"orl:lepo:40": 9, "orl:lepo:41": 12, "rk:lepo:42": 2, "orl:lepo:x": 2,
                              "orl:l01a/13:2": 9}})");
    const ModSet set = load({"files", "alias"});
    const std::vector<std::string> messages = apply(set, 3);
    EXPECT_EQ(messages, std::vector<std::string>{"mods: alias: anim alias orl:lepo:41 -> 12: no clip 12"});
    const ActorModel& m = scene.actorModels[3];
    ASSERT_EQ(clipIds(m), (std::vector<std::uint16_t>{2, 9, 40}));
    EXPECT_TRUE(samePackets(m.animations[2].tod.packets, m.animations[1].tod.packets));
    EXPECT_TRUE(samePackets(m.animations[0].tod.packets, m.animations[1].tod.packets));  // 2 <- 9 in place
    EXPECT_TRUE(set.logged.contains("anims/orl:lepo:40"));
    EXPECT_TRUE(set.logged.contains("anims/orl:l01a/13:2"));
    EXPECT_FALSE(set.logged.contains("anims/orl:lepo:41"));
}

TEST_F(ModelSwapsTest, ApplyToAWorldModelUsesTheActiveSetAndStandardError) {
    ActorModel model = scene.actorModels[3];
    const std::vector<std::uint16_t> before = clipIds(model);
    // No active mods: nothing changes, nothing is written.
    ModSet{}.activate();
    testing::internal::CaptureStderr();
    applyModsToModel(scene, model);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(clipIds(model), before);

    // A world's model is named by its level id and content id only: the
    // player-name alias does not reach it, the level-id one does.
    mod("alias", R"({"anims": {"orl:lepo:40": 2, "orl:l01a/13:41": 2, "orl:l01a/13:42": 77}})");
    load({"alias"}).activate();
    testing::internal::CaptureStderr();
    applyModsToModel(scene, model);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tovrin: mods: alias: anim alias orl:l01a/13:42 -> 77: no clip 77\n");
    EXPECT_EQ(clipIds(model), (std::vector<std::uint16_t>{2, 41}));

    // A message that cannot be written is an I/O error, not silence.
    ActorModel again = scene.actorModels[3];
    EXPECT_EXIT(
        {
            if (!std::freopen("/dev/full", "w", stderr))
                std::_Exit(2);
            try {
                applyModsToModel(scene, again);
            } catch (const std::system_error& e) {
                std::_Exit(e.code() == std::errc::io_error ? 7 : 3);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(7), "");
    ModSet{}.activate();
}

}  // namespace
}  // namespace tn::mods
