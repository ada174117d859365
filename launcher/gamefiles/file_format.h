#pragma once
// Format names of the files in a game folder, found from the first bytes of a
// file (its "magic") or, failing that, from its extension.
//
//   "MZ"                      exe-pe / dll-pe / exe-mz (PE signature at e_lfanew, offset 0x3c)
//   "BM" + u32 file length    bmp
//   "RIFF" ? "WAVE" / "AVI "  wav / avi
//   ? "ftyp"                  mp4
//   "MSCF" / "ISc(" / "%PDF"  cab / cab-is / pdf
//   00 01 00 00 / true / OTTO ttf
//   u32 0|1, count/budget, checksum at 0x7fc   bze (level container)
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace tovrin {

// Every content test reads at most the first 2048 bytes (the container header)
// plus, for "MZ" files, the 24 bytes of the PE header wherever it lies.
inline constexpr std::size_t kFormatHeadSize = 2048;
inline constexpr std::size_t kPeHeaderSpan = 24;
inline constexpr std::size_t kMzMinSize = 64;
inline constexpr std::size_t kMzLfanewOffset = 0x3c;

// What the content tests look at: the first min(size, 2048) bytes, the file's
// length and, when the PE rule applies, the bytes at e_lfanew (24 of them when
// the file holds them all, fewer or none otherwise).
struct FileSample {
    std::span<const std::uint8_t> head;
    std::uint64_t size = 0;
    std::span<const std::uint8_t> peHeader;
};

// The PE header offset e_lfanew of a file that starts with "MZ" and holds at
// least 64 bytes; nullopt for every other file.
std::optional<std::uint64_t> peHeaderOffset(std::span<const std::uint8_t> head, std::uint64_t size);

// The format found from the content, or an empty text when no test matched.
std::string contentFormat(const FileSample& sample);
std::string contentFormat(std::span<const std::uint8_t> whole);

// The extension rule: ".xa" -> "xa", ".bze" -> "bze" (any letter case),
// anything else -> "unknown".
std::string extensionFormat(const std::filesystem::path& name);

// True when the extension of the name is ".bze" in any letter case.
bool hasBzeExtension(const std::filesystem::path& name);

}  // namespace tovrin
