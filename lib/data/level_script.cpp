// Level script parser. Layout in level_script.h; tag tables in
// level_script_tags.cpp.
#include "data/level_script.h"

#include <fmt/format.h>

#include "data/endian.h"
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
std::uint32_t off32(std::size_t p) {
    return static_cast<std::uint32_t>(p);
}

[[noreturn]] void truncatedAt(std::size_t p) {
    throw FormatError(fmt::format("levelscript: truncated at offset 0x{:x}", off32(p)));
}

class Parser {
  public:
    // Counts one more entry or tag, whose first byte is at `at`.
    void countItem(std::size_t at) {
        if (items_ == kLevelScriptMaxItems) {
            throw FormatError(fmt::format("levelscript: more than {} entries and tags at offset 0x{:x}",
                                          kLevelScriptMaxItems, off32(at)));
        }
        ++items_;
    }

    Parser(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Reads the tags of one chunk from p_ up to and including the chunk end byte.
    void readLevelScriptChunk(LevelScriptEntry& e, const LevelScriptLayout& layout, std::uint8_t chunkEnd) {
        for (;;) {
            if (p_ >= size_)
                truncatedAt(p_);
            const std::size_t at = p_;
            const std::uint8_t tag = data_[p_++];
            if (tag == chunkEnd)
                return;
            const std::int8_t n = layout[tag];
            if (n < 0) {  // kLevelScriptRefused
                throw FormatError(
                    fmt::format("levelscript: unknown tag 0x{:02x} in chunk type 0x{:02x} at offset 0x{:x}",
                                tag, e.type, off32(at)));
            }
            const auto size = static_cast<std::size_t>(n);
            if (size_ - p_ < size) {
                throw FormatError(
                    fmt::format("levelscript: tag 0x{:02x} at offset 0x{:x} truncated", tag, off32(at)));
            }
            countItem(at);
            e.tags.push_back({tag, static_cast<std::int32_t>(off32(at)),
                              std::vector<std::uint8_t>(data_ + p_, data_ + p_ + size)});
            p_ += size;
        }
    }

    LevelScript parse(const Dialect& d) {
        LevelScript script;
        if (d.commands && size_ >= 2 && data_[0] == '-' && data_[1] == kLeadingType) {
            countItem(0);
            LevelScriptEntry& e = script.entries.emplace_back();
            e.kind = kLevelScriptLeadingChunk;
            e.type = kLeadingType;
            p_ = 1;  // the "E" is the chunk's first tag
            readLevelScriptChunk(e, *levelScriptLayout(kLeadingType), d.chunkEnd);
        }
        for (;;) {
            if (p_ >= size_)
                truncatedAt(p_);
            const std::size_t at = p_;
            const std::uint8_t b = data_[p_++];
            if (b == d.chunkStart) {
                if (p_ >= size_)
                    truncatedAt(p_);
                const std::uint8_t type = data_[p_];
                // The other dialect has no chunk tables at all.
                const LevelScriptLayout* layout = d.commands ? levelScriptLayout(type) : nullptr;
                if (type == kLeadingType || layout == nullptr) {
                    throw FormatError(fmt::format("levelscript: unknown chunk type 0x{:02x} at offset 0x{:x}",
                                                  type, off32(p_)));
                }
                ++p_;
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
                script.endOffset = p_;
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
            const std::uint8_t* v = t.value.data();
            switch (t.tag) {
                case kTagPosition:
                    for (std::size_t i = 0; i < 3; ++i)
                        e.position[i] = static_cast<std::int32_t>(loadU32LE(v + 4 * i));
                    e.hasPosition = true;
                    break;
                case kTagRotation:
                    for (std::size_t i = 0; i < 3; ++i)
                        e.rotation[i] = static_cast<std::int16_t>(loadU16LE(v + 2 * i));
                    e.hasRotation = true;
                    break;
                case kTagScale:
                    for (std::size_t i = 0; i < 3; ++i)
                        e.scale[i] = static_cast<std::int32_t>(loadU32LE(v + 4 * i));
                    e.hasScale = true;
                    break;
                case kTagPlayer:
                    if (withPlayer)
                        e.isPlayer = v[0] == 1;
                    break;
                case kTag27:
                    if (withPlayer) {
                        e.tag27 = static_cast<std::int16_t>(loadU16LE(v));
                        e.hasTag27 = true;
                    }
                    break;
                default:
                    break;
            }
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t p_ = 0;
    std::size_t items_ = 0;  // entries and tags so far
};

}  // namespace

LevelScript parseLevelScript(const std::uint8_t* data, std::size_t size, int flag) {
    return Parser(data, size).parse(flag == 1 ? kOtherDialect : kLevelDialect);
}

}  // namespace tn
