/*
 * Turns an install report into the Games page status. usable() picks either the ready line or the
 * shared problem line. That problem line also heads the text of a check that ended with an
 * exception.
 */
#include "app/game_status.h"

namespace tovrin {

namespace {

const QString kProblem = QStringLiteral("PROBLEM: re-run the import wizard.\n");

}  // namespace

bool usable(const InstallReport& report, int game) {
    return report.detected && report.game == game && !report.exe.empty() && !report.datasName.empty() &&
           report.decodeFailures == 0;
}

QString gameStatusText(const InstallReport& report, int game) {
    const QString text = QString::fromStdString(formatInstallReport(report)).trimmed();
    return (usable(report, game) ? QStringLiteral("Ready.\n") : kProblem) + text;
}

QString gameCheckFailedText(const std::string& error) {
    return kProblem + QStringLiteral("check failed: ") + QString::fromStdString(error);
}

}  // namespace tovrin
