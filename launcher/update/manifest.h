#pragma once
// The signed release manifest.
//
//   <url>      JSON: {"schema": 1, "product": "tovrin", "version": "1.2.3",
//                     "notes": "...", "artifacts": [{"path": "bin/x",
//                     "url": "https://...", "size": 123, "sha256": "<64 hex>",
//                     "executable": true}, ...]}
//   <url>.sig  Base64 of the 64-byte Ed25519 detached signature over the
//              manifest's exact bytes (blanks and line breaks skipped).
//
// Nothing of the JSON is parsed before the signature verifies against the
// configured public key.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/options.h"

namespace tovrin::update {

struct Artifact {
    std::string path;  // relative path inside the release's version folder
    std::string url;   // https address
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
    bool executable = false;
};

struct Manifest {
    std::string version;  // always a valid version text
    std::string notes;
    std::vector<Artifact> artifacts;  // never empty
};

inline constexpr std::uint64_t kManifestLimit = 1048576;
inline constexpr std::uint64_t kSignatureLimit = 1024;

// The Base64 text of a 32-byte key (blanks, CR and LF skipped). Empty when it
// does not decode to exactly 32 bytes or holds a NUL byte.
std::optional<PublicKey> decodePublicKey(std::string_view text);
// The key configured at build time (TOVRIN_UPDATE_PUBLIC_KEY); all zero, which
// refuses every manifest, when it does not decode.
PublicKey builtinPublicKey();

// 1..255 bytes; "/"-separated components, each non-empty, not starting with
// ".", made of ASCII letters, digits, "-", "." and "_".
bool isValidArtifactPath(std::string_view path);
// Exactly 64 characters 0-9 / a-f.
bool isValidSha256Text(std::string_view text);

// Checks the signature, then the document. Error texts: "no update public key
// configured", "malformed signature", "manifest signature does not verify",
// "bad manifest JSON: <library message>", "unsupported manifest schema",
// "manifest is for another product", "bad manifest version",
// "bad artifact path: <path>", "non-https artifact URL: <url>",
// "bad sha256 for <path>", "bad size for <path>", "manifest has no artifacts".
std::expected<Manifest, std::string> verifyManifest(std::string_view bytes, std::string_view signature,
                                                    const PublicKey& key);

// Downloads <url> (at most 1 MiB) and <url>.sig (at most 1024 bytes) and
// verifies them with the options' public key.
std::expected<Manifest, std::string> fetchManifest(std::string_view url, const UpdateOptions& options);

}  // namespace tovrin::update
