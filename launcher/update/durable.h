#pragma once
// Flushing to disk: a rename or link switch is only as safe as the data and
// folder entries that were written before it.
#include <filesystem>

namespace tovrin::update {

// fsync of an open descriptor, retried on EINTR. True on success and where
// the file system cannot flush this kind of file at all (EINVAL, ENOTSUP,
// ENOSYS); false on a real error (EIO, ENOSPC, EBADF, ...).
bool syncFd(int fd);
// Opens the folder read-only (through a link, when it is one) and fsyncs it,
// so that entries created, renamed or removed in it reach the disk. True on
// success.
bool syncFolder(const std::filesystem::path& folder);
// fsyncs every regular file and folder below `folder` (links are not
// followed), then the folder itself. True when all of them succeeded.
bool syncTree(const std::filesystem::path& folder);

}  // namespace tovrin::update
