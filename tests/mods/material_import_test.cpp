// Material import: the fields a glTF material gives a mesh, the game
// materials that the export's names stand for, images from files (confined to
// the document's folder), buffer views and data: URIs made by ImageMagick,
// the sharing of one texture per image key, and the exact messages.
#include "mods/material_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "gltf/base64.h"
#include "gltf/failure.h"
#include "mods/image.h"
#include "support/image_tools.h"
#include "support/png_writer.h"
#include "support/tools.h"

namespace tn::mods {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::shellQuote;

const json kPrimitive = {{"attributes", {{"POSITION", 0}}}, {"material", 0}};

// A document whose material 0 is `material`, with one image (`image`) behind texture 0.
Gltf documentWith(const json& material, const json& image = nullptr, const fs::path& folder = "/nowhere") {
    Gltf g;
    g.path = folder;
    g.json = {{"materials", json::array({material})}};
    if (!image.is_null()) {
        g.json["textures"] = json::array({{{"source", 0}}});
        g.json["images"] = json::array({image});
    }
    return g;
}

json textured(json material) {
    material["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", 0}};
    return material;
}

// A resolver that records its requests and answers with texture 3, link 9, blend 4.
struct Recorder {
    std::vector<std::pair<int, std::string>> calls;
    bool answer = true;
    GameMaterialResolver resolver() {
        return [this](int n, const std::string& t) -> std::optional<ImportedMaterial> {
            calls.emplace_back(n, t);
            if (!answer)
                return std::nullopt;
            ImportedMaterial m;
            m.textureIndex = 3;
            m.textureLink = 9;
            m.blend = kBlendSubtract;
            m.doubleSided = 0;
            m.colour = {1, 2, 3, 4};
            return m;
        };
    }
};

struct Importer {
    Scene scene;
    MaterialCache cache;
    std::vector<std::string> log;
    Recorder recorder;
    ImportedMaterial operator()(const Gltf& g, const json* primitive = &kPrimitive, bool withTarget = true) {
        return importMaterials(g, primitive, withTarget ? &scene : nullptr, scene, cache, recorder.resolver(),
                               log);
    }
};

void expectMaterial(const ImportedMaterial& m, std::int32_t texture, std::int32_t link, int blend,
                    int doubleSided, std::array<int, 4> colour = {255, 255, 255, 255}) {
    EXPECT_EQ(m.textureIndex, texture);
    EXPECT_EQ(m.textureLink, link);
    EXPECT_EQ(m.blend, blend);
    EXPECT_EQ(m.doubleSided, doubleSided);
    EXPECT_EQ((std::array<int, 4>{m.colour[0], m.colour[1], m.colour[2], m.colour[3]}), colour);
}

std::vector<std::uint8_t> rgbaPixels(std::size_t count, std::uint8_t alpha = 255) {
    std::vector<std::uint8_t> p;
    for (std::size_t i = 0; i < count; ++i)
        p.insert(p.end(), {static_cast<std::uint8_t>(10 * i), 20, 30, alpha});
    return p;
}

