/*
 * Puts a user-chosen glTF model into a mod in place of a listed model, and removes such
 * replacements again. replaceModelWith takes the list's current row, picks or creates the mod, and
 * checks the chosen file. It then collects warnings: node names that are missing, the mod's game,
 * and side files that cannot be copied. Next it runs existence tests to list what would be
 * overwritten and asks for confirmation. Only then does it copy the side files followed by the
 * model, and remove the twin with the other extension. If any existence test fails, the whole plan
 * stops before anything is written. removeReplacement deletes the files that share the row's
 * override key, along with the side files they reference and no other model in the mod references.
 */
#include "app/model_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStatusBar>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <exception>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "app/launcher.h"
#include "app/model_viewer.h"
#include "app/modkit_run.h"
#include "app/new_mod.h"
#include "app/paths.h"
#include "data/file_io.h"
#include "data/paths.h"
#include "gamefiles/tree_paths.h"
#include "gltf/gltf.h"
#include "mods/info.h"
#include "mods/mods_folder.h"
#include "mods/override_key.h"
#include "mods/preview.h"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

// Ten seconds of status-bar display for the success messages.
constexpr int kStatusMs = 10000;
// Missing node names listed in the warning; the rest is an ellipsis.
constexpr qsizetype kListedNodeNames = 12;
// The two model extensions a mod may hold for one model; a replacement keeps only the one it was
// written with.
constexpr const char* kModelExtensions[] = {".gltf", ".glb"};
// The GLB header and its first chunk's header: magic, version, total length,
// chunk length, chunk type; the JSON text follows.
constexpr qint64 kGlbJsonStart = 20;
// Little-endian 32-bit offsets inside those 20 bytes; the magic is at 0.
constexpr qint64 kGlbChunkLengthAt = 12;
constexpr qint64 kGlbChunkTypeAt = 16;

QString pathText(const fs::path& path) {
    return toQString(path.native());
}

