#pragma once
// Splits a first-world fuzzer's input into a level and the bytes that drive it:
//   u16 level length, the level (split as orlContainer splits it), the rest
// and builds the level's world without a scene. The level part is usually a
// small valid level that the corpus carries; the fuzzer spends its effort on
// the rest, which each target reads in its own way.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "data/error.h"
#include "game/orl/world.h"
#include "orl_container.h"

namespace tn::fuzz {

struct OrlWorldInput {
    std::unique_ptr<tn::game::OrlWorld> world;
    std::span<const std::uint8_t> rest;
};

// Null when the input is too short or the world refuses the level.
inline std::optional<OrlWorldInput> orlWorldInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return std::nullopt;
    const std::size_t levelSize = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    std::optional<tn::BzeFile> level = orlContainer(data + 2, levelSize);
    if (!level)
        return std::nullopt;
    OrlWorldInput in;
    try {
        in.world = std::make_unique<tn::game::OrlWorld>(*level, nullptr, 0);
    } catch (const tn::FormatError&) {
        return std::nullopt;
    }
    in.rest = std::span<const std::uint8_t>(data + 2 + levelSize, size - 2 - levelSize);
    return in;
}

// A spawnable template (chunk type 8) with that actor type and tag, as a
// level would give it; the HUD's glyphs and the message actor are found so.
inline void addSpawnTemplate(tn::game::OrlWorld& w, std::int16_t actorType, std::int16_t tag) {
    tn::game::OrlTemplate t;
    t.chunkType = 8;
    t.actorType = actorType;
    t.tag = tag;
    w.templates.push_back(std::move(t));
}

}  // namespace tn::fuzz