TEST(ImportMaterials, MaterialFieldsWithoutImages) {
    const json noMaterialPrimitive = {{"attributes", {{"POSITION", 0}}}};
    {
        Importer run;
        const Gltf g = documentWith({{"name", "x"}, {"alphaMode", "BLEND"}});
        expectMaterial(run(g, nullptr), -1, -1, 0, 0);
        expectMaterial(run(g, &noMaterialPrimitive), -1, -1, 0, 0);
        const json notObject = json::array();
        expectMaterial(run(g, &notObject), -1, -1, 0, 0);
    }
    const struct {
        json material;
        int blend;
        int doubleSided;
        std::array<int, 4> colour;
    } cases[] = {
        {{{"alphaMode", "MASK"}}, 1, 0, {255, 255, 255, 255}},
        {{{"alphaMode", "BLEND"}, {"doubleSided", true}}, 2, 1, {255, 255, 255, 255}},
        {{{"alphaMode", "OPAQUE"}, {"doubleSided", false}}, 0, 0, {255, 255, 255, 255}},
        {{{"alphaMode", "mask"}}, 0, 0, {255, 255, 255, 255}},
        {json::object(), 0, 0, {255, 255, 255, 255}},
        // 0.5 * 255 = 127.5, truncated; out-of-range components are limited first.
        {{{"pbrMetallicRoughness", {{"baseColorFactor", {2.0, 0.5, -1.0, 1.0}}}}}, 0, 0, {255, 127, 0, 255}},
        // A short factor leaves the missing components at 1.
        {{{"pbrMetallicRoughness", {{"baseColorFactor", {0.2}}}}}, 0, 0, {51, 255, 255, 255}},
        {{{"pbrMetallicRoughness", {{"baseColorFactor", {1e300, 0.1, 0.0, 0.999}}}}},
         0,
         0,
         {255, 25, 0, 254}},
        // A name of the export's form without image and without an answer: untextured.
        {{{"name", "m4_tex17"}, {"alphaMode", "MASK"}}, 1, 0, {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.material.dump());
        Importer run;
        run.recorder.answer = false;
        expectMaterial(run(documentWith(c.material)), -1, -1, c.blend, c.doubleSided, c.colour);
        EXPECT_TRUE(run.log.empty());
    }
}

TEST(ImportMaterials, ExportNamedMaterialsAskTheGame) {
    test::TempDir dir;
    // "17.png" holds no image at all: the game's material is used without reading it.
    test::writeText(dir / "17.png", "not an image");
    test::writeBytes(dir / "17.PNG", test::pngFile(2, 1, rgbaPixels(2)));
    const struct {
        const char* name;
        json image;  // null: none
        bool asks;
        std::int32_t texture;  // expected texture index (3 from the resolver, 0 a loaded one)
    } cases[] = {
        {"m4_tex17", {{"uri", "17.png"}}, true, 3},
        {"m4_tex17", {{"uri", "../../textures/orl/l01a/17.png"}}, true, 3},
        {"m4_tex17_x.001", {{"uri", "17.png"}}, true, 3},
        {"m4_tex17", nullptr, true, 3},
        {"m4_tex17", {{"uri", "17.PNG"}}, false, 0},   // exact comparison: a file of the mod
        {"m4_tex017", {{"uri", "17.PNG"}}, false, 0},  // the id is compared as written
        {"M4_tex17", nullptr, false, -1},
        {"m4_tex17\nx", nullptr, false, -1},  // the name's tail never crosses a line break
        {"m_tex17", nullptr, false, -1},
        {"m4_tex\xd9\xa1", nullptr, false, -1},  // a digit outside ASCII is no digit
        {"m4_tex", nullptr, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Importer run;
        json material = {{"name", c.name}, {"doubleSided", true}};
        if (!c.image.is_null())
            material = textured(material);
        const ImportedMaterial m = run(documentWith(material, c.image, dir.path()));
        if (c.asks) {
            ASSERT_EQ(run.recorder.calls.size(), 1u);
            EXPECT_EQ(run.recorder.calls[0], (std::pair<int, std::string>{4, "17"}));
            // The game's answer, with this material's double-sided flag.
            expectMaterial(m, 3, 9, 4, 1, {1, 2, 3, 4});
            EXPECT_TRUE(run.scene.textures.empty());
        } else {
            EXPECT_TRUE(run.recorder.calls.empty());
            EXPECT_EQ(m.textureIndex, c.texture);
            EXPECT_EQ(run.scene.textures.size(), c.texture == 0 ? 1u : 0u);
        }
        EXPECT_TRUE(run.log.empty()) << run.log.front();
    }

    // The resolver answers nothing: the file named like the game's image is read after all.
    Importer run;
    run.recorder.answer = false;
    run(documentWith(textured({{"name", "m4_tex17"}}), {{"uri", "17.png"}}, dir.path()));
    ASSERT_EQ(run.log.size(), 1u);
    EXPECT_EQ(run.log[0], "mods: material m4_tex17: image 17.png: unknown image type");

    // An embedded image is always loaded, whatever the name says.
    Gltf glb =
        documentWith(textured({{"name", "m4_tex17"}}), {{"bufferView", 0}, {"uri", "17.png"}}, dir.path());
    glb.buffers = {test::pngFile(1, 1, rgbaPixels(1))};
    glb.json["bufferViews"] = json::array({{{"buffer", 0}, {"byteLength", glb.buffers[0].size()}}});
    Importer embedded;
    EXPECT_EQ(embedded(glb).textureIndex, 0);
    EXPECT_TRUE(embedded.recorder.calls.empty());
    ASSERT_EQ(embedded.scene.textures.size(), 1u);
    EXPECT_EQ(embedded.scene.textures[0].name, "mod:" + dir.path().string() + "#view0");
}

TEST(ImportMaterials, ImagesMadeByImageMagick) {
    test::TempDir dir;
    // 2 x 1: opaque red, then green with alpha 254, encoded by ImageMagick from raw bytes.
    const std::vector<std::uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 254};
    test::writeBytes(dir / "alpha.rgba", pixels);
    test::magickConvert("-size 2x1 -depth 8 rgba:" + shellQuote((dir / "alpha.rgba").string()) +
                        " PNG32:" + shellQuote((dir / "alpha.png").string()));
    test::magickConvert("-size 4x2 xc:'rgb(0,0,255)' -quality 95 jpg:" +
                        shellQuote((dir / "photo.png").string()));
    test::magickConvert("-size 2x2 xc:red gif:" + shellQuote((dir / "pic.gif").string()));
    ASSERT_EQ(test::magickRgba(dir / "alpha.png"),
              (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 254}));

    Importer run;
    const auto with = [&](const char* uri, const char* alphaMode) {
        return run(
            documentWith(textured({{"name", "mat"}, {"alphaMode", alphaMode}}), {{"uri", uri}}, dir.path()));
    };
    // One pixel of alpha 254 makes an opaque material cut-out; a blended one stays blended.
    expectMaterial(with("alpha.png", "OPAQUE"), 0, -1, 1, 0);
    expectMaterial(with("alpha.png", "BLEND"), 0, -1, 2, 0);
    ASSERT_EQ(run.scene.textures.size(), 1u);
    const Texture& t = run.scene.textures[0];
    EXPECT_EQ(t.name, "mod:" + (dir / "alpha.png").string());
    EXPECT_TRUE(t.hasTransparent);
    EXPECT_EQ(t.rgba, test::magickRgba(dir / "alpha.png"));

    // A JPEG named .png decodes; a GIF is refused by the decoder.
    ASSERT_EQ(with("photo.png", "OPAQUE").textureIndex, 1) << run.log.front();
    EXPECT_EQ(run.scene.textures[1].width, 4);
    EXPECT_FALSE(run.scene.textures[1].hasTransparent);
    expectMaterial(with("pic.gif", "MASK"), -1, -1, 1, 0);
    EXPECT_EQ(run.log, std::vector<std::string>{"mods: material mat: image pic.gif: unknown image type"});
    EXPECT_EQ(run.scene.textures.size(), 2u);
}

