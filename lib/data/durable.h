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

}  // namespace tn
