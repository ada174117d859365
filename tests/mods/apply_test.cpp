// Applying a mod set to a level: texture replacement with images that
// ImageMagick wrote (level before common files, resampling of fixed-size
// textures, transparency and cut-out meshes, colour factor, files that are no
// image), world files (replaced, appended and emptied world meshes, indices,
// colours, materials of the game, loops in the node tree, broken files), the
// second game's image preload, and a level built from a written container.
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "gltf/gltf.h"
#include "mods/apply.h"
#include "mods/mod_set.h"
#include "scene/orl/scene_builder.h"
#include "support/export_scene_builder.h"
#include "support/gltf_builder.h"
#include "support/image_tools.h"
#include "support/orl_level_writer.h"
#include "support/tim_writer.h"
#include "support/tools.h"

namespace tn::mods {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::kFloat;
constexpr int kUnsignedShort = 5123;

// Fixture for applying mods: each test runs under its own home, with one folder per mod under
// `root` and scratch files under `work`. Mods are loaded in the order given to `load`, and their
// files are applied with `applyModsToScene`.
class ApplyTest : public ::testing::Test {
  protected:
    // Declared before `root` and `work` because their initialisers call `home.home()`, and members
    // are initialised in declaration order.
    test::IsolatedHome home;
    fs::path root = home.home() / "mods";
    fs::path work = home.home() / "work";

    // A folder counts as a mod once it holds mod.json. An empty JSON object is enough for
    // `loadModSet` to load it, as the test below shows with "real".
    void mod(const std::string& name) { test::writeText(root / name / "mod.json", "{}"); }

    // An image written by ImageMagick from raw RGBA bytes, in the format
    // that the file name's extension (or `format`) says.
    void image(const fs::path& file, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba,
               const std::string& format = "") {
        fs::create_directories(work);
        fs::create_directories(file.parent_path());
        // One raw input file is shared by every call and overwritten each time, so images must be
        // written one after another.
        const fs::path raw = work / "in.rgba";
        test::writeBytes(raw, rgba);
        // With no format, ImageMagick picks the encoder from the extension. A "format:" prefix
        // forces it instead, which is how a GIF or JPEG ends up under a .png name.
        const std::string out = format.empty() ? file.string() : format + ":" + file.string();
        test::magickConvert(fmt::format("-size {}x{} -depth 8 rgba:{} {}", w, h,
                                        test::shellQuote(raw.string()), test::shellQuote(out)));
    }

    // Pixel i gets red i*10, green 200-i and blue i, each truncated to 8 bits. For example, pixel
    // 3 of a 2 x 2 image is (30, 197, 3, alpha). Larger images wrap: pixel 26 has red 260, which
    // stores as 4.
    static std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
        std::vector<std::uint8_t> out;
        for (std::uint32_t i = 0; i < w * h; ++i)
            out.insert(out.end(), {static_cast<std::uint8_t>(i * 10), static_cast<std::uint8_t>(200 - i),
                                   static_cast<std::uint8_t>(i), alpha});
        return out;
    }

    // Names that yield no loadable mod become entries in `errors` rather than mods in the set.
    ModSet load(std::vector<std::string> order) { return loadModSet(root, order); }
};

TEST_F(ApplyTest, SetsWithoutLoadedModsChangeNothing) {
    Scene scene = test::makeExportScene(GameId::orl, "L01A");
    // "ghost" has no folder and "../x" points outside `root`. Both end up as errors, not mods.
    const ModSet set = load({"ghost", "../x"});
    ASSERT_EQ(set.errors.size(), 2u);
    // Errors alone are not turned into notes while no mod loaded.
    applyModsToScene(scene, set, 1.0);
    EXPECT_TRUE(scene.notes.empty());

    mod("real");
    // Once one mod loads, the earlier error for "ghost" is reported as a note.
    applyModsToScene(scene, load({"ghost", "real"}), 1.0);
    EXPECT_EQ(scene.notes, std::vector<std::string>{"mods: mod ghost: no mod.json"});
}

