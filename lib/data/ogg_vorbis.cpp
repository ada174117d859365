// The one translation unit that compiles the Ogg Vorbis decoder: Debian ships
// it as a header with the implementation inside. Every other file that needs
// its declarations defines STB_VORBIS_HEADER_ONLY first.
//
// Files are read whole and decoded from memory (no stdio, no push API) with
// an allocation arena of our own, so that every allocation of the decoder is
// bounded and none of its failure paths frees anything. Before the decoder
// sees a file, checkHeaders() walks its comment and setup headers with the
// decoder's own page and bit readers and refuses the sizes that the arena
// mode cannot carry.
#include "data/ogg_vorbis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "data/file_io.h"

#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb/stb_vorbis.h>

// The decoder leaves one-letter macros behind.
#undef L
#undef C
#undef R

namespace tn {

namespace {

struct VorbisCloser {
    void operator()(stb_vorbis* v) const { stb_vorbis_close(v); }
};

// Identification header: type 1, "vorbis", version, channels, rate, three
// bitrates, block sizes, framing byte; alone on the first page.
constexpr int kIdentificationBytes = 30;
// Codebook sync pattern "BCV", read as three 8-bit fields.
constexpr std::uint32_t kCodebookSync[3] = {0x42, 0x43, 0x56};
constexpr std::uint32_t kCodeLengthLimit = 32;
// Codebooks of up to 8 entries are searched linearly with the mask
// (1 << length) - 1 in int, which overflows for a 31-bit code.
constexpr std::uint32_t kLinearSearchEntries = 8;
constexpr std::uint32_t kLinearSearchLengthLimit = 31;
// The decoder allocates lookup tables as entries x dimensions 4-byte floats.
constexpr std::uint64_t kLookupValueBytes = 4;

constexpr std::uint64_t roundUp8(std::uint64_t n) {
    return (n + 7) & ~std::uint64_t{7};
}

// The arena mode of the decoder checks its bounds in 32-bit signed arithmetic
// on sizes taken from the file, and the failure paths of its setup then read
// what it allocated. Those things, and two conversions the decoder leaves
// undefined, are ruled out by this walk before the decoder runs:
//
//  * comment header: a vendor or comment length near 2^31 (or above, read as
//    negative) wraps the size to a negative or tiny value that passes the
//    arena check, and the string is then written far outside it; a comment
//    count whose pointer list does not fit leaves the list null, and the
//    clean-up reads one pointer per claimed comment from it. Every length
//    must be followed by that many bytes of its packet, the count by that
//    many length fields, and the whole must fit kOggMaxCommentBytes.
//  * codebooks: entries (up to 2^24) times dimensions (up to 2^16) is
//    multiplied in 32-bit int, and the lookup table (4 bytes a value) and its
//    16-bit scratch copy are sized from that product; past 2^31 bytes the
//    size wraps the same way and the table is written outside the arena.
//    Each lookup table must fit the arena.
//  * lookup type 1 converts pow(values + 1, dimensions) to int; past the int
//    range that conversion is undefined. Such a table is refused.
//  * a codebook of at most 8 entries with a 31-bit code: its search mask
//    overflows int. A complete code of so few entries is at most 7 bits
//    long, so such a codebook is refused.
//
// The walk reads pages and bits exactly as the decoder's setup does (same
// functions, same order), so it sees the packets the decoder will see; it
// uses the decoder's internal readers, visible because the implementation is
// compiled in this file, and follows the setup code of stb_vorbis 1.22.
// Floors, residues, mappings and modes allocate sizes that stay far below
// 2^31 (at most 2^24 entries of 8 bytes) and need no check. Returns the arena
// bytes the comment header will take, or nothing when the file is refused.
std::optional<std::uint64_t> checkHeaders(const std::uint8_t* data, int length) {
    stb_vorbis p;
    vorbis_init(&p, nullptr);
    p.stream = const_cast<std::uint8_t*>(data);
    p.stream_start = p.stream;
    p.stream_end = p.stream + length;
    p.stream_len = static_cast<std::uint32_t>(length);

    // Identification page: its one 30-byte packet is read and checked by the
    // decoder itself.
    if (!start_page(&p) || p.segment_count != 1 || p.segments[0] != kIdentificationBytes)
        return std::nullopt;
    skip(&p, kIdentificationBytes);

    // Comment header: type 3, "vorbis", vendor length and bytes, comment
    // count, then per comment its length and bytes, then the framing byte.
    if (!start_page(&p) || !start_packet(&p) || !next_segment(&p))
        return std::nullopt;
    std::uint8_t magic[7];
    for (std::uint8_t& b : magic) {
        const int c = get8_packet(&p);
        if (c == EOP)
            return std::nullopt;
        b = static_cast<std::uint8_t>(c);
    }
    if (magic[0] != VORBIS_packet_comment || !vorbis_validate(magic + 1))
        return std::nullopt;
    const auto packetU32 = [&p]() -> std::optional<std::uint32_t> {
        std::uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int c = get8_packet(&p);
            if (c == EOP)
                return std::nullopt;
            v |= static_cast<std::uint32_t>(c) << shift;
        }
        return v;
    };
    std::uint64_t commentBytes = 0;
    // A string's bytes must be in the packet: reading stops at the packet's
    // end, so a lying length costs at most the packet's size.
    const auto string = [&]() -> bool {
        const std::optional<std::uint32_t> len = packetU32();
        if (!len || *len > kOggMaxCommentBytes)
            return false;
        commentBytes += roundUp8(std::uint64_t{*len} + 1);
        if (commentBytes > kOggMaxCommentBytes)
            return false;
        for (std::uint32_t i = 0; i < *len; ++i)
            if (get8_packet(&p) == EOP)
                return false;
        return true;
    };
    if (!string())
        return std::nullopt;
    const std::optional<std::uint32_t> count = packetU32();
    if (!count)
        return std::nullopt;
    commentBytes += roundUp8(std::uint64_t{*count} * sizeof(char*));
    if (commentBytes > kOggMaxCommentBytes)
        return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i)
        if (!string())
            return std::nullopt;
    // The decoder takes the end of the packet as a set framing bit.
    if (!(get8_packet(&p) & 1))
        return std::nullopt;
    skip(&p, p.bytes_in_seg);
    p.bytes_in_seg = 0;
    for (int len = 1; len != 0;) {
        len = next_segment(&p);
        skip(&p, len);
        p.bytes_in_seg = 0;
    }

