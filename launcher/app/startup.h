#pragma once
// Start-up of the launcher process: finishing a hand-off from an older
// launcher or handing off to a newer installed one, then the application,
// SDL's game controllers and the window, and at the end the restart into a
// launcher that an update installed.
//
// Environment markers (they live exactly one exec):
//   TOVRIN_LAUNCHER_HANDOFF  "1": started by an older launcher (presence counts)
//   TOVRIN_ORIGIN_APPIMAGE   the user's own AppImage file, passed on
//   APPIMAGE                 set by the AppImage runtime
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QApplication;
class QWidget;

namespace tovrin {

// Set by the Updates page to a strictly newer installed launcher; read once by
// main after the event loop.
extern std::filesystem::path restartPath;

// The program's arguments as given, copied before the application object can
// take Qt's own options out of argv.
std::vector<std::string> copyArguments(int argc, char** argv);

// Replaces the process by the launcher at `path`, passing `arguments` on with
// the path as the program name. Sets TOVRIN_LAUNCHER_HANDOFF (and, when the
// origin is known and the variable is unset, TOVRIN_ORIGIN_APPIMAGE) first.
// Returns only when the exec failed: then "tovrin-launcher: cannot start
// <path>: <reason>" is on standard error and TOVRIN_LAUNCHER_HANDOFF is gone.
void execLauncher(const std::filesystem::path& path, const std::vector<std::string>& arguments);

// Before the application exists: with the hand-off marker present, replace the
// user's AppImage when the running one lies in the update root and remove both
// markers; otherwise exec a strictly newer installed launcher, if any.
void handOffOrStartNewer(const std::vector<std::string>& arguments);

// Style "Fusion", the dark palette, the application's name, version and
// desktop file name.
void setUpApplication(QApplication& app);

// After the event loop: destroys the window, shuts SDL down and, when an
// update asked for it, execs `restartPath`.
void finishLauncher(std::unique_ptr<QWidget> window, const std::vector<std::string>& arguments);

// The whole of main.
int runLauncher(int argc, char** argv);

}  // namespace tovrin
