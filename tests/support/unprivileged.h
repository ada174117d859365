#pragma once
// Running a piece of a test as a user without privileges. Tests run as root in
// CI, where permission bits deny nothing: to see what a user meets in a folder
// they cannot write or a file they cannot read, the piece runs in a child
// process that has dropped to the user "nobody". Outside root it simply runs
// in this process, where the same permission bits already deny the user.
#include <functional>
#include <string>

namespace tn::test {

// Runs `fn` unprivileged and returns its text (an exception's message when it
// throws). Everything `fn` touches must be reachable by "nobody": give the
// test's temporary folder mode 0755. Throws std::runtime_error when the child
// cannot be started or cannot drop its privileges.
std::string runUnprivileged(const std::function<std::string()>& fn);

}  // namespace tn::test
