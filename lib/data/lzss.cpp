#include "data/lzss.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "data/error.h"

namespace tn {

namespace {

constexpr std::size_t kHeaderSize = 4;

struct Params {
    unsigned lengthBits = 0;
    unsigned lengthMask = 0;
    unsigned offsetMask = 0;
    std::array<std::uint16_t, 128> lengths{};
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
    return p;
}

// Repeats the `distance` bytes before dst for `length` bytes (distance < length).
void copyOverlapping(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    if (distance == 1) {
        std::memset(dst, dst[-1], length);
        return;
    }
    // The output has period `distance`: copy it once, then keep doubling the
    // finished run; dst[done + j] == dst[j] while `done` is a multiple of the
    // period, and every memcpy reads only bytes that are already final.
    std::memcpy(dst, dst - distance, distance);
    std::size_t done = distance;
    while (done < length) {
        const std::size_t n = std::min(done, length - done);
        std::memcpy(dst + done, dst, n);
        done += n;
    }
}

struct Scan {
    std::uint32_t items = 0;      // items that decode cleanly
    std::size_t outputSize = 0;   // bytes they produce
    std::uint64_t inputUsed = 0;  // position after them (or where the dropped item began)
    bool lastItemFault = false;
};

// First pass: checks every item and sums the output length without writing
// anything, so the second pass can expand into an exactly sized buffer with
// no checks in its loop.
Scan scanStream(const std::uint8_t* in, std::size_t size, std::uint32_t lastItem, const Params& prm,
                std::size_t maxOutput) {
    Scan s;
    std::size_t p = kHeaderSize;
    std::size_t out = 0;
    std::uint32_t i = 0;
    // Whole groups of eight items while the input surely holds them (a flag
    // byte and at most 16 item bytes): no per-item input checks.
    while (lastItem - i >= 8 && size - p >= 17) {
        unsigned flags = in[p++];
        for (int k = 0; k < 8; ++k, flags >>= 1) {
            if (flags & 1u) {
                ++p;
                ++out;
            } else {
                const unsigned w = (unsigned{in[p]} << 8) | in[p + 1];
                const std::size_t distance = (w >> prm.lengthBits) & prm.offsetMask;
                if (distance == 0 || distance > out)
                    throw FormatError(fmt::format(
                        "lzss: back-reference {} before output start at input offset {} (item {})", distance,
                        p, i + static_cast<std::uint32_t>(k)));
                p += 2;
                out += prm.lengths[w & prm.lengthMask];
            }
        }
        i += 8;
        if (out > maxOutput)
            throw FormatError(fmt::format("lzss: output exceeds {} bytes at input offset {} (item {})",
                                          maxOutput, p, i - 1));
    }
    // The rest item by item; the fault of the last item is tolerated.
    unsigned flags = 0;
    for (;; ++i) {
        const std::size_t itemStart = p;
        std::string fault;
        if (i % 8 == 0) {
            if (p >= size)
                fault = fmt::format("truncated at input offset {} (item {})", p, i);
            else
                flags = in[p++];
        }
        if (fault.empty()) {
            if (flags & (1u << (i % 8))) {
                if (p >= size) {
                    fault = fmt::format("truncated at input offset {} (item {})", p, i);
                } else {
                    ++p;
                    ++out;
                }
            } else if (size - p < 2) {
                fault = fmt::format("truncated at input offset {} (item {})", p, i);
            } else {
                const unsigned w = (unsigned{in[p]} << 8) | in[p + 1];
                const std::size_t distance = (w >> prm.lengthBits) & prm.offsetMask;
                if (distance == 0 || distance > out) {
                    fault = fmt::format("back-reference {} before output start at input offset {} (item {})",
                                        distance, p, i);
                } else {
                    p += 2;
                    out += prm.lengths[w & prm.lengthMask];
                }
            }
        }
        if (!fault.empty()) {
            if (i != lastItem)
                throw FormatError("lzss: " + fault);
            s.items = i;
            s.inputUsed = itemStart;
            s.lastItemFault = true;
            break;
        }
        if (out > maxOutput)
            throw FormatError(fmt::format("lzss: output exceeds {} bytes at input offset {} (item {})",
                                          maxOutput, itemStart, i));
        if (i == lastItem) {
            s.items = i + 1;
            s.inputUsed = p;
            break;
        }
    }
    s.outputSize = out;
    return s;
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
    const Scan scan = scanStream(input, inputSize, lastItem, prm, maxOutput);

    std::vector<std::uint8_t> output(scan.outputSize);
    std::uint8_t* out = output.data();
    const std::uint8_t* in = input + kHeaderSize;
    unsigned flags = 0;
    for (std::uint32_t i = 0; i < scan.items; ++i) {
        if (i % 8 == 0)
            flags = *in++;
        if (flags & (1u << (i % 8))) {
            *out++ = *in++;
        } else {
            const unsigned w = (unsigned{in[0]} << 8) | in[1];
            in += 2;
            const std::size_t distance = (w >> prm.lengthBits) & prm.offsetMask;
            const std::size_t length = prm.lengths[w & prm.lengthMask];
            if (distance >= length)
                std::memcpy(out, out - distance, length);
            else
                copyOverlapping(out, distance, length);
            out += length;
        }
    }

    if (stats) {
        stats->headerByte = header;
        stats->lastItem = lastItem;
        stats->itemsDecoded = scan.items;
        stats->inputUsed = scan.inputUsed;
        stats->lastItemFault = scan.lastItemFault;
    }
    return output;
}

}  // namespace tn
