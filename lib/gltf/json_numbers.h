#pragma once
// Numbers from glTF JSON converted without undefined behaviour: the JSON
// library's get<unsigned>() and get<int>() cast a float such as -1.0 or 1e30
// straight to the integer type, which C++ leaves undefined. These helpers
// convert in range and map everything else to a value the caller rejects.
// Values that are not numbers still fail with the library's type error.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace tn {

// An index: non-negative numbers truncated toward zero; negative or
// unrepresentable ones give UINT64_MAX, which is past every array.
inline std::uint64_t jsonIndex(const nlohmann::json& v) {
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        // Documents built in memory store small non-negative ints as signed.
        const auto i = v.get<std::int64_t>();
        return i < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(i);
    }
    const double d = v.get<double>();
    if (!(d >= 0.0) || d >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(d);
}

// An int: integers and floats in range truncated toward zero; anything else
// gives INT_MIN, which no glTF enumeration uses.
inline int jsonInt(const nlohmann::json& v) {
    constexpr int kInvalid = std::numeric_limits<int>::min();
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                   ? kInvalid
                   : v.get<int>();
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        return i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()
                   ? kInvalid
                   : static_cast<int>(i);
    }
    const double d = v.get<double>();
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return kInvalid;
    return static_cast<int>(d);
}

// A float: doubles beyond float's range become infinities.
inline float jsonFloat(const nlohmann::json& v) {
    const double d = v.get<double>();
    if (d > static_cast<double>(FLT_MAX))
        return INFINITY;
    if (d < -static_cast<double>(FLT_MAX))
        return -INFINITY;
    return static_cast<float>(d);
}

}  // namespace tn
