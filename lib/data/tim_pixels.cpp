// TIM pixel loops. Layout and colour rule in tim_pixels.h.
#include "data/tim_pixels.h"

#include <array>
#include <bit>
#include <cstring>

#include "data/cpu_features.h"
#include "data/endian.h"

#ifdef TN_X86_VECTOR
#include <immintrin.h>
#endif

namespace tn::timpixels {
namespace {

void store(std::uint8_t* out, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &v, 4);
    } else {
        storeU32LE(out, v);
    }
}

// Alpha is 0 or 255, so the AND of all pixels has alpha 0 exactly when some
// pixel is transparent.
bool anyTransparent(std::uint32_t andOfPixels) {
    return (andOfPixels >> 24) == 0;
}

bool wordsPlain(const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
    std::uint32_t all = 0xffffffffu;
    for (std::size_t i = 0; i < count; ++i, out += 4) {
        const std::uint32_t v = convert(in[2 * i] | (std::uint32_t{in[2 * i + 1]} << 8));
        store(out, v);
        all &= v;
    }
    return anyTransparent(all);
}

bool indices8Plain(const std::uint8_t* in, std::size_t count, const std::uint32_t* palette,
                   std::uint8_t* out) {
    std::uint32_t all = 0xffffffffu;
    for (std::size_t i = 0; i < count; ++i, out += 4) {
        const std::uint32_t v = palette[in[i]];
        store(out, v);
        all &= v;
    }
    return anyTransparent(all);
}

bool indices4Plain(const std::uint8_t* in, std::size_t bytes, const std::uint32_t* palette,
                   std::uint8_t* out) {
    // Both output pixels of every byte value (the low nibble is the left
    // pixel), so each byte is one lookup of 8 bytes. The AND of the pairs
    // written tells whether some pixel is transparent: its bytes 3 and 7
    // are the AND of the alphas of the left and the right pixels.
    std::array<std::uint8_t, 256 * 8> pairs;
    for (unsigned b = 0; b < 256; ++b) {
        store(&pairs[8 * b], palette[b & 0x0fu]);
        store(&pairs[8 * b + 4], palette[b >> 4]);
    }
    std::uint64_t allPairs = ~std::uint64_t{0};
    for (std::size_t i = 0; i < bytes; ++i, out += 8) {
        std::uint64_t pair;
        std::memcpy(&pair, &pairs[8 * std::size_t{in[i]}], 8);
        std::memcpy(out, &pair, 8);
        allPairs &= pair;
    }
    std::array<std::uint8_t, 8> alphas;
    std::memcpy(alphas.data(), &allPairs, 8);
    return alphas[3] == 0 || alphas[7] == 0;
}

#ifdef TN_X86_VECTOR

// 16 words a step. The conversion works on words: R | G << 8 and
// B | A << 8, interleaved into pixels at the end. Unpacking interleaves
// within each 128-bit half, so the words are first ordered 0-3, 8-11 |
// 4-7, 12-15, which makes the two unpacked halves pixels 0-7 and 8-15.
[[gnu::target("avx2")]] bool wordsAvx2(const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
    const __m256i low5 = _mm256_set1_epi16(0x00f8);
    const __m256i high5 = _mm256_set1_epi16(static_cast<short>(0xf800));
    const __m256i opaque = _mm256_set1_epi16(static_cast<short>(0xff00));
    __m256i zeros = _mm256_setzero_si256();  // words 0x0000 seen
    std::size_t i = 0;
    for (; count - i >= 16; i += 16) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i));
        x = _mm256_permute4x64_epi64(x, 0xd8);
        const __m256i red = _mm256_and_si256(_mm256_slli_epi16(x, 3), low5);
        const __m256i green = _mm256_and_si256(_mm256_slli_epi16(x, 6), high5);
        const __m256i blue = _mm256_and_si256(_mm256_srli_epi16(x, 7), low5);
        const __m256i zero = _mm256_cmpeq_epi16(x, _mm256_setzero_si256());
        const __m256i rg = _mm256_or_si256(red, green);
        const __m256i ba = _mm256_or_si256(blue, _mm256_andnot_si256(zero, opaque));
        zeros = _mm256_or_si256(zeros, zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), _mm256_unpacklo_epi16(rg, ba));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i + 32), _mm256_unpackhi_epi16(rg, ba));
    }
    const bool tail = wordsPlain(in + 2 * i, count - i, out + 4 * i);
    return tail || !_mm256_testz_si256(zeros, zeros);
}

