#pragma once
// The message a call fails with, for tests that assert exact error texts.
#include <concepts>
#include <expected>
#include <string>

#include "data/error.h"

namespace tn::test {

// The what() of the exception of type E that f throws, or "(no error)" when
// it returns normally. Any other exception passes through and fails the test.
template <typename E = FormatError, std::invocable F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(no error)";
}

// The error text of an expected value, or "(no error)" when it holds a value.
template <typename T>
std::string errorOf(const std::expected<T, std::string>& r) {
    return r ? std::string("(no error)") : r.error();
}

}  // namespace tn::test
