#include "data/paths.h"

#include <system_error>

namespace tn {

namespace fs = std::filesystem;

namespace {

// Whether root's components begin path's (strictly: and path has more).
// Empty components (a trailing separator shows as one) and "." are skipped on
// both sides.
bool prefixOf(const fs::path& root, const fs::path& path, bool strict) {
    if (root.empty())
        return false;
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r) {
        if (r->empty() || *r == ".")
            continue;
        while (p != path.end() && (p->empty() || *p == "."))
            ++p;
        if (p == path.end() || *p != *r)
            return false;
        ++p;
    }
    while (p != path.end() && (p->empty() || *p == "."))
        ++p;
    return !strict || p != path.end();
}

fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(path, ec);
    if (ec)
        return {};
    return r;
}

}  // namespace

bool isWithin(const fs::path& path, const fs::path& root) {
    return prefixOf(root, path, false);
}

bool isBelow(const fs::path& path, const fs::path& root) {
    return prefixOf(root, path, true);
}

bool staysInside(const fs::path& path, const fs::path& root) {
    const fs::path r = resolved(root);
    const fs::path p = resolved(path);
    return !r.empty() && !p.empty() && isWithin(p, r);
}

std::optional<fs::path> resolveInside(const fs::path& folder, std::string_view relative) {
    if (relative.empty() || relative.find('\0') != std::string_view::npos)
        return std::nullopt;
    const fs::path rel(relative);
    if (rel.has_root_path())
        return std::nullopt;
    for (const fs::path& part : rel)
        if (part == "..")
            return std::nullopt;
    const fs::path base = resolved(folder.empty() ? fs::path(".") : folder);
    if (base.empty())
        return std::nullopt;
    fs::path target = resolved(base / rel);
    if (target.empty() || !isBelow(target, base))
        return std::nullopt;
    return target;
}

}  // namespace tn