TEST(ImportMaterials, OneTexturePerImageKey) {
    test::TempDir dir;
    fs::create_directories(dir / "sub");
    test::writeBytes(dir / "sub/a.png", test::pngFile(2, 2, rgbaPixels(4, 0)));
    Importer run;
    const json material = textured({{"name", "mat"}});
    // Two documents of one folder naming one file: loaded once, found by the cache.
    EXPECT_EQ(run(documentWith(material, {{"uri", "sub/a.png"}}, dir.path())).textureIndex, 0);
    test::writeText(dir / "sub/a.png", "replaced");
    expectMaterial(run(documentWith(material, {{"uri", "sub/a.png"}}, dir.path())), 0, -1, 1, 0);
    // A new cache finds the texture by its registered name.
    run.cache = {};
    EXPECT_EQ(run(documentWith(material, {{"uri", "sub/a.png"}}, dir.path())).textureIndex, 0);
    EXPECT_EQ(run.scene.textures.size(), 1u);

    // Two GLB documents of one folder with their image in buffer view 0 share
    // one key, so the second reuses the first texture.
    for (int i = 0; i < 2; ++i) {
        Gltf glb = documentWith(material, {{"bufferView", 0}}, dir / "models");
        glb.buffers = {
            test::pngFile(1, static_cast<std::uint32_t>(i + 1), rgbaPixels(static_cast<std::size_t>(i + 1)))};
        glb.json["bufferViews"] = json::array({{{"buffer", 0}, {"byteLength", glb.buffers[0].size()}}});
        EXPECT_EQ(run(glb).textureIndex, 1);
    }
    EXPECT_EQ(run.scene.textures.size(), 2u);
    EXPECT_EQ(run.scene.textures[1].height, 1);

    // A data: URI used by two materials: one texture named after at most 256
    // characters of the URI and its length.
    const std::vector<std::uint8_t> png = test::pngFile(8, 8, rgbaPixels(64));
    const std::string uri = "data:image/png;base64," + base64Encode(png);
    ASSERT_GT(uri.size(), 256u);
    Gltf data = documentWith(material, {{"uri", uri}});
    data.json["materials"].push_back(textured({{"name", "other"}, {"doubleSided", true}}));
    const json second = {{"attributes", json::object()}, {"material", 1}};
    EXPECT_EQ(run(data).textureIndex, 2);
    expectMaterial(run(data, &second), 2, -1, 0, 1);
    ASSERT_EQ(run.scene.textures.size(), 3u);
    EXPECT_EQ(run.scene.textures[2].name, fmt::format("mod:{}{}", uri.substr(0, 256), uri.size()));
    EXPECT_TRUE(run.log.empty());
}

