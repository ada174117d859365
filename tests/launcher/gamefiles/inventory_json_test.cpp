/*
 * Tests writeInventoryJson, which turns a FolderInventory into a one-line JSON manifest, and
 * jsonString/appendJsonString, which write string literals. Expected documents are compared byte
 * for byte, which pins member order, number formatting and escaping. Two tests pass output to
 * python3. The first checks how random invalid UTF-8 is encoded, using Python's decoder with an
 * error handler that maps each rejected byte to the character of the same number. The second
 * parses the document for a scanned folder and reads back member order and values.
 */
#include "gamefiles/inventory_json.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "gamefiles/digest.h"
#include "support/bze_writer.h"
#include "support/tools.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using tn::test::TempDir;

std::string lit(std::string_view s) {
    // The length is passed explicitly, so embedded NUL bytes are kept.
    return jsonString(s.data(), s.size());
}

// The summary written for an inventory with no entries: every counter is zero.
constexpr const char* kEmptySummary =
    R"("summary":{"bze":0,"bzeFailed":0,"sectionsFailed":0,"levelScriptsOk":0,"levelScriptsFailed":0})";

TEST(InventoryJson, EmptyInventory) {
    FolderInventory inv;
    inv.root = "/g";
    // With nothing set, game and exeVersion are "unknown" and exe is empty; the document ends with
    // exactly one newline.
    EXPECT_EQ(writeInventoryJson(inv),
              std::string(R"({"schema":"tovrin-manifest/1","root":"/g","game":"unknown",)"
                          R"("exe":"","exeVersion":"unknown","fileCount":0,"totalBytes":0,)") +
                  kEmptySummary + R"(,"files":[]})" + "\n");
}

TEST(InventoryJson, EveryMemberInOrder) {
    FolderInventory inv;
    inv.root = "/g";
    inv.known = true;
    inv.game = 1;
    inv.exe = "RK.EXE";
    inv.exeVersion = "RK EN ISO, unknown patch level";

    // An entry with only a path and an error still writes size, sha256 and format; formatEvidence
    // is "extension" whenever byMagic is false.
    InventoryEntry unread;
    unread.path = "a.bin";
    unread.error = "cannot open /g/a.bin";
    InventoryEntry exe;
    exe.path = "RK.EXE";
    exe.size = 10;
    exe.sha256 = "s";
    exe.md5 = "m";
    exe.format = "exe-pe";
    exe.byMagic = true;
    InventoryEntry orl;  // first game container without sections
    orl.path = "o.bze";
    orl.size = 2048;
    orl.format = "bze";
    orl.hasBze = true;
    orl.rkBudget = 99;  // not written for the first game's header
    InventoryEntry rk;
    rk.path = "r.bze";
    rk.size = 4096;
    rk.format = "bze";
    rk.byMagic = true;
    rk.hasBze = true;
    rk.bzeVariant = 1;
    rk.rkBudget = 0;
    // Each section has fileSize 2048 and decodedSize 5 unless changed afterwards.
    auto section = [](std::int32_t id, std::int32_t actualSize, std::uint32_t offset) {
        InventorySection s;
        s.id = id;
        s.actualSize = actualSize;
        s.fileSize = 2048;
        s.offset = offset;
        s.decodedSize = 5;
        return s;
    };
    // actualSize -1 is written as its unsigned 32-bit value 4294967295 (and id -2 below as
    // 4294967294); compression 1 writes "lzss", and a section with an error has no decodedSize
    // member.
    InventorySection failed1 = section(1, -1, 2048);
    failed1.compression = 1;
    failed1.decodedSize = 0;
    failed1.error = "lzss: x";
    // A section with a level script writes levelScriptItems; a section with a script error writes
    // levelScriptError instead.
    InventorySection script = section(1, 5, 4096);
    script.hasLevelScript = true;
    script.levelScriptItems = 3;
    InventorySection badScript = section(-2, 5, 6144);
    badScript.levelScriptError = "levelscript: y";
    // It differs from badScript only in its id, yet the summary counts one failed script, so the
    // id decides which script errors are counted.
    InventorySection badScript1 = badScript;
    badScript1.id = 1;
    rk.sections = {failed1, script, badScript, badScript1};
    inv.entries = {unread, exe, orl, rk};

    // Totals: fileCount 4; totalBytes 0 + 10 + 2048 + 4096 = 6154; bze 2 from the two entries with
    // hasBze; sectionsFailed 1 from failed1.
    const std::string expected =
        R"({"schema":"tovrin-manifest/1","root":"/g","game":"Rakhavel","exe":"RK.EXE",)"
        R"("exeVersion":"RK EN ISO, unknown patch level","fileCount":4,"totalBytes":6154,)"
        R"("summary":{"bze":2,"bzeFailed":0,"sectionsFailed":1,"levelScriptsOk":1,"levelScriptsFailed":1},"files":[)"
        R"({"path":"a.bin","size":0,"sha256":"","format":"","formatEvidence":"extension","error":"cannot open /g/a.bin"},)"
        R"({"path":"RK.EXE","size":10,"sha256":"s","md5":"m","format":"exe-pe","formatEvidence":"magic"},)"
        R"({"path":"o.bze","size":2048,"sha256":"","format":"bze","formatEvidence":"extension",)"
        R"("bze":{"variant":"Orlimar","sections":[]}},)"
        R"({"path":"r.bze","size":4096,"sha256":"","format":"bze","formatEvidence":"magic",)"
        R"("bze":{"variant":"Rakhavel","rkBudget":0,"sections":[)"
        R"({"id":1,"offset":2048,"actualSize":4294967295,"fileSize":2048,"compression":"lzss","error":"lzss: x"},)"
        R"({"id":1,"offset":4096,"actualSize":5,"fileSize":2048,"compression":"none","decodedSize":5,)"
        R"("levelScriptItems":3},)"
        R"({"id":4294967294,"offset":6144,"actualSize":5,"fileSize":2048,"compression":"none","decodedSize":5,)"
        R"("levelScriptError":"levelscript: y"},)"
        R"({"id":1,"offset":6144,"actualSize":5,"fileSize":2048,"compression":"none","decodedSize":5,)"
        R"("levelScriptError":"levelscript: y"}]}}]})"
        "\n";
    EXPECT_EQ(writeInventoryJson(inv), expected);
}

