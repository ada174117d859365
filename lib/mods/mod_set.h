#pragma once
// The mod set: the enabled mods merged, in load order, into one map from
// override key to the files that provide it. The last provider of a key wins,
// so a later mod beats an earlier one; within one mod, files that give the
// same key (Textures/ vs textures/, x.glb vs x.gltf) are met in byte order of
// their paths and the last one wins.
//
// One set per process is the active one: the engine builds a set, activates
// it, and the worlds apply it to the models they build.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mods/info.h"

namespace tn::mods {

// One provider of a key.
struct ModFile {
    std::uint64_t mod = 0;       // index into ModSet::mods
    std::filesystem::path path;  // <mods root>/<name>/<path as walked>
    bool operator==(const ModFile&) const = default;
};

struct ModSet {
    std::vector<Info> mods;           // loaded mods in load order, none with an error
    std::vector<std::string> errors;  // "mod <name>: <reason>" per mod that did not load
    // Every key some loaded mod provides, with its providers in ascending
    // `mod` order; the winner is the last one.
    std::map<std::string, std::vector<ModFile>, std::less<>> files;
    // Keys already passed to logOverride. It changes through a read-only set.
    mutable std::set<std::string, std::less<>> logged;

    ModSet() = default;
    // A set is moved (into the active set), never copied.
    ModSet(ModSet&&) noexcept = default;
    ModSet& operator=(ModSet&&) noexcept = default;
    ModSet(const ModSet&) = delete;
    ModSet& operator=(const ModSet&) = delete;

    // The winning file of `key`, or null. The pointer lives as long as the set
    // holds its files (until it is destroyed, activated or replaced).
    const std::filesystem::path* find(std::string_view key) const;

    // Every key that begins with `prefix`, in ascending byte order.
    std::vector<std::string> keysWithPrefix(std::string_view prefix) const;

    // Writes "tovrin: mod override <key> <- <path>" to standard error the
    // first time `key` is passed for this set; a key without a provider is
    // remembered and prints nothing. It changes `logged` without a lock, so
    // two threads must not log on one set at the same time. A failed write
    // throws the formatting library's system error.
    void logOverride(std::string_view key) const;

    // Prints each error line as "tovrin: <line>" to standard error, then moves
    // the whole set (its logged keys included) into the process-wide active
    // set, replacing what that held, and leaves this one empty. Activating the
    // active set itself only prints its error lines.
    void activate();
};

// Reads the mods named by `order` (earlier names lose to later ones) from
// `root`. A name must be one folder name inside the root (see modNameProblem);
// any other name, and a mod whose record has an error, gives the line
// "mod <name>: <reason>" and provides nothing. A loaded mod's regular files
// (links to regular files included) are walked in the fixed order of
// walkModFolder and registered under their override keys; a linked file counts
// with the path of its target inside the mod folder, or not at all when the
// target lies outside. A mod folder that cannot be listed loads with no files;
// a sub-folder that cannot be read ends that mod's walk. A file whose type or
// resolved path cannot be read (a link loop, say) throws
// std::filesystem::filesystem_error.
ModSet loadModSet(const std::filesystem::path& root, std::span<const std::string> order);

// For every key that two or more loaded mods provide: the ids of its
// providers in load order (one id per run of files from the same mod); the
// last id is the winner.
std::map<std::string, std::vector<std::string>, std::less<>> conflicts(const ModSet& set);

// The process-wide active set, created empty on first use (safe against
// concurrent first calls) and destroyed at process exit. Every call returns
// the same set.
//
// Threads: nothing here takes a lock. activate replaces the active set's
// content in place, so a thread that reads the set (find, keysWithPrefix, the
// worlds applying it to their models) while another activates, or two
// threads that log on it at once, race. A program that uses the active set
// from several threads guards every use with a lock of its own.
ModSet& activeModSet();

}  // namespace tn::mods
