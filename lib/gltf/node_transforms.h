#pragma once
// Node arithmetic on a glTF JSON document: parents, local matrices and the
// nodes that name model parts. glTF node matrices are 4 x 4 column-major
// (row r, column c at index 4c + r); quaternions are x, y, z, w; the library's
// own 3 x 3 rotation matrices are row-major (row r, column c at 3r + c).
#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tn {

// Errors of the JSON library pass through unchanged: a document or node that
// is not an object, "nodes" that is not an array (when it has elements), a
// "children", "matrix", "translation", "rotation" or "scale" that is not an
// array, a child index or matrix value that is not a number, a "name" that
// is not a string.

// Parent of every node, -1 for a node that no node lists as a child. When two
// nodes list one child the higher index wins; child indices at or past the
// node count are ignored. Loops are not detected here.
std::vector<std::int32_t> nodeParents(const nlohmann::json& document);

// A 4 x 4 column-major matrix as glTF nodes store it.
using Mat4 = std::array<float, 16>;
inline constexpr Mat4 kIdentityMat4 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The product a * b, each element summed over k = 0..3 in that order in
// single precision.
Mat4 multiply(const Mat4& a, const Mat4& b);

// A node's local matrix (16 floats, column-major): its "matrix" when present,
// else T * R * S from "translation", "rotation" and "scale". Values missing
// from a short array take their defaults (identity, 0, 0 0 0 1, 1).
std::array<float, 16> nodeLocalMatrix(const nlohmann::json& node);

// Row-major 3 x 3 rotation of the quaternion (x, y, z, w), normalised first;
// single precision. A zero quaternion gives non-numbers.
std::array<float, 9> quaternionToMatrix(const std::array<float, 4>& q);

// The part number of a node name of the form "part<digits>" optionally
// followed by "." and digits (as editors append to duplicated names); -1 when
// the name has another form. Throws std::stoi's std::out_of_range ("stoi")
// for a number that does not fit in an int.
int partNumberOfName(std::string_view name);

// Node index -> part number of every node whose name is a part name; throws
// std::stoi's std::out_of_range ("stoi") for a part number that does not fit
// in an int.
std::map<int, int> findPartNodes(const nlohmann::json& document);

}  // namespace tn
