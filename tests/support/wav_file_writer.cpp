/*
 * Builds WAV files byte by byte for tests from a WavLayout. writeWavFile assembles a fmt chunk
 * (plain, or the 40-byte extensible form), an optional smpl chunk, the extra chunks and the data
 * chunk, in that order, each framed by wavChunk, and riffWave wraps them in the RIFF header whose
 * size is filled in afterwards. findWavChunk walks a finished file's chunk headers, and the s16le,
 * s24le, s32le and f32le helpers turn sample arrays into little-endian data bytes. Fields are
 * written as given, unchecked, so tests can build invalid files as well.
 */
#include "support/wav_file_writer.h"

#include <cstring>
#include <limits>

#include "support/byte_writer.h"

namespace tn::test {

// An id longer than 4 characters is cut to its first 4.
std::vector<std::uint8_t> wavChunk(std::string_view id, std::span<const std::uint8_t> data) {
    ByteWriter w;
    // The id is always 4 bytes: a short one is padded with spaces.
    for (std::size_t i = 0; i < 4; ++i)
        w.u8(i < id.size() ? static_cast<std::uint8_t>(id[i]) : ' ');
    // The size field counts the data only, not the pad byte. Example: 3 data bytes give size 3 and
    // 12 bytes in all (4 id, 4 size, 3 data, 1 pad).
    w.u32(static_cast<std::uint32_t>(data.size())).raw(data);
    if (data.size() & 1)
        w.u8(0);
    return w.bytes;
}

std::vector<std::uint8_t> riffWave(const std::vector<std::vector<std::uint8_t>>& chunks) {
    ByteWriter w;
    // The RIFF size is written as 0 here and replaced once all chunks are in.
    w.text("RIFF").u32(0).text("WAVE");
    for (const auto& c : chunks)
        w.raw(c);
    // The size covers everything after the 8-byte header, starting with "WAVE". Example: one
    // 8-byte empty chunk gives a 20-byte file with size 12.
    w.put32(4, static_cast<std::uint32_t>(w.size() - 8));
    return w.bytes;
}

std::vector<std::uint8_t> smplData(std::optional<std::pair<std::uint32_t, std::uint32_t>> loop) {
    ByteWriter w;
    w.u32(0).u32(0).u32(22675).u32(60).u32(0).u32(0).u32(0);  // maker, product, period, note, pitch, SMPTE
    w.u32(loop ? 1 : 0).u32(0);                               // loops, sampler data
    // Loop record: identifier, type 0, start, end, fraction, play count. The record is written
    // even with no loop, so the chunk is always 15 words, or 60 bytes.
    w.u32(0).u32(0).u32(loop ? loop->first : 0).u32(loop ? loop->second : 0).u32(0).u32(0);
    return w.bytes;
}

std::vector<std::uint8_t> writeWavFile(const WavLayout& layout) {
    std::vector<std::vector<std::uint8_t>> chunks;
    ByteWriter fmt;
    // Integer division gives whole bytes per sample. Example: 2 channels of 16 bits give 4, and a
    // byte rate of 44100 × 4 = 176400; 12 bits would give 1 byte per channel.
    const std::uint32_t blockAlign = layout.channels * (layout.bits / 8u);
    fmt.u16(layout.extensible ? 0xFFFE : layout.tag).u16(layout.channels).u32(layout.sampleRate);
    fmt.u32(layout.sampleRate * blockAlign).u16(blockAlign).u16(layout.bits);
    if (layout.extensible) {
        // cbSize 22 counts the bytes after it: 2 valid bits, 4 mask and the 16-byte GUID, making
        // 16 + 2 + 22 = 40 bytes.
        fmt.u16(22).u16(layout.bits).u32(0);  // cbSize, valid bits, channel mask
        // Sub-format GUID: the tag, then the fixed tail 00000000-0010-8000-00AA00389B71.
        fmt.u16(layout.tag).u16(0).u16(0).u16(0x0010);
        const std::uint8_t tail[] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.raw(tail);
    }
    chunks.push_back(wavChunk("fmt ", fmt.bytes));
    if (layout.loop)
        chunks.push_back(wavChunk("smpl", smplData(layout.loop)));
    for (const auto& [id, data] : layout.extraChunks)
        chunks.push_back(wavChunk(id, data));
    // hasData false leaves the data chunk out entirely, while empty data with hasData true writes
    // a chunk of size 0.
    if (layout.hasData)
        chunks.push_back(wavChunk("data", layout.data));
    return riffWave(chunks);
}

std::size_t findWavChunk(std::span<const std::uint8_t> file, std::string_view id) {
    // The walk starts after the 12-byte RIFF header and compares exactly 4 bytes of id, so the id
    // must have at least 4 characters.
    std::size_t pos = 12;
    while (pos + 8 <= file.size()) {
        if (std::memcmp(file.data() + pos, id.data(), 4) == 0)
            return pos;
        const std::size_t size = std::size_t{file[pos + 4]} | (std::size_t{file[pos + 5]} << 8) |
                                 (std::size_t{file[pos + 6]} << 16) | (std::size_t{file[pos + 7]} << 24);
        // Skips header, data and pad byte, matching wavChunk's layout.
        pos += 8 + size + (size & 1);
    }
    // Returned both when the id is absent and when a header runs past the end.
    return std::numeric_limits<std::size_t>::max();
}

std::vector<std::uint8_t> s16le(std::span<const std::int16_t> samples) {
    ByteWriter w;
    for (auto s : samples)
        w.i16(s);
    return w.bytes;
}
std::vector<std::uint8_t> s24le(std::span<const std::int32_t> samples) {
    ByteWriter w;
    for (auto s : samples) {
        // Only the low three bytes of the two's-complement value are kept. Example: -1 gives FF FF
        // FF and 0x123456 gives 56 34 12; values outside 24 bits wrap.
        const auto u = static_cast<std::uint32_t>(s);
        w.u8(u).u8(u >> 8).u8(u >> 16);
    }
    return w.bytes;
}
std::vector<std::uint8_t> s32le(std::span<const std::int32_t> samples) {
    ByteWriter w;
    for (auto s : samples)
        w.i32(s);
    return w.bytes;
}
std::vector<std::uint8_t> f32le(std::span<const float> samples) {
    ByteWriter w;
    for (auto s : samples)
        w.f32(s);
    return w.bytes;
}

}  // namespace tn::test