// The path of UTF-8 text as it stands (toPath would trim it).
fs::path exactPath(const QString& text) {
    // Converted byte for byte, so a name with leading or trailing spaces keeps them.
    const QByteArray bytes = text.toUtf8();
    return fs::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QString generic(const fs::path& path) {
    return toQString(path.generic_string());
}

// Only ASCII letters change, so UTF-8 multibyte sequences pass through untouched; ".GLB" becomes
// ".glb".
std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Control characters shown as U+FFFD, so that a warning line stays one line.
QString visible(QString text) {
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QChar(0xfffd);
    return text;
}

// A message box whose texts show as written (they carry paths and names
// from files).
QMessageBox::StandardButton plainBox(Launcher& window, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, const QString& informative,
                                     QMessageBox::StandardButtons buttons) {
    // The box is modal; exec returns the button that was clicked, or the escape result when the
    // box is closed.
    QMessageBox box(icon, title, text, buttons, &window);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(informative);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void warnReplace(Launcher& window, const QString& text) {
    plainBox(window, QMessageBox::Warning, QStringLiteral("Replace model"), text, {}, QMessageBox::Ok);
}

// The current model row of the viewer's list, or nothing for none or a
// header row.
struct ModelRow {
    fs::path file;      // full path
    fs::path relative;  // inside its section folder, e.g. models/orl/l01a/12.gltf
    bool original = false;
};

// Header rows carry no path data and give nothing.
std::optional<ModelRow> currentModelRow(Launcher& window) {
    const QListWidgetItem* item = ModkitRunAccess::modelList(window)->currentItem();
    if (item == nullptr || item->data(kModelPathRole).isNull())
        return std::nullopt;
    ModelRow row{exactPath(item->data(kModelPathRole).toString()),
                 exactPath(item->data(kModelRelativeRole).toString()),
                 item->data(kModelOriginalRole).toBool()};
    // The relative path is joined onto the mod folder: it must be one that
    // the list itself makes, relative and without "..".
    if (row.relative.empty() || row.relative.is_absolute())
        return std::nullopt;
    // For example, "models/../mod.json" is rejected here before it can be joined onto the mod
    // folder.
    for (const fs::path& part : row.relative)
        if (part == "..")
            return std::nullopt;
    return row;
}

// What an existence test found: the type, or the error that is not a
// missing file.
struct Found {
    fs::file_type type = fs::file_type::not_found;
    std::error_code error;
};

// symlink_status does not follow links, so a link reports as symlink. A missing file or a missing
// folder on the way ends with type not_found and no error.
Found look(const fs::path& path) {
    Found found;
    found.type = fs::symlink_status(path, found.error).type();
    if (found.error == std::errc::no_such_file_or_directory || found.error == std::errc::not_a_directory)
        found.error.clear();
    return found;
}

QString cannotCheck(const fs::path& path, const std::error_code& error) {
    return QStringLiteral("Cannot check %1: %2").arg(pathText(path), toQString(error.message()));
}

// Copies `source`, a regular file below `sourceFolder` (links on the way
// resolved once, then the file opened without following any), over `target`
// through the durable write: a link at the target is replaced, never written
// through. The error's message, or "".
std::string copyIntoMod(const fs::path& source, const fs::path& sourceFolder, const fs::path& target) {
    // Resolving sourceFolder fails when it does not exist, and its message is returned without any
    // copy being attempted.
    std::error_code error;
    const fs::path root = fs::canonical(sourceFolder, error);
    if (error)
        return error.message();
    const OpenTree tree(root);
    if (!tree.ok())
        return tree.error().message();
    const OpenTree* trees[] = {&tree};
    error = replaceWithTreeFile(trees, source, target);
    return error ? error.message() : std::string();
}

// Why the side file `reference` of the chosen document is not copied, or ""
// when {source, target} is a pair to copy; `skip` is set for a side file
// already in place. `failure` receives an existence test's error.
QString sideFileProblem(const fs::path& src, const fs::path& modDir, const fs::path& dest,
                        const QString& reference, fs::path& source, fs::path& target, bool& skip,
                        QString& failure) {
    // The checks run in order: the name, the target in the mod, the source's type, where the
    // source lies, and the target's type. The first one that fails decides the message.
    if (hasControlCharacter(reference))
        return QStringLiteral("not copied (control characters in the name): ") + visible(reference);
    target = checkModRelativePath(modDir, dest, reference);
    if (target.empty() || !tn::staysInside(target.parent_path(), modDir))
        return QStringLiteral("not copied (absolute or outside the mod folder): ") + reference;
    // The source is relative to the chosen document's folder. Normalising lets the staysInside
    // test below see a "../" that leads out of that folder.
    source = (src.parent_path() / exactPath(reference)).lexically_normal();
    const Found from = look(source);
    if (from.error) {
        failure = cannotCheck(source, from.error);
        return {};
    }
    if (from.type == fs::file_type::symlink)
        return QStringLiteral("not copied (a link): ") + reference;
    if (from.type != fs::file_type::regular)
        return QStringLiteral("missing next to the model: ") + reference;
    if (!tn::staysInside(source, src.parent_path()))
        return QStringLiteral("not copied (outside the model's folder): ") + reference;
    const Found to = look(target);
    if (to.error) {
        failure = cannotCheck(target, to.error);
        return {};
    }
    if (to.type != fs::file_type::not_found && to.type != fs::file_type::regular)
        return QStringLiteral("not copied (a link or folder in the mod folder): ") + reference;
    std::error_code error;
    // An error from equivalent counts as "not the same file", so the side file is copied.
    skip = fs::equivalent(source, target, error);
    return {};
}

// The node names of the original that the game moves parts by and that
// the new file lacks; the check is skipped when the reference cannot be
// read. `failure` receives an existence test's error.
QStringList missingNodeNames(Launcher& window, const ModelRow& row, const std::vector<std::string>& newNames,
                             QString& failure) {
    // Matches names such as "part3" or "12#wheel"; "Part3" and "wheel" do not match.
    static const QRegularExpression pattern(QStringLiteral("^(part\\d+|\\d+#.*)$"));
    QStringList missing;
    try {
        fs::path reference = row.file;
        if (!row.original) {
            // For a mod's own model, the converted original in the cache is compared when it
            // exists; without it, the row's file itself is the reference.
            if (const auto cache = window.originalsCacheDir()) {
                const fs::path cached = *cache / fs::path(row.relative).replace_extension(".gltf");
                const Found found = look(cached);
                if (found.error) {
                    failure = cannotCheck(cached, found.error);
                    return {};
                }
                if (found.type != fs::file_type::not_found)
                    reference = cached;
            }
        }
        const std::set<std::string> have(newNames.begin(), newNames.end());
        for (const std::string& name : tn::mods::loadPreview(reference).nodeNames) {
            const QString text = toQString(name);
            if (pattern.match(text).hasMatch() && !have.contains(name))
                missing.push_back(text);
        }
    } catch (const std::exception&) {
        // A reference that cannot be loaded gives no list, so no warning about nodes is shown.
        return {};
    }
    return missing;
}

}  // namespace

bool hasControlCharacter(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// Gives the external URIs of the document's buffers and images, percent-decoded; for example,
// "tex%20a.png" becomes "tex a.png". data: URIs are skipped. An unknown extension, a bad GLB
// header, an oversized document or JSON that does not parse gives an empty list.
QStringList readGltfReferences(const fs::path& document) {
    const std::string ext = asciiLower(document.extension().string());
    if (ext != ".gltf" && ext != ".glb")
        return {};
    // Opened without blocking on a FIFO, and read only when it is a regular
    // file of a bounded size.
    const int fd = tn::openForReading(document);
    if (fd < 0)
        return {};
    QFile file;
    // Until QFile takes the descriptor, this function closes it on failure; after that, QFile's
    // AutoCloseHandle does.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    struct stat st {};
    if (!tn::statRegular(fd, st))
        return {};
    const qint64 size = st.st_size;
    QByteArray json;
    if (ext == ".glb") {
        const QByteArray head = file.read(kGlbJsonStart);
        if (head.size() < kGlbJsonStart || qFromLittleEndian<quint32>(head.constData()) != tn::kGlbMagic ||
            qFromLittleEndian<quint32>(head.constData() + kGlbChunkTypeAt) != tn::kGlbChunkJson)
            return {};
        const qint64 length = qFromLittleEndian<quint32>(head.constData() + kGlbChunkLengthAt);
        // The JSON chunk must fit inside the file after the 20 header bytes and under the document
        // cap. For example, a 100-byte file with a declared length of 90 is refused, because only
        // 80 bytes follow the header.
        if (length > size - kGlbJsonStart || length > kMaxReferenceDocument)
            return {};
        json = file.read(length);
    } else {
        if (size > kMaxReferenceDocument)
            return {};
        json = file.read(size);
    }
    // Text that does not parse as a JSON object yields an empty object and no references.
    const QJsonObject top = QJsonDocument::fromJson(json).object();
    QStringList references;
    for (const char* member : {"buffers", "images"}) {
        for (const QJsonValue element : top.value(QLatin1String(member)).toArray()) {
            const QString uri = element.toObject().value(QStringLiteral("uri")).toString();
            if (!uri.isEmpty() && !uri.startsWith(QStringLiteral("data:")))
                references.push_back(QUrl::fromPercentEncoding(uri.toUtf8()));
        }
    }
    return references;
}

// The check is purely lexical. It refuses empty, control-character and absolute references,
// anything that normalises out of the mod folder, the folder itself, and its mod.json. With the
// model at /m/models/orl/a/1.gltf, "../x.png" gives /m/models/orl/x.png, while "../../../mod.json"
// reaches /m/mod.json and gives an empty path. Links are not seen here; sideFileProblem adds a
// staysInside test.
fs::path checkModRelativePath(const fs::path& modDir, const fs::path& modelInMod, const QString& reference) {
    if (reference.isEmpty() || hasControlCharacter(reference))
        return {};
    const fs::path ref = exactPath(reference);
    if (ref.has_root_directory() || ref.has_root_name())
        return {};
    const fs::path root = modDir.lexically_normal();
    const fs::path target = (modelInMod.parent_path() / ref).lexically_normal();
    const fs::path rel = target.lexically_relative(root);
    // lexically_relative gives an empty path when the two paths have different roots.
    if (rel.empty() || *rel.begin() == ".." || rel == "." || rel == "mod.json")
        return {};
    return target;
}

// choose returns the picked file, or an empty string when the user cancels, which ends the
// replacement without a message.
void replaceModelWith(Launcher& window, const std::function<QString(const QString&)>& choose) {
    QLabel* status = ModkitRunAccess::viewerStatus(window);
    const std::optional<ModelRow> row = currentModelRow(window);
    if (!row) {
        status->setText(QStringLiteral("Select the model to replace in the list."));
        return;
    }

    std::string id = window.selectedModId();
    if (id.empty()) {
        if (plainBox(
                window, QMessageBox::Question, QStringLiteral("Replace model"),
                QStringLiteral("Replacements are stored in a mod and no mod is selected.\nCreate a new mod?"),
                {}, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        id = newModDialog(window);
        if (id.empty())
            return;
    }
    // A mod name that modNameProblem objects to ends the replacement without a message.
    if (!tn::mods::modNameProblem(id).empty())
        return;

    const QString chosen = choose(QStringLiteral("Replace ") + generic(row->relative));
    if (chosen.isEmpty())
        return;
    const fs::path src = toPath(chosen);
    const std::string ext = asciiLower(src.extension().string());
    if (ext != ".gltf" && ext != ".glb") {
        warnReplace(window, chosen + QStringLiteral(" is not a .gltf or .glb file."));
        return;
    }
    const fs::path modDir = tn::mods::modsRoot() / id;
    // The replacement keeps the row's path and takes the picked file's extension: replacing
    // models/orl/l01a/12.gltf with a .glb writes models/orl/l01a/12.glb.
    const fs::path dest = modDir / fs::path(row->relative).replace_extension(ext);
    // The model lands inside the mod even when folders on the way are links.
    if (!tn::staysInside(dest.parent_path(), modDir)) {
        warnReplace(window,
                    pathText(dest) + QStringLiteral(" would lie outside the mod folder ") + pathText(modDir));
        return;
    }
    std::error_code error;
    // An error from equivalent, such as dest not existing yet, counts as "different" and the
    // replacement goes ahead.
    if (fs::equivalent(src, dest, error)) {
        status->setText(QStringLiteral("That file is already the mod's replacement."));
        return;
    }

    tn::mods::PreviewModel preview;
    try {
        preview = tn::mods::loadPreview(src);
    } catch (const std::exception& e) {
        warnReplace(window,
                    QStringLiteral("Cannot read ") + chosen + QStringLiteral(":\n") + toQString(e.what()));
        return;
    }
    if (preview.meshes.empty()) {
        warnReplace(window, chosen + QStringLiteral(" has no triangles."));
        return;
    }

    QStringList copyList{generic(dest.lexically_relative(modDir))};
    QStringList warnings;
    std::vector<std::pair<fs::path, fs::path>> pairs;
    QString failure;

    // failure may be set here; the side-file loop stops at once when it is.
    const QStringList missing = missingNodeNames(window, *row, preview.nodeNames, failure);
    if (!missing.isEmpty()) {
        warnings.push_back(QStringLiteral("%1 node(s) of the original are missing (the game moves parts by "
                                          "these names): %2%3")
                               .arg(QString::number(missing.size()),
                                    QStringList(missing.mid(0, kListedNodeNames)).join(QStringLiteral(", ")),
                                    missing.size() > kListedNodeNames ? QStringLiteral(", …") : QString()));
    }

    // The second path part is the model's game: models/orl/l01a/12.gltf gives "orl", and a path
    // with only one part gives "".
    const std::string modelGame = [&] {
        auto part = row->relative.begin();
        return part != row->relative.end() && ++part != row->relative.end() ? part->string() : std::string();
    }();
    const tn::mods::Info info = tn::mods::loadInfo(modDir);
    // A mod whose game is "both" takes models of any game without a warning.
    if (info.game != "both" && info.game != modelGame)
        warnings.push_back(QStringLiteral("the mod is for '%1', this model is a '%2' model")
                               .arg(toQString(info.game), toQString(modelGame)));

    for (const QString& reference : readGltfReferences(src)) {
        if (!failure.isEmpty())
            break;
        fs::path source;
        fs::path target;
        bool skip = false;
        const QString problem = sideFileProblem(src, modDir, dest, reference, source, target, skip, failure);
        if (!problem.isEmpty()) {
            warnings.push_back(problem);
            continue;
        }
        // failure without a problem means an existence test failed. skip means the side file
        // already is the mod's file, so it is neither copied nor listed.
        if (!failure.isEmpty() || skip)
            continue;
        pairs.emplace_back(source, target);
        copyList.push_back(generic(target.lexically_relative(modDir)));
    }

    QStringList overwrites;
    // Anything already at a planned path is listed, whatever its type; the copy replaces it.
    for (const QString& entry : copyList) {
        const Found found = look(modDir / exactPath(entry));
        if (found.error && failure.isEmpty())
            failure = cannotCheck(modDir / exactPath(entry), found.error);
        if (found.type != fs::file_type::not_found)
            overwrites.push_back(entry);
    }
    // For dest 12.glb, an existing 12.gltf is listed as removed, and the reverse applies to a
    // .gltf dest.
    for (const char* extension : kModelExtensions) {
        const fs::path twin = fs::path(dest).replace_extension(extension);
        const Found found = look(twin);
        if (found.error && failure.isEmpty())
            failure = cannotCheck(twin, found.error);
        if (twin != dest && found.type != fs::file_type::not_found)
            overwrites.push_back(generic(twin.lexically_relative(modDir)) + QStringLiteral(" (removed)"));
    }
    // An existence test that failed leaves the plan unknown: nothing is
    // written.
    if (!failure.isEmpty()) {
        warnReplace(window, failure);
        return;
    }

    if (!warnings.isEmpty() || !overwrites.isEmpty()) {
        QString informative;
        if (!overwrites.isEmpty())
            informative += QStringLiteral("Overwrites:\n  ") + overwrites.join(QStringLiteral("\n  ")) +
                           QStringLiteral("\n");
        if (!warnings.isEmpty())
            informative += QStringLiteral("Warnings:\n  ") + warnings.join(QStringLiteral("\n  "));
        if (plainBox(window, QMessageBox::Question, QStringLiteral("Replace model"),
                     QStringLiteral("Copy into mod '%1':\n  %2")
                         .arg(toQString(id), copyList.join(QStringLiteral("\n  "))),
                     informative, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
    }

    // Side files first, the model last: a model in the mod never names a
    // side file that is not there yet. The model itself may be a link the
    // user picked: it is read from the folder it leads to.
    const fs::path modelFolder = fs::canonical(src, error).parent_path();
    if (error) {
        warnReplace(window, QStringLiteral("Copy failed: ") + pathText(dest) + QStringLiteral(": ") +
                                toQString(error.message()));
        return;
    }
    // folders runs parallel to pairs. Side files are confined to the folder of the path as picked,
    // and the model, added last, to its resolved folder.
    std::vector<fs::path> folders(pairs.size(), src.parent_path());
    pairs.emplace_back(src, dest);
    folders.push_back(modelFolder);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& [source, target] = pairs[i];
        fs::create_directories(target.parent_path(), error);
        const std::string copyError = copyIntoMod(source, folders[i], target);
        if (!copyError.empty()) {
            warnReplace(window, QStringLiteral("Copy failed: ") + pathText(target) + QStringLiteral(": ") +
                                    toQString(copyError));
            // A failed copy stops at that file; files copied before it stay in the mod.
            return;
        }
    }
    // The mod keeps one file per model: the other extension's twin goes,
    // when it is a regular file.
    for (const char* extension : kModelExtensions) {
        const fs::path twin = fs::path(dest).replace_extension(extension);
        // Only a regular twin is removed; a link or a folder with that name stays.
        if (twin != dest && look(twin).type == fs::file_type::regular)
            fs::remove(twin, error);
    }

    // The count includes the model itself, so a model with two side files reports 3.
    window.statusBar()->showMessage(
        QStringLiteral("Replaced %1 in mod %2 (%3 file(s))")
            .arg(generic(row->relative), toQString(id), QString::number(pairs.size())),
        kStatusMs);
    // The details are redrawn first, then the list is rebuilt with the new file selected.
    window.showModInfo();
    window.refreshModels(pathText(dest));
}

void Launcher::replaceModel() {
    replaceModelWith(*this, [this](const QString& caption) {
        // The dialog starts in the home folder and returns "" on cancel, which replaceModelWith
        // treats as stopping.
        return QFileDialog::getOpenFileName(this, caption, QDir::homePath(),
                                            QStringLiteral("glTF models (*.gltf *.glb)"));
    });
}

void Launcher::removeReplacement() {
    const std::optional<ModelRow> row = currentModelRow(*this);
    const std::string id = selectedModId();
    if (!row || id.empty() || !tn::mods::modNameProblem(id).empty()) {
        viewerStatus->setText(
            QStringLiteral("Select a mod and one of its models (or the original it replaces)."));
        return;
    }
    const fs::path modDir = tn::mods::modsRoot() / id;
    // Every model file in the mod whose relative path gives this same override key counts as a
    // replacement of the row's model, whatever its extension.
    const std::string key = tn::mods::overrideKey(row->relative.generic_string());

    // Only regular files inside the mod go: the listing also names folders
    // and links called *.glb.
    auto removable = [&modDir](const fs::path& path) {
        return look(path).type == fs::file_type::regular && tn::staysInside(path.parent_path(), modDir);
    };
    std::vector<fs::path> matches;
    std::vector<fs::path> others;
    for (const fs::path& file : listModelFiles(modDir)) {
        if (tn::mods::overrideKey(file.lexically_relative(modDir).generic_string()) == key)
            matches.push_back(file);
        else
            others.push_back(file);
    }
    std::set<fs::path> doomed;
    for (const fs::path& file : matches)
        if (removable(file))
            doomed.insert(file);
    if (doomed.empty()) {
        viewerStatus->setText(QStringLiteral("Mod %1 does not replace this model.").arg(toQString(id)));
        return;
    }

    // Any side file that another model in the mod references is kept, so removing one replacement
    // does not break another.
    std::set<fs::path> sharedFiles;
    for (const fs::path& other : others)
        for (const QString& reference : readGltfReferences(other))
            sharedFiles.insert(checkModRelativePath(modDir, other, reference));
    for (const fs::path& match : matches) {
        for (const QString& reference : readGltfReferences(match)) {
            const fs::path target = checkModRelativePath(modDir, match, reference);
            if (!target.empty() && !sharedFiles.contains(target) && removable(target))
                doomed.insert(target);
        }
    }

    QStringList listed;
    // doomed is a std::set, so the confirmation lists each path once, in sorted order.
    for (const fs::path& file : doomed)
        listed.push_back(generic(file.lexically_relative(modDir)));
    if (plainBox(*this, QMessageBox::Question, QStringLiteral("Remove replacement"),
                 QStringLiteral("Delete from mod '%1':\n  %2")
                     .arg(toQString(id), listed.join(QStringLiteral("\n  "))),
                 {}, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    for (const fs::path& file : doomed) {
        // Looked at again right before: a file swapped for a link meanwhile
        // stays.
        std::error_code error;
        // Each file's type is checked again just before deletion.
        if (look(file).type == fs::file_type::regular)
            fs::remove(file, error);
    }
    statusBar()->showMessage(
        QStringLiteral("Removed %1 file(s) from mod %2").arg(QString::number(doomed.size()), toQString(id)),
        kStatusMs);
    showModInfo();
    refreshModels();
}

}  // namespace tovrin
