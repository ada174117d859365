#pragma once
// Helpers for tests that drive the launcher window: answering its message
// boxes, catching the folders it asks the desktop to open, letting the event
// loop run until something has happened, and a stand-in engine program.
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace tovrin::test {

// What the next modal message box showed, filled in when it is answered.
struct BoxSeen {
    bool shown = false;
    QString title;
    QString text;
    QString informative;
    Qt::TextFormat format = Qt::AutoText;
};

// Arms a zero-delay timer that clicks `button` of the message box that is then
// modal (re-arming itself until one is), and records what the box showed.
// Keep the returned object until the box was due; `shown` stays false when
// none came (a pending answer is dropped with the object).
std::shared_ptr<BoxSeen> answerNextMessageBox(QMessageBox::StandardButton button);

// Arms a zero-delay timer that hands the next modal QDialog (not a message
// box) to `act`, re-arming itself until one is shown; `act` fills the fields
// and accepts or rejects it. Keep the returned flag until the dialog was due:
// it turns true once `act` ran.
std::shared_ptr<bool> actOnNextDialog(std::function<void(QDialog*)> act);

// Catches QDesktopServices::openUrl for file URLs while it lives.
class OpenedUrls : public QObject {
    Q_OBJECT
  public:
    OpenedUrls();
    ~OpenedUrls() override;
    std::vector<QUrl> urls;

  public slots:
    void open(const QUrl& url);
};

// Runs the event loop until `done` holds; false when it still does not after
// a generous limit (a safety net against a hang, never a timing check).
bool runUntil(const std::function<bool()>& done);

// A stand-in for the engine: a bash script installed as the `tovrin` of the
// update root's `current` release (so the launcher finds it first, and each
// test has its own in its own home folder). It records its arguments, then
// takes its commands line by line from a FIFO that the test feeds (it records
// its arguments only once its SIGTERM trap is set):
//   out TEXT   prints TEXT, backslash escapes expanded (\xe2, \n, ...)
//   exit N     exits with status N
//   kill       kills itself with SIGKILL
//   ignore-term  ignores SIGTERM from then on
// On SIGTERM it writes the marker file `terminated` and exits with status 7.
class FakeEngine {
  public:
    // Installs below `updateRoot` (the launcher's updaterRoot() of the test's
    // home). `interpreter` replaces the script's "#!" line's program (a
    // missing one makes the start fail).
    explicit FakeEngine(const std::filesystem::path& updateRoot,
                        const std::string& interpreter = "/bin/bash");
    ~FakeEngine();
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    // The installed program, as the launcher resolves it.
    std::filesystem::path program() const;
    void send(const std::string& line);
    // The arguments it was started with, once it has recorded them.
    std::vector<std::string> arguments() const;
    bool started() const;
    bool terminated() const;

  private:
    std::filesystem::path dir_;  // holds the FIFO and what the script records
    std::filesystem::path program_;
    int pace_ = -1;  // the FIFO, open for reading and writing
};

}  // namespace tovrin::test
