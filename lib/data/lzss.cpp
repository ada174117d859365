#include "data/lzss.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "data/endian.h"
#include "data/error.h"

namespace tn {

namespace {

constexpr std::size_t kHeaderSize = 4;
// A whole group: its flag byte and eight references.
constexpr std::size_t kGroupInput = 17;
// A group whose runs of literals can each be copied as an 8-byte piece: a
// run starts at the group's 16th byte at the latest.
constexpr std::size_t kWideGroupInput = 24;
// The fast copy writes in pieces of up to this many bytes, so it may write
// up to kPiece - 1 bytes past the end of a reference.
constexpr std::size_t kPiece = 32;

struct Params {
    unsigned lengthBits = 0;
    unsigned lengthMask = 0;
    unsigned offsetMask = 0;
    std::array<std::uint16_t, 128> lengths{};
    // Output bytes one group of eight items may touch in the fast expansion:
    // eight longest references and what a piecewise copy may write past the
    // end of the last one.
    std::size_t groupRoom = 0;
};

Params streamParams(std::uint8_t header) {
    const unsigned osize = header & 7u;
    const unsigned shift = (header >> 3) & 3u;
    Params p;
    p.lengthBits = 7 - osize;
    const unsigned codes = 1u << p.lengthBits;
    // Codes up to `split` are plain lengths 3.., codes above it are stretched by `shift`.
    const unsigned split = codes >= 32 ? 19u : codes / 2 - 1;
    for (unsigned c = 0; c < codes; ++c)
        p.lengths[c] = static_cast<std::uint16_t>(c <= split ? c + 3 : ((c - split) << shift) + split + 3);
    p.lengthMask = codes - 1;
    p.offsetMask = (1u << (osize + 9)) - 1;
    p.groupRoom = 8 * std::size_t{p.lengths[codes - 1]} + kPiece;
    return p;
}

// A reference copied one byte at a time: a distance smaller than the length
// repeats the bytes being written.
void copyReference(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    const std::uint8_t* src = dst - distance;
    for (std::size_t j = 0; j < length; ++j)
        dst[j] = src[j];
}

// A reference of `distance` >= Piece (or >= `length`) in pieces of Piece
// bytes. The output repeats with period `distance`, so a piece at n may be
// read from any whole number of periods back; it is read from
// src + (n mod distance), among the first distance + Piece bytes from src,
// which are final once the first piece is written (bytes read past dst +
// length land past the reference, in bytes the following items overwrite).
// Reading from there rather than from the bytes just written keeps a piece
// from waiting for the stores of the pieces before it.
template <std::size_t Piece>
void copyPieces(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    constexpr std::size_t kHalf = Piece > 16 ? Piece / 2 : Piece;
    const std::uint8_t* src = dst - distance;
    std::size_t phase = 0;
    for (std::size_t n = 0; n < length; n += Piece) {
        // memmove: a piece may overlap the bytes it reads when the distance
        // is short (only its first `length` bytes matter then). A 32-byte
        // piece is moved as two halves, which the compiler keeps inline.
        for (std::size_t h = 0; h < Piece; h += kHalf)
            std::memmove(dst + n + h, src + phase + h, kHalf);
        phase += Piece;
        if (phase >= distance)
            phase -= distance;
    }
}

// kPhase[d][j] = j % d: where the j-th byte of a period of d bytes lies in it.
constexpr auto kPhase = [] {
    std::array<std::array<std::uint8_t, 8>, 8> t{};
    for (unsigned d = 1; d < 8; ++d)
        for (unsigned j = 0; j < 8; ++j)
            t[d][j] = static_cast<std::uint8_t>(j % d);
    return t;
}();

// kWholePeriods[d]: the smallest multiple of d that is at least 8.
constexpr std::array<std::uint8_t, 8> kWholePeriods{0, 8, 8, 9, 8, 10, 12, 14};

// A reference of distance 1 to 7 longer than its distance: the first 8 bytes
// are the period written out; 8-byte pieces after them repeat it (periods of
// 1, 2 and 4 bytes) or copy from a whole number of periods back.
void copyShortPeriod(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    const std::uint8_t* src = dst - distance;
    std::uint8_t period[8];
    for (unsigned j = 0; j < 8; ++j)
        period[j] = src[kPhase[distance][j]];
    std::memcpy(dst, period, 8);
    if ((distance & (distance - 1)) == 0) {
        for (std::size_t n = 8; n < length; n += 8)
            std::memcpy(dst + n, period, 8);
    } else {
        const std::size_t back = kWholePeriods[distance];
        for (std::size_t n = 8; n < length; n += 8)
            std::memcpy(dst + n, (dst + n) - back, 8);
    }
}

// The pieces of references other than the common short one.
[[gnu::noinline]] void copyLongReference(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    if (distance >= kPiece || distance >= length)
        copyPieces<kPiece>(dst, distance, length);
    else if (distance >= 16)
        copyPieces<16>(dst, distance, length);
    else if (distance >= 8)
        copyPieces<8>(dst, distance, length);
    else
        copyShortPeriod(dst, distance, length);
}

// The bytes of copyReference, written in pieces: it may write up to
// kPiece - 1 bytes past dst + length (the caller has that room).
inline void copyReferenceFast(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    if (length <= 16 && (distance >= length || distance >= 16)) {
        // The common short reference: one piece, none of whose first `length`
        // bytes is one that the piece writes.
        std::memmove(dst, dst - distance, 16);
    } else {
        copyLongReference(dst, distance, length);
    }
}

std::string truncatedAt(std::size_t p, std::uint32_t item) {
    return fmt::format("truncated at input offset {} (item {})", p, item);
}

std::string referenceBeforeStart(std::size_t distance, std::size_t p, std::uint32_t item) {
    return fmt::format("back-reference {} before output start at input offset {} (item {})", distance, p,
                       item);
}

[[noreturn]] void outputTooLong(std::size_t maxOutput, std::size_t p, std::uint32_t item) {
    throw FormatError(
        fmt::format("lzss: output exceeds {} bytes at input offset {} (item {})", maxOutput, p, item));
}

// The decoded bytes while the stream is read, with room past the output's
// end for the pieces of the fast copy. The buffer starts at the input's size
// and grows to what the input read so far promises for the whole input (at
// least doubling), never past `limit`.
class Output {
  public:
    Output(std::size_t capacity, std::size_t limit) : limit_(limit), bytes_(std::min(capacity, limit)) {}

