#pragma once
// Whole-file reading, opening files that users and outside data name, and
// atomic whole-file writing.
//
// A path that a user or a data file names may be a FIFO, a device or a link.
// Every such open goes through openForReading or openBelow: the open itself
// never blocks (O_NONBLOCK: a FIFO without a writer opens at once) and never
// acquires a terminal (O_NOCTTY); the caller then checks with fstat that it
// holds a regular file before reading a byte.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tn {

class DeferredFlush;

// Reads a regular file whole. Throws std::runtime_error "cannot open <path>",
// "cannot size <path>" (also for a folder, a FIFO or anything else that is not
// a regular file, found without blocking) or "cannot read <path>".
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

// The same, for a file that may not be larger than `maxBytes`: a larger one is
// refused from its size before anything is allocated or read, with
// "too large <path>".
std::vector<std::uint8_t> readFile(const std::filesystem::path& path, std::uint64_t maxBytes);

// Opens the path read-only with O_NONBLOCK | O_NOCTTY | O_CLOEXEC and the
// extra flags given (O_NOFOLLOW, O_DIRECTORY). Returns the descriptor, or -1
// with errno set.
int openForReading(const std::filesystem::path& path, int extraFlags = 0);

// Opens `relative` below the folder open at `folderFd` one component at a time,
// each with O_NOFOLLOW: no link anywhere on the way is followed, so a path
// checked before (a link resolved, a type tested) cannot be redirected by a
// link swapped in after the check. The folders on the way are opened with
// O_DIRECTORY, the last component as openForReading does. The relative path
// must be non-empty, relative and free of ".." (EINVAL otherwise); a link on
// the way fails with ELOOP or ENOTDIR. Returns the descriptor or -1 with errno.
int openBelow(int folderFd, const std::filesystem::path& relative);

// fstat of an open descriptor: true when it holds a regular file (with its
// status in `st`).
bool statRegular(int fd, struct stat& st);

// Writes the bytes to "<target>.tmp<pid>" (created afresh: a link or file
// left at that name is removed first, never followed), flushes them to disk,
// renames the file over the target and flushes the folder, so the target is
// either the complete new content or untouched. Returns an empty string on
// success, otherwise "cannot write <temporary path>" or "cannot replace
// <target>" (also when the rename could not be made durable). Parent folders
// are created. With `deferred`, neither the file nor its folder is flushed
// here: the target is noted in `deferred`, whose owner flushes it later.
std::string writeFileAtomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                            DeferredFlush* deferred = nullptr);
std::string writeFileAtomic(const std::filesystem::path& target, std::string_view text,
                            DeferredFlush* deferred = nullptr);

// writeFileAtomic for a file written in pieces: the temporary file is opened
// (parent folders created) on construction, each append writes a piece, and
// commit flushes, renames and flushes the folder as writeFileAtomic does and
// returns its error text; error() then gives the system's reason. A writer
// destroyed without a commit removes its temporary file and leaves the target
// as it was.
class AtomicFileWriter {
  public:
    explicit AtomicFileWriter(std::filesystem::path target);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // False once any piece could not be written (later pieces are dropped).
    bool append(std::span<const std::uint8_t> bytes);
    bool append(std::string_view text);
    std::string commit(DeferredFlush* deferred = nullptr);
    // The system's reason for the first step that failed (creating, writing,
    // flushing or closing the temporary file, the rename, the folder's
    // flush); empty while nothing failed.
    std::error_code error() const { return error_; }

  private:
    void noteError();  // keeps errno as the reason, unless one is kept already

    std::filesystem::path target_;
    std::filesystem::path tmp_;
    int fd_ = -1;  // the temporary file until commit
    bool ok_ = true;
    std::error_code error_;
};

// The temporary name used by writeFileAtomic: the target's text plus ".tmp<pid>".
std::filesystem::path atomicTempPath(const std::filesystem::path& target);

}  // namespace tn
