/*
 * Exercises the glTF reading layer: base64 coding, loading .gltf and .glb files into a Gltf of
 * parsed JSON plus byte buffers, range-checked element lookup, accessor reading with its bounds,
 * stride and component-type rules, and how malformed documents fail. Documents are written into a
 * TempDir and read back through loadGltf, so each case takes the same path as a file on disk. The
 * layer's own errors are checked by exact message. Errors raised by the JSON library or by table
 * lookups are sorted by kind through failureOf and failsAs.
 */
#include "gltf/gltf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "data/error.h"
#include "failure.h"
#include "gltf/base64.h"
#include "gltf/node_transforms.h"
#include "support/byte_writer.h"
#include "support/error_text.h"
#include "support/gltf_builder.h"
#include "support/tools.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Fails;
using test::failsAs;
using test::failureOf;
using test::GlbChunk;
using test::GltfBuilder;
using test::TempDir;

// Chunk type codes of a GLB file, used as short names in the chunk lists passed to glbFile.
constexpr std::uint32_t kJson = kGlbChunkJson;
constexpr std::uint32_t kBin = kGlbChunkBin;

// The string's bytes without a terminator, for comparing against decoded buffers.
std::vector<std::uint8_t> bytesOf(std::string_view s) {
    return {s.begin(), s.end()};
}

// Writes the text to the named file in the folder and loads it from there, so relative buffer URIs
// resolve against that folder. Every call with the default name overwrites the same doc.gltf.
Gltf loadText(const TempDir& dir, const std::string& text, const char* name = "doc.gltf") {
    test::writeText(dir / name, text);
    return loadGltf(dir / name);
}

// The binary counterpart. The default name ends in .glb, yet the 19-byte case below is read as
// JSON text, so the content, not only the name, decides how a file is read.
Gltf loadBytes(const TempDir& dir, const std::vector<std::uint8_t>& bytes, const char* name = "doc.glb") {
    test::writeBytes(dir / name, bytes);
    return loadGltf(dir / name);
}

