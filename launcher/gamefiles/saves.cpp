#include "gamefiles/saves.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "data/folders.h"
#include "gamefiles/game_copy.h"
#include "gamefiles/tree_paths.h"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

// Names tried for one second before giving up: far more backups than a person
// can ask for in a second.
constexpr unsigned kMaxNameChoices = 10000;

bool isNonEmptyDirectory(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_directory(fs::status(p, ec)))
        return false;
    fs::directory_iterator it(p, ec);
    // When emptiness cannot be determined the folder counts as not empty.
    return ec || it != fs::directory_iterator();
}

// Copies the tree `from` into the existing folder `to`, never following a
// symbolic link out of the tree (see saves.h).
std::error_code copyTree(const fs::path& from, const fs::path& to, std::vector<std::string>* notes) {
    std::error_code ec;
    const fs::path root = fs::canonical(from, ec);
    if (ec)
        return ec;
    const OpenTree tree(root);
    if (!tree.ok())
        return tree.error();
    const OpenTree* const trees[] = {&tree};
    fs::recursive_directory_iterator it(from, ec);
    if (ec)
        return ec;
    for (const fs::recursive_directory_iterator end; it != end;) {
        const fs::directory_entry& entry = *it;
        const fs::path target = to / entry.path().lexically_relative(from);
        const fs::file_status own = entry.symlink_status(ec);
        if (ec)
            return ec;
        if (fs::is_directory(own)) {
            fs::create_directory(target, ec);
        } else if (fs::is_regular_file(own)) {
            // Opened below the tree's root without following links, so a link
            // swapped in for the file since the walk saw it is not followed.
            ec = copyTreeFile(trees, entry.path(), target, 0);
        } else if (fs::is_symlink(own)) {
            std::error_code statEc;
            const fs::file_status pointee = entry.status(statEc);
            const fs::path inside = statEc ? fs::path() : linkTargetWithin(entry.path(), root);
            if (fs::is_regular_file(pointee) && !inside.empty()) {
                ec = copyTreeFile(trees, entry.path(), target, 0);
            } else {
                // Links to folders are never entered (a link to a parent would
                // copy forever); links that lead nowhere or outside stay links.
                fs::copy_symlink(entry.path(), target, ec);
                if (!ec && notes && statEc)
                    notes->push_back(
                        fmt::format("{}: dangling symbolic link, kept as a link", entry.path().native()));
                else if (!ec && notes && inside.empty())
                    notes->push_back(fmt::format("{}: symbolic link to a place outside {}, kept as a link",
                                                 entry.path().native(), from.native()));
            }
        } else if (notes) {
            notes->push_back(fmt::format("{}: not a file or folder, not copied", entry.path().native()));
        }
        if (ec)
            return ec;
        it.increment(ec);
        if (ec)
            return ec;
    }
    return {};
}

}  // namespace

fs::path savesDir() {
    return tn::dataDir() / "saves";
}

fs::path settingsPath() {
    return tn::configDir() / "settings.ini";
}

std::string backupName(std::time_t seconds, const char* suffix, unsigned n) {
    const std::tm utc = fmt::gmtime(seconds);
    if (n < 2)
        return fmt::format("{:%Y%m%d-%H%M%S}Z{}", utc, suffix);
    return fmt::format("{:%Y%m%d-%H%M%S}Z{}-{}", utc, suffix, n);
}

std::string backupSaves(const fs::path& saves, const fs::path& backups, fs::path* created, const char* suffix,
                        std::vector<std::string>* notes) {
    if (!isNonEmptyDirectory(saves))
        return fmt::format("no saves in {}", saves.native());
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::time_t t = std::chrono::system_clock::to_time_t(now);

    std::error_code ec;
    fs::create_directories(backups, ec);
    // Each name is claimed by creating its folder: of two backups in the same
    // second only one can create a given folder, the other goes on to the next.
    fs::path target;
    bool claimed = false;
    for (unsigned n = 1; n <= kMaxNameChoices && !claimed; ++n) {
        target = backups / backupName(t, suffix, n);
        claimed = fs::create_directory(target, ec);
        if (ec && ec != std::errc::file_exists)
            return fmt::format("backup failed: {}", ec.message());
    }
    if (!claimed)
        return fmt::format("backup failed: {}", std::make_error_code(std::errc::file_exists).message());

    ec = copyTree(saves, target, notes);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(target, ignored);
        return fmt::format("backup failed: {}", ec.message());
    }
    if (created)
        *created = target;
    return {};
}

std::string restoreBackup(const fs::path& backup, const fs::path& saves, const fs::path& backups,
                          std::vector<std::string>* notes) {
    std::error_code ec;
    if (!fs::is_directory(fs::status(backup, ec)))
        return fmt::format("{} is not a backup", backup.native());
    // After an interrupted swap the latest saves are only in "<saves>.old":
    // put them back, so that they are backed up below and not deleted.
    if (std::string err = putBackInterruptedSwap(saves); !err.empty())
        return err;
    if (isNonEmptyDirectory(saves)) {
        std::string message = backupSaves(saves, backups, nullptr, "-before-restore", notes);
        if (!message.empty())
            return message;
    }
    const fs::path staging(saves.native() + ".partial");
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    if (!ec)
        ec = copyTree(backup, staging, notes);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return fmt::format("restore failed: {}", ec.message());
    }
    return moveIntoPlace(staging, saves);
}

std::vector<fs::path> listBackups(const fs::path& backups) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(backups, ec);
    if (ec)
        return out;
    for (const fs::directory_iterator end; it != end;) {
        std::error_code typeEc;
        fs::file_status st = it->symlink_status(typeEc);
        if (!typeEc && (fs::is_symlink(st) || st.type() == fs::file_type::unknown))
            st = it->status(typeEc);
        if (!typeEc && fs::is_directory(st))
            out.push_back(it->path());
        it.increment(ec);
        if (ec)
            break;
    }
    std::sort(out.begin(), out.end(), std::greater<>());
    return out;
}

}  // namespace tovrin
