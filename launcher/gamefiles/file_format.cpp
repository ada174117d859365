/*
 * Names a file's format from its leading bytes. contentFormat runs the magic tests in a fixed
 * order and returns the first name that matches, or an empty text; extensionFormat is the fallback
 * by name. A FileSample carries the head, the real length and the PE header bytes. The span
 * overload builds a FileSample from a whole buffer, while streaming callers fill one themselves,
 * using peHeaderOffset to find where the PE header lies.
 */
#include "gamefiles/file_format.h"

#include <cstring>

#include "data/ascii.h"
#include "data/bze.h"
#include "data/endian.h"

namespace tovrin {

namespace {

constexpr std::size_t kPeFlagsByte = 23;    // high byte of the COFF characteristics word
constexpr std::uint8_t kPeDllFlag = 0x20;   // bit 13 of that word: the image is a DLL
constexpr std::uint64_t kBmpMinSize = 6;    // "BM" and the 32-bit length
constexpr std::uint64_t kRiffMinSize = 12;  // "RIFF", length, form type
constexpr std::uint64_t kFtypMinSize = 8;   // box length, "ftyp"

bool startsWith(std::span<const std::uint8_t> b, std::size_t at, const char* magic) {
    const std::size_t n = std::strlen(magic);
    // The remaining length is checked as a subtraction after the bounds test, so an offset past
    // the end cannot wrap. A magic at offset 8 needs at least 8 + 4 = 12 bytes.
    return b.size() >= at && b.size() - at >= n && std::memcmp(b.data() + at, magic, n) == 0;
}

std::string peFormat(const FileSample& s) {
    if (!peHeaderOffset(s.head, s.size))
        return "exe-mz";
    const auto pe = s.peHeader;
    if (pe.size() < kPeHeaderSpan)
        return "exe-mz";
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0)
        return "exe-mz";
    return (pe[kPeFlagsByte] & kPeDllFlag) ? "dll-pe" : "exe-pe";
}

bool isBzeHeader(std::span<const std::uint8_t> head, std::uint64_t size) {
    if (size < tn::kBzeHeaderSize || head.size() < tn::kBzeHeaderSize)
        return false;
    const std::uint32_t first = tn::loadU32LE(head.data());
    if (first > 1)
        return false;
    // Which word must be non-zero depends on the first word: when it is 0 the word at byte 8 is
    // checked, when it is 1 the word at byte 4.
    const std::uint32_t word = tn::loadU32LE(head.data() + (first == 0 ? 8 : 4));
    if (word == 0)
        return false;
    return tn::loadI32LE(head.data() + tn::kBzeChecksumOffset) == tn::bzeHeaderChecksum(head.data());
}

}  // namespace

std::optional<std::uint64_t> peHeaderOffset(std::span<const std::uint8_t> head, std::uint64_t size) {
    if (size < kMzMinSize || head.size() < kMzMinSize || !startsWith(head, 0, "MZ"))
        return std::nullopt;
    return tn::loadU32LE(head.data() + kMzLfanewOffset);
}

std::string contentFormat(const FileSample& s) {
    const auto h = s.head;
    const std::uint64_t n = s.size;
    // Files of 0 or 1 byte have no format. The MZ and BM tests come before the cut at 3 bytes, but
    // BM also needs 6 bytes, so a 2- or 3-byte file can only come out as exe-mz.
    if (n <= 1)
        return {};
    if (startsWith(h, 0, "MZ"))
        return peFormat(s);
    // A bitmap counts only when the 32-bit length at offset 2 equals the whole file size, so a
    // 1000-byte file needs that field to read 1000.
    if (startsWith(h, 0, "BM") && n >= kBmpMinSize && h.size() >= kBmpMinSize &&
        n == tn::loadU32LE(h.data() + 2))
        return "bmp";
    if (n <= 3)
        return {};
    if (n >= kRiffMinSize && startsWith(h, 0, "RIFF") && startsWith(h, 8, "WAVE"))
        return "wav";
    if (n >= kRiffMinSize && startsWith(h, 0, "RIFF") && startsWith(h, 8, "AVI "))
        return "avi";
    if (n >= kFtypMinSize && startsWith(h, 4, "ftyp"))
        return "mp4";
    if (startsWith(h, 0, "MSCF"))
        return "cab";
    if (startsWith(h, 0, "ISc("))
        return "cab-is";
    if (startsWith(h, 0, "%PDF"))
        return "pdf";
    static constexpr std::uint8_t kTrueTypeVersion[] = {0x00, 0x01, 0x00, 0x00};
    if ((h.size() >= 4 && std::memcmp(h.data(), kTrueTypeVersion, 4) == 0) || startsWith(h, 0, "true") ||
        startsWith(h, 0, "OTTO"))
        return "ttf";
    if (isBzeHeader(h, n))
        return "bze";
    return {};
}

std::string contentFormat(std::span<const std::uint8_t> whole) {
    FileSample s;
    s.size = whole.size();
    s.head = whole.first(std::min<std::size_t>(whole.size(), kFormatHeadSize));
    // The PE slice is taken only when e_lfanew falls inside the buffer, and it is cut at the
    // buffer's end. A truncated header therefore leaves fewer than 24 bytes, and peFormat answers
    // exe-mz.
    if (const auto at = peHeaderOffset(s.head, s.size); at && *at < whole.size())
        s.peHeader =
            whole.subspan(static_cast<std::size_t>(*at),
                          std::min<std::size_t>(kPeHeaderSpan, whole.size() - static_cast<std::size_t>(*at)));
    return contentFormat(s);
}

bool hasBzeExtension(const std::filesystem::path& name) {
    return tn::asciiIEquals(name.filename().extension().native(), ".bze");
}

std::string extensionFormat(const std::filesystem::path& name) {
    // Only the final extension is compared, lower-cased: "level.BZE" gives "bze" but
    // "level.bze.bak" gives "unknown".
    const std::string ext = tn::asciiLower(name.filename().extension().native());
    if (ext == ".xa")
        return "xa";
    if (ext == ".bze")
        return "bze";
    return "unknown";
}

}  // namespace tovrin
