#pragma once
// "Install from .zip…": unpacks a mod archive with the system's unzip (or
// bsdtar) into the staging folder ".install" of the mods folder, checks what
// came out, and moves the mod's folder into the mods folder under its id.
#include <QByteArray>
#include <QString>
#include <filesystem>

namespace tovrin {

class Launcher;

// How long the archiver may take before it is killed and nothing installed.
constexpr int kUnpackTimeoutMs = 120000;
// Largest file the archiver may write (a larger one ends it: nothing is
// installed).
constexpr long long kMaxUnpackedFileBytes = 1LL << 30;

// The first regular executable file `name` in the absolute entries of
// `pathVariable`; empty when there is none.
QString findProgramOnPath(const QByteArray& pathVariable, const QString& name);

// The whole installation of `archive` into `modsRoot`, archivers looked up
// in `pathVariable`; returns the status message. Never throws for file-system
// failures.
QString installArchive(const QString& archive, const std::filesystem::path& modsRoot,
                       const QByteArray& pathVariable, int timeoutMs = kUnpackTimeoutMs);

// Installs the archive at `archive` (as a file dialog gave it) into the mods
// folder, shows the message in the window's status bar and refreshes the
// table.
void installModZipFrom(Launcher& window, const QString& archive);

// Asks for the archive, then installModZipFrom.
void installModZip(Launcher& window);

}  // namespace tovrin
