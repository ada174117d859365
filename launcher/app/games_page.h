#pragma once
// The Games page's background check of one game folder.
#include <filesystem>
#include <string>

#include "gamefiles/install_report.h"

namespace tovrin {

// The task body: the report that inspectGameFolder makes of the root. Runs
// on the global thread pool with its own copy of the root.
InstallReport refreshGamesTask(const std::filesystem::path& root);

// What a check hands back to the GUI thread: the report, or the text of an
// exception that ended the check.
struct GameCheck {
    InstallReport report;
    std::string error;  // empty when the report is valid
};

}  // namespace tovrin