TEST_F(ApplyTest, LevelFilesBeatCommonFilesAndFixedSizesAreKept) {
    Scene scene = test::makeExportScene(GameId::orl, "L01A");
    scene.textureSlotsA = {-1, 0};  // texture 0 (2 x 2) has a fixed size
    mod("level");
    mod("common");
    // 4 x 4 for the fixed 2 x 2 texture 117, and for the 1 x 1 texture 5,
    // which is listed nowhere; a later mod's common file loses to the level file.
    const std::vector<std::uint8_t> big = pattern(4, 4);
    image(root / "level/textures/orl/l01a/117.png", 4, 4, big);
    // The folder here is upper case while 117's is lower case. Both are found, and both are logged
    // under lower-case keys.
    image(root / "level/textures/orl/L01A/5.png", 4, 4, big);
    image(root / "common/textures/orl/common/117.png", 1, 1, pattern(1, 1));
    image(root / "common/textures/orl/common/5.png", 1, 1, pattern(1, 1));
    const ModSet set = load({"level", "common"});
    applyModsToScene(scene, set, 1.0);
    // Google Test evaluates the streamed message only when the expectation fails, so `notes[0]` is
    // read only if notes is not empty.
    EXPECT_TRUE(scene.notes.empty()) << scene.notes[0];

    // Every second pixel of every second row of what ImageMagick decodes.
    const std::vector<std::uint8_t> decoded = test::magickRgba(root / "level/textures/orl/l01a/117.png");
    std::vector<std::uint8_t> want;
    for (std::size_t y : {0, 2})
        for (std::size_t x : {0, 2})
            want.insert(want.end(), decoded.begin() + static_cast<std::ptrdiff_t>((y * 4 + x) * 4),
                        decoded.begin() + static_cast<std::ptrdiff_t>((y * 4 + x) * 4 + 4));
    const Texture& fixed = scene.textures[0];
    // The replaced texture's name is built from the level name and the texture number.
    EXPECT_EQ(fixed.name, "L01A/tex/117");
    EXPECT_EQ(fixed.width, 2);
    EXPECT_EQ(fixed.height, 2);
    EXPECT_EQ(fixed.rgba, want);
    const Texture& free = scene.textures[1];
    EXPECT_EQ(free.width, 4);
    EXPECT_EQ(free.height, 4);
    EXPECT_EQ(free.rgba, test::magickRgba(root / "level/textures/orl/L01A/5.png"));
    // `logged` holds the key of each file actually used. The losing common file for 117 is absent.
    EXPECT_TRUE(set.logged.contains("textures/orl/l01a/117"));
    EXPECT_TRUE(set.logged.contains("textures/orl/l01a/5"));
    EXPECT_FALSE(set.logged.contains("textures/orl/common/117"));

    // Without the level files, the common ones are used.
    Scene other = test::makeExportScene(GameId::orl, "L01A");
    const ModSet common = load({"common"});
    applyModsToScene(other, common, 1.0);
    EXPECT_EQ(other.textures[0].width, 1);
    EXPECT_EQ(other.textures[0].rgba, test::magickRgba(root / "common/textures/orl/common/117.png"));
    EXPECT_TRUE(common.logged.contains("textures/orl/common/117"));
}

TEST_F(ApplyTest, SpriteFramesAndSecondSlotsAreFixedSizeToo) {
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        Scene scene = test::makeExportScene(GameId::rk, "R01");
        // Case 0 lists texture 1 in `textureSlotsB`; case 1 uses it from a frame of sprite
        // sequence 40. Either way its size must stay 1 x 1.
        if (which == 0)
            scene.textureSlotsB = {1};
        else
            scene.spriteSeqs[40] = {SpriteFrame{.textureIndex = 1}};
        // Clears the previous iteration's mod so each pass starts with no files.
        fs::remove_all(root);
        mod("m");
        image(root / "m/textures/rk/r01/5.png", 3, 2, pattern(3, 2));
        applyModsToScene(scene, load({"m"}), 1.0);
        EXPECT_EQ(scene.textures[1].width, 1);
        EXPECT_EQ(scene.textures[1].height, 1);
        // 1 x 1 from 3 x 2: the top left pixel.
        const std::vector<std::uint8_t> decoded = test::magickRgba(root / "m/textures/rk/r01/5.png");
        // A 1 x 1 result from a 3 x 2 image holds only the first pixel, the first four decoded
        // bytes.
        EXPECT_EQ(scene.textures[1].rgba, std::vector<std::uint8_t>(decoded.begin(), decoded.begin() + 4));
    }
}

