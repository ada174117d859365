#include "gamefiles/tree_paths.h"

namespace tovrin {

namespace fs = std::filesystem;

bool isWithin(const fs::path& path, const fs::path& root) {
    const fs::path rel = path.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

bool isBelow(const fs::path& path, const fs::path& root) {
    const fs::path rel = path.lexically_relative(root);
    return !rel.empty() && rel != "." && *rel.begin() != "..";
}

fs::path linkTargetWithin(const fs::path& link, const fs::path& canonicalRoot) {
    std::error_code ec;
    fs::path target = fs::canonical(link, ec);
    if (ec || !isWithin(target, canonicalRoot))
        return {};
    return target;
}

}  // namespace tovrin
