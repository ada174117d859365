#pragma once
// "Replace model…" and "Remove replacement" of the model viewer tab: a glTF
// or GLB file the user made becomes the selected mod's file at the path of
// the current row's model (so that its override key is the original's),
// together with the side files (buffers, images) it names; or every mod
// file with the row's key goes again, with the side files only it uses.
//
// Documents and mod folders are outside data. A side file is copied only
// when it is a regular file (not a link) inside the chosen document's folder
// once links are resolved, and only to a place inside the mod folder that is
// not a link and not the mod's mod.json; files are written beside their
// target and renamed into place, and only regular files are deleted.
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <string>

namespace tovrin {

class Launcher;

// Largest .gltf document (or GLB JSON chunk) whose references are read: the
// glTF reader refuses larger buffer files, and a document of references
// alone is small.
constexpr qint64 kMaxReferenceDocument = 64 << 20;

// The external files a .gltf or .glb document names: the "uri" of every
// element of "buffers", then of "images", percent-decoded, skipping empty
// ones and "data:" URIs. Empty for another extension (compared in lower
// case), a file that cannot be read or parsed, a GLB whose header or first
// chunk is not a JSON chunk that fits, or a document larger than
// kMaxReferenceDocument.
QStringList readGltfReferences(const std::filesystem::path& document);

// Where `reference` of the model `modelInMod` lands in the mod `modDir`:
// the model's folder joined with it, lexically normalised. Empty when the
// reference is empty, absolute, holds NUL or another control character, or
// leads outside `modDir` or onto the mod folder itself or its mod.json.
std::filesystem::path checkModRelativePath(const std::filesystem::path& modDir,
                                           const std::filesystem::path& modelInMod, const QString& reference);

// True when `text` holds a NUL or another ASCII control character.
bool hasControlCharacter(const QString& text);

// The replacement action with the file question answered by `choose`
// (given the dialog's caption; "" stands for a cancelled dialog). The
// window's "Replace model…" passes the file dialog.
void replaceModelWith(Launcher& window, const std::function<QString(const QString& caption)>& choose);

}  // namespace tovrin
