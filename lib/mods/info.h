#pragma once
// One mod's description: the record read from "<mod folder>/mod.json" and
// written back for a new mod.
//
// mod.json is one JSON object (UTF-8); every key is optional:
//   "id"          written from the folder name, never read (the folder decides)
//   "name"        string, display name (empty or missing: the id)
//   "version"     string
//   "author"      string
//   "description" string
//   "game"        "orl", "rk" or "both" (missing: "both")
//   "swap"        object of strings: model swaps "orl:<model>" -> "<target>"
//   "anims"       object of non-negative integers: alias "orl:<model>:<clip>"
//                 -> clip id (low 16 bits kept)
// Keys of the wrong JSON type are ignored; swap and anims keys and values are
// stored lower-cased (ASCII only), so every lookup ignores letter case.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tn::mods {

// The largest mod.json that loadInfo reads. A description of a few fields and
// swap tables of some thousand entries stay far below it; anything bigger is
// refused before it is read, so a link to a huge file cannot exhaust memory.
constexpr std::uint64_t kMaxModJsonSize = 4u << 20;

struct Info {
    std::string id;  // the last component of the folder path
    std::string name;
    std::string version;
    std::string author;
    std::string description;
    std::string game = "both";
    std::map<std::string, std::string, std::less<>> swap;     // lower-cased
    std::map<std::string, std::uint16_t, std::less<>> anims;  // lower-cased alias -> clip id
    std::filesystem::path folder;                             // as given to loadInfo
    std::string error;                                        // empty when the mod is usable

    bool operator==(const Info&) const = default;
};

// ASCII 'A'..'Z' to 'a'..'z'; every other byte (0x80 and above included) kept.
std::string toLower(std::string s);

// Copies doc[key] into `target` when doc is an object holding that key with a
// string value; leaves `target` alone otherwise.
void readStringField(const nlohmann::json& doc, std::string_view key, std::string& target);

// Reads the mod in `folder`. Never throws for anything about mod.json: a
// missing file (or one that is not a regular file) gives error "no mod.json",
// a file that does not parse "mod.json: <parser message>", a "game" outside
// orl/rk/both "game must be orl, rk or both (got '<game>')".
Info loadInfo(const std::filesystem::path& folder);

// Writes info's mod.json into info.folder (created when missing): keys id,
// name, version, author, description, game, then swap and anims when not
// empty, indented by two blanks, UTF-8 unescaped, ending in a line feed. The
// file is replaced atomically, so a failed write leaves the previous mod.json
// as it was. Returns "" on success, "cannot create <folder>: <reason>" or
// "cannot write <folder>/mod.json". A field that is not valid UTF-8 makes the
// JSON writer throw its own exception (nlohmann::json::type_error) before
// anything is written.
std::string saveInfo(const Info& info);

}  // namespace tn::mods
