// The archivers' listings read against the bounds, whole and in pieces of
// every size, and the fallbacks of a mod's id.
#include "modinstall/archive_listing.h"

#include <gtest/gtest.h>

#include <string>

#include "modinstall/mod_archive.h"

namespace tovrin {
namespace {

// One listing fed to a ListingReader: zip picks the summary line of a zip listing over tar's lines
// of one entry each, and readable and excess are what the reader must report once the text is
// read.
struct ListingCase {
    const char* name;
    bool zip;
    std::string text;
    bool readable;
    Excess excess;
};

// Bounds of 2000 bytes and 3 entries.
const UnpackLimits kSmall{.maxTotalBytes = 2000, .maxEntries = 3};

// Feeds the text in pieces of pieceSize and stops early once take returns false; finish runs only
// while the reader still accepts input, so empty text goes straight to finish.
void expectListing(const ListingCase& c, std::size_t pieceSize) {
    ListingReader reader(c.zip, kSmall);
    bool more = true;
    for (std::size_t at = 0; more && at < c.text.size(); at += pieceSize)
        more = reader.take(std::string_view(c.text).substr(at, pieceSize));
    if (more)
        reader.finish();
    EXPECT_EQ(reader.readable(), c.readable);
    EXPECT_EQ(reader.excess(), c.excess);
}

// Under kSmall, tar1000 is one 1000-byte entry, so two of them reach exactly 2000 bytes and stay
// within; a third line of 1 byte makes 2001 and counts as Excess::bytes.
TEST(ArchiveListing, ReadAgainstTheBounds) {
    const std::string tar1000 = "-rw-r--r--  0 0      0        1000 Dec 14 06:06 a name\n";
    // Its size field holds "3,1" in place of a byte count: the device counts as an entry but adds
    // no bytes, so tar1000, device, tar1000 is 3 entries and 2000 bytes, within both bounds.
    const std::string device = "crw-r--r--  0 0      0         3,1 Dec 14 06:06 null\n";
    const ListingCase cases[] = {
        {"zip within", true, "3 files, 2000 bytes uncompressed, 567 bytes compressed:  54.0%\n", true,
         Excess::none},
        {"zip one file", true, "1 file, 9 bytes uncompressed, 9 bytes compressed:  0.0%", true, Excess::none},
        {"zip summary is the last line", true,
         "Archive:  x.zip\nZip file size: 100 bytes, number of entries: 1\n1 file, 9 bytes uncompressed, 9 "
         "bytes compressed:  0.0%\n\n",
         true, Excess::none},
        {"zip one entry too many", true, "4 files, 8 bytes uncompressed, 8 bytes compressed:  0.0%", true,
         Excess::entries},
        {"zip one byte too many", true, "3 files, 2001 bytes uncompressed, 8 bytes compressed:  0.0%", true,
         Excess::bytes},
        {"zip entries named before bytes", true,
         "4 files, 2001 bytes uncompressed, 8 bytes compressed:", true, Excess::entries},
        {"zip 20 digits pass every bound", true,
         "1 file, 99999999999999999999 bytes uncompressed, 8 bytes compressed:", true, Excess::bytes},
        {"zip 21 digits", true,
         "1 file, 100000000000000000000 bytes uncompressed, 8 bytes compressed:", false, Excess::none},
        {"zip comma missing", true, "3 files 2000 bytes uncompressed, 8 bytes compressed:", false,
         Excess::none},
        {"zip sign", true, "-3 files, 2000 bytes uncompressed, 8 bytes compressed:", false, Excess::none},
        {"zip empty", true, "", false, Excess::none},
        {"tar within", false, tar1000 + tar1000, true, Excess::none},
        {"tar last line without its end", false, tar1000 + tar1000.substr(0, tar1000.size() - 1), true,
         Excess::none},
        {"tar one entry too many", false, tar1000 + tar1000 + device + "-rw-r--r-- 0 0 0 1 Dec 14 06:06 b\n",
         true, Excess::entries},
        {"tar one byte too many", false, tar1000 + tar1000 + "-rw-r--r-- 0 0 0 1 Dec 14 06:06 b\n", true,
         Excess::bytes},
        {"tar device holds nothing", false, tar1000 + device + tar1000, true, Excess::none},
        {"tar short line", false, tar1000 + "-rw-r--r-- 0 0 0 1\n", false, Excess::none},
        {"tar size not a number", false, "-rw-r--r-- 0 0 0 1k Dec 14 06:06 b\n", false, Excess::none},
        {"tar empty", false, "", true, Excess::none},
        {"tar line past the longest kept", false, std::string(ListingReader::kMaxLine + 1, 'x'), false,
         Excess::none},
        {"zip text past the longest kept", true, std::string(ListingReader::kMaxLine + 1, ' '), false,
         Excess::none},
    };
    // Each case runs with pieces of 1 and 7 bytes and as one piece longer than the text, so the
    // outcome must not depend on where the text is split.
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, c.text.size() + 1})
            expectListing(c, piece);
    }
}

// The id falls back to the archive's file name with a last ".zip" cut off: "extras.pack.zip" keeps
// its inner dot, "/a.b/c" ignores the dot in its folder, and "/home/u/.zip" leaves an empty id.
TEST(ArchiveListing, IdFallbacks) {
    struct BaseName {
        const char* archive;
        const char* id;
    };
    const BaseName names[] = {
        {"/home/u/extras.pack.zip", "extras.pack"},
        {"/home/u/.zip", ""},
        {"/home/u/plain", "plain"},
        {"rel.zip", "rel"},
        {"/a.b/c", "c"},
    };
    for (const BaseName& n : names)
        EXPECT_EQ(archiveBaseName(n.archive), n.id) << n.archive;

    struct Trim {
        const char* id;
        const char* trimmed;
    };
    // Trimming removes white space, ASCII or Unicode in UTF-8, from both ends only, keeping inner
    // blanks as in "co ol"; a zero-width space stays, and the lone byte 0xFF is kept while the
    // space after it is removed.
    const Trim trims[] = {
        {"  cool\t\n", "cool"},
        {"co ol", "co ol"},
        {"\xC2\xA0"
         "cool"
         "\xE3\x80\x80",
         "cool"},  // no-break space, ideographic space
        {"\xE2\x80\x8A"
         "a"
         "\xE2\x80\xA9",
         "a"},  // hair space, paragraph separator
        {"\xC2\x85"
         "a"
         "\xE1\x9A\x80",
         "a"},  // next line, ogham space mark
        {"\xE2\x80\x8B"
         "a",
         "\xE2\x80\x8B"
         "a"},  // a zero-width space is no white space
        {"\xFF ", "\xFF"},
        {" \v\f\r ", ""},
    };
    for (const Trim& t : trims)
        EXPECT_EQ(trimModId(t.id), t.trimmed) << t.id;
}

}  // namespace
}  // namespace tovrin