// Characters outside the alphabet, '=' included, are skipped rather than rejected. Leftover bits
// that do not make a whole byte are dropped.
TEST(Base64, DecodesLeniently) {
    struct Case {
        std::string text;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"QUJD", bytesOf("ABC")},
        {"QUJD\nREVG", bytesOf("ABCDEF")},       // a line break between groups is absent
        {"QQ==", bytesOf("A")},                  // padded
        {"QQ", bytesOf("A")},                    // two characters, one byte
        {"Q", {}},                               // a single one, none
        {"=-_ \r\n\t:", {}},                     // nothing of the alphabet
        {"QQ==QUFB", {0x41, 0x04, 0x14, 0x14}},  // padding in the middle does not stop decoding
        {"+/+/", {0xfb, 0xff, 0xbf}},
        {"", {}},
    };
    // Worked case: "QQ==QUFB" is read as "QQQUFB", six 6-bit values or 36 bits. That gives four
    // whole bytes, 0x41 0x04 0x14 0x14, and the last four bits are dropped. "+/+/" is 62, 63, 62,
    // 63, whose 24 bits are 0xfb 0xff 0xbf.
    for (const auto& c : cases)
        EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, EncodesWithPaddingAndRoundTrips) {
    EXPECT_EQ(base64Encode(bytesOf("")), "");
    EXPECT_EQ(base64Encode(bytesOf("A")), "QQ==");
    EXPECT_EQ(base64Encode(bytesOf("AB")), "QUI=");
    EXPECT_EQ(base64Encode(bytesOf("ABC")), "QUJD");
    // 769 bytes of i × 7 + 3 modulo 256. Since 7 is odd, every byte value turns up.
    std::vector<std::uint8_t> all;
    for (int i = 0; i < 256 * 3 + 1; ++i)
        all.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    // Prefixes of 0, 37, 74 … 740 bytes. Because 37 leaves remainder 1 modulo 3, the lengths cycle
    // through all three padding cases.
    for (std::size_t n = 0; n < all.size(); n += 37) {
        const std::vector<std::uint8_t> part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(base64Decode(base64Encode(part)), part);
    }
    // Python's base64 module agrees on the encoding.
    test::requireTool("python3");
    const auto r = test::runCommand(
        "python3 -c 'import base64,sys; sys.stdout.write(base64.b64encode(bytes(range(256))).decode())'");
    // The same 256 bytes, 0 to 255, that the Python one-liner encodes.
    std::vector<std::uint8_t> range(256);
    for (int i = 0; i < 256; ++i)
        range[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(base64Encode(range), r.out);
}

TEST(GltfLoad, GlbContainerEdges) {
    TempDir dir;
    const auto doc = bytesOf(R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":3}]})");
    // A second document with two buffers that have neither uri nor byteLength.
    const auto other = bytesOf(R"({"buffers":[{},{}]})");

    // Two JSON chunks keep the second document; two BIN chunks the second chunk.
    Gltf g = loadBytes(
        dir, test::glbFile({{kJson, doc}, {kBin, bytesOf("xyz1")}, {kJson, other}, {kBin, bytesOf("abc")}}));
    ASSERT_EQ(g.buffers.size(), 2u);
    EXPECT_EQ(g.buffers[0], bytesOf("abc"));  // two buffers without uri each get the whole chunk
    EXPECT_EQ(g.buffers[1], bytesOf("abc"));
    // The path is the document's folder, against which external buffer URIs resolve.
    EXPECT_EQ(g.path, dir.path());

    // Unknown chunks are skipped, and a trailing fragment shorter than a header is ignored.
    auto withTail = test::glbFile({{0x12345678, bytesOf("skip")}, {kJson, doc}, {kBin, bytesOf("ABC")}});
    // Four bytes are half of an 8-byte chunk header, too short to be read as a chunk.
    withTail.insert(withTail.end(), {1, 2, 3, 4});
    g = loadBytes(dir, withTail);
    ASSERT_EQ(g.buffers.size(), 1u);
    EXPECT_EQ(g.buffers[0], bytesOf("ABC"));

    // A chunk that runs past the end of the file.
    auto truncated = test::glbFile({{kJson, doc}});
    // Dropping the last byte leaves the JSON chunk's declared length one byte past the end.
    truncated.pop_back();
    EXPECT_EQ(test::errorOf([&] { loadBytes(dir, truncated); }), "glb: truncated chunk");
    test::ByteWriter huge;
    // The header's total-length word is 0, followed by a JSON chunk claiming 0xffffffff bytes over
    // four zero bytes. The chunk length has to be compared with the bytes present without
    // wrapping. The error is still the truncated chunk, not the zero total length.
    huge.u32(kGlbMagic).u32(2).u32(0).u32(0xffffffff).u32(kJson).zeros(4);
    EXPECT_EQ(test::errorOf([&] { loadBytes(dir, huge.bytes); }), "glb: truncated chunk");

    // 19 bytes with the magic are JSON text (and fail as JSON).
    auto nineteen = test::glbFile({});
    // 19 bytes is one short of a 12-byte header plus an 8-byte chunk header, the least that a
    // chunk needs.
    nineteen.resize(19);
    EXPECT_TRUE(failsAs(failureOf([&] { loadBytes(dir, nineteen); }), Fails::JsonParse));
    // 20 bytes holding one empty chunk of an unknown type keep a null document,
    // which fails where "buffers" is looked up; an empty JSON chunk fails as JSON.
    EXPECT_TRUE(failsAs(failureOf([&] { loadBytes(dir, test::glbFile({{0x99, {}}})); }), Fails::JsonType));
    EXPECT_TRUE(failsAs(failureOf([&] { loadBytes(dir, test::glbFile({{kJson, {}}})); }), Fails::JsonParse));
    // Chunks are taken in file order: a JSON chunk that does not parse fails
    // before a later chunk could replace it or run past the end.
    auto badFirst = test::glbFile({{kJson, bytesOf("{")}, {kJson, doc}});
    EXPECT_TRUE(failsAs(failureOf([&] { loadBytes(dir, badFirst); }), Fails::JsonParse));
    // Without its last byte the second chunk also runs past the end. Yet the first chunk's parse
    // error still comes first.
    badFirst.pop_back();
    EXPECT_TRUE(failsAs(failureOf([&] { loadBytes(dir, badFirst); }), Fails::JsonParse));
    // A chunk header cut short after the first word is a fragment, not a chunk.
    auto cut = test::glbFile({{kJson, doc}});
    // A length word and three of the four type bytes make seven bytes, under a chunk header, so
    // the load keeps its one buffer.
    cut.insert(cut.end(), {8, 0, 0, 0, 'B', 'I', 'N'});
    EXPECT_EQ(loadBytes(dir, cut).buffers.size(), 1u);
    // A length that reaches exactly the end is whole; one byte more is not.
    test::ByteWriter exact;
    // A header, then a chunk header at offset 12 whose length equals the document's size, so the
    // chunk ends on the file's last byte.
    exact.u32(kGlbMagic).u32(2).u32(0).u32(static_cast<std::uint32_t>(doc.size())).u32(kJson).raw(doc);
    EXPECT_EQ(loadBytes(dir, exact.bytes).buffers.size(), 1u);
    // Offset 12 is that chunk's length word. Raising it by one makes the chunk need a byte the
    // file lacks.
    exact.put32(12, static_cast<std::uint32_t>(doc.size() + 1));
    EXPECT_EQ(test::errorOf([&] { loadBytes(dir, exact.bytes); }), "glb: truncated chunk");
}

TEST(GltfLoad, JsonDocuments) {
    TempDir dir;
    // A document without "buffers" gives an empty buffer list.
    EXPECT_TRUE(loadText(dir, R"({"asset":{"version":"2.0"}})").buffers.empty());
    Gltf g = loadText(dir, R"({"buffers":[{"byteLength":4}]})");
    ASSERT_EQ(g.buffers.size(), 1u);  // a .gltf buffer without uri is empty
    EXPECT_TRUE(g.buffers[0].empty());
    // Whitespace around the object is accepted.
    EXPECT_NO_THROW(loadText(dir, " \n{}\n "));
    // The document file itself keeps readFile's error.
    EXPECT_EQ(test::errorOf<std::runtime_error>([&] { loadGltf(dir / "missing.gltf"); }),
              "cannot open " + (dir / "missing.gltf").string());
}

TEST(GltfLoad, DataUris) {
    TempDir dir;
    // In a data URI only the text after the first comma is decoded. This holds whatever the media
    // type is and whether or not ";base64" is given.
    Gltf g = loadText(dir, R"({"buffers":[
        {"uri":"data:application/octet-stream;base64,QUJD"},
        {"uri":"data:;base64,QUJD"},
        {"uri":"data:QUJD"},
        {"uri":"data:text/plain,QU\nJD,QUJD"}]})");
    ASSERT_EQ(g.buffers.size(), 4u);
    EXPECT_EQ(g.buffers[0], bytesOf("ABC"));
    EXPECT_EQ(g.buffers[1], bytesOf("ABC"));
    EXPECT_EQ(g.buffers[2], base64Decode("dataQUJD"));  // no comma: the whole URI, colon skipped
    EXPECT_EQ(g.buffers[3], base64Decode("QUJDQUJD"));  // after the first comma only
}

