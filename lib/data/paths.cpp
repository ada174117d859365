/*
 * Decides whether one path lies inside another. prefixOf compares components lexically and treats
 * an empty root as containing nothing. resolved runs weakly_canonical and returns an empty path on
 * error, and every caller takes that empty path as failure. isWithin and isBelow are the bare
 * comparisons. staysInside and resolveInside resolve both sides first; resolveInside also makes
 * the text pass joinBelow's rules before anything is resolved.
 */
#include "data/paths.h"

#include <system_error>

namespace tn {

namespace fs = std::filesystem;

namespace {

// Whether root's components begin path's (strictly: and path has more).
// Empty components (a trailing separator shows as one) and "." are skipped on
// both sides.
bool prefixOf(const fs::path& root, const fs::path& path, bool strict) {
    // An empty root contains nothing, not even an empty path.
    if (root.empty())
        return false;
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r) {
        if (r->empty() || *r == ".")
            continue;
        // Path's empty and "." components are skipped only when a root component is waiting, so
        // "/a/./b" still matches root "/a/b".
        while (p != path.end() && (p->empty() || *p == "."))
            ++p;
        if (p == path.end() || *p != *r)
            return false;
        ++p;
    }
    // Trailing skips make "/a/b/" count as equal to "/a/b", so it is not strictly below it.
    while (p != path.end() && (p->empty() || *p == "."))
        ++p;
    return !strict || p != path.end();
}

fs::path resolved(const fs::path& path) {
    std::error_code ec;
    // On error the caller gets an empty path, which prefixOf refuses as a root and which never
    // matches as a path.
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

std::optional<fs::path> joinBelow(const fs::path& folder, std::string_view relative) {
    if (relative.empty() || relative.find('\0') != std::string_view::npos)
        return std::nullopt;
    const fs::path rel(relative);
    if (rel.has_root_path())
        return std::nullopt;
    bool names = false;  // a component other than "." and the empty one of a trailing separator
    for (const fs::path& part : rel) {
        if (part == "..")
            return std::nullopt;
        names = names || (!part.empty() && part != ".");
    }
    if (!names)
        return std::nullopt;
    return folder / rel;
}

std::optional<fs::path> resolveInside(const fs::path& folder, std::string_view relative) {
    // An empty folder stands for the current directory, so it can be resolved.
    const fs::path from = folder.empty() ? fs::path(".") : folder;
    const std::optional<fs::path> joined = joinBelow(from, relative);
    if (!joined)
        return std::nullopt;
    const fs::path base = resolved(from);
    if (base.empty())
        return std::nullopt;
    fs::path target = resolved(*joined);
    // isBelow rather than isWithin: text that resolves to the folder itself, such as a link
    // pointing back at it, is refused.
    if (target.empty() || !isBelow(target, base))
        return std::nullopt;
    return target;
}

}  // namespace tn
