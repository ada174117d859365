/*
 * Builds and takes apart Ogg Vorbis streams for tests. pagePackets splits packets into 255-byte
 * lacing segments, writeOggPage serialises each page with its CRC, and readOggPages and oggPackets
 * reverse both steps. The Vorbis helpers build the three header packets, and withVorbisHeaders
 * splices replacement headers into an encoded file and renumbers its pages. The last two functions
 * make and decode real streams through sox, oggenc and oggdec.
 */
#include "support/ogg_writer.h"

#include <array>
#include <stdexcept>

#include <fmt/format.h>

#include "support/byte_writer.h"
#include "support/pcm_tools.h"
#include "support/tools.h"

namespace tn::test {

namespace {

// The fixed header is 27 bytes: OggS, version, flags, an 8-byte granule, a 4-byte serial, sequence
// and CRC, then the segment count.
constexpr std::size_t kPageHeaderBytes = 27;
// 4 + 1 + 1 + 8 + 4 + 4 puts the CRC at 22.
constexpr std::size_t kCrcOffset = 22;
constexpr std::size_t kMaxLacing = 255;
constexpr std::uint8_t kFullSegment = 255;
constexpr std::size_t kVorbisHeaderCount = 3;

// Table for the Ogg CRC-32: polynomial 0x04c11db7, shifted most significant bit first, with no
// reflection.
std::array<std::uint32_t, 256> crcTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k)
            r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
        t[i] = r;
    }
    return t;
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// The packet type and "vorbis" go in as one text: GCC 12's optimiser warns
// (wrongly) about a byte pushed onto an empty vector followed by an insert.
void putVorbisMagic(ByteWriter& w, std::uint8_t type) {
    const char magic[] = {static_cast<char>(type), 'v', 'o', 'r', 'b', 'i', 's'};
    w.text(std::string_view(magic, sizeof magic));
}

}  // namespace

std::uint32_t oggCrc(std::span<const std::uint8_t> bytes) {
    static const std::array<std::uint32_t, 256> table = crcTable();
    // Starts at 0 with no final inversion, as the Ogg CRC does.
    std::uint32_t crc = 0;
    for (std::uint8_t b : bytes)
        crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xff];
    return crc;
}

std::vector<std::uint8_t> writeOggPage(const OggPage& page) {
    ByteWriter w;
    w.text("OggS").u8(0).u8(page.flags);
    w.u32(static_cast<std::uint32_t>(page.granule)).u32(static_cast<std::uint32_t>(page.granule >> 32));
    // The CRC field is written as zero so the checksum covers the page with that field cleared;
    // the result is then patched in at 22.
    w.u32(page.serial).u32(page.sequence).u32(0);
    w.u8(static_cast<std::uint32_t>(page.lacing.size()));
    w.raw(page.lacing).raw(page.body);
    w.put32(kCrcOffset, oggCrc(w.bytes));
    return w.bytes;
}

std::vector<std::uint8_t> writeOggPages(const std::vector<OggPage>& pages) {
    std::size_t total = 0;
    for (const OggPage& page : pages)
        total += kPageHeaderBytes + page.lacing.size() + page.body.size();
    std::vector<std::uint8_t> out;
    // The reserve matches the bytes writeOggPage produces per page.
    out.reserve(total);
    for (const OggPage& page : pages) {
        const std::vector<std::uint8_t> b = writeOggPage(page);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

std::vector<OggPage> readOggPages(std::span<const std::uint8_t> file) {
    std::vector<OggPage> pages;
    std::size_t pos = 0;
    // Pages are read back to back; only the capture pattern and the lengths are checked, and a
    // short or misnamed page throws with its offset.
    while (pos < file.size()) {
        if (file.size() - pos < kPageHeaderBytes ||
            std::string_view(reinterpret_cast<const char*>(&file[pos]), 4) != "OggS")
            throw std::runtime_error("ogg writer: no page at " + std::to_string(pos));
        OggPage page;
        page.flags = file[pos + 5];
        page.granule = le32(file, pos + 6) | (std::uint64_t{le32(file, pos + 10)} << 32);
        page.serial = le32(file, pos + 14);
        page.sequence = le32(file, pos + 18);
        const std::size_t segments = file[pos + 26];
        std::size_t at = pos + kPageHeaderBytes;
        if (file.size() - at < segments)
            throw std::runtime_error("ogg writer: lacing past end at " + std::to_string(pos));
        page.lacing.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                           file.begin() + static_cast<std::ptrdiff_t>(at + segments));
        at += segments;
        std::size_t bodySize = 0;
        // The body length is the sum of the lacing values.
        for (std::uint8_t l : page.lacing)
            bodySize += l;
        if (file.size() - at < bodySize)
            throw std::runtime_error("ogg writer: body past end at " + std::to_string(pos));
        page.body.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                         file.begin() + static_cast<std::ptrdiff_t>(at + bodySize));
        pages.push_back(std::move(page));
        pos = at + bodySize;
    }
    return pages;
}

