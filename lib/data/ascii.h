/*
 * Classifies and case-folds characters by their ASCII ranges only. Bytes at 0x80 and above count
 * as neither letter, digit nor space, and the case mappings return them unchanged.
 */
#pragma once
// Locale-free character helpers for text from files and users.
#include <string>
#include <string_view>

namespace tn {

constexpr bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool isAsciiUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool isAsciiLowerCase(char c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool isAsciiAlpha(char c) {
    return isAsciiUpper(c) || isAsciiLowerCase(c);
}
constexpr bool isAsciiAlnum(char c) {
    return isAsciiAlpha(c) || isAsciiDigit(c);
}
constexpr bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// The letter ranges are a fixed distance apart, so 'Q' (0x51) becomes 'q' (0x71).
constexpr char asciiLower(char c) {
    return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char asciiUpper(char c) {
    return isAsciiLowerCase(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}
// Lengths are compared first, so strings of different lengths never reach the per-character loop;
// "BZE" and "bze" match.
inline bool asciiIEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

}  // namespace tn
