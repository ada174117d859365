#include "data/lzss.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "data/cpu_features.h"
#include "data/endian.h"
#include "data/error.h"

#ifdef TN_X86_VECTOR
#include <immintrin.h>
#endif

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
// The longest reference any stream can express.
constexpr std::size_t kLongestReference = 886;
// The vector loop keeps a copy of a group's input bytes this far past the
// output's end, beyond the most that eight references and their pieces can
// write, and reads up to 47 bytes from there. Every group reserves this
// much room past the output's end.
constexpr std::size_t kScratchAt = 7168;
static_assert(8 * kLongestReference + kPiece <= kScratchAt);
constexpr std::size_t kGroupRoom = kScratchAt + 64;

struct Params {
    unsigned lengthBits = 0;
    unsigned lengthMask = 0;
    unsigned offsetMask = 0;
    // Codes up to `split` are plain lengths 3.., codes above it are
    // stretched by `shift`.
    unsigned split = 0;
    unsigned shift = 0;
    std::array<std::uint16_t, 128> lengths{};
};

Params streamParams(std::uint8_t header) {
    const unsigned osize = header & 7u;
    Params p;
    p.shift = (header >> 3) & 3u;
    p.lengthBits = 7 - osize;
    const unsigned codes = 1u << p.lengthBits;
    p.split = codes >= 32 ? 19u : codes / 2 - 1;
    for (unsigned c = 0; c < codes; ++c)
        p.lengths[c] =
            static_cast<std::uint16_t>(c <= p.split ? c + 3 : ((c - p.split) << p.shift) + p.split + 3);
    p.lengthMask = codes - 1;
    p.offsetMask = (1u << (osize + 9)) - 1;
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

// The pieces of references other than the common short one: any distance
// from 1 and any length; may write up to kPiece - 1 bytes past the end.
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

// Runs at least this long are copied with memcpy (in whole periods, doubling,
// where the distance is shorter than the run); shorter ones in pieces.
constexpr std::size_t kLongRun = 256;

// Consecutive references of one distance d are one copy: each copies its
// bytes from d back, byte by byte, and the next one starts reading where the
// one before stopped, so together they copy their summed length from d back
// (repeating the bytes being written where d is shorter). Copying a run of
// them at once, rather than reference by reference, keeps each short copy
// from reading bytes that the copies just before it are still storing.
// Writes the bytes of such a run of `length` bytes; may write up to
// kPiece - 1 bytes past them.
[[gnu::noinline]] void copyRun(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    if (length < kLongRun) {
        copyLongReference(dst, distance, length);
        return;
    }
    if (distance >= length) {
        std::memcpy(dst, dst - distance, length);
        return;
    }
    // The output repeats with period `distance` from dst - distance on: the
    // bytes from `done` on are those a whole number of periods back, at most
    // done + distance bytes back, where all are written. Each copy at least
    // doubles what is written.
    std::size_t done = 0;
    if (distance < kPiece) {
        // The first 64 bytes in pieces rather than in memcpy calls of 1, 2,
        // 4, ... bytes.
        copyLongReference(dst, distance, 2 * kPiece);
        done = 2 * kPiece;
    }
    while (done < length) {
        const std::size_t back = (done / distance + 1) * distance;
        const std::size_t n = std::min(back, length - done);
        std::memcpy(dst + done, dst + done - back, n);
        done += n;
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

// Bytes of output made writable (zeroed, as the vector requires) at a time:
// the zeroing then runs just ahead of the decoding, in lines the decoding
// writes next, rather than as a pass of its own over the whole buffer.
constexpr std::size_t kZeroAhead = std::size_t{64} << 10;

// The first buffer holds at most this much output; past it the buffer is
// sized from what the input read so far promises.
constexpr std::size_t kFirstOutput = std::size_t{256} << 10;

// The decoded bytes while the stream is read, with room past the output's
// end for the pieces of the fast copy. The vector's size is the writable
// part, extended kZeroAhead at a time within its capacity. The first
// capacity is the input's size (at most kFirstOutput); once the output
// needs more, the buffer moves to what the input read so far promises for
// the whole input plus an eighth (at least a quarter more than before),
// never past `limit`. The first move copies little, and the promise by then
// is seldom far off, so a second one is rare.
class Output {
  public:
    Output(std::size_t capacity, std::size_t limit) : limit_(limit) {
        bytes_.reserve(std::min(capacity, limit));
    }

    std::uint8_t* data() { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

    // Makes room for `room` bytes after the first `used`, which `inputRead`
    // of `inputSize` input bytes produced.
    void reserve(std::size_t used, std::size_t room, std::size_t inputRead, std::size_t inputSize) {
        if (bytes_.size() - used < room)
            extend(used + room, static_cast<double>(used) * static_cast<double>(inputSize) /
                                    static_cast<double>(inputRead));
    }

    // The first `used` bytes, in a vector that holds little more than them.
    std::vector<std::uint8_t> take(std::size_t used) {
        bytes_.resize(used);
        if (bytes_.capacity() - used > used / 4)
            bytes_.shrink_to_fit();
        return std::move(bytes_);
    }

  private:
    [[gnu::noinline]] void extend(std::size_t needed, double projected) {
        const std::size_t capacity = bytes_.capacity();
        if (needed > capacity) {
            // An eighth more than projected, so that a stream that compresses
            // a little better towards its end needs no second move.
            projected *= 1.125;
            std::size_t next = std::max(needed, capacity + capacity / 4);
            if (projected > static_cast<double>(next))
                next = projected < static_cast<double>(limit_) ? static_cast<std::size_t>(projected) : limit_;
            bytes_.reserve(std::min(next, limit_));
        }
        bytes_.resize(std::max(needed, std::min(bytes_.size() + kZeroAhead, bytes_.capacity())));
    }

    std::size_t limit_;
    std::vector<std::uint8_t> bytes_;
};

// Where a group's items stand: the input position q of its flag byte, the
// output length o before it and the index of its first item.
struct GroupAt {
    std::size_t q;
    std::size_t o;
    std::uint32_t item;
};

#ifdef TN_X86_VECTOR
struct LaneParams;
#endif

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

    void groups(LoopForm form);
    LzssStats items();

  private:
    bool wholeGroupAhead(const GroupAt& g) const {
        return lastItem - g.item >= 8 && size - g.q >= kGroupInput;
    }
    void group(GroupAt& g, std::uint8_t* out) const;
    void plainGroups(std::size_t until);
#ifdef TN_X86_VECTOR
    template <std::size_t Width>
    void vectorGroups();
    void vectorRun(GroupAt& g, const LaneParams& v, __m128i distance, unsigned sum);
#endif
};

// One whole group of eight items, none of them the last, which the input
// surely holds (a flag byte and at most 16 item bytes): no per-item input
// checks, and copies in pieces that may run past the item into the group's
// room, which the caller reserved.
[[gnu::always_inline]] inline void Decoder::group(GroupAt& g, std::uint8_t* out) const {
    // Copies: the stores into the output may alias these as far as the
    // compiler knows, which would reload them for every item.
    const std::uint8_t* const input = in;
    const unsigned lengthBits = prm.lengthBits;
    const unsigned lengthMask = prm.lengthMask;
    const unsigned offsetMask = prm.offsetMask;
    std::size_t q = g.q;
    std::size_t o = g.o;
    // The reference at q, item `g.item + k`: checked, then copied.
    auto reference = [&](unsigned k) {
        const unsigned w = loadU16BE(input + q);
        const std::size_t distance = (w >> lengthBits) & offsetMask;
        // distance - 1 wraps for 0: "0, or before the output start".
        if (distance - 1 >= o)
            throw FormatError("lzss: " + referenceBeforeStart(distance, q, g.item + k));
        const std::size_t length = prm.lengths[w & lengthMask];
        copyReferenceFast(out + o, distance, length);
        o += length;
        q += 2;
    };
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
    g.q = q;
    g.o = o;
    g.item += 8;
}

// Whole groups while the input surely holds them and the output is shorter
// than `until`. The output's length is checked after each group.
[[gnu::noinline]] void Decoder::plainGroups(std::size_t until) {
    GroupAt g{p, pos, i};
    while (wholeGroupAhead(g) && g.o < until) {
        output.reserve(g.o, kGroupRoom, g.q, size);
        group(g, output.data());
        if (g.o > maxOutput)
            outputTooLong(maxOutput, g.q, g.item - 1);
    }
    p = g.q;
    pos = g.o;
    i = g.item;
}

#ifdef TN_X86_VECTOR

// For each flag byte, where its group's items stand in the 16 input bytes
// after it (a literal takes one byte, a reference two): a byte shuffle that
// gathers each reference's big-endian word into the item's 16-bit lane
// (literals get 0), and for each literal the place of its byte in the copy
// of those input bytes kept kScratchAt past the output's end (0 for a
// reference).
struct GroupTables {
    std::array<std::array<std::uint8_t, 16>, 256> gather{};
    std::array<std::array<std::uint16_t, 8>, 256> literalFrom{};
};

constexpr GroupTables makeGroupTables() {
    GroupTables t;
    for (unsigned flags = 0; flags < 256; ++flags) {
        unsigned at = 0;
        for (unsigned k = 0; k < 8; ++k) {
            if ((flags >> k) & 1u) {
                t.gather[flags][2 * k] = 0x80;  // zero
                t.gather[flags][2 * k + 1] = 0x80;
                t.literalFrom[flags][k] = static_cast<std::uint16_t>(kScratchAt + at);
                at += 1;
            } else {
                t.gather[flags][2 * k] = static_cast<std::uint8_t>(at + 1);  // low byte second
                t.gather[flags][2 * k + 1] = static_cast<std::uint8_t>(at);
                at += 2;
            }
        }
    }
    return t;
}

constexpr GroupTables kGroupTables = makeGroupTables();

// One copy of Width (16 or 32) bytes: its load before its store.
template <std::size_t Width>
[[gnu::target("avx2"), gnu::always_inline]] inline void copyWidth(std::uint8_t* dst,
                                                                  const std::uint8_t* src) {
    if constexpr (Width == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
}

// The lengths of the references whose words are the 16-bit lanes of w: codes
// up to the split are c + 3, codes above it are stretched:
// c + 3 + (c - split) * ((1 << shift) - 1).
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i lengthsOf(__m128i w, __m128i lengthMask,
                                                                     __m128i split, __m128i stretch,
                                                                     __m128i three) {
    const __m128i code = _mm_and_si128(w, lengthMask);
    const __m128i stretched = _mm_mullo_epi16(_mm_subs_epu16(code, split), stretch);
    return _mm_add_epi16(_mm_add_epi16(code, three), stretched);
}

// The sum of eight lengths of at most 32 in 16-bit lanes: their high bytes
// are 0, so the sum of each half's bytes is the sum of its four lengths.
[[gnu::target("avx2"), gnu::always_inline]] inline unsigned sumOfLengths(__m128i length) {
    const __m128i halves = _mm_sad_epu8(length, _mm_setzero_si128());
    return static_cast<unsigned>(
        _mm_cvtsi128_si32(_mm_add_epi32(halves, _mm_unpackhi_epi64(halves, halves))));
}

// The sum of the sixteen 16-bit lanes of x, each below 32768.
[[gnu::target("avx2"), gnu::always_inline]] inline std::size_t sumOfLanes(__m256i x) {
    const __m256i pairs = _mm256_madd_epi16(x, _mm256_set1_epi16(1));
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    s = _mm_add_epi32(s, _mm_unpackhi_epi64(s, s));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 1));
    return static_cast<unsigned>(_mm_cvtsi128_si32(s));
}

// The stream's parameters in 16-bit lanes, and the gather of a group of
// eight references (each word's bytes swapped).
struct LaneParams {
    __m128i lengthMask;
    __m128i lengthBits;  // a shift count
    __m128i split;
    __m128i stretch;
    __m128i three;
    __m128i byteSwap;
};

// A run (see copyRun): the group at g, eight references of the distance in
// each lane of `distance` whose lengths sum to `sum`, and the whole groups
// of eight references of that distance after it; then the run is copied.
// Each group is checked against the output cap and given room like any
// group, and counted in g. Two groups at a time (one 32-byte vector) while
// neither can pass the cap or need room; then one.
//
// The loop keeps its own copies of the stream's bounds: a call to grow the
// output would make the compiler reload them for every group.
[[gnu::target("avx2"), gnu::always_inline]] inline void Decoder::vectorRun(GroupAt& g, const LaneParams& v,
                                                                           __m128i distance, unsigned sum) {
    const std::uint8_t* const input = in;
    const std::size_t cap = maxOutput;
    // The most that one group, and two, write.
    const std::size_t mostPerGroup = 8 * std::size_t{prm.lengths[prm.lengthMask]};
    const std::size_t mostPerPair = 2 * mostPerGroup;
    const unsigned stretch = (1u << prm.shift) - 1;
    const std::size_t start = g.o;
    std::size_t o = g.o + sum;
    std::size_t q = g.q + kGroupInput;
    std::uint32_t item = g.item + 8;
    // Whole groups ahead: each needs 8 items before the last one and 17
    // input bytes.
    std::size_t ahead = std::min<std::size_t>((lastItem - item) / 8, (size - q) / kGroupInput);
    // Groups start without a call to grow the output up to roomEnd; pairs of
    // groups start up to pairEnd, where neither can pass the cap or need room.
    std::size_t roomEnd = 0;
    std::size_t pairEnd = 0;
    auto bounds = [&] {
        roomEnd = output.size() - kGroupRoom;
        pairEnd = std::min(cap >= mostPerPair ? cap - mostPerPair : 0,
                           roomEnd >= mostPerGroup ? roomEnd - mostPerGroup : 0);
    };
    bounds();
    const __m256i distance2 = _mm256_broadcastsi128_si256(distance);
    const __m256i byteSwap2 = _mm256_broadcastsi128_si256(v.byteSwap);
    const __m256i lengthMask2 = _mm256_broadcastsi128_si256(v.lengthMask);
    const __m256i split2 = _mm256_broadcastsi128_si256(v.split);
    for (;;) {
        // Pairs of groups while o surely stays below pairEnd: their length
        // codes are summed in 16-bit lanes (codes are at most 15 here, so
        // kPairsAtOnce pairs fit), and o is brought up to date after them.
        constexpr std::size_t kPairsAtOnce = 2048;
        const std::size_t pairs =
            o > pairEnd ? 0 : std::min({ahead / 2, (pairEnd - o) / mostPerPair + 1, kPairsAtOnce});
        __m256i codes = _mm256_setzero_si256();
        __m256i stretched = _mm256_setzero_si256();
        std::size_t k = 0;
        for (const std::uint8_t* at = input + q; k < pairs; ++k, at += 2 * kGroupInput) {
            if ((at[0] | at[kGroupInput]) != 0)
                break;
            const __m256i words = _mm256_shuffle_epi8(
                _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(at + kGroupInput + 1),
                                    reinterpret_cast<const __m128i*>(at + 1)),
                byteSwap2);
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_srl_epi16(words, v.lengthBits), distance2)) !=
                -1)
                break;
            const __m256i code = _mm256_and_si256(words, lengthMask2);
            codes = _mm256_add_epi16(codes, code);
            stretched = _mm256_add_epi16(stretched, _mm256_subs_epu16(code, split2));
        }
        if (k != 0) {
            // Lengths c + 3 + (c - split) * ((1 << shift) - 1), 16 per pair.
            o += 48 * k + sumOfLanes(codes) + stretch * sumOfLanes(stretched);
            q += 2 * kGroupInput * k;
            item += static_cast<std::uint32_t>(16 * k);
            ahead -= 2 * k;
            if (k == pairs)
                continue;
        }
        // One group.
        if (ahead == 0 || o > cap || input[q] != 0)
            break;
        const __m128i words =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(input + q + 1)), v.byteSwap);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_srl_epi16(words, v.lengthBits), distance)) != 0xffff)
            break;
        if (o > roomEnd) {
            output.reserve(o, kGroupRoom, q, size);
            bounds();
        }
        o += sumOfLengths(lengthsOf(words, v.lengthMask, v.split, v.stretch, v.three));
        q += kGroupInput;
        item += 8;
        --ahead;
    }
    copyRun(output.data() + start, static_cast<std::uint16_t>(_mm_cvtsi128_si32(distance)), o - start);
    g.o = o;
    g.q = q;
    g.item = item;
    if (o > cap)
        outputTooLong(cap, q, item - 1);
}