TEST(GltfLoad, ExternalBuffersInsideTheFolder) {
    TempDir dir;
    fs::create_directories(dir / "sub");
    test::writeText(dir / "a%20b.bin", "pct");
    test::writeText(dir / "sub" / "x.bin", "xx");
    // "./sub//x.bin" names the same file as "sub/x.bin" once the dot and the doubled slash are
    // resolved.
    Gltf g = loadText(dir, R"({"buffers":[{"uri":"a%20b.bin"},{"uri":"sub/x.bin"},{"uri":"./sub//x.bin"}]})");
    ASSERT_EQ(g.buffers.size(), 3u);
    EXPECT_EQ(g.buffers[0], bytesOf("pct"));  // no percent-decoding
    EXPECT_EQ(g.buffers[1], bytesOf("xx"));
    EXPECT_EQ(g.buffers[2], bytesOf("xx"));

    // A missing file fails with readFile's error, unchanged.
    EXPECT_TRUE(failsAs(failureOf([&] { loadText(dir, R"({"buffers":[{"uri":"nothing.bin"}]})"); }),
                        Fails::Runtime, "cannot open " + fs::weakly_canonical(dir / "nothing.bin").string()));
}

// The refused URIs are parent steps, an absolute path, a file symlink and a directory symlink that
// both lead out, the folder itself, a directory, and a file one byte over kMaxBufferFileSize. The
// two symlink cases show that links are followed before the containment check.
TEST(GltfLoad, ExternalBuffersOutsideTheFolderAreRefused) {
    TempDir top;
    const fs::path dir = top / "model";
    fs::create_directories(dir / "folder");
    test::writeText(top / "secret.bin", "secret");
    // link.bin sits inside the folder but points outside, and "up" links to the folder's parent
    // directory.
    fs::create_symlink(top / "secret.bin", dir / "link.bin");
    fs::create_directory_symlink(top.path(), dir / "up");
    { std::ofstream big(dir / "big.bin"); }
    fs::resize_file(dir / "big.bin", kMaxBufferFileSize + 1);  // sparse: nothing is allocated
    test::writeText(dir / "ok.bin", "ok");

    struct Case {
        std::string uri;
        std::string message;
    } cases[] = {
        {"../secret.bin", "glTF: buffer 0 uri ../secret.bin leaves the document's folder"},
        {"folder/../../secret.bin",
         "glTF: buffer 0 uri folder/../../secret.bin leaves the document's folder"},
        {(top / "secret.bin").string(),
         "glTF: buffer 0 uri " + (top / "secret.bin").string() + " leaves the document's folder"},
        {"link.bin", "glTF: buffer 0 uri link.bin leaves the document's folder"},
        {"up/secret.bin", "glTF: buffer 0 uri up/secret.bin leaves the document's folder"},
        {".", "glTF: buffer 0 uri . leaves the document's folder"},
        {"folder", "glTF: buffer 0 uri folder is not a regular file"},
        {"big.bin", "glTF: buffer 0 uri big.bin is larger than 268435456 bytes"},
    };
    // Each case rewrites doc.gltf with a single buffer, so the message always names buffer 0. dump
    // escapes the absolute path's characters as JSON text.
    for (const auto& c : cases) {
        const json doc = {{"buffers", json::array({{{"uri", c.uri}}})}};
        test::writeText(dir / "doc.gltf", doc.dump());
        EXPECT_EQ(test::errorOf([&] { loadGltf(dir / "doc.gltf"); }), c.message) << c.uri;
    }
    // The index names the buffer that failed.
    test::writeText(dir / "doc.gltf", R"({"buffers":[{"uri":"ok.bin"},{"uri":"../secret.bin"}]})");
    EXPECT_EQ(test::errorOf([&] { loadGltf(dir / "doc.gltf"); }),
              "glTF: buffer 1 uri ../secret.bin leaves the document's folder");
}

// In a GLB, each buffer without a uri gets its own copy of the BIN chunk. The file holds 16 MiB
// once, but 65 copies come to 1040 MiB, above the 1 GiB total. So the cap counts copies, not bytes
// in the file.
TEST(GltfLoad, CopiesOfTheBinaryChunkAreCapped) {
    TempDir dir;
    const std::vector<std::uint8_t> bin(16u << 20, 1);
    json doc = {{"buffers", json::array()}};
    for (int i = 0; i < 65; ++i)
        doc["buffers"].push_back({{"byteLength", bin.size()}});  // 65 x 16 MiB > 1 GiB
    EXPECT_EQ(test::errorOf([&] { loadBytes(dir, test::glbFile(doc, bin)); }),
              "glTF: buffers larger than 1073741824 bytes in total");
}

TEST(GltfElement, RangeChecked) {
    // "scene" is the number 3, whose JSON size is 1. Index 0 passes the range check and then fails
    // indexing a number (JsonType), while index 1 fails the range check with the layer's own
    // message.
    const json doc = json::parse(R"({"meshes":[],"nodes":[{"name":"a"}],"scene":3})");
    EXPECT_EQ(test::errorOf([&] { gltfElement(doc, "meshes", 0); }), "glTF: meshes index 0 out of range");
    EXPECT_EQ(test::errorOf([&] { gltfElement(doc, "nodes", 1); }), "glTF: nodes index 1 out of range");
    EXPECT_EQ(gltfElement(doc, "nodes", 0).at("name"), "a");
    // "scene" has a size of 1 but is no array; a missing member and a document
    // that is not an object fail in the JSON library.
    EXPECT_TRUE(failsAs(failureOf([&] { gltfElement(doc, "scene", 0); }), Fails::JsonType));
    EXPECT_TRUE(failsAs(failureOf([&] { gltfElement(doc, "scene", 1); }), Fails::Format,
                        "glTF: scene index 1 out of range"));
    EXPECT_TRUE(
        failsAs(failureOf([&] { gltfElement(doc, "accessors", 0); }), Fails::JsonMissing, "accessors"));
    // An array document has no members to look up, so the failure is the JSON library's.
    EXPECT_TRUE(failsAs(failureOf([&] { gltfElement(json::array(), "nodes", 0); }), Fails::JsonType));
}

// A document with one accessor over `data`, as loaded from a file.
Gltf accessorDoc(const std::vector<std::uint8_t>& data, json accessor, json view = json::object()) {
    Gltf g;
    // Buffer 0 holds the given bytes.
    g.buffers.push_back(data);
    // The view uses buffer 0 unless the case names another, which lets a view point at a buffer
    // that was never loaded.
    if (!view.contains("buffer"))
        view["buffer"] = 0;
    // The accessor and the view both sit at index 0, so cases read accessor 0 through bufferView
    // 0.
    g.json = {{"accessors", json::array({accessor})}, {"bufferViews", json::array({view})}};
    return g;
}

// Without a bufferView, an accessor reads as count × components zeros. The component type is not
// checked on this path: 9999 still gives nine zeros.
TEST(ReadAccessor, ZerosWithoutBufferView) {
    Gltf g;
    g.json = json::parse(R"({"accessors":[{"type":"VEC3","count":3,"componentType":5126},
                                          {"type":"VEC3","count":3,"componentType":9999},
                                          {"type":"MAT4","count":1099511627776,"componentType":5126}]})");
    int comps = 0;
    EXPECT_EQ(readAccessor(g, 0, comps), std::vector<float>(9, 0.0f));
    EXPECT_EQ(comps, 3);
    EXPECT_EQ(readAccessor(g, 1, comps), std::vector<float>(9, 0.0f));
    // A huge count without a view must not allocate gigabytes of zeros.
    EXPECT_EQ(test::errorOf([&] { readAccessor(g, 2, comps); }),
              "glTF: accessor 2 count 1099511627776 too large");
    // comps is set to 16 for MAT4 before the count is rejected, so it is written even when the
    // read throws.
    EXPECT_EQ(comps, 16);
}

