/*
 * Converts between bytes and standard Base64 text. A compile-time table maps each character to its
 * 6-bit value or a skip marker; decoding shifts those values into an accumulator and emits a byte
 * whenever 8 bits gather. Encoding turns each three-byte group into four characters and pads a
 * final one- or two-byte group with "=".
 */
#include "gltf/base64.h"

#include <array>

namespace tn {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xff;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t)
        v = kNotInAlphabet;
    for (std::uint8_t i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
}
constexpr std::array<std::uint8_t, 256> kDecode = makeDecodeTable();

}  // namespace

std::vector<std::uint8_t> base64Decode(std::string_view text) {
    std::vector<std::uint8_t> out;
    // Three bytes per four characters plus room for a partial group; skipped characters only make
    // this larger than needed.
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char ch : text) {
        const std::uint8_t v = kDecode[static_cast<unsigned char>(ch)];
        if (v == kNotInAlphabet)
            continue;
        acc = (acc << 6) | v;
        bits += 6;
        // After two characters acc holds 12 bits: the top 8 form a byte and 4 stay for the next
        // character, so acc stays below 2^14.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;  // keep only the bits not yet emitted
        }
    }
    return out;
}

std::size_t base64EncodeTo(std::span<const std::uint8_t> bytes, char* out) {
    std::size_t o = 0;
    std::size_t i = 0;
    // Written as a difference, so i + 3 cannot overflow; i never passes the size.
    for (; bytes.size() - i >= 3; i += 3) {
        const std::uint32_t g =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out[o++] = kAlphabet[(g >> 18) & 63];
        out[o++] = kAlphabet[(g >> 12) & 63];
        out[o++] = kAlphabet[(g >> 6) & 63];
        out[o++] = kAlphabet[g & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t g = std::uint32_t{bytes[i]} << 16;
        if (rest == 2)
            g |= std::uint32_t{bytes[i + 1]} << 8;
        out[o++] = kAlphabet[(g >> 18) & 63];
        out[o++] = kAlphabet[(g >> 12) & 63];
        // One leftover byte gives two characters and "==", two give three and "=".
        out[o++] = rest == 2 ? kAlphabet[(g >> 6) & 63] : '=';
        out[o++] = '=';
    }
    return o;
}

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // The lambda's returned length, equal to base64Length, becomes the string's final size.
    out.resize_and_overwrite(base64Length(bytes.size()),
                             [&](char* p, std::size_t) { return base64EncodeTo(bytes, p); });
    return out;
}

}  // namespace tn
