#include "gamefiles/inventory.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "data/bze.h"
#include "data/error.h"
#include "data/file_io.h"
#include "data/paths.h"
#include "data/unique_fd.h"
#include "gamefiles/digest.h"
#include "gamefiles/file_format.h"
#include "gamefiles/level_script_items.h"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMd5HexDigits = 32;
constexpr std::size_t kSha256HexDigits = 64;
// Files that are not level containers are digested in pieces of this size, so
// that a disc image or video of several GiB never has to fit in memory.
constexpr std::size_t kStreamChunk = std::size_t{1} << 20;
// Containers are read whole at the size fstat gave; this much is read at a
// time beyond that, for a file that grew meanwhile.
constexpr std::size_t kTailChunk = std::size_t{64} << 10;
// Section offsets and sizes in a container header are 32-bit, so no real
// container is larger than 4 GiB: a file of the container kind (by name or
// header) beyond that is refused from its size, before any allocation.
constexpr std::uint64_t kMaxContainerBytes = std::uint64_t{1} << 32;

using Fd = tn::UniqueFd;

// The bytes of whole files that the workers of one scan hold at once
// (ScanOptions::wholeFileBytes). A worker that would go past the limit waits
// for others to let go; one file larger than the limit waits until nothing
// else is held, so every file is read in the end.
class WholeFileBudget {
  public:
    explicit WholeFileBudget(std::uint64_t limit) : limit_(limit) {}

    void take(std::uint64_t bytes) {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return held_ == 0 || bytes <= limit_ - std::min(limit_, held_); });
        held_ += bytes;
    }
    void give(std::uint64_t bytes) {
        {
            const std::lock_guard lock(mutex_);
            held_ -= bytes;
        }
        freed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::uint64_t held_ = 0;
    const std::uint64_t limit_;
};

