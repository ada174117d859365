/*
 * Runs the launcher process from start to finish. Before any Qt object exists, it either completes
 * a hand-off begun by an older launcher, by replacing the user's AppImage with the running one and
 * clearing the markers, or it execs a strictly newer installed launcher. It then sets up the
 * application, the game controllers and the window and runs the event loop. Afterwards it tears
 * them down and execs restartPath when an update set it. The environment markers are set by
 * execLauncher just before execv, so only the next process sees them.
 */
#include "app/startup.h"

#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/gamepads.h"
#include "app/launcher.h"
#include "app/look.h"
#include "app/paths.h"
#include "app/version.h"
#include "update/appimage.h"
#include "update/update_root.h"

namespace tovrin {

// An empty path means no restart is wanted.
std::filesystem::path restartPath;

namespace {

constexpr const char* kHandOff = "TOVRIN_LAUNCHER_HANDOFF";
constexpr const char* kOrigin = "TOVRIN_ORIGIN_APPIMAGE";

void finishHandOff() {
    const std::filesystem::path root = updaterRoot();
    const std::filesystem::path origin = update::originAppImage(root);
    const char* running = std::getenv("APPIMAGE");
    // A plain text prefix, as older launchers do it: a sibling folder whose
    // name begins with the root's passes too. replaceOriginAppImage still
    // demands that both files are AppImages.
    if (!origin.empty() && running != nullptr && std::string_view(running).starts_with(root.native())) {
        // The result carries either an error text or a flag. Only a set flag is reported as an
        // update; an unset flag prints nothing.
        const auto replaced = update::replaceOriginAppImage(origin, running);
        if (!replaced)
            std::fprintf(stderr, "tovrin-launcher: %s\n", replaced.error().c_str());
        else if (*replaced)
            std::fprintf(stderr, "tovrin-launcher: updated %s to %s\n", origin.c_str(), RUNNING_VERSION);
    }
    ::unsetenv(kHandOff);
    ::unsetenv(kOrigin);
}

}  // namespace

std::vector<std::string> copyArguments(int argc, char** argv) {
    std::vector<std::string> copy;
    // Copying stops at argc or at the first null entry, whichever comes first.
    for (int i = 0; i < argc && argv[i] != nullptr; ++i)
        copy.emplace_back(argv[i]);
    return copy;
}

void execLauncher(const std::filesystem::path& path, const std::vector<std::string>& arguments) {
    ::setenv(kHandOff, "1", 1);
    // Overwrite is 0 when setting the origin, so an origin already passed down by an earlier
    // hand-off survives a chain of launchers.
    const std::filesystem::path origin = update::originAppImage(updaterRoot());
    if (!origin.empty())
        ::setenv(kOrigin, origin.c_str(), 0);

    // A fresh vector for every exec: the path as the program name, then the
    // arguments this process was given, then the terminating null.
    std::vector<std::string> strings = arguments;
    // With no arguments at all, an empty slot is added so that argv[0] can hold the path.
    if (strings.empty())
        strings.emplace_back();
    strings[0] = path.native();
    // The pointers refer to the local strings, which live until execv has either replaced the
    // process or returned.
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());

    // This line is reached only when execv returned, which means it failed; perror appends the
    // reason taken from errno.
    const std::string what = "tovrin-launcher: cannot start " + path.native();
    std::perror(what.c_str());
    // The launcher goes on: what it starts later must not look like a hand-off.
    ::unsetenv(kHandOff);
}

void handOffOrStartNewer(const std::vector<std::string>& arguments) {
    // Only the marker's presence counts, not its value.
    if (std::getenv(kHandOff) != nullptr) {
        finishHandOff();
        return;
    }
    // If this exec fails, start-up continues and the running launcher opens normally.
    const std::filesystem::path newer = update::newerInstalledLauncher(updaterRoot(), RUNNING_VERSION);
    if (!newer.empty())
        execLauncher(newer, arguments);
}

void setUpApplication(QApplication& app) {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(launcherPalette());
    app.setApplicationName(QStringLiteral("tovrin-launcher"));
    app.setApplicationVersion(QString::fromLatin1(RUNNING_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("tovrin-launcher"));
}

void finishLauncher(std::unique_ptr<QWidget> window, const std::vector<std::string>& arguments) {
    // The window and the controllers are shut down first because an exec replaces the process
    // without running any destructors.
    window.reset();
    gamepads::quit();
    if (!restartPath.empty())
        execLauncher(restartPath, arguments);
}

int runLauncher(int argc, char** argv) {
    const std::vector<std::string> arguments = copyArguments(argc, argv);
    handOffOrStartNewer(arguments);

    QApplication app(argc, argv);
    setUpApplication(app);
    gamepads::start();

    auto window = std::make_unique<Launcher>();
    window->show();
    const int status = app.exec();
    // The event loop's status is returned only when no restart was requested or the restart exec
    // failed.
    finishLauncher(std::move(window), arguments);
    return status;
}

}  // namespace tovrin
