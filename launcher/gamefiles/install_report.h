#pragma once
// The launcher's verdict on one folder that should hold an original game: which
// game and release, how many files and level containers, how many failed to
// read or decode, and how its data folder "Datas" is really spelled.
#include <cstdint>
#include <filesystem>
#include <string>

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

// Six lines of plain text for the user, each ending with a line feed.
std::string formatInstallReport(const InstallReport& report);

}  // namespace tovrin
