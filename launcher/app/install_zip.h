#pragma once
// "Install from .zip…": unpacks a mod archive with the system's unzip (or
// bsdtar) into the staging folder ".install" of the mods folder, checks what
// came out, and moves the mod's folder into the mods folder under its id.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <filesystem>

namespace tovrin {

class Launcher;

// How long the archiver may take before it is killed and nothing installed.
constexpr int kUnpackTimeoutMs = 120000;
// Largest file the archiver may write (a larger one ends it: nothing is
// installed).
constexpr long long kMaxUnpackedFileBytes = 1LL << 30;
// Largest total an archive may unpack to, and most entries (files and
// folders) it may create: a mod of every texture, model, sound and music
// track of both games stays far below both, while a hostile archive of many
// large or many tiny files would otherwise fill the disk or its inodes.
constexpr std::uint64_t kMaxUnpackedTotalBytes = 4ULL << 30;
constexpr std::uint64_t kMaxUnpackedEntries = 20000;

// The bounds of one install; the tests make them small.
struct UnpackLimits {
    int timeoutMs = kUnpackTimeoutMs;
    std::uint64_t maxTotalBytes = kMaxUnpackedTotalBytes;
    std::uint64_t maxEntries = kMaxUnpackedEntries;
};

// The first regular executable file `name` in the absolute entries of
// `pathVariable`; empty when there is none.
QString findProgramOnPath(const QByteArray& pathVariable, const QString& name);

// The whole installation of `archive` into `modsRoot`, archivers looked up
// in `pathVariable`; returns the status message. Never throws for file-system
// failures. The archiver's own listing is read first and refused when it
// exceeds `limits`; while it unpacks, the staging folder is measured
// (listings can lie) and the archiver stopped once it exceeds them.
QString installArchive(const QString& archive, const std::filesystem::path& modsRoot,
                       const QByteArray& pathVariable, const UnpackLimits& limits = {});

// Installs the archive at `archive` (as a file dialog gave it) into the mods
// folder, shows the message in the window's status bar and refreshes the
// table.
void installModZipFrom(Launcher& window, const QString& archive);

// Asks for the archive, then installModZipFrom.
void installModZip(Launcher& window);

}  // namespace tovrin
