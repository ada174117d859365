/*
 * Implements the test helpers that act on the launcher's modal windows, catch file URLs, spin the
 * event loop and install a scripted engine. The two modal helpers poll with zero-delay timers. On
 * each pass they look at the active modal widget and either act on it or schedule themselves
 * again. They hold only a weak pointer, so dropping the returned record ends the polling at its
 * next pass. runUntil is what lets those timers fire while a test waits. FakeEngine lays out a
 * release folder, a script and a FIFO when it is built, and its other methods then talk to the
 * script only through those files.
 */
#include "window_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <stdexcept>

#include "app/version.h"
#include "support/tools.h"

namespace tovrin::test {

namespace fs = std::filesystem;

namespace {

// Each pass reads the active modal widget again, so a box that is not up yet, or that lacks the
// wanted button, only delays the answer by one event-loop turn. The fields are copied before the
// click, so they describe the box as it was shown.
void answerWhenShown(std::weak_ptr<BoxSeen> seen, QMessageBox::StandardButton button) {
    QTimer::singleShot(0, [seen, button] {
        std::shared_ptr<BoxSeen> record = seen.lock();
        if (!record)
            return;
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->button(button) == nullptr) {
            answerWhenShown(seen, button);
            return;
        }
        record->shown = true;
        record->title = box->windowTitle();
        record->text = box->text();
        record->informative = box->informativeText();
        record->format = box->textFormat();
        box->button(button)->click();
    });
}

void actWhenShown(std::weak_ptr<bool> done, std::function<void(QDialog*)> act) {
    QTimer::singleShot(0, [done, act = std::move(act)] {
        std::shared_ptr<bool> record = done.lock();
        if (!record)
            return;
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Message boxes are QDialogs too, so they are skipped here and left for
        // answerNextMessageBox.
        if (dialog == nullptr || qobject_cast<QMessageBox*>(dialog) != nullptr) {
            actWhenShown(done, act);
            return;
        }
        *record = true;
        act(dialog);
    });
}

}  // namespace

// The returned pointer is the only strong owner of the flag. Once the caller drops it, the next
// timer pass finds the weak pointer expired and stops.
std::shared_ptr<bool> actOnNextDialog(std::function<void(QDialog*)> act) {
    auto done = std::make_shared<bool>(false);
    actWhenShown(done, std::move(act));
    return done;
}

std::shared_ptr<BoxSeen> answerNextMessageBox(QMessageBox::StandardButton button) {
    auto seen = std::make_shared<BoxSeen>();
    answerWhenShown(seen, button);
    return seen;
}

OpenedUrls::OpenedUrls() {
    // The slot is named by string and found through the meta-object system, so open must stay
    // declared under public slots of a Q_OBJECT class.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

OpenedUrls::~OpenedUrls() {
    // Unregistering here keeps QDesktopServices from calling into a destroyed object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void OpenedUrls::open(const QUrl& url) {
    urls.push_back(url);
}

// Each pass runs a fresh nested loop for at most 10 ms, so queued timers such as the modal
// helpers' can fire, and checks done between passes. The 60000 ms deadline counts from entry, so a
// done that never holds returns false after about a minute.
bool runUntil(const std::function<bool()>& done) {
    QDeadlineTimer limit(60000);
    while (!done()) {
        if (limit.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

FakeEngine::FakeEngine(const fs::path& updateRoot, const std::string& interpreter) {
    const fs::path release = updateRoot / "versions" / RUNNING_VERSION;
    fs::create_directories(release);
    // The relative link makes current point at versions/RUNNING_VERSION. It fails with an
    // exception if current already exists, so each update root takes one FakeEngine.
    fs::create_directory_symlink(fs::path("versions") / RUNNING_VERSION, updateRoot / "current");
    dir_ = updateRoot / "fake-engine";
    fs::create_directories(dir_);
    // Quoted because it is pasted into the script's dir= assignment.
    const std::string dir = tn::test::shellQuote(dir_.string());
    program_ = release / "tovrin";
    // The script opens the FIFO on descriptor 3 without blocking, because this object already
    // holds it open for writing. The arguments are written to args.tmp and renamed, so args only
    // ever appears complete, and its first line is the count $#.
    tn::test::writeText(program_, "#!" + interpreter + "\n" + "dir=" + dir + "\n" +
                                      "trap 'echo term > \"$dir/terminated\"; exit 7' TERM\n"
                                      "exec 3<\"$dir/pace\"\n"
                                      // Recorded last: once they are there, the trap is set.
                                      "printf '%s\\n' \"$#\" \"$@\" > \"$dir/args.tmp\"\n"
                                      "mv \"$dir/args.tmp\" \"$dir/args\"\n"
                                      "while IFS= read -r line <&3; do\n"
                                      "  case \"$line\" in\n"
                                      "    'out '*) printf '%b' \"${line#out }\" ;;\n"
                                      "    'exit '*) exit \"${line#exit }\" ;;\n"
                                      "    kill) kill -KILL $$ ;;\n"
                                      "    ignore-term) trap '' TERM ;;\n"
                                      "  esac\n"
                                      "done\n");
    // owner_all (0700) replaces the mode, so the script can be run.
    fs::permissions(program_, fs::perms::owner_all);
    const fs::path fifo = dir_ / "pace";
    if (::mkfifo(fifo.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the FIFO " + fifo.string());
    // Read and write: the open does not wait for the script, and the script
    // never sees the end of its commands while the test holds it.
    pace_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (pace_ < 0)
        throw std::runtime_error("cannot open the FIFO " + fifo.string());
}

FakeEngine::~FakeEngine() {
    if (pace_ >= 0)
        ::close(pace_);
}

fs::path FakeEngine::program() const {
    // canonical resolves any symlinks in updateRoot's own path and throws if the script is gone.
    return fs::canonical(program_);
}

void FakeEngine::send(const std::string& line) {
    const std::string text = line + "\n";
    // A write to a FIFO of at most PIPE_BUF bytes is not split, so a short count is treated as
    // failure. The call blocks if the pipe buffer is full.
    if (::write(pace_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write to the fake engine's FIFO");
}

bool FakeEngine::started() const {
    return fs::exists(dir_ / "args");
}

// For example, "2\na\nb\n" splits into {"2","a","b"} and returns {"a","b"}. A last line without a
// newline is ignored, and an empty file gives an empty list.
std::vector<std::string> FakeEngine::arguments() const {
    const std::string text = tn::test::readText(dir_ / "args");
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (lines.empty())
        return lines;
    lines.erase(lines.begin());  // the count
    return lines;
}

bool FakeEngine::terminated() const {
    return fs::exists(dir_ / "terminated");
}

}  // namespace tovrin::test
