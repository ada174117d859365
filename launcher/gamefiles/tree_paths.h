#pragma once
// Reading folder trees that may hold symbolic links. Game folders and the
// saves folder may hold links; a link is followed only when its target lies
// inside the tree being read, so that a hostile disc image or a stray link can
// neither pull outside files in nor send a walk round in circles. Whether a
// path lies inside a folder is decided by tn::isWithin (data/paths.h) alone.
//
// A walk checks names (a link's target, an entry's type) and opens them
// later: a link swapped in meanwhile must not redirect the open. Files are
// therefore opened below the descriptor of the tree's canonical root, one
// component at a time without following links (tn::openBelow), and only a
// regular file is read.
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

#include <sys/types.h>

namespace tovrin {

// The canonical form of the link's final target when it lies within the
// canonical root; an empty path for a dangling or looping link and for one that
// leads outside.
std::filesystem::path linkTargetWithin(const std::filesystem::path& link,
                                       const std::filesystem::path& canonicalRoot);

// A folder tree opened for reading: its canonical path and a descriptor of it.
class OpenTree {
  public:
    // `canonicalRoot` must be canonical already. Check ok() afterwards.
    explicit OpenTree(std::filesystem::path canonicalRoot);
    ~OpenTree();
    OpenTree(const OpenTree&) = delete;
    OpenTree& operator=(const OpenTree&) = delete;

    bool ok() const { return fd_ >= 0; }
    // errno of the failed open, as an error code.
    std::error_code error() const { return error_; }
    const std::filesystem::path& root() const { return root_; }
    int fd() const { return fd_; }

  private:
    std::filesystem::path root_;
    int fd_ = -1;
    std::error_code error_;
};

// Copies the regular file that `from` (a name in one of the trees, perhaps a
// link) leads to into the new file `to`, which is created exclusively and
// never through a link. The source is opened below the first tree whose root
// holds its resolved path, without following links; a source outside every
// tree or reached through a link swapped in on the way fails with "Too many
// levels of symbolic links", one that is no longer a regular file with
// "Invalid argument". The copy gets the source's permission bits plus
// `addMode`. On success *copied holds the number of bytes copied.
std::error_code copyTreeFile(std::span<const OpenTree* const> trees, const std::filesystem::path& from,
                             const std::filesystem::path& to, mode_t addMode,
                             std::uint64_t* copied = nullptr);

// Replaces `target` with a copy of the regular file that `from` leads to
// (found and opened as copyTreeFile does) through the library's durable write
// (tn::AtomicFileWriter): the copy is written to a temporary file beside the
// target, flushed, renamed over it and its folder flushed. A link at the
// target is replaced, never written through; parent folders are created. The
// system's reason for the first failure, or an empty code; a failed flush of
// the folder after the rename is a failure, with the new content in place.
std::error_code replaceWithTreeFile(std::span<const OpenTree* const> trees, const std::filesystem::path& from,
                                    const std::filesystem::path& target);

}  // namespace tovrin
