#include "data/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "data/durable.h"
#include "support/error_text.h"
#include "support/tools.h"
#include "support/unprivileged.h"

namespace tn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeText;

constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;

// The message readFile throws, or "(no error)" with the number of bytes read.
std::string readOutcome(const fs::path& path, std::uint64_t maxBytes) {
    try {
        return "(no error) " + std::to_string(readFile(path, maxBytes).size());
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

// A file of `size` bytes that are all a hole: nothing is written.
void makeSparse(const fs::path& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << std::strerror(errno);
    ::close(fd);
}

// A FIFO without a writer would block an ordinary open for ever: readFile must
// refuse it as "not a regular file" at once. The call runs in a child process
// under a watchdog, so that a regression fails the test instead of hanging it.
TEST(ReadFile, FifoIsRefusedWithoutBlocking) {
    TempDir dir;
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const auto plain = test::runInChildWithin(
        std::chrono::seconds(20), [&] { return test::errorOf<std::runtime_error>([&] { readFile(fifo); }); });
    ASSERT_TRUE(plain.has_value()) << "readFile blocked on a FIFO";
    EXPECT_EQ(*plain, "cannot size " + fifo.native());
    const auto capped =
        test::runInChildWithin(std::chrono::seconds(20), [&] { return readOutcome(fifo, 10); });
    ASSERT_TRUE(capped.has_value()) << "readFile with a limit blocked on a FIFO";
    EXPECT_EQ(*capped, "cannot size " + fifo.native());
}

TEST(ReadFile, SizeLimit) {
    TempDir dir;
    writeText(dir / "five", "12345");
    writeText(dir / "empty", "");
    makeSparse(dir / "hole-4096", 4096);
    // Larger than any level container can be (their offsets are 32-bit), and
    // never allocated: the size alone refuses it.
    makeSparse(dir / "hole-4GiB+1", k4GiB + 1);
    struct Case {
        const char* name;
        std::uint64_t maxBytes;
        std::string outcome;  // "" stands for "too large <path>"
    };
    const Case cases[] = {
        {"five", 5, "(no error) 5"},
        {"five", 4, ""},
        {"five", 0, ""},
        {"empty", 0, "(no error) 0"},
        {"hole-4096", 4096, "(no error) 4096"},
        {"hole-4096", 4095, ""},
        {"hole-4GiB+1", k4GiB, ""},
        {"hole-4GiB+1", UINT32_MAX, ""},
    };
    for (const Case& c : cases) {
        const fs::path p = dir / c.name;
        EXPECT_EQ(readOutcome(p, c.maxBytes), c.outcome.empty() ? "too large " + p.native() : c.outcome)
            << c.name << " limit " << c.maxBytes;
    }
    // The limit does not change the other failures.
    EXPECT_EQ(readOutcome(dir / "missing", 10), "cannot open " + (dir / "missing").native());
    EXPECT_EQ(readOutcome(dir.path(), 10), "cannot size " + dir.path().native());
}

// openBelow reaches a file through real folders only: a link anywhere on the
// way, such as one swapped in for a file or folder after it was checked, ends
// the open instead of leading elsewhere.
TEST(OpenBelow, NeverFollowsALink) {
    TempDir dir;
    TempDir outside;
    writeText(outside / "secret.txt", "secret");
    writeText(dir / "tree/a/file.txt", "inside");
    fs::create_symlink(outside / "secret.txt", dir / "tree/a/swapped.txt");
    fs::create_directory_symlink(outside.path(), dir / "tree/away");
    fs::create_symlink("file.txt", dir / "tree/a/sibling.txt");
    ASSERT_EQ(::mkfifo((dir / "tree/a/pipe").c_str(), 0644), 0);
    const int root = openForReading(dir / "tree", O_DIRECTORY);
    ASSERT_GE(root, 0);

    struct Case {
        const char* relative;
        int error;  // 0: opens
    };
    const Case cases[] = {
        {"a/file.txt", 0},
        {"./a//file.txt", 0},
        {"a/swapped.txt", ELOOP},
        {"a/sibling.txt", ELOOP},  // even a link that stays inside
        {"away/secret.txt", ENOTDIR},
        {"a/../a/file.txt", EINVAL},
        {"/etc/hostname", EINVAL},
        {"", EINVAL},
        {".", EINVAL},
        {"a/missing", ENOENT},
        {"a/pipe", 0},  // opens at once; the caller's fstat sees a FIFO
    };
    for (const Case& c : cases) {
        errno = 0;
        const int fd = openBelow(root, c.relative);
        const int err = fd < 0 ? errno : 0;
        if (c.error == ENOTDIR)
            EXPECT_TRUE(err == ENOTDIR || err == ELOOP) << c.relative << ": " << std::strerror(err);
        else
            EXPECT_EQ(err, c.error) << c.relative << ": " << std::strerror(err);
        if (fd >= 0) {
            struct stat st {};
            EXPECT_EQ(statRegular(fd, st), std::string(c.relative) != "a/pipe") << c.relative;
            ::close(fd);
        }
    }
    ::close(root);
}

// A link planted (or left) at the temporary name is never written through.
TEST(WriteFileAtomic, PlantedLinkAtTheTemporaryName) {
    TempDir dir;
    writeText(dir / "victim", "precious");
    const fs::path target = dir / "settings.ini";
    fs::create_symlink(dir / "victim", atomicTempPath(target));
    EXPECT_EQ(writeFileAtomic(target, std::string_view("new")), "");
    EXPECT_EQ(test::readText(target), "new");
    EXPECT_EQ(test::readText(dir / "victim"), "precious");
    EXPECT_FALSE(fs::exists(fs::symlink_status(atomicTempPath(target))));
}

// A file written in pieces replaces the target only on commit: a writer
// dropped half way, or one whose folder cannot hold the file, leaves the old
// content and no temporary file. With a deferred flush the file is noted
// there instead of being flushed.
TEST(WriteFileAtomic, PiecesReplaceOnlyOnCommit) {
    TempDir dir;
    const fs::path target = dir / "model.gltf";
    writeText(target, "old");
    {
        AtomicFileWriter file(target);
        EXPECT_TRUE(file.append(std::string_view("half")));
    }
    EXPECT_EQ(test::readText(target), "old");
    EXPECT_FALSE(fs::exists(atomicTempPath(target)));

    writeText(dir / "file", "x");
    AtomicFileWriter blocked(dir / "file" / "model.gltf");
    EXPECT_FALSE(blocked.append(std::string_view("x")));
    EXPECT_EQ(blocked.commit(), "cannot write " + atomicTempPath(dir / "file" / "model.gltf").native());

    std::vector<fs::path> flushed;
    DeferredFlush deferred(dir.path(), [&](const fs::path& p, bool) {
        flushed.push_back(p);
        return true;
    });
    AtomicFileWriter file(target);
    EXPECT_TRUE(file.append(std::string_view("n")));
    EXPECT_TRUE(file.append(std::string_view("ew")));
    EXPECT_EQ(file.commit(&deferred), "");
    EXPECT_EQ(file.commit(&deferred), "cannot write " + atomicTempPath(target).native());  // once only
    EXPECT_EQ(test::readText(target), "new");
    EXPECT_TRUE(flushed.empty());
    EXPECT_TRUE(deferred.flush().empty());
    EXPECT_EQ(flushed, (std::vector<fs::path>{target, dir.path()}));
}

}  // namespace
}  // namespace tn
