/*
 * Writes and the final flush on standard output throw with errno's reason, while writes to
 * standard error drop any failure.
 */
#include "modkit/output.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tn::modkit {

namespace {

[[noreturn]] void outputFailed(int error) {
    throw std::runtime_error(std::string("cannot write standard output: ") +
                             (error != 0 ? std::strerror(error) : "stream error"));
}

}  // namespace

void writeOut(std::string_view text) {
    // Cleared first so that a failure which leaves errno untouched reads as "stream error" instead
    // of a stale reason.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        outputFailed(errno);
}

void finishOut() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        outputFailed(errno);
}

void writeErr(std::string_view text) {
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace tn::modkit
