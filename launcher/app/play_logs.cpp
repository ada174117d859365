// Play and the Logs page: the engine started for the game chosen in the bottom
// bar, one log file per run in the logs folder, and the list of those logs.
//
// A log file holds, byte for byte:
//   "$ <program> <arguments joined by single spaces>\n"
//   <the engine's merged standard output and error, exactly as received>
//   "\n[exit <code>]\n"  or  "\n[exit <code>, crashed]\n"
// The output is shown live, one trimmed paragraph per chunk, only while the
// run's log is the one selected in the list. A run whose log file cannot be
// opened still starts: its output is read and dropped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QStringDecoder>
#include <filesystem>
#include <system_error>

#include "app/launcher.h"
#include "app/paths.h"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

// The engine's --game values; index = game (0 the first, 1 the second).
constexpr std::array<const char*, 2> GAME_IDS = {"orl", "rk"};

constexpr int kStatusMs = 10000;

// The engine gets this long to act on SIGTERM when the window goes, then it
// is killed; the window is closing, so the wait is short.
constexpr int kTerminateWaitMs = 3000;
constexpr int kKillWaitMs = 1000;

// An engine can write logs of any size: the view shows at most the last
// 8 MiB of one, so that opening a log never takes the memory of a huge one.
constexpr qint64 kMaxShownLogBytes = 8 << 20;

// The log at `path` for the view: the whole file, or its last
// kMaxShownLogBytes after a line that says how much is left out. Anything
// but a regular file (a FIFO planted under a log's name included, opened
// without blocking) reads as an empty text.
QString readLogForView(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QString();
    struct stat st {};
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QString();
    }
    QString text;
    const qint64 size = st.st_size;
    if (size > kMaxShownLogBytes) {
        const qint64 skipped = size - kMaxShownLogBytes;
        if (!file.seek(skipped))
            return QString();
        text = QStringLiteral("[… first %1 bytes not shown]\n").arg(skipped);
    }
    return text + QString::fromUtf8(file.read(kMaxShownLogBytes));
}

}  // namespace

// What belongs to one engine run beside its process object.
struct Launcher::GameRun {
    QFile* log = nullptr;  // child of the window, open until the run is released; null: no log
    QString name;          // the log's file name, as the Logs list shows it
    QString program;
    // One decoder per run: a chunk can end inside a UTF-8 sequence, whose
    // remaining bytes start the next chunk.
    QStringDecoder decoder{QStringDecoder::Utf8};
};

QWidget* Launcher::logsPage() {
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    logList = new QListWidget;
    logList->setObjectName(QStringLiteral("logList"));
    logList->setMaximumWidth(260);
    logView = new QPlainTextEdit;
    logView->setObjectName(QStringLiteral("logView"));
    logView->setReadOnly(true);
    logView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(logList);
    layout->addWidget(logView);
    connect(logList, &QListWidget::currentTextChanged, this, &Launcher::showLog);
    refreshLogs();
    return page;
}

void Launcher::refreshLogs() {
    logList->clear();
    const QString folder = toQString(logsDir().native());
    // Plain files only: a link or FIFO under a log's name is not a log.
    const QStringList names = QDir(folder).entryList(
        {QStringLiteral("*.log")}, QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::Reversed);
    logList->addItems(names);
    if (names.isEmpty())
        logView->setPlainText(QStringLiteral("No game logs yet. Logs of games started here go to ") + folder);
}

void Launcher::showLog(const QString& name) {
    if (name.isEmpty()) {
        logView->setPlainText(QString());
        return;
    }
    logView->setPlainText(readLogForView(toQString(logsDir().native()) + u'/' + name));
}

