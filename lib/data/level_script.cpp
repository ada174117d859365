// Level script parser; tag tables in level_script_tags.cpp.
//
//   [ "-" "E" v "." ]                      leading chunk, only at offset 0 ("E" is tag 0x45, v its value)
//   "-" type { tag value[size] } "."       chunk; size from the type's table
//   "," | "K"                              one-byte commands
//   "/"                                    end of the script; later bytes are not read
//
// The whole script is one cursor. A read past its end is the script ending
// early ("truncated at offset" the read's offset); a tag value that does not
// fit has its own message and is tested before it is read.
#include "data/level_script.h"

#include <fmt/format.h>

#include "data/byte_reader.h"
#include "data/error.h"

namespace tn {
namespace {

constexpr std::uint8_t kLeadingType = 0x45;  // "E"

// Placing tags copied into the entry.
constexpr std::uint8_t kTagPosition = 0x10;
constexpr std::uint8_t kTagRotation = 0x11;
constexpr std::uint8_t kTagScale = 0x12;
constexpr std::uint8_t kTagPlayer = 0x13;
constexpr std::uint8_t kTag27 = 0x27;

struct Dialect {
    std::uint8_t chunkStart;
    std::uint8_t chunkEnd;
    std::uint8_t scriptEnd;
    bool commands;  // "," and "K" are one-byte commands
};
constexpr Dialect kLevelDialect{'-', '.', '/', true};
constexpr Dialect kOtherDialect{',', '-', '.', false};

// Offsets are kept and printed as their low 32 bits.
std::uint32_t off32(std::uint64_t p) {
    return static_cast<std::uint32_t>(p);
}

// The cursor's message for a read past the end of the script.
std::string truncatedAt(const ByteReader& r, std::uint64_t offset, std::uint64_t) {
    return fmt::format("levelscript: truncated at offset 0x{:x}", off32(r.base() + offset));
}

class Parser {
  public:
    // Counts one more entry or tag, whose first byte is at `at`.
    void countItem(std::uint64_t at) {
        if (items_ == kLevelScriptMaxItems) {
            throw FormatError(fmt::format("levelscript: more than {} entries and tags at offset 0x{:x}",
                                          kLevelScriptMaxItems, off32(at)));
        }
        ++items_;
    }

    Parser(const std::uint8_t* data, std::size_t size) : r_(data, size, "levelscript", truncatedAt) {}

    // Reads the tags of one chunk from the cursor up to and including the
    // chunk end byte.
    void readLevelScriptChunk(LevelScriptEntry& e, const LevelScriptLayout& layout, std::uint8_t chunkEnd) {
        for (;;) {
            const std::uint64_t at = r_.offset();
            const std::uint8_t tag = r_.u8();
            if (tag == chunkEnd)
                return;
            const std::int8_t n = layout[tag];
            if (n < 0) {  // kLevelScriptRefused
                throw FormatError(
                    fmt::format("levelscript: unknown tag 0x{:02x} in chunk type 0x{:02x} at offset 0x{:x}",
                                tag, e.type, off32(at)));
            }
            const auto size = static_cast<std::uint64_t>(n);
            if (!r_.has(size)) {
                throw FormatError(
                    fmt::format("levelscript: tag 0x{:02x} at offset 0x{:x} truncated", tag, off32(at)));
            }
            countItem(at);
            const auto value = r_.bytes(size);
            e.tags.push_back({tag, static_cast<std::int32_t>(off32(at)),
                              std::vector<std::uint8_t>(value.begin(), value.end())});
        }
    }

    LevelScript parse(const Dialect& d) {
        LevelScript script;
        if (d.commands && r_.fits(0, 2) && r_.u8At(0) == '-' && r_.u8At(1) == kLeadingType) {
            countItem(0);
            LevelScriptEntry& e = script.entries.emplace_back();
            e.kind = kLevelScriptLeadingChunk;
            e.type = kLeadingType;
            r_.skip(1);  // the "E" is the chunk's first tag
            readLevelScriptChunk(e, *levelScriptLayout(kLeadingType), d.chunkEnd);
        }
        for (;;) {
            const std::uint64_t at = r_.offset();
            const std::uint8_t b = r_.u8();
            if (b == d.chunkStart) {
                const std::uint64_t typeAt = r_.offset();
                const std::uint8_t type = r_.u8();
                // The other dialect has no chunk tables at all.
                const LevelScriptLayout* layout = d.commands ? levelScriptLayout(type) : nullptr;
                if (type == kLeadingType || layout == nullptr) {
                    throw FormatError(fmt::format("levelscript: unknown chunk type 0x{:02x} at offset 0x{:x}",
                                                  type, off32(typeAt)));
                }
                countItem(at);
                LevelScriptEntry& e = script.entries.emplace_back();
                e.kind = kLevelScriptChunk;
                e.type = type;
                e.offset = static_cast<std::int32_t>(off32(at));
                readLevelScriptChunk(e, *layout, d.chunkEnd);
                fillCopies(e);
            } else if (b == d.scriptEnd) {
                countItem(at);
                LevelScriptEntry& e = script.entries.emplace_back();
                e.kind = kLevelScriptTerminator;
                e.type = b;
                e.offset = static_cast<std::int32_t>(off32(at));
                script.endOffset = r_.offset();
                return script;
            } else if (d.commands && (b == ',' || b == 'K')) {
                countItem(at);
                LevelScriptEntry& e = script.entries.emplace_back();
                e.kind = kLevelScriptCommand;
                e.type = b;
                e.offset = static_cast<std::int32_t>(off32(at));
            } else {
                throw FormatError(
                    fmt::format("levelscript: unknown command 0x{:02x} at offset 0x{:x}", b, off32(at)));
            }
        }
    }

  private:
    // Decoded copies of the placing tags; the tables give each its full size.
    static void fillCopies(LevelScriptEntry& e) {
        bool withPlayer = false;
        switch (e.type) {
            case 0x07:
            case 0x08:
            case 0x0a:
                withPlayer = true;
                break;
            case 0x09:
            case 0x20:
                break;
            default:
                return;
        }
        for (const LevelScriptTag& t : e.tags) {
            ByteReader v(t.value, "levelscript");
            switch (t.tag) {
                case kTagPosition:
                    for (std::int32_t& c : e.position)
                        c = v.i32();
                    e.hasPosition = true;
                    break;
                case kTagRotation:
                    for (std::int16_t& c : e.rotation)
                        c = v.i16();
                    e.hasRotation = true;
                    break;
                case kTagScale:
                    for (std::int32_t& c : e.scale)
                        c = v.i32();
                    e.hasScale = true;
                    break;
                case kTagPlayer:
                    if (withPlayer)
                        e.isPlayer = v.u8() == 1;
                    break;
                case kTag27:
                    if (withPlayer) {
                        e.tag27 = v.i16();
                        e.hasTag27 = true;
                    }
                    break;
                default:
                    break;
            }
        }
    }

    ByteReader r_;
    std::size_t items_ = 0;  // entries and tags so far
};

}  // namespace

LevelScript parseLevelScript(const std::uint8_t* data, std::size_t size, int flag) {
    return Parser(data, size).parse(flag == 1 ? kOtherDialect : kLevelDialect);
}

}  // namespace tn
