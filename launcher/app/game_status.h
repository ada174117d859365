#pragma once
// Whether a checked game folder can be played from, and what the Games page
// says about it. One rule for the Games page and the import wizard alike.
#include <QString>
#include <string>

#include "gamefiles/install_report.h"

namespace tovrin {

// The report of slot `game` (0 first game, 1 second) is usable when a game was
// detected, it is this slot's game, its executable was recognised, the folder
// has its "Datas" subfolder and nothing failed to read or decode.
bool usable(const InstallReport& report, int game);

// The Games page's status of a finished check: "Ready.\n" or
// "PROBLEM: re-run the import wizard.\n" followed by the report's text
// without white space at its ends.
QString gameStatusText(const InstallReport& report, int game);

// The status of a check that failed with an exception: the problem line and
// the exception's text.
QString gameCheckFailedText(const std::string& error);

}  // namespace tovrin