TEST(ReadAccessor, BoundsAgainstTheBuffer) {
    // VEC3 floats take 12 bytes, so two elements need 24 bytes and a 23-byte buffer falls short.
    const json vec3 = {{"type", "VEC3"}, {"componentType", 5126}, {"count", 2}, {"bufferView", 0}};
    int comps = 0;
    EXPECT_EQ(readAccessor(accessorDoc(std::vector<std::uint8_t>(24), vec3), 0, comps).size(), 6u);
    EXPECT_EQ(
        test::errorOf([&] { readAccessor(accessorDoc(std::vector<std::uint8_t>(23), vec3), 0, comps); }),
        "glTF: accessor past its buffer");
    // With a stride of 16, the second element starts at 16 and ends at 28. So 28 bytes suffice and
    // 27 do not.
    const json strided = {{"byteStride", 16}};
    EXPECT_EQ(readAccessor(accessorDoc(std::vector<std::uint8_t>(28), vec3, strided), 0, comps).size(), 6u);
    EXPECT_EQ(test::errorOf(
                  [&] { readAccessor(accessorDoc(std::vector<std::uint8_t>(27), vec3, strided), 0, comps); }),
              "glTF: accessor past its buffer");
    // Offsets of view and accessor add up.
    json offset = vec3;
    // Accessor offset 4 plus view offset 1 put the data at 5, ending at 29 in a 28-byte buffer.
    // Offset 4 alone ends exactly at 28 and reads.
    offset["byteOffset"] = 4;
    EXPECT_EQ(
        test::errorOf([&] {
            readAccessor(accessorDoc(std::vector<std::uint8_t>(28), offset, {{"byteOffset", 1}}), 0, comps);
        }),
        "glTF: accessor past its buffer");
    EXPECT_EQ(readAccessor(accessorDoc(std::vector<std::uint8_t>(28), offset), 0, comps).size(), 6u);

    // Each case must fail rather than wrap past the bounds check. 2^62 MAT4 elements of 64 bytes
    // make 2^68, which is 0 in 64 bits. 4294967295 floats need about 16 GiB of a 64-byte buffer.
    // The largest 64-bit byteOffset plus the view's 2 wraps to 1.
    struct Case {
        json accessor;
        json view;
    } huge[] = {
        {{{"type", "MAT4"}, {"componentType", 5126}, {"count", 1ull << 62}, {"bufferView", 0}},
         json::object()},
        {{{"type", "SCALAR"}, {"componentType", 5126}, {"count", 4294967295ull}, {"bufferView", 0}},
         json::object()},
        {{{"type", "SCALAR"},
          {"componentType", 5126},
          {"count", 1},
          {"bufferView", 0},
          {"byteOffset", 18446744073709551615ull}},
         {{"byteOffset", 2}}},
    };
    for (const auto& c : huge)
        EXPECT_EQ(test::errorOf([&] {
                      readAccessor(accessorDoc(std::vector<std::uint8_t>(64), c.accessor, c.view), 0, comps);
                  }),
                  "glTF: accessor past its buffer")
            << c.accessor.dump();
}