    std::uint8_t* data() { return bytes_.data(); }

    // Makes room for `room` bytes after the first `used`, which `inputRead`
    // of `inputSize` input bytes produced.
    void reserve(std::size_t used, std::size_t room, std::size_t inputRead, std::size_t inputSize) {
        if (bytes_.size() - used < room)
            grow(used + room,
                 static_cast<double>(used) * static_cast<double>(inputSize) / static_cast<double>(inputRead));
    }

    // The first `used` bytes, in a vector that holds little more than them.
    std::vector<std::uint8_t> take(std::size_t used) {
        bytes_.resize(used);
        if (bytes_.capacity() - used > used / 4)
            bytes_.shrink_to_fit();
        return std::move(bytes_);
    }

  private:
    [[gnu::noinline]] void grow(std::size_t needed, double projected) {
        // An eighth more than projected, so that a stream that compresses a
        // little better towards its end needs no second copy.
        projected *= 1.125;
        std::size_t capacity = std::max(needed, bytes_.size() * 2);
        if (projected > static_cast<double>(capacity))
            capacity = projected < static_cast<double>(limit_) ? static_cast<std::size_t>(projected) : limit_;
        bytes_.resize(std::min(capacity, limit_));
    }

    std::size_t limit_;
    std::vector<std::uint8_t> bytes_;
};

// One stream being decoded: the input position p, the index i of the next
// item and the output length `pos`.
struct Decoder {
    const std::uint8_t* in;
    std::size_t size;
    std::uint32_t lastItem;
    std::size_t maxOutput;
    const Params& prm;
    Output& output;
    std::size_t p = kHeaderSize;
    std::uint32_t i = 0;
    std::size_t pos = 0;

