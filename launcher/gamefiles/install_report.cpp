/*
 * Builds an InstallReport for one folder by running the inventory scan and summing its entries,
 * and turns the report into six lines for the user. inspectGameFolder first checks that the folder
 * is a directory, then records how "Datas" is spelled, then scans. A path that is not a directory
 * yields a report with only folder set, and a scan that throws yields exactly one decode failure.
 */
#include "gamefiles/install_report.h"

#include <exception>

#include <fmt/format.h>

#include "data/ascii.h"
#include "gamefiles/inventory.h"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

constexpr double kBytesToMiB = 1.0 / 1048576.0;

// The last direct subfolder (or link to one) named "Datas" in any letter case.
// A listing that fails part-way ends quietly with what it found: the scan that
// follows walks the same folder and reports the failure.
std::string findDatasName(const fs::path& folder) {
    std::string found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return found;
    const fs::directory_iterator end;
    while (it != end) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().native();
        if (name.size() == 5 && tn::asciiIEquals(name, "Datas")) {
            std::error_code typeEc;
            fs::file_status st = entry.symlink_status(typeEc);
            // Links and entries of unknown cached type are read again through status, so a link to
            // a directory also counts. A later match overwrites an earlier one, so when several
            // spellings exist the last one listed wins.
            if (!typeEc && (fs::is_symlink(st) || st.type() == fs::file_type::unknown))
                st = entry.status(typeEc);
            if (!typeEc && fs::is_directory(st))
                found = name;
        }
        it.increment(ec);
        if (ec)
            break;
    }
    return found;
}

}  // namespace

InstallReport inspectGameFolder(const fs::path& folder) {
    return inspectGameFolder(folder, knownReleaseDigests());
}

InstallReport inspectGameFolder(const fs::path& folder, std::span<const KnownDigest> known) {
    InstallReport r;
    r.folder = folder;
    std::error_code ec;
    if (!fs::is_directory(fs::status(folder, ec)))
        return r;
    r.datasName = findDatasName(folder);

    FolderInventory inv;
    try {
        inv = scanGameFolder(folder, known);
    } catch (const std::exception&) {
        r.decodeFailures = 1;
        return r;
    }
    r.game = inv.game;
    r.detected = inv.known;
    r.exe = inv.exe;
    r.exeVersion = inv.exeVersion;
    r.fileCount = inv.entries.size();
    for (const InventoryEntry& e : inv.entries) {
        r.totalBytes += e.size;
        if (e.format == "bze")
            ++r.bzeCount;
        // The digest is copied from the entry whose path equals the identifying file. It stays
        // empty when no release matched by digest, because the byte-container fallback in
        // identifyRelease leaves exe empty.
        if (e.path == inv.exe)
            r.exeSha256 = e.sha256;
        // A file that failed as a whole counts once and its sections are not looked at. Otherwise
        // the break makes a file count at most once, however many of its sections failed;
        // level-script errors are not counted at all.
        if (!e.error.empty()) {
            ++r.decodeFailures;
            continue;
        }
        for (const InventorySection& s : e.sections) {
            if (!s.error.empty()) {
                ++r.decodeFailures;
                break;
            }
        }
    }
    return r;
}

std::string formatInstallReport(const InstallReport& r) {
    // detected decides first; after that any non-zero game byte names the second game.
    const char* game = !r.detected   ? "not detected"
                       : r.game != 0 ? "Lepo Hopkin & Vork: Rakhavel"
                                     : "Lepo Hopkin: Orlimar";
    std::string out = fmt::format("{}\n  game: {}\n", r.folder.native(), game);
    out += fmt::format("  executable: {} ({})\n  exe SHA-256: {}\n", r.exe.empty() ? "not found" : r.exe,
                       r.exeVersion.empty() ? "unknown version" : r.exeVersion,
                       r.exeSha256.empty() ? "-" : r.exeSha256);
    // Sizes are shown in MiB with one decimal, so 3145728 bytes prints as 3.0 MiB.
    out += fmt::format("  files: {} ({:.1f} MiB), BZE levels: {}, decode failures: {}\n", r.fileCount,
                       static_cast<double>(r.totalBytes) * kBytesToMiB, r.bzeCount, r.decodeFailures);
    out += fmt::format("  data directory: {}\n", r.datasName.empty() ? "missing Datas/" : r.datasName);
    return out;
}

}  // namespace tovrin
