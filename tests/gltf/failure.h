#pragma once
// The form in which a glTF call fails. Beside its own tn::FormatError the
// layer lets the JSON library's errors, std::out_of_range of its table
// lookups and readFile's std::runtime_error through unchanged, so tests name
// the kind of exception as well as its text.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "data/error.h"

namespace tn::test {

enum class Fails {
    Nothing,
    Format,       // tn::FormatError
    JsonParse,    // nlohmann::json::parse_error
    JsonType,     // nlohmann::json::type_error
    JsonMissing,  // nlohmann::json::out_of_range (a missing member)
    OutOfRange,   // std::out_of_range
    Runtime,      // std::runtime_error itself (readFile)
};

inline const char* nameOf(Fails kind) {
    switch (kind) {
        case Fails::Nothing:
            return "nothing";
        case Fails::Format:
            return "FormatError";
        case Fails::JsonParse:
            return "json parse_error";
        case Fails::JsonType:
            return "json type_error";
        case Fails::JsonMissing:
            return "json out_of_range";
        case Fails::OutOfRange:
            return "std::out_of_range";
        case Fails::Runtime:
            return "std::runtime_error";
    }
    return "?";
}

struct Failure {
    Fails kind = Fails::Nothing;
    std::string what;
};

// What f throws, sorted into the kinds above. Other exceptions (other JSON
// errors, subclasses of the two standard types) pass through and fail the test.
template <typename F>
Failure failureOf(F&& f) {
    try {
        f();
    } catch (const nlohmann::json::parse_error& e) {
        return {Fails::JsonParse, e.what()};
    } catch (const nlohmann::json::type_error& e) {
        return {Fails::JsonType, e.what()};
    } catch (const nlohmann::json::out_of_range& e) {
        return {Fails::JsonMissing, e.what()};
    } catch (const FormatError& e) {
        return {Fails::Format, e.what()};
    } catch (const std::out_of_range& e) {
        if (typeid(e) != typeid(std::out_of_range))
            throw;
        return {Fails::OutOfRange, e.what()};
    } catch (const std::runtime_error& e) {
        if (typeid(e) != typeid(std::runtime_error))
            throw;
        return {Fails::Runtime, e.what()};
    }
    return {Fails::Nothing, "(no error)"};
}

// Whether `got` is of kind `kind` with the text expected of it: the exact
// message for our own errors (FormatError, readFile's runtime_error, and
// std::out_of_range when `text` is not empty), the key that the JSON library's
// message for a missing member names, and nothing further for the library's
// parse and type errors, whose wording is the library's own.
inline ::testing::AssertionResult failsAs(const Failure& got, Fails kind, std::string_view text = {}) {
    if (got.kind != kind)
        return ::testing::AssertionFailure()
               << "expected " << nameOf(kind) << ", got " << nameOf(got.kind) << ": " << got.what;
    switch (kind) {
        case Fails::Format:
        case Fails::Runtime:
        case Fails::OutOfRange:
            if ((kind != Fails::OutOfRange || !text.empty()) && got.what != text)
                return ::testing::AssertionFailure()
                       << "message \"" << got.what << "\", expected \"" << text << "\"";
            break;
        case Fails::JsonMissing:
            if (got.what.find("'" + std::string(text) + "'") == std::string::npos)
                return ::testing::AssertionFailure()
                       << "message \"" << got.what << "\" does not name '" << text << "'";
            break;
        case Fails::Nothing:
        case Fails::JsonParse:
        case Fails::JsonType:
            break;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tn::test
