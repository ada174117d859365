/*
 * Tests scanGameFolder, which walks a folder into a FolderInventory with one entry per regular
 * file, sorted by relative path. Each entry holds the size, SHA-256, MD5 for PE images, a format
 * found by magic or by extension, and for level containers the parsed sections with their
 * level-script results. The inventory also names the game and executable, from a digest table or
 * else from the first container. Helpers build trees of random files, PE images and BzeWriter
 * containers, and toolDigests collects sha256sum/md5sum output for comparison. Later tests cover
 * links, oversized and unreadable files, identical JSON for any worker count or whole-file budget,
 * and a walk failure that throws.
 */
#include "gamefiles/inventory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/bze.h"
#include "gamefiles/digest.h"
#include "gamefiles/inventory_json.h"
#include "support/bze_writer.h"
#include "support/deep_tree.h"
#include "support/level_script_writer.h"
#include "support/pe_writer.h"
#include "support/tools.h"
#include "support/unprivileged.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using tn::test::BzeForm;
using tn::test::BzeWriter;
using tn::test::TempDir;
using tn::test::writeBytes;

// SHA-256 of zero bytes, as HexDigestOfKnownInputs asserts.
constexpr const char* kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Linear search by relative path; returns nullptr when no entry has that path.
const InventoryEntry* find(const FolderInventory& inv, std::string_view path) {
    for (const auto& e : inv.entries)
        if (e.path == path)
            return &e;
    return nullptr;
}

// Fills n bytes with the low eight bits of successive generator outputs.
Bytes randomBytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& c : b)
        c = static_cast<std::uint8_t>(rng());
    return b;
}

// "<digest>  <name>" lines of sha256sum / md5sum, keyed by relative path.
std::map<std::string, std::string> toolDigests(const char* tool, const fs::path& root) {
    // Files are found from inside root, so each listed name starts with "./"; -print0 and sort -z
    // keep names with spaces intact.
    const auto r = tn::test::runCommand("cd " + tn::test::shellQuote(root.string()) +
                                        " && find . -type f -print0 | sort -z | xargs -0 " + tool);
    EXPECT_EQ(r.exitCode, 0);
    std::map<std::string, std::string> out;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        // A line such as "<digest>  ./fixed/f00.bin" is split at the gap, giving the key
        // "fixed/f00.bin"; lines without the gap are skipped.
        const auto gap = line.find("  ./");
        if (gap == std::string::npos)
            continue;
        out[line.substr(gap + 4)] = line.substr(0, gap);
    }
    return out;
}

// A container whose sections hold the given contents (ids in order).
Bytes container(BzeForm form, std::vector<std::pair<std::int32_t, Bytes>> sections) {
    BzeWriter w;
    w.form = form;
    // A fixed budget of 4321: containers of the second game report it, while the first game's
    // containers report 0.
    w.rkBudget = 4321;
    for (auto& [id, content] : sections)
        w.add(id, std::move(content));
    return w.write();
}

// Breaks the LZSS stream of section i of a compressed container (reserved
// header bits set), leaving the container itself valid.
void breakSection(Bytes& file, std::size_t i) {
    const tn::BzeFile parsed = tn::parseBze(Bytes(file));
    // Setting reserved LZSS header bits at the section's first byte breaks only that section's
    // decode.
    file.at(parsed.sections.at(i).offset) = 0xf8;
}