// 64 pixels a step. The palette is held as four tables of 256 bytes, one
// per channel, each in four 64-byte registers; a two-register byte permute
// looks up 128 entries at once (index bits 0-6), and bit 7 picks which half
// of the table answers. The channels are then interleaved into pixels
// (unpacking within each 128-bit quarter: quarter j holds pixels 16j to
// 16j + 15, in four pieces of four that are put in order at the end).
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] bool indices8Avx512(const std::uint8_t* in, std::size_t count,
                                                                   const std::uint32_t* palette,
                                                                   std::uint8_t* out) {
    alignas(64) std::array<std::array<std::uint8_t, 256>, 4> channels;
    for (unsigned k = 0; k < 256; ++k)
        for (unsigned c = 0; c < 4; ++c)
            channels[c][k] = static_cast<std::uint8_t>(palette[k] >> (8 * c));
    __m512i quarters[4][4];
    for (unsigned c = 0; c < 4; ++c)
        for (unsigned h = 0; h < 4; ++h)
            quarters[c][h] = _mm512_load_si512(channels[c].data() + 64 * h);
    __m512i allAlpha = _mm512_set1_epi8(-1);
    std::size_t i = 0;
    for (; count - i >= 64; i += 64, out += 256) {
        const __m512i k = _mm512_loadu_si512(in + i);
        const __mmask64 upper = _mm512_movepi8_mask(k);
        __m512i v[4];
        for (unsigned c = 0; c < 4; ++c) {
            const __m512i lower = _mm512_permutex2var_epi8(quarters[c][0], k, quarters[c][1]);
            const __m512i higher = _mm512_permutex2var_epi8(quarters[c][2], k, quarters[c][3]);
            v[c] = _mm512_mask_blend_epi8(upper, lower, higher);
        }
        allAlpha = _mm512_and_si512(allAlpha, v[3]);
        const __m512i rgLow = _mm512_unpacklo_epi8(v[0], v[1]);   // 16j + 0-7
        const __m512i rgHigh = _mm512_unpackhi_epi8(v[0], v[1]);  // 16j + 8-15
        const __m512i baLow = _mm512_unpacklo_epi8(v[2], v[3]);
        const __m512i baHigh = _mm512_unpackhi_epi8(v[2], v[3]);
        const __m512i p0 = _mm512_unpacklo_epi16(rgLow, baLow);    // 16j + 0-3
        const __m512i p1 = _mm512_unpackhi_epi16(rgLow, baLow);    // 16j + 4-7
        const __m512i p2 = _mm512_unpacklo_epi16(rgHigh, baHigh);  // 16j + 8-11
        const __m512i p3 = _mm512_unpackhi_epi16(rgHigh, baHigh);  // 16j + 12-15
        // Quarter j of the output is quarter j of p0, p1, p2 and p3. (The
        // masked form of the quarter shuffle, with every lane written: the
        // plain one starts from an undefined value that GCC 12 warns about.)
        const __m512i t0 = _mm512_mask_shuffle_i64x2(p0, 0xff, p0, p1, 0x44);  // p0.0 p0.1 p1.0 p1.1
        const __m512i t1 = _mm512_mask_shuffle_i64x2(p2, 0xff, p2, p3, 0x44);  // p2.0 p2.1 p3.0 p3.1
        const __m512i t2 = _mm512_mask_shuffle_i64x2(p0, 0xff, p0, p1, 0xee);  // p0.2 p0.3 p1.2 p1.3
        const __m512i t3 = _mm512_mask_shuffle_i64x2(p2, 0xff, p2, p3, 0xee);  // p2.2 p2.3 p3.2 p3.3
        _mm512_storeu_si512(out, _mm512_mask_shuffle_i64x2(t0, 0xff, t0, t1, 0x88));
        _mm512_storeu_si512(out + 64, _mm512_mask_shuffle_i64x2(t0, 0xff, t0, t1, 0xdd));
        _mm512_storeu_si512(out + 128, _mm512_mask_shuffle_i64x2(t2, 0xff, t2, t3, 0x88));
        _mm512_storeu_si512(out + 192, _mm512_mask_shuffle_i64x2(t2, 0xff, t2, t3, 0xdd));
    }
    // Some alpha looked up is 0 exactly when some pixel is transparent.
    const bool transparent = _mm512_cmpeq_epi8_mask(allAlpha, _mm512_setzero_si512()) != 0;
    const bool tail = indices8Plain(in + i, count - i, palette, out);
    return tail || transparent;
}

