/*
 * Tests parseBze, which takes the file's bytes by move, keeping them on success and leaving the
 * caller's vector untouched on failure. It checks a 2048-byte header whose first word and, for
 * first word 1, second word choose a two- or three-word preamble, then the checksum, then each
 * section entry in turn. The resulting BzeFile finds sections by id and returns their bytes
 * through sectionData, decompressing compressed forms, or as a bounds-checked span. readFile and
 * writeFileAtomic are tested for their error texts.
 */
#include "data/bze.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/byte_writer.h"
#include "support/bze_writer.h"
#include "support/error_text.h"
#include "support/tools.h"

namespace tn {
namespace {

using test::ByteWriter;
using test::BzeForm;
using test::BzeWriter;

using test::bytesOf;

// A header of the given words and table entries with a correct checksum,
// followed by `body` bytes.
std::vector<std::uint8_t> rawContainer(std::vector<std::uint32_t> words, std::size_t body) {
    ByteWriter w;
    for (auto v : words)
        w.u32(v);
    // Zeros fill the rest of the header, so table entries not given read as empty.
    w.zeros(kBzeHeaderSize - w.size());
    w.zeros(body);
    // The checksum is set after every byte is placed, so only the fault under test can fail the
    // parse.
    test::fixBzeChecksum(w.bytes);
    return w.bytes;
}

TEST(Bze, ReadsBothGamesForms) {
    struct Case {
        BzeForm form;
        bool threeWord, compressed;
        std::uint32_t budget;
    } cases[] = {
        {BzeForm::OrlCompressed, false, true, 0},
        {BzeForm::RkPlain, true, false, 0x12345},
        {BzeForm::RkCompressed, true, true, 0x12345},
    };
    // A fixed seed keeps the 5000 bytes, which are larger than one 0x800 slot, the same on every
    // run.
    std::mt19937 rng(3);
    std::vector<std::uint8_t> big(5000);
    for (auto& b : big)
        b = static_cast<std::uint8_t>(rng() % 5);
    for (const auto& c : cases) {
        BzeWriter w;
        w.form = c.form;
        w.rkBudget = c.budget;
        w.add(1, bytesOf("level script")).add(3, {}).add(4, big).add(3, bytesOf("second three"));
        auto file = w.write();
        const std::size_t size = file.size();
        BzeFile f = parseBze(std::move(file));
        // The moved-from vector is empty and f.bytes holds the whole file.
        EXPECT_TRUE(file.empty());
        EXPECT_EQ(f.bytes.size(), size);
        EXPECT_EQ(f.threeWord, c.threeWord);
        EXPECT_EQ(f.compressed, c.compressed);
        EXPECT_EQ(f.rkBudget, c.budget);
        ASSERT_EQ(f.sections.size(), 4u);
        // Sections start right after the 0x800 header, and each next one starts where the previous
        // slot ends, by fileSize rather than actualSize.
        EXPECT_EQ(f.sections[0].offset, 0x800u);
        for (std::size_t i = 1; i < 4; ++i)
            EXPECT_EQ(f.sections[i].offset, f.sections[i - 1].offset + f.sections[i - 1].fileSize);
        // Id 3 is held by sections 1 and 3; the first match, index 1, is returned, and -1 when no
        // section has the id.
        EXPECT_EQ(f.findSection(3), 1);
        EXPECT_EQ(f.findSection(7), -1);
        EXPECT_EQ(f.sectionData(0), bytesOf("level script"));
        EXPECT_TRUE(f.sectionData(1).empty());
        EXPECT_EQ(f.sectionData(2), big);
        EXPECT_EQ(f.sectionData(3), bytesOf("second three"));
        EXPECT_EQ(f.sectionSpan(2).size(), f.sections[2].actualSize);
        // Index 4 is past the four sections.
        EXPECT_THROW(f.sectionData(4), std::out_of_range);
        EXPECT_THROW(f.sectionSpan(4), std::out_of_range);
    }
}

TEST(Bze, PlainSectionDataExcludesSlotFiller) {
    BzeWriter w;
    w.form = BzeForm::RkPlain;
    w.add(9, bytesOf("abc"));
    BzeFile f = parseBze(w.write());
    EXPECT_EQ(f.sections[0].actualSize, 3u);
    // Three bytes still take a whole 0x800 slot, but sectionData trims to actualSize.
    EXPECT_EQ(f.sections[0].fileSize, 0x800u);
    EXPECT_EQ(f.sectionData(0), bytesOf("abc"));
}

TEST(Bze, SectionSpanStaysInsideTheFile) {
    BzeWriter w;
    w.form = BzeForm::RkPlain;
    w.add(9, bytesOf("abc"));
    BzeFile f = parseBze(w.write());
    // The 0x800 header plus one 0x800 slot.
    ASSERT_EQ(f.bytes.size(), 0x1000u);
    // A record changed after the parse cannot hand out bytes past the file.
    f.sections[0].actualSize = 0x801;
    // 0x800 plus 0x801 ends at 0x1001, one past the file, reported in ByteReader's default form
    // under the label bze.
    EXPECT_EQ(test::errorOf([&] { f.sectionSpan(0); }), "bze: 2049 bytes at offset 0x800 past end (0x1000)");
    f.sections[0].offset = 0xffffffff;
    f.sections[0].actualSize = 1;
    EXPECT_EQ(test::errorOf([&] { f.sectionData(0); }),
              "bze: 1 bytes at offset 0xffffffff past end (0x1000)");
    EXPECT_THROW(f.sectionSpan(1), std::out_of_range);
}

TEST(Bze, PreambleForms) {
    // {1, 999, ...}: two-word form with 999 sections, which fails the count test.
    EXPECT_EQ(test::errorOf([] {
                  parseBze(rawContainer({1, 999}, 0));
              }),
              "bze: section count 999 at offset 4 out of range");
    // Here the second word 1000 is read as a budget, not a count: three-word form with count 1 and
    // one entry of id 7 and sizes 0 and 0.
    BzeFile f = parseBze(rawContainer({1, 1000, 1, 7, 0, 0}, 0));
    EXPECT_TRUE(f.threeWord);
    EXPECT_TRUE(f.compressed);
    EXPECT_EQ(f.rkBudget, 1000u);
    ASSERT_EQ(f.sections.size(), 1u);
    EXPECT_EQ(f.sections[0].id, 7);
    EXPECT_EQ(f.sections[0].offset, 0x800u);
}

// Entries are three words (id, actual, file size), so in the three-word case the second entry lies
// at 0x18; its 0x1000 slot starts at 0x1000 after the 0x800 one and ends at 0x2000, past the
// 0x1800 file. The last case ends at 0x800 + 0xfffff800 = 0x100000000, shown without 32-bit
// wrapping.
TEST(Bze, HeaderErrors) {
    struct Case {
        std::vector<std::uint8_t> file;
        std::string message;
    } cases[] = {
        {std::vector<std::uint8_t>(2047), "bze: file is 2047 bytes, header needs 2048"},
        {{}, "bze: file is 0 bytes, header needs 2048"},
        {rawContainer({2}, 0), "bze: unknown first header word 0x2 at offset 0"},
        {rawContainer({0xffffffff}, 0), "bze: unknown first header word 0xffffffff at offset 0"},
        {rawContainer({1, 0}, 0), "bze: section count 0 at offset 4 out of range"},
        {rawContainer({1, 170}, 0), "bze: section count 170 at offset 4 out of range"},
        {rawContainer({0, 5, 0}, 0), "bze: section count 0 at offset 8 out of range"},
        {rawContainer({0, 5, 170}, 0), "bze: section count 170 at offset 8 out of range"},
        {rawContainer({1, 5000, 0xffffffff}, 0), "bze: section count 4294967295 at offset 8 out of range"},
        // Entries: offset of the entry, actual / file size.
        {rawContainer({1, 1, 0, 0x1001, 0x1000}, 0x1000),
         "bze: section entry at offset 0x8: actual 0x1001 / file 0x1000 invalid"},
        {rawContainer({1, 1, 0, 0x10, 0x1801}, 0x1801),
         "bze: section entry at offset 0x8: actual 0x10 / file 0x1801 invalid"},
        {rawContainer({0, 1, 2, 0, 0x10, 0x800, 5, 0x10, 0x1000}, 0x1000),
         "bze: section entry at offset 0x18 ends at 0x2000, file is 0x1800"},
        {rawContainer({1, 1, 0, 0x10, 0x800}, 0x1000), "bze: sections end at 0x1000 but file is 0x1800"},
        {rawContainer({1, 1, 0, 0xffffffff, 0xfffff800}, 0),
         "bze: section entry at offset 0x8: actual 0xffffffff / file 0xfffff800 invalid"},
        {rawContainer({1, 1, 0, 0x10, 0xfffff800}, 0),
         "bze: section entry at offset 0x8 ends at 0x100000000, file is 0x800"},
    };
    // Each case parses a copy, so the table stays intact.
    for (auto& c : cases)
        EXPECT_EQ(test::errorOf([&] { parseBze(std::vector(c.file)); }), c.message);
}

TEST(Bze, ValidSlotSizes) {
    for (std::uint32_t fileSize : {0x1000u, 0x1800u}) {
        // The body equals the slot, so the file ends exactly where the single section does.
        auto file = rawContainer({1, 1, 0, 0x1000, fileSize}, fileSize);
        EXPECT_NO_THROW(parseBze(std::move(file))) << fileSize;
    }
    // An empty slot lies at the current start.
    BzeFile f = parseBze(rawContainer({1, 2, 4, 0, 0, 5, 3, 0x800}, 0x800));
    EXPECT_EQ(f.sections[0].offset, 0x800u);
    EXPECT_EQ(f.sections[1].offset, 0x800u);
}

// Bytes are summed as signed 8-bit values: 0x80 is -128, 0x7f is 127, 0xff is -1.
TEST(Bze, Checksum) {
    std::vector<std::uint8_t> header(kBzeHeaderSize);
    header[10] = 0x80;
    header[11] = 0x7f;
    header[0x7fb] = 0xff;
    header[0x7fc] = 0x55;  // the stored checksum itself is not summed
    EXPECT_EQ(bzeHeaderChecksum(header.data()), -128 + 127 - 1);

    // A bad checksum is reported before a bad entry, as unsigned 32-bit numbers.
    auto file = rawContainer({1, 1, 0, 0x1001, 0x1000}, 0x1000);
    // Flipping the low bit makes the stored value computed ^ 1.
    file[0x7fc] ^= 1;
    const std::int32_t computed = bzeHeaderChecksum(file.data());
    EXPECT_EQ(test::errorOf([&] { parseBze(std::move(file)); }),
              fmt::format("bze: header checksum 0x{:x} at offset 0x7fc, computed 0x{:x}",
                          static_cast<std::uint32_t>(computed ^ 1), static_cast<std::uint32_t>(computed)));
    // A negative sum prints as its two's complement.
    auto neg = rawContainer({1, 1, 0, 0, 0}, 0);
    for (std::size_t i = 100; i < 130; ++i)
        neg[i] = 0xc0;
    // Stored 1 + 1 (the two header words); computed 2 + 30 * -64 = -1918.
    EXPECT_EQ(test::errorOf([&] { parseBze(std::move(neg)); }),
              "bze: header checksum 0x2 at offset 0x7fc, computed 0xfffff882");
}

TEST(Bze, FailedParseKeepsCallerBytes) {
    auto file = rawContainer({2}, 0);
    // First word 2 is neither known form.
    EXPECT_THROW(parseBze(std::move(file)), FormatError);
    // The header alone, 0x800 bytes, is still with the caller.
    EXPECT_EQ(file.size(), kBzeHeaderSize);
}

TEST(Bze, CompressedSectionErrorsPassThrough) {
    // Entry id 2, actual 5, one 0x800 slot, whose first byte becomes the lzss osize.
    auto file = rawContainer({1, 1, 2, 5, 0x800}, 0x800);
    file[0x800] = 0x07;  // osize 7
    // The header is valid, so the parse succeeds; the section's content is only decoded when asked
    // for.
    BzeFile f = parseBze(std::move(file));
    try {
        f.sectionData(0);
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "lzss: osize 7 leaves no length bits");
    }
    // sectionData fills the optional stats; the three-byte section gives three decoded items.
    LzssStats st;
    BzeWriter w;
    w.add(1, bytesOf("xyz"));
    EXPECT_EQ(parseBze(w.write()).sectionData(0, &st), bytesOf("xyz"));
    EXPECT_EQ(st.itemsDecoded, 3u);
}

// A missing path fails at opening, a folder opens but cannot be sized; both throw runtime_error
// with a prefix and the native path.
TEST(ReadFile, ReadsAndReportsFailures) {
    test::TempDir dir;
    test::writeText(dir / "a.bin", "hello");
    EXPECT_EQ(readFile(dir / "a.bin"), bytesOf("hello"));
    test::writeText(dir / "empty", "");
    EXPECT_TRUE(readFile(dir / "empty").empty());
    struct Case {
        std::filesystem::path path;
        std::string prefix;
    } cases[] = {
        {dir / "missing", "cannot open "},
        {dir.path(), "cannot size "},
    };
    for (const auto& c : cases) {
        try {
            readFile(c.path);
            FAIL() << c.path;
        } catch (const FormatError&) {
            // Caught before runtime_error, so a FormatError cannot pass for the plain kind.
            FAIL() << "must be a plain runtime_error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.prefix + c.path.native());
        }
    }
}

TEST(WriteFileAtomic, ReplacesWholeOrNothing) {
    test::TempDir dir;
    const auto target = dir / "sub" / "out.txt";
    // The "sub" folder is not made beforehand, so a success here shows missing parent folders are
    // created; an empty string means success.
    EXPECT_EQ(writeFileAtomic(target, std::string_view("first")), "");
    EXPECT_EQ(test::readText(target), "first");
    EXPECT_EQ(writeFileAtomic(target, std::string_view("second")), "");
    EXPECT_EQ(test::readText(target), "second");
    // No temporary file is left after a successful replace.
    EXPECT_FALSE(std::filesystem::exists(atomicTempPath(target)));
    // A folder in the way of the temporary file: nothing is replaced.
    std::filesystem::create_directories(atomicTempPath(target));
    EXPECT_EQ(writeFileAtomic(target, std::string_view("third")),
              "cannot write " + atomicTempPath(target).native());
    EXPECT_EQ(test::readText(target), "second");
    std::filesystem::remove(atomicTempPath(target));
    // A folder at the target: the rename fails and the temporary file goes away.
    const auto folderTarget = dir / "folder";
    // A folder holding an entry sits at the target, so replacing it fails and the temporary file
    // is removed.
    std::filesystem::create_directories(folderTarget / "x");
    EXPECT_EQ(writeFileAtomic(folderTarget, std::string_view("x")),
              "cannot replace " + folderTarget.native());
    EXPECT_FALSE(std::filesystem::exists(atomicTempPath(folderTarget)));
}

}  // namespace
}  // namespace tn
