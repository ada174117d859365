/*
 * Test helpers that shell out to python3 and ffmpeg and move raw little-endian PCM between files
 * and sample vectors. Every tool call goes through runOrThrow, so a failing tool ends the test
 * with its command line in the message. runPython and writeImaAdpcmSine first write a script into
 * the scratch directory, and each tool's output file is read back with readS16le.
 */
#include "support/pcm_tools.h"

#include <cstring>
#include <stdexcept>

#include "support/tools.h"

namespace tn::test {

// Only the exit code decides failure; the captured output is returned only after a zero exit.
std::string runOrThrow(const std::string& commandLine) {
    CommandResult r = runCommand(commandLine);
    if (r.exitCode != 0)
        throw std::runtime_error("command failed (" + std::to_string(r.exitCode) + "): " + commandLine);
    return r.out;
}

std::string runPython(const std::filesystem::path& dir, std::string_view name, std::string_view script,
                      const std::string& quotedArgs) {
    const std::filesystem::path file = dir / name;
    writeText(file, script);
    return runOrThrow("python3 -W ignore::DeprecationWarning " + shellQuote(file.string()) + " " +
                      quotedArgs);
}

std::vector<std::int16_t> readS16le(const std::filesystem::path& path) {
    const auto bytes = readBytes(path);
    // Two bytes per sample, low byte first; an odd trailing byte is dropped by the integer
    // division.
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

std::vector<float> readF32le(const std::filesystem::path& path) {
    const auto bytes = readBytes(path);
    std::vector<float> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The top byte is widened to 32 bits before its shift, so a byte of 0x80 or more never
        // lands in the sign bit of an int. memcpy then takes the assembled bits as a float
        // whatever the host's byte order. Bytes short of a full four at the end are dropped.
        const std::uint32_t w = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) |
                                (static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24);
        std::memcpy(&out[i], &w, 4);
    }
    return out;
}

void writeS16le(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (std::int16_t s : samples) {
        bytes.push_back(static_cast<std::uint8_t>(s));
        // The cast to uint16 before the shift keeps negative samples from sign-extending: -2 is
        // 0xfffe, written as fe then ff.
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    writeBytes(path, bytes);
}

std::vector<std::int16_t> ffmpegS16(const std::filesystem::path& input,
                                    const std::filesystem::path& scratchDir) {
    requireTool("ffmpeg");
    // The scratch name comes from the input's file name alone, so inputs with the same name share
    // one file; -y lets a rerun overwrite it and -nostdin keeps ffmpeg off standard input.
    const std::filesystem::path out = scratchDir / (input.filename().string() + ".ffmpeg.s16");
    runOrThrow("ffmpeg -nostdin -v error -y -i " + shellQuote(input.string()) +
               " -f s16le -acodec pcm_s16le " + shellQuote(out.string()));
    return readS16le(out);
}

namespace {

// A sine through Python's ADPCM encoder, written as .xa (nibbles swapped to
// the games' order), and Python's own decode of it as the reference.
constexpr std::string_view kXaWrite = R"(
import audioop, math, struct, sys
out, ref, channels, frames = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
chans = []
for c in range(channels):
    pcm = b''.join(struct.pack('<h', int(25000 * math.sin(i * (0.031 + 0.017 * c)))) for i in range(frames))
    code, _ = audioop.lin2adpcm(pcm, 2, None)
    chans.append(([n for b in code for n in (b >> 4, b & 15)], audioop.adpcm2lin(code, 2, None)[0]))
if channels == 1:
    nib = chans[0][0]
    open(out, 'wb').write(bytes(nib[i] | (nib[i + 1] << 4) for i in range(0, len(nib), 2)))
    open(ref, 'wb').write(chans[0][1])
else:
    open(out, 'wb').write(bytes(chans[0][0][i] | (chans[1][0][i] << 4) for i in range(frames)))
    open(ref, 'wb').write(b''.join(chans[0][1][2*i:2*i+2] + chans[1][1][2*i:2*i+2] for i in range(frames)))
)";

}  // namespace

std::vector<std::int16_t> writeImaAdpcmSine(const std::filesystem::path& path, int channels, int frames,
                                            const std::filesystem::path& scratchDir) {
    // The script writes both the target file and this reference, which is named after the target;
    // only the reference is read back.
    const std::filesystem::path ref = scratchDir / (path.filename().string() + ".ref");
    runPython(scratchDir, "xa_write.py", kXaWrite,
              shellQuote(path.string()) + " " + shellQuote(ref.string()) + " " + std::to_string(channels) +
                  " " + std::to_string(frames));
    return readS16le(ref);
}

}  // namespace tn::test