TEST(ReadAccessor, ConvertsComponentTypes) {
    // Bytes 0–3 are the four 8-bit values, 4–11 the four shorts, 12 the 32-bit integer and 16 the
    // float. Each case reads two components starting at its own offset.
    test::ByteWriter w;
    w.u8(0x80).u8(0x7f).u8(0xff).u8(0x00);       // bytes
    w.i16(-32768).i16(32767).u16(65535).u16(1);  // shorts
    w.u32(4000000000u).f32(-2.5f);
    struct Case {
        int componentType;
        bool normalized;
        std::uint64_t offset;
        std::vector<float> values;
    } cases[] = {
        {5120, false, 0, {-128, 127}},     {5120, true, 0, {-1.0f, 1.0f}},  // -128 gives -1, not -1.0079
        {5121, false, 2, {255, 0}},        {5121, true, 2, {1.0f, 0.0f}},
        {5122, false, 4, {-32768, 32767}}, {5122, true, 4, {-1.0f, 1.0f}},
        {5123, false, 8, {65535, 1}},      {5123, true, 8, {1.0f, 1.0f / 65535.0f}},
    };
    // The expected values follow glTF's normalisation: signed values divide by the type's maximum
    // and are clamped at -1, so -128 / 127 becomes -1. Unsigned values divide by 255 or 65535, so
    // 1 becomes 1/65535.
    for (const auto& c : cases) {
        json a = {{"type", "VEC2"},  {"componentType", c.componentType}, {"count", 1},
                  {"bufferView", 0}, {"byteOffset", c.offset},           {"normalized", c.normalized}};
        int comps = 0;
        const auto values = readAccessor(accessorDoc(w.bytes, a), 0, comps);
        EXPECT_EQ(values, c.values) << c.componentType << " " << c.normalized;
        EXPECT_EQ(comps, 2);
    }
    // 32-bit integers and floats are never normalised.
    int comps = 0;
    const json u32 = {{"type", "SCALAR"}, {"componentType", 5125}, {"count", 1},
                      {"bufferView", 0},  {"byteOffset", 12},      {"normalized", true}};
    EXPECT_EQ(readAccessor(accessorDoc(w.bytes, u32), 0, comps), std::vector<float>{4000000000.0f});
    const json f32 = {{"type", "SCALAR"}, {"componentType", 5126}, {"count", 1},
                      {"bufferView", 0},  {"byteOffset", 16},      {"normalized", true}};
    EXPECT_EQ(readAccessor(accessorDoc(w.bytes, f32), 0, comps), std::vector<float>{-2.5f});
}