class HeldBytes {
  public:
    HeldBytes(WholeFileBudget& budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {
        budget_.take(bytes_);
    }
    ~HeldBytes() { budget_.give(bytes_); }
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;

  private:
    WholeFileBudget& budget_;
    const std::uint64_t bytes_;
};

// Reads up to `size` bytes, fewer only at the end of the file.
std::size_t readUpTo(int fd, std::uint8_t* out, std::size_t size, const fs::path& path) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t r = ::read(fd, out + got, size - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw std::runtime_error("cannot read " + path.native());
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

// A level container (by content or by name) is read whole: the container
// parser needs every byte, and both digests come from that one buffer.
void inventoryWholeFile(int fd, const fs::path& path, std::uint64_t sizeHint,
                        std::vector<std::uint8_t>&& head, WholeFileBudget& budget, InventoryEntry& e) {
    if (sizeHint > kMaxContainerBytes)
        throw std::runtime_error("too large " + path.native());
    // Counted at the size fstat gave: a file that grows meanwhile is still
    // capped by kMaxContainerBytes below.
    const HeldBytes held(budget, sizeHint);
    std::vector<std::uint8_t> bytes = std::move(head);
    if (bytes.size() == kFormatHeadSize) {
        const std::size_t want =
            sizeHint > bytes.size() ? static_cast<std::size_t>(sizeHint - bytes.size()) : 0;
        bytes.resize(kFormatHeadSize + want);
        const std::size_t got = readUpTo(fd, bytes.data() + kFormatHeadSize, want, path);
        bytes.resize(kFormatHeadSize + got);
        if (got == want) {
            // The file may have grown since fstat: read on to its real end.
            std::vector<std::uint8_t> more(kTailChunk);
            for (;;) {
                const std::size_t n = readUpTo(fd, more.data(), more.size(), path);
                if (n > kMaxContainerBytes - bytes.size())
                    throw std::runtime_error("too large " + path.native());
                bytes.insert(bytes.end(), more.begin(), more.begin() + static_cast<std::ptrdiff_t>(n));
                if (n < more.size())
                    break;
            }
        }
    }
    e.size = bytes.size();
    e.sha256 = hexDigest(EVP_sha256(), bytes.data(), bytes.size());
    e.format = contentFormat(bytes);
    e.byMagic = !e.format.empty();
    if (!e.byMagic)
        e.format = extensionFormat(path);
    if (e.format == "exe-pe" || e.format == "dll-pe")
        e.md5 = hexDigest(EVP_md5(), bytes.data(), bytes.size());
    if (e.format != "bze")
        return;

    const tn::BzeFile bze = tn::parseBze(std::move(bytes));
    e.bzeVariant = bze.threeWord ? 1 : 0;
    e.hasBze = true;
    e.rkBudget = bze.rkBudget;
    e.sections.reserve(bze.sections.size());
    for (std::size_t i = 0; i < bze.sections.size(); ++i) {
        const tn::BzeSection& t = bze.sections[i];
        InventorySection& s = e.sections.emplace_back();
        s.id = t.id;
        s.actualSize = static_cast<std::int32_t>(t.actualSize);
        s.fileSize = t.fileSize;
        s.offset = t.offset;
        s.compression = bze.compressed ? 1 : 0;
        std::vector<std::uint8_t> data;
        try {
            data = bze.sectionData(i);
        } catch (const tn::FormatError& ex) {
            s.error = ex.what();
            continue;
        }
        s.decodedSize = data.size();
        if (s.id != 1)
            continue;
        try {
            s.levelScriptItems = levelScriptItemCount(data, e.bzeVariant);
            s.hasLevelScript = true;
        } catch (const tn::FormatError& ex) {
            s.levelScriptError = ex.what();
        }
    }
}

// Every other file is digested as it streams past; only its first 2048 bytes
// and the 24 bytes of a PE header are kept for the format tests.
// `buffer` is the calling worker's, kept from file to file.
void inventoryStreamedFile(int fd, const fs::path& path, std::vector<std::uint8_t>&& head,
                           std::vector<std::uint8_t>& buffer, InventoryEntry& e) {
    StreamDigest sha(EVP_sha256());
    const bool mz = head.size() >= 2 && head[0] == 'M' && head[1] == 'Z';
    std::optional<StreamDigest> md5;
    if (mz)
        md5.emplace(EVP_md5());

    const std::optional<std::uint64_t> peAt = peHeaderOffset(head, head.size());
    std::array<std::uint8_t, kPeHeaderSpan> pe{};
    std::size_t peGot = 0;
    std::uint64_t total = 0;
    // Copies the part of [total, total + n) that continues the PE header window.
    auto capture = [&](const std::uint8_t* p, std::size_t n) {
        if (!peAt || peGot == kPeHeaderSpan)
            return;
        const std::uint64_t want = *peAt + peGot;
        if (want < total || want - total >= n)
            return;
        const std::size_t from = static_cast<std::size_t>(want - total);
        const std::size_t take = std::min(kPeHeaderSpan - peGot, n - from);
        std::memcpy(pe.data() + peGot, p + from, take);
        peGot += take;
    };
    auto feed = [&](const std::uint8_t* p, std::size_t n) {
        sha.update(p, n);
        if (md5)
            md5->update(p, n);
        capture(p, n);
        total += n;
    };

    feed(head.data(), head.size());
    if (head.size() == kFormatHeadSize) {
        buffer.resize(kStreamChunk);
        for (;;) {
            const std::size_t got = readUpTo(fd, buffer.data(), buffer.size(), path);
            feed(buffer.data(), got);
            if (got < buffer.size())
                break;
        }
    }

    e.size = total;
    e.sha256 = sha.finishHex();
    e.format = contentFormat(FileSample{head, total, std::span<const std::uint8_t>(pe.data(), peGot)});
    e.byMagic = !e.format.empty();
    if (!e.byMagic)
        e.format = extensionFormat(path);
    if (md5 && (e.format == "exe-pe" || e.format == "dll-pe"))
        e.md5 = md5->finishHex();
}

// Opens the file at `relative` below the scanned folder's descriptor without
// following any link on the way (the walk's checks were made on names that may
// have changed since), and refuses anything but a regular file before reading.
void inventoryFile(int rootFd, const fs::path& relative, const fs::path& path, WholeFileBudget& budget,
                   std::vector<std::uint8_t>& buffer, InventoryEntry& e) {
    Fd fd(tn::openBelow(rootFd, relative));
    if (fd.get() < 0)
        throw std::runtime_error("cannot open " + path.native());
    struct stat st {};
    if (!tn::statRegular(fd.get(), st) || st.st_size < 0)
        throw std::runtime_error("cannot size " + path.native());
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    std::vector<std::uint8_t> head(kFormatHeadSize);
    head.resize(readUpTo(fd.get(), head.data(), head.size(), path));
    // A head that passes the container test is a container whatever follows
    // (no earlier content test can match bytes that start with word 0 or 1).
    const bool container = hasBzeExtension(path) || contentFormat(FileSample{head, head.size(), {}}) == "bze";
    if (container)
        inventoryWholeFile(fd.get(), path, static_cast<std::uint64_t>(st.st_size), std::move(head), budget,
                           e);
    else
        inventoryStreamedFile(fd.get(), path, std::move(head), buffer, e);
}

[[noreturn]] void walkFailed(const fs::path& path, std::error_code ec) {
    throw fs::filesystem_error("cannot walk the game folder", path, ec);
}

void identifyRelease(FolderInventory& inv, std::span<const KnownDigest> known) {
    bool matched = false;
    for (const InventoryEntry& e : inv.entries) {
        for (const KnownDigest& k : known) {
            const bool hit = k.kind == DigestKind::Md5
                                 ? e.md5.size() == kMd5HexDigits && e.md5 == k.digest
                                 : e.sha256.size() == kSha256HexDigits && e.sha256 == k.digest;
            if (!hit)
                continue;
            inv.game = k.game;
            inv.known = true;
            inv.exe = e.path;
            inv.exeVersion = k.label;
            matched = true;
        }
    }
    if (matched)
        return;
    for (const InventoryEntry& e : inv.entries) {
        if (!e.hasBze)
            continue;
        inv.known = true;
        inv.game = e.bzeVariant != 0 ? 1 : 0;
        return;
    }
}

}  // namespace

FolderInventory scanGameFolder(const fs::path& folder) {
    return scanGameFolder(folder, knownReleaseDigests());
}

FolderInventory scanGameFolder(const fs::path& folder, std::span<const KnownDigest> known) {
    return scanGameFolder(folder, known, ScanOptions{});
}

unsigned defaultScanWorkers() {
    unsigned n = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        n = static_cast<unsigned>(CPU_COUNT(&set));
    if (n == 0)
        n = std::thread::hardware_concurrency();
    return std::clamp(n, 1u, kMaxScanWorkers);
}

FolderInventory scanGameFolder(const fs::path& folder, std::span<const KnownDigest> known,
                               const ScanOptions& options) {
    FolderInventory inv;
    std::error_code ec;
    inv.root = fs::absolute(folder, ec);
    if (ec)
        walkFailed(folder, ec);
    const fs::path canonicalRoot = fs::canonical(folder, ec);
    if (ec)
        walkFailed(folder, ec);
    const Fd rootFd(tn::openForReading(canonicalRoot, O_DIRECTORY));
    if (rootFd.get() < 0)
        walkFailed(folder, std::error_code(errno, std::generic_category()));

    // The walk: one entry per regular file, with its name as walked for the
    // workers. Nothing is read yet.
    std::vector<fs::path> walked;
    fs::recursive_directory_iterator it(folder, ec);
    if (ec)
        walkFailed(folder, ec);
    const fs::recursive_directory_iterator end;
    while (it != end) {
        const fs::directory_entry& entry = *it;
        const fs::file_status own = entry.symlink_status(ec);
        if (ec)
            walkFailed(entry.path(), ec);
        bool regular = fs::is_regular_file(own);
        if (fs::is_symlink(own)) {
            // A dangling or looping link names no file: it gets no entry.
            const fs::file_status target = entry.status(ec);
            regular = !ec && fs::is_regular_file(target);
            ec.clear();
        }
        if (regular) {
            // The entry's own name below the folder: a link inside the tree is
            // listed under its own path, not its target's.
            inv.entries.emplace_back().path = entry.path().lexically_relative(folder).generic_string();
            walked.push_back(entry.path());
        }
        it.increment(ec);
        if (ec)
            walkFailed(folder, ec);
    }

    // Each file's handling writes only its own entry; the workers share the
    // index of the next file and the budget of whole files.
    WholeFileBudget budget(options.wholeFileBytes);
    auto inventoryOne = [&](std::size_t i, std::vector<std::uint8_t>& buffer) {
        InventoryEntry& e = inv.entries[i];
        const fs::path& path = walked[i];
        // Where the name leads now, links resolved; it is then opened by
        // that link-free path below the folder's descriptor.
        std::error_code why;
        const fs::path target = fs::canonical(path, why);
        if (why) {
            e.error = "cannot open " + path.native();
        } else if (!tn::isBelow(target, canonicalRoot)) {
            e.error = kOutsideLinkError;
        } else {
            try {
                inventoryFile(rootFd.get(), target.lexically_relative(canonicalRoot), path, budget, buffer,
                              e);
            } catch (const std::exception& ex) {
                e.error = ex.what();
            }
        }
    };
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&] {
        try {
            std::vector<std::uint8_t> buffer;  // this worker's reading buffer, for every file it takes
            while (!stop.load(std::memory_order_relaxed)) {
                const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
                if (i >= walked.size())
                    return;
                inventoryOne(i, buffer);
            }
        } catch (...) {
            // Only what the per-file guard does not catch: the scan fails as
            // it would on one thread, once the other workers have stopped.
            const std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
            stop = true;
        }
    };
    const unsigned workers = options.workers != 0 ? options.workers : defaultScanWorkers();
    {
        std::vector<std::jthread> helpers;
        for (std::size_t k = 1; k < workers && k < walked.size(); ++k) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the ones running finish the work
            }
        }
        work();
    }
    if (failure)
        std::rethrow_exception(failure);

    std::sort(inv.entries.begin(), inv.entries.end(),
              [](const InventoryEntry& a, const InventoryEntry& b) { return a.path < b.path; });
    identifyRelease(inv, known);
    return inv;
}

}  // namespace tovrin