// Random trees: every digest equals sha256sum's and md5sum's, also for files
// that cross the streaming chunk and PE headers that straddle a chunk end.
TEST(Inventory, DigestsMatchCoreutils) {
    tn::test::requireTool("sha256sum");
    tn::test::requireTool("md5sum");
    std::mt19937 rng(20261213);
    TempDir dir;
    // One MiB, the streaming chunk; the sizes sit on either side of 64, 2048, one chunk and one
    // chunk plus 2048 bytes.
    const std::size_t chunk = std::size_t{1} << 20;
    const std::size_t sizes[] = {0,    1,    2,     63,           64,           2047,
                                 2048, 2049, chunk, 2048 + chunk, 2049 + chunk, 3 * chunk + 5};
    std::map<std::string, const char*> peFormats;
    int n = 0;
    for (std::size_t size : sizes)
        writeBytes(dir / fmt::format("fixed/f{:02}.bin", n++), randomBytes(rng, size));
    for (int i = 0; i < 30; ++i) {
        const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 200000)(rng);
        writeBytes(dir / fmt::format("r{}/s{}/file{}.dat", i % 3, i % 5, i), randomBytes(rng, size));
    }
    const struct {
        const char* name;
        tn::test::PeImage pe;
    } images[] = {
        {"pe/plain.exe", {.dll = false, .lfanew = 0x80, .size = 5000, .fill = 0x90}},
        {"pe/lib.dll", {.dll = true, .lfanew = 0x80, .size = 300, .fill = 0x11}},
        {"pe/head-edge.dll", {.dll = true, .lfanew = 2040, .size = 9000, .fill = 0x22}},
        {"pe/chunk-edge.exe",
         {.dll = false, .lfanew = 2048 + (1u << 20) - 10, .size = 2 * chunk, .fill = 0x33}},
        {"pe/chunk-edge.dll",
         {.dll = true, .lfanew = 2048 + (1u << 20) - 23, .size = 2 * chunk, .fill = 0x44}},
    };
    for (const auto& img : images) {
        writeBytes(dir / img.name, img.pe.write());
        peFormats[img.name] = img.pe.dll ? "dll-pe" : "exe-pe";
    }
    // The image is sized for a PE header at 4000 plus 24 bytes, then cut by one byte, so the
    // header is incomplete and the file is only an "exe-mz".
    Bytes cut = tn::test::PeImage{.lfanew = 4000, .size = 4000 + 24}.write();
    cut.resize(4000 + 23);
    writeBytes(dir / "pe/cut.exe", cut);

    const FolderInventory inv = scanGameFolder(dir.path());
    const auto sha = toolDigests("sha256sum", dir.path());
    const auto md5 = toolDigests("md5sum", dir.path());
    // One entry per file that find lists: nothing is missed and nothing is added.
    ASSERT_EQ(inv.entries.size(), sha.size());
    for (const auto& e : inv.entries) {
        SCOPED_TRACE(e.path);
        EXPECT_EQ(e.error, "");
        EXPECT_EQ(e.sha256, sha.at(e.path));
        EXPECT_EQ(e.size, fs::file_size(dir / e.path));
        if (auto it = peFormats.find(e.path); it != peFormats.end()) {
            EXPECT_EQ(e.format, it->second);
            EXPECT_TRUE(e.byMagic);
            EXPECT_EQ(e.md5, md5.at(e.path));
        } else {
            // Files that are not PE images get no MD5.
            EXPECT_EQ(e.md5, "");
        }
    }
    EXPECT_EQ(find(inv, "pe/cut.exe")->format, "exe-mz");
    // Sorted by path, byte order.
    for (std::size_t i = 1; i < inv.entries.size(); ++i)
        EXPECT_LT(inv.entries[i - 1].path, inv.entries[i].path);
}

TEST(Inventory, HexDigestOfKnownInputs) {
    const std::string abc = "abc";
    const auto* p = reinterpret_cast<const std::uint8_t*>(abc.data());
    // Standard digests of "abc", plus the digest of zero bytes.
    EXPECT_EQ(hexDigest(EVP_sha256(), p, 3),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexDigest(EVP_md5(), p, 3), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hexDigest(EVP_sha256(), p, 0), kEmptySha256);
}