TEST_F(ApplyTest, TransparencyOfReplacementsAndCutOutMeshes) {
    Scene scene = test::makeExportScene(GameId::orl, "L01A");
    // Texture 1 starts out transparent. Its opaque 1 x 1 replacement clears the flag, as checked
    // below.
    scene.textures[1].hasTransparent = true;
    scene.worldMeshes[2].textureIndex = 0;  // blend 2 stays
    mod("m");
    std::vector<std::uint8_t> one = pattern(2, 2);
    // This sets the alpha of pixel 3, the last of the 2 x 2. One step below 255 is enough to flag
    // the texture as transparent.
    one[3 * 4 + 3] = 254;
    image(root / "m/textures/orl/l01a/117.png", 2, 2, one);
    image(root / "m/textures/orl/l01a/5.png", 1, 1, pattern(1, 1));
    applyModsToScene(scene, load({"m"}), 1.0);
    EXPECT_TRUE(scene.textures[0].hasTransparent);
    EXPECT_FALSE(scene.textures[1].hasTransparent);
    // Mesh 0 used texture 0 opaquely and is moved to cut-out once texture 0 has transparency. Mesh
    // 2 keeps its half blend.
    EXPECT_EQ(scene.worldMeshes[0].blend, kBlendCutout);
    EXPECT_EQ(scene.worldMeshes[2].blend, kBlendHalf);
    // Chain model meshes of even objects use texture 0; the player's use
    // texture 1 (cut-out, and not turned back to opaque).
    for (const ActorModelMesh& mesh : scene.actorModels[0].meshes)
        EXPECT_EQ(mesh.blend, mesh.textureIndex == 0 ? kBlendCutout : kBlendOpaque) << mesh.name;
    // Texture 1 became opaque, yet these meshes keep their cut-out blend.
    for (const ActorModelMesh& mesh : scene.actorModels[3].meshes)
        EXPECT_EQ(mesh.blend, kBlendCutout);
}

TEST_F(ApplyTest, ColourFactorOnlyForTheSecondGame) {
    // Grey 100 keeps hue and saturation; half its intensity is grey 50.
    const std::vector<std::uint8_t> grey = {100, 100, 100, 255};
    // The factor scales intensity for rk only. For rk, 100 * 0.5 gives 50; orl ignores the factor
    // and keeps 100.
    for (const auto& [game, factor, want] :
         {std::tuple{GameId::orl, 0.5, 100}, std::tuple{GameId::rk, 0.5, 50},
          std::tuple{GameId::rk, 1.0, 100}}) {
        SCOPED_TRACE(factor);
        Scene scene = test::makeExportScene(game, "L01A");
        fs::remove_all(root);
        mod("m");
        // `gameText` supplies the game's folder name, so each game reads its own texture path.
        image(root / "m/textures" / std::string(gameText(game)) / "l01a/5.png", 1, 1, grey);
        applyModsToScene(scene, load({"m"}), factor);
        const std::vector<std::uint8_t> expected = {static_cast<std::uint8_t>(want),
                                                    static_cast<std::uint8_t>(want),
                                                    static_cast<std::uint8_t>(want), 255};
        EXPECT_EQ(scene.textures[1].rgba, expected);
    }
}

