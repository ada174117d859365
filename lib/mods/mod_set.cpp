#include "mods/mod_set.h"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "mods/mods_folder.h"
#include "mods/override_key.h"

namespace tn::mods {

namespace fs = std::filesystem;

namespace {

// Registers every override file of one loaded mod.
void registerFiles(ModSet& set, std::uint64_t index, const fs::path& folder) {
    // Relative paths are taken after resolving links on both sides, so the
    // folder is resolved once here. When even that fails the folder cannot
    // be listed either: the mod has no files.
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec)
        return;
    walkModFolder(folder, [&](const fs::directory_entry& entry) {
        // Both calls throw when the entry cannot be examined; that is not
        // hidden (see loadModSet).
        if (!fs::is_regular_file(entry.status()))
            return;
        const fs::path relative = fs::weakly_canonical(entry.path()).lexically_relative(base);
        // A link to a file outside the folder gives "../..." (or nothing), and
        // ".." is no top folder of an override key.
        std::string key = overrideKey(relative);
        if (key.empty())
            return;
        set.files[std::move(key)].push_back(ModFile{index, entry.path()});
    });
}

}  // namespace

const fs::path* ModSet::find(std::string_view key) const {
    const auto it = files.find(key);
    if (it == files.end() || it->second.empty())
        return nullptr;
    return &it->second.back().path;
}

std::vector<std::string> ModSet::keysWithPrefix(std::string_view prefix) const {
    std::vector<std::string> keys;
    for (auto it = files.lower_bound(prefix); it != files.end() && it->first.starts_with(prefix); ++it)
        keys.push_back(it->first);
    return keys;
}

void ModSet::logOverride(std::string_view key) const {
    if (!logged.emplace(key).second)
        return;
    if (const fs::path* path = find(key))
        fmt::print(stderr, "tovrin: mod override {} <- {}\n", key, path->string());
}

void ModSet::activate() {
    for (const std::string& line : errors)
        fmt::print(stderr, "tovrin: {}\n", line);
    ModSet& active = activeModSet();
    if (&active == this)
        return;
    active = std::move(*this);
    // Moved-from containers are only "valid"; leave this set empty for sure.
    mods.clear();
    errors.clear();
    files.clear();
    logged.clear();
}

ModSet loadModSet(const fs::path& root, std::span<const std::string> order) {
    ModSet set;
    for (const std::string& name : order) {
        // The name is joined onto the root: "..", "/etc" or "a/b" would make
        // the set read folders outside the mods folder.
        if (std::string problem = modNameProblem(name); !problem.empty()) {
            set.errors.push_back(fmt::format("mod {}: {}", name, problem));
            continue;
        }
        const fs::path folder = root / name;
        Info info = loadInfo(folder);
        if (!info.error.empty()) {
            set.errors.push_back(fmt::format("mod {}: {}", name, info.error));
            continue;
        }
        registerFiles(set, set.mods.size(), folder);
        set.mods.push_back(std::move(info));
    }
    return set;
}

std::map<std::string, std::vector<std::string>, std::less<>> conflicts(const ModSet& set) {
    std::map<std::string, std::vector<std::string>, std::less<>> out;
    for (const auto& [key, providers] : set.files) {
        std::vector<std::string> ids;
        for (const ModFile& file : providers) {
            const std::string& id = set.mods[file.mod].id;
            if (ids.empty() || ids.back() != id)
                ids.push_back(id);
        }
        if (ids.size() >= 2)
            out.emplace(key, std::move(ids));
    }
    return out;
}

ModSet& activeModSet() {
    // A function-local static: its first initialisation is safe against
    // concurrent first calls; it is destroyed at process exit.
    static ModSet active;
    return active;
}

}  // namespace tn::mods
