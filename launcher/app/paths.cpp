#include "app/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/version.h"
#include "data/folders.h"
#include "update/update_root.h"

namespace tovrin {

QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::filesystem::path toPath(const QString& text) {
    const QByteArray bytes = text.trimmed().toUtf8();
    return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::filesystem::path updaterRoot() {
    return tn::dataDir() / "app";
}

std::filesystem::path logsDir() {
    return tn::stateDir() / "logs";
}

namespace {

char16_t asciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Equal when the texts differ at most in the case of ASCII letters.
bool sameNameIgnoringCase(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i].unicode()) != asciiLower(b[i].unicode()))
            return false;
    }
    return true;
}

// A regular file (links followed) that this process may execute. Qt calls a
// folder with search permission executable, so the file test comes first.
bool isRunnableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

}  // namespace

QString resolveCaseInsensitive(const std::filesystem::path& root, const QStringList& components) {
    if (root.empty())
        return QString();
    QString current = toQString(root.native());
    for (const QString& component : components) {
        // No name filter: the names are compared here, so "*" or "[a]" in a
        // component matches only an entry spelt that way.
        const QStringList entries = QDir(current).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        QString found;
        for (const QString& entry : entries) {
            if (sameNameIgnoringCase(entry, component)) {
                found = entry;
                break;
            }
        }
        if (found.isNull())
            return QString();
        current += u'/' + found;
    }
    return current;
}

QString findCompanionIn(const std::filesystem::path& updateRoot, const QString& applicationDir,
                        const QByteArray& pathVariable, const char* name, const char* relativePath) {
    const QString programName = QString::fromUtf8(name);
    const QString candidates[] = {
        toQString(update::installedBinary(updateRoot, RUNNING_VERSION, name).native()),
        applicationDir + u'/' + programName,
        applicationDir + QString::fromUtf8(relativePath),
    };
    for (const QString& candidate : candidates) {
        if (!candidate.isEmpty() && isRunnableFile(candidate))
            return QFileInfo(candidate).canonicalFilePath();
    }
    // Only absolute PATH entries: an empty or relative entry would start
    // whatever lies in the current folder under that name.
    for (const QByteArray& entry : pathVariable.split(':')) {
        if (!entry.startsWith('/'))
            continue;
        QString candidate = QString::fromLocal8Bit(entry);
        if (!candidate.endsWith(u'/'))
            candidate += u'/';
        candidate += programName;
        if (isRunnableFile(candidate))
            return candidate;
    }
    return QString();
}

QString findCompanionExecutable(const char* name, const char* relativePath) {
    return findCompanionIn(updaterRoot(), QCoreApplication::applicationDirPath(), qgetenv("PATH"), name,
                           relativePath);
}

}  // namespace tovrin