TEST(Inventory, SingleFileCases) {
    TempDir dir;
    writeBytes(dir / "empty", {});
    writeBytes(dir / "music/track01.XA", Bytes(100, 0x5a));
    Bytes badSum = container(BzeForm::OrlCompressed, {{3, Bytes(10, 1)}});
    // Flipping one bit at 0x7fc, inside the 2048-byte header, breaks the header checksum while
    // keeping the file's length.
    badSum[0x7fc] ^= 1;
    writeBytes(dir / "Datas/bze/L01A.BZE", badSum);
    // Only 100 bytes, shorter than the 2048-byte header.
    writeBytes(dir / "Datas/bze/short.bze", Bytes(100, 0));
    // An MZ program without a PE header: format "exe-mz" and no MD5.
    writeBytes(dir / "setup.exe", tn::test::mzProgram(63));

    const FolderInventory inv = scanGameFolder(dir.path());
    ASSERT_EQ(inv.entries.size(), 5u);
    // root is stored as an absolute path.
    EXPECT_EQ(inv.root, fs::absolute(dir.path()));

    const auto* empty = find(inv, "empty");
    EXPECT_EQ(empty->sha256, kEmptySha256);
    // An empty file has no magic, so it is "unknown" with byMagic false.
    EXPECT_EQ(empty->format, "unknown");
    EXPECT_FALSE(empty->byMagic);

    // The format comes from the extension, lowercased from "XA".
    EXPECT_EQ(find(inv, "music/track01.XA")->format, "xa");

    const auto* bad = find(inv, "Datas/bze/L01A.BZE");
    EXPECT_EQ(bad->format, "bze");
    EXPECT_FALSE(bad->byMagic);
    // A header that fails its checksum keeps the format from the ".BZE" extension but gives no
    // parsed container.
    EXPECT_FALSE(bad->hasBze);
    EXPECT_EQ(bad->size, badSum.size());
    EXPECT_EQ(bad->error.rfind("bze: header checksum", 0), 0u) << bad->error;

    EXPECT_EQ(find(inv, "Datas/bze/short.bze")->error, "bze: file is 100 bytes, header needs 2048");

    const auto* mz = find(inv, "setup.exe");
    EXPECT_EQ(mz->format, "exe-mz");
    EXPECT_EQ(mz->md5, "");
    // No known executable and no parsed container, so the game stays unknown.
    EXPECT_FALSE(inv.known);
}

