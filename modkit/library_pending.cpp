/*
 * Texture export writes nothing and counts zero; validation reports only the info's own error
 * text, as one error issue on "mod.json".
 */
#include "modkit/library_pending.h"

namespace tn::mods {

std::uint64_t exportTextures(const Scene&, const std::filesystem::path&,
                             std::vector<std::filesystem::path>*) {
    return 0;
}

std::vector<Issue> validate(const Info& info, SceneCallback, void*) {
    std::vector<Issue> issues;
    if (!info.error.empty())
        issues.push_back({"mod.json", info.error, true});
    return issues;
}

}  // namespace tn::mods
