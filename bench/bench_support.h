#pragma once
// Helpers shared by the benchmark programs (a header: every bench/*.cpp is a
// program of its own).
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tn::bench {

// When TN_BENCH_KEEP names a folder, copies `from` (a file or a folder) to
// the folder <TN_BENCH_KEEP>/<name> (a folder's content, a file under its own
// name), so that a script can hand what a benchmark wrote to a peer tool.
// Replaces an earlier copy.
inline void keepForPeer(const std::filesystem::path& from, const std::string& name) {
    const char* keep = std::getenv("TN_BENCH_KEEP");
    if (keep == nullptr || *keep == '\0')
        return;
    namespace fs = std::filesystem;
    const fs::path to = fs::path(keep) / name;
    fs::remove_all(to);
    fs::create_directories(to);
    if (fs::is_directory(from))
        fs::copy(from, to, fs::copy_options::recursive);
    else
        fs::copy_file(from, to / from.filename());
}

}  // namespace tn::bench