TEST_F(ApplyTest, FilesThatAreNoUsableImage) {
    Scene scene = test::makeExportScene(GameId::orl, "L01A");
    mod("m");
    // A GIF named .png is refused; a JPEG named .png is decoded.
    image(root / "m/textures/orl/l01a/117.png", 2, 2, pattern(2, 2), "gif");
    image(root / "m/textures/orl/l01a/5.png", 8, 8, pattern(8, 8), "jpeg");
    // A copy taken before applying, to show that a refused file changes nothing.
    const Texture before = scene.textures[0];
    applyModsToScene(scene, load({"m"}), 1.0);
    EXPECT_EQ(scene.notes,
              std::vector<std::string>{"mods: " + (root / "m/textures/orl/l01a/117.png").string() +
                                       ": bad PNG (unknown image type)"});
    EXPECT_EQ(scene.textures[0].rgba, before.rgba);
    EXPECT_EQ(scene.textures[0].width, 2);
    EXPECT_EQ(scene.textures[1].width, 8);
}

TEST_F(ApplyTest, TexturesOfALevelBuiltFromItsContainer) {
    test::OrlLevelWriter w;
    // The container gets one 2 x 2 16-bit TIM stored as texture number 5.
    w.texture(5, test::writeTim(test::tim16Bit(2, 2, {0x7fff, 0x001f, 0x03e0, 0x7c00})));
    test::OrlPrim face;
    face.type = 0x38;
    face.texture = 5;
    face.vertices = {0, 1, 2, 3};
    test::OrlPrimitiveStream prims;
    prims.group({face});
    test::OrlWorldChunk world;
    world.model = w.addBlock(
        test::orlSingleObject(
            {{0, 0, 0, 0, false}, {100, 0, 0, 1, false}, {0, 100, 0, 2, false}, {100, 100, 0, 3, false}},
            prims)
            .write());
    w.world(world);
    // The scene is parsed from the written container under the level name L02B, so the texture
    // lookup uses that name.
    Scene scene = buildOrlScene(w.parse(), "L02B");
    // Preconditions: one texture, and world mesh 0 draws it opaquely, so the change to cut-out
    // below comes from the replacement.
    ASSERT_EQ(scene.textures.size(), 1u);
    ASSERT_FALSE(scene.worldMeshes.empty());
    ASSERT_EQ(scene.worldMeshes[0].textureIndex, 0);
    ASSERT_EQ(scene.worldMeshes[0].blend, kBlendOpaque);

    mod("m");
    std::vector<std::uint8_t> rgba = pattern(16, 8);
    // Byte 7 is the alpha of pixel 1. Making it 0 makes the replacement transparent, which turns
    // mesh 0 into a cut-out.
    rgba[7] = 0;
    // Folder names and the extension in mixed case still match.
    image(root / "m/Textures/ORL/L02B/5.PNG", 16, 8, rgba);
    applyModsToScene(scene, load({"m"}), 1.0);
    EXPECT_EQ(scene.textures[0].name, "L02B/tex/5");
    EXPECT_EQ(scene.textures[0].width, 16);
    EXPECT_EQ(scene.textures[0].rgba, test::magickRgba(root / "m/Textures/ORL/L02B/5.PNG"));
    EXPECT_EQ(scene.worldMeshes[0].blend, kBlendCutout);
}

// ---- World files -------------------------------------------------------------

// A world document: a root "tovrin" node scaled 0.001 holding the given nodes.
struct WorldDoc {
    // The glTF under construction, holding its JSON in `doc` along with its binary data.
    test::GltfBuilder b;

    // Node 0 is always the scaled root, and meshes start as an empty list so `mesh` can append.
    WorldDoc() {
        b.doc["nodes"] = json::array(
            {{{"name", "tovrin"}, {"scale", {0.001, 0.001, 0.001}}, {"children", json::array()}}});
        b.doc["meshes"] = json::array();
    }
    // Appends a node and lists it under the root, so every added node is a direct child of node 0.
    // Returns the new node's index.
    int node(json n) {
        b.doc["nodes"].push_back(std::move(n));
        const int index = static_cast<int>(b.doc["nodes"].size()) - 1;
        b.doc["nodes"][0]["children"].push_back(index);
        return index;
    }
    // Appends a mesh with the given primitives and returns its index.
    int mesh(json primitives) {
        b.doc["meshes"].push_back({{"primitives", std::move(primitives)}});
        return static_cast<int>(b.doc["meshes"].size()) - 1;
    }
    // Accessor over `count` elements of the given glTF type, such as "VEC3".
    int floats(const std::vector<float>& v, const char* type, std::size_t count) {
        return b.accessor(b.floats(v), kFloat, type, count);
    }
    // Index accessor with one scalar per value.
    int shorts(const std::vector<std::uint16_t>& v) {
        return b.accessor(b.u16s(v), kUnsignedShort, "SCALAR", v.size());
    }
    // Serialises the document that `withDataUri` returns, so the world file is a single JSON file.
    void write(const fs::path& file) const { test::writeText(file, b.withDataUri().dump()); }
};

