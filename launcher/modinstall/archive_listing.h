#pragma once
// What an archiver's listing says an archive unpacks to, read as the listing
// arrives. Two forms:
//
//   unzip -Z -t    one summary line, sizes from the central directory:
//                  "3 files, 1234 bytes uncompressed, 567 bytes compressed:  54.0%"
//                  ("1 file" for one entry)
//   bsdtar --numeric-owner -tv
//                  one line per entry, names escaped, the size fifth
//                  ("major,minor" for a device, which holds no data):
//                  "-rw-r--r--  0 0      0        1234 Dec 14 06:06 name"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "modinstall/unpack_limits.h"

namespace tovrin {

// A decimal number of at most 20 digits; nullopt for anything else, and the
// largest value for one that does not fit (it passes every bound).
std::optional<std::uint64_t> listingNumber(std::string_view text);

class ListingReader {
  public:
    // Longest listing text kept: unzip's summary is one short line; one line
    // of bsdtar's listing holds one (escaped) entry name.
    static constexpr std::size_t kMaxLine = 64 * 1024;

    // `zip`: unzip's summary, else bsdtar's lines.
    ListingReader(bool zip, const UnpackLimits& limits) : zip_(zip), limits_(limits) {}

    // Takes the next piece of the listing; false once the listing is known to
    // be unreadable or past a bound (the archiver can be stopped).
    bool take(std::string_view piece);
    // After the whole listing: reads what is left (unzip's summary, bsdtar's
    // last line without a line end).
    void finish();

    bool readable() const { return readable_; }
    Excess excess() const { return excess_; }

  private:
    bool tarLine(std::string_view line);
    void zipSummary(std::string_view text);

    bool zip_;
    UnpackLimits limits_;
    Tally tally_;
    std::string pending_;  // the text not yet taken (unzip: all of it)
    bool readable_ = true;
    Excess excess_ = Excess::none;
};

}  // namespace tovrin
