/*
 * Tests how manifests are read and how their signatures are checked. Documents are built as JSON
 * text by small helpers, signed with a libsodium Ed25519 key made from a fixed seed, and passed to
 * verifyManifest, which checks the signature over the exact bytes before it parses anything. The
 * table tests compare error strings exactly, including the JSON library's own exception text, so a
 * change in that text shows up here. A key made by openssl checks agreement with an outside
 * signer. The last test fetches a manifest and its .sig from a local HTTPS server to cover size
 * limits, a missing signature and the https-only rule.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

#include "support/error_text.h"
#include "support/tools.h"
#include "update/download.h"
#include "update_fixtures.h"

namespace tovrin::update {
namespace {

namespace fs = std::filesystem;
using tn::test::errorOf;
using tn::test::readText;
using tn::test::TempDir;
using tn::test::writeText;

// Lowercase hex of length 64, the form every artifact's sha256 field must take; the error table
// shows that 64 uppercase letters or only 63 characters are rejected.
const std::string kSha(64, 'a');

// A test key made from a fixed seed, for the tables below; the openssl-made
// key checks that our verification agrees with an outside signer.
struct SodiumKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // initUpdateLibraries runs before any sodium call, and the fixed seed gives the same key pair
    // on every run, so a failure can be reproduced.
    SodiumKey() {
        initUpdateLibraries();
        unsigned char seed[crypto_sign_SEEDBYTES];
        for (std::size_t i = 0; i < sizeof seed; ++i)
            seed[i] = static_cast<unsigned char>(i * 13 + 1);
        crypto_sign_seed_keypair(pk, sk, seed);
    }
    // Copies the raw public key bytes into the PublicKey array type that verifyManifest and
    // decodePublicKey work with.
    PublicKey key() const {
        PublicKey k;
        std::copy(std::begin(pk), std::end(pk), k.begin());
        return k;
    }
    // Gives a detached signature as padded standard Base64, the text form verifyManifest takes;
    // the buffer size from sodium_base64_ENCODED_LEN includes the final zero byte, so the array
    // converts straight to a string.
    std::string sign(std::string_view bytes) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             sk);
        char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
        return b64;
    }
    // Signs the exact bytes it is given, so any failure it returns comes from the document checks
    // and never from the signature.
    std::expected<Manifest, std::string> check(std::string_view json) const {
        return verifyManifest(json, sign(json), key());
    }
};

std::string artifactJson(const std::string& path, const std::string& extra = "") {
    return R"({"path": ")" + path + R"(", "url": "https://example.invalid/)" + path +
           R"(", "size": 5, "sha256": ")" + kSha + "\"" + extra + "}";
}

// The artifacts value may be any JSON text, even null or a number; the default head passes every
// document check, so only the artifacts decide the result.
std::string manifestJson(
    const std::string& artifacts,
    const std::string& head = R"("schema": 1, "product": "tovrin", "version": "1.2.3")") {
    return "{" + head + R"(, "artifacts": )" + artifacts + "}";
}

TEST(PublicKeyText, Decoding) {
    const SodiumKey k;
    char b64[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, k.pk, 32, sodium_base64_VARIANT_ORIGINAL);
    const std::string text = b64;
    // 32 bytes encode to 44 characters ending in one '=', and the bad inputs below drop, add or
    // change characters around that length.
    ASSERT_EQ(text.size(), 44u);
    EXPECT_EQ(decodePublicKey(text), k.key());
    // Spaces, CR and LF inside or after the text are skipped, while a leading tab, an embedded
    // zero byte, a '-' or changed padding makes the whole key invalid.
    EXPECT_EQ(decodePublicKey(text.substr(0, 20) + " \r\n" + text.substr(20) + "\n"), k.key());
    for (const std::string& bad :
         {text.substr(0, 40) + "====", text.substr(0, 43), text + "AAAA", std::string("\t") + text,
          text.substr(0, 20) + std::string(1, '\0') + text.substr(20), std::string(),
          text.substr(0, 10) + "-" + text.substr(11)}) {
        EXPECT_EQ(decodePublicKey(bad), std::nullopt) << bad;
    }
    // The key configured by default is all zero: no manifest is ever accepted
    // until the publisher's key is set at build time.
    EXPECT_EQ(builtinPublicKey(), PublicKey{});
    EXPECT_EQ(verifyManifest("{}", "anything", builtinPublicKey()),
              std::unexpected(std::string("no update public key configured")));
}

// A path is relative and slash-separated, with at most 255 characters of letters, digits, '_',
// '-', '.' and '/'; no part may be empty or start with a dot, and backslash, colon, space,
// non-ASCII bytes and zero bytes are all refused.
TEST(ArtifactPath, Rule) {
    for (const std::string& good : std::vector<std::string>{
             "bin/tovrin", "tovrin-launcher", "a", "lib/libx.so.1", "A_b-c.d/e", std::string(255, 'p')})
        EXPECT_TRUE(isValidArtifactPath(good)) << good;
    for (const std::string& bad : std::vector<std::string>{
             "/tovrin", "bin//tovrin", "bin/", "../x", ".hidden", "a/.b", "a b", "", ".", "a/..", "a\\b",
             "caf\xc3\xa9", std::string("a\0b", 3), "a:b", std::string(256, 'p'), "\xb5x"})
        EXPECT_FALSE(isValidArtifactPath(bad)) << bad;
}

// Each test gets its own fixed-seed key through key_.
class Signed : public ::testing::Test {
  protected:
    SodiumKey key_;
};

TEST_F(Signed, ReadsAManifest) {
    const std::string json = manifestJson(
        "[" + artifactJson("bin/tovrin", R"(, "executable": true)") + ", " + artifactJson("share/readme") +
            "]",
        R"("schema": 1, "product": "tovrin", "version": "0.13.0", "notes": "# New\n", "extra": [1, 2])");
    // check signs the text first, so parsing alone decides the result; unknown fields such as
    // extra are ignored, and notes keeps its line feed.
    const auto m = key_.check(json);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "0.13.0");
    EXPECT_EQ(m->notes, "# New\n");
    ASSERT_EQ(m->artifacts.size(), 2u);
    EXPECT_EQ(m->artifacts[0].path, "bin/tovrin");
    EXPECT_EQ(m->artifacts[0].url, "https://example.invalid/bin/tovrin");
    EXPECT_EQ(m->artifacts[0].size, 5u);
    EXPECT_EQ(m->artifacts[0].sha256, kSha);
    EXPECT_TRUE(m->artifacts[0].executable);
    // executable is optional and reads as false when the field is absent.
    EXPECT_FALSE(m->artifacts[1].executable);

    // An object of artifacts yields its values in key order.
    const auto o = key_.check(
        manifestJson(R"({"z": )" + artifactJson("second") + R"(, "a": )" + artifactJson("first") + "}"));
    ASSERT_TRUE(o) << o.error();
    ASSERT_EQ(o->artifacts.size(), 2u);
    // The text lists key z before key a, yet the artifact under "a" comes first.
    EXPECT_EQ(o->artifacts[0].path, "first");
    // Biggest size there is.
    const auto big = key_.check(manifestJson(
        R"([{"path": "x", "url": "https://h/x", "size": 18446744073709551615, "sha256": ")" + kSha + "\"}]"));
    ASSERT_TRUE(big) << big.error();
    // 18446744073709551615 is the largest std::uint64_t, so size keeps the full unsigned 64-bit
    // range without loss.
    EXPECT_EQ(big->artifacts[0].size, 18446744073709551615u);
}

TEST_F(Signed, DocumentErrors) {
    const std::string one = "[" + artifactJson("a") + "]";
    struct Case {
        std::string json;
        std::string error;
    };
    const std::string head = R"("product": "tovrin", "version": "1.2.3")";
    // Each case expects an exact text: library failures carry the "bad manifest JSON: " prefix,
    // and semantic checks have their own messages. Schema 2, a negative number, 1e300, a value
    // above the 32-bit range, 0.5 and false all count as an unsupported schema, but a string
    // schema is a type error. A duplicate path is reported the same way as a malformed one.
    const Case cases[] = {
        {manifestJson(one, R"("schema": 2, )" + head), "unsupported manifest schema"},
        {manifestJson(one, R"("schema": 0.5, )" + head), "unsupported manifest schema"},
        {manifestJson(one, R"("schema": 4294967297, )" + head), "unsupported manifest schema"},
        {manifestJson(one, R"("schema": -1, )" + head), "unsupported manifest schema"},
        {manifestJson(one, R"("schema": 1e300, )" + head), "unsupported manifest schema"},
        {manifestJson(one, R"("schema": false, )" + head), "unsupported manifest schema"},
        {manifestJson(one, R"("schema": "1", )" + head),
         "bad manifest JSON: [json.exception.type_error.302] type must be number, but is string"},
        {manifestJson(one, R"("schema": 1, "version": "1.2.3")"),
         "bad manifest JSON: [json.exception.out_of_range.403] key 'product' not found"},
        {manifestJson(one, R"("schema": 1, "product": "tovrinx", "version": "1.2.3")"),
         "manifest is for another product"},
        {manifestJson(one, R"("schema": 1, "product": "tovrin", "version": "v1.2.3")"),
         "bad manifest version"},
        {manifestJson(one, R"("schema": 1, "product": "tovrin", "version": "1.2.3", "notes": 5)"),
         "bad manifest JSON: [json.exception.type_error.302] type must be string, but is number"},
        {manifestJson("[]"), "manifest has no artifacts"},
        {manifestJson("null"), "manifest has no artifacts"},
        {manifestJson("{}"), "manifest has no artifacts"},
        {manifestJson("5"), "bad manifest JSON: [json.exception.type_error.304] cannot use at() with number"},
        {R"({"schema": 1, "product": "tovrin", "version": "1.2.3"})",
         "bad manifest JSON: [json.exception.out_of_range.403] key 'artifacts' not found"},
        {"[1]", "bad manifest JSON: [json.exception.type_error.304] cannot use at() with array"},
        {"{} x",
         "bad manifest JSON: [json.exception.parse_error.101] parse error at line 1, column 4: syntax error "
         "while "
         "parsing value - invalid literal; last read: '{} x'; expected end of input"},
        {"/* c */" + manifestJson(one),
         "bad manifest JSON: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error "
         "while "
         "parsing value - invalid literal; last read: '/'"},
        {manifestJson("[" + artifactJson("a") + ", " + artifactJson("a") + "]"), "bad artifact path: a"},
        {manifestJson("[" + artifactJson("a/.b") + "]"), "bad artifact path: a/.b"},
        {manifestJson("[" + artifactJson("a", R"(, "executable": 1)") + "]"),
         "bad manifest JSON: [json.exception.type_error.302] type must be boolean, but is number"},
        {manifestJson(R"([{"path": "a", "url": "http://h/a", "size": 5, "sha256": ")" + kSha + "\"}]"),
         "non-https artifact URL: http://h/a"},
        {manifestJson(R"([{"path": "a", "url": "HTTPS://h/a", "size": 5, "sha256": ")" + kSha + "\"}]"),
         "non-https artifact URL: HTTPS://h/a"},
        {manifestJson(R"([{"path": "a", "url": "https://h/a", "size": 5, "sha256": ")" +
                      std::string(64, 'A') + "\"}]"),
         "bad sha256 for a"},
        {manifestJson(R"([{"path": "a", "url": "https://h/a", "size": 5, "sha256": ")" +
                      std::string(63, 'a') + "\"}]"),
         "bad sha256 for a"},
        {manifestJson(R"([{"path": "a", "url": "https://h/a", "size": -1, "sha256": ")" + kSha + "\"}]"),
         "bad size for a"},
        {manifestJson(R"([{"path": "a", "url": "https://h/a", "size": 1.5, "sha256": ")" + kSha + "\"}]"),
         "bad size for a"},
        {manifestJson(R"([{"path": "a", "url": "https://h/a", "size": "5", "sha256": ")" + kSha + "\"}]"),
         "bad manifest JSON: [json.exception.type_error.302] type must be number, but is string"},
        {manifestJson(R"([{"url": "https://h/a", "size": 5, "sha256": ")" + kSha + "\"}]"),
         "bad manifest JSON: [json.exception.out_of_range.403] key 'path' not found"},
    };
    // The JSON text is streamed into the failure message, so the failing case can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(key_.check(c.json)), c.error) << c.json;

    // The schema follows the library's number conversion: fractions are cut and
    // a boolean counts as 0 or 1.
    for (const char* schema : {"1.9", "true", "1.0"})
        EXPECT_TRUE(key_.check(manifestJson(one, std::string(R"("schema": )") + schema + ", " + head)))
            << schema;
}

TEST_F(Signed, SignatureErrors) {
    const std::string json = manifestJson("[" + artifactJson("a") + "]");
    const std::string sig = key_.sign(json);
    // The plain signature must pass first; otherwise every case below would fail for the wrong
    // reason.
    ASSERT_TRUE(verifyManifest(json, sig, key_.key()));
    // Wrapped, spaced, CRLF-ended texts verify.
    EXPECT_TRUE(verifyManifest(json, sig.substr(0, 60) + "\r\n" + sig.substr(60) + "\r\n", key_.key()));
    EXPECT_TRUE(verifyManifest(json, " " + sig.substr(0, 10) + " " + sig.substr(10) + "\n\n", key_.key()));

    struct Case {
        std::string sig;
        const char* error;
    };
    std::string flipped = sig;
    // Changing the first Base64 character keeps the text well formed but alters the signature
    // bytes, so the failure comes from verification and not from decoding.
    flipped[0] = flipped[0] == 'A' ? 'B' : 'A';
    // Only text that decodes to exactly 64 bytes is well formed. Short or long input, unknown
    // characters, tabs and zero bytes give "malformed signature", which is kept apart from a
    // well-formed signature that does not verify.
    const Case cases[] = {
        {"", "malformed signature"},
        {sig.substr(0, 84) + "==", "malformed signature"},  // 62 bytes
        {sig + "AAAA", "malformed signature"},              // 67 bytes
        {"*" + sig.substr(1), "malformed signature"},
        {sig.substr(0, 30) + "\t" + sig.substr(30), "malformed signature"},
        {sig.substr(0, 30) + std::string(1, '\0') + sig.substr(30), "malformed signature"},
        {sig + std::string(1, '\0'), "malformed signature"},
        {flipped, "manifest signature does not verify"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(verifyManifest(json, c.sig, key_.key())), c.error) << c.sig;

    // One byte more of white space in the document.
    EXPECT_EQ(verifyManifest(json + " ", sig, key_.key()),
              std::unexpected(std::string("manifest signature does not verify")));
    PublicKey other = key_.key();
    // Flipping one bit of the public key must also make verification fail.
    other[5] ^= 1;
    EXPECT_EQ(verifyManifest(json, sig, other),
              std::unexpected(std::string("manifest signature does not verify")));
    // A garbage document with a good signature over different bytes is never parsed.
    EXPECT_EQ(verifyManifest("not json", sig, key_.key()),
              std::unexpected(std::string("manifest signature does not verify")));
    EXPECT_EQ(verifyManifest(json, sig, PublicKey{}),
              std::unexpected(std::string("no update public key configured")));
}

TEST(OpensslSigned, Verifies) {
    TempDir dir;
    const test::SigningKey signer(dir.path());
    // SigningKey keeps the last 32 bytes of openssl's DER public key, so this checks that
    // decodePublicKey accepts that raw key in Base64.
    const auto key = decodePublicKey(signer.publicBase64());
    ASSERT_TRUE(key) << signer.publicBase64();
    const fs::path file = dir / "manifest.json";
    writeText(file, manifestJson("[" + artifactJson("bin/tovrin") + "]") + "\n");
    // A 64-byte signature takes 88 Base64 characters, so wrapping at 60 columns splits it over two
    // lines.
    const std::string sig = signer.sign(file, 60);
    ASSERT_NE(sig.find('\n'), sig.size() - 1);  // really wrapped
    // The file is read back with its trailing line feed, because openssl signed exactly those
    // bytes.
    const std::string json = readText(file);
    const auto m = verifyManifest(json, sig, *key);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->artifacts[0].path, "bin/tovrin");
    // A wrap of 0 gives one line ended by a line feed, and that form verifies too.
    EXPECT_TRUE(verifyManifest(json, signer.sign(file, 0), *key));

    // One changed byte of the manifest, the signature or the key.
    std::string json2 = json;
    // Changes the first '1' of the version to '2', so 1.2.3 becomes 2.2.3: still a valid document,
    // but one byte differs from what was signed.
    json2[json2.find("1.2.3")] = '2';
    EXPECT_EQ(verifyManifest(json2, sig, *key),
              std::unexpected(std::string("manifest signature does not verify")));
    std::string sig2 = sig;
    // One changed character of the signature text.
    sig2[3] = sig2[3] == 'x' ? 'y' : 'x';
    EXPECT_EQ(verifyManifest(json, sig2, *key),
              std::unexpected(std::string("manifest signature does not verify")));
    PublicKey key2 = *key;
    // One bit of the key's last byte.
    key2[31] ^= 0x01;
    EXPECT_EQ(verifyManifest(json, sig, key2),
              std::unexpected(std::string("manifest signature does not verify")));
}

TEST(FetchManifest, OverHttps) {
    test::ServedRelease r;
    const fs::path file = r.files() / "manifest.json";
    writeText(file, manifestJson("[" + artifactJson("bin/tovrin") + "]"));
    // Writes manifest.json.sig beside the file; the error texts below show fetchManifest asks for
    // the manifest URL with .sig appended.
    r.key().sign(file);
    UpdateOptions options;
    // The server's certificate is self-signed, so it is trusted only through caFile.
    options.caFile = r.cert().cert.string();
    options.publicKey = *decodePublicKey(r.key().publicBase64());
    int calls = 0;
    // Counts progress calls so the test can assert that fetching a manifest reports none.
    options.progress = [&](std::uint64_t, std::uint64_t) {
        ++calls;
        return Progress::Continue;
    };
    const auto m = fetchManifest(r.fileUrl("manifest.json"), options);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "1.2.3");
    EXPECT_EQ(calls, 0);  // checks report no progress

    // Size limits: 1 MiB of manifest, 1024 bytes of signature.
    const std::string padded = manifestJson("[" + artifactJson("bin/tovrin") + "]");
    // Padding with spaces to exactly kManifestLimit bytes is accepted, and the file is signed
    // again after padding.
    writeText(r.files() / "exact.json", padded + std::string(kManifestLimit - padded.size(), ' '));
    r.key().sign(r.files() / "exact.json");
    EXPECT_TRUE(fetchManifest(r.fileUrl("exact.json"), options));
    // One byte over the limit fails with an error that names the manifest URL.
    writeText(r.files() / "big.json", padded + std::string(kManifestLimit - padded.size() + 1, ' '));
    EXPECT_EQ(fetchManifest(r.fileUrl("big.json"), options),
              std::unexpected(r.fileUrl("big.json") + ": larger than expected"));
    writeText(r.files() / "bigsig.json", padded);
    // 1025 line feeds are one byte over the 1024-byte signature limit, so the error names the .sig
    // URL.
    writeText(r.files() / "bigsig.json.sig", std::string(1025, '\n'));
    EXPECT_EQ(fetchManifest(r.fileUrl("bigsig.json"), options),
              std::unexpected(r.fileUrl("bigsig.json") + ".sig: larger than expected"));
    writeText(r.files() / "nosig.json", padded);
    // With no .sig file, the server's 404 is reported after the .sig URL.
    EXPECT_EQ(fetchManifest(r.fileUrl("nosig.json"), options),
              std::unexpected(r.fileUrl("nosig.json") + ".sig: The requested URL returned error: 404"));
    const std::string plain =
        "http://127.0.0.1:" + std::to_string(r.server().port()) + "/files/manifest.json";
    // The same server and file over plain http are refused because of the scheme, and the message
    // names the URL.
    EXPECT_EQ(fetchManifest(plain, options), std::unexpected("refusing non-https URL: " + plain));
}

}  // namespace
}  // namespace tovrin::update
