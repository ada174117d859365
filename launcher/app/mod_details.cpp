// Launcher::showModInfo: the conflicts of the enabled mods and the selected
// mod's header, then a background validation of that mod whose findings
// replace "Validating…" (mod_validation.cpp).
#include "app/mod_details.h"

#include <QStringList>
#include <QTextBrowser>
#include <exception>

#include "app/launcher.h"
#include "app/mod_validation.h"
#include "app/paths.h"
#include "app/text.h"
#include "mods/mod_set.h"
#include "mods/mods_folder.h"

namespace tovrin {

namespace {

QString escaped(const std::string& text) {
    return htmlEscape(toQString(text));
}

const QString kHint = QStringLiteral(
    "<p>Select a mod. Tick a mod to enable it; enabled mods load top to bottom (later wins).</p>");

}  // namespace

QString conflictsSection(const ConflictMap& conflicts, const std::filesystem::path& modsRoot) {
    // Keys come from mod file names and ids from folder names: both are
    // outside text, escaped like everything else a mod supplies.
    QString lines;
    for (const auto& [key, ids] : conflicts) {
        if (ids.empty())
            continue;
        QStringList shown;
        for (const std::string& id : ids)
            shown.push_back(escaped(id));
        lines += QStringLiteral("<li><code>%1</code>: %2 (<b>%3</b> wins)</li>")
                     .arg(escaped(key), shown.join(QStringLiteral(" &lt; ")), shown.back());
    }
    const QString list = lines.isEmpty() ? QStringLiteral("<p>none</p>")
                                         : QStringLiteral("<ul>") + lines + QStringLiteral("</ul>");
    return QStringLiteral(
               "<h3>Conflicts (enabled mods, load order)</h3>%1<p style='color:#808096'>Mods folder: %2</p>")
        .arg(list, htmlEscape(toQString(modsRoot.native())));
}

QString modHeader(const tn::mods::Info& info) {
    // One multi-argument fill: a "%1" typed into a name stays text.
    return QStringLiteral("<h3>%1 %2</h3><p>%3</p><p>by %4 · game %5 · id <code>%6</code></p>")
        .arg(escaped(info.name), escaped(info.version), escaped(info.description), escaped(info.author),
             escaped(info.game), escaped(info.id));
}

void Launcher::showModInfo() {
    // Every run supersedes the runs before it, also for the same mod: a run
    // started before a tick or a move carries the conflicts of then.
    const std::uint64_t generation = ++modInfoGeneration;
    const std::filesystem::path root = tn::mods::modsRoot();
    QString section;
    try {
        const tn::mods::ModSet set = tn::mods::loadModSet(root, settings.mods);
        section = conflictsSection(tn::mods::conflicts(set), root);
    } catch (const std::exception& e) {
        // A link loop or an unreadable entry in an enabled mod.
        section =
            QStringLiteral("<h3>Conflicts (enabled mods, load order)</h3><p style='color:#ff6060'>%1</p>")
                .arg(htmlEscape(QString::fromUtf8(e.what())));
    }

    const std::string id = selectedModId();
    if (id.empty()) {
        modDetails->setHtml(kHint + section);
        return;
    }
    const tn::mods::Info info = tn::mods::loadInfo(root / id);
    const QString header = modHeader(info);
    modDetails->setHtml(header + QStringLiteral("<p>Validating…</p>") + section);
    startModValidation(ModDetailsRun{id, header, section, generation}, info);
}

}  // namespace tovrin
