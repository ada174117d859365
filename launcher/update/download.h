#pragma once
// HTTPS downloads: one GET through libcurl into a DownloadSink, which collects
// the body (string, open file, running SHA-256), reports progress and caps the
// body size. Only https, only https redirects (at most 5), peer and host name
// verified, no proxy settings of our own, no credentials.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <string>
#include <string_view>

#include "update/options.h"

namespace tovrin::update {

// sodium_init (abort on failure) and curl_global_init, once per process.
void initUpdateLibraries();

struct DownloadSink {
    std::string* out = nullptr;               // body appended here
    std::FILE* file = nullptr;                // body written here
    crypto_hash_sha256_state* sha = nullptr;  // body hashed here
    std::uint64_t limit = 0;                  // most body bytes accepted
    std::uint64_t received = 0;               // body bytes accepted so far
    std::uint64_t base = 0;                   // bytes of earlier files of the install
    std::uint64_t total = 0;                  // bytes of the whole install
    bool overflow = false;                    // the body would have passed `limit`
    const UpdateOptions* options = nullptr;   // whose progress is told; null: none
    bool stopped = false;                     // the progress callback or stop token ended it
    std::string callbackError;                // what the progress callback threw
};

// libcurl's write callback: takes `size * count` bytes into the sink, or 0 to
// abort the transfer (over the limit, short file write, stop requested).
std::size_t downloadWrite(char* data, std::size_t size, std::size_t count, void* sink);

// One GET of an https URL into the sink. Returns "" or the error text:
// "refusing non-https URL: <url>", "curl_easy_init failed",
// "<url>: larger than expected", "<url>: download stopped", "<url>: <curl error>",
// "<url>: <message>" when the progress callback threw (the exception is caught:
// it never crosses libcurl).
std::string download(std::string_view url, const UpdateOptions& options, DownloadSink& sink);

// The body as a string, at most `limit` bytes; no progress is reported.
std::expected<std::string, std::string> downloadToString(std::string_view url, const UpdateOptions& options,
                                                         std::uint64_t limit);

}  // namespace tovrin::update
