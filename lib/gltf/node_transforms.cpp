#include "gltf/node_transforms.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "data/ascii.h"
#include "data/error.h"
#include "gltf/gltf_errors.h"
#include "gltf/json_numbers.h"

namespace tn {

using nlohmann::json;

namespace {

const json kEmptyArray = json::array();

// Element i of a number array as float, or the default when the array is shorter.
float numberAt(const json& array, std::size_t i, float fallback) {
    return i < array.size() ? jsonFloat(array[i]) : fallback;
}

std::size_t digitRun(std::string_view s, std::size_t from) {
    std::size_t i = from;
    while (i < s.size() && isAsciiDigit(s[i]))
        ++i;
    return i - from;
}

// The document's "nodes": an empty array when missing or null.
const json& nodesOf(const json& document) {
    if (!document.is_object())
        throw FormatError("glTF: the document is not a JSON object");
    const auto it = document.find("nodes");
    if (it == document.end() || it->is_null())
        return kEmptyArray;
    if (!it->is_array())
        throw FormatError("glTF: nodes is not an array");
    return *it;
}

const json& nodeAt(const json& nodes, std::size_t i) {
    if (!nodes[i].is_object())
        throw FormatError(fmt::format("glTF: node {} is not an object", i));
    return nodes[i];
}

// A member that must be an array of numbers; the empty array when missing.
const json& numberArray(const json& node, const char* member) {
    const auto it = node.find(member);
    if (it == node.end())
        return kEmptyArray;
    if (!it->is_array() || !std::all_of(it->begin(), it->end(), [](const json& v) { return v.is_number(); }))
        throw FormatError(fmt::format("glTF: node {} is not an array of numbers", member));
    return *it;
}

std::vector<std::int32_t> parentsOf(const json& document) {
    const json& nodes = nodesOf(document);
    const std::size_t n = nodes.size();
    std::vector<std::int32_t> parent(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const json& node = nodeAt(nodes, i);
        const auto children = node.find("children");
        if (children == node.end())
            continue;
        if (!children->is_array())
            throw FormatError(fmt::format("glTF: node {} children is not an array", i));
        for (const json& c : *children) {
            if (!c.is_number())
                throw FormatError(fmt::format("glTF: node {} child is not a number", i));
            const std::uint64_t child = jsonIndex(c);  // negative: past the end, ignored
            if (child < n)
                parent[static_cast<std::size_t>(child)] = static_cast<std::int32_t>(i);
        }
    }
    return parent;
}

std::array<float, 16> localMatrixOf(const json& node) {
    static constexpr std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (!node.is_object())
        throw FormatError("glTF: node is not an object");
    std::array<float, 16> out{};
    if (node.contains("matrix")) {
        const json& m = numberArray(node, "matrix");
        for (std::size_t i = 0; i < 16; ++i)
            out[i] = numberAt(m, i, kIdentity[i]);
        return out;
    }
    const json& t = numberArray(node, "translation");
    const json& r = numberArray(node, "rotation");
    const json& s = numberArray(node, "scale");
    const std::array<float, 4> q = {numberAt(r, 0, 0), numberAt(r, 1, 0), numberAt(r, 2, 0),
                                    numberAt(r, 3, 1)};
    const std::array<float, 9> rm = quaternionToMatrix(q);
    for (std::size_t c = 0; c < 3; ++c) {
        const float sc = numberAt(s, c, 1);
        for (std::size_t row = 0; row < 3; ++row)
            out[4 * c + row] = rm[3 * row + c] * sc;
        out[4 * c + 3] = 0;
    }
    for (std::size_t k = 0; k < 3; ++k)
        out[12 + k] = numberAt(t, k, 0);
    out[15] = 1;
    return out;
}

std::map<int, int> partsOf(const json& document) {
    std::map<int, int> parts;
    const json& nodes = nodesOf(document);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const json& node = nodeAt(nodes, i);
        const auto name = node.find("name");
        if (name == node.end())
            continue;
        if (!name->is_string())
            throw FormatError(fmt::format("glTF: node {} name is not a string", i));
        const int number = partNumberOfName(name->get_ref<const std::string&>());
        if (number == kPartNumberTooLarge)
            throw FormatError(fmt::format("glTF: node {} part number out of range", i));
        if (number >= 0)
            parts[static_cast<int>(i)] = number;
    }
    return parts;
}

}  // namespace

std::vector<std::int32_t> nodeParents(const json& document) {
    return withGltfErrors([&] { return parentsOf(document); });
}

std::array<float, 9> quaternionToMatrix(const std::array<float, 4>& q) {
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const float x = q[0] / len, y = q[1] / len, z = q[2] / len, w = q[3] / len;
    return {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w),        2.0f * (x * z + y * w),
            2.0f * (x * y + z * w),        1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w),
            2.0f * (x * z - y * w),        2.0f * (y * z + x * w),        1.0f - 2.0f * (x * x + y * y)};
}

std::array<float, 16> nodeLocalMatrix(const json& node) {
    return withGltfErrors([&] { return localMatrixOf(node); });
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
    int number = 0;
    const char* first = name.data() + kPrefix.size();
    const auto [ptr, ec] = std::from_chars(first, first + digits, number);
    if (ec != std::errc() || ptr != first + digits)
        return kPartNumberTooLarge;
    return number;
}

std::map<int, int> findPartNodes(const json& document) {
    return withGltfErrors([&] { return partsOf(document); });
}

}  // namespace tn
