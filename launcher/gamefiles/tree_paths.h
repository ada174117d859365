#pragma once
// Where a path lies relative to a folder tree. Game folders and the saves
// folder may hold symbolic links; a link is followed only when its target lies
// inside the tree being read, so that a hostile disc image or a stray link can
// neither pull outside files in nor send a walk round in circles.
#include <filesystem>

namespace tovrin {

// True when `path` is `root` itself or lies below it, compared lexically: both
// should already be canonical.
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& root);

// True when `path` lies strictly below `root` (not equal to it).
bool isBelow(const std::filesystem::path& path, const std::filesystem::path& root);

// The canonical form of the link's final target when it lies within the
// canonical root; an empty path for a dangling or looping link and for one that
// leads outside.
std::filesystem::path linkTargetWithin(const std::filesystem::path& link,
                                       const std::filesystem::path& canonicalRoot);

}  // namespace tovrin