    // Setup header: type 5, "vorbis", then the codebooks as a bit stream.
    if (!start_packet(&p))
        return std::nullopt;
    for (std::uint8_t& b : magic) {
        const int c = get8_packet(&p);
        if (c == EOP)
            return std::nullopt;
        b = static_cast<std::uint8_t>(c);
    }
    if (magic[0] != VORBIS_packet_setup || !vorbis_validate(magic + 1))
        return std::nullopt;
    const std::uint32_t codebooks = get_bits(&p, 8) + 1;
    for (std::uint32_t book = 0; book < codebooks; ++book) {
        for (const std::uint32_t sync : kCodebookSync)
            if (get_bits(&p, 8) != sync)
                return std::nullopt;
        const std::uint32_t dimensionsLow = get_bits(&p, 8);
        const std::uint32_t dimensions = (get_bits(&p, 8) << 8) + dimensionsLow;
        const std::uint32_t entriesLow = get_bits(&p, 8);
        const std::uint32_t entriesMid = get_bits(&p, 8);
        const std::uint32_t entries = (get_bits(&p, 8) << 16) + (entriesMid << 8) + entriesLow;
        const bool ordered = get_bits(&p, 1) != 0;
        const bool sparse = ordered ? false : get_bits(&p, 1) != 0;
        if (dimensions == 0 && entries != 0)
            return std::nullopt;
        // Code lengths: runs of increasing length, or one 5-bit length per
        // (present) entry.
        std::uint32_t longest = 0;
        if (ordered) {
            std::uint32_t current = 0;
            std::uint32_t codeLength = get_bits(&p, 5) + 1;
            while (current < entries) {
                const std::uint32_t run = get_bits(&p, ilog(static_cast<int32>(entries - current)));
                if (codeLength >= kCodeLengthLimit || run > entries - current)
                    return std::nullopt;
                if (run != 0)
                    longest = codeLength;
                current += run;
                ++codeLength;
            }
        } else {
            for (std::uint32_t j = 0; j < entries; ++j) {
                const bool present = sparse ? get_bits(&p, 1) != 0 : true;
                if (!present)
                    continue;
                const std::uint32_t codeLength = get_bits(&p, 5) + 1;
                if (codeLength == kCodeLengthLimit)
                    return std::nullopt;
                longest = std::max(longest, codeLength);
            }
        }
        if (entries <= kLinearSearchEntries && longest >= kLinearSearchLengthLimit)
            return std::nullopt;
        const std::uint32_t lookupType = get_bits(&p, 4);
        if (lookupType > 2)
            return std::nullopt;
        if (lookupType == 0)
            continue;
        get_bits(&p, 32);  // minimum value
        get_bits(&p, 32);  // delta value
        const int valueBits = static_cast<int>(get_bits(&p, 4)) + 1;
        get_bits(&p, 1);  // sequence flag
        if (entries == 0 || std::uint64_t{entries} * dimensions * kLookupValueBytes > kOggDecoderArenaBytes)
            return std::nullopt;
        std::uint32_t values;
        if (lookupType == 1) {
            // The same single-precision root the decoder takes; its checks
            // then convert pow(root + 1, dimensions) to int.
            const int root = static_cast<int>(std::floor(std::exp(
                static_cast<float>(std::log(static_cast<float>(entries))) / static_cast<float>(dimensions))));
            if (std::pow(static_cast<double>(root) + 2, static_cast<double>(dimensions)) >= 2147483648.0)
                return std::nullopt;
            const int v = lookup1_values(static_cast<int>(entries), static_cast<int>(dimensions));
            if (v <= 0)
                return std::nullopt;
            values = static_cast<std::uint32_t>(v);
        } else {
            values = entries * dimensions;
        }
        for (std::uint32_t j = 0; j < values; ++j)
            get_bits(&p, valueBits);
    }
    return commentBytes;
}