TEST(ImportMaterials, WithoutTargetOnlyRegisteredImagesAreUsed) {
    test::TempDir dir;
    test::writeBytes(dir / "a.png", test::pngFile(1, 1, rgbaPixels(1)));
    Importer run;
    Texture registered;
    registered.name = "mod:" + (dir / "a.png").string();
    registered.hasTransparent = true;
    run.scene.textures = {Texture{}, registered};
    const json material = textured({{"name", "mat"}});
    expectMaterial(run(documentWith(material, {{"uri", "a.png"}}, dir.path()), &kPrimitive, false), 1, -1, 1,
                   0);
    expectMaterial(run(documentWith(material, {{"uri", "b.png"}}, dir.path()), &kPrimitive, false), -1, -1, 0,
                   0);
    Gltf glb = documentWith(material, {{"bufferView", 0}}, dir.path());
    run(glb, &kPrimitive, false);
    EXPECT_EQ(run.log,
              (std::vector<std::string>{
                  "mods: material mat: image b.png not registered with the level; untextured",
                  "mods: material mat: image (embedded) not registered with the level; untextured"}));
    EXPECT_EQ(run.scene.textures.size(), 2u);
}

TEST(ImportMaterials, ImageFilesStayInsideTheDocumentFolder) {
    test::TempDir dir;
    const fs::path folder = dir / "mod";
    fs::create_directories(folder / "dir.png");
    test::writeBytes(dir / "outside.png", test::pngFile(1, 1, rgbaPixels(1)));
    fs::create_symlink(dir / "outside.png", folder / "link.png");
    ASSERT_EQ(::mkfifo((folder / "fifo.png").c_str(), 0600), 0);
    // A sparse file past the image size cap: refused before it is read.
    test::requireTool("truncate");
    ASSERT_EQ(test::runCommand("truncate -s 70M " + shellQuote((folder / "huge.png").string())).exitCode, 0);
    const struct {
        std::string uri;
        std::string why;
    } cases[] = {
        {"../outside.png", "path leaves the document's folder"},
        {"sub/../../outside.png", "path leaves the document's folder"},
        {(dir / "outside.png").string(), "path leaves the document's folder"},
        {"link.png", "path leaves the document's folder"},
        {"fifo.png", "not a regular file"},
        {"dir.png", "not a regular file"},
        {"missing.png", "can't fopen"},
        {"huge.png", "file larger than 67108864 bytes"},
        {"%2e%2e/outside.png", "can't fopen"},  // taken as written, not percent-decoded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        Importer run;
        const Gltf g = documentWith(textured({{"name", "mat"}}), {{"uri", c.uri}}, folder);
        // Nothing is cached: the second primitive tries again and reports again.
        for (int i = 0; i < 2; ++i)
            expectMaterial(run(g), -1, -1, 0, 0);
        const std::string line = fmt::format("mods: material mat: image {}: {}", c.uri, c.why);
        EXPECT_EQ(run.log, (std::vector<std::string>{line, line}));
        EXPECT_TRUE(run.scene.textures.empty());
    }
}