class WorldTest : public ApplyTest {
  protected:
    Scene scene = test::makeExportScene(GameId::orl, "L01A");
    // The world file of level L01A for the orl game, inside mod "w".
    fs::path file = root / "w/models/orl/l01a/world.gltf";

    // The set is kept in the member so tests can check what was logged.
    void apply(const WorldDoc& doc) {
        mod("w");
        doc.write(file);
        set = load({"w"});
        applyModsToScene(scene, set, 1.0);
    }
    ModSet set;
};

TEST_F(WorldTest, NodesReplaceAppendAndEmptyWorldMeshes) {
    WorldDoc d;
    // Three vertices: (0,0,0), (1,0,0) and (0,1,0).
    const int tri = d.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    // Material 0 names game numbers in its name. tex5 resolves to the scene's texture 5, which
    // sits at index 1.
    d.b.doc["materials"] = json::array({{{"name", "m0_tex5"}}});
    const int plain = d.mesh(json::array({{{"attributes", {{"POSITION", tri}}}, {"material", 0}}}));
    // Colours outside 0..1 are clamped, as asserted below: 1.2 gives 255, 0.5 gives 127 and -0.1
    // gives 0.
    const int colour = d.floats({1.2f, 0.5f, -0.1f, 1.2f, 0.5f, -0.1f, 1.2f, 0.5f, -0.1f}, "VEC3", 3);
    const int seven = d.shorts({0, 1, 3, 2, 1, 0, 2});
    const int indexed =
        d.mesh(json::array({{{"attributes", {{"POSITION", tri}, {"COLOR_0", colour}}}, {"indices", seven}},
                            {{"attributes", {{"POSITION", tri}}}, {"mode", 1}}}));
    // A node name "N#..." targets world mesh N.
    d.node({{"name", "2#floor"}, {"mesh", plain}, {"translation", {10, 0, 0}}});
    d.node({{"name", "2#floor"}, {"mesh", plain}});
    d.node({{"name", "0#lamp"}});
    // This node and the next two change nothing and add no note. They are a number with no world
    // mesh, a name without "#", and a prefix that is not a number.
    d.node({{"name", "99#x"}, {"mesh", plain}});
    d.node({{"name", "floor"}, {"mesh", plain}});
    d.node({{"name", "a12#x"}, {"mesh", plain}});
    d.node({{"name", "1#c"}, {"mesh", indexed}});
    const ModelMesh w0 = scene.worldMeshes[0];
    apply(d);
    EXPECT_TRUE(scene.notes.empty()) << scene.notes[0];
    // Four meshes: the scene's three plus the appended second 2#floor.
    ASSERT_EQ(scene.worldMeshes.size(), 4u);

    // 0#lamp brings no triangles: mesh 0 keeps its vertices and draws nothing.
    EXPECT_EQ(scene.worldMeshes[0].vertices.size(), w0.vertices.size());
    EXPECT_TRUE(scene.worldMeshes[0].indices.empty());

    // 1#c: the index 3 (the vertex count) is dropped, then the seventh value.
    const ModelMesh& c = scene.worldMeshes[1];
    // A replaced mesh keeps the scene's name for its slot.
    EXPECT_EQ(c.name, "L01A_w1");
    EXPECT_EQ(c.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 0, 2}));
    ASSERT_EQ(c.vertices.size(), 3u);
    for (const MeshVertex& v : c.vertices)
        EXPECT_EQ((std::array<int, 4>{v.r, v.g, v.b, v.a}), (std::array<int, 4>{255, 127, 0, 255}));
    // A primitive without a material gets no texture, shown as -1.
    EXPECT_EQ(c.textureIndex, -1);

    // The two 2#floor nodes: the first replaces mesh 2 (its own translation
    // applied, the root's scale not), the second is appended; both take the
    // game's texture 5 (index 1) with world mesh 2's blend.
    for (std::size_t at : {2u, 3u}) {
        SCOPED_TRACE(at);
        const ModelMesh& m = scene.worldMeshes[at];
        // Only the first node is translated by 10, so its vertex (1,0,0) becomes (11,0,0). The
        // root's 0.001 scale is not applied.
        const float dx = at == 2 ? 10.0f : 0.0f;
        EXPECT_EQ(m.name, "L01A_w2");
        ASSERT_EQ(m.vertices.size(), 3u);
        EXPECT_EQ((std::array<float, 3>{m.vertices[1].x, m.vertices[1].y, m.vertices[1].z}),
                  (std::array<float, 3>{1 + dx, 0, 0}));
        // Vertices without COLOR_0 get mid grey 128.
        EXPECT_EQ((std::array<int, 4>{m.vertices[0].r, m.vertices[0].g, m.vertices[0].b, m.vertices[0].a}),
                  (std::array<int, 4>{128, 128, 128, 255}));
        EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2}));
        EXPECT_EQ(m.textureIndex, 1);
        EXPECT_EQ(m.linkIndex, -1);
        EXPECT_EQ(m.blend, kBlendHalf);
        EXPECT_EQ(m.doubleSided, 0);
    }
    // The key is the file's path without its extension.
    EXPECT_TRUE(set.logged.contains("models/orl/l01a/world"));
}

