#pragma once
// Small path helpers of the launcher: text conversion between the library
// (UTF-8 std::string / std::filesystem::path) and Qt, the launcher's own
// folders, case-insensitive lookups inside original game folders and the
// search for the companion programs (the engine and the mod kit).
#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>

namespace tovrin {

QString toQString(const std::string& text);
// Trims white space at both ends, then takes the UTF-8 bytes as the path.
std::filesystem::path toPath(const QString& text);

// dataDir()/app: installed launcher releases.
std::filesystem::path updaterRoot();
// stateDir()/logs: one log file per engine run.
std::filesystem::path logsDir();

// root/c1/c2/... with each component matched against the entries that exist,
// letter case ignored for ASCII letters and every other character compared
// exactly (no wildcards: names come from mod files too). The first match in
// the listing order wins. A null text when the root is empty (nothing is
// touched then) or a component matches nothing.
QString resolveCaseInsensitive(const std::filesystem::path& root, const QStringList& components);

// The program to start for a companion name ("tovrin", "tovrin-modkit"):
// the installed `current` release's copy when that release is not older than
// this launcher, then <application folder>/<name>, then <application
// folder><relativePath>; the first regular executable file wins and is
// returned canonical. Otherwise the first regular executable <entry>/<name>
// for the absolute entries of PATH, as found (not canonical). Empty when none.
QString findCompanionExecutable(const char* name, const char* relativePath);

// The same search with every input given: the update root, the application
// folder and the PATH value.
QString findCompanionIn(const std::filesystem::path& updateRoot, const QString& applicationDir,
                        const QByteArray& pathVariable, const char* name, const char* relativePath);

}  // namespace tovrin