TEST(ImportMaterials, EmbeddedImagesAreDecodedInMemory) {
    test::TempDir dir;
    test::TempDir tmp;
    test::ScopedEnv env{{"TMPDIR", tmp.path().string()}};
    const std::vector<std::uint8_t> png = test::pngFile(2, 1, rgbaPixels(2));
    Importer run;
    Gltf glb = documentWith(textured({{"name", "mat"}}), {{"bufferView", 1}}, dir.path());
    glb.buffers = {std::vector<std::uint8_t>(5, 0)};
    glb.buffers[0].insert(glb.buffers[0].end(), png.begin(), png.end());
    const std::uint64_t size = glb.buffers[0].size();
    glb.json["bufferViews"] = {
        {{"buffer", 0}, {"byteLength", 5}},
        {{"buffer", 0}, {"byteOffset", 5}, {"byteLength", png.size()}},
        {{"buffer", 0}, {"byteOffset", 5}, {"byteLength", png.size() + 1}},  // one byte past the buffer
        {{"buffer", 0}, {"byteOffset", size + 1}, {"byteLength", 0}},
        {{"buffer", 0}, {"byteOffset", 1}, {"byteLength", UINT64_MAX}},
    };
    EXPECT_EQ(run(glb).textureIndex, 0);
    EXPECT_EQ(run.scene.textures[0].rgba, rgbaPixels(2));
    for (int view = 2; view <= 4; ++view) {
        glb.json["images"][0]["bufferView"] = view;
        expectMaterial(run(glb), -1, -1, 0, 0);
    }
    EXPECT_EQ(run.log, (std::vector<std::string>{
                           "mods: material mat: image (embedded): bufferView 2 lies outside its buffer",
                           "mods: material mat: image (embedded): bufferView 3 lies outside its buffer",
                           "mods: material mat: image (embedded): bufferView 4 lies outside its buffer"}));
    // A view of bytes that are no image.
    glb.json["images"][0]["bufferView"] = 0;
    run(glb);
    EXPECT_EQ(run.log.back(), "mods: material mat: image (embedded): unknown image type");

    const Gltf data =
        documentWith(textured({{"name", "d"}}), {{"uri", "data:image/png;base64," + base64Encode(png)}});
    EXPECT_EQ(run(data).textureIndex, 1);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(ImportMaterials, ImageBytesOfOneCacheAreBounded) {
    const std::vector<std::uint8_t> png = test::pngFile(2, 1, rgbaPixels(2));
    const Gltf g = documentWith(textured({{"name", "mat"}}), {{"uri", "data:," + base64Encode(png)}});
    const std::string line =
        "mods: material mat: image data:," + base64Encode(png) + ": the file's images exceed 268435456 bytes";
    // Room for neither the encoded bytes, nor (after them) the 8 bytes of pixels.
    for (const std::uint64_t room : {png.size() - 1, png.size() + 7}) {
        Importer run;
        run.cache.imageBytes = kMaxMaterialImageBytes - room;
        expectMaterial(run(g), -1, -1, 0, 0);
        EXPECT_EQ(run.log, std::vector<std::string>{line});
        EXPECT_TRUE(run.scene.textures.empty());
    }
    Importer run;
    run.cache.imageBytes = kMaxMaterialImageBytes - png.size() - 8;
    EXPECT_EQ(run(g).textureIndex, 0);
    EXPECT_EQ(run.cache.imageBytes, kMaxMaterialImageBytes);
}

// Faults reach the caller in their sources' forms: the JSON library's errors,
// the glTF layer's and the standard library's pass through unchanged; our own
// checks of indexes that the library would convert silently are FormatError.
TEST(ImportMaterials, MalformedMaterialsThrow) {
    using test::Fails;
    const struct {
        json material;
        json primitive;
        Fails kind;
        std::string text;
    } cases[] = {
        {{{"doubleSided", "yes"}}, kPrimitive, Fails::JsonType, ""},
        {{{"alphaMode", 1}}, kPrimitive, Fails::JsonType, ""},
        {{{"name", 7}}, kPrimitive, Fails::JsonType, ""},
        {json::object(), {{"material", 5}}, Fails::Format, "glTF: materials index 5 out of range"},
        {json::object(),
         {{"material", true}},
         Fails::Format,
         "glTF: primitive material is not a non-negative integer"},
        {json::object(),
         {{"material", -1}},
         Fails::Format,
         "glTF: primitive material is not a non-negative integer"},
        {json::object(),
         {{"material", 0.5}},
         Fails::Format,
         "glTF: primitive material is not a non-negative integer"},
        {json::object(), {{"material", "0"}}, Fails::JsonType, ""},
        {json::array(), kPrimitive, Fails::JsonType, ""},
        {{{"pbrMetallicRoughness", {{"baseColorFactor", {"red"}}}}}, kPrimitive, Fails::JsonType, ""},
        {{{"pbrMetallicRoughness", {{"baseColorTexture", json::object()}}}},
         kPrimitive,
         Fails::JsonMissing,
         "index"},
        {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", true}}}}}},
         kPrimitive,
         Fails::Format,
         "glTF: baseColorTexture index is not a non-negative integer"},
        {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 2}}}}}},
         kPrimitive,
         Fails::Format,
         "glTF: textures index 2 out of range"},
        {{{"name", "m2147483648_tex1"}}, kPrimitive, Fails::OutOfRange, "stoi"},
        {{{"name", "m1_tex99999999999"}}, kPrimitive, Fails::OutOfRange, "stoi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.material.dump() + " " + c.primitive.dump());
        Importer run;
        Gltf g = documentWith(c.material);
        g.json["textures"] = json::array({{{"source", 0}}});
        EXPECT_TRUE(test::failsAs(test::failureOf([&] { run(g, &c.primitive); }), c.kind, c.text));
    }
    // Faults of the image reference and its buffer view.
    const struct {
        json image;
        json views;
        Fails kind;
        std::string text;
    } images[] = {
        {{{"bufferView", -2}},
         json::array(),
         Fails::Format,
         "glTF: image 0 bufferView is not a non-negative integer"},
        {{{"bufferView", 1}}, json::array(), Fails::Format, "glTF: bufferViews index 1 out of range"},
        {{{"bufferView", 0}},
         {{{"buffer", 3}, {"byteLength", 1}}},
         Fails::OutOfRange,
         "vector::_M_range_check: __n (which is 3) >= this->size() (which is 1)"},
        {{{"bufferView", 0}}, {{{"buffer", 0}}}, Fails::JsonMissing, "byteLength"},
        {{{"uri", 5}}, json::array(), Fails::JsonType, ""},
    };
    for (const auto& c : images) {
        SCOPED_TRACE(c.image.dump());
        Importer run;
        Gltf g = documentWith(textured({{"name", "mat"}}), c.image);
        g.json["bufferViews"] = c.views;
        g.buffers = {std::vector<std::uint8_t>(4, 0)};
        EXPECT_TRUE(test::failsAs(test::failureOf([&] { run(g); }), c.kind, c.text));
    }
}

TEST(ImportMaterials, LongTextsAreShortenedInMessages) {
    const std::string name(300, 'n');
    Importer run;
    run(documentWith(textured({{"name", name}}), {{"uri", "missing.png"}}), &kPrimitive, false);
    ASSERT_EQ(run.log.size(), 1u);
    EXPECT_EQ(run.log[0], "mods: material " + std::string(200, 'n') +
                              "... (300 bytes): image missing.png not registered with the level; untextured");
    // A character across the cut is left out whole.
    EXPECT_EQ(shownText(std::string(199, 'a') + "\xc3\xa9" + "b"), std::string(199, 'a') + "... (202 bytes)");
    EXPECT_EQ(shownText(std::string(200, 'a')), std::string(200, 'a'));
}

}  // namespace
}  // namespace tn::mods
