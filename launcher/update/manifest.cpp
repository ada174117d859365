#include "update/manifest.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "data/ascii.h"
#include "update/download.h"
#include "update/version.h"

#ifndef TOVRIN_UPDATE_PUBLIC_KEY
#define TOVRIN_UPDATE_PUBLIC_KEY ""
#endif

namespace tovrin::update {

namespace {

constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;
constexpr std::size_t kMaxPathBytes = 255;
constexpr std::size_t kSha256TextBytes = 64;
constexpr std::string_view kHttps = "https://";
constexpr std::string_view kProduct = "tovrin";
constexpr const char* kBase64Skipped = " \r\n";

using json = nlohmann::json;

// Standard Base64 with padding, blanks and line breaks skipped, all consumed,
// exactly `out.size()` bytes. A NUL byte is never part of a key or signature
// (and would end the text for any C function that sees it).
bool decodeBase64Exact(std::string_view text, std::span<unsigned char> out) {
    // libsodium's skip test is strchr, which would also "skip" a NUL byte.
    if (text.find('\0') != std::string_view::npos)
        return false;
    std::size_t length = 0;
    // No end pointer: the whole text must be consumed.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), kBase64Skipped, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    return length == out.size();
}

bool isPathChar(char c) {
    return tn::isAsciiAlnum(c) || c == '-' || c == '.' || c == '_';
}

// The schema's integer value is 1: a fraction is cut toward zero and a boolean
// counts as 0 or 1, as the JSON library's number conversion does; but large
// numbers are compared whole instead of wrapping, and no out-of-range float is
// converted. A non-number raises the library's own type error.
bool schemaIsOne(const json& value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() == 1;
    if (value.is_number_integer())
        return value.get<std::int64_t>() == 1;
    if (value.is_number_float()) {
        const double d = value.get<double>();
        return d >= 1.0 && d < 2.0;
    }
    (void)value.get<int>();  // throws the library's type error
    return false;
}

}  // namespace

std::optional<PublicKey> decodePublicKey(std::string_view text) {
    initUpdateLibraries();
    PublicKey key{};
    if (!decodeBase64Exact(text, key))
        return std::nullopt;
    return key;
}

PublicKey builtinPublicKey() {
    return decodePublicKey(TOVRIN_UPDATE_PUBLIC_KEY).value_or(PublicKey{});
}

bool isValidArtifactPath(std::string_view path) {
    if (path.empty() || path.size() > kMaxPathBytes)
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part =
            path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part.empty() || part[0] == '.')
            return false;
        if (!std::all_of(part.begin(), part.end(), isPathChar))
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

bool isValidSha256Text(std::string_view text) {
    return text.size() == kSha256TextBytes && std::all_of(text.begin(), text.end(), [](char c) {
               return tn::isAsciiDigit(c) || (c >= 'a' && c <= 'f');
           });
}

std::expected<Manifest, std::string> verifyManifest(std::string_view bytes, std::string_view signature,
                                                    const PublicKey& key) {
    initUpdateLibraries();
    if (std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; }))
        return std::unexpected("no update public key configured");
    unsigned char sig[kSignatureBytes];
    if (!decodeBase64Exact(signature, sig))
        return std::unexpected("malformed signature");
    if (crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                    key.data()) != 0)
        return std::unexpected("manifest signature does not verify");

    Manifest manifest;
    try {
        const json doc = json::parse(bytes.begin(), bytes.end());
        if (!schemaIsOne(doc.at("schema")))
            return std::unexpected("unsupported manifest schema");
        if (doc.at("product").get<std::string>() != kProduct)
            return std::unexpected("manifest is for another product");
        manifest.version = doc.at("version").get<std::string>();
        if (!parseVersion(manifest.version))
            return std::unexpected("bad manifest version");
        if (doc.contains("notes"))
            manifest.notes = doc.at("notes").get<std::string>();
        std::set<std::string> seen;
        for (const json& element : doc.at("artifacts")) {
            Artifact a;
            a.path = element.at("path").get<std::string>();
            a.url = element.at("url").get<std::string>();
            const json& size = element.at("size");
            // Sizes are whole byte counts: a negative, fractional or boolean
            // value would otherwise turn into some unrelated number.
            const bool goodSize = size.is_number_unsigned();
            if (!goodSize && !size.is_number() && !size.is_boolean())
                (void)size.get<std::uint64_t>();  // throws the library's type error
            if (goodSize)
                a.size = size.get<std::uint64_t>();
            a.sha256 = element.at("sha256").get<std::string>();
            if (element.contains("executable"))
                a.executable = element.at("executable").get<bool>();
            if (!isValidArtifactPath(a.path) || !seen.insert(a.path).second)
                return std::unexpected("bad artifact path: " + a.path);
            if (!a.url.starts_with(kHttps))
                return std::unexpected("non-https artifact URL: " + a.url);
            if (!isValidSha256Text(a.sha256))
                return std::unexpected("bad sha256 for " + a.path);
            if (!goodSize)
                return std::unexpected("bad size for " + a.path);
            manifest.artifacts.push_back(std::move(a));
        }
    } catch (const json::exception& e) {
        return std::unexpected(fmt::format("bad manifest JSON: {}", e.what()));
    }
    if (manifest.artifacts.empty())
        return std::unexpected("manifest has no artifacts");
    return manifest;
}

std::expected<Manifest, std::string> fetchManifest(std::string_view url, const UpdateOptions& options) {
    auto body = downloadToString(url, options, kManifestLimit);
    if (!body)
        return std::unexpected(body.error());
    auto signature = downloadToString(fmt::format("{}.sig", url), options, kSignatureLimit);
    if (!signature)
        return std::unexpected(signature.error());
    return verifyManifest(*body, *signature, options.publicKey);
}

}  // namespace tovrin::update