TEST(ReadAccessor, Faults) {
    const std::vector<std::uint8_t> data(64);
    int comps = 0;
    // A type outside the table fails in the table lookup.
    const json mat3 = {{"type", "MAT3"}, {"componentType", 5126}, {"count", 1}};
    EXPECT_TRUE(
        failsAs(failureOf([&] { readAccessor(accessorDoc(data, mat3), 0, comps); }), Fails::OutOfRange));
    // With count 0 nothing is read, so component type 5124 passes and the result is empty. Count 1
    // makes it fail.
    json int32 = {{"type", "SCALAR"}, {"componentType", 5124}, {"count", 0}, {"bufferView", 0}};
    EXPECT_TRUE(readAccessor(accessorDoc(data, int32), 0, comps).empty());
    int32["count"] = 1;
    EXPECT_EQ(test::errorOf([&] { readAccessor(accessorDoc(data, int32), 0, comps); }),
              "glTF: unsupported component type");
    // 4294967296 + 5126 has 5126 in its low 32 bits, and -5126.0 and 1e30 are not unsigned
    // integers. All three are rejected, so the value is not narrowed before the comparison.
    for (const json& odd : {json(1e30), json(-5126.0), json(4294967296ull + 5126)})
        EXPECT_EQ(
            test::errorOf([&] {
                readAccessor(
                    accessorDoc(data,
                                {{"type", "VEC2"}, {"componentType", odd}, {"count", 1}, {"bufferView", 0}}),
                    0, comps);
            }),
            "glTF: unsupported component type")
            << odd.dump();
    // Missing and wrongly typed members fail in the JSON library.
    EXPECT_TRUE(
        failsAs(failureOf([&] {
                    readAccessor(accessorDoc(data, {{"componentType", 5126}, {"count", 1}}), 0, comps);
                }),
                Fails::JsonMissing, "type"));
    EXPECT_TRUE(failsAs(
        failureOf([&] {
            readAccessor(accessorDoc(data, {{"type", 3}, {"componentType", 5126}, {"count", 1}}), 0, comps);
        }),
        Fails::JsonType));
    EXPECT_TRUE(failsAs(failureOf([&] {
                            readAccessor(accessorDoc(data, {{"type", "VEC2"}, {"count", 1}}), 0, comps);
                        }),
                        Fails::JsonMissing, "componentType"));
    // A view naming a buffer past the loaded ones fails in the bounds-tested access.
    EXPECT_TRUE(failsAs(
        failureOf([&] {
            readAccessor(
                accessorDoc(data,
                            {{"type", "VEC2"}, {"componentType", 5126}, {"count", 1}, {"bufferView", 0}},
                            {{"buffer", 1}}),
                0, comps);
        }),
        Fails::OutOfRange));
    // A bufferView index past the list fails with the same message form that gltfElement gives.
    EXPECT_EQ(test::errorOf([&] {
                  readAccessor(
                      accessorDoc(
                          data, {{"type", "VEC2"}, {"componentType", 5126}, {"count", 1}, {"bufferView", 1}}),
                      0, comps);
              }),
              "glTF: bufferViews index 1 out of range");
    // -1 and 1.5 are JSON numbers but not unsigned integers. No bufferView is given, so count is
    // checked before the zero-filled path.
    for (const json& bad : {json(-1), json(1.5)})
        EXPECT_EQ(test::errorOf([&] {
                      readAccessor(
                          accessorDoc(data, {{"type", "VEC2"}, {"componentType", 5126}, {"count", bad}}), 0,
                          comps);
                  }),
                  "glTF: accessor 0 count is not an unsigned integer");
}

