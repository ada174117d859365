#pragma once
// The options record of the update core, shared by downloads, manifest checks
// and installs.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace tovrin::update {

using PublicKey = std::array<std::uint8_t, 32>;

// What a progress callback answers: go on, or abandon the download.
enum class Progress { Continue, Stop };

struct UpdateOptions {
    std::filesystem::path root;  // the update root
    PublicKey publicKey{};       // Ed25519 key that must have signed the manifest; all zero: none
    std::string caFile;          // CA bundle for TLS; empty: libcurl's default store
    bool force = false;          // allow a reinstall or a downgrade
    // Told (done, total) bytes of an install as they arrive; answering Stop
    // abandons the download. May be empty.
    std::function<Progress(std::uint64_t done, std::uint64_t total)> progress;
    // When stop is requested, every running download (checks included) ends
    // within about a second, even when the server sends nothing: closing the
    // launcher never waits on a stalled server.
    std::stop_token stop;
};

}  // namespace tovrin::update
