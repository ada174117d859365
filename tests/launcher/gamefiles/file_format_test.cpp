/*
 * Checks the launcher's file-type guessing against tables of crafted inputs. contentFormat is fed
 * header bytes built by local helpers and the support writers. These include damaged variants made
 * by patching one field and, where the container has a checksum, fixing that checksum again so
 * only the intended field is wrong. extensionFormat is checked on path strings. The last test
 * writes crafted files to a temporary folder and requires the `file` tool's description of each to
 * contain one phrase and, optionally, to lack another.
 */
#include "gamefiles/file_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/byte_writer.h"
#include "support/bze_writer.h"
#include "support/pe_writer.h"
#include "support/tools.h"

namespace tovrin {
namespace {

using tn::test::ByteWriter;
using Bytes = std::vector<std::uint8_t>;
using namespace std::string_view_literals;

// Copies the characters only, with no terminating zero.
Bytes text(std::string_view s) {
    return {s.begin(), s.end()};
}
// Appends zero bytes up to size, or cuts the text if it is longer. For example, padded("MSCF", 40)
// is 4 letters and 36 zeros.
Bytes padded(std::string_view head, std::size_t size) {
    Bytes b = text(head);
    b.resize(size, 0);
    return b;
}
// realSize also cuts: bmp(5, 5) keeps "BM" and only three of the four size bytes.
Bytes bmp(std::uint32_t storedSize, std::size_t realSize) {
    ByteWriter w;
    w.text("BM").u32(storedSize);
    w.bytes.resize(realSize, 0);
    return w.bytes;
}
// One entry of 100 bytes, each 7, written in the requested form.
Bytes bze(tn::test::BzeForm form) {
    tn::test::BzeWriter w;
    w.form = form;
    w.add(3, Bytes(100, 7));
    return w.write();
}

struct FormatCase {
    const char* name;
    Bytes bytes;
    std::string format;  // empty: no content format
};

TEST(FileFormat, ContentTable) {
    // The PE signature is present but its header runs past the end, so the table expects the plain
    // MZ answer.
    Bytes pePastEnd = tn::test::PeImage{.lfanew = 0x100}.write();
    pePastEnd.resize(0x100 + 23);  // one byte short of the COFF flags
    Bytes bzeNoCount = bze(tn::test::BzeForm::OrlCompressed);
    bzeNoCount[4] = 0;  // section count 0 with a fixed checksum
    tn::test::fixBzeChecksum(bzeNoCount);
    // Unlike bzeNoCount, the flipped bit is left unfixed, so only the checksum disagrees.
    Bytes bzeBadSum = bze(tn::test::BzeForm::RkPlain);
    bzeBadSum[0x7fc] ^= 1;
    Bytes ftypContainer = bze(tn::test::BzeForm::RkPlain);
    // The table expects "mp4", so the ftyp test at offset 4 takes precedence over the container
    // checks.
    std::copy_n("ftyp", 4, ftypContainer.begin() + 4);  // budget word spells "ftyp"
    tn::test::fixBzeChecksum(ftypContainer);

    const FormatCase cases[] = {
        {"empty", {}, ""},
        {"one byte", text("M"), ""},
        {"MZ alone", text("MZ"), "exe-mz"},
        {"63-byte MZ", tn::test::mzProgram(63), "exe-mz"},
        {"64-byte MZ without PE", tn::test::mzProgram(64), "exe-mz"},
        {"PE executable", tn::test::PeImage{}.write(), "exe-pe"},
        {"PE library", tn::test::PeImage{.dll = true}.write(), "dll-pe"},
        {"PE header far out", tn::test::PeImage{.dll = true, .lfanew = 70000}.write(), "dll-pe"},
        {"PE header past the end", pePastEnd, "exe-mz"},
        {"bitmap", bmp(54, 54), "bmp"},
        {"bitmap with a wrong size", bmp(55, 54), ""},
        {"BM of 5 bytes", bmp(5, 5), ""},
        {"three bytes", text("RIF"), ""},
        {"wave", padded("RIFF\0\0\0\0WAVE"sv, 12), "wav"},
        {"11-byte RIFF", padded("RIFF\0\0\0\0WAV"sv, 11), ""},
        {"avi", padded("RIFF\0\0\0\0AVI "sv, 40), "avi"},
        {"mp4",
         padded("\0\0\0\x18"
                "ftypisom"sv,
                24),
         "mp4"},
        {"cabinet", padded("MSCF", 40), "cab"},
        {"installer cabinet", padded("ISc(", 40), "cab-is"},
        {"pdf", text("%PDF-1.4\n"), "pdf"},
        {"truetype", padded("\0\1\0\0"sv, 20), "ttf"},
        {"mac truetype", padded("true", 20), "ttf"},
        {"opentype", padded("OTTO", 20), "ttf"},
        {"first game container", bze(tn::test::BzeForm::OrlCompressed), "bze"},
        {"second game container", bze(tn::test::BzeForm::RkPlain), "bze"},
        {"compressed second game container", bze(tn::test::BzeForm::RkCompressed), "bze"},
        {"container with count 0", bzeNoCount, ""},
        {"container with a bad checksum", bzeBadSum, ""},
        {"container whose budget spells ftyp", ftypContainer, "mp4"},
        {"text", text("hello world\n"), ""},
    };
    // The case name is streamed with each failure so the failing row can be found.
    for (const auto& c : cases)
        EXPECT_EQ(contentFormat(c.bytes), c.format) << c.name;
}

TEST(FileFormat, ExtensionRule) {
    // The extension is lower-cased (MUSIC.XA gives xa) and only the last one counts. A name made
    // only of an extension, or a dot in a folder name, gives unknown.
    const std::pair<const char*, const char*> cases[] = {
        {"MUSIC.XA", "xa"},  {"a/b/l01a.Bze", "bze"}, {"x.bze.txt", "unknown"},
        {".bze", "unknown"}, {"noext", "unknown"},    {"dir.xa/file", "unknown"},
    };
    for (const auto& [name, format] : cases)
        EXPECT_EQ(extensionFormat(name), format) << name;
}

// Our names for crafted headers agree with what `file` says of them.
TEST(FileFormat, AgreesWithFileTool) {
    tn::test::requireTool("file");
    tn::test::TempDir dir;
    struct Crafted {
        const char* name;
        Bytes bytes;
        const char* ours;
        const char* fileSays;    // text that `file` prints for it
        const char* fileDenies;  // text that `file` must not print (or "")
    };
    ByteWriter bitmap;
    // A 2×2, 24-bit header of 30 written bytes, padded to 62 so the stored size matches the
    // length, as the ContentTable bitmap cases require.
    bitmap.text("BM").u32(62).u32(0).u32(0).u32(40).i32(2).i32(2).u16(1).u16(24);
    bitmap.bytes.resize(62, 0);
    ByteWriter wave;
    // The RIFF size of 36 covers "WAVE", the 8+16-byte mono 8000 Hz fmt chunk and the 8-byte empty
    // data header, for 44 bytes in all.
    wave.text("RIFF").u32(36).text("WAVEfmt ").u32(16).u16(1).u16(1).u32(8000).u32(16000).u16(2).u16(16);
    wave.text("data").u32(0);
    // The denied phrases check that `file` agrees on which kind it is: a plain executable must not
    // be called a DLL, and a DOS program must not be called PE32. The avi's RIFF size 0x64 plus
    // its 8-byte header gives the 108-byte length.
    const Crafted crafted[] = {
        {"prog.exe", tn::test::PeImage{}.write(), "exe-pe", "PE32 executable", "(DLL)"},
        {"lib.dll", tn::test::PeImage{.dll = true}.write(), "dll-pe", "PE32 executable (DLL)", ""},
        {"far.dll", tn::test::PeImage{.dll = true, .lfanew = 0x1000}.write(), "dll-pe", "(DLL)", ""},
        {"dos.exe", tn::test::mzProgram(100), "exe-mz", "MS-DOS executable", "PE32"},
        {"pic.bmp", bitmap.bytes, "bmp", "PC bitmap", ""},
        {"sound.wav", wave.bytes, "wav", "WAVE audio", ""},
        {"movie.avi",
         padded("RIFF\x64\0\0\0"
                "AVI LIST"sv,
                108),
         "avi", "AVI", ""},
        {"doc.pdf", text("%PDF-1.4\n%%EOF\n"), "pdf", "PDF document", ""},
    };
    for (const auto& c : crafted) {
        const auto path = dir / c.name;
        tn::test::writeBytes(path, c.bytes);
        EXPECT_EQ(contentFormat(c.bytes), c.ours) << c.name;
        // -b leaves the file name out, so only the description is searched.
        const auto said = tn::test::runCommand("file -b " + tn::test::shellQuote(path.string()));
        ASSERT_EQ(said.exitCode, 0);
        EXPECT_NE(said.out.find(c.fileSays), std::string::npos) << c.name << ": " << said.out;
        // An empty fileDenies means nothing is ruled out.
        if (*c.fileDenies) {
            EXPECT_EQ(said.out.find(c.fileDenies), std::string::npos) << c.name << ": " << said.out;
        }
    }
}

}  // namespace
}  // namespace tovrin
