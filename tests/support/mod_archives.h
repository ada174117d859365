#pragma once
// The mod archives of the archive install tests (tests/support/
// make_mod_archives.py: Python's zipfile and tarfile, the zip tool, bsdtar),
// made in a temporary folder beside a mods folder and PATH folders.
#include <filesystem>
#include <string>
#include <vector>

#include "support/tools.h"

namespace tn::test {

struct ModArchives {
    TempDir dir;
    std::filesystem::path archives = dir / "archives";
    std::filesystem::path root = dir / "home/mods";           // the mods folder
    std::filesystem::path absoluteTarget = dir / "abs-evil";  // named absolutely by abs.zip

    // Makes every archive; needs python3, zip, unzip and bsdtar.
    ModArchives();
    std::string archive(const std::string& name) const { return (archives / name).string(); }
    // A PATH value with only these programs (links to the system's).
    std::string pathWith(const std::vector<std::string>& programs);
};

// Every path below `folder`, relative, sorted; links listed, not followed.
// Empty when the folder does not exist.
std::vector<std::string> treeBelow(const std::filesystem::path& folder);

}  // namespace tn::test
