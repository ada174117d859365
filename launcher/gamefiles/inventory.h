#pragma once
// The inventory of an original game folder: every regular file with its size,
// digests, format and, for level containers, a decode check of each section and
// of the level script, plus the game and release the folder holds.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tovrin {

struct InventorySection {
    std::int32_t id = 0;
    std::int32_t actualSize = 0;
    std::uint32_t fileSize = 0;
    std::uint32_t offset = 0;
    std::uint8_t compression = 0;  // 0 none, 1 LZSS
    std::uint64_t decodedSize = 0;
    std::string error;
    std::uint32_t levelScriptItems = 0;
    bool hasLevelScript = false;
    std::string levelScriptError;
};

struct InventoryEntry {
    std::string path;  // relative to the scanned folder, '/' separators
    std::uint64_t size = 0;
    std::string sha256;
    std::string md5;  // only for "exe-pe" and "dll-pe"
    std::string format;
    bool byMagic = false;
    std::uint8_t bzeVariant = 0;  // 0 the first game's two-word header, 1 the three-word forms
    bool hasBze = false;
    std::uint32_t rkBudget = 0;
    std::vector<InventorySection> sections;
    std::string error;
};

struct FolderInventory {
    std::filesystem::path root;
    std::uint8_t game = 0;  // 0 first game, 1 second game; meaningful when known
    bool known = false;
    std::string exe;
    std::string exeVersion;
    std::vector<InventoryEntry> entries;  // sorted by path, byte order
};

enum class DigestKind : std::uint8_t { Md5, Sha256 };

// One row of the release table: a known digest of a released executable.
struct KnownDigest {
    DigestKind kind = DigestKind::Md5;
    std::string digest;  // lower-case hexadecimal; empty matches nothing
    std::uint8_t game = 0;
    std::string label;
};

// The release table: "Orl 1.0" and "Orl 1.6" by the MD5 of the first game's
// executable, "RK EN ISO, unknown patch level" by the SHA-256 of the second
// game's. The digests are build settings (known_releases.cmake); a row whose
// digest was not given is empty and matches nothing.
std::span<const KnownDigest> knownReleaseDigests();

// How a scan spreads its work. The inventory does not depend on it: only the
// time and the memory the scan takes do.
struct ScanOptions {
    // Threads that read and digest files, the calling thread included; 0 picks
    // one per processor this thread may run on, at most kMaxScanWorkers.
    unsigned workers = 0;
    // Level containers are read whole. Several workers could otherwise hold
    // several large ones at once: together they hold at most this many bytes
    // of whole files, and a file larger than this waits until it is alone.
    std::uint64_t wholeFileBytes = std::uint64_t{256} << 20;
};

inline constexpr unsigned kMaxScanWorkers = 8;

// The worker count that ScanOptions{} gives on this thread.
unsigned defaultScanWorkers();

// Walks the folder and inventories every regular file. Problems with a single
// file are recorded in its entry. Throws std::filesystem::filesystem_error when
// the tree itself cannot be walked (a folder that cannot be opened or read).
// Symbolic links whose target lies outside the folder are not followed: they
// get an entry with an error that says so. Every file is opened below the
// folder's descriptor without following links (a link swapped in after the
// walk looked fails as "cannot open <path>") and without blocking (a FIFO is
// "cannot size <path>"). Level containers, which are read whole, larger than
// 4 GiB (their offsets are 32-bit) get the error "too large <path>" from their
// size alone.
FolderInventory scanGameFolder(const std::filesystem::path& folder);
FolderInventory scanGameFolder(const std::filesystem::path& folder, std::span<const KnownDigest> known);
// The walk runs on the calling thread; the files it finds are then read and
// digested by `options.workers` threads. Walk failures raise before any file
// is read.
FolderInventory scanGameFolder(const std::filesystem::path& folder, std::span<const KnownDigest> known,
                               const ScanOptions& options);

// Text of the error recorded for a link that leads out of the scanned folder.
inline constexpr const char* kOutsideLinkError = "symbolic link to a place outside the folder, not followed";

}  // namespace tovrin
