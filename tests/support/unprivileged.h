#pragma once
// Running a piece of a test as a user without privileges. Tests run as root in
// CI, where permission bits deny nothing: to see what a user meets in a folder
// they cannot write or a file they cannot read, the piece runs in a child
// process that has dropped to the user "nobody". Outside root it simply runs
// in this process, where the same permission bits already deny the user.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tn::test {

// Runs `fn` unprivileged and returns its text (an exception's message when it
// throws). Everything `fn` touches must be reachable by "nobody": give the
// test's temporary folder mode 0755. Throws std::runtime_error when the child
// cannot be started or cannot drop its privileges.
std::string runUnprivileged(const std::function<std::string()>& fn);

// Runs `fn` in a child process and returns its text (an exception's message
// when it throws), or nothing when the child has not finished within `limit`:
// it is then killed. For calls that a fault would make block for ever (a FIFO
// opened for reading waits for a writer): the test reports the hang as a
// failure instead of hanging itself. The limit is a watchdog, not a measure.
std::optional<std::string> runInChildWithin(std::chrono::seconds limit,
                                            const std::function<std::string()>& fn);

}  // namespace tn::test
