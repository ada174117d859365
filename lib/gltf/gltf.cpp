#include "gltf/gltf.h"

#include <algorithm>
#include <bit>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "data/byte_reader.h"
#include "data/endian.h"
#include "data/error.h"
#include "data/file_io.h"
#include "data/paths.h"
#include "gltf/base64.h"
#include "gltf/json_numbers.h"

namespace tn {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A buffer view's stride: glTF allows multiples of 4 from 4 to 252.
constexpr std::uint64_t kMinByteStride = 4;
constexpr std::uint64_t kMaxByteStride = 252;

// The smallest file taken as a GLB container: its header and one chunk header.
// Shorter files that start with the magic are read as JSON text (and fail).
constexpr std::size_t kGlbMinSize = kGlbHeaderSize + kGlbChunkHeaderSize;

json parseJsonText(std::span<const std::uint8_t> text) {
    // One value filling the whole text; comments are not allowed. A failure is
    // the JSON library's parse error, which callers receive as it is.
    return json::parse(text.data(), text.data() + text.size(), nullptr, /*allow_exceptions=*/true,
                       /*ignore_comments=*/false);
}

std::string glbTruncated(const ByteReader&, std::uint64_t, std::uint64_t) {
    return "glb: truncated chunk";
}

// The file that a relative buffer URI names, after proving that it stays
// inside the document's folder and is a regular file of acceptable size.
fs::path confinedBufferPath(const fs::path& folder, const std::string& uri, std::size_t index) {
    const std::optional<fs::path> target = resolveInside(folder, uri);
    if (!target)
        throw FormatError(fmt::format("glTF: buffer {} uri {} leaves the document's folder", index, uri));
    std::error_code ec;
    const fs::file_status st = fs::status(*target, ec);
    if (!ec && fs::exists(st)) {
        if (!fs::is_regular_file(st))
            throw FormatError(fmt::format("glTF: buffer {} uri {} is not a regular file", index, uri));
        const std::uintmax_t size = fs::file_size(*target, ec);
        if (!ec && size > kMaxBufferFileSize)
            throw FormatError(fmt::format("glTF: buffer {} uri {} is larger than {} bytes", index, uri,
                                          kMaxBufferFileSize));
    }
    // A missing file fails in readFile with its own "cannot open" message.
    return *target;
}

// The number of components per element of an accessor type; built once.
const std::map<std::string, int, std::less<>>& accessorTypes() {
    static const std::map<std::string, int, std::less<>> table = {
        {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
    return table;
}
int componentsOfType(const std::string& type) {
    return accessorTypes().at(type);  // std::out_of_range for a type outside the table
}

// An unsigned integer member; negative or fractional numbers are refused
// rather than wrapped or truncated (other JSON types fail in the library).
std::uint64_t unsignedOf(const json& value, std::size_t accessor, const char* name) {
    if (value.is_number_float() ||
        (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0))
        throw FormatError(fmt::format("glTF: accessor {} {} is not an unsigned integer", accessor, name));
    return value.get<std::uint64_t>();
}
std::uint64_t unsignedMember(const json& object, const char* name, std::size_t accessor) {
    const auto it = object.find(name);
    if (it == object.end())
        return 0;
    return unsignedOf(*it, accessor, name);
}

std::size_t elementSize(int componentType) {
    switch (componentType) {
        case 5125:
        case 5126:
            return 4;
        case 5122:
        case 5123:
            return 2;
        default:
            return 1;
    }
}

}  // namespace

Gltf loadGltfBytes(std::span<const std::uint8_t> bytes, const fs::path& folder) {
    Gltf g;
    g.path = folder;

    std::span<const std::uint8_t> bin;
    ByteReader r(bytes, "glb", glbTruncated);
    if (r.size() >= kGlbMinSize && r.u32At(0) == kGlbMagic) {
        r.skip(kGlbHeaderSize);
        // Chunks in file order, a later one of a kind replacing an earlier one;
        // a last fragment shorter than a chunk header is ignored.
        while (r.has(kGlbChunkHeaderSize)) {
            const std::uint32_t length = r.u32();
            const std::uint32_t type = r.u32();
            const std::span<const std::uint8_t> data = r.bytes(length);
            if (type == kGlbChunkJson)
                g.json = parseJsonText(data);
            else if (type == kGlbChunkBin)
                bin = data;
        }
    } else {
        g.json = parseJsonText(bytes);
    }

    // Looked up in place: data URIs may be large, so nothing is copied. A
    // document that is not an object (a GLB without a JSON chunk keeps a null
    // one), a "buffers" that is not an array, a buffer that is not an object
    // and a "uri" that is not a string fail with the library's type error.
    if (!g.json.is_object())
        (void)g.json.at("buffers");
    static const json::array_t kNoBuffers;
    const auto found = g.json.find("buffers");
    const json::array_t& buffers =
        found == g.json.end() ? kNoBuffers : found->get_ref<const json::array_t&>();
    const auto uriOf = [](const json& buffer) -> std::string_view {
        if (!buffer.is_object())
            (void)buffer.at("uri");
        const auto it = buffer.find("uri");
        return it == buffer.end() ? std::string_view() : std::string_view(it->get_ref<const std::string&>());
    };
    const auto tooLarge = [] {
        return FormatError(fmt::format("glTF: buffers larger than {} bytes in total", kMaxTotalBufferBytes));
    };
    // Every buffer without "uri" gets its own copy of the binary chunk: prove
    // that the copies fit before making any.
    std::uint64_t copies = 0;
    for (const json& buffer : buffers)
        if (uriOf(buffer).empty())
            ++copies;
    if (!bin.empty() && copies > kMaxTotalBufferBytes / bin.size())
        throw tooLarge();

    std::uint64_t total = 0;
    for (std::size_t index = 0; index < buffers.size(); ++index) {
        const std::string_view uri = uriOf(buffers[index]);
        std::vector<std::uint8_t> decoded;
        if (uri.empty()) {
            decoded.assign(bin.begin(), bin.end());
        } else if (uri.starts_with("data:")) {
            const std::size_t comma = uri.find(',');
            decoded = base64Decode(comma == std::string_view::npos ? uri : uri.substr(comma + 1));
        } else {
            // A file that cannot be read is readFile's std::runtime_error.
            decoded = readFile(confinedBufferPath(folder, std::string(uri), index));
        }
        if (kMaxTotalBufferBytes - total < decoded.size())
            throw tooLarge();
        total += decoded.size();
        g.buffers.push_back(std::move(decoded));
    }
    return g;
}

Gltf loadGltf(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = readFile(file);
    return loadGltfBytes(bytes, file.parent_path());
}

const json& gltfElement(const json& document, const char* member, std::size_t index) {
    // A document that is not an object or a missing member: the library's error.
    const json& m = document.at(member);
    if (index >= m.size())
        throw FormatError(fmt::format("glTF: {} index {} out of range", member, index));
    return m.at(index);  // a member that is not an array: the library's type error
}

namespace {

// Where an accessor's values lie, after every bound has been proved: `count`
// elements of `components` values each, element i at base + i * stride.
struct AccessorLayout {
    const std::uint8_t* base = nullptr;  // null for an all-zero accessor without a buffer view
    std::uint64_t count = 0;
    std::uint64_t stride = 0;
    std::uint64_t elem = 0;
    std::uint64_t values = 0;  // count * components
    int components = 0;
    int componentType = 0;
    bool normalized = false;
};

// `components` is set as soon as the type is known, also when a later check fails.
AccessorLayout accessorLayout(const Gltf& gltf, std::size_t index, int& components) {
    const json& accessor = gltfElement(gltf.json, "accessors", index);
    AccessorLayout l;
    l.components = componentsOfType(accessor.at("type").get<std::string>());
    components = l.components;
    l.count = unsignedOf(accessor.at("count"), index, "count");
    l.componentType = jsonInt(accessor.at("componentType"));
    l.normalized = accessor.value("normalized", false);

    if (__builtin_mul_overflow(l.count, static_cast<std::uint64_t>(l.components), &l.values))
        throw FormatError("glTF: accessor past its buffer");

    // Sparse accessors are not read: "sparse" is ignored in every case.
    const auto viewIt = accessor.find("bufferView");
    if (viewIt == accessor.end()) {
        // Nothing in the file bounds an all-zero accessor, so cap it.
        if (l.values > kMaxZeroAccessorValues)
            throw FormatError(fmt::format("glTF: accessor {} count {} too large", index, l.count));
        return l;
    }
    const std::uint64_t viewIndex = unsignedOf(*viewIt, index, "bufferView");
    const json& view = gltfElement(gltf.json, "bufferViews", static_cast<std::size_t>(viewIndex));
    const std::uint64_t bufferIndex = unsignedOf(view.at("buffer"), index, "buffer");
    // std::out_of_range for an index at or beyond the loaded buffers.
    const std::vector<std::uint8_t>& buffer = gltf.buffers.at(static_cast<std::size_t>(bufferIndex));

    l.elem = elementSize(l.componentType);
    const std::uint64_t packed = static_cast<std::uint64_t>(l.components) * l.elem;
    // A stride below one element would read elements that overlap, so that
    // a small buffer could stand for an unbounded number of values.
    l.stride = unsignedMember(view, "byteStride", index);
    if (l.stride != 0) {
        if (l.stride < kMinByteStride || l.stride > kMaxByteStride || l.stride % 4 != 0)
            throw FormatError(
                fmt::format("glTF: bufferView {} byteStride {} is not a multiple of 4 from {} to {}",
                            viewIndex, l.stride, kMinByteStride, kMaxByteStride));
        if (l.stride < packed)
            throw FormatError(
                fmt::format("glTF: bufferView {} byteStride {} is less than accessor {}'s {}-byte elements",
                            viewIndex, l.stride, index, packed));
    } else {
        l.stride = packed;
    }
    std::uint64_t offset = 0;
    if (__builtin_add_overflow(unsignedMember(view, "byteOffset", index),
                               unsignedMember(accessor, "byteOffset", index), &offset))
        throw FormatError("glTF: accessor past its buffer");

    if (l.count == 0)
        return l;

    // The last element must end inside the buffer: offset + (count - 1) * stride + packed <= size.
    std::uint64_t span = 0;
    if (__builtin_mul_overflow(l.count - 1, l.stride, &span) || __builtin_add_overflow(span, packed, &span) ||
        offset > buffer.size() || buffer.size() - offset < span)
        throw FormatError("glTF: accessor past its buffer");
    l.base = buffer.data() + offset;
    return l;
}

}  // namespace

std::optional<int> accessorTypeComponents(std::string_view type) {
    const auto& table = accessorTypes();
    const auto it = table.find(type);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::uint64_t> declaredAccessorValues(const Gltf& gltf, std::size_t index) {
    const json& a = gltfElement(gltf.json, "accessors", index);
    if (!a.is_object())
        return std::nullopt;
    const auto count = a.find("count");
    const auto type = a.find("type");
    if (count == a.end() || type == a.end() || !count->is_number_integer() || !type->is_string())
        return std::nullopt;
    if (!count->is_number_unsigned() && count->get<std::int64_t>() < 0)
        return std::nullopt;
    const std::optional<int> components = accessorTypeComponents(type->get_ref<const std::string&>());
    if (!components)
        return std::nullopt;
    const std::uint64_t n = count->get<std::uint64_t>();
    const auto c = static_cast<std::uint64_t>(*components);
    if (n > UINT64_MAX / c)
        return UINT64_MAX;
    return n * c;
}

std::vector<float> readAccessor(const Gltf& gltf, std::size_t index, int& components) {
    const AccessorLayout l = accessorLayout(gltf, index, components);
    if (l.base == nullptr)
        return std::vector<float>(static_cast<std::size_t>(l.count == 0 ? 0 : l.values), 0.0f);

    std::vector<float> out(static_cast<std::size_t>(l.values));
    std::size_t o = 0;
    for (std::uint64_t i = 0; i < l.count; ++i) {
        const std::uint8_t* p = l.base + i * l.stride;
        for (int c = 0; c < l.components; ++c, p += l.elem) {
            float v;
            switch (l.componentType) {
                case 5120: {
                    const auto s = static_cast<std::int8_t>(*p);
                    v = l.normalized ? std::max(static_cast<float>(s) / 127.0f, -1.0f)
                                     : static_cast<float>(s);
                    break;
                }
                case 5121:
                    v = l.normalized ? static_cast<float>(*p) / 255.0f : static_cast<float>(*p);
                    break;
                case 5122: {
                    const std::int16_t s = loadI16LE(p);
                    v = l.normalized ? std::max(static_cast<float>(s) / 32767.0f, -1.0f)
                                     : static_cast<float>(s);
                    break;
                }
                case 5123: {
                    const std::uint16_t u = loadU16LE(p);
                    v = l.normalized ? static_cast<float>(u) / 65535.0f : static_cast<float>(u);
                    break;
                }
                case 5125:
                    v = static_cast<float>(loadU32LE(p));
                    break;
                case 5126:
                    v = std::bit_cast<float>(loadU32LE(p));
                    break;
                default:
                    throw FormatError("glTF: unsupported component type");
            }
            out[o++] = v;
        }
    }
    return out;
}

std::vector<std::uint64_t> readAccessorIndices(const Gltf& gltf, std::size_t index) {
    int components = 0;
    const AccessorLayout l = accessorLayout(gltf, index, components);
    if (l.base == nullptr)
        return std::vector<std::uint64_t>(static_cast<std::size_t>(l.count == 0 ? 0 : l.values), 0);

    constexpr std::uint64_t kInvalid = kInvalidAccessorIndex;
    std::vector<std::uint64_t> out(static_cast<std::size_t>(l.values));
    std::size_t o = 0;
    for (std::uint64_t i = 0; i < l.count; ++i) {
        const std::uint8_t* p = l.base + i * l.stride;
        for (int c = 0; c < l.components; ++c, p += l.elem) {
            std::uint64_t v;
            switch (l.componentType) {
                case 5120: {
                    const auto s = static_cast<std::int8_t>(*p);
                    v = s < 0 ? kInvalid : static_cast<std::uint64_t>(s);
                    break;
                }
                case 5121:
                    v = *p;
                    break;
                case 5122: {
                    const std::int16_t s = loadI16LE(p);
                    v = s < 0 ? kInvalid : static_cast<std::uint64_t>(s);
                    break;
                }
                case 5123:
                    v = loadU16LE(p);
                    break;
                case 5125:
                    v = loadU32LE(p);
                    break;
                case 5126: {
                    // Truncated toward zero; negative, non-numbers and values
                    // past the 32-bit range cannot index anything.
                    const float f = std::bit_cast<float>(loadU32LE(p));
                    v = f >= 0.0f && f < 4294967296.0f ? static_cast<std::uint64_t>(f) : kInvalid;
                    break;
                }
                default:
                    throw FormatError("glTF: unsupported component type");
            }
            out[o++] = v;
        }
    }
    return out;
}

}  // namespace tn
