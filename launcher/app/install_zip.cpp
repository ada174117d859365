/*
 * Installs a mod archive chosen in a file dialog: installModArchive gets the path as UTF-8 text,
 * the mods root and the PATH variable, and its message shows in the status bar before the mods
 * table refreshes.
 */
#include "app/install_zip.h"

#include <QDir>
#include <QFileDialog>
#include <QStatusBar>

#include "app/launcher.h"
#include "app/paths.h"
#include "modinstall/mod_archive.h"
#include "mods/mods_folder.h"

namespace tovrin {

namespace {

constexpr int kStatusMs = 10000;

}  // namespace

void installModZipFrom(Launcher& window, const QString& archive) {
    const QByteArray archiveText = archive.toUtf8();
    const std::string message = installModArchive(
        std::string_view(archiveText.constData(), static_cast<std::size_t>(archiveText.size())),
        tn::mods::modsRoot(), qgetenv("PATH").toStdString());
    window.statusBar()->showMessage(toQString(message), kStatusMs);
    window.refreshMods();
}

void installModZip(Launcher& window) {
    const QString archive = QFileDialog::getOpenFileName(
        &window, QStringLiteral("Install mod"), QDir::homePath(), QStringLiteral("Mod archives (*.zip)"));
    // A cancelled dialog returns an empty string, and then nothing is installed or refreshed.
    if (archive.isEmpty())
        return;
    installModZipFrom(window, archive);
}

void Launcher::installZipClicked() {
    installModZip(*this);
}

}  // namespace tovrin
