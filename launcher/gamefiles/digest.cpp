/*
 * Computes message digests through libcrypto's EVP interface and renders them as lower-case
 * hexadecimal. hexDigest hashes one buffer in a single call. StreamDigest owns an EVP context: its
 * constructor sets it up, update feeds it, finishHex closes it, and its destructor frees it. Every
 * libcrypto failure turns into the same runtime_error text.
 */
#include "gamefiles/digest.h"

#include <stdexcept>

namespace tovrin {

namespace {
constexpr const char* kDigestFailed = "EVP_Digest failed";
}

std::string toHex(const std::uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Each byte becomes two characters, high nibble first, so the byte 0x3c is written as "3c".
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 0xf];
    }
    return out;
}

std::string hexDigest(const EVP_MD* md, const std::uint8_t* data, std::size_t size) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data, size, out, &len, md, nullptr) != 1)
        throw std::runtime_error(kDigestFailed);
    return toHex(out, len);
}

StreamDigest::StreamDigest(const EVP_MD* md) : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, md, nullptr) != 1) {
        // EVP_MD_CTX_free does nothing on a null context, so this one call covers both a failed
        // allocation and a failed init before the throw.
        EVP_MD_CTX_free(ctx_);
        throw std::runtime_error(kDigestFailed);
    }
}

StreamDigest::~StreamDigest() {
    EVP_MD_CTX_free(ctx_);
}

void StreamDigest::update(const std::uint8_t* data, std::size_t size) {
    // An empty piece never reaches libcrypto, so a call with size 0 always succeeds whatever the
    // data pointer is.
    if (size > 0 && EVP_DigestUpdate(ctx_, data, size) != 1)
        throw std::runtime_error(kDigestFailed);
}

std::string StreamDigest::finishHex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_, out, &len) != 1)
        throw std::runtime_error(kDigestFailed);
    return toHex(out, len);
}

}  // namespace tovrin
