#pragma once
// The word hasher behind the worlds' state hashes: FNV-1a over 64-bit
// words. Every value goes in at full width, so that a field that changed
// sign or high bits changes the hash.
#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

#include "game/v3.h"

namespace tn::test {

struct StateHasher {
    std::uint64_t h = 0xcbf29ce484222325ull;

    void add(std::int64_t v) {
        auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) {
            h ^= u & 0xff;
            h *= 0x100000001b3ull;
            u >>= 8;
        }
    }
    void add(const game::V3& v) {
        add(v.x);
        add(v.y);
        add(v.z);
    }
    // A float by its bits, so that -0.0 and NaN payloads count as changes.
    void addFloat(float f) { add(std::bit_cast<std::uint32_t>(f)); }
    // The length, then the bytes: "ab","c" and "a","bc" differ.
    void add(std::string_view s) {
        add(static_cast<std::int64_t>(s.size()));
        for (const char c : s)
            add(static_cast<std::uint8_t>(c));
    }
    template <class T>
    void addAll(std::span<const T> values) {
        add(static_cast<std::int64_t>(values.size()));
        for (const T& v : values)
            add(static_cast<std::int64_t>(v));
    }
};

}  // namespace tn::test
