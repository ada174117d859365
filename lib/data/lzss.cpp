#include "data/lzss.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "data/error.h"

namespace tn {

namespace {

constexpr std::size_t kHeaderSize = 4;

// Output buffer that grows geometrically; writes go through a raw pointer so
// the hot loop does no per-byte size bookkeeping.
class Output {
public:
    Output(std::size_t reserve, std::size_t cap) : cap_(cap) { buf_.resize(std::min(reserve, cap)); }
    std::size_t size() const { return size_; }
    // Makes room for n more bytes; false when that would pass the cap.
    bool room(std::size_t n) {
        if (n > cap_ - size_) return false;
        if (n > buf_.size() - size_) {
            std::size_t want = std::max(buf_.size() * 2, size_ + n);
            buf_.resize(std::min(std::max(want, std::size_t{4096}), cap_));
        }
        return true;
    }
    void put(std::uint8_t b) { buf_[size_++] = b; }
    void copyBack(std::size_t distance, std::size_t length) {
        std::uint8_t* dst = buf_.data() + size_;
        const std::uint8_t* src = dst - distance;
        if (distance >= length) {
            std::memcpy(dst, src, length);
        } else {
            // Overlapping: the reference repeats the bytes it is writing.
            for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
        }
        size_ += length;
    }
    std::vector<std::uint8_t> take() {
        buf_.resize(size_);
        buf_.shrink_to_fit();
        return std::move(buf_);
    }

private:
    std::vector<std::uint8_t> buf_;
    std::size_t size_ = 0;
    std::size_t cap_;
};

}  // namespace

std::vector<std::uint8_t> lzssDecode(const std::uint8_t* input, std::size_t inputSize, LzssStats* stats,
                                     std::size_t maxOutput) {
    if (inputSize < kHeaderSize) throw FormatError("lzss: input shorter than 4-byte header");
    const std::uint8_t header = input[0];
    const unsigned osize = header & 7u;
    const unsigned shift = (header >> 3) & 3u;
    if (osize == 7) throw FormatError("lzss: osize 7 leaves no length bits");
    if (header > 31) throw FormatError(fmt::format("lzss: reserved header bits set (0x{:02x})", header));

    const std::uint32_t lastItem = (std::uint32_t{input[1]} << 16) | (std::uint32_t{input[2]} << 8) | input[3];
    const unsigned lengthBits = 7 - osize;
    const unsigned offsetBits = osize + 9;
    const unsigned codes = 1u << lengthBits;
    const unsigned split = codes >= 32 ? 19u : codes / 2 - 1;
    std::array<std::uint16_t, 128> lengths{};
    for (unsigned c = 0; c < codes; ++c)
        lengths[c] = static_cast<std::uint16_t>(c <= split ? c + 3 : ((c - split) << shift) + split + 3);
    const unsigned lengthMask = codes - 1;
    const unsigned offsetMask = (1u << offsetBits) - 1;

    Output out(inputSize > maxOutput / 2 ? maxOutput : inputSize * 2, maxOutput);
    std::size_t p = kHeaderSize;
    unsigned flags = 0;
    std::optional<std::string> fault;
    std::size_t faultPos = 0;
    std::uint32_t i = 0;
    for (;; ++i) {
        const std::size_t itemStart = p;
        if (i % 8 == 0) {
            if (p >= inputSize) {
                fault = fmt::format("truncated at input offset {} (item {})", p, i);
            } else {
                flags = input[p++];
            }
        }
        if (!fault) {
            if (flags & (1u << (i % 8))) {
                if (p >= inputSize) {
                    fault = fmt::format("truncated at input offset {} (item {})", p, i);
                } else {
                    if (!out.room(1))
                        throw FormatError(fmt::format("lzss: output exceeds {} bytes at input offset {} (item {})",
                                                      maxOutput, p, i));
                    out.put(input[p++]);
                }
            } else if (inputSize - p < 2) {
                fault = fmt::format("truncated at input offset {} (item {})", p, i);
            } else {
                const unsigned w = (unsigned{input[p]} << 8) | input[p + 1];
                const std::size_t distance = (w >> lengthBits) & offsetMask;
                if (distance == 0 || distance > out.size()) {
                    fault = fmt::format("back-reference {} before output start at input offset {} (item {})",
                                        distance, p, i);
                } else {
                    const std::size_t length = lengths[w & lengthMask];
                    if (!out.room(length))
                        throw FormatError(fmt::format("lzss: output exceeds {} bytes at input offset {} (item {})",
                                                      maxOutput, p, i));
                    p += 2;
                    out.copyBack(distance, length);
                }
            }
        }
        if (fault) {
            if (i != lastItem) throw FormatError("lzss: " + *fault);
            faultPos = itemStart;
            break;
        }
        if (i == lastItem) break;
    }

    if (stats) {
        stats->headerByte = header;
        stats->lastItem = lastItem;
        stats->lastItemFault = fault.has_value();
        stats->itemsDecoded = fault ? lastItem : lastItem + 1;
        stats->inputUsed = fault ? faultPos : p;
    }
    return out.take();
}

}  // namespace tn
