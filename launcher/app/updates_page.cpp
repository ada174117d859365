// The Updates page: shows the running and the installed version and the
// manifest address in use, checks for a signed release in the background,
// installs it in the background with a progress bar, rolls back, and closes
// the window so that main can start a newly installed, newer launcher.
//
// Every network, signature, digest and folder step belongs to the update core
// (update/); this file only moves values between the widgets and it. Tasks get
// copies of what they need and report through a future watcher whose parent
// is the window, so a result that arrives after the window has gone is never
// looked at.
#include <fmt/format.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QUnhandledException>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "app/launcher.h"
#include "app/look.h"
#include "app/paths.h"
#include "app/startup.h"
#include "app/text.h"
#include "app/updates_page.h"
#include "app/version.h"
#include "update/install.h"
#include "update/update_root.h"
#include "update/version.h"

#ifndef TOVRIN_UPDATE_MANIFEST_URL
#error "TOVRIN_UPDATE_MANIFEST_URL must come from the build (launcher/app/CMakeLists.txt)"
#endif

namespace tovrin {

const char DEFAULT_MANIFEST_URL[] = TOVRIN_UPDATE_MANIFEST_URL;
static_assert(sizeof(TOVRIN_UPDATE_MANIFEST_URL) - 1 == 89, "the default manifest address has 89 characters");

UpdatesTestSeam updatesTestSeam;

namespace {

constexpr int kRestartDelayMs = 800;

// Release notes are Markdown from the network. Raw HTML is not interpreted,
// nothing is loaded for images or other resources (a local path could name a
// FIFO or a device), and a click on a link never navigates the browser to a
// local file: only https links open, in the desktop's browser.
class NotesBrowser final : public QTextBrowser {
  public:
    NotesBrowser() {
        setOpenLinks(false);
        connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
            if (url.scheme() == QLatin1String("https"))
                QDesktopServices::openUrl(url);
        });
    }
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

update::UpdateOptions trustedOptions() {
    update::UpdateOptions options;
    options.root = updaterRoot();
    options.publicKey = updatesTestSeam.publicKey ? *updatesTestSeam.publicKey : update::builtinPublicKey();
    options.caFile = updatesTestSeam.caFile;
    return options;
}

// The one result of a finished task. An exception that escaped the task
// arrives wrapped (QUnhandledException) or as itself; either becomes its text.
template <typename T>
std::expected<T, std::string> takeResult(QFutureWatcher<std::expected<T, std::string>>* watcher) {
    try {
        return watcher->result();
    } catch (const QUnhandledException& wrapped) {
        try {
            if (wrapped.exception())
                std::rethrow_exception(wrapped.exception());
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        } catch (...) {
        }
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    } catch (...) {
    }
    return std::unexpected(std::string("unknown failure"));
}

}  // namespace

std::string manifestUrl(std::string_view configured) {
    const std::string_view prefix(DEFAULT_MANIFEST_URL, kReleasePrefixLength);
    if (!configured.empty() && !configured.starts_with(prefix))
        return std::string(configured);
    return DEFAULT_MANIFEST_URL;
}

const char* releaseVerdict(std::string_view manifestVersion, const std::optional<std::string>& installed,
                           std::string_view running) {
    const update::Version none{};
    const update::Version runningVersion = update::parseVersion(running).value_or(none);
    const update::Version installedVersion = update::parseVersion(installed.value_or("0.0.0")).value_or(none);
    const update::Version baseline = std::max(runningVersion, installedVersion);
    const auto offered = update::parseVersion(manifestVersion);
    return offered && *offered > baseline ? "newer" : "not newer than installed";
}

CheckResult fetchManifestTask(const std::string& url, const update::UpdateOptions& options) {
    return update::fetchManifest(url, options);
}

InstallResult installReleaseTask(const update::Manifest& manifest, const update::UpdateOptions& options) {
    return update::installRelease(manifest, options, RUNNING_VERSION);
}

int progressPercent(std::uint64_t done, std::uint64_t total) {
    if (total == 0)
        return 100;
    // done * 100 needs up to 71 bits: the product and quotient are exact in
    // 128 bits, so byte counts near 2^64 neither wrap nor round up.
    const unsigned __int128 percent = static_cast<unsigned __int128>(done) * 100 / total;
    return static_cast<int>(std::min<unsigned __int128>(percent, 100));
}

