/*
 * Builds the archive fixtures by running a Python script, and makes PATH folders holding only
 * chosen programs. It also lists a folder's tree, sorted, for checking what an install left
 * behind.
 */
#include "support/mod_archives.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tn::test {

namespace fs = std::filesystem;

ModArchives::ModArchives() {
    requireTool("python3");
    requireTool("zip");
    requireTool("unzip");
    requireTool("bsdtar");
    const auto made =
        runCommand("python3 " + shellQuote((sourceDir() / "tests/support/make_mod_archives.py").string()) +
                   " " + shellQuote(archives.string()) + " " + shellQuote(absoluteTarget.string()));
    // EXPECT_EQ does not stop the test, so construction finishes and the script's output is shown
    // on failure.
    EXPECT_EQ(made.exitCode, 0) << made.out;
}

std::string ModArchives::pathWith(const std::vector<std::string>& programs) {
    // The folder is named after the number of programs, e.g. bin-2 for two.
    const fs::path bin = dir / ("bin-" + std::to_string(programs.size()));
    fs::create_directories(bin);
    for (const std::string& p : programs)
        fs::create_symlink("/usr/bin/" + p, bin / p);
    return bin.string();
}

std::vector<std::string> treeBelow(const fs::path& folder) {
    std::vector<std::string> out;
    if (!fs::exists(folder))
        return out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        out.push_back(fs::relative(it->path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace tn::test
