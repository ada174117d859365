#pragma once
// Ogg Vorbis files of mods, decoded whole.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "data/wav.h"

namespace tn {

// Ogg files come from mods, and a small file of silence can expand to
// gigabytes of samples: decoding stops and fails past this many samples
// (frames x channels), 512 MiB of 16-bit output, about 46 minutes of
// 48 kHz stereo.
inline constexpr std::uint64_t kOggMaxSamples = std::uint64_t{1} << 28;

// Vorbis compresses 16-bit audio at least about threefold even at its top
// quality (48 kHz stereo at -q 10 measured about 490 kbit/s against 1536 for
// the samples), so a file that could still decode within kOggMaxSamples is below
// 200 MiB. Larger files are refused before they are read.
inline constexpr std::uint64_t kOggMaxFileBytes = std::uint64_t{256} << 20;

// Every allocation of the decoder comes from one arena per decode call: its
// tables (codebooks, floors, residues, channel buffers, transform tables) and
// its scratch memory. Smallest arena with which each file opened and decoded
// to the end, measured on oggenc 1.4.2 (libvorbis 1.3.7) output of pink noise
// plus a sine:
//
//   rate    channels  -q -1     -q 3      -q 6      -q 10
//   8000    1         109224    119664    119664    119664
//   8000    2          92080     91776     91776     91776
//   22050   1         170088    171552    173968    173968
//   22050   2         155784    149992    176952    176952
//   44100   1         219864    181552    207896    209816
//   44100   2         226544    182512    215056    222736
//   48000   1         219864    181552    207896    209816
//   48000   2         226544    182512    215056    222736
//   48000   6 (5.1)   531544                        778880
//   48000   8 (7.1)   392376                        296312
//   96000 and 192000 stereo at -q 10: 222736; ffmpeg's own Vorbis encoder,
//   44100 and 48000 stereo: 166480.
//
// That is the decoder's setup memory (its reported setup_memory_required)
// plus its per-packet scratch (temp_memory_required); the comment strings are
// part of the setup memory and are added on top (below). 2 MiB is nine times
// the largest stereo figure and two and a half times the 5.1 one.
inline constexpr std::uint64_t kOggDecoderArenaBytes = std::uint64_t{2} << 20;

// The comment header is stored in the arena too, as the decoder lays it out:
// the vendor string and each comment with a terminating NUL, and an 8-byte
// pointer per comment, each rounded up to 8 bytes. Those bytes are counted
// from the strings the file really holds (a length that runs past its packet
// is refused first) and added to the arena, up to this much: room for
// embedded cover art.
inline constexpr std::uint64_t kOggMaxCommentBytes = std::uint64_t{16} << 20;

// Decodes a whole file into interleaved 16-bit samples (no loop). Throws
// std::runtime_error "cannot decode Ogg Vorbis {path}" when the file is not a
// regular file, cannot be read, is larger than kOggMaxFileBytes, cannot be
// decoded, has no channels, or decodes to more than maxSamples.
PcmSound readOggVorbis(const std::filesystem::path& path, std::uint64_t maxSamples = kOggMaxSamples);

// Decodes the bytes of an Ogg Vorbis file; name stands for the path in the
// message, which is the same as readOggVorbis's.
PcmSound decodeOggVorbis(std::span<const std::uint8_t> bytes, const std::string& name,
                         std::uint64_t maxSamples = kOggMaxSamples);

}  // namespace tn