update::Progress downloadProgress(ProgressTarget& target, std::uint64_t done, std::uint64_t total) {
    const int percent = progressPercent(done, total);
    const std::lock_guard hold(target.lock);
    if (QProgressBar* bar = target.bar)
        QMetaObject::invokeMethod(
            bar, [bar, percent] { bar->setValue(percent); }, Qt::QueuedConnection);
    return update::Progress::Continue;
}

Launcher::ProgressRelay::~ProgressRelay() {
    const std::lock_guard hold(target->lock);
    target->bar = nullptr;
}

QWidget* Launcher::updatesTab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    const std::filesystem::path root = updaterRoot();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Running version"), plainLabel(QString::fromLatin1(RUNNING_VERSION)));
    const std::optional<std::string> installed = update::currentVersion(root);
    QLabel* installedLabel =
        plainLabel(installed ? fromUtf8(*installed) + QStringLiteral("  in ") + toQString(root.native())
                             : QStringLiteral("none"));
    // A long data folder or address must not widen the window past its 1000
    // pixels: these labels may shrink below their text and clip it.
    installedLabel->setMinimumWidth(1);
    form->addRow(QStringLiteral("Installed (updater)"), installedLabel);
    QLabel* channel = plainLabel(fromUtf8(manifestUrl(settings.updateUrl)));
    channel->setMinimumWidth(1);
    channel->setObjectName(QStringLiteral("status"));
    channel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Release channel"), channel);
    markFormKeys(form);
    layout->addLayout(form);

    auto* checkButton = new QPushButton(QStringLiteral("Check for updates"));
    checkButton->setObjectName(QStringLiteral("checkButton"));
    installButton = new QPushButton(QStringLiteral("Install"));
    installButton->setObjectName(QStringLiteral("installButton"));
    installButton->setEnabled(false);
    forceCheck = new QCheckBox(QStringLiteral("Allow reinstall/downgrade"));
    forceCheck->setObjectName(QStringLiteral("forceCheck"));
    rollBackButton = new QPushButton(QStringLiteral("Roll back"));
    rollBackButton->setObjectName(QStringLiteral("rollBackButton"));
    rollBackButton->setEnabled(update::previousVersion(root).has_value());
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(checkButton);
    buttons->addWidget(installButton);
    buttons->addWidget(forceCheck);
    buttons->addWidget(rollBackButton);
    buttons->addStretch();
    layout->addLayout(buttons);

    updateProgress = new QProgressBar;
    updateProgress->setObjectName(QStringLiteral("updateProgress"));
    {
        const std::lock_guard hold(progressRelay.target->lock);
        progressRelay.target->bar = updateProgress;
    }
    updateStatus =
        plainLabel(QStringLiteral("Updates are verified with the tovrin release key (Ed25519) and SHA-256."));
    updateStatus->setObjectName(QStringLiteral("updateStatus"));
    updateStatus->setWordWrap(true);
    updateStatus->setMinimumWidth(1);
    notesView = new NotesBrowser;
    notesView->setObjectName(QStringLiteral("notesView"));
    layout->addWidget(updateProgress);
    layout->addWidget(updateStatus);
    layout->addWidget(notesView);

    connect(checkButton, &QPushButton::clicked, this, [this, checkButton] { checkForUpdates(checkButton); });
    connect(installButton, &QPushButton::clicked, this, &Launcher::installUpdate);
    connect(rollBackButton, &QPushButton::clicked, this, &Launcher::rollBackClicked);
    return page;
}

void Launcher::checkForUpdates(QPushButton* checkButton) {
    foundRelease.reset();
    installButton->setEnabled(false);
    checkButton->setEnabled(false);
    updateStatus->setText(QStringLiteral("Checking…"));

    const std::string url = manifestUrl(settings.updateUrl);
    const update::UpdateOptions options = trustedOptions();
    auto* watcher = new QFutureWatcher<CheckResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, checkButton] { checkFinished(watcher, checkButton); });
    watcher->setFuture(QtConcurrent::run([url, options] { return fetchManifestTask(url, options); }));
}

