#pragma once
// Copying a game's "Datas" folder into the launcher's data folder, so that the
// engine can run without the disc or the install folder. The copy is staged
// beside the destination ("<dest>.partial") and swapped into place at the end,
// the previous content passing through "<dest>.old":
//
//   <dest>.partial/Datas/...   built fresh by every copy
//   <dest>.old/                the previous <dest> during the swap
//   <dest>/Datas/...           the result
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gamefiles/install_report.h"

namespace tovrin {

// Bytes copied so far, bytes in all; called after each whole file.
using CopyProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Copies report.folder / report.datasName to dest / "Datas". Returns an empty
// text on success, otherwise the reason; before the swap the destination is
// never touched. The cancel flag is read before every entry. Symbolic links
// that lead out of the game folder are not followed: they are skipped and a
// line about each is added to `notes` when given.
std::string copyGameData(const InstallReport& report, const std::filesystem::path& dest,
                         const CopyProgress& progress, const std::atomic<bool>& cancel,
                         std::vector<std::string>* notes = nullptr);

// Replaces dest by the staging folder: dest is renamed to "<dest>.old", the
// staging folder to dest, and the old folder is removed. When the last rename
// fails the old folder is put back. Returns an empty text on success, otherwise
// "cannot move <dest> into place: <reason>".
std::string moveIntoPlace(const std::filesystem::path& staging, const std::filesystem::path& dest);

// A swap that stopped between its two renames leaves "<dest>" missing and its
// previous content, the only copy, in "<dest>.old": this renames it back.
// Nothing happens when "<dest>" exists or there is no "<dest>.old". Returns an
// empty text, or "cannot move <dest> into place: <reason>" when it cannot be
// put back (then nothing may be removed).
std::string putBackInterruptedSwap(const std::filesystem::path& dest);

// Messages of copyGameData that are ours alone.
inline constexpr const char* kInstallInsideDestination = "the original install is inside the destination";
inline constexpr const char* kEmptySource = "source Datas/ directory is empty";

}  // namespace tovrin
