#include "gltf/node_transforms.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "data/ascii.h"
#include "gltf/json_numbers.h"

namespace tn {

using nlohmann::json;

namespace {

std::size_t digitRun(std::string_view s, std::size_t from) {
    std::size_t i = from;
    while (i < s.size() && isAsciiDigit(s[i]))
        ++i;
    return i - from;
}

// A member of an object, or `fallback` when it is missing; a value that is not
// an object fails with the JSON library's type error.
const json& memberOr(const json& object, const char* name, const json& fallback) {
    if (!object.is_object())
        return object.at(name);
    const auto it = object.find(name);
    return it == object.end() ? fallback : *it;
}

const json kEmptyArray = json::array();

// A member that must be an array, or nullptr when it is missing. Any other
// type, null included, fails with the JSON library's type error: iterating an
// object or a lone number as if it were the array would read garbage.
const json::array_t* arrayMember(const json::object_t& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &it->second.get_ref<const json::array_t&>();
}

// Element i of a number array as float, or the default when the array is shorter.
float numberAt(const json::array_t* array, std::size_t i, float fallback) {
    return array != nullptr && i < array->size() ? jsonFloat((*array)[i]) : fallback;
}

}  // namespace

std::vector<std::int32_t> nodeParents(const json& document) {
    const json& nodes = memberOr(document, "nodes", kEmptyArray);
    const std::size_t n = nodes.size();
    std::vector<std::int32_t> parent(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const json& children = memberOr(nodes.at(i), "children", kEmptyArray);
        for (const json& c : children.get_ref<const json::array_t&>()) {
            const std::uint64_t child = jsonIndex(c);  // negative: past the end, ignored
            if (child < n)
                parent[static_cast<std::size_t>(child)] = static_cast<std::int32_t>(i);
        }
    }
    return parent;
}

std::array<float, 9> quaternionToMatrix(const std::array<float, 4>& q) {
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const float x = q[0] / len, y = q[1] / len, z = q[2] / len, w = q[3] / len;
    return {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w),        2.0f * (x * z + y * w),
            2.0f * (x * y + z * w),        1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w),
            2.0f * (x * z - y * w),        2.0f * (y * z + x * w),        1.0f - 2.0f * (x * x + y * y)};
}

Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 out{};
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (std::size_t k = 0; k < 4; ++k)
                sum += a[4 * k + r] * b[4 * c + k];
            out[4 * c + r] = sum;
        }
    return out;
}

std::array<float, 16> nodeLocalMatrix(const json& node) {
    // A node that is not an object fails with the JSON library's type error.
    const json::object_t& members = node.get_ref<const json::object_t&>();
    std::array<float, 16> out{};
    if (const json::array_t* m = arrayMember(members, "matrix")) {
        for (std::size_t i = 0; i < 16; ++i)
            out[i] = numberAt(m, i, kIdentityMat4[i]);
        return out;
    }
    const json::array_t* t = arrayMember(members, "translation");
    const json::array_t* r = arrayMember(members, "rotation");
    const json::array_t* s = arrayMember(members, "scale");
    const std::array<float, 4> q = {numberAt(r, 0, 0), numberAt(r, 1, 0), numberAt(r, 2, 0),
                                    numberAt(r, 3, 1)};
    const std::array<float, 9> rm = quaternionToMatrix(q);
    for (std::size_t c = 0; c < 3; ++c) {
        const float sc = numberAt(s, c, 1);
        for (std::size_t row = 0; row < 3; ++row)
            out[4 * c + row] = rm[3 * row + c] * sc;
        out[4 * c + 3] = 0;
    }
    out[12] = numberAt(t, 0, 0);
    out[13] = numberAt(t, 1, 0);
    out[14] = numberAt(t, 2, 0);
    out[15] = 1;
    return out;
}

int partNumberOfName(std::string_view name) {
    // "part" digits ( "." digits )? over the whole name, case-sensitive. A
    // hand-written matcher: names come from files, and a long digit run must
    // not be able to exhaust the stack.
    constexpr std::string_view kPrefix = "part";
    if (!name.starts_with(kPrefix))
        return -1;
    const std::size_t digits = digitRun(name, kPrefix.size());
    if (digits == 0)
        return -1;
    std::size_t end = kPrefix.size() + digits;
    if (end < name.size()) {
        if (name[end] != '.')
            return -1;
        const std::size_t more = digitRun(name, end + 1);
        if (more == 0 || end + 1 + more != name.size())
            return -1;
    }
    // Past int std::stoi throws std::out_of_range ("stoi").
    return std::stoi(std::string(name.substr(kPrefix.size(), digits)));
}

std::map<int, int> findPartNodes(const json& document) {
    std::map<int, int> parts;
    const json& nodes = memberOr(document, "nodes", kEmptyArray);
    if (nodes.is_null())
        return parts;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::string name = nodes.at(i).value("name", std::string());
        const int number = partNumberOfName(name);
        if (number >= 0)
            parts[static_cast<int>(i)] = number;
    }
    return parts;
}

}  // namespace tn