// Whole groups, each decoded as eight lanes of 16 bits: the items' words
// gathered by a shuffle, their distances and lengths computed at once, the
// output offsets as a running sum of the lengths. Then every item is one
// copy of Width bytes to its offset, from the output for a reference and
// from the copy of the group's input bytes for a literal; a reference longer
// than Width or overlapping the bytes it writes is copied in pieces instead.
// A group with a reference of distance 0 goes through the plain group,
// which reports it. A group of eight references of one distance, and the
// groups of eight references of that distance after it, are one run
// (copyRun): each of those groups costs a few vector instructions. Runs only
// once the output is longer than any distance, so that no other reference
// can reach before its start.
template <std::size_t Width>
[[gnu::target("avx2"), gnu::noinline]] void Decoder::vectorGroups() {
    const std::uint8_t* const input = in;
    const unsigned stretch = (1u << prm.shift) - 1;
    const __m128i lengthMask = _mm_set1_epi16(static_cast<short>(prm.lengthMask));
    const __m128i lengthBits = _mm_cvtsi32_si128(static_cast<int>(prm.lengthBits));
    const __m128i splitV = _mm_set1_epi16(static_cast<short>(prm.split));
    const __m128i stretchV = _mm_set1_epi16(static_cast<short>(stretch));
    const __m128i three = _mm_set1_epi16(3);
    const __m128i one = _mm_set1_epi16(1);
    // The gather of a group of eight references: each word's bytes swapped.
    const __m128i byteSwap = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGroupTables.gather[0].data()));
    const __m128i width = _mm_set1_epi16(static_cast<short>(Width));
    GroupAt g{p, pos, i};
    while (wholeGroupAhead(g)) {
        output.reserve(g.o, kGroupRoom, g.q, size);
        std::uint8_t* const out = output.data();
        const unsigned flags = input[g.q];
        if (flags == 0xff) {
            // Eight literals (the groups of data that does not compress).
            std::memcpy(out + g.o, input + g.q + 1, 8);
            g.o += 8;
            g.q += 9;
            g.item += 8;
        } else {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + g.q + 1));
            const __m128i w = _mm_shuffle_epi8(
                x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGroupTables.gather[flags].data())));
            const __m128i literalFrom =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGroupTables.literalFrom[flags].data()));
            const __m128i literal = _mm_cmpgt_epi16(literalFrom, _mm_setzero_si128());
            const __m128i distance = _mm_srl_epi16(w, lengthBits);
            const __m128i length =
                _mm_blendv_epi8(lengthsOf(w, lengthMask, splitV, stretchV, three), one, literal);
            const __m128i first = _mm_broadcastw_epi16(distance);
            if (flags == 0 && _mm_movemask_epi8(_mm_cmpeq_epi16(distance, first)) == 0xffff &&
                _mm_extract_epi16(distance, 0) != 0) {
                vectorRun(g, {lengthMask, lengthBits, splitV, stretchV, three, byteSwap}, first,
                          sumOfLengths(length));
                continue;
            }
            // References the one copy of Width bytes does not take: longer
            // than Width, or overlapping the bytes they write (distance below
            // length). A distance of 0 is a fault, which the plain group
            // reports.
            const __m128i other = _mm_andnot_si128(
                literal, _mm_or_si128(_mm_cmpgt_epi16(length, distance), _mm_cmpgt_epi16(length, width)));
            const __m128i zero = _mm_andnot_si128(literal, _mm_cmpeq_epi16(distance, _mm_setzero_si128()));
            if (!_mm_testz_si128(zero, zero)) {
                group(g, out);
            } else {
                // Running sums of the lengths: where each item ends and starts.
                __m128i ends = _mm_add_epi16(length, _mm_slli_si128(length, 2));
                ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 4));
                ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 8));
                const __m128i starts = _mm_sub_epi16(ends, length);
                const __m128i from = _mm_blendv_epi8(_mm_sub_epi16(starts, distance), literalFrom, literal);
                alignas(16) std::array<std::int16_t, 8> to;
                alignas(16) std::array<std::int16_t, 8> source;
                _mm_store_si128(reinterpret_cast<__m128i*>(to.data()), starts);
                _mm_store_si128(reinterpret_cast<__m128i*>(source.data()), from);
                // Read back from memory: moving 16 lanes to general registers
                // one by one costs more than one vector store and 16 loads.
                asm("" : "+m"(to), "+m"(source));
                std::uint8_t* const base = out + g.o;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(base + kScratchAt), x);
                // One bit per item (two per lane) for the other references.
                const auto others = static_cast<unsigned>(_mm_movemask_epi8(other));
                if (others == 0) {
                    for (unsigned k = 0; k < 8; ++k)
                        copyWidth<Width>(base + to[k], base + source[k]);
                } else {
                    alignas(16) std::array<std::uint16_t, 8> distances;
                    alignas(16) std::array<std::uint16_t, 8> lengths;
                    _mm_store_si128(reinterpret_cast<__m128i*>(distances.data()), distance);
                    _mm_store_si128(reinterpret_cast<__m128i*>(lengths.data()), length);
                    for (unsigned k = 0; k < 8; ++k) {
                        if ((others >> (2 * k)) & 1u)
                            copyLongReference(base + to[k], distances[k], lengths[k]);
                        else
                            copyWidth<Width>(base + to[k], base + source[k]);
                    }
                }
                g.o += static_cast<std::uint16_t>(_mm_extract_epi16(ends, 7));
                g.q += 17 - static_cast<unsigned>(std::popcount(flags));
                g.item += 8;
            }
        }
        if (g.o > maxOutput)
            outputTooLong(maxOutput, g.q, g.item - 1);
    }
    p = g.q;
    pos = g.o;
    i = g.item;
}

