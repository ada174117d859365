#include "update/appimage.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "support/tools.h"
#include "support/unprivileged.h"

namespace tovrin::update {
namespace {

namespace fs = std::filesystem;
using tn::test::readText;
using tn::test::runCommand;
using tn::test::ScopedEnv;
using tn::test::shellQuote;
using tn::test::TempDir;
using tn::test::writeText;

fs::path sleepProgram() {
    tn::test::requireTool("sleep");
    std::string p = runCommand("command -v sleep").out;
    while (!p.empty() && p.back() == '\n')
        p.pop_back();
    return fs::canonical(p);
}

// A copy of sleep with the AppImage type 2 magic at offset 8 (the ELF header's
// padding, which the loader ignores): it runs, and it looks like an AppImage.
void makeFakeAppImage(const fs::path& path, char lastByteTweak = 0) {
    fs::create_directories(path.parent_path());
    fs::copy_file(sleepProgram(), path, fs::copy_options::overwrite_existing);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(8);
    f.write("AI\x02", 3);
    if (lastByteTweak) {
        f.seekp(-1, std::ios::end);
        f.write(&lastByteTweak, 1);
    }
    f.close();
    fs::permissions(path, fs::perms(0755));
}

// A child process running `program` with the given argv[0]; ended (by its id)
// with the object.
class Child {
  public:
    Child(const fs::path& program, const std::string& argv0, uid_t runAs = static_cast<uid_t>(-1)) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (runAs != static_cast<uid_t>(-1) && ::setuid(runAs) != 0)
                ::_exit(126);
            ::execl(program.c_str(), argv0.c_str(), "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Wait until the exec is done: the command line then shows argv0.
        for (int i = 0; i < 500; ++i) {
            const std::string cmdline = readText(fs::path("/proc") / std::to_string(pid_) / "cmdline");
            if (cmdline.starts_with(argv0 + std::string(1, '\0')))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("child did not start: " + argv0);
    }
    ~Child() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

TEST(ParentPid, ReadsTheStatLine) {
    EXPECT_EQ(parentPid(::getpid()), ::getppid());
    EXPECT_EQ(parentPid(-1), 0);
    EXPECT_EQ(parentPid(2147483647), 0);
    // A command name with a closing parenthesis and a blank in it.
    TempDir dir;
    const fs::path odd = dir / "a) b (c";
    fs::copy_file(sleepProgram(), odd);
    Child child(odd, odd.string());
    const std::string stat = readText(fs::path("/proc") / std::to_string(child.pid()) / "stat");
    ASSERT_NE(stat.find("(a) b (c)"), std::string::npos) << stat;
    EXPECT_EQ(parentPid(child.pid()), ::getpid());
}

TEST(OriginAppImage, EnvironmentRules) {
    TempDir dir;
    const fs::path root = dir / "app";
    const std::string outside = (dir / "Tovrin.AppImage").string();
    const std::string inside = (root / "versions/1.0.0/Tovrin.AppImage").string();
    ScopedEnv env{{"TOVRIN_ORIGIN_APPIMAGE", "/home/u/Tovrin.AppImage"},
                  {"APPIMAGE", outside},
                  {"TOVRIN_LAUNCHER_HANDOFF", std::nullopt}};
    EXPECT_EQ(originAppImage(root), "/home/u/Tovrin.AppImage");
    env.set("TOVRIN_ORIGIN_APPIMAGE", "");
    EXPECT_EQ(originAppImage(root), outside);
    env.set("APPIMAGE", inside);
    EXPECT_EQ(originAppImage(root), "");
    env.set("APPIMAGE", std::nullopt);
    EXPECT_EQ(originAppImage(root), "");

    // With the hand-off marker (even empty) the process table is searched.
    const fs::path origin = dir / "home/Tovrin.AppImage";
    makeFakeAppImage(origin);
    Child child(origin, origin.string());
    env.set("APPIMAGE", inside);
    env.set("TOVRIN_LAUNCHER_HANDOFF", "");
    EXPECT_EQ(originAppImage(root), origin);
}

TEST(FindOriginAppImage, PassesOverWhatIsNotTheUsersAppImage) {
    TempDir dir;
    const fs::path root = dir / "app";
    const fs::path inRoot = root / "versions/1.0.0/Tovrin.AppImage";
    makeFakeAppImage(inRoot);
    const fs::path noMagic = dir / "plain-sleep";
    fs::copy_file(sleepProgram(), noMagic);
    const fs::path tiny = dir / "tiny";
    writeText(tiny, "AIAIAIAIAI");  // 10 bytes
    const fs::path user = dir / "home/Tovrin.AppImage";
    makeFakeAppImage(user);

    {
        // argv[0] is what the search reads; the program really run is sleep.
        std::vector<std::unique_ptr<Child>> decoys;
        for (const std::string& argv0 : {std::string("Tovrin.AppImage"), dir.path().string(), tiny.string(),
                                         noMagic.string(), inRoot.string()})
            decoys.push_back(std::make_unique<Child>(sleepProgram(), argv0));
        // The user's AppImage, but run by another user (only root can show it).
        if (::getuid() == 0)
            decoys.push_back(std::make_unique<Child>(sleepProgram(), user.string(), 65534));
        EXPECT_EQ(findOriginAppImage(root), "");

        Child real(user, user.string());
        EXPECT_EQ(findOriginAppImage(root), user);
        // Relative to a root that holds it, the same file is passed over.
        EXPECT_EQ(findOriginAppImage(dir.path()), "");
    }
    EXPECT_EQ(findOriginAppImage(root), "");
}

class Replace : public ::testing::Test {
  protected:
    Replace() {
        makeFakeAppImage(origin_);
        fs::permissions(origin_, fs::perms(0700));
        makeFakeAppImage(replacement_, 'Z');  // same size, one byte differs
    }
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(origin_.parent_path()))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool same(const fs::path& a, const fs::path& b) const {
        tn::test::requireTool("cmp");
        return runCommand("cmp -s " + shellQuote(a.string()) + " " + shellQuote(b.string())).exitCode == 0;
    }
    TempDir dir_;
    fs::path origin_ = dir_ / "home/Tovrin.AppImage";
    fs::path replacement_ = dir_ / "app/versions/1.0.0/Tovrin.AppImage";
};

TEST_F(Replace, ReplacesAndKeepsPermissions) {
    ASSERT_FALSE(same(origin_, replacement_));
    EXPECT_EQ(replaceOriginAppImage(origin_, replacement_), true);
    EXPECT_TRUE(same(origin_, replacement_));
    EXPECT_EQ(fs::status(origin_).permissions(), fs::perms(0700));
    EXPECT_EQ(listing(), std::vector<std::string>{"Tovrin.AppImage"});       // no temporary file left
    EXPECT_EQ(runCommand(shellQuote(origin_.string()) + " 0").exitCode, 0);  // still runs
    // Same content now: nothing to do.
    EXPECT_EQ(replaceOriginAppImage(origin_, replacement_), false);
}

TEST_F(Replace, SameFileThroughLinks) {
    fs::create_symlink(origin_, dir_ / "link1");
    fs::create_symlink(dir_ / "home", dir_ / "link2");
    const auto before = fs::last_write_time(origin_);
    EXPECT_EQ(replaceOriginAppImage(dir_ / "link1", dir_ / "link2/Tovrin.AppImage"), false);
    EXPECT_EQ(fs::last_write_time(origin_), before);
    EXPECT_EQ(listing(), std::vector<std::string>{"Tovrin.AppImage"});
}

TEST_F(Replace, Refusals) {
    const fs::path missing = dir_ / "missing";
    EXPECT_EQ(replaceOriginAppImage(missing, replacement_),
              std::unexpected(missing.string() + " or " + replacement_.string() + " is not a file"));
    EXPECT_EQ(replaceOriginAppImage(dir_ / "home", replacement_),
              std::unexpected((dir_ / "home").string() + " or " + replacement_.string() + " is not a file"));
    EXPECT_EQ(replaceOriginAppImage(origin_, dir_ / "app"),
              std::unexpected(origin_.string() + " or " + (dir_ / "app").string() + " is not a file"));

    // Only a file with the AppImage magic is replaced, and only by one.
    const fs::path document = dir_ / "home/notes.txt";
    writeText(document, "the user's own file, not an AppImage");
    EXPECT_EQ(replaceOriginAppImage(document, replacement_),
              std::unexpected(document.string() + " is not an AppImage"));
    EXPECT_EQ(readText(document), "the user's own file, not an AppImage");
    const fs::path plain = dir_ / "plain";
    fs::copy_file(sleepProgram(), plain);
    EXPECT_EQ(replaceOriginAppImage(origin_, plain), std::unexpected(plain.string() + " is not an AppImage"));
    EXPECT_FALSE(same(origin_, plain));
}

// An origin in a folder that the user cannot write to: the copy beside it
// cannot be made, the error names it, and the origin stays as it was.
TEST_F(Replace, FolderNotWritable) {
    const fs::path home = origin_.parent_path();
    fs::permissions(dir_.path(), fs::perms(0755));
    fs::permissions(origin_, fs::perms(0755));  // readable, for the content and magic checks
    fs::permissions(home, fs::perms(0555));
    const std::string before = readText(origin_);
    const std::string result = tn::test::runUnprivileged([&] {
        const auto r = replaceOriginAppImage(origin_, replacement_);
        return r ? std::string(*r ? "replaced" : "same") : r.error();
    });
    fs::permissions(home, fs::perms(0755));
    const std::string temp = (home / ".Tovrin.AppImage.tovrin-").string();
    EXPECT_TRUE(result.starts_with("cannot write " + temp)) << result;
    EXPECT_TRUE(result.ends_with(": " + std::generic_category().message(EACCES))) << result;
    EXPECT_EQ(readText(origin_), before);
    EXPECT_EQ(listing(), std::vector<std::string>{"Tovrin.AppImage"});
}

TEST_F(Replace, PlantedLinksAreNotFollowed) {
    const fs::path victim = dir_ / "victim";
    writeText(victim, "precious");
    // At the name an attacker could predict from the process id...
    const fs::path predictable =
        origin_.parent_path() / (".Tovrin.AppImage.tovrin-" + std::to_string(::getpid()));
    fs::create_symlink(victim, predictable);
    EXPECT_EQ(replaceOriginAppImage(origin_, replacement_), true);
    EXPECT_TRUE(same(origin_, replacement_));
    EXPECT_EQ(readText(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(predictable));

    // ...and at the very name of the copy: the exclusive create refuses it.
    const fs::path planted = dir_ / "home/.planted";
    fs::create_symlink(victim, planted);
    EXPECT_EQ(writeExclusiveCopy(replacement_, planted, 0755), std::generic_category().message(EEXIST));
    EXPECT_EQ(readText(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(planted));
    const fs::path dangling = dir_ / "home/.dangling";
    fs::create_symlink(dir_ / "would-be-created", dangling);
    EXPECT_EQ(writeExclusiveCopy(replacement_, dangling, 0755), std::generic_category().message(EEXIST));
    EXPECT_FALSE(fs::exists(dir_ / "would-be-created"));

    // The copy itself: exact bytes and the given mode.
    const fs::path fresh = dir_ / "home/.fresh";
    EXPECT_EQ(writeExclusiveCopy(replacement_, fresh, 0711), "");
    EXPECT_TRUE(same(fresh, replacement_));
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0711));
}

TEST(ReadWholeFile, Content) {
    TempDir dir;
    writeText(dir / "f", std::string("a\0b", 3));
    EXPECT_EQ(readWholeFile(dir / "f"), std::string("a\0b", 3));
    EXPECT_EQ(readWholeFile(dir / "missing"), "");
}

// A FIFO named as an AppImage (in the environment, or swapped in for a file
// after its type was tested) would block an ordinary open for ever: it is read
// as nothing at once. Each call runs in a child under a watchdog, so that a
// regression fails instead of hanging the test.
TEST(ReadWholeFile, FifoIsNeverWaitedOn) {
    TempDir dir;
    const fs::path fifo = dir / "Tovrin.AppImage";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    makeFakeAppImage(dir / "real.AppImage");
    struct Case {
        const char* name;
        std::function<std::string()> call;
        std::string result;
    };
    const Case cases[] = {
        {"readWholeFile", [&] { return readWholeFile(fifo); }, ""},
        {"hasAppImageMagic", [&] { return std::string(hasAppImageMagic(fifo) ? "magic" : "none"); }, "none"},
        {"writeExclusiveCopy", [&] { return writeExclusiveCopy(fifo, dir / "copy", 0755); },
         std::generic_category().message(EINVAL)},
        {"replaceOriginAppImage",
         [&] {
             const auto r = replaceOriginAppImage(fifo, dir / "real.AppImage");
             return r ? std::string("replaced") : r.error();
         },
         fifo.string() + " or " + (dir / "real.AppImage").string() + " is not a file"},
    };
    for (const Case& c : cases) {
        const auto r = tn::test::runInChildWithin(std::chrono::seconds(20), c.call);
        ASSERT_TRUE(r.has_value()) << c.name << " blocked on a FIFO";
        EXPECT_EQ(*r, c.result) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir / "copy"));
}

}  // namespace
}  // namespace tovrin::update