// 16 bytes (32 pixels) a step. The palette is held as four tables of 16
// bytes, one per channel, each looked up for all 32 indices at once; the
// channels are then interleaved into pixels (unpacking within each 128-bit
// half: indices 0-15 in the low half, 16-31 in the high one).
[[gnu::target("avx2")]] bool indices4Avx2(const std::uint8_t* in, std::size_t bytes,
                                          const std::uint32_t* palette, std::uint8_t* out) {
    std::array<std::array<std::uint8_t, 16>, 4> channels;
    for (unsigned k = 0; k < 16; ++k)
        for (unsigned c = 0; c < 4; ++c)
            channels[c][k] = static_cast<std::uint8_t>(palette[k] >> (8 * c));
    const __m256i reds =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(channels[0].data())));
    const __m256i greens =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(channels[1].data())));
    const __m256i blues =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(channels[2].data())));
    const __m256i alphas =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(channels[3].data())));
    const __m128i nibble = _mm_set1_epi8(0x0f);
    __m256i allAlpha = _mm256_set1_epi8(-1);
    std::size_t i = 0;
    for (; bytes - i >= 16; i += 16, out += 128) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i left = _mm_and_si128(x, nibble);
        const __m128i right = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
        const __m256i k = _mm256_set_m128i(_mm_unpackhi_epi8(left, right), _mm_unpacklo_epi8(left, right));
        const __m256i r = _mm256_shuffle_epi8(reds, k);
        const __m256i g = _mm256_shuffle_epi8(greens, k);
        const __m256i b = _mm256_shuffle_epi8(blues, k);
        const __m256i a = _mm256_shuffle_epi8(alphas, k);
        allAlpha = _mm256_and_si256(allAlpha, a);
        const __m256i rgLow = _mm256_unpacklo_epi8(r, g);   // pixels 0-7 | 16-23
        const __m256i rgHigh = _mm256_unpackhi_epi8(r, g);  // 8-15 | 24-31
        const __m256i baLow = _mm256_unpacklo_epi8(b, a);
        const __m256i baHigh = _mm256_unpackhi_epi8(b, a);
        const __m256i p0 = _mm256_unpacklo_epi16(rgLow, baLow);    // 0-3 | 16-19
        const __m256i p1 = _mm256_unpackhi_epi16(rgLow, baLow);    // 4-7 | 20-23
        const __m256i p2 = _mm256_unpacklo_epi16(rgHigh, baHigh);  // 8-11 | 24-27
        const __m256i p3 = _mm256_unpackhi_epi16(rgHigh, baHigh);  // 12-15 | 28-31
        auto* o = reinterpret_cast<__m256i*>(out);
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
    // Some alpha looked up is 0 exactly when some pixel is transparent.
    bool transparent = _mm256_movemask_epi8(_mm256_cmpeq_epi8(allAlpha, _mm256_setzero_si256())) != 0;
    // The last bytes one by one (a table of pairs would cost more to build).
    std::uint32_t all = 0xffffffffu;
    for (; i < bytes; ++i, out += 8) {
        const std::uint32_t leftPixel = palette[in[i] & 0x0fu];
        const std::uint32_t rightPixel = palette[in[i] >> 4];
        store(out, leftPixel);
        store(out + 4, rightPixel);
        all &= leftPixel & rightPixel;
    }
    return transparent || anyTransparent(all);
}

#endif

}  // namespace

bool convertWords(const std::uint8_t* in, std::size_t count, std::uint8_t* out, LoopForm form) {
#ifdef TN_X86_VECTOR
    if (form == LoopForm::vector && cpuHasAvx2())
        return wordsAvx2(in, count, out);
#endif
    (void)form;
    return wordsPlain(in, count, out);
}

bool convertIndices8(const std::uint8_t* in, std::size_t count, const std::uint32_t* palette,
                     std::uint8_t* out, LoopForm form) {
#ifdef TN_X86_VECTOR
    if (form == LoopForm::vector && cpuHasAvx512Vbmi())
        return indices8Avx512(in, count, palette, out);
#endif
    (void)form;
    return indices8Plain(in, count, palette, out);
}

bool convertIndices4(const std::uint8_t* in, std::size_t bytes, const std::uint32_t* palette,
                     std::uint8_t* out, LoopForm form) {
#ifdef TN_X86_VECTOR
    if (form == LoopForm::vector && cpuHasAvx2())
        return indices4Avx2(in, bytes, palette, out);
#endif
    (void)form;
    return indices4Plain(in, bytes, palette, out);
}

}  // namespace tn::timpixels