void Launcher::checkFinished(QFutureWatcher<CheckResult>* watcher, QPushButton* checkButton) {
    const CheckResult result = takeResult(watcher);
    watcher->deleteLater();
    checkButton->setEnabled(true);
    if (!result) {
        updateStatus->setText(QStringLiteral("Check failed: ") + fromUtf8(result.error()));
        return;
    }
    const update::Manifest& manifest = *result;
    const char* verdict =
        releaseVerdict(manifest.version, update::currentVersion(updaterRoot()), RUNNING_VERSION);
    updateStatus->setText(fromUtf8(fmt::format("Signed release {} found ({} files) — {}.", manifest.version,
                                               manifest.artifacts.size(), verdict)));
    notesView->document()->setMarkdown(fromUtf8(manifest.notes),
                                       QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) |
                                           QTextDocument::MarkdownNoHTML);
    foundRelease = manifest;
    // Enabled whichever the verdict: the core refuses a reinstall or downgrade
    // unless "Allow reinstall/downgrade" is ticked. Not while an install runs.
    installButton->setEnabled(!installRunning);
}

void Launcher::installUpdate() {
    if (!foundRelease || installRunning)
        return;
    installRunning = true;
    installButton->setEnabled(false);
    rollBackButton->setEnabled(false);
    updateStatus->setText(QStringLiteral("Downloading and verifying…"));

    update::UpdateOptions options = trustedOptions();
    options.force = forceCheck->isChecked();
    options.progress = [target = progressRelay.target](std::uint64_t done, std::uint64_t total) {
        return downloadProgress(*target, done, total);
    };
    const update::Manifest manifest = *foundRelease;
    const std::function<void()> before = updatesTestSeam.beforeInstall;

    auto* watcher = new QFutureWatcher<InstallResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { installFinished(watcher); });
    watcher->setFuture(QtConcurrent::run([manifest, options, before] {
        if (before)
            before();
        return installReleaseTask(manifest, options);
    }));
}

void Launcher::installFinished(QFutureWatcher<InstallResult>* watcher) {
    const InstallResult result = takeResult(watcher);
    watcher->deleteLater();
    installRunning = false;
    const std::filesystem::path root = updaterRoot();
    rollBackButton->setEnabled(update::previousVersion(root).has_value());
    if (!result) {
        updateStatus->setText(QStringLiteral("Install refused/failed (nothing changed): ") +
                              fromUtf8(result.error()));
        // A check started meanwhile has emptied the release; it enables the
        // button itself when it finds one.
        installButton->setEnabled(foundRelease.has_value());
        return;
    }
    const QString installedTo = toQString(result->native());
    restartPath = update::newerInstalledLauncher(root, RUNNING_VERSION);
    if (restartPath.empty()) {
        updateStatus->setText(QStringLiteral("Installed to %1.").arg(installedTo));
        return;
    }
    if (gameProcess != nullptr) {
        // The running game belongs to this window: closing now would end it.
        // restartPath stays set; the window closes once the game has exited
        // (or when the user closes it). The context is the status label, not
        // the window: the game's exit handler drops every connection from the
        // process to the window before this one would run.
        updateStatus->setText(
            QStringLiteral("Installed to %1. The new launcher starts when the game has exited.")
                .arg(installedTo));
        connect(gameProcess, &QProcess::finished, updateStatus,
                [this] { QTimer::singleShot(0, this, &QWidget::close); });
        return;
    }
    updateStatus->setText(
        QStringLiteral("Installed to %1. Restarting into the new launcher…").arg(installedTo));
    QTimer::singleShot(kRestartDelayMs, this, &QWidget::close);
}

void Launcher::rollBackClicked() {
    if (installRunning)
        return;
    const auto result = update::rollback(updaterRoot());
    if (result)
        updateStatus->setText(QStringLiteral("Rolled back to ") + fromUtf8(*result));
    else
        updateStatus->setText(QStringLiteral("Rollback failed: ") + fromUtf8(result.error()));
}

}  // namespace tovrin