TEST(Inventory, ContainersAndSections) {
    TempDir dir;
    Bytes orl = container(BzeForm::OrlCompressed, {{3, Bytes(500, 3)}, {4, Bytes(70, 4)}, {9, Bytes(5, 9)}});
    // Sections 1 and 2 are broken; section 0 still decodes.
    breakSection(orl, 1);
    breakSection(orl, 2);
    writeBytes(dir / "Datas/bze/L01A.bze", orl);
    // No ".bze" name: found by content.
    writeBytes(dir / "Datas/bze/level.dat", container(BzeForm::RkPlain, {{-5, Bytes(3000, 1)}, {1, {'.'}}}));
    writeBytes(dir / "Datas/bze/L02.bze", container(BzeForm::RkCompressed, {{1, {',', 0x41}}}));

    const FolderInventory inv = scanGameFolder(dir.path());
    ASSERT_EQ(inv.entries.size(), 3u);

    const auto* a = find(inv, "Datas/bze/L01A.bze");
    EXPECT_TRUE(a->hasBze);
    EXPECT_TRUE(a->byMagic);
    EXPECT_EQ(a->bzeVariant, 0);
    // The first game's header reports a budget of 0 even though the writer set 4321.
    EXPECT_EQ(a->rkBudget, 0u);
    EXPECT_EQ(a->error, "");
    ASSERT_EQ(a->sections.size(), 3u);
    EXPECT_EQ(a->sections[0].id, 3);
    EXPECT_EQ(a->sections[0].compression, 1);
    EXPECT_EQ(a->sections[0].decodedSize, 500u);
    // The first section starts at 0x800, right after the header, and section sizes on disk are
    // multiples of 0x800.
    EXPECT_EQ(a->sections[0].offset, 0x800u);
    EXPECT_EQ(a->sections[0].fileSize % 0x800, 0u);
    EXPECT_EQ(a->sections[0].error, "");
    EXPECT_EQ(a->sections[1].error, "lzss: reserved header bits set (0xf8)");
    // A section that fails to decode reports decodedSize 0.
    EXPECT_EQ(a->sections[1].decodedSize, 0u);
    EXPECT_EQ(a->sections[2].error, "lzss: reserved header bits set (0xf8)");

    // The first game's scripts are parsed in dialect 0.
    tn::test::LevelScriptWriter good;
    // A well-formed script in the first game's dialect, which the scan counts as four items.
    good.leadingChunk(0).end().command('K').command(',').terminator();
    tn::test::LevelScriptWriter bad;
    bad.chunk(0xfe).end().terminator();
    writeBytes(dir / "Datas/bze/L03.bze",
               container(BzeForm::OrlCompressed, {{1, good.bytes}, {2, Bytes(9, 0)}}));
    writeBytes(dir / "Datas/bze/L04.bze", container(BzeForm::OrlCompressed, {{1, bad.bytes}}));
    const FolderInventory scripts = scanGameFolder(dir.path());
    const auto* g = find(scripts, "Datas/bze/L03.bze");
    EXPECT_TRUE(g->sections.at(0).hasLevelScript) << g->sections[0].levelScriptError;
    EXPECT_EQ(g->sections[0].levelScriptItems, 4u);
    EXPECT_EQ(g->sections[0].decodedSize, good.bytes.size());
    EXPECT_FALSE(g->sections.at(1).hasLevelScript);  // only section 1 holds a script
    const auto* f = find(scripts, "Datas/bze/L04.bze");
    EXPECT_FALSE(f->sections.at(0).hasLevelScript);
    EXPECT_EQ(f->sections[0].levelScriptError.rfind("levelscript: unknown chunk type 0xfe", 0), 0u)
        << f->sections[0].levelScriptError;
    // A script error leaves the section's decode error empty: the two are kept apart.
    EXPECT_EQ(f->sections[0].error, "");

    const auto* b = find(inv, "Datas/bze/level.dat");
    EXPECT_EQ(b->format, "bze");
    EXPECT_TRUE(b->byMagic);
    EXPECT_EQ(b->bzeVariant, 1);
    EXPECT_EQ(b->rkBudget, 4321u);
    ASSERT_EQ(b->sections.size(), 2u);
    EXPECT_EQ(b->sections[0].id, -5);
    EXPECT_EQ(b->sections[0].compression, 0);
    EXPECT_EQ(b->sections[0].actualSize, 3000);
    EXPECT_EQ(b->sections[0].decodedSize, 3000u);
    EXPECT_FALSE(b->sections[0].hasLevelScript);
    EXPECT_EQ(b->sections[0].levelScriptError, "");
    // The second game's script dialect accepts only a lone terminator.
    EXPECT_TRUE(b->sections[1].hasLevelScript) << b->sections[1].levelScriptError;
    EXPECT_EQ(b->sections[1].levelScriptItems, 1u);

    const auto* c = find(inv, "Datas/bze/L02.bze");
    EXPECT_EQ(c->bzeVariant, 1);
    EXPECT_EQ(c->sections.at(0).compression, 1);
    EXPECT_FALSE(c->sections[0].hasLevelScript);
    // The message gives the chunk type and its offset within the section.
    EXPECT_EQ(c->sections[0].levelScriptError, "levelscript: unknown chunk type 0x41 at offset 0x1");

    // No known executable: the first container in path order names the game.
    EXPECT_TRUE(inv.known);
    EXPECT_EQ(inv.game, 0);  // "Datas/bze/L01A.bze" sorts first
    EXPECT_EQ(inv.exe, "");
    EXPECT_EQ(inv.exeVersion, "");
}

