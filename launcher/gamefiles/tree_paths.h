#pragma once
// Where a symbolic link in a folder tree leads. Game folders and the saves
// folder may hold links; a link is followed only when its target lies inside
// the tree being read, so that a hostile disc image or a stray link can
// neither pull outside files in nor send a walk round in circles. Whether a
// path lies inside a folder is decided by tn::isWithin (data/paths.h) alone.
#include <filesystem>

namespace tovrin {

// The canonical form of the link's final target when it lies within the
// canonical root; an empty path for a dangling or looping link and for one that
// leads outside.
std::filesystem::path linkTargetWithin(const std::filesystem::path& link,
                                       const std::filesystem::path& canonicalRoot);

}  // namespace tovrin