    void groups();
    LzssStats items();
};

// Whole groups of eight items, none of them the last, while the input
// surely holds them (a flag byte and at most 16 item bytes): no per-item
// input checks, and copies in pieces that may run past the item into the
// group's room. The output's length is checked after each group.
[[gnu::noinline]] void Decoder::groups() {
    // Copies: the stores into the output may alias these as far as the
    // compiler knows, which would reload them for every item.
    const std::uint8_t* const input = in;
    const unsigned lengthBits = prm.lengthBits;
    const unsigned lengthMask = prm.lengthMask;
    const unsigned offsetMask = prm.offsetMask;
    const std::size_t groupRoom = prm.groupRoom;
    std::size_t q = p;
    std::size_t o = pos;
    std::uint32_t item = i;
    std::uint8_t* out = output.data();
    // The reference at q, item `item + k`: checked, then copied.
    auto reference = [&](unsigned k) {
        const unsigned w = loadU16BE(input + q);
        const std::size_t distance = (w >> lengthBits) & offsetMask;
        // distance - 1 wraps for 0: "0, or before the output start".
        if (distance - 1 >= o)
            throw FormatError("lzss: " + referenceBeforeStart(distance, q, item + k));
        const std::size_t length = prm.lengths[w & lengthMask];
        copyReferenceFast(out + o, distance, length);
        o += length;
        q += 2;
    };
    while (lastItem - item >= 8 && size - q >= kGroupInput) {
        output.reserve(o, groupRoom, q, size);
        out = output.data();
        // Literal runs are copied 8 bytes at a time when the input holds 8
        // bytes from any run's start.
        const bool wide = size - q >= kWideGroupInput;
        unsigned flags = input[q++];
        unsigned k = 0;
        while (flags == 0) {
            // Eight references (the groups of well compressed data).
            reference(k);
            if (++k == 8)
                break;
        }
        while (k < 8) {
            // A run of literals, up to the group's end (flags has no bits
            // past it).
            const auto run = static_cast<unsigned>(std::countr_one(flags));
            if (wide) {
                std::memcpy(out + o, input + q, 8);
            } else {
                for (unsigned j = 0; j < run; ++j)
                    out[o + j] = input[q + j];
            }
            o += run;
            q += run;
            k += run;
            if (k == 8)
                break;
            // The reference that ends the run.
            reference(k);
            flags >>= run + 1;
            if (++k == 8)
                break;
        }
        item += 8;
        if (o > maxOutput)
            outputTooLong(maxOutput, q, item - 1);
    }
    p = q;
    pos = o;
    i = item;
}

// The rest item by item with exact copies; the fault of the last item is
// tolerated.
LzssStats Decoder::items() {
    LzssStats st;
    unsigned flags = 0;
    for (;; ++i) {
        const std::size_t itemStart = p;
        std::string fault;
        if (i % 8 == 0) {
            if (p >= size)
                fault = truncatedAt(p, i);
            else
                flags = in[p++];
        }
        if (fault.empty()) {
            if (flags & (1u << (i % 8))) {
                if (p >= size) {
                    fault = truncatedAt(p, i);
                } else {
                    output.reserve(pos, 1, p, size);
                    output.data()[pos++] = in[p++];
                }
            } else if (size - p < 2) {
                fault = truncatedAt(p, i);
            } else {
                const unsigned w = loadU16BE(in + p);
                const std::size_t distance = (w >> prm.lengthBits) & prm.offsetMask;
                if (distance == 0 || distance > pos) {
                    fault = referenceBeforeStart(distance, p, i);
                } else {
                    p += 2;
                    const std::size_t length = prm.lengths[w & prm.lengthMask];
                    output.reserve(pos, length, p, size);
                    copyReference(output.data() + pos, distance, length);
                    pos += length;
                }
            }
        }
        if (!fault.empty()) {
            if (i != lastItem)
                throw FormatError("lzss: " + fault);
            st.itemsDecoded = i;
            st.inputUsed = itemStart;
            st.lastItemFault = true;
            return st;
        }
        if (pos > maxOutput)
            outputTooLong(maxOutput, itemStart, i);
        if (i == lastItem) {
            st.itemsDecoded = i + 1;
            st.inputUsed = p;
            return st;
        }
    }
}

}  // namespace

std::vector<std::uint8_t> lzssDecode(const std::uint8_t* input, std::size_t inputSize, LzssStats* stats,
                                     std::size_t maxOutput) {
    if (inputSize < kHeaderSize)
        throw FormatError("lzss: input shorter than 4-byte header");
    const std::uint8_t header = input[0];
    if ((header & 7u) == 7)
        throw FormatError("lzss: osize 7 leaves no length bits");
    if (header > 31)
        throw FormatError(fmt::format("lzss: reserved header bits set (0x{:02x})", header));

    const std::uint32_t lastItem =
        (std::uint32_t{input[1]} << 16) | (std::uint32_t{input[2]} << 8) | input[3];
    const Params prm = streamParams(header);
    // The output may pass maxOutput by one group (or one item) before the
    // check after it throws.
    const std::size_t limit = maxOutput + std::min(prm.groupRoom, SIZE_MAX - maxOutput);
    Output output(std::min(inputSize, maxOutput) + prm.groupRoom, limit);
    Decoder d{input, inputSize, lastItem, maxOutput, prm, output};
    d.groups();
    LzssStats st = d.items();
    std::vector<std::uint8_t> bytes = output.take(d.pos);
    if (stats) {
        st.headerByte = header;
        st.lastItem = lastItem;
        *stats = st;
    }
    return bytes;
}

}  // namespace tn
