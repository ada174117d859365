#pragma once
// Message digests of game files through OpenSSL's libcrypto, written as
// lower-case hexadecimal text.
#include <cstddef>
#include <cstdint>
#include <string>

#include <openssl/evp.h>

namespace tovrin {

// Digest of a whole buffer in one call. Throws std::runtime_error
// "EVP_Digest failed" when libcrypto reports a failure.
std::string hexDigest(const EVP_MD* md, const std::uint8_t* data, std::size_t size);

// Lower-case hexadecimal, two digits a byte.
std::string toHex(const std::uint8_t* data, std::size_t size);

// A digest fed piece by piece, for files too large to hold in memory.
// Throws std::runtime_error "EVP_Digest failed" when libcrypto fails.
class StreamDigest {
  public:
    explicit StreamDigest(const EVP_MD* md);
    ~StreamDigest();
    StreamDigest(const StreamDigest&) = delete;
    StreamDigest& operator=(const StreamDigest&) = delete;

    void update(const std::uint8_t* data, std::size_t size);
    // The hexadecimal digest; the object cannot be fed afterwards.
    std::string finishHex();

  private:
    EVP_MD_CTX* ctx_ = nullptr;
};

}  // namespace tovrin
