#pragma once
// Raw 4-bit IMA ADPCM as the games store it: one continuous nibble stream per
// sound or file, no block headers, decoded from a zeroed state.
//
//   mono    each byte = two samples of one channel, low nibble first
//   stereo  each byte = one frame: low nibble first channel, high nibble second
//
// Either way every input byte yields exactly two samples.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tn {

// Decoder state of up to two channels. Zeroed is the start state of every
// stream: nothing in the data carries an initial predictor or index.
struct AdpcmState {
    std::int16_t predictor0 = 0;  // last sample of the first (or only) channel
    std::uint8_t index0 = 0;      // step index of the first channel, 0..88
    std::int16_t predictor1 = 0;  // last sample of the second channel
    std::uint8_t index1 = 0;      // step index of the second channel, 0..88

    // Decodes one nibble (only the low 4 bits count) for the first channel and
    // returns the new sample.
    std::int16_t decodeNibble(unsigned nibble);
};

// Decodes every byte of input and appends 2 * size samples to out (existing
// contents stay). The state carries over to the next call.
void decodeImaAdpcm(const std::uint8_t* input, std::size_t size, bool mono, AdpcmState& state,
                    std::vector<std::int16_t>& out);

}  // namespace tn
