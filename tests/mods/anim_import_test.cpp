// Animation import: small built documents pin the timing, sampling, base-clip
// and angle rules with values worked out by hand; hostile documents (non-finite
// or huge times, short accessors, zero quaternions) are refused or tamed; and
// clips that the model export wrote come back with the motion they had, also
// after an outside tool has resampled the file, as do the public samples with
// their nodes renamed as parts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gltf/gltf.h"
#include "gltf/level_export.h"
#include "gltf/model_export.h"
#include "gltf/model_keys.h"
#include "mods/anim_import.h"
#include "support/export_scene_builder.h"
#include "support/gltf_builder.h"
#include "support/tod_writer.h"
#include "support/tools.h"

namespace tn::mods {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::kFloat;

// A document of named nodes and animations whose channels are given as key
// times and values.
struct AnimDoc {
    // The builder holds both the JSON document and its binary data; tests edit b.doc directly to
    // plant members that channel() would never write, such as a malformed target or an accessor
    // with only a count.
    test::GltfBuilder b;

    // Nodes are added in the given order, so node index i is the node named nodeNames[i], and
    // channel() refers to nodes by that index; the animations array starts empty so channel() can
    // append to it.
    explicit AnimDoc(const std::vector<std::string>& nodeNames) {
        b.doc["nodes"] = json::array();
        for (const std::string& n : nodeNames)
            b.doc["nodes"].push_back({{"name", n}});
        b.doc["animations"] = json::array();
    }

    // Returns the index of the accessor it adds. For no values it adds a float accessor of count 0
    // with no data at all, so b.bin stays empty; otherwise the count is values.size() / components
    // in integer division, so 12 floats as VEC3 give 4 elements.
    int accessor(const std::vector<float>& values, const char* type, int components) {
        if (values.empty()) {
            b.doc["accessors"].push_back({{"componentType", kFloat}, {"count", 0}, {"type", type}});
            return static_cast<int>(b.doc["accessors"].size()) - 1;
        }
        return b.accessor(b.floats(values), kFloat, type,
                          values.size() / static_cast<std::size_t>(components));
    }

    // Adds a channel (and its sampler) to animation `animation`, creating it.
    void channel(std::size_t animation, int node, const std::string& path, const std::vector<float>& times,
                 const std::vector<float>& values, const char* type = nullptr,
                 const std::string& interpolation = "LINEAR") {
        // Grows the array up to index `animation`, creating any animations before it empty;
        // channel(1, ...) on an empty array creates animations 0 and 1.
        while (b.doc["animations"].size() <= animation)
            b.doc["animations"].push_back({{"channels", json::array()}, {"samplers", json::array()}});
        // With no type given, rotation gets VEC4 and every other path VEC3; callers pass "SCALAR"
        // themselves for weights.
        if (!type)
            type = path == "rotation" ? "VEC4" : "VEC3";
        // VEC4 gives 4 components, VEC3 gives 3, and any other type gives 1; only the element
        // count of the value accessor depends on this.
        const int components = std::string(type) == "VEC4" ? 4 : std::string(type) == "VEC3" ? 3 : 1;
        // Each channel gets its own time and value accessors, even when its times repeat those of
        // another channel.
        const int input = accessor(times, "SCALAR", 1);
        const int output = accessor(values, type, components);
        json& a = b.doc["animations"][animation];
        // The channel names its sampler by the sampler count minus one, so each channel is paired
        // with the sampler pushed just before it, however many channels the animation already has.
        a["samplers"].push_back({{"input", input}, {"output", output}, {"interpolation", interpolation}});
        a["channels"].push_back(
            {{"sampler", a["samplers"].size() - 1}, {"target", {{"node", node}, {"path", path}}}});
    }