TEST(InventoryJson, Escaping) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"("plain")"},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"caf\xe9", R"("caf\u00e9")"},
        {"a\tb\nc", R"("a\u0009b\u000ac")"},
        {"q\"b\\", R"("q\"b\\")"},
        {std::string("\0\x7f", 2), "\"\\u0000\x7f\""},
        {"\xff\xfe", R"("\u00ff\u00fe")"},
        {"\xc0\xaf", R"("\u00c0\u00af")"},                      // overlong
        {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},            // surrogate
        {"\xe0\x9f\xbf", R"("\u00e0\u009f\u00bf")"},            // overlong three bytes
        {"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},  // past U+10FFFF
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        {"\xe2\x82", R"("\u00e2\u0082")"},  // cut short at the end
        {"\xe2\x82"
         "A",
         R"("\u00e2\u0082A")"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(lit(in), out) << out;
    std::string appended = "x";
    // appendJsonString appends to the existing text rather than replacing it.
    appendJsonString(appended, "k", 1);
    EXPECT_EQ(appended, "x\"k\"");
}

// On random byte strings our literals are valid UTF-8 JSON, and what they hold
// is what Python's strict decoder finds when each byte it rejects stands for
// the character of the same number.
TEST(InventoryJson, InvalidUtf8AgreesWithPython) {
    tn::test::requireTool("python3");
    // A fixed seed makes the 3000 cases the same on every run.
    std::mt19937 rng(7);
    // Valid UTF-8 sequences of two to four bytes used as building blocks.
    const char* pieces[] = {"\xc3\xa9",     "\xe2\x82\xac",     "\xf0\x9f\x98\x80", "\xed\x9f\xbf",
                            "\xee\x80\x80", "\xf4\x8f\xbf\xbf", "\xe0\xa0\x80",     "\xf0\x90\x80\x80"};
    TempDir dir;
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        const int parts = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int p = 0; p < parts; ++p) {
            // Each part is one of four kinds: a whole piece, a piece cut short, one byte from 0x80
            // to 0xff, or any byte.
            const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
            if (kind == 0) {
                s += pieces[rng() % std::size(pieces)];
            } else if (kind == 1) {
                std::string piece = pieces[rng() % std::size(pieces)];
                // 1 + rng() % (size - 1) keeps 1 to size - 1 bytes, so the piece is never whole
                // and never empty.
                s += piece.substr(0, 1 + rng() % (piece.size() - 1));  // cut short
            } else if (kind == 2) {
                s += static_cast<char>(0x80 + rng() % 0x80);
            } else {
                s += static_cast<char>(rng() % 0x100);
            }
        }
        const std::string literal = lit(s);
        // Input and literal are written as hex on one line, separated by a tab, so Python reads
        // the exact bytes back.
        lines += toHex(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()) + "\t" +
                 toHex(reinterpret_cast<const std::uint8_t*>(literal.data()), literal.size()) + "\n";
    }
    tn::test::writeText(dir / "cases.txt", lines);
    // The script decodes each raw input with the byte-for-character handler, parses the literal
    // with json, and prints the number of mismatches.
    tn::test::writeText(dir / "check.py", R"(
import codecs, json, sys
codecs.register_error('byte', lambda e: (chr(e.object[e.start]), e.start + 1))
bad = 0
for line in open(sys.argv[1]):
    raw, lit = (bytes.fromhex(x) for x in line.rstrip('\n').split('\t'))
    want = raw.decode('utf-8', 'byte')
    got = json.loads(lit.decode('utf-8'))
    if got != want:
        bad += 1
        print('mismatch', raw.hex(), lit, file=sys.stderr)
print(bad)
)");
    const auto r = tn::test::runCommand("python3 " + tn::test::shellQuote((dir / "check.py").string()) + " " +
                                        tn::test::shellQuote((dir / "cases.txt").string()));
    EXPECT_EQ(r.exitCode, 0);
    // Exactly "0" means every case agreed.
    EXPECT_EQ(r.out, "0\n");
}

