/*
 * Greedy LZSS encoding: at each position it looks up earlier positions sharing the next 3 bytes
 * and takes the longest match the length table can express within the distance limit; otherwise it
 * emits a literal. Items are grouped eight to a flag byte, behind a parameter byte and the last
 * item's index.
 */
#include "support/lzss_encoder.h"

#include <stdexcept>
#include <unordered_map>

#include "support/byte_writer.h"

namespace tn::test {

std::vector<unsigned> lzssLengthTable(unsigned osize, unsigned shift) {
    // With osize 3 there are 16 codes and split is 7. Shift 0 makes code c mean length c + 3
    // (3..18), while shift 1 makes codes above split step by 2, so code 15 means 26.
    const unsigned codes = 1u << (7 - osize);
    const unsigned split = codes >= 32 ? 19u : codes / 2 - 1;
    std::vector<unsigned> lengths(codes);
    for (unsigned c = 0; c < codes; ++c)
        lengths[c] = c <= split ? c + 3 : ((c - split) << shift) + split + 3;
    return lengths;
}

std::vector<std::uint8_t> lzssEncode(std::span<const std::uint8_t> data, const LzssEncodeOptions& o) {
    if (o.osize > 6 || o.shift > 3)
        throw std::invalid_argument("lzssEncode: bad parameters");
    const unsigned lengthBits = 7 - o.osize;
    // The distance gets the 16-bit item's remaining bits: osize 3 leaves 4 length bits and
    // distances up to 4095.
    const std::size_t maxDistance = (std::size_t{1} << (o.osize + 9)) - 1;
    const auto lengths = lzssLengthTable(o.osize, o.shift);

    // Candidate positions per 3-byte prefix, most recent last.
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> chains;
    auto key = [&](std::size_t i) {
        return (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    };

    ByteWriter items;
    std::size_t flagPos = 0;
    std::uint32_t item = 0;
    std::size_t i = 0;
    while (i < data.size()) {
        if (item % 8 == 0) {
            flagPos = items.size();
            items.u8(0);
        }
        std::size_t bestLen = 0, bestDist = 0, bestCode = 0;
        if (o.useReferences && i + 3 <= data.size()) {
            auto it = chains.find(key(i));
            if (it != chains.end()) {
                const auto& cands = it->second;
                int tried = 0;
                // Candidates are tried newest first, up to 64; older ones are farther, so the
                // first out of range ends the search.
                for (auto c = cands.rbegin(); c != cands.rend() && tried < 64; ++c, ++tried) {
                    const std::size_t dist = i - *c;
                    if (dist > maxDistance)
                        break;
                    std::size_t len = 0;
                    // The match may run past i into the bytes it copies, which yields overlapping
                    // references.
                    while (i + len < data.size() && data[*c + len] == data[i + len] && len < lengths.back())
                        ++len;
                    // The longest expressible length not above len.
                    for (std::size_t code = lengths.size(); code-- > 0;) {
                        if (lengths[code] <= len) {
                            if (lengths[code] > bestLen) {
                                bestLen = lengths[code];
                                bestDist = dist;
                                bestCode = code;
                            }
                            break;
                        }
                    }
                }
            }
        }
        const std::size_t step = bestLen >= 3 ? bestLen : 1;
        if (bestLen >= 3) {
            items.u16be(static_cast<std::uint32_t>((bestDist << lengthBits) | bestCode));
        } else {
            // A set flag bit, lowest bit first, marks a literal; a clear bit marks a reference.
            items.bytes[flagPos] = static_cast<std::uint8_t>(items.bytes[flagPos] | (1u << (item % 8)));
            items.u8(data[i]);
        }
        // Every covered position is indexed, including those inside a match.
        for (std::size_t k = i; k < i + step; ++k)
            if (k + 3 <= data.size())
                chains[key(k)].push_back(k);
        i += step;
        ++item;
    }
    ByteWriter out;
    // osize fills the low 3 bits and shift the bits above; the last item's index follows as 3
    // big-endian bytes.
    out.u8(o.osize | (o.shift << 3));
    // An empty stream still names item 0; its missing flag byte is the
    // tolerated fault of the last item.
    const std::uint32_t last = item == 0 ? 0 : item - 1;
    out.u8(last >> 16).u8(last >> 8).u8(last);
    out.raw(items.bytes);
    return out.bytes;
}

}  // namespace tn::test