TEST_F(WorldTest, LoopsInTheNodeTreeEnd) {
    WorldDoc d;
    const int tri = d.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    const int m = d.mesh(json::array({{{"attributes", {{"POSITION", tri}}}}}));
    // Nodes 1 and 2 list each other; node 1 is also under the root.
    const int a = d.node({{"name", "0#a"}, {"mesh", m}, {"translation", {5, 0, 0}}});
    // Node 2, not under the root, lists node 1 and sits at x = 100.
    d.b.doc["nodes"].push_back({{"name", "b"}, {"children", {a}}, {"translation", {100, 0, 0}}});
    // Node 1 now lists node 2, closing the loop.
    d.b.doc["nodes"][a]["children"] = {2};
    apply(d);
    EXPECT_TRUE(scene.notes.empty());
    ASSERT_EQ(scene.worldMeshes[0].vertices.size(), 3u);
    // Node b (the later lister) is node a's parent, and a is b's: the walk
    // from a applies a and stops at b, which closes the loop.
    EXPECT_EQ(scene.worldMeshes[0].vertices[0].x, 5.0f);
}

TEST_F(WorldTest, BrokenFilesLeaveTheWorldAsItWas) {
    struct Case {
        const char* what;
        std::string text;
        std::string wantTail;
    };
    WorldDoc big;
    // One more than the largest 64-bit unsigned value, so parsing the mesh number throws from
    // stoul.
    big.node({{"name", "18446744073709551616#x"}});
    WorldDoc noPosition;
    // A primitive with no attributes lacks the POSITION key.
    const int m = noPosition.mesh(json::array({{{"attributes", json::object()}}}));
    noPosition.node({{"name", "0#x"}, {"mesh", m}});
    WorldDoc badMesh;
    // This node points at mesh 7, but the document has no meshes.
    badMesh.node({{"name", "1#x"}, {"mesh", 7}});
    // Materials whose faults the material import passes on unchanged: a
    // game-material number past int, and an image in a buffer that the
    // document does not have.
    const auto withMaterial = [](json material) {
        WorldDoc d;
        const int tri = d.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
        d.b.doc["materials"] = json::array({std::move(material)});
        const int meshIndex = d.mesh(json::array({{{"attributes", {{"POSITION", tri}}}, {"material", 0}}}));
        d.node({{"name", "0#x"}, {"mesh", meshIndex}});
        return d;
    };
    // The material number 2147483648 is one past the largest int.
    const WorldDoc bigMaterial = withMaterial({{"name", "m2147483648_tex1"}});
    WorldDoc bufferPastTheList =
        withMaterial({{"name", "mat"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    // Buffer 5 is referenced, while the document has a single buffer.
    bufferPastTheList.b.doc["bufferViews"].push_back({{"buffer", 5}, {"byteLength", 4}});
    bufferPastTheList.b.doc["textures"] = json::array({{{"source", 0}}});
    bufferPastTheList.b.doc["images"] =
        json::array({{{"bufferView", bufferPastTheList.b.doc["bufferViews"].size() - 1}}});
    // Each expected tail is the thrown exception's own text, so it follows the JSON library's and
    // the standard library's wording.
    const Case cases[] = {
        {"broken JSON", "{",
         "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while "
         "parsing object key - unexpected end of input; expected string literal"},
        {"number past unsigned long", big.b.withDataUri().dump(), "stoul"},
        {"no POSITION", noPosition.b.withDataUri().dump(),
         "[json.exception.out_of_range.403] key 'POSITION' not found"},
        {"mesh out of range", badMesh.b.withDataUri().dump(), "glTF: meshes index 7 out of range"},
        {"material number past int", bigMaterial.b.withDataUri().dump(), "stoi"},
        {"image buffer past the buffers", bufferPastTheList.b.withDataUri().dump(),
         "vector::_M_range_check: __n (which is 5) >= this->size() (which is 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset each pass, since the previous case's apply may have changed the scene.
        scene = test::makeExportScene(GameId::orl, "L01A");
        const std::vector<ModelMesh> before = scene.worldMeshes;
        // Removes the previous case's world file and mod.
        fs::remove_all(root);
        mod("w");
        test::writeText(file, c.text);
        set = load({"w"});
        applyModsToScene(scene, set, 1.0);
        // Exactly one note: the file path and the failure text.
        EXPECT_EQ(scene.notes, std::vector<std::string>{"mods: " + file.string() + ": " + c.wantTail});
        ASSERT_EQ(scene.worldMeshes.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(scene.worldMeshes[i].indices, before[i].indices);
        // A file that failed is not recorded as used.
        EXPECT_FALSE(set.logged.contains("models/orl/l01a/world"));
    }
}

TEST_F(WorldTest, EmbeddedImagesAreDecodedFromMemory) {
    // A GLB world whose material image sits in a buffer view; the system's
    // temporary folder (pointed at an empty folder) stays empty.
    const fs::path tmp = home.home() / "tmp";
    fs::create_directories(tmp);
    test::ScopedEnv env({{"TMPDIR", tmp.string()}});
    // Alpha 200 on every pixel, which makes the texture transparent and the mesh a cut-out.
    image(work / "i.png", 2, 2, pattern(2, 2, 200));
    const std::vector<std::uint8_t> png = test::readBytes(work / "i.png");
    WorldDoc d;
    const int tri = d.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    const int view = d.b.view(png);
    d.b.doc["images"] = json::array({{{"bufferView", view}, {"mimeType", "image/png"}}});
    d.b.doc["textures"] = json::array({{{"source", 0}}});
    d.b.doc["materials"] = json::array(
        {{{"name", "m0_tex5"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
    const int m = d.mesh(json::array({{{"attributes", {{"POSITION", tri}}}, {"material", 0}}}));
    d.node({{"name", "0#x"}, {"mesh", m}});
    mod("w");
    const fs::path glb = root / "w/models/orl/l01a/world.glb";
    test::writeBytes(glb, test::glbFile(d.b.forGlb(), d.b.bin));
    set = load({"w"});
    applyModsToScene(scene, set, 1.0);
    EXPECT_TRUE(scene.notes.empty()) << scene.notes[0];
    // The scene's two textures plus the one decoded from the buffer view.
    ASSERT_EQ(scene.textures.size(), 3u);
    // The name joins the GLB's folder and the view index.
    EXPECT_EQ(scene.textures[2].name, "mod:" + glb.parent_path().string() + "#view" + std::to_string(view));
    EXPECT_EQ(scene.textures[2].rgba, test::magickRgba(work / "i.png"));
    EXPECT_EQ(scene.worldMeshes[0].textureIndex, 2);
    EXPECT_EQ(scene.worldMeshes[0].blend, kBlendCutout);
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(WorldTest, ImagePathsStayInsideTheWorldFilesFolder) {
    // A real image outside the mod, named by a path that climbs out of it.
    image(home.home() / "outside.png", 1, 1, pattern(1, 1));
    WorldDoc d;
    const int tri = d.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    // Five steps up from `root`/w/models/orl/l01a reach the home folder, where outside.png really
    // exists.
    d.b.doc["images"] = json::array({{{"uri", "../../../../../outside.png"}}});
    d.b.doc["textures"] = json::array({{{"source", 0}}});
    d.b.doc["materials"] =
        json::array({{{"name", "x"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
    const int m = d.mesh(json::array({{{"attributes", {{"POSITION", tri}}}, {"material", 0}}}));
    d.node({{"name", "0#x"}, {"mesh", m}});
    apply(d);
    EXPECT_EQ(scene.notes,
              std::vector<std::string>{
                  "mods: material x: image ../../../../../outside.png: path leaves the document's folder"});
    // The refused image adds no texture. The material goes without one, but the geometry is still
    // applied.
    EXPECT_EQ(scene.textures.size(), 2u);
    EXPECT_EQ(scene.worldMeshes[0].textureIndex, -1);
    EXPECT_EQ(scene.worldMeshes[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST_F(WorldTest, SecondGamePreloadsModelImagesButNotTheWorld) {
    scene = test::makeExportScene(GameId::rk, "R01");
    mod("m");
    image(root / "m/models/rk/hat.png", 1, 1, pattern(1, 1));
    image(root / "m/models/rk/r01/floor.png", 1, 1, pattern(1, 1));
    for (const auto& [name, uri] :
         {std::pair{"models/rk/hat.gltf", "hat.png"}, std::pair{"models/rk/r01/world.gltf", "floor.png"}}) {
        WorldDoc d;
        const int tri = d.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
        d.b.doc["images"] = json::array({{{"uri", uri}}});
        d.b.doc["textures"] = json::array({{{"source", 0}}});
        d.b.doc["materials"] =
            json::array({{{"name", "x"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
        const int mesh = d.mesh(json::array({{{"attributes", {{"POSITION", tri}}}, {"material", 0}}}));
        // Mesh 9 does not exist, so this node replaces nothing.
        d.node({{"name", "9#x"}, {"mesh", mesh}});  // no such world mesh
        d.write(root / "m" / name);
    }
    set = load({"m"});
    applyModsToScene(scene, set, 1.0);
    // Only the model's hat.png is preloaded. The world's floor.png adds no texture because its
    // node matched no world mesh.
    ASSERT_EQ(scene.textures.size(), 3u);
    // A preloaded image is named after its full path.
    EXPECT_EQ(scene.textures[2].name, "mod:" + (root / "m/models/rk/hat.png").string());
    // The world file is logged even though none of its nodes matched a world mesh.
    EXPECT_TRUE(set.logged.contains("models/rk/r01/world"));

    // The first game preloads nothing.
    Scene orl = test::makeExportScene(GameId::orl, "L01A");
    // Moves the files to orl. The world now sits under r01, not L01A, and hat.gltf must not be
    // preloaded for this game.
    fs::rename(root / "m/models/rk", root / "m/models/orl");
    applyModsToScene(orl, load({"m"}), 1.0);
    // Still only the scene's own two textures.
    EXPECT_EQ(orl.textures.size(), 2u);
}

}  // namespace
}  // namespace tn::mods
