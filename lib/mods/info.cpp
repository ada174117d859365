#include "mods/info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "data/ascii.h"
#include "data/file_io.h"
#include "data/unique_fd.h"

namespace tn::mods {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kModJson = "mod.json";

struct ModJsonText {
    bool found = false;  // a regular file could be opened
    std::string text;
    std::string error;  // set when found but not read whole
};

// mod.json comes from a mod folder that anyone may have packed: it can be a
// FIFO (opening it for reading would wait for a writer forever), a device or
// a link to one. Open without blocking, insist on a regular file, and read at
// most kMaxModJsonSize bytes.
ModJsonText readModJson(const fs::path& path) {
    ModJsonText r;
    UniqueFd f(openForReading(path));
    if (f.fd < 0)
        return r;
    struct stat st {};
    if (!statRegular(f.fd, st))
        return r;
    r.found = true;
    const auto tooLarge = [&] { r.error = fmt::format("larger than {} bytes", kMaxModJsonSize); };
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxModJsonSize) {
        tooLarge();
        return r;
    }
    // The size may change while we read: read to the end, never past the cap.
    r.text.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(f.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.error = "cannot read";
            return r;
        }
        if (n == 0)
            return r;
        // text.size() never exceeds the cap, so the subtraction cannot wrap.
        if (static_cast<std::uint64_t>(n) > kMaxModJsonSize - r.text.size()) {
            tooLarge();
            return r;
        }
        r.text.append(chunk, static_cast<std::size_t>(n));
    }
}

bool isKnownGame(std::string_view game) {
    return game == "orl" || game == "rk" || game == "both";
}

void readMembers(const json& doc, Info& info) {
    readStringField(doc, "name", info.name);
    readStringField(doc, "version", info.version);
    readStringField(doc, "author", info.author);
    readStringField(doc, "description", info.description);
    readStringField(doc, "game", info.game);
    if (!isKnownGame(info.game))
        info.error = fmt::format("game must be orl, rk or both (got '{}')", info.game);
    if (info.name.empty())
        info.name = info.id;
    if (!doc.is_object())
        return;

    // Members come in ascending byte order of their names as written, so of
    // two names that differ only in case the lower-case one (sorting later)
    // is stored last and wins.
    if (const auto it = doc.find("swap"); it != doc.end() && it->is_object()) {
        for (const auto& [key, value] : it->items())
            if (value.is_string())
                info.swap[toLower(key)] = toLower(value.get<std::string>());
    }
    if (const auto it = doc.find("anims"); it != doc.end() && it->is_object()) {
        for (const auto& [key, value] : it->items()) {
            // Only unsigned integers as written: get<int>() would take true as
            // 1 and 1.5 as 1, and a negative value would wrap.
            if (value.is_number_unsigned())
                info.anims[toLower(key)] = static_cast<std::uint16_t>(value.get<std::uint64_t>() & 0xFFFF);
        }
    }
}

}  // namespace

std::string toLower(std::string s) {
    for (char& c : s)
        c = asciiLower(c);
    return s;
}

void readStringField(const json& doc, std::string_view key, std::string& target) {
    if (!doc.is_object())
        return;
    const auto it = doc.find(key);
    if (it != doc.end() && it->is_string())
        target = it->get<std::string>();
}

Info loadInfo(const fs::path& folder) {
    Info info;
    info.folder = folder;
    info.id = folder.filename().string();  // "" for a path ending in '/'

    try {
        const ModJsonText file = readModJson(folder / kModJson);
        if (!file.found) {
            info.error = "no mod.json";
            return info;
        }
        if (!file.error.empty()) {
            info.error = fmt::format("mod.json: {}", file.error);
            return info;
        }
        // Strict: no comments, nothing but white space after the value.
        const json doc =
            json::parse(file.text, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
        readMembers(doc, info);
    } catch (const std::exception& e) {
        info.error = fmt::format("mod.json: {}", e.what());
    }
    return info;
}

std::string saveInfo(const Info& info) {
    std::error_code ec;
    fs::create_directories(info.folder, ec);
    if (ec)
        return fmt::format("cannot create {}: {}", info.folder.string(), ec.message());

    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    doc["id"] = info.id;
    doc["name"] = info.name;
    doc["version"] = info.version;
    doc["author"] = info.author;
    doc["description"] = info.description;
    doc["game"] = info.game;
    if (!info.swap.empty()) {
        auto& swap = doc["swap"] = nlohmann::ordered_json::object();
        for (const auto& [key, value] : info.swap)
            swap[key] = value;
    }
    if (!info.anims.empty()) {
        auto& anims = doc["anims"] = nlohmann::ordered_json::object();
        for (const auto& [key, value] : info.anims)
            anims[key] = static_cast<std::uint64_t>(value);
    }
    // Serialise before touching the file: invalid UTF-8 throws here and the
    // previous mod.json stays as it was.
    const std::string text = doc.dump(2, ' ', /*ensure_ascii=*/false) + '\n';

    const fs::path target = info.folder / kModJson;
    if (!writeFileAtomic(target, text).empty())
        return fmt::format("cannot write {}", target.string());
    return {};
}

}  // namespace tn::mods
