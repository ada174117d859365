#pragma once
// Fixture writer for Ogg Vorbis files: Ogg pages with their CRC, the Vorbis
// identification and comment headers, an LSB-first bit packer for setup
// headers, and the surgery the tests need: take a valid file apart (oggenc's
// output, say) and put it back together with one header packet changed.
//
// Ogg page (little-endian):
//   0   "OggS"
//   4   u8 version (0)     5  u8 flags (1 continued packet, 2 first, 4 last)
//   6   u64 granule position
//   14  u32 stream serial  18 u32 page sequence  22 u32 CRC (over the whole
//       page with this field zeroed; polynomial 0x04c11db7, not reflected, 0 start)
//   26  u8 segment count, then that many lacing values (a packet ends at the
//       first value below 255), then the body
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tn::test {

using OggPacketBytes = std::vector<std::uint8_t>;

struct OggPage {
    std::uint8_t flags = 0;
    std::uint64_t granule = 0;
    std::uint32_t serial = 0x746e7631;
    std::uint32_t sequence = 0;
    std::vector<std::uint8_t> lacing;
    std::vector<std::uint8_t> body;
};

inline constexpr std::uint8_t kOggContinued = 1;
inline constexpr std::uint8_t kOggFirstPage = 2;
inline constexpr std::uint8_t kOggLastPage = 4;

std::uint32_t oggCrc(std::span<const std::uint8_t> bytes);

// The page's bytes with its CRC filled in.
std::vector<std::uint8_t> writeOggPage(const OggPage& page);
std::vector<std::uint8_t> writeOggPages(const std::vector<OggPage>& pages);

// Splits a file into pages; throws std::runtime_error on anything that is not
// a well-formed page (the tests only take apart files of known tools).
std::vector<OggPage> readOggPages(std::span<const std::uint8_t> file);

// Lays packets out on pages of at most 255 lacing values, continuing a packet
// on the next page where needed. The pages are numbered from firstSequence,
// the first carries firstFlags, and every page gets the given granule.
std::vector<OggPage> pagePackets(const std::vector<OggPacketBytes>& packets, std::uint32_t firstSequence,
                                 std::uint8_t firstFlags, std::uint64_t granule);

// The packets carried by the pages, in order (a packet left open at the end
// is dropped).
std::vector<OggPacketBytes> oggPackets(const std::vector<OggPage>& pages);

// Vorbis identification header: 30 bytes.
OggPacketBytes vorbisIdentification(std::uint8_t channels, std::uint32_t sampleRate, unsigned blockLog0 = 8,
                                    unsigned blockLog1 = 11);

// Vorbis comment header: type 3, "vorbis", vendor length and bytes, comment
// count, each comment's length and bytes, framing byte 1. The claimed vendor
// length and comment count replace the true ones when given (the strings that
// follow stay as they are).
struct VorbisComment {
    std::string vendor = "tovrin test writer";
    std::vector<std::string> comments = {};
    std::optional<std::uint32_t> claimedVendorLength = std::nullopt;
    std::optional<std::uint32_t> claimedCount = std::nullopt;
};
OggPacketBytes vorbisComment(const VorbisComment& comment);

// Packs values least significant bit first, as Vorbis bit streams are read.
class VorbisBits {
  public:
    VorbisBits& put(std::uint32_t value, unsigned bits);
    // The packed bytes, the last one padded with zero bits.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
    unsigned used_ = 0;  // bits used in the last byte, 0 when it is full
};

// Setup header: type 5, "vorbis", then the bits (codebook count - 1 first).
OggPacketBytes vorbisSetup(const VorbisBits& bits);

// A Vorbis file (three header packets, then audio pages) with its comment
// and/or setup packet replaced: the identification page is kept, the two
// headers are paged anew, the audio pages follow unchanged apart from their
// sequence numbers, and every CRC is recomputed.
std::vector<std::uint8_t> withVorbisHeaders(std::span<const std::uint8_t> file,
                                            const std::optional<OggPacketBytes>& comment,
                                            const std::optional<OggPacketBytes>& setup);

// The three header packets of a Vorbis file: identification, comment, setup.
std::vector<OggPacketBytes> vorbisHeaders(std::span<const std::uint8_t> file);

// Outside tools: oggenc's encoding of pink noise plus a 440 Hz sine made by
// sox (written into dir, path returned), and oggdec's decode of a file as
// interleaved 16-bit samples in the stream's channel order for up to four
// channels (raw output; for 5.1 oggdec reorders to WAV order).
std::filesystem::path oggencNoise(const std::filesystem::path& dir, unsigned rate, unsigned channels,
                                  int quality, double seconds);
std::vector<std::int16_t> oggdecS16(const std::filesystem::path& ogg,
                                    const std::filesystem::path& scratchDir);

}  // namespace tn::test
