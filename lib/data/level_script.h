#pragma once
// The first game's level script (section 1 of a level container).
//
// Byte stream, in the dialect every level uses:
//   script  := [ "-" "E" tags "." ] item* "/"      (bytes after "/" are not read)
//   item    := "-" type tags "."                   a chunk
//            | "," | "K"                            one-byte commands
//   tags    := (tag value[size]) ...                size from the chunk type's table
// The leading E chunk exists only at offset 0; its "E" is read as the first tag
// (tag 0x45 with one value byte) of chunk type 0x45.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tn {

// Entry kinds.
inline constexpr std::uint8_t kLevelScriptLeadingChunk = 0;  // the "-E" chunk at offset 0
inline constexpr std::uint8_t kLevelScriptChunk = 1;         // "-" type tags "."
inline constexpr std::uint8_t kLevelScriptCommand = 2;       // "," or "K"
inline constexpr std::uint8_t kLevelScriptTerminator = 3;    // "/"

struct LevelScriptTag {
    std::uint8_t tag = 0;
    std::int32_t offset = 0;          // offset of the tag byte (low 32 bits)
    std::vector<std::uint8_t> value;  // the value bytes, as many as the table gives
};

struct LevelScriptEntry {
    std::uint8_t kind = 0;             // kLevelScript...
    std::uint8_t type = 0;             // chunk type (0x45 for the leading chunk); command or "/" byte itself
    std::int32_t offset = 0;           // the chunk's "-" (0 for the leading chunk), the command or "/"
    std::vector<LevelScriptTag> tags;  // in stream order; empty for commands and the terminator

    // Decoded copies of the placing tags, filled for chunk types 0x07, 0x08, 0x0a
    // (tags 0x10, 0x11, 0x12, 0x13, 0x27) and 0x09, 0x20 (tags 0x10, 0x11, 0x12).
    // A later tag overwrites an earlier one.
    std::array<std::int32_t, 3> position{};  // tag 0x10
    bool hasPosition = false;
    std::array<std::int16_t, 3> rotation{};  // tag 0x11, 4096 per turn
    bool hasRotation = false;
    std::array<std::int32_t, 3> scale{};  // tag 0x12, 4096 = 1.0
    bool hasScale = false;
    bool isPlayer = false;   // the last tag 0x13 holds 1
    std::int16_t tag27 = 0;  // first two value bytes of tag 0x27
    bool hasTag27 = false;
};

struct LevelScript {
    std::vector<LevelScriptEntry> entries;  // in stream order, ending with the terminator
    std::uint64_t endOffset = 0;            // just after the terminator
};

// A chunk type's tag table: the value size of each tag byte, or
// kLevelScriptRefused for a tag the chunk type does not accept.
using LevelScriptLayout = std::array<std::int8_t, 256>;
inline constexpr std::int8_t kLevelScriptRefused = -1;

// The tag table of a chunk type (only the low byte of chunkType counts), or
// nullptr for a type that has none. Types 0x07, 0x08 and 0x0a share one table.
// Built once per process on first use; safe to call from any thread.
const LevelScriptLayout* levelScriptLayout(unsigned chunkType);

// The parser keeps every entry and tag as a record of its own (about 80
// bytes for a one-byte command), so a hostile script of a few hundred MiB
// could ask for tens of GiB. A level script holds at most this many entries
// and tags together: scripts of the games' levels stay far below it (it needs
// a script of at least 1 MiB), and at the ceiling the records take about
// 100 MiB. A script past it fails with
// "levelscript: more than {} entries and tags at offset 0x{:x}".
inline constexpr std::size_t kLevelScriptMaxItems = std::size_t{1} << 20;

// Parses a level script. flag 1 selects a second dialect that no level uses
// (chunk marker ",", chunk end "-", script end ".", no commands, no chunk types
// known: only a lone terminator parses); every other value selects the levels'
// dialect. Throws tn::FormatError "levelscript: ...".
LevelScript parseLevelScript(const std::uint8_t* data, std::size_t size, int flag = 0);

}  // namespace tn