TEST(ReadAccessor, ByteStrideMustHoldAnElement) {
    // VEC3 floats are 12 bytes an element; 1 KiB of buffer.
    const std::vector<std::uint8_t> data(1024);
    // Two VEC3 float elements need 24 of the 1024 bytes, so only the stride decides each case.
    const json vec3 = {{"type", "VEC3"}, {"componentType", 5126}, {"count", 2}, {"bufferView", 0}};
    struct Case {
        json accessor;
        std::uint64_t stride;
        std::string message;  // empty: reads
    } cases[] = {
        {vec3, 0, ""},  // packed
        {vec3, 12, ""},
        {vec3, 16, ""},
        {vec3, 252, ""},
        {vec3, 1, "glTF: bufferView 0 byteStride 1 is not a multiple of 4 from 4 to 252"},
        {vec3, 2, "glTF: bufferView 0 byteStride 2 is not a multiple of 4 from 4 to 252"},
        {vec3, 14, "glTF: bufferView 0 byteStride 14 is not a multiple of 4 from 4 to 252"},
        {vec3, 253, "glTF: bufferView 0 byteStride 253 is not a multiple of 4 from 4 to 252"},
        {vec3, 256, "glTF: bufferView 0 byteStride 256 is not a multiple of 4 from 4 to 252"},
        {vec3, 4294967296ull,
         "glTF: bufferView 0 byteStride 4294967296 is not a multiple of 4 from 4 to 252"},
        {vec3, 18446744073709551615ull,
         "glTF: bufferView 0 byteStride 18446744073709551615 is not a multiple of 4 from 4 to 252"},
        {vec3, 8, "glTF: bufferView 0 byteStride 8 is less than accessor 0's 12-byte elements"},
        // Overlapping elements would let 1 KiB stand for 16 times as many
        // floats: 64-byte matrices 4 bytes apart.
        {{{"type", "MAT4"}, {"componentType", 5126}, {"count", 241}, {"bufferView", 0}},
         4,
         "glTF: bufferView 0 byteStride 4 is less than accessor 0's 64-byte elements"},
        // Elements of 3 bytes take the smallest stride, 4.
        {{{"type", "VEC3"}, {"componentType", 5121}, {"count", 2}, {"bufferView", 0}}, 4, ""},
    };
    // A stride of 0 leaves byteStride out. Otherwise it must be a multiple of 4 from 4 to 252 and
    // at least the element size. The 241 MAT4 case would fit 1 KiB exactly (240 × 4 + 64 = 1024),
    // so only the element-size rule rejects it.
    for (const auto& c : cases) {
        json view = json::object();
        if (c.stride != 0)
            view["byteStride"] = c.stride;
        const Gltf g = accessorDoc(data, c.accessor, view);
        int comps = 0;
        // errorOf gives "(no error)" when nothing is thrown, which is what the readable cases
        // expect.
        EXPECT_EQ(test::errorOf([&] { readAccessor(g, 0, comps); }),
                  c.message.empty() ? "(no error)" : c.message)
            << c.stride;
    }
    // A stride spaces the elements: values 1, 2, 3 at 0 and 4, 5, 6 at 16.
    test::ByteWriter w;
    // Four zero bytes pad the first element from 12 to 16 bytes, where the second begins.
    w.f32(1).f32(2).f32(3).zeros(4).f32(4).f32(5).f32(6);
    int comps = 0;
    EXPECT_EQ(readAccessor(accessorDoc(w.bytes, vec3, {{"byteStride", 16}}), 0, comps),
              (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

// How a document fails, as read from a file: loading, then one operation.
enum class Op { Load, Accessor, Parents, LocalMatrix, Parts };

// Every case loads from a file first, so a case aimed at one operation needs a document that
// loads. Otherwise the load's failure is reported in place of the operation's.
test::Failure documentFailure(const TempDir& dir, const std::string& text, Op op) {
    return failureOf([&] {
        const Gltf g = loadText(dir, text);
        int comps = 0;
        switch (op) {
            case Op::Load:
                break;
            case Op::Accessor:
                readAccessor(g, 0, comps);
                break;
            case Op::Parents:
                nodeParents(g.json);
                break;
            case Op::LocalMatrix:
                // The matrix cases read only the first node.
                nodeLocalMatrix(g.json.at("nodes").at(0));
                break;
            case Op::Parts:
                findPartNodes(g.json);
                break;
        }
    });
}

// Arrays and null fail on load because "buffers" is looked up on them. "accessors" as {} or null
// has size 0 and fails the range check with the layer's message, while {"a":{}} has size 1, passes
// it, and fails on indexing.
TEST(GltfErrors, MalformedDocumentsFailInTheirForm) {
    TempDir dir;
    // 66 bytes of zeros as buffer 0, one view over all of it.
    const std::string buffer = R"("buffers":[{"uri":"data:,)" + std::string(88, 'A') + R"("}])";
    // Wraps one accessor with the 66-byte buffer and one view, by default over buffer 0.
    const auto withAccessor = [&](const std::string& accessor, const std::string& view = R"({"buffer":0})") {
        return "{" + buffer + R"(,"bufferViews":[)" + view + R"(],"accessors":[)" + accessor + "]}";
    };
    // A scalar float needs 4 bytes, well within the buffer. viewed adds bufferView 0 to it.
    const std::string good = R"("type":"SCALAR","componentType":5126,"count":1)";
    const std::string viewed = "{" + good + R"(,"bufferView":0})";
    struct Case {
        std::string text;
        Op op;
        Fails kind;
        std::string message;  // our own message, or the missing member's key
    } cases[] = {
        // Text that is no JSON document.
        {"{", Op::Load, Fails::JsonParse, ""},
        {"{} // comment", Op::Load, Fails::JsonParse, ""},
        {"{} {}", Op::Load, Fails::JsonParse, ""},
        {"[1,2]", Op::Load, Fails::JsonType, ""},
        {"null", Op::Load, Fails::JsonType, ""},
        // Buffers.
        {R"({"buffers":{}})", Op::Load, Fails::JsonType, ""},
        {R"({"buffers":null})", Op::Load, Fails::JsonType, ""},
        {R"({"buffers":[5]})", Op::Load, Fails::JsonType, ""},
        {R"({"buffers":[{"uri":7}]})", Op::Load, Fails::JsonType, ""},
        {R"({"buffers":[{},{"uri":null}]})", Op::Load, Fails::JsonType, ""},
        // Accessors.
        {"{}", Op::Accessor, Fails::JsonMissing, "accessors"},
        {R"({"accessors":{}})", Op::Accessor, Fails::Format, "glTF: accessors index 0 out of range"},
        {R"({"accessors":null})", Op::Accessor, Fails::Format, "glTF: accessors index 0 out of range"},
        {R"({"accessors":{"a":{}}})", Op::Accessor, Fails::JsonType, ""},
        {R"({"accessors":[5]})", Op::Accessor, Fails::JsonType, ""},
        {withAccessor(R"({"componentType":5126,"count":1})"), Op::Accessor, Fails::JsonMissing, "type"},
        {withAccessor(R"({"type":["SCALAR"],"componentType":5126,"count":1})"), Op::Accessor, Fails::JsonType,
         ""},
        {withAccessor(R"({"type":"MAT2","componentType":5126,"count":1})"), Op::Accessor, Fails::OutOfRange,
         ""},
        {withAccessor(R"({"type":"SCALAR","componentType":5126})"), Op::Accessor, Fails::JsonMissing,
         "count"},
        {withAccessor(R"({"type":"SCALAR","componentType":5126,"count":"1"})"), Op::Accessor, Fails::JsonType,
         ""},
        {withAccessor(R"({"type":"SCALAR","componentType":5126,"count":true})"), Op::Accessor,
         Fails::JsonType, ""},
        {withAccessor(R"({"type":"SCALAR","componentType":5126,"count":-1})"), Op::Accessor, Fails::Format,
         "glTF: accessor 0 count is not an unsigned integer"},
        {withAccessor(R"({"type":"SCALAR","count":1})"), Op::Accessor, Fails::JsonMissing, "componentType"},
        {withAccessor(R"({"type":"SCALAR","componentType":"5126","count":1})"), Op::Accessor, Fails::JsonType,
         ""},
        {withAccessor("{" + good + R"(,"normalized":1})"), Op::Accessor, Fails::JsonType, ""},
        {withAccessor("{" + good + R"(,"bufferView":"0"})"), Op::Accessor, Fails::JsonType, ""},
        {withAccessor("{" + good + R"(,"bufferView":0,"byteOffset":-4})"), Op::Accessor, Fails::Format,
         "glTF: accessor 0 byteOffset is not an unsigned integer"},
        // Buffer views.
        {"{" + buffer + R"(,"accessors":[)" + viewed + "]}", Op::Accessor, Fails::JsonMissing, "bufferViews"},
        {"{" + buffer + R"(,"bufferViews":{},"accessors":[)" + viewed + "]}", Op::Accessor, Fails::Format,
         "glTF: bufferViews index 0 out of range"},
        {"{" + buffer + R"(,"bufferViews":7,"accessors":[)" + viewed + "]}", Op::Accessor, Fails::JsonType,
         ""},
        {withAccessor("{" + good + R"(,"bufferView":1})"), Op::Accessor, Fails::Format,
         "glTF: bufferViews index 1 out of range"},
        {withAccessor(viewed, "[]"), Op::Accessor, Fails::JsonType, ""},
        {withAccessor(viewed, "{}"), Op::Accessor, Fails::JsonMissing, "buffer"},
        {withAccessor(viewed, R"({"buffer":true})"), Op::Accessor, Fails::JsonType, ""},
        {withAccessor(viewed, R"({"buffer":1})"), Op::Accessor, Fails::OutOfRange, ""},
        {withAccessor(viewed, R"({"buffer":0,"byteOffset":1.5})"), Op::Accessor, Fails::Format,
         "glTF: accessor 0 byteOffset is not an unsigned integer"},
        {withAccessor(viewed, R"({"buffer":0,"byteStride":"4"})"), Op::Accessor, Fails::JsonType, ""},
        // Nodes: "nodes" that is not an array fails once it has elements.
        {R"({"nodes":{"a":{}}})", Op::Parents, Fails::JsonType, ""},
        {R"({"nodes":[5]})", Op::Parents, Fails::JsonType, ""},
        {R"({"nodes":[{},{"children":1}]})", Op::Parents, Fails::JsonType, ""},
        {R"({"nodes":[{"children":{"a":1}},{}]})", Op::Parents, Fails::JsonType, ""},
        {R"({"nodes":[{"children":["1"]},{}]})", Op::Parents, Fails::JsonType, ""},
        {R"({"nodes":[{"children":[true]},{}]})", Op::Parents, Fails::JsonType, ""},
        {R"({"nodes":[5]})", Op::LocalMatrix, Fails::JsonType, ""},
        {R"({"nodes":[{"matrix":"identity"}]})", Op::LocalMatrix, Fails::JsonType, ""},
        {R"({"nodes":[{"matrix":{}}]})", Op::LocalMatrix, Fails::JsonType, ""},
        {R"({"nodes":[{"matrix":[1,0,0,0,0,true]}]})", Op::LocalMatrix, Fails::JsonType, ""},
        {R"({"nodes":[{"translation":[1,"2",3]}]})", Op::LocalMatrix, Fails::JsonType, ""},
        {R"({"nodes":[{"rotation":{}}]})", Op::LocalMatrix, Fails::JsonType, ""},
        {R"({"nodes":[{"scale":null}]})", Op::LocalMatrix, Fails::JsonType, ""},
        {R"({"nodes":{"a":{}}})", Op::Parts, Fails::JsonType, ""},
        {R"({"nodes":[5]})", Op::Parts, Fails::JsonType, ""},
        {R"({"nodes":[{"name":"part1"},{"name":5}]})", Op::Parts, Fails::JsonType, ""},
        {R"({"nodes":[{"name":"part2147483648"}]})", Op::Parts, Fails::OutOfRange, "stoi"},
    };
    // Failure output is cut to 160 characters because the buffer text makes cases long. failsAs
    // compares messages exactly for std::out_of_range with text, so the stoi case's message must
    // be exactly "stoi".
    for (const auto& c : cases)
        EXPECT_TRUE(failsAs(documentFailure(dir, c.text, c.op), c.kind, c.message)) << c.text.substr(0, 160);
    // The same documents made whole load and read; "nodes" without elements
    // has nothing to fail on.
    EXPECT_TRUE(failsAs(documentFailure(dir, withAccessor(viewed), Op::Accessor), Fails::Nothing));
    // 2147483647, the largest int, is read as a part number, whereas 2147483648 overflowed stoi
    // above.
    EXPECT_TRUE(
        failsAs(documentFailure(dir, R"({"nodes":[{"name":"part2147483647","children":[1]},{}]})", Op::Parts),
                Fails::Nothing));
    // An empty object as "nodes" has no elements, so nothing is ever indexed.
    EXPECT_TRUE(failsAs(documentFailure(dir, R"({"nodes":{}})", Op::Parents), Fails::Nothing));
}

}  // namespace
}  // namespace tn
