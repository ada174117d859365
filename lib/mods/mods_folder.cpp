/*
 * Finds the mods folder from the environment, lists the mods in it, checks names that will be
 * joined onto it, and walks one mod's tree in a fixed order. The functions share no state.
 * listSorted reads one folder at a time so that walkModFolder can visit each folder's entries in
 * name order. listMods, in contrast, iterates the root directly and sorts the finished records by
 * id.
 */
#include "mods/mods_folder.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace tn::mods {

namespace fs = std::filesystem;

namespace {

// All entries of `dir`, sorted by name byte-wise (std::string compares its
// bytes as unsigned char). False when the folder cannot be listed whole.
bool listSorted(const fs::path& dir, std::vector<fs::directory_entry>& out) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return false;
    // When an increment fails, the entries already pushed stay in `out`. walkModFolder takes the
    // false result as the end of the walk, not as a usable partial list.
    while (it != fs::directory_iterator()) {
        out.push_back(*it);
        it.increment(ec);
        if (ec)
            return false;
    }
    // On POSIX, native() is a std::string, so names compare byte by byte. For example "Z.png"
    // (0x5A) sorts before "a.png" (0x61), whatever the locale.
    std::sort(out.begin(), out.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        return a.path().filename().native() < b.path().filename().native();
    });
    return true;
}

}  // namespace

fs::path modsRoot() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return fs::path(data) / "tovrin" / "mods";
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : ".") / ".local" / "share" / "tovrin" / "mods";
}

std::vector<Info> listMods(const fs::path& root) {
    std::vector<Info> mods;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec)
        return mods;
    // If an increment fails, the loop ends quietly, and the records gathered so far are still
    // sorted and returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code entryEc;
        // status() follows links, so a link to a folder counts as a mod folder. An entry whose
        // status cannot be read is skipped rather than ending the listing.
        if (!fs::is_directory(entry.status(entryEc)) || entryEc)
            continue;
        // Any kind of entry named mod.json counts (loadInfo judges it).
        if (!fs::exists(fs::symlink_status(entry.path() / "mod.json", entryEc)) || entryEc)
            continue;
        mods.push_back(loadInfo(entry.path()));
    }
    std::sort(mods.begin(), mods.end(), [](const Info& a, const Info& b) { return a.id < b.id; });
    return mods;
}

std::string modNameProblem(std::string_view name) {
    // Only exact "." and ".." are refused: "..x" or ".hidden" is one ordinary component and
    // passes, while "a/b" and "/abs" fail on the slash.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return "not a folder name inside the mods folder";
    return {};
}

void walkModFolder(const fs::path& folder, const std::function<void(const fs::directory_entry&)>& visit) {
    // An explicit stack of listed folders instead of recursion: the depth of
    // a mod's tree is not ours to choose.
    struct Level {
        std::vector<fs::directory_entry> entries;
        std::size_t next = 0;
    };
    // The stack starts with one level, which holds the top folder's sorted entries; each deeper
    // level is one sub-folder being walked.
    std::vector<Level> stack(1);
    if (!listSorted(folder, stack.back().entries))
        return;
    while (!stack.empty()) {
        // A finished level is popped, and the walk resumes at the parent's next entry. This is
        // what places a sub-folder's contents right after its own entry and before its next
        // sibling.
        if (stack.back().next == stack.back().entries.size()) {
            stack.pop_back();
            continue;
        }
        // The level's position is advanced before `visit` runs, so when the sub-folder's level is
        // pushed below, the parent resumes after this entry.
        const fs::directory_entry entry = stack.back().entries[stack.back().next++];
        visit(entry);
        std::error_code ec;
        // symlink_status is used, not status: a link to a folder reports as a link and is visited
        // but never entered, so link loops cannot make the walk go round.
        const fs::file_status own = entry.symlink_status(ec);
        if (ec)
            return;
        if (!fs::is_directory(own))
            continue;
        Level sub;
        if (!listSorted(entry.path(), sub.entries))
            return;
        stack.push_back(std::move(sub));
    }
}

}  // namespace tn::mods