#endif

void Decoder::groups(LoopForm form) {
    // The vector loop pays where references are at most 32 bytes long
    // (osize 3 to 6, with a small enough shift). Streams that can express
    // longer ones spend their time in long copies, and their groups mix
    // those with short items, so the plain loop does as well there; it
    // measured up to a third faster on long matches with osize 0, shift 3.
    const std::size_t longest = prm.lengths[prm.lengthMask];
    const bool vector = form == LoopForm::vector && longest <= 32;
    // Until the output is longer than any distance, references are checked
    // against its start one by one.
    plainGroups(vector ? std::size_t{prm.offsetMask} + 1 : SIZE_MAX);
#ifdef TN_X86_VECTOR
    if (vector && cpuHasAvx2()) {
        if (longest <= 16)
            vectorGroups<16>();
        else
            vectorGroups<32>();
    }
#endif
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

namespace {

std::vector<std::uint8_t> decode(const std::uint8_t* input, std::size_t inputSize, LzssStats* stats,
                                 std::size_t maxOutput, LoopForm form) {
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
    // check after it throws; the buffer holds the room of one more group.
    const std::size_t limit = maxOutput + std::min(kGroupRoom, SIZE_MAX - maxOutput);
    Output output(std::min({inputSize, maxOutput, kFirstOutput}) + kGroupRoom, limit);
    Decoder d{input, inputSize, lastItem, maxOutput, prm, output};
    d.groups(form);
    LzssStats st = d.items();
    std::vector<std::uint8_t> bytes = output.take(d.pos);
    if (stats) {
        st.headerByte = header;
        st.lastItem = lastItem;
        *stats = st;
    }
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> lzssDecode(const std::uint8_t* input, std::size_t inputSize, LzssStats* stats,
                                     std::size_t maxOutput) {
    return decode(input, inputSize, stats, maxOutput, LoopForm::vector);
}

std::vector<std::uint8_t> lzssDecodeOn(LoopForm form, const std::uint8_t* input, std::size_t inputSize,
                                       LzssStats* stats, std::size_t maxOutput) {
    return decode(input, inputSize, stats, maxOutput, form);
}

}  // namespace tn
