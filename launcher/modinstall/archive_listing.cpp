/*
 * ListingReader gathers an archiver's listing piece by piece. bsdtar text is split at each line
 * end, and each entry's size is added to a Tally against the limits. unzip text is kept whole
 * until finish, which reads its last line as the summary. Kept text is capped at kMaxLine, and
 * readable() and excess() report the outcome.
 */
#include "modinstall/archive_listing.h"

#include <vector>

namespace tovrin {

namespace {

constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kAsciiSpace);
    if (first == std::string_view::npos)
        return {};
    // E.g. "  ab \n": first is 2, last is 3, length 2.
    return text.substr(first, text.find_last_not_of(kAsciiSpace) - first + 1);
}

// The words of one line, split at spaces.
std::vector<std::string_view> words(std::string_view line) {
    // Only ' ' separates words, so a tab stays inside a word; runs of spaces yield no empty words.
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ')
            ++at;
        if (at > start)
            out.push_back(line.substr(start, at - start));
    }
    return out;
}

}  // namespace

std::optional<std::uint64_t> listingNumber(std::string_view text) {
    // 20 digits is the length of UINT64_MAX, so longer text cannot be a fitting number.
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks that value * 10 + digit stays in range: "18446744073709551616" saturates to
        // UINT64_MAX.
        if (value > (UINT64_MAX - digit) / 10)
            return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

bool ListingReader::take(std::string_view piece) {
    pending_ += piece;
    if (!zip_) {
        std::size_t end = 0;
        while ((end = pending_.find('\n')) != std::string::npos) {
            const bool more = tarLine(std::string_view(pending_).substr(0, end));
            // The line is parsed before it is erased, because the view points into pending_.
            pending_.erase(0, end + 1);
            if (!more)
                return false;
        }
    }
    // What is left is an unfinished bsdtar line, or all of unzip's text; either one over 64 KiB
    // makes the listing unreadable.
    if (pending_.size() > kMaxLine) {
        readable_ = false;
        return false;
    }
    return true;
}

void ListingReader::finish() {
    if (zip_)
        zipSummary(pending_);
    else if (!pending_.empty())
        tarLine(pending_);
}

void ListingReader::zipSummary(std::string_view text) {
    const std::string_view all = trimmed(text);
    const std::size_t lineEnd = all.rfind('\n');
    const std::vector<std::string_view> w =
        words(lineEnd == std::string_view::npos ? all : all.substr(lineEnd + 1));
    // With fewer than five words both stay nullopt, and the short-circuit stops w[1] from being
    // read.
    const auto entries = w.size() >= 5 ? listingNumber(w[0]) : std::nullopt;
    const auto bytes = w.size() >= 5 ? listingNumber(w[2]) : std::nullopt;
    if (!entries || !bytes || (w[1] != "file," && w[1] != "files,") || w[3] != "bytes" ||
        w[4] != "uncompressed,") {
        readable_ = false;
        return;
    }
    // Entries are checked first, so only one excess is ever recorded.
    if (*entries > limits_.maxEntries)
        excess_ = Excess::entries;
    else if (*bytes > limits_.maxTotalBytes)
        excess_ = Excess::bytes;
}

bool ListingReader::tarLine(std::string_view line) {
    const std::vector<std::string_view> w = words(line);
    // Any line with fewer than six words, an empty line included, makes the listing unreadable.
    if (w.size() < 6) {
        readable_ = false;
        return false;
    }
    std::optional<std::uint64_t> size = listingNumber(w[4]);
    // A device's "major,minor" field is not a number, so any comma in it counts as size 0.
    if (!size && w[4].find(',') != std::string_view::npos)
        size = 0;
    if (!size) {
        readable_ = false;
        return false;
    }
    // tally_ lives across lines, so the sizes add up; reading goes on only while nothing is
    // exceeded.
    excess_ = tally_.add(*size, limits_);
    return excess_ == Excess::none;
}

}  // namespace tovrin