void Launcher::startGame() {
    if (gameProcess != nullptr)
        return;
    if (!saveSettings())
        return;
    const QString program = findCompanionExecutable("tovrin", "/../tovrin/tovrin");
    if (program.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("tovrin"),
                             QStringLiteral("Cannot find the tovrin executable."), QMessageBox::Ok);
        return;
    }
    QStringList arguments;
    const int choice = playCombo->currentIndex();
    if (choice >= 1 && choice <= static_cast<int>(GAME_IDS.size()))
        arguments << QStringLiteral("--game")
                  << QString::fromLatin1(GAME_IDS[static_cast<std::size_t>(choice - 1)]);

    // Without a logs folder nothing starts. A log file that cannot be opened
    // (a folder in its place, say) does not stop the run: the engine starts
    // without a log, and the status bar says so.
    const fs::path folder = logsDir();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        statusBar()->showMessage(QStringLiteral("Cannot create the logs folder %1: %2")
                                     .arg(toQString(folder.native()), toQString(error.message())),
                                 kStatusMs);
        return;
    }
    const QString name =
        QDateTime::currentDateTime().toString(QStringLiteral("'tovrin-'yyyyMMdd-HHmmss'.log'"));
    const QString logPath = toQString(folder.native()) + u'/' + name;
    auto* log = new QFile(logPath, this);
    if (log->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        log->write(QStringLiteral("$ %1 %2\n").arg(program, arguments.join(u' ')).toUtf8());
        log->flush();
    } else {
        statusBar()->showMessage(
            QStringLiteral("No log for this run: cannot write %1: %2").arg(logPath, log->errorString()),
            kStatusMs);
        delete log;
        log = nullptr;
    }

    gameRun = std::make_shared<GameRun>();
    gameRun->log = log;
    gameRun->name = name;
    gameRun->program = program;

    gameProcess = new QProcess(this);
    gameProcess->setProcessChannelMode(QProcess::MergedChannels);
    connect(gameProcess, &QProcess::readyReadStandardOutput, this, &Launcher::gameOutput);
    connect(gameProcess, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        gameFinished(exitCode, status == QProcess::CrashExit);
    });
    connect(gameProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError processError) {
        if (processError == QProcess::FailedToStart)
            gameFailedToStart();
    });
    playButton->setEnabled(false);
    gameProcess->start(program, arguments);

    refreshLogs();
    logList->setCurrentRow(0);
}

void Launcher::gameOutput() {
    if (gameProcess == nullptr || !gameRun)
        return;
    const QByteArray chunk = gameProcess->readAllStandardOutput();
    if (chunk.isEmpty() || gameRun->log == nullptr)
        return;  // a run without a log shows nothing either
    gameRun->log->write(chunk);
    gameRun->log->flush();
    // Decoded even when not shown, so that the decoder stays in step with
    // the bytes.
    const QString text = gameRun->decoder(chunk);
    if (text.isEmpty())
        return;  // only the start of a character, completed by the next chunk
    const QListWidgetItem* current = logList->currentItem();
    if (current != nullptr && current->text() == gameRun->name)
        logView->appendPlainText(text.trimmed());
}

void Launcher::gameFinished(int exitCode, bool crashed) {
    if (!gameRun)
        return;
    gameOutput();  // whatever arrived with the end
    if (gameRun->log != nullptr)
        gameRun->log->write(
            QStringLiteral("\n[exit %1%2]\n")
                .arg(QString::number(exitCode), crashed ? QStringLiteral(", crashed") : QString())
                .toUtf8());
    releaseGame();
    statusBar()->showMessage(QStringLiteral("tovrin exited with code %1").arg(exitCode), kStatusMs);
}

void Launcher::gameFailedToStart() {
    if (!gameRun)
        return;
    const QString program = gameRun->program;
    // No finished signal follows a failed start: release the run here so
    // that Play can be tried again. The log keeps its first line.
    releaseGame();
    statusBar()->showMessage(QStringLiteral("Failed to start ") + program, kStatusMs);
}

void Launcher::releaseGame() {
    if (gameProcess != nullptr) {
        disconnect(gameProcess, nullptr, this, nullptr);
        gameProcess->deleteLater();
        gameProcess = nullptr;
    }
    if (gameRun) {
        if (gameRun->log != nullptr) {
            gameRun->log->close();
            gameRun->log->deleteLater();
        }
        gameRun.reset();
    }
    playButton->setEnabled(true);
}

// The window is going while the engine runs. Left alone, the process object
// would kill it with SIGKILL on destruction (an engine left running would
// die of SIGPIPE at its next write anyway): it gets SIGTERM and a moment to
// save and quit, then SIGKILL. No handler runs against the window any more;
// the log gets the rest of the output and its exit line here.
void Launcher::endGameAtClose() {
    if (gameProcess == nullptr)
        return;
    disconnect(gameProcess, nullptr, this, nullptr);
    if (gameProcess->state() == QProcess::Running) {
        gameProcess->terminate();
        gameProcess->waitForFinished(kTerminateWaitMs);
    }
    if (gameProcess->state() != QProcess::NotRunning) {
        gameProcess->kill();
        gameProcess->waitForFinished(kKillWaitMs);
    }
    if (gameRun && gameRun->log != nullptr) {
        gameRun->log->write(gameProcess->readAllStandardOutput());
        // An engine that never started has no exit to report.
        if (gameProcess->state() == QProcess::NotRunning && gameProcess->error() != QProcess::FailedToStart)
            gameRun->log->write(QStringLiteral("\n[exit %1%2]\n")
                                    .arg(QString::number(gameProcess->exitCode()),
                                         gameProcess->exitStatus() == QProcess::CrashExit
                                             ? QStringLiteral(", crashed")
                                             : QString())
                                    .toUtf8());
        gameRun->log->close();
    }
    gameRun.reset();
}

}  // namespace tovrin
