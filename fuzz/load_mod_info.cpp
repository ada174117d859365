// Fuzzes the mod.json reader. loadInfo reads its file itself, so each input is
// written as mod.json into a temporary mod folder. A record that loads (or is
// refused only for its "game") is written back with saveInfo and must read
// back as the same record: keys, lower-casing and clip ids survive the round
// trip, and nothing the reader accepts makes the writer throw.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "mods/info.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
    fs::path root;
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "tn-fuzz-mod-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        root = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    // Both folders end in "mod", so both records get the same id.
    const fs::path first = scratch.root / "in" / "mod";
    const fs::path second = scratch.root / "out" / "mod";
    fs::create_directories(first);
    {
        std::ofstream out(first / "mod.json", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            std::abort();
    }
    const tn::mods::Info info = tn::mods::loadInfo(first);
    if (info.id != "mod" || info.folder != first)
        std::abort();
    if (!info.error.empty() && !info.error.starts_with("game must be"))
        return 0;

    tn::mods::Info copy = info;
    copy.folder = second;
    if (!tn::mods::saveInfo(copy).empty())
        std::abort();
    tn::mods::Info back = tn::mods::loadInfo(second);
    back.folder = first;
    if (!(back == info))
        std::abort();
    return 0;
}
