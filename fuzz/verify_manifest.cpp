// Fuzzes the manifest check. The first byte picks the stage:
//   'S': the rest is a signature text, checked over a fixed document, which
//        exercises the Base64 decoding;
//   any other byte: the rest is a manifest document, which this harness signs
//        with its own test key, so the fuzzer reaches the JSON stage behind the
//        signature check.
// A manifest that passes must hold what verifyManifest promises.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/download.h"
#include "update/manifest.h"
#include "update/version.h"

namespace {

using namespace tovrin::update;

struct TestKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    PublicKey key{};
    TestKey() {
        initUpdateLibraries();
        unsigned char seed[crypto_sign_SEEDBYTES] = {};
        seed[0] = 42;
        crypto_sign_seed_keypair(pk, sk, seed);
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = pk[i];
    }
    std::string sign(std::string_view bytes) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             sk);
        char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
        sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
        return b64;
    }
};

void checkPromises(const Manifest& m) {
    if (!parseVersion(m.version) || m.artifacts.empty())
        std::abort();
    for (const Artifact& a : m.artifacts) {
        if (!isValidArtifactPath(a.path) || !a.url.starts_with("https://") || !isValidSha256Text(a.sha256))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TestKey key;
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] != 'S') {
        if (auto m = verifyManifest(rest, key.sign(rest), key.key))
            checkPromises(*m);
    } else {
        static const std::string document =
            R"({"schema": 1, "product": "tovrin", "version": "1.0.0", "artifacts": [{"path": "a", )"
            R"("url": "https://h/a", "size": 1, "sha256": ")" +
            std::string(64, '0') + "\"}]}";
        if (auto m = verifyManifest(document, rest, key.key))
            checkPromises(*m);
    }
    return 0;
}