// A scanned folder with hostile file names gives a document that Python's
// json module reads, with members in our order.
TEST(InventoryJson, ScannedFolderParsesWithPython) {
    tn::test::requireTool("python3");
    TempDir dir;
    tn::test::BzeWriter w;
    w.form = tn::test::BzeForm::RkPlain;
    // A budget of 7, read back by the script below.
    w.rkBudget = 7;
    w.add(1, {'.'}).add(2, std::vector<std::uint8_t>(10, 1));
    tn::test::writeBytes(dir / "Datas/bze/L1.bze", w.write());
    // File names with a tab, quotes and a newline, a lone Latin-1 byte, and a UTF-8 sequence.
    tn::test::writeText(dir / "name\twith \"tab\"\n.txt", "x");
    tn::test::writeText(dir / "latin\xe9.txt", "y");
    tn::test::writeText(dir / "caf\xc3\xa9.txt", "z");
    const std::string doc = writeInventoryJson(scanGameFolder(dir.path()));
    ASSERT_FALSE(doc.empty());
    EXPECT_EQ(doc.back(), '\n');
    // The only raw newline is the final one; the newline inside a file name is escaped.
    EXPECT_EQ(doc.find('\n'), doc.size() - 1);
    tn::test::writeText(dir / "doc.json", doc);
    tn::test::writeText(dir / "read.py", R"(
import json, sys
d = json.loads(open(sys.argv[1], encoding='utf-8').read(), object_pairs_hook=lambda p: p)
top = dict(d)
print(','.join(k for k, _ in d))
files = [dict(f) for f in top['files']]
print('|'.join(f['path'] for f in files))
b = dict(files[0]['bze'])
print(b['variant'], b['rkBudget'], len(b['sections']), dict(top['summary'])['bze'])
)");
    const auto r = tn::test::runCommand("python3 " + tn::test::shellQuote((dir / "read.py").string()) + " " +
                                        tn::test::shellQuote((dir / "doc.json").string()));
    ASSERT_EQ(r.exitCode, 0);
    // Paths come back in byte order, with uppercase "Datas" first; the lone byte \xe9 returns as
    // the character é encoded in UTF-8.
    EXPECT_EQ(r.out,
              "schema,root,game,exe,exeVersion,fileCount,totalBytes,summary,files\n"
              "Datas/bze/L1.bze|caf\xc3\xa9.txt|latin\xc3\xa9.txt|name\twith \"tab\"\n.txt\n"
              "Rakhavel 7 2 1\n");
}

}  // namespace
}  // namespace tovrin