    // When no accessor carries data (no channels, or only empty ones), the JSON goes into the GLB
    // as it stands with an empty byte vector; otherwise the builder's GLB form of it is written
    // together with b.bin.
    Gltf gltf() const {
        if (b.bin.empty())
            return loadGltfBytes(test::glbFile(b.doc, {}), fs::path("."));
        return loadGltfBytes(test::glbFile(b.forGlb(), b.bin), fs::path("."));
    }
};

// Rebuilds the glTF from the document on every call, so channels or nodes added between two
// imports are seen by the second one.
Tod import(const AnimDoc& doc, const Tod* base, std::string& error) {
    return importAnimations(doc.gltf(), base, error);
}

// The packets of frame f.
std::vector<TodPacket> frame(const Tod& tod, std::size_t f) {
    // frameStarts[f + 1] is read even for the last frame, so the range works only if frameStarts
    // holds an end offset after the last frame's start.
    return {tod.packets.begin() + tod.frameStarts[f], tod.packets.begin() + tod.frameStarts[f + 1]};
}

// In glTF's x, y, z, w order, (0, kS, 0, kS) is a quarter turn about Y and (0, 0, 0, 1) no turn.
const float kS = 0.70710677f;  // sin 45 degrees = cos 45 degrees

// No base clip is given, so the resolution comes back as 2, where one frame is 1/30 s; keys at 0
// and 1 s give 30 steps, 31 frames.
TEST(ImportAnimations, RotationOfOnePartOverOneSecond) {
    AnimDoc doc({"root", "part3"});
    doc.channel(0, 1, "rotation", {0.0f, 1.0f}, {0, 0, 0, 1, 0, kS, 0, kS});
    std::string error;
    const Tod tod = import(doc, nullptr, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(tod.resolution, 2);
    EXPECT_FALSE(tod.packed);
    ASSERT_EQ(tod.frameCount(), 31u);
    for (std::size_t f = 0; f < 31; ++f) {
        const auto p = frame(tod, f);
        ASSERT_EQ(p.size(), 1u) << f;
        // The object id is the number in the name "part3"; the node "root" has no part number and
        // no channel, so it adds no packet.
        EXPECT_EQ(p[0].objectId, 3);
        EXPECT_EQ(p[0].type, kTodCoordinate);
        // Flags 2 marks a rotation packet; the other tests pair 4 with scale, 8 with translation,
        // and 6 or 14 with their sums.
        EXPECT_EQ(p[0].flags, 2);
    }
    // Halfway between no turn and a quarter turn about Y: an eighth turn
    // (512); the ends give 0 and 1024 (the second angle rule, as m0 and m1
    // vanish at a quarter turn).
    const std::array<std::int32_t, 9> zero{};
    // The nine values are three angles, then three scales at 3..5, then three translations at
    // 6..8; this builds a pose that turns only about Y, the second angle.
    auto values = [](std::int32_t ay) { return std::array<std::int32_t, 9>{0, ay, 0, 0, 0, 0, 0, 0, 0}; };
    EXPECT_EQ(frame(tod, 0)[0].values, zero);
    EXPECT_EQ(frame(tod, 15)[0].values, values(512));
    EXPECT_EQ(frame(tod, 30)[0].values, values(1024));
}

TEST(ImportAnimations, KeysInOppositeHemispheresTurnTheShortWay) {
    // The second key is minus a quarter turn's quaternion: the same rotation.
    AnimDoc doc({"part1"});
    // Minus a quaternion is the same rotation, and the expected 512 at frame 15 equals the one in
    // the test above, so the sign of a key does not change the path of the turn.
    doc.channel(0, 0, "rotation", {0.0f, 1.0f}, {0, 0, 0, 1, 0, -kS, 0, -kS});
    std::string error;
    const Tod tod = import(doc, nullptr, error);
    ASSERT_EQ(tod.frameCount(), 31u);
    EXPECT_EQ(frame(tod, 15)[0].values[1], 512);
}

TEST(ImportAnimations, OverABaseClipKeepsWhatTheDocumentDoesNotDrive) {
    // Base: resolution 4, 20 frames; object 3 has one packet with only a
    // rotation, one with rotation and translation; object 2 a full packet; a
    // box packet in every frame.
    test::TodWriter w(4);
    // Every base frame holds the same four packets in the same order, and only the translation x
    // of the second packet varies, taking the frame's index f.
    for (int f = 0; f < 20; ++f) {
        w.frame();
        w.coordinate(3, std::array<std::int16_t, 3>{1, 2, 3}, std::nullopt, std::nullopt);
        // The last argument puts bit 0x1 into the flags beside the translation bit, so the test
        // can see which bits survive the import.
        w.coordinate(3, std::array<std::int16_t, 3>{4, 5, 6}, std::nullopt,
                     std::array<std::int32_t, 3>{f, 0, 0}, 0x1);
        w.coordinate(2, std::array<std::int16_t, 3>{7, 8, 9}, std::array<std::int16_t, 3>{4096, 4096, 4096},
                     std::array<std::int32_t, 3>{10, 11, 12});
        w.box(0, {1, 2, 3, 4, 5, 6}, 7);
    }
    // The base has resolution 4 and 20 frames, more than the 16 frames the document's one second
    // needs at that resolution.
    const Tod base = w.tod();
    ASSERT_EQ(base.frameCount(), 20u);

    AnimDoc doc({"part3"});
    doc.channel(0, 0, "rotation", {0.0f, 1.0f}, {0, 0, 0, 1, 0, kS, 0, kS});
    std::string error;
    // The base's resolution 4 is kept rather than the default 2, so its frames and the imported
    // samples share one tick length.
    const Tod tod = import(doc, &base, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(tod.resolution, 4);
    // T = 2 ticks: round(30 * 1 / 2) + 1 frames, frame f at f / 15 s.
    ASSERT_EQ(tod.frameCount(), 16u);
    for (std::size_t f = 0; f < 16; ++f) {
        const auto p = frame(tod, f);
        // The surviving base packets come first in the base's order, then the imported rotation of
        // object 3, for 3 + 1 = 4 packets per frame.
        ASSERT_EQ(p.size(), 4u) << f;
        // The rotation-only packet of object 3 is gone; the other loses its
        // rotation bit and keeps its other bits and values.
        EXPECT_EQ(p[0].objectId, 3);
        EXPECT_EQ(p[0].flags, 0x8 | 0x1);
        // Frame f keeps base frame f's translation x, which equals f, so base frames line up with
        // output frames one to one; base frames 16 to 19 are not in the result.
        EXPECT_EQ(p[0].values[6], static_cast<std::int32_t>(f));
        // The first angle of the packet keeps the base's 4, though the rotation bit was cleared;
        // values of cleared bits are left in place.
        EXPECT_EQ(p[0].values[0], 4);
        EXPECT_EQ(p[1].objectId, 2);
        // Object 2 is not named in the document, so its packet keeps all three bits: 2 + 4 + 8 =
        // 14.
        EXPECT_EQ(p[1].flags, 14);
        EXPECT_EQ(p[2].type, kTodBox);
        EXPECT_EQ(p[3].objectId, 3);
        EXPECT_EQ(p[3].flags, 2);
    }
    // Frame 15 lies at 1 s: the quarter turn.
    EXPECT_EQ(frame(tod, 15)[3].values[1], 1024);
    EXPECT_EQ(frame(tod, 0)[3].values[1], 0);
}

TEST(ImportAnimations, ShortBaseClipsAndLowResolutions) {
    struct Case {
        std::uint16_t resolution;
        int baseFrames;
        std::uint16_t wantResolution;
        std::size_t wantFrames;
    };
    // One key at 2 s: frames = round(30 * 2 / T) + 1.
    const Case cases[] = {{0, 1, 2, 61}, {1, 1, 2, 61}, {2, 1, 2, 61},
                          {4, 1, 4, 31}, {7, 1, 7, 21}, {8, 3, 8, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolution);
        test::TodWriter w(c.resolution);
        // Each base frame has one rotation-only packet of object 1, which the document (part2)
        // does not drive, so it survives next to the imported translation.
        for (int f = 0; f < c.baseFrames; ++f) {
            w.frame();
            w.coordinate(1, std::array<std::int16_t, 3>{1, 1, 1}, std::nullopt, std::nullopt);
        }
        const Tod base = w.tod();
        AnimDoc doc({"part2"});
        doc.channel(0, 0, "translation", {0.0f, 2.0f}, {0, 0, 0, 1, 2, 3});
        std::string error;
        const Tod tod = import(doc, &base, error);
        EXPECT_EQ(tod.resolution, c.wantResolution);
        ASSERT_EQ(tod.frameCount(), c.wantFrames);
        // Base packets only in the base's frames.
        for (std::size_t f = 0; f < tod.frameCount(); ++f)
            EXPECT_EQ(frame(tod, f).size(), f < static_cast<std::size_t>(c.baseFrames) ? 2u : 1u) << f;
    }
}

TEST(ImportAnimations, SamplingRules) {
    struct Case {
        const char* what;
        std::string path;
        std::string interpolation;
        std::vector<float> times;
        std::vector<float> values;
        std::size_t frameIndex;
        std::size_t wantFrames;
        std::array<std::int32_t, 3> want;  // the path's three values
    };
    // A single key at time 0 still yields two frames, and a value with no key before it or after
    // it holds the nearest key.
    const Case cases[] = {
        {"scale 1 is 4096", "scale", "LINEAR", {0.0f}, {1, 0.5f, 2}, 1, 2, {4096, 2048, 8192}},
        {"translation halves away from zero",
         "translation",
         "LINEAR",
         {0.0f},
         {12.5f, -12.5f, 0.49f},
         0,
         2,
         {13, -13, 0}},
        {"before the first key",
         "translation",
         "LINEAR",
         {0.5f, 1.0f},
         {10, 20, 30, 40, 50, 60},
         3,
         31,
         {10, 20, 30}},
        {"at the last key",
         "translation",
         "LINEAR",
         {0.0f, 0.5f},
         {10, 20, 30, 40, 50, 60},
         15,
         16,
         {40, 50, 60}},
        // 1/30 s between keys at 0 and 0.1 s: a third of the way.
        {"linear", "translation", "LINEAR", {0.0f, 0.1f}, {0, 0, 0, 30, 60, -90}, 1, 4, {10, 20, -30}},
        {"step holds the earlier key",
         "translation",
         "STEP",
         {0.0f, 0.1f},
         {0, 0, 0, 30, 60, -90},
         2,
         4,
         {0, 0, 0}},
        // Cubic keys: (in-tangent, value, out-tangent) each; tangents ignored.
        {"cubic interpolates values linearly",
         "translation",
         "CUBICSPLINE",
         {0.0f, 0.1f},
         {999, 999, 999, 0, 0, 0, 999, 999, 999, 999, 999, 999, 30, 60, -90, 999, 999, 999},
         1,
         4,
         {10, 20, -30}},
        {"an unknown interpolation is linear",
         "translation",
         "SMOOTH",
         {0.0f, 0.1f},
         {0, 0, 0, 30, 60, -90},
         1,
         4,
         {10, 20, -30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimDoc doc({"part1"});
        doc.channel(0, 0, c.path, c.times, c.values, "VEC3", c.interpolation);
        std::string error;
        const Tod tod = import(doc, nullptr, error);
        EXPECT_EQ(error, "");
        ASSERT_EQ(tod.frameCount(), c.wantFrames);
        // Scale values sit at 3..5 and translation values at 6..8 of the nine.
        const std::size_t at = c.path == "scale" ? 3 : 6;
        const auto p = frame(tod, c.frameIndex);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ((std::array<std::int32_t, 3>{p[0].values[at], p[0].values[at + 1], p[0].values[at + 2]}),
                  c.want);
    }
}

TEST(ImportAnimations, TracksArePooledAcrossAnimations) {
    // "part4.001" counts as part 4 as well, and "other" has no part number; nodes are listed in
    // neither object-id nor channel order.
    AnimDoc doc({"part2", "part5", "part4", "part4.001", "other"});
    // Keys at 0 and 2 s give 61 frames; the ignored channels' keys run to 9 s but do not lengthen
    // the clip, which would then need 271 frames.
    doc.channel(0, 0, "translation", {0.0f, 2.0f}, {0, 0, 0, 60, 0, 0});
    doc.channel(1, 1, "scale", {0.0f, 0.5f}, {1, 1, 1, 2, 2, 2});
    // Two nodes of part 4: the later channel wins.
    doc.channel(1, 2, "translation", {0.0f}, {1, 1, 1});
    doc.channel(1, 3, "translation", {0.0f}, {2, 2, 2});
    // Ignored: a path glTF knows but a clip does not, and a node without a part name.
    doc.channel(1, 0, "weights", {0.0f, 9.0f}, {1}, "SCALAR");
    doc.channel(1, 4, "rotation", {0.0f, 9.0f}, {0, 0, 0, 1, 0, 0, 0, 1});
    std::string error;
    const Tod tod = import(doc, nullptr, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(tod.frameCount(), 61u);
    const auto p = frame(tod, 60);
    // Packets come out in ascending object id, 2, 4, 5, not in the order of the channels, where
    // part5 came before part4.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].objectId, 2);
    EXPECT_EQ(p[0].flags, 8);
    // At 2 s the translation reaches its last key, x = 60, one unit per glTF unit.
    EXPECT_EQ(p[0].values[6], 60);
    EXPECT_EQ(p[1].objectId, 4);
    // Both part 4 channels set a translation; the value 2 is the one from the later node,
    // part4.001.
    EXPECT_EQ(p[1].values[6], 2);
    EXPECT_EQ(p[2].objectId, 5);
    EXPECT_EQ(p[2].flags, 4);
    // Scale 2 comes out as 2 * 4096 = 8192, as scale 1 is 4096.
    EXPECT_EQ(p[2].values[3], 8192);
    // Frame 30 lies at 1 s, past the last scale key at 0.5 s, so the scale holds 8192.
    EXPECT_EQ(frame(tod, 30)[2].values[3], 8192);
    // Frame 15 is 0.5 s: the end of the scale keys, 8192 as well; frame 6 is
    // 0.2 s: 1 + 0.4 of the way to 2, 1.4 * 4096 = 5734.4.
    EXPECT_EQ(frame(tod, 6)[2].values[3], 5734);
}

TEST(ImportAnimations, FilesWithoutUsableAnimation) {
    struct Case {
        const char* what;
        json animations;  // null: member absent
        std::string want;
    };
    // Node 0 is named "node" and the samplers array is empty, yet the expected result is this
    // message rather than a thrown error, so a channel whose node has no part name is passed over
    // before its sampler is read.
    const json noPart = json::array(
        {{{"channels", json::array({{{"sampler", 0}, {"target", {{"node", 0}, {"path", "rotation"}}}}})},
          {"samplers", json::array()}}});
    // The target has no node and the animation has no samplers member at all; this too ends as
    // "drives no part" without an exception.
    const json noNode =
        json::array({{{"channels", json::array({{{"sampler", 0}, {"target", {{"path", "rotation"}}}}})}}});
    // A target that is a number, not an object, is passed over; compare "no target" in the next
    // test, which throws.
    const json targetNotObject = json::array({{{"channels", json::array({{{"target", 3}}})}}});
    const Case cases[] = {
        {"absent", nullptr, "no animation in the file"},
        {"null", nullptr, "no animation in the file"},
        {"empty array", json::array(), "no animation in the file"},
        {"empty object", json::object(), "no animation in the file"},
        {"node without a part name", noPart, "the animation drives no part<N> node"},
        {"target without node", noNode, "the animation drives no part<N> node"},
        {"target not an object", targetNotObject, "the animation drives no part<N> node"},
        {"no channels", json::array({json::object()}), "the animation drives no part<N> node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimDoc doc({"node"});
        // Both "absent" and "null" carry nullptr; only the name tells them apart, and "null"
        // stores a JSON null in the member.
        if (std::string(c.what) == "absent")
            doc.b.doc.erase("animations");
        else
            doc.b.doc["animations"] = c.animations;
        std::string error;
        const Tod tod = import(doc, nullptr, error);
        EXPECT_EQ(error, c.want);
        // A refused file gives an empty clip: resolution 0, no frame starts and no packets.
        EXPECT_EQ(tod.resolution, 0);
        EXPECT_TRUE(tod.frameStarts.empty());
        EXPECT_TRUE(tod.packets.empty());
    }
}

TEST(ImportAnimations, MalformedChannelsThrowTheJsonLibrarysErrors) {
    struct Case {
        const char* what;
        json channel;
        json samplers;
    };
    const json rot = {{"node", 0}, {"path", "rotation"}};
    const Case cases[] = {
        {"channel not an object", 5, json::array()},
        {"no target", {{"sampler", 0}}, json::array()},
        {"node not a number",
         {{"sampler", 0}, {"target", {{"node", "0"}, {"path", "rotation"}}}},
         json::array()},
        {"sampler out of range", {{"sampler", 3}, {"target", rot}}, json::array()},
        {"sampler not a number",
         {{"sampler", "0"}, {"target", rot}},
         json::array({{{"input", 0}, {"output", 0}}})},
        {"path not a string",
         {{"sampler", 0}, {"target", {{"node", 0}, {"path", 2}}}},
         json::array({{{"input", 0}, {"output", 0}}})},
        {"interpolation not a string",
         {{"sampler", 0}, {"target", rot}},
         json::array({{{"input", 0}, {"output", 0}, {"interpolation", 1}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimDoc doc({"part1"});
        // Adds accessor 0 holding one time, so samplers that point at input 0 and output 0 refer
        // to a real accessor and the exception can only come from the malformed member.
        doc.accessor({0.0f}, "SCALAR", 1);
        doc.b.doc["animations"] =
            json::array({{{"channels", json::array({c.channel})}, {"samplers", c.samplers}}});
        std::string error;
        // These malformed members reach the JSON library and surface as its exceptions, while the
        // error string stays empty.
        EXPECT_THROW(import(doc, nullptr, error), json::exception);
        EXPECT_EQ(error, "");
    }
}

TEST(ImportAnimations, HostileTimesAndLengthsAreRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // At resolution 2 a frame is 1/30 s: the last key at 2184.4 s gives
    // round(65532) + 1 = 65533 frames; 2184.5 s is past the limit of 65535.
    struct Case {
        const char* what;
        std::vector<float> times;
        std::string want;
        std::size_t wantFrames;
    };
    // At the limit: 30 * 2184.4667 is about 65534, plus one gives 65535 frames; just past it: 30 *
    // 2184.5 = 65535, plus one gives 65536.
    const Case cases[] = {
        {"infinite", {0.0f, inf}, "a key time of the animation is not a finite number", 0},
        {"not a number", {0.0f, nan, 1.0f}, "a key time of the animation is not a finite number", 0},
        {"huge", {0.0f, 1e30f}, "the animation lasts more than 65535 frames", 0},
        {"just past the limit", {0.0f, 2184.5f}, "the animation lasts more than 65535 frames", 0},
        {"at the limit", {0.0f, 2184.4667f}, "", 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimDoc doc({"part1"});
        // One VEC3 of 1.0 per key, so the value count always matches the times and only the times
        // decide the outcome.
        std::vector<float> values(c.times.size() * 3, 1.0f);
        doc.channel(0, 0, "translation", c.times, values);
        std::string error;
        const Tod tod = import(doc, nullptr, error);
        EXPECT_EQ(error, c.want);
        EXPECT_EQ(tod.frameCount(), c.wantFrames);
    }
}

TEST(ImportAnimations, ManyTracksOverManyFramesAreRefused) {
    // 100 tracks over 60001 frames need 6000100 samples, past 2^22.
    AnimDoc doc({});
    for (int n = 1; n <= 100; ++n) {
        // The constructor got no names, so node n - 1 is named part n here, each driven by one
        // translation over 0..2000 s, which is 2000 * 30 + 1 = 60001 frames.
        doc.b.doc["nodes"].push_back({{"name", "part" + std::to_string(n)}});
        doc.channel(0, n - 1, "translation", {0.0f, 2000.0f}, {0, 0, 0, 1, 1, 1});
    }
    std::string error;
    EXPECT_EQ(import(doc, nullptr, error).frameCount(), 0u);
    EXPECT_EQ(error, "the animation needs 6000100 samples (100 tracks over 60001 frames), more than 4194304");
}

TEST(ImportAnimations, AccessorsPastTheValueBudgetAreNotRead) {
    // Accessors without a buffer view read as zeros, so nothing in the file
    // bounds them but their count: 2^22 times and 2^22 VEC3 values fill the
    // budget of 2^24 exactly; one more time does not fit.
    AnimDoc doc({"part1"});
    // With no buffer view the count alone sets the accessor's size: 4194304 scalar times.
    doc.b.doc["accessors"].push_back({{"componentType", kFloat}, {"count", 1 << 22}, {"type", "SCALAR"}});
    // 4194304 VEC3 elements are 12582912 values, which with the times make 16777216, the budget.
    doc.b.doc["accessors"].push_back({{"componentType", kFloat}, {"count", 1 << 22}, {"type", "VEC3"}});
    doc.b.doc["accessors"].push_back({{"componentType", kFloat}, {"count", 1}, {"type", "SCALAR"}});
    // Both channels drive part1's translation; the second sampler adds the one-time accessor on
    // top of the filled budget.
    doc.b.doc["animations"] = json::array(
        {{{"samplers", json::array({{{"input", 0}, {"output", 1}}, {{"input", 2}, {"output", 1}}})},
          {"channels",
           json::array({{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}},
                        {{"sampler", 1}, {"target", {{"node", 0}, {"path", "translation"}}}}})}}});
    std::string error;
    // Refusal leaves an empty clip and names the budget in the message.
    EXPECT_EQ(import(doc, nullptr, error).frameCount(), 0u);
    EXPECT_EQ(error, "the animation's accessors hold more than 16777216 values");
}

TEST(ImportAnimations, ShortValueAccessorsAreRefused) {
    struct Case {
        const char* what;
        std::string path;
        const char* type;
        std::string interpolation;
        std::vector<float> values;
        std::string want;
    };
    const std::vector<float> twelve(12, 0.5f);
    // Values are counted as floats, not elements: three keys need 12 for a rotation, 36 for a
    // cubic rotation (three quaternions per key), 9 for a translation or scale, and 27 for a cubic
    // scale.
    const Case cases[] = {
        {"rotation needs 4 per key", "rotation", "VEC3", "LINEAR", std::vector<float>(9, 0.5f),
         "the rotation track of part1 has 9 values, too few for 3 keys"},
        {"cubic rotation needs 12 per key", "rotation", "VEC4", "CUBICSPLINE", twelve,
         "the rotation track of part1 has 12 values, too few for 3 keys"},
        {"translation of two keys", "translation", "VEC3", "LINEAR", std::vector<float>(6, 0.5f),
         "the translation track of part1 has 6 values, too few for 3 keys"},
        {"scalar scale",
         "scale",
         "SCALAR",
         "LINEAR",
         {1, 1, 1},
         "the scale track of part1 has 3 values, too few for 3 keys"},
        {"cubic scale", "scale", "VEC3", "CUBICSPLINE", std::vector<float>(24, 1.0f),
         "the scale track of part1 has 24 values, too few for 3 keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimDoc doc({"part1"});
        doc.channel(0, 0, c.path, {0.0f, 0.5f, 1.0f}, c.values, c.type, c.interpolation);
        std::string error;
        EXPECT_EQ(import(doc, nullptr, error).frameCount(), 0u);
        EXPECT_EQ(error, c.want);
    }
    // A rotation in VEC3 elements with four values per key is read as the
    // file's values run: 12 values, 3 keys.
    AnimDoc doc({"part1"});
    // The values are two identities and then the quarter turn about Y; with the last key at 1 s
    // this gives 31 frames.
    doc.channel(0, 0, "rotation", {0.0f, 0.5f, 1.0f}, {0, 0, 0, 1, 0, 0, 0, 1, 0, kS, 0, kS}, "VEC3");
    std::string error;
    EXPECT_EQ(import(doc, nullptr, error).frameCount(), 31u);
    EXPECT_EQ(error, "");
}

TEST(ImportAnimations, DegenerateQuaternionsGiveNoTurn) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> key;
    };
    // Each bad key is the only key, so the result is two frames, and the test expects all nine
    // values of frame 0 to be zero.
    const Case cases[] = {
        {"zero", {0, 0, 0, 0}},
        {"infinite", {inf, 0, 0, 1}},
        {"not a number", {nan, 0, 0, 1}},
        {"denormal", {1e-30f, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimDoc doc({"part1"});
        doc.channel(0, 0, "rotation", {0.0f}, c.key);
        std::string error;
        const Tod tod = import(doc, nullptr, error);
        ASSERT_EQ(tod.frameCount(), 2u);
        // Only the rotation is keyed, so zero angles mean no turn, and the scale and translation
        // slots stay zero too.
        EXPECT_EQ(frame(tod, 0)[0].values, (std::array<std::int32_t, 9>{}));
    }
    // A denormal but non-zero x keeps its direction when it can be normalised:
    // a half turn about X is 2048 (or -2048).
    AnimDoc doc({"part1"});
    doc.channel(0, 0, "rotation", {0.0f}, {1e-20f, 0, 0, 0});
    std::string error;
    const Tod tod = import(doc, nullptr, error);
    EXPECT_EQ(std::abs(frame(tod, 0)[0].values[0]), 2048);
}

TEST(ImportAnimations, HugeAndNonFiniteValuesStayInRange) {
    const float inf = std::numeric_limits<float>::infinity();
    AnimDoc doc({"part1", "part2"});
    // Positive infinity and 3e9 both clamp to 2147483647, the largest int32, and negative infinity
    // to the smallest.
    doc.channel(0, 0, "translation", {0.0f}, {inf, -inf, 3e9f});
    // NaN becomes 0; 1e6 * 4096 = 4.096e9 is past the int32 range and clamps to its top, -1e6 to
    // its bottom.
    doc.channel(0, 1, "scale", {0.0f}, {std::nanf(""), 1e6f, -1e6f});
    std::string error;
    const Tod tod = import(doc, nullptr, error);
    const auto p = frame(tod, 0);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].values[6], 2147483647);
    EXPECT_EQ(p[0].values[7], -2147483647 - 1);
    EXPECT_EQ(p[0].values[8], 2147483647);
    EXPECT_EQ(p[1].values[3], 0);
    EXPECT_EQ(p[1].values[4], 2147483647);
    EXPECT_EQ(p[1].values[5], -2147483647 - 1);
}

TEST(ImportAnimations, PartNumbersOutsideTheObjectIdsDriveNothing) {
    // part0 and part65536 lie outside 1..65535, so the first import finds no part; part65535, the
    // largest accepted id, is added later.
    AnimDoc doc({"part0", "part65536", "part65535"});
    doc.channel(0, 0, "translation", {0.0f}, {1, 1, 1});
    doc.channel(0, 1, "translation", {0.0f}, {1, 1, 1});
    std::string error;
    import(doc, nullptr, error);
    EXPECT_EQ(error, "the animation drives no part<N> node");
    doc.channel(0, 2, "translation", {0.0f}, {1, 1, 1});
    error.clear();
    const Tod tod = import(doc, nullptr, error);
    ASSERT_EQ(frame(tod, 0).size(), 1u);
    EXPECT_EQ(frame(tod, 0)[0].objectId, 65535);
}

TEST(ImportAnimations, EmptyTracksStillDriveTheirPart) {
    AnimDoc doc({"part1"});
    // Both tracks have no keys at all, yet the part is driven: flags 6 is scale 4 plus rotation 2,
    // and every value, scale included, is zero.
    doc.channel(0, 0, "scale", {}, {});
    doc.channel(0, 0, "rotation", {}, {});
    std::string error;
    const Tod tod = import(doc, nullptr, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(tod.frameCount(), 2u);
    EXPECT_EQ(frame(tod, 1)[0].flags, 6);
    EXPECT_EQ(frame(tod, 1)[0].values, (std::array<std::int32_t, 9>{}));
}

// ---- Files from the model export, an outside tool and public samples --------

// What an independent Python reading of the file expects the import (without
// a base clip) to give.
json pythonClip(const fs::path& file) {
    test::requireTool("python3");
    // Both paths are shell-quoted because they go through a shell command line.
    const test::CommandResult r = test::runCommand(
        "python3 " + test::shellQuote((test::sourceDir() / "tests/support/gltf_anim_expect.py").string()) +
        " " + test::shellQuote(file.string()));
    EXPECT_EQ(r.exitCode, 0);
    // The script's output is JSON with "frames" and, per frame, a list of packets as [object id,
    // flags, nine values], the layout expectClip reads.
    return json::parse(r.out);
}

// Equal up to one unit (rounding of float sums), angles modulo a turn.
bool near(std::int32_t a, std::int32_t b, bool angle) {
    // The difference is taken in 64 bits, so values at opposite ends of the int32 range do not
    // overflow.
    std::int64_t d = static_cast<std::int64_t>(a) - b;
    if (angle)
        d = ((d % 4096) + 4096 + 2048) % 4096 - 2048;
    return d >= -1 && d <= 1;
}

void expectClip(const Tod& tod, const json& want) {
    ASSERT_EQ(tod.frameCount(), want["frames"].get<std::size_t>());
    for (std::size_t f = 0; f < tod.frameCount(); ++f) {
        const auto got = frame(tod, f);
        const json& w = want["packets"][f];
        ASSERT_EQ(got.size(), w.size()) << "frame " << f;
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].objectId, w[k][0].get<int>());
            EXPECT_EQ(got[k].flags, w[k][1].get<int>());
            for (std::size_t i = 0; i < 9; ++i)
                EXPECT_TRUE(near(got[k].values[i], w[k][2 + i].get<std::int32_t>(), i < 3))
                    << "frame " << f << " part " << got[k].objectId << " value " << i << ": "
                    << got[k].values[i] << " vs " << w[k][2 + i];
        }
    }
}

TEST(ImportAnimationsFiles, PublicSamplesWithPartNames) {
    for (const char* name : {"BoxAnimated", "RiggedSimple"}) {
        SCOPED_TRACE(name);
        json doc = json::parse(test::readText(test::gltfSamplesDir() / name / (std::string(name) + ".gltf")));
        // Every node is renamed part1, part2 and so on in node order, so every animated node of
        // the sample drives a part.
        for (std::size_t i = 0; i < doc["nodes"].size(); ++i)
            doc["nodes"][i]["name"] = "part" + std::to_string(i + 1);
        test::TempDir dir;
        const fs::path file = dir / "sample.gltf";
        test::writeText(file, doc.dump());
        std::string error;
        const Tod tod = importAnimations(loadGltf(file), nullptr, error);
        EXPECT_EQ(error, "");
        // More than two frames shows the sample's keys span real time, not one instant.
        EXPECT_GT(tod.frameCount(), 2u);
        expectClip(tod, pythonClip(file));
    }
}

// The pose of a model after frames 0..f of a clip, from its base pose.
Pose basePose(const ActorModel& model) {
    Pose p;
    // The model's base pose clip is applied, frame 0 only, to an empty Pose; the first node is
    // then made a root with parent -1.
    p.applyFrame(model.basePose, 0);
    if (!p.nodes.empty())
        p.nodes[0].parent = -1;
    return p;
}

// SetUp writes the scene's textures and models into the temporary folder, so each test finds the
// exported clip files in place.
class ExportedClips : public ::testing::Test {
  protected:
    test::TempDir dir;
    Scene scene = test::makeExportScene(GameId::orl, "L01A");
    // The reference is bound to scene, which is declared above it and so is built first.
    const ActorModel& model = scene.actorModels[0];  // clips 3 (resolution 2) and 7 (resolution 4)

    void SetUp() override {
        test::writeTexturePngs(scene, dir.path());
        exportModels(scene, dir.path(), nullptr, 0);
    }
    fs::path file(std::uint16_t clip) const {
        // Each clip is read from animations/orl, then the second of the model's keys, then
        // <clip>.gltf.
        return dir / "animations/orl" / modelKeys(scene, 0)[1] / (std::to_string(clip) + ".gltf");
    }
    const Tod& original(std::uint16_t clip) const {
        // Uses findAnimation's index directly, so the clip must be one of the model's.
        return model.animations[static_cast<std::size_t>(model.findAnimation(clip))].tod;
    }
    // Plays both clips over the base pose and compares every node after every frame.
    void expectSameMotion(const Tod& got, const Tod& want) {
        ASSERT_EQ(got.frameCount(), want.frameCount());
        EXPECT_EQ(got.resolution, want.resolution);
        // Motion is compared as poses after each frame rather than as packets, so files that split
        // or order packets differently still match if they move the model the same way.
        Pose a = basePose(model), b = basePose(model);
        for (std::size_t f = 0; f < want.frameCount(); ++f) {
            a.applyFrame(want, f);
            b.applyFrame(got, f);
            ASSERT_EQ(a.nodes.size(), b.nodes.size());
            for (std::size_t k = 0; k < a.nodes.size(); ++k) {
                SCOPED_TRACE(::testing::Message() << "frame " << f << " node " << k);
                for (std::size_t i = 0; i < 3; ++i)
                    EXPECT_TRUE(near(b.nodes[k].angles[i], a.nodes[k].angles[i], true))
                        << b.nodes[k].angles[i] << " vs " << a.nodes[k].angles[i];
                // Scales and translations must be equal exactly; only angles are allowed one unit
                // and a whole turn of difference.
                EXPECT_EQ(b.nodes[k].scale, a.nodes[k].scale);
                EXPECT_EQ(b.nodes[k].translation, a.nodes[k].translation);
            }
        }
    }
};

TEST_F(ExportedClips, ComeBackWithTheirMotion) {
    for (const std::uint16_t clip : {3, 7}) {
        SCOPED_TRACE(clip);
        const Gltf document = loadGltf(file(clip));
        std::string error;
        // With the base clip the result keeps the base's resolution, so clip 7 keeps resolution 4
        // and its frame count.
        const Tod withBase = importAnimations(document, &original(clip), error);
        EXPECT_EQ(error, "");
        expectSameMotion(withBase, original(clip));
        // Without the base clip, resolution 2: clip 3 is the same; the
        // Python reading of the file agrees.
        if (clip == 3) {
            const Tod plain = importAnimations(document, nullptr, error);
            // Without a base the resolution is 2, which is clip 3's own, so only clip 3 can come
            // back frame for frame.
            expectSameMotion(plain, original(clip));
            expectClip(plain, pythonClip(file(clip)));
        }
    }
}

TEST_F(ExportedClips, ResamplingByAnOutsideToolChangesNothing) {
    const fs::path cli = test::npmModules() / "@gltf-transform/cli/bin/cli.js";
    ASSERT_TRUE(fs::exists(cli)) << "npm install --prefix build/npm @gltf-transform/cli@4";
    test::requireTool("node");
    for (const std::uint16_t clip : {3, 7}) {
        SCOPED_TRACE(clip);
        // The resampled file is written next to the exported one under a name per clip.
        const fs::path out = file(clip).parent_path() / fmt::format("resampled-{}.gltf", clip);
        const test::CommandResult r = test::runCommand("node " + test::shellQuote(cli.string()) +
                                                       " resample " + test::shellQuote(file(clip).string()) +
                                                       " " + test::shellQuote(out.string()) + " >&2");
        ASSERT_EQ(r.exitCode, 0);
        std::string error;
        // The import of the untouched file with the same base is the reference; the same error
        // string serves both imports and is checked only after the second.
        const Tod before = importAnimations(loadGltf(file(clip)), &original(clip), error);
        const Gltf resampled = loadGltf(out);
        const Tod after = importAnimations(resampled, &original(clip), error);
        EXPECT_EQ(error, "");
        // The tool drops keys that linear blending restores, so the file is
        // smaller but the clip is the same.
        int components = 0;
        // Counts the keys of the resampled file's first sampler; fewer keys than frames shows the
        // tool really dropped some, so the match below depends on interpolation putting them back.
        const std::size_t keys =
            readAccessor(resampled,
                         resampled.json["animations"][0]["samplers"][0]["input"].get<std::size_t>(),
                         components)
                .size();
        EXPECT_LT(keys, original(clip).frameCount());
        // Equal frame starts mean every frame has as many packets as before, so packets can be
        // compared index by index.
        ASSERT_EQ(after.frameStarts, before.frameStarts);
        for (std::size_t k = 0; k < before.packets.size(); ++k)
            for (std::size_t i = 0; i < 9; ++i)
                EXPECT_TRUE(near(after.packets[k].values[i], before.packets[k].values[i], i < 3))
                    << k << " " << i;
        expectSameMotion(after, original(clip));
    }
}

}  // namespace
}  // namespace tn::mods