std::vector<OggPage> pagePackets(const std::vector<OggPacketBytes>& packets, std::uint32_t firstSequence,
                                 std::uint8_t firstFlags, std::uint64_t granule) {
    std::vector<OggPage> pages;
    OggPage page;
    page.flags = firstFlags;
    page.granule = granule;
    page.sequence = firstSequence;
    // Each following page starts empty with the continued flag and the same granule. It takes the
    // next sequence number because pages.size() has just grown by one.
    const auto flush = [&](bool continued) {
        pages.push_back(page);
        page = OggPage{};
        page.flags = continued ? kOggContinued : 0;
        page.granule = granule;
        page.sequence = firstSequence + static_cast<std::uint32_t>(pages.size());
    };
    for (const OggPacketBytes& packet : packets) {
        // A packet is full segments and one shorter one (0 when its size is a
        // multiple of 255).
        std::size_t left = packet.size();
        std::size_t at = 0;
        for (;;) {
            // A page holds at most 255 lacing values, so a full page is closed before the next
            // segment.
            if (page.lacing.size() == kMaxLacing)
                flush(true);
            // E.g. 300 bytes give segments 255 and 45, 510 give 255, 255, 0, and an empty packet
            // gives a single 0.
            const std::size_t n = std::min<std::size_t>(left, kFullSegment);
            page.lacing.push_back(static_cast<std::uint8_t>(n));
            page.body.insert(page.body.end(), packet.begin() + static_cast<std::ptrdiff_t>(at),
                             packet.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
            left -= n;
            if (n < kFullSegment)
                break;
        }
    }
    // No packets give no pages; the serial keeps OggPage's default for the caller to set.
    if (!page.lacing.empty())
        pages.push_back(page);
    return pages;
}

std::vector<OggPacketBytes> oggPackets(const std::vector<OggPage>& pages) {
    std::vector<OggPacketBytes> packets;
    OggPacketBytes current;
    for (const OggPage& page : pages) {
        std::size_t at = 0;
        for (std::uint8_t l : page.lacing) {
            current.insert(current.end(), page.body.begin() + static_cast<std::ptrdiff_t>(at),
                           page.body.begin() + static_cast<std::ptrdiff_t>(at + l));
            at += l;
            // A segment under 255 ends the packet; a packet whose last segment is 255 on the final
            // page is not returned.
            if (l < kFullSegment) {
                packets.push_back(std::move(current));
                current.clear();
            }
        }
    }
    return packets;
}

OggPacketBytes vorbisIdentification(std::uint8_t channels, std::uint32_t sampleRate, unsigned blockLog0,
                                    unsigned blockLog1) {
    ByteWriter w;
    putVorbisMagic(w, 1);
    w.u32(0).u8(channels).u32(sampleRate);
    w.u32(0).u32(128000).u32(0);  // maximum, nominal, minimum bitrate
    // The low nibble is blockLog0 and the high nibble blockLog1, so 8 and 11 give 0xb8; the
    // trailing 1 is the framing bit.
    w.u8(blockLog0 | (blockLog1 << 4)).u8(1);
    return w.bytes;
}

OggPacketBytes vorbisComment(const VorbisComment& comment) {
    ByteWriter w;
    putVorbisMagic(w, 3);
    // The claimed lengths can be overridden to disagree with the bytes that follow.
    w.u32(comment.claimedVendorLength.value_or(static_cast<std::uint32_t>(comment.vendor.size())));
    w.text(comment.vendor);
    w.u32(comment.claimedCount.value_or(static_cast<std::uint32_t>(comment.comments.size())));
    for (const std::string& c : comment.comments)
        w.u32(static_cast<std::uint32_t>(c.size())).text(c);
    w.u8(1);
    return w.bytes;
}

// Bits are taken from value's lowest upward and packed into each byte from bit 0; put(5, 3) then
// put(1, 2) gives one byte, 0x0d.
VorbisBits& VorbisBits::put(std::uint32_t value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) {
        // A used_ of 0 means the last byte is full or there is none yet.
        if (used_ == 0)
            bytes_.push_back(0);
        if ((value >> i) & 1)
            bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (1u << used_));
        used_ = (used_ + 1) % 8;
    }
    return *this;
}