TEST(Inventory, ReleaseIdentification) {
    TempDir dir;
    // Two PE images that differ only in fill give different MD5s.
    const Bytes exe1 = tn::test::PeImage{.fill = 1}.write();
    const Bytes exe2 = tn::test::PeImage{.fill = 2}.write();
    const Bytes rkExe = Bytes(77, 7);  // any file can carry the second game's digest
    writeBytes(dir / "a/orl.exe", exe1);
    writeBytes(dir / "b/orl.exe", exe2);
    writeBytes(dir / "rk.bin", rkExe);
    writeBytes(dir / "Datas/bze/L1.bze", container(BzeForm::RkPlain, {{3, Bytes(4, 0)}}));
    const std::string md5a = hexDigest(EVP_md5(), exe1.data(), exe1.size());
    const std::string md5b = hexDigest(EVP_md5(), exe2.data(), exe2.size());
    const std::string shaRk = hexDigest(EVP_sha256(), rkExe.data(), rkExe.size());

    // The built-in table knows none of these files: the container names the game.
    EXPECT_EQ(knownReleaseDigests().size(), 3u);
    FolderInventory inv = scanGameFolder(dir.path());
    EXPECT_TRUE(inv.known);
    EXPECT_EQ(inv.game, 1);
    EXPECT_EQ(inv.exe, "");

    // A table passed as the second argument is used in place of the built-in one.
    const KnownDigest orlOnly[] = {{DigestKind::Md5, md5a, 0, "Orl 1.0"},
                                   {DigestKind::Md5, md5b, 0, "Orl 1.6"}};
    inv = scanGameFolder(dir.path(), orlOnly);
    EXPECT_TRUE(inv.known);
    EXPECT_EQ(inv.game, 0);
    EXPECT_EQ(inv.exe, "b/orl.exe");  // the later match in path order wins
    EXPECT_EQ(inv.exeVersion, "Orl 1.6");

    // a/orl.exe and rk.bin both match; rk.bin sorts later, so it wins and sets game 1.
    const KnownDigest all[] = {{DigestKind::Md5, md5a, 0, "Orl 1.0"},
                               {DigestKind::Sha256, shaRk, 1, "RK EN ISO, unknown patch level"}};
    inv = scanGameFolder(dir.path(), all);
    EXPECT_EQ(inv.game, 1);
    EXPECT_EQ(inv.exe, "rk.bin");
    EXPECT_EQ(inv.exeVersion, "RK EN ISO, unknown patch level");

    // An MD5 never matches a non-PE file, and a digest of the wrong length never matches.
    const std::string md5Rk = hexDigest(EVP_md5(), rkExe.data(), rkExe.size());
    // MD5 entries only match PE images, and an MD5 listed as a SHA-256 has the wrong length; with
    // no match, the container decides game 1.
    const KnownDigest wrong[] = {{DigestKind::Md5, md5Rk, 0, "x"}, {DigestKind::Sha256, md5a, 0, "y"}};
    inv = scanGameFolder(dir.path(), wrong);
    EXPECT_EQ(inv.game, 1);
    EXPECT_EQ(inv.exe, "");
}

TEST(Inventory, EmptyFolder) {
    TempDir dir;
    fs::create_directories(dir / "Datas/empty");
    ASSERT_EQ(::mkfifo((dir / "Datas/pipe").c_str(), 0644), 0);  // not a regular file: never opened
    const FolderInventory inv = scanGameFolder(dir.path());
    // Neither the empty folder nor the pipe gives an entry, and with no container the game is
    // unknown.
    EXPECT_TRUE(inv.entries.empty());
    EXPECT_FALSE(inv.known);
}

// Links inside the tree are read under their own names; links out of it are
// not followed and say so; dangling links and folder links give no entry.
TEST(Inventory, SymbolicLinks) {
    TempDir outside;
    writeBytes(outside / "secret.txt", {'s'});
    fs::create_directories(outside / "dir");
    writeBytes(outside / "dir/inner.bin", {'i'});
    TempDir dir;
    writeBytes(dir / "Datas/real.bin", {'r', 'e', 'a', 'l'});
    fs::create_symlink("real.bin", dir / "Datas/alias.bin");
    fs::create_symlink(outside / "secret.txt", dir / "Datas/escape.txt");
    // The relative link climbs to dir's parent and back down by outside's name, so it relies on
    // both temporary folders sharing a parent.
    fs::create_symlink("../../" + outside.path().filename().string() + "/secret.txt",
                       dir / "Datas/relescape.txt");
    fs::create_symlink(dir / "nowhere", dir / "Datas/dangling");
    fs::create_symlink("loop", dir / "Datas/loop");
    fs::create_symlink(outside / "dir", dir / "Datas/dirlink");
    // A link to ".." is a folder link and gives no entry.
    fs::create_symlink("..", dir / "Datas/parent");

    const FolderInventory inv = scanGameFolder(dir.path());
    std::vector<std::string> paths;
    for (const auto& e : inv.entries)
        paths.push_back(e.path);
    // Sorted by path; the dangling, looping and folder links are absent.
    EXPECT_EQ(paths, (std::vector<std::string>{"Datas/alias.bin", "Datas/escape.txt", "Datas/real.bin",
                                               "Datas/relescape.txt"}));
    const auto* alias = find(inv, "Datas/alias.bin");
    EXPECT_EQ(alias->sha256, find(inv, "Datas/real.bin")->sha256);
    EXPECT_EQ(alias->error, "");
    for (const char* p : {"Datas/escape.txt", "Datas/relescape.txt"}) {
        const auto* e = find(inv, p);
        // Outside links give the fixed kOutsideLinkError, no digest and size 0.
        EXPECT_EQ(e->error, kOutsideLinkError) << p;
        EXPECT_EQ(e->sha256, "") << p;
        EXPECT_EQ(e->size, 0u) << p;
    }
}

