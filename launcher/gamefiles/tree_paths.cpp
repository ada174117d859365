#include "gamefiles/tree_paths.h"

#include "data/paths.h"

namespace tovrin {

namespace fs = std::filesystem;

fs::path linkTargetWithin(const fs::path& link, const fs::path& canonicalRoot) {
    std::error_code ec;
    fs::path target = fs::canonical(link, ec);
    if (ec || !tn::isWithin(target, canonicalRoot))
        return {};
    return target;
}

}  // namespace tovrin
