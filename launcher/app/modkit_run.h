#pragma once
// Runs of the mod kit's export from the launcher: "Export assets…" on the
// Mods page (a dialog; the output lands in the details view) and the model
// viewer's "Show originals" (a level's models, exported once into the
// originals cache folder that the viewer lists).
//
// Each run is a QProcess child of the window with merged output channels; it
// is not waited for. Its finished handler shows the result and deletes it
// later; a mod kit that cannot start emits no finished signal, so its failed
// start is handled (and the process freed) as well.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>

class QComboBox;
class QLabel;
class QListWidget;
class QProcess;
class QTextBrowser;

namespace tovrin {

class Launcher;

// The program the launcher runs, and where it looks for it beside itself.
inline constexpr const char* kModkitName = "tovrin-modkit";
inline constexpr const char* kModkitRelativePath = "/../../tools/tovrin-modkit";

// The last characters of a failed originals export's output that the
// viewer's status shows.
constexpr qsizetype kFailureTail = 300;
// The most output of one run that is kept (its end): a mod kit that prints
// without end must not fill the memory.
constexpr qsizetype kMaxKeptOutput = 1 << 20;

// The window's widgets and records that the mod kit runs and the model
// actions fill (the window makes this its friend).
struct ModkitRunAccess {
    static QTextBrowser* modDetails(Launcher& window);
    static QLabel* viewerStatus(Launcher& window);
    static QComboBox* viewerGameCombo(Launcher& window);
    static QComboBox* viewerLevelCombo(Launcher& window);
    static QListWidget* modelList(Launcher& window);
    // The cache folders whose originals export is running.
    static std::set<std::filesystem::path>& originalsExports(Launcher& window);
};

// The export command's arguments, in the mod kit's order: export --game G
// --level L --what K --out O --root R. The root is passed even when empty.
QStringList modkitExportArguments(int game, const QString& level, const QString& kind, const QString& out,
                                  const QString& root);

// The "Export assets" dialog; when accepted, startAssetsExport with its
// fields.
void exportAssetsDialog(Launcher& window);

// Finds the mod kit and starts the export of the accepted dialog: game 0 or
// 1, the level and output folder as typed, the kind. Without a mod kit a
// warning box says so and nothing starts.
void startAssetsExport(Launcher& window, int game, const QString& level, const QString& kind,
                       const QString& outText);

// Exports the viewer's current level's models into its cache folder, unless
// they are there already (then only the list is refreshed) or an export of
// that folder is running.
void exportOriginals(Launcher& window);

// Why `folder` (an originals cache folder, <cache>/tovrin/viewer/<game>/
// <LEVEL>) may not be written or deleted, or "" when it may: tovrin, viewer
// and the game folder below the cache location must be real folders or not
// there yet (no links), and the folder itself, when it exists, a real folder.
std::string originalsCacheProblem(const std::filesystem::path& folder);

// Deletes a failed export's cache folder, only when originalsCacheProblem
// finds nothing against it; links are removed, never followed. "" when it
// was removed or absent, else why not.
std::string removeOriginalsCache(const std::filesystem::path& folder);

}  // namespace tovrin