// A level container cannot be larger than 4 GiB (its offsets are 32-bit): a
// larger file of that kind is an entry error from its size alone, never an
// allocation of its size. The file is sparse: nothing of it is written.
TEST(Inventory, OversizedContainerIsAnEntryError) {
    TempDir dir;
    const fs::path huge = dir / "Datas/bze/HUGE.BZE";
    fs::create_directories(huge.parent_path());
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // 2^32 + 1 bytes, one past 4 GiB, set by truncation so that no data is written.
        ASSERT_EQ(::ftruncate(fd, (off_t{1} << 32) + 1), 0);
        ::close(fd);
    }
    writeBytes(dir / "Datas/small.bin", {'s'});
    const FolderInventory inv = scanGameFolder(dir.path());
    ASSERT_EQ(inv.entries.size(), 2u);
    const InventoryEntry* e = find(inv, "Datas/bze/HUGE.BZE");
    ASSERT_NE(e, nullptr);
    // The error is "too large " followed by the path; nothing is read, so size and digest stay
    // empty.
    EXPECT_EQ(e->error, "too large " + huge.native());
    EXPECT_EQ(e->size, 0u);
    EXPECT_EQ(e->sha256, "");
    EXPECT_FALSE(e->hasBze);
    EXPECT_EQ(find(inv, "Datas/small.bin")->error, "");
}

// Fixture folders for the worker comparison below, one per case.
void manySizes(const fs::path& dir) {
    std::mt19937 rng(7);
    const std::size_t chunk = std::size_t{1} << 20;
    // Eight edge sizes, 150 random files and three executables: 161 entries, the count asserted
    // below.
    const std::size_t sizes[] = {0, 1, 2047, 2048, 2049, chunk - 1, chunk + 2048, 2 * chunk + 7};
    int n = 0;
    for (std::size_t size : sizes)
        writeBytes(dir / fmt::format("edge/f{}.bin", n++), randomBytes(rng, size));
    for (int i = 0; i < 150; ++i) {
        const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 70000)(rng);
        writeBytes(dir / fmt::format("Datas/d{}/s{}/file{:03}.tim", i % 4, i % 7, i), randomBytes(rng, size));
    }
    writeBytes(dir / "GAME.EXE", tn::test::PeImage{.size = 300000, .fill = 5}.write());
    writeBytes(dir / "lib/x.dll", tn::test::PeImage{.dll = true, .size = 9000, .fill = 6}.write());
    writeBytes(dir / "setup.exe", tn::test::mzProgram(63));
}

void containers(const fs::path& dir) {
    tn::test::LevelScriptWriter good;
    good.leadingChunk(0).end().command('K').command(',').terminator();
    for (int i = 0; i < 12; ++i) {
        Bytes orl = container(
            BzeForm::OrlCompressed,
            {{1, good.bytes}, {3, Bytes(2000 + 100 * static_cast<std::size_t>(i), 3)}, {4, Bytes(70, 4)}});
        // Containers 0, 3, 6 and 9 get a broken section 1; twelve pairs plus BAD.BZE and short.bze
        // make 26 files.
        if (i % 3 == 0)
            breakSection(orl, 1);
        writeBytes(dir / fmt::format("Datas/bze/L{:02}A.bze", i), orl);
        writeBytes(dir / fmt::format("Datas/bze/rk{:02}.dat", i),
                   container(BzeForm::RkPlain, {{-5, Bytes(3000, 1)}, {1, {'.'}}}));
    }
    Bytes badSum = container(BzeForm::OrlCompressed, {{3, Bytes(10, 1)}});
    badSum[0x7fc] ^= 1;
    writeBytes(dir / "Datas/bze/BAD.BZE", badSum);
    writeBytes(dir / "Datas/bze/short.bze", Bytes(100, 0));
}