OggPacketBytes vorbisSetup(const VorbisBits& bits) {
    ByteWriter w;
    putVorbisMagic(w, 5);
    w.raw(bits.bytes());
    return w.bytes;
}

std::vector<OggPacketBytes> vorbisHeaders(std::span<const std::uint8_t> file) {
    std::vector<OggPacketBytes> packets = oggPackets(readOggPages(file));
    if (packets.size() < kVorbisHeaderCount)
        throw std::runtime_error("ogg writer: fewer than three packets");
    packets.resize(kVorbisHeaderCount);
    return packets;
}

std::vector<std::uint8_t> withVorbisHeaders(std::span<const std::uint8_t> file,
                                            const std::optional<OggPacketBytes>& comment,
                                            const std::optional<OggPacketBytes>& setup) {
    const std::vector<OggPage> pages = readOggPages(file);
    // Header pages end where the setup packet does: the third packet end.
    std::size_t ended = 0;
    std::size_t audioStart = 0;
    // Counts packet ends page by page until the third, the setup packet; audioStart is the page
    // after it.
    for (std::size_t i = 0; i < pages.size() && ended < kVorbisHeaderCount; ++i) {
        for (std::uint8_t l : pages[i].lacing)
            ended += l < kFullSegment ? 1 : 0;
        audioStart = i + 1;
    }
    // Exactly three packets must have ended by the page closing the setup packet, and the first
    // page must hold just one segment, so whole pages can be swapped.
    if (ended != kVorbisHeaderCount || pages.empty() || pages[0].lacing.size() != 1)
        throw std::runtime_error("ogg writer: headers do not end on a page of their own");
    const std::vector<OggPacketBytes> old = oggPackets(pages);
    std::vector<OggPage> out{pages[0]};
    // Packets not replaced are taken from the file; the new header pages start at sequence 1 and
    // take the stream's serial.
    std::vector<OggPage> headers = pagePackets({comment.value_or(old[1]), setup.value_or(old[2])}, 1, 0, 0);
    for (OggPage& p : headers) {
        p.serial = pages[0].serial;
        out.push_back(std::move(p));
    }
    for (std::size_t i = audioStart; i < pages.size(); ++i) {
        OggPage p = pages[i];
        // Audio pages follow in sequence, so a header needing one more page shifts each by one;
        // writeOggPages recomputes every CRC.
        p.sequence = static_cast<std::uint32_t>(out.size());
        out.push_back(std::move(p));
    }
    return writeOggPages(out);
}

std::filesystem::path oggencNoise(const std::filesystem::path& dir, unsigned rate, unsigned channels,
                                  int quality, double seconds) {
    // Names carry rate, channels and quality, so different settings don't share files in dir.
    const auto wav = dir / fmt::format("noise-{}-{}.wav", rate, channels);
    const auto ogg = dir / fmt::format("noise-{}-{}-q{}.ogg", rate, channels, quality);
    // Pink noise plus a 440 Hz sine, 6 dB down, 16-bit, lasting the given seconds.
    runOrThrow(fmt::format("sox -n -r {} -c {} -b 16 {} synth {} pinknoise sine 440 gain -6", rate, channels,
                           shellQuote(wav.string()), seconds));
    runOrThrow(
        fmt::format("oggenc -Q -q {} -o {} {}", quality, shellQuote(ogg.string()), shellQuote(wav.string())));
    return ogg;
}

std::vector<std::int16_t> oggdecS16(const std::filesystem::path& ogg,
                                    const std::filesystem::path& scratchDir) {
    const auto raw = scratchDir / (ogg.filename().string() + ".raw");
    // -R gives raw output, 16-bit, little-endian (-e 0) and signed (-s 1), which readS16le then
    // reads.
    runOrThrow("oggdec -Q -R -b 16 -e 0 -s 1 -o " + shellQuote(raw.string()) + " " +
               shellQuote(ogg.string()));
    return readS16le(raw);
}

}  // namespace tn::test
