// Texture export and PNG writing: files land at the override keys of the mod
// layout, hold exactly the texture's pixels (ImageMagick reads them back, pngfix
// accepts them), and every texture that cannot be written is skipped without
// an exception, without a half-written file and without touching an old one.
#include <gtest/gtest.h>

#include "data/file_io.h"
#include "mods/png.h"
#include "mods/texture_export.h"
#include "support/image_tools.h"
#include "support/tools.h"

namespace tn::mods {
namespace {

namespace fs = std::filesystem;

Texture texture(std::string name, std::int32_t w, std::int32_t h, std::uint8_t seed) {
    Texture t;
    t.name = std::move(name);
    t.width = w;
    t.height = h;
    for (std::int32_t i = 0; i < w * h; ++i) {
        t.rgba.push_back(static_cast<std::uint8_t>(seed + i * 11));
        t.rgba.push_back(static_cast<std::uint8_t>(seed * 3 + i));
        t.rgba.push_back(static_cast<std::uint8_t>(255 - i * 5));
        t.rgba.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 255 : 128 + i));
    }
    return t;
}

// Every regular file below `dir`, as '/'-separated paths relative to it.
std::vector<std::string> filesBelow(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            out.push_back(e.path().lexically_relative(dir).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ExportTextures, WritesEachTextureAtItsOverrideKey) {
    test::TempDir dir;
    Scene scene;
    scene.game = GameId::orl;
    scene.level = "L01A";
    scene.textures = {
        texture("L01A/tex/7", 4, 3, 1),                                      // level lower-cased in the path
        texture("L01A/tex/12", 2, 2, 2), texture("no texture id", 2, 2, 3),  // no key: skipped
        texture("L01A/tex/9", 0, 0, 0),                                      // no pixels: skipped
    };
    scene.textures[3].rgba.clear();
    const fs::path out = dir / "export";
    EXPECT_EQ(exportTextures(scene, out), 2u);
    EXPECT_EQ(filesBelow(out),
              (std::vector<std::string>{"textures/orl/l01a/12.png", "textures/orl/l01a/7.png"}));
    for (const std::size_t i : {0u, 1u}) {
        const Texture& t = scene.textures[i];
        const fs::path file = out / "textures/orl/l01a" / (t.name.substr(t.name.rfind('/') + 1) + ".png");
        SCOPED_TRACE(file.string());
        EXPECT_EQ(test::magickRgba(file), t.rgba);
        EXPECT_TRUE(test::pngfixAccepts(file));
        const test::PngHeaderFields h = test::pngHeaderFields(file);
        EXPECT_EQ(h.width, static_cast<std::uint32_t>(t.width));
        EXPECT_EQ(h.height, static_cast<std::uint32_t>(t.height));
    }
}

TEST(ExportTextures, SecondGameAndDuplicateKeys) {
    test::TempDir dir;
    Scene scene;
    scene.game = GameId::rk;
    scene.level = "W2";
    // Both name one key: both write, the later file stays, both count.
    scene.textures = {texture("W2/tex/3", 2, 1, 10), texture("w2/tex/3", 1, 2, 20)};
    EXPECT_EQ(exportTextures(scene, dir.path()), 2u);
    EXPECT_EQ(filesBelow(dir.path()), (std::vector<std::string>{"textures/rk/w2/3.png"}));
    EXPECT_EQ(test::magickRgba(dir / "textures/rk/w2/3.png"), scene.textures[1].rgba);
}

TEST(ExportTextures, KeysThatWouldLeaveTheOutputFolderAreNotWritten) {
    test::TempDir dir;
    Scene scene;
    scene.level = "L01A";
    scene.textures = {texture("L01A/tex/../../../escaped", 2, 2, 1), texture("L01A/tex/ok", 2, 2, 1)};
    const fs::path out = dir / "out";
    EXPECT_EQ(exportTextures(scene, out), 1u);
    EXPECT_EQ(filesBelow(dir.path()), (std::vector<std::string>{"out/textures/orl/l01a/ok.png"}));
}

TEST(ExportTextures, AnOutputFolderThatCannotBeMadeCountsNothing) {
    test::TempDir dir;
    test::writeText(dir / "file", "not a folder");
    Scene scene;
    scene.level = "L01A";
    scene.textures = {texture("L01A/tex/1", 2, 2, 1)};
    EXPECT_EQ(exportTextures(scene, dir / "file"), 0u);
    EXPECT_EQ(exportTextures(scene, dir / "file" / "below"), 0u);
    EXPECT_EQ(test::readText(dir / "file"), "not a folder");
}

TEST(WritePng, RefusesTexturesItCannotEncodeAndKeepsTheOldFile) {
    test::TempDir dir;
    const fs::path target = dir / "sub" / "t.png";
    test::writeText(target, "old content");

    Texture shortBuffer = texture("t", 3, 3, 1);
    shortBuffer.rgba.pop_back();
    Texture widthZero = texture("t", 2, 2, 1);
    widthZero.width = 0;
    Texture heightZero = texture("t", 2, 2, 1);
    heightZero.height = 0;
    Texture negative = texture("t", 2, 2, 1);
    negative.width = -2;
    negative.height = -8;
    // Rows of 4 * width + 1 bytes times the height pass INT_MAX, though the
    // product width * height * 4 alone would wrap to a small number in 32 bits.
    Texture huge = texture("t", 2, 2, 1);
    huge.width = 0x40000000;
    huge.height = 4;
    Texture tall = texture("t", 2, 2, 1);
    tall.width = 1;
    tall.height = 429496730;  // (1 * 4 + 1) * height just past INT_MAX

    const std::pair<const char*, const Texture*> cases[] = {
        {"short buffer", &shortBuffer}, {"width 0", &widthZero}, {"height 0", &heightZero},
        {"negative", &negative},        {"huge", &huge},         {"tall", &tall}};
    for (const auto& [label, t] : cases) {
        SCOPED_TRACE(label);
        EXPECT_FALSE(writePng(target, *t));
        EXPECT_TRUE(encodePng(*t).empty());
        EXPECT_EQ(test::readText(target), "old content");
    }
    EXPECT_EQ(filesBelow(dir.path()), (std::vector<std::string>{"sub/t.png"}));  // no temporary left

    // Width 0 still creates the folders first.
    EXPECT_FALSE(writePng(dir / "made" / "here" / "z.png", widthZero));
    EXPECT_TRUE(fs::is_directory(dir / "made" / "here"));
    EXPECT_FALSE(fs::exists(dir / "made" / "here" / "z.png"));
}

TEST(WritePng, ReplacesAFileWholeAndUsesOnlyTheImageBytes) {
    test::TempDir dir;
    const fs::path target = dir / "t.png";
    test::writeText(target, "old content");
    Texture t = texture("ignored name", 3, 2, 9);
    const std::vector<std::uint8_t> pixels = t.rgba;
    t.rgba.insert(t.rgba.end(), {1, 2, 3, 4});  // bytes past width * height * 4 are not written
    t.hasTransparent = false;                   // the flag is not used: alpha is written as it is
    ASSERT_TRUE(writePng(target, t));
    EXPECT_EQ(test::magickRgba(target), pixels);
    EXPECT_TRUE(test::pngfixAccepts(target));
    EXPECT_EQ(filesBelow(dir.path()), (std::vector<std::string>{"t.png"}));
    EXPECT_FALSE(fs::exists(atomicTempPath(target)));

    // A folder in the way is a failed write, not an exception.
    fs::create_directories(dir / "folder.png");
    EXPECT_FALSE(writePng(dir / "folder.png", t));
}

}  // namespace
}  // namespace tn::mods
