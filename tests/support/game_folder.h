#pragma once
// Lays out a stand-in for an original game folder: a Windows executable made
// by the PE writer and level containers made by the container writer under
// "<datas>/bze/", so that the folder report sees a game of either kind.
//
//   folder/GAME.EXE            (when `executable`)
//   folder/Datas/bze/L01A.bze  one container of the game's form
//   folder/Datas/bze/L01B.bze  a broken container (when `corruptContainer`)
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/bze_writer.h"
#include "support/pe_writer.h"

namespace tn::test {

struct GameFolder {
    BzeForm form = BzeForm::OrlCompressed;  // RkPlain or RkCompressed for the second game
    bool executable = true;
    std::string exeName = "GAME.EXE";
    PeImage exe{};  // vary `fill` to tell two games' executables apart
    std::string datasName = "Datas";
    bool corruptContainer = false;  // adds a container whose only section does not decode

    void write(const std::filesystem::path& folder) const;
};

// SHA-256 of a file in lower-case hexadecimal, from the sha256sum tool.
std::string sha256sumOf(const std::filesystem::path& file);

}  // namespace tn::test
