#pragma once
// Writer of unpacked TOD clips (the first game's animation format), frame by
// frame and packet by packet, with hooks to break single fields for failure
// tests. Also builds packed clips in memory (packets with raw 16-bit fields).
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "scene/tod.h"

namespace tn::test {

class TodWriter {
  public:
    explicit TodWriter(std::uint16_t resolution = 2) : resolution_(resolution) {}

    // Starts a new frame; packets go to the last frame started.
    TodWriter& frame();

    // Type 1 with the groups given (flags 0x2, 0x4, 0x8 set for each); `extraFlags`
    // adds bits such as 0x1.
    TodWriter& coordinate(std::uint16_t objectId, std::optional<std::array<std::int16_t, 3>> rotation,
                          std::optional<std::array<std::int16_t, 3>> scale,
                          std::optional<std::array<std::int32_t, 3>> translation,
                          std::uint8_t extraFlags = 0);
    TodWriter& objectNumber(std::uint16_t objectId, std::uint16_t number);     // type 2
    TodWriter& parent(std::uint16_t objectId, std::uint32_t parentId);         // type 3
    TodWriter& control(std::uint16_t objectId, bool kill, std::uint8_t kind);  // type 8
    TodWriter& box(std::uint16_t objectId, std::array<std::int16_t, 6> values,
                   std::uint16_t seventh);    // type 9
    TodWriter& mark(std::uint16_t objectId);  // type 10
    // Any packet: type and flags nibbles, data after the header, length in
    // words (default: header + data rounded up to words).
    TodWriter& raw(std::uint16_t objectId, std::uint8_t type, std::uint8_t flags,
                   std::vector<std::uint8_t> data, std::optional<std::uint8_t> lengthWords = std::nullopt);

    // Overrides for broken fixtures.
    TodWriter& frameCount(std::uint32_t count) {
        frameCount_ = count;
        return *this;
    }
    TodWriter& frameWords(std::size_t frame, std::uint16_t words) {
        frameWords_.push_back({frame, words});
        return *this;
    }

    std::vector<std::uint8_t> bytes() const;
    // The clip read back with parseTod.
    Tod tod() const;

  private:
    struct Packet {
        std::uint16_t objectId;
        std::uint8_t typeByte;
        std::vector<std::uint8_t> data;
        std::optional<std::uint8_t> lengthWords;
    };
    std::uint16_t resolution_;
    std::vector<std::vector<Packet>> frames_;
    std::optional<std::uint32_t> frameCount_;
    std::vector<std::pair<std::size_t, std::uint16_t>> frameWords_;
};

// A packed clip in memory: frames of packets whose raw 16-bit fields are given.
class PackedTodBuilder {
  public:
    explicit PackedTodBuilder(std::uint16_t resolution = 2) {
        tod_.resolution = resolution, tod_.packed = true;
    }
    PackedTodBuilder& frame();
    PackedTodBuilder& packet(std::uint8_t objectId, std::uint8_t type, std::uint8_t flags,
                             std::vector<std::uint16_t> words = {});
    Tod tod() const;

  private:
    Tod tod_;
};

}  // namespace tn::test
