/*
 * Writes the executable and level containers for a fake game folder; each container holds one
 * section of 100 bytes of 0x11. A broken container is made by parsing the written file to find
 * section 0's offset, then overwriting the byte there.
 */
#include "support/game_folder.h"

#include <stdexcept>

#include "data/bze.h"
#include "support/tools.h"

namespace tn::test {

namespace {

std::vector<std::uint8_t> container(BzeForm form, bool broken) {
    BzeWriter w;
    w.form = form;
    w.add(3, std::vector<std::uint8_t>(100, 0x11));
    std::vector<std::uint8_t> file = w.write();
    if (broken) {
        if (form == BzeForm::RkPlain)
            throw std::logic_error("GameFolder: a plain container has no stream to break");
        // Reserved bits set in the section's first LZSS header byte.
        const tn::BzeFile parsed = tn::parseBze(std::vector<std::uint8_t>(file));
        file.at(parsed.sections.at(0).offset) = 0xf8;
    }
    return file;
}

}  // namespace

void GameFolder::write(const std::filesystem::path& folder) const {
    std::filesystem::create_directories(folder);
    if (executable)
        writeBytes(folder / exeName, exe.write());
    const std::filesystem::path bze = folder / datasName / "bze";
    writeBytes(bze / "L01A.bze", container(form, false));
    if (corruptContainer)
        writeBytes(bze / "L01B.bze", container(form, true));
}

std::string sha256sumOf(const std::filesystem::path& file) {
    requireTool("sha256sum");
    const CommandResult r = runCommand("sha256sum " + shellQuote(file.string()));
    if (r.exitCode != 0 || r.out.size() < 64)
        throw std::runtime_error("sha256sum failed for " + file.string());
    // sha256sum prints the 64 hex digits first and the file name after them.
    return r.out.substr(0, 64);
}

}  // namespace tn::test
