#include "app/mod_validation.h"

#include <QFutureWatcher>
#include <QStringList>
#include <QTextBrowser>
#include <QThreadPool>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "app/launcher.h"
#include "app/paths.h"
#include "app/text.h"
#include "data/bze.h"
#include "data/file_io.h"
#include "scene/orl/scene_builder.h"
#include "scene/rk/actor_loader.h"
#include "scene/rk/scene_builder.h"

namespace tovrin {

namespace {

// A level name from a mod path names one file inside the bze folder: never
// empty, a dot name, a separator or a NUL.
bool plainLevelName(const std::string& level) {
    return !level.empty() && level != "." && level != ".." && level.find('/') == std::string::npos &&
           level.find('\0') == std::string::npos;
}

}  // namespace

const tn::Scene* loadValidationScene(ValidationContext& context, tn::GameId game, const std::string& level) {
    const int number = game == tn::GameId::orl ? 0 : 1;
    const std::string key = fmt::format("{}/{}", number, level);
    if (const auto it = context.scenes.find(key); it != context.scenes.end())
        return it->second.get();
    std::unique_ptr<tn::Scene>& entry = context.scenes[key];  // empty until built: failures stay cached
    if (!plainLevelName(level))
        return nullptr;
    const std::filesystem::path& root = number == 0 ? context.settings.orlRoot : context.settings.rkRoot;
    const QString file = resolveCaseInsensitive(
        root, {QStringLiteral("Datas"), QStringLiteral("bze"), toQString(level) + QStringLiteral(".bze")});
    if (file.isEmpty())
        return nullptr;
    try {
        ++context.levelReads;
        // readFile refuses anything but a regular file, so a FIFO named like a
        // level cannot block the worker.
        const tn::BzeFile bze = tn::parseBze(tn::readFile(toPath(file)));
        auto scene = std::make_unique<tn::Scene>(number == 0 ? tn::buildOrlScene(bze, level)
                                                             : tn::buildRkScene(bze, level, 1.0));
        if (number == 1)
            tn::loadRkActors(*scene, bze);
        entry = std::move(scene);
    } catch (const std::exception&) {
        entry.reset();
    }
    return entry.get();
}

const tn::Scene* sceneProviderThunk(void* context, tn::GameId game, const std::string& level) {
    // Called through a plain function pointer from inside validate: every
    // failure, even running out of memory for the key, is "level not there".
    try {
        return loadValidationScene(*static_cast<ValidationContext*>(context), game, level);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::vector<tn::mods::Issue> validateModTask(tn::mods::Info info, tn::Settings settings) {
    std::vector<tn::mods::Issue> issues;
    {
        ValidationContext context{std::move(settings), {}, 0};
        issues = tn::mods::validate(info, &sceneProviderThunk, &context);
    }  // the cached scenes go here, on the worker
    return issues;
}

QString validationIssuesHtml(const std::vector<tn::mods::Issue>& issues) {
    if (issues.empty())
        return QStringLiteral("<p>no problems found</p>");
    QString lines;
    for (const tn::mods::Issue& issue : issues) {
        lines += QStringLiteral("<li><span style='color:%1'>%2</span> <code>%3</code>: %4</li>")
                     .arg(issue.error ? QStringLiteral("#ff6060") : QStringLiteral("#f8e600"),
                          issue.error ? QStringLiteral("error") : QStringLiteral("warning"),
                          htmlEscape(toQString(issue.file)), htmlEscape(toQString(issue.message)));
    }
    return QStringLiteral("<ul>") + lines + QStringLiteral("</ul>");
}

void Launcher::startModValidation(ModDetailsRun run, const tn::mods::Info& info) {
    using Issues = std::vector<tn::mods::Issue>;
    auto* watcher = new QFutureWatcher<Issues>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, run = std::move(run)] { validateModFinished(watcher, run); });
    if (modValidator) {
        // A test's stand-in for the task, run the same way.
        watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), modValidator, info, settings));
    } else {
        watcher->setFuture(
            QtConcurrent::run(QThreadPool::globalInstance(), &validateModTask, info, settings));
    }
}

void Launcher::validateModFinished(QFutureWatcher<std::vector<tn::mods::Issue>>* watcher,
                                   const ModDetailsRun& run) {
    watcher->deleteLater();
    // The task's exception comes back out of result(): a filesystem error
    // while walking the mod, say. It must not leave this slot.
    QString failure;
    std::vector<tn::mods::Issue> issues;
    try {
        issues = watcher->result();
    } catch (const QUnhandledException& e) {
        failure = QStringLiteral("validation failed");
        try {
            if (e.exception())
                std::rethrow_exception(e.exception());
        } catch (const std::exception& inner) {
            failure = QStringLiteral("validation failed: ") + QString::fromUtf8(inner.what());
        } catch (...) {
        }
    } catch (const std::exception& e) {
        failure = QStringLiteral("validation failed: ") + QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("validation failed");
    }
    if (failure.isEmpty())
        showValidationIssues(run, issues);
    else
        showValidationFailure(run, failure);
}

void Launcher::showValidationIssues(const ModDetailsRun& run, const std::vector<tn::mods::Issue>& issues) {
    // Only the newest details run may write the view: a result of an older
    // one (another mod, or this mod before a tick or a move) is dropped.
    if (run.generation != modInfoGeneration || selectedModId() != run.id)
        return;
    modDetails->setHtml(run.header + QStringLiteral("<h3>Validation</h3>") + validationIssuesHtml(issues) +
                        run.conflicts);
}

void Launcher::showValidationFailure(const ModDetailsRun& run, const QString& failure) {
    if (run.generation != modInfoGeneration || selectedModId() != run.id)
        return;
    modDetails->setHtml(run.header +
                        QStringLiteral("<h3>Validation</h3><p><span style='color:#ff6060'>error</span> ") +
                        htmlEscape(failure) + QStringLiteral("</p>") + run.conflicts);
}

}  // namespace tovrin
