// Fuzzes the readers of the update root's links. The input is the target text
// of a symbolic link (made in a private temporary folder, as `current`): the
// version read back must be a valid version text and the target's last
// component, and nothing else of the text may reach it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_folder.h"
#include "update/update_root.h"
#include "update/version.h"

namespace {

namespace fs = std::filesystem;

const fs::path& root() {
    static const fs::path dir = tn::fuzz::makeRunFolder("tovrin-fuzz-links");
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrin::update;
    const std::string target(reinterpret_cast<const char*>(data), size);
    const fs::path link = root() / "current";
    ::unlink(link.c_str());
    // A link's target is a C string of 1 to PATH_MAX - 1 bytes.
    const bool made = target.find('\0') == std::string::npos && ::symlink(target.c_str(), link.c_str()) == 0;
    const auto version = currentVersion(root());
    if (!made) {
        if (version)
            std::abort();
        return 0;
    }
    if (readLinkVersion(link) != version)
        std::abort();
    if (version) {
        if (!parseVersion(*version))
            std::abort();
        const std::size_t slash = target.rfind('/');
        const std::string last = slash == std::string::npos ? target : target.substr(slash + 1);
        if (last != *version)
            std::abort();
    }
    return 0;
}
