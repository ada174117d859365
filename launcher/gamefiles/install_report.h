#pragma once
// The launcher's verdict on one folder that should hold an original game: which
// game and release, how many files and level containers, how many failed to
// read or decode, and how its data folder "Datas" is really spelled.
//
// How the game-folder and saves code (everything in gamefiles/) reports
// failures: an operation that changes files (copyGameData, moveIntoPlace,
// putBackInterruptedSwap, backupSaves, restoreBackup) returns a text that is
// empty on success and otherwise says what failed, naming the path; file-system
// errors are taken as error codes and never leave as exceptions. Reading
// operations put what they find in their result: inspectGameFolder in the
// report, scanGameFolder per file in the file's entry, listBackups as an
// empty list. The exceptions are named where they are declared: scanGameFolder
// throws std::filesystem::filesystem_error when the tree itself cannot be
// walked (inspectGameFolder turns that into one decode failure) and hexDigest
// throws "EVP_Digest failed". Running out of memory is not turned into text.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "gamefiles/inventory.h"

namespace tovrin {

struct InstallReport {
    std::filesystem::path folder;  // exactly as given
    std::uint8_t game = 0;         // 0 first game, 1 second game; meaningful when detected
    bool detected = false;
    std::string exe;         // relative path of the file that identified the release
    std::string exeVersion;  // its release label
    std::string exeSha256;
    std::uint64_t fileCount = 0;
    std::uint64_t bzeCount = 0;
    std::uint64_t decodeFailures = 0;
    std::uint64_t totalBytes = 0;
    std::string datasName;  // real spelling of the direct subfolder "Datas" (any case)
};

// Inspects the folder through the inventory scan. Reads only; never throws for
// problems in the folder: a scan that fails as a whole gives decodeFailures 1.
InstallReport inspectGameFolder(const std::filesystem::path& folder);

// The same with the release table given (tests name the digests of their
// fixture executables).
InstallReport inspectGameFolder(const std::filesystem::path& folder, std::span<const KnownDigest> known);

// Six lines of plain text for the user, each ending with a line feed.
std::string formatInstallReport(const InstallReport& report);

}  // namespace tovrin
