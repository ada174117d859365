#include "data/adpcm.h"

#include <array>

namespace tn {

namespace {

// The published IMA/DVI step table.
constexpr std::array<std::int32_t, 89> kStepTable = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Index adjustment by the nibble's magnitude bits (nibble & 7).
constexpr std::array<int, 8> kIndexTable = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr int kMaxIndex = 88;

// The whole per-nibble step folded into one table: for every (index, nibble)
// the signed difference to add and the next index. The decode loop then does
// one lookup, one add and one clamp per sample.
struct Step {
    std::int32_t diff;
    std::uint8_t next;
};

constexpr std::array<Step, 89 * 16> makeSteps() {
    std::array<Step, 89 * 16> t{};
    for (int i = 0; i <= kMaxIndex; ++i) {
        for (int n = 0; n < 16; ++n) {
            const std::int32_t step = kStepTable[static_cast<std::size_t>(i)];
            std::int32_t diff = step >> 3;
            if (n & 4)
                diff += step;
            if (n & 2)
                diff += step >> 1;
            if (n & 1)
                diff += step >> 2;
            int next = i + kIndexTable[static_cast<std::size_t>(n & 7)];
            next = next < 0 ? 0 : (next > kMaxIndex ? kMaxIndex : next);
            t[static_cast<std::size_t>(i * 16 + n)] = {(n & 8) ? -diff : diff,
                                                       static_cast<std::uint8_t>(next)};
        }
    }
    return t;
}

constexpr std::array<Step, 89 * 16> kSteps = makeSteps();

inline std::int32_t clampSample(std::int32_t v) {
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// A state index outside 0..88 (a caller filled the state by hand) is clamped
// before it is used as a table index.
inline unsigned safeIndex(std::uint8_t i) {
    return i > kMaxIndex ? kMaxIndex : i;
}

}  // namespace

std::int16_t AdpcmState::decodeNibble(unsigned nibble) {
    const Step& s = kSteps[safeIndex(index0) * 16 + (nibble & 15)];
    index0 = s.next;
    predictor0 = static_cast<std::int16_t>(clampSample(predictor0 + s.diff));
    return predictor0;
}

void decodeImaAdpcm(const std::uint8_t* input, std::size_t size, bool mono, AdpcmState& state,
                    std::vector<std::int16_t>& out) {
    if (size == 0)
        return;
    const std::size_t base = out.size();
    const std::size_t need = base + 2 * size;
    // Grow geometrically: a stream decoded chunk by chunk into one vector
    // would otherwise reallocate and copy everything on every call.
    if (out.capacity() < need)
        out.reserve(need > 2 * out.capacity() ? need : 2 * out.capacity());
    out.resize(need);
    std::int16_t* dst = out.data() + base;

    std::int32_t p0 = state.predictor0;
    unsigned i0 = safeIndex(state.index0);
    if (mono) {
        for (std::size_t k = 0; k < size; ++k) {
            const unsigned b = input[k];
            const Step& lo = kSteps[i0 * 16 + (b & 15)];
            p0 = clampSample(p0 + lo.diff);
            const Step& hi = kSteps[lo.next * 16u + (b >> 4)];
            const std::int32_t p1 = clampSample(p0 + hi.diff);
            dst[0] = static_cast<std::int16_t>(p0);
            dst[1] = static_cast<std::int16_t>(p1);
            dst += 2;
            p0 = p1;
            i0 = hi.next;
        }
    } else {
        std::int32_t p1 = state.predictor1;
        unsigned i1 = safeIndex(state.index1);
        for (std::size_t k = 0; k < size; ++k) {
            const unsigned b = input[k];
            const Step& lo = kSteps[i0 * 16 + (b & 15)];
            const Step& hi = kSteps[i1 * 16 + (b >> 4)];
            p0 = clampSample(p0 + lo.diff);
            p1 = clampSample(p1 + hi.diff);
            i0 = lo.next;
            i1 = hi.next;
            dst[0] = static_cast<std::int16_t>(p0);
            dst[1] = static_cast<std::int16_t>(p1);
            dst += 2;
        }
        state.predictor1 = static_cast<std::int16_t>(p1);
        state.index1 = static_cast<std::uint8_t>(i1);
    }
    state.predictor0 = static_cast<std::int16_t>(p0);
    state.index0 = static_cast<std::uint8_t>(i0);
}

}  // namespace tn
