#pragma once
// "Install from .zip…": asks for a mod archive and installs it through the
// Qt-free install (modinstall/mod_archive.h), then shows its message.
#include <QString>

namespace tovrin {

class Launcher;

// Installs the archive at `archive` (as a file dialog gave it) into the mods
// folder, shows the message in the window's status bar and refreshes the
// table.
void installModZipFrom(Launcher& window, const QString& archive);

// Asks for the archive, then installModZipFrom.
void installModZip(Launcher& window);

}  // namespace tovrin
