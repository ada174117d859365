#pragma once
// Owns a POSIX file descriptor and closes it on scope exit. `fd` stays public
// so code that closes early (to check close's result) can give it up.
#include <unistd.h>

namespace tn {

struct UniqueFd {
    int fd = -1;
    explicit UniqueFd(int f) : fd(f) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd >= 0)
            ::close(fd);
    }
    int get() const { return fd; }
};

}  // namespace tn