// Five entries: real.bin, alias.bin, escape.txt, HUGE.BZE and L01.bze; the dangling link, the loop
// and the pipe give none.
void failuresAndLinks(const fs::path& dir) {
    writeBytes(dir / "Datas/real.bin", Bytes(5000, 'r'));
    fs::create_symlink("real.bin", dir / "Datas/alias.bin");
    fs::create_symlink("/bin/sh", dir / "Datas/escape.txt");  // a regular file outside the folder
    fs::create_symlink(dir / "nowhere", dir / "Datas/dangling");
    fs::create_symlink("loop", dir / "Datas/loop");
    ASSERT_EQ(::mkfifo((dir / "Datas/pipe").c_str(), 0644), 0);
    const fs::path huge = dir / "Datas/bze/HUGE.BZE";
    fs::create_directories(huge.parent_path());
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, (off_t{1} << 32) + 1), 0);
    ::close(fd);
    writeBytes(dir / "Datas/bze/L01.bze", container(BzeForm::RkCompressed, {{1, {',', 0x41}}}));
}

void oneFile(const fs::path& dir) {
    writeBytes(dir / "only.bin", Bytes(3, 1));
}

void emptyFolder(const fs::path& dir) {
    fs::create_directories(dir / "Datas/empty");
}

// Reading and digesting on several threads changes nothing in the document:
// each folder's document equals the one a single worker makes, for several
// worker counts, and also when the whole-file budget lets only one container
// be held at a time.
TEST(Inventory, WorkersGiveTheSameDocument) {
    const struct {
        const char* name;
        void (*make)(const fs::path&);
        // The fileCount expected in the single-worker document.
        std::size_t files;
    } cases[] = {
        {"many sizes", manySizes, 161},
        {"containers", containers, 26},
        {"failures and links", failuresAndLinks, 5},
        {"one file", oneFile, 1},
        {"empty folder", emptyFolder, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir.path());
        // The single-worker document is the reference every other run must equal.
        const std::string single = writeInventoryJson(scanGameFolder(dir.path(), {}, {.workers = 1}));
        EXPECT_NE(single.find(fmt::format("\"fileCount\":{},", c.files)), std::string::npos) << single;
        for (const ScanOptions options :
             {ScanOptions{.workers = 2}, ScanOptions{.workers = 3}, ScanOptions{.workers = 8},
              ScanOptions{.workers = 4, .wholeFileBytes = 1}, ScanOptions{}}) {
            SCOPED_TRACE(fmt::format("{} workers, {} bytes held", options.workers, options.wholeFileBytes));
            EXPECT_EQ(writeInventoryJson(scanGameFolder(dir.path(), {}, options)), single);
        }
    }
}

// The same with a file that cannot be opened (a user without the right to
// read it): its entry has its error, the others are read, on any worker count.
TEST(Inventory, WorkersGiveTheSameDocumentWithAnUnreadableFile) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    for (int i = 0; i < 20; ++i)
        writeBytes(dir / fmt::format("Datas/f{:02}.bin", i), Bytes(3000 * static_cast<std::size_t>(i), 9));
    const fs::path locked = dir / "Datas/f07.bin";
    fs::permissions(locked, fs::perms::none);
    const std::string seen = tn::test::runUnprivileged([&] {
        const FolderInventory one = scanGameFolder(dir.path(), {}, {.workers = 1});
        const FolderInventory four = scanGameFolder(dir.path(), {}, {.workers = 4});
        // Entries sort as f00 to f19, so index 7 is the locked file and index 8 shows that the
        // next file was still read.
        return fmt::format("{}|{}|{}", one.entries.at(7).error, one.entries.at(8).size,
                           writeInventoryJson(one) == writeInventoryJson(four));
    });
    EXPECT_EQ(seen, "cannot open " + locked.string() + "|24000|true");
}

// A tree deeper than the system's path limit cannot be walked: the scan fails
// as a whole with a file-system error.
TEST(Inventory, WalkFailureRaises) {
    TempDir dir;
    const fs::path deep = dir / "g";
    tn::test::makeDeepTree(deep);
    // The scan throws fs::filesystem_error instead of recording an entry error.
    EXPECT_THROW(scanGameFolder(deep), fs::filesystem_error);
    // Removed with the helper that built the tree.
    tn::test::removeDeepTree(deep);
}

}  // namespace
}  // namespace tovrin
