#pragma once
// The library's error type: every reader and decoder throws it with a complete
// message that starts with the reader's prefix ("bze: ", "lzss: ", ...).
#include <stdexcept>

namespace tn {

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tn