// The decoder's own float-to-16-bit conversion, kept bit for bit: adding
// 384 + 2^-16 (1.5 x 2^8 plus half a step) leaves round-half-even(x x 32768
// + 0.5) in the low mantissa bits, and the float's bit pattern minus
// (135 << 23) + 2^22 is that integer. The decoder does the subtraction in
// signed int, which overflows on the huge values a corrupt packet produces;
// here it wraps in unsigned arithmetic and is clamped the same way.
std::int16_t toSample(float x) {
    constexpr float kMagic = 384.0f + 1.0f / 65536.0f;
    constexpr std::uint32_t kAddend = (135u << 23) + (1u << 22);
    const std::uint32_t v = std::bit_cast<std::uint32_t>(x + kMagic) - kAddend;
    if (v + 32768u > 65535u)
        return static_cast<std::int32_t>(v) < 0 ? std::int16_t{-32768} : std::int16_t{32767};
    return static_cast<std::int16_t>(static_cast<std::int32_t>(v));
}

}  // namespace

PcmSound decodeOggVorbis(std::span<const std::uint8_t> bytes, const std::string& name,
                         std::uint64_t maxSamples) {
    const auto failure = [&] { return std::runtime_error("cannot decode Ogg Vorbis " + name); };
    if (bytes.size() > kOggMaxFileBytes)
        throw failure();
    const int length = static_cast<int>(bytes.size());
    const std::optional<std::uint64_t> commentBytes = checkHeaders(bytes.data(), length);
    if (!commentBytes)
        throw failure();

    // The arena outlives the decoder, which lives inside it.
    std::vector<char> arena(static_cast<std::size_t>(kOggDecoderArenaBytes + *commentBytes));
    const stb_vorbis_alloc alloc{arena.data(), static_cast<int>(arena.size())};
    int error = 0;
    std::unique_ptr<stb_vorbis, VorbisCloser> v(stb_vorbis_open_memory(bytes.data(), length, &error, &alloc));
    if (!v)
        throw failure();
    const stb_vorbis_info info = stb_vorbis_get_info(v.get());
    if (info.channels <= 0 || info.sample_rate == 0)
        throw failure();

    // Decode packet by packet (as the whole-file helper of the decoder does)
    // so that the total can be checked before it is stored.
    PcmSound sound;
    sound.channels = static_cast<std::uint16_t>(info.channels);
    sound.sampleRate = info.sample_rate;
    const std::size_t channels = sound.channels;
    for (;;) {
        float** output = nullptr;
        const int n = stb_vorbis_get_frame_float(v.get(), nullptr, &output);
        if (n <= 0)
            break;
        const std::size_t frames = static_cast<std::size_t>(n);
        if (frames * channels > maxSamples - std::min<std::uint64_t>(maxSamples, sound.samples.size()))
            throw failure();
        std::size_t at = sound.samples.size();
        sound.samples.resize(at + frames * channels);
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < channels; ++c)
                sound.samples[at++] = toSample(output[c][f]);
    }
    return sound;
}

PcmSound readOggVorbis(const std::filesystem::path& path, std::uint64_t maxSamples) {
    const auto failure = [&] { return std::runtime_error("cannot decode Ogg Vorbis " + path.native()); };
    // Type and size first, without opening: opening a FIFO blocks until a
    // writer comes, and a file past the cap is not worth reading.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status))
        throw failure();
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kOggMaxFileBytes)
        throw failure();
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readFile(path);
    } catch (const std::runtime_error&) {
        throw failure();
    }
    return decodeOggVorbis(bytes, path.native(), maxSamples);
}

}  // namespace tn
