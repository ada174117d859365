/*
 * Tests the helpers that read a node tree back out of glTF JSON. nodeParents turns children lists
 * into a parent array, and nodeLocalMatrix builds a column-major 4x4 matrix from either "matrix"
 * or translation, rotation and scale. quaternionToMatrix gives a 3x3 rotation, and
 * partNumberOfName and findPartNodes map names like "part12" or "part12.001" to part numbers.
 * Malformed input is checked throughout: wrong JSON types throw json::type_error, indices out of
 * range are skipped, and part numbers too big for an int throw std::out_of_range from stoi.
 */
#include "gltf/node_transforms.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/error_text.h"

namespace tn {
namespace {

using nlohmann::json;
using Mat4 = std::array<float, 16>;

TEST(NodeParents, LastListingWins) {
    EXPECT_TRUE(nodeParents(json::object()).empty());
    const json doc =
        json::parse(R"({"nodes":[{"children":[1]},{},{"children":[1,3,4,99]},{"children":[3]}]})");
    // Node 1 is listed by nodes 0 and 2, so the later listing gives parent 2. Node 3 is listed by
    // nodes 2 and 3, so it ends up as its own parent.
    EXPECT_EQ(nodeParents(doc), (std::vector<std::int32_t>{-1, 2, -1, 3}));  // 4 and 99 are past the end
    // Float indices convert in range; negative and huge ones are ignored.
    EXPECT_EQ(nodeParents(json::parse(R"({"nodes":[{"children":[-1.0,1.0,1e30,-1]},{}]})")),
              (std::vector<std::int32_t>{-1, 0}));
    EXPECT_THROW(nodeParents(json::parse(R"({"nodes":[{"children":["a"]}]})")), json::type_error);
    EXPECT_THROW(nodeParents(json::parse(R"({"nodes":[3]})")), json::type_error);
    EXPECT_THROW(nodeParents(json::array()), json::type_error);
    // A document built in memory holds its indices as signed ints.
    json built;
    // Integers built in memory are signed, not unsigned, so the signed branch must handle them;
    // int{-1} is skipped.
    built["nodes"] = json::array({json{{"children", json::array({int{1}, int{-1}})}}, json::object()});
    ASSERT_TRUE(built["nodes"][0]["children"][0].is_number_integer());
    ASSERT_FALSE(built["nodes"][0]["children"][0].is_number_unsigned());
    EXPECT_EQ(nodeParents(built), (std::vector<std::int32_t>{-1, 0}));
}

TEST(NodeLocalMatrix, MatrixOrTranslationRotationScale) {
    const Mat4 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(nodeLocalMatrix(json::object()), identity);
    Mat4 stored{};
    for (int i = 0; i < 16; ++i)
        stored[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    // A stored "matrix" takes precedence, and the translation beside it is ignored.
    EXPECT_EQ(nodeLocalMatrix({{"matrix", stored}, {"translation", {5, 5, 5}}}), stored);

    const Mat4 halfTurnZ = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The quaternion (0,0,1,0) is a half turn about z, which flips the x and y axes.
    EXPECT_EQ(nodeLocalMatrix({{"rotation", {0, 0, 1, 0}}}), halfTurnZ);
    Mat4 scaled = halfTurnZ;
    scaled[0] = -2;
    // Scale multiplies the rotated x column, so -1 becomes -2 at index 0.
    EXPECT_EQ(nodeLocalMatrix({{"rotation", {0, 0, 1, 0}}, {"scale", {2, 1, 1}}}), scaled);
    const Mat4 moved = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
    EXPECT_EQ(nodeLocalMatrix({{"translation", {7, 8, 9}}}), moved);
    // Short arrays take their defaults; longer ones use their leading values.
    const Mat4 shortT = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 0, 0, 1};
    EXPECT_EQ(nodeLocalMatrix({{"translation", {7}}, {"scale", {1, 1, 1, 5}}}), shortT);
    // 1e300 cannot be represented as a float and becomes infinity at index 12, the x translation.
    EXPECT_EQ(nodeLocalMatrix(json::parse(R"({"translation":[1e300,-1e300,0]})"))[12], INFINITY);
    EXPECT_THROW(nodeLocalMatrix({{"translation", "x"}}), json::type_error);
    EXPECT_THROW(nodeLocalMatrix(json::array()), json::type_error);
}

TEST(QuaternionToMatrix, NormalisesFirst) {
    const std::array<float, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // (0,0,0,2) normalises to the identity rotation. A zero quaternion has length 0, so
    // normalising it produces NaN.
    EXPECT_EQ(quaternionToMatrix({0, 0, 0, 2}), identity);
    const auto quarterX = quaternionToMatrix({std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)});
    EXPECT_NEAR(quarterX[5], -1.0f, 1e-6f);  // (1, 2): y becomes z
    EXPECT_NEAR(quarterX[7], 1.0f, 1e-6f);
    EXPECT_TRUE(std::isnan(quaternionToMatrix({0, 0, 0, 0})[0]));
}

TEST(FindPartNodes, NamesMatchedWhole) {
    struct Case {
        std::string name;
        int part;
    } cases[] = {
        {"part12", 12},
        {"part12.001", 12},
        {"part007", 7},
        {"part0", 0},
        {"part2147483647", 2147483647},
        {"part", -1},
        {"part-1", -1},
        {"Part3", -1},
        {"part3_left", -1},
        {"xpart3", -1},
        {"part3.", -1},
        {"part3.x", -1},
        {"part3.1.2", -1},
        {"part 3", -1},
        {"", -1},
        {"part1." + std::string(100000, '9'), 1},
    };
    json doc = {{"nodes", json::array()}};
    for (const auto& c : cases) {
        // substr keeps the failure message short for the 100000-digit case.
        EXPECT_EQ(partNumberOfName(c.name), c.part) << c.name.substr(0, 20);
        doc["nodes"].push_back({{"name", c.name}});
    }
    doc["nodes"].push_back(json::object());  // no name
    const auto parts = findPartNodes(doc);
    std::map<int, int> want;
    // Nodes were pushed in case order, so a node index equals a case index. The unnamed node added
    // last is not expected.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        if (cases[i].part >= 0)
            want[static_cast<int>(i)] = cases[i].part;
    EXPECT_EQ(parts, want);

    EXPECT_TRUE(findPartNodes(json::object()).empty());
    EXPECT_TRUE(findPartNodes(json::parse(R"({"nodes":null})")).empty());
    // Beyond int, and a digit run long enough to overflow a recursive matcher.
    EXPECT_EQ(partNumberOfName("part2147483647"), 2147483647);
    // 2147483648 is one more than the largest int, so stoi throws and errorOf returns its message.
    EXPECT_EQ(test::errorOf<std::out_of_range>([] { partNumberOfName("part2147483648"); }), "stoi");
    EXPECT_EQ(
        test::errorOf<std::out_of_range>([] {
            // The second node's name has 200000 digits; its long run of digits overflows stoi the
            // same way.
            findPartNodes({{"nodes", {{{"name", "part1"}}, {{"name", "part" + std::string(200000, '1')}}}}});
        }),
        "stoi");
    EXPECT_THROW(findPartNodes({{"nodes", {{{"name", 5}}}}}), json::type_error);
}

}  // namespace
}  // namespace tn
