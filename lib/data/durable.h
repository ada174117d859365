#pragma once
// Flushing to disk: a rename or a link switch is only as safe as the data and
// folder entries written before it. The one set of rules for every durable
// write of the library and the launcher:
//
//   - fsync is retried when a signal interrupts it (EINTR);
//   - EINVAL, ENOTSUP and ENOSYS mean the file system cannot flush this kind
//     of file at all (some cannot flush folders): nothing more can be done and
//     it is no write error;
//   - every other failure (EIO, ENOSPC, EBADF, ...) is one.
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

namespace tn {

// fsync of an open descriptor under the rules above. True on success.
bool syncFd(int fd);

// Opens the folder (through a link, when it is one) and fsyncs it, so that
// entries created, renamed or removed in it reach the disk. True on success.
bool syncFolder(const std::filesystem::path& folder);

// fsyncs every regular file and folder below `folder` (links are neither
// followed nor flushed, other kinds of file are left alone), then the folder
// itself. True when all of them succeeded.
bool syncTree(const std::filesystem::path& folder);

// Files renamed into place whose flush is put off to one point. An export
// writes hundreds of files that can be made again: flushing each before the
// next makes the user wait on the disk hundreds of times for nothing, while
// every rename stays atomic all the same. The writer notes each file here
// after its rename, and the export flushes them all once at its end.
class DeferredFlush {
  public:
    // Flushes one path: a file (folder false) or a folder (true). True on success.
    using Sync = std::function<bool(const std::filesystem::path&, bool folder)>;
    // The flush used unless another is given: fsync of the file (opened
    // without following a link) or of the folder.
    static bool syncToDisk(const std::filesystem::path& path, bool folder);

    // Folders are flushed up to `root` (included): the folders of the files
    // and every folder between them and `root`, whose entries the writes may
    // have created. Folders outside `root` are never flushed.
    explicit DeferredFlush(std::filesystem::path root);
    // The same with another flush (tests record the order through it).
    DeferredFlush(std::filesystem::path root, Sync sync);

    // Notes a file that was renamed into place (a file noted twice is flushed once).
    void add(const std::filesystem::path& file);
    bool empty() const { return files_.empty(); }

    // Flushes the noted files in the order they were noted (without following
    // a link put in a file's place), then their folders, deepest first; then
    // forgets them. Returns the files and folders that could not be flushed
    // (empty on success).
    std::vector<std::filesystem::path> flush();

  private:
    std::filesystem::path root_;
    Sync sync_;
    std::vector<std::filesystem::path> files_;
    std::set<std::filesystem::path> noted_;
};

}  // namespace tn
