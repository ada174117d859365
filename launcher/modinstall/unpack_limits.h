#pragma once
// The bounds of one archive install, and the tally that checks entries and
// bytes against them.
#include <cstdint>

namespace tovrin {

// How long the archiver may take before it is killed and nothing installed.
constexpr int kUnpackTimeoutMs = 120000;
// Largest file the archiver may write (a larger one ends it: nothing is
// installed).
constexpr long long kMaxUnpackedFileBytes = 1LL << 30;
// Largest total an archive may unpack to, and most entries (files and
// folders) it may create: a mod of every texture, model, sound and music
// track of both games stays far below both, while a hostile archive of many
// large or many tiny files would otherwise fill the disk or its inodes.
constexpr std::uint64_t kMaxUnpackedTotalBytes = 4ULL << 30;
constexpr std::uint64_t kMaxUnpackedEntries = 20000;

// The bounds of one install; the tests make them small.
struct UnpackLimits {
    int timeoutMs = kUnpackTimeoutMs;
    std::uint64_t maxTotalBytes = kMaxUnpackedTotalBytes;
    std::uint64_t maxEntries = kMaxUnpackedEntries;
};

// Which bound an archive broke, if any.
enum class Excess { none, bytes, entries };

// Entries and bytes counted so far against the limits. `bytes` never passes
// the limit, so the test by subtraction below cannot wrap.
struct Tally {
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;

    Excess add(std::uint64_t size, const UnpackLimits& limits) {
        ++entries;
        if (entries > limits.maxEntries)
            return Excess::entries;
        if (size > limits.maxTotalBytes - bytes)
            return Excess::bytes;
        bytes += size;
        return Excess::none;
    }
};

}  // namespace tovrin
