#include "gltf/gltf.h"

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "data/endian.h"
#include "data/error.h"
#include "data/file_io.h"
#include "gltf/base64.h"
#include "gltf/json_numbers.h"

namespace tn {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json parseJsonText(const std::uint8_t* begin, const std::uint8_t* end) {
    // One value filling the whole text; comments are not allowed.
    return json::parse(begin, end, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
}

// The file that a relative buffer URI names, after proving that it stays
// inside the document's folder and is a regular file of acceptable size.
fs::path confinedBufferPath(const fs::path& folder, const std::string& uri, std::size_t index) {
    const auto leaves = [&] {
        return FormatError(fmt::format("glTF: buffer {} uri {} leaves the document's folder", index, uri));
    };
    if (uri.find('\0') != std::string::npos)
        throw leaves();
    const fs::path rel(uri);
    if (rel.is_absolute() || rel.has_root_path())
        throw leaves();
    for (const auto& part : rel)
        if (part == "..")
            throw leaves();

    const fs::path base = fs::weakly_canonical(folder.empty() ? fs::path(".") : folder);
    const fs::path target = fs::weakly_canonical(base / rel);
    // Symbolic links inside the folder may still point out of it.
    const fs::path inside = target.lexically_relative(base);
    if (inside.empty() || *inside.begin() == ".." || inside == ".")
        throw leaves();

    std::error_code ec;
    const fs::file_status st = fs::status(target, ec);
    if (!ec && fs::exists(st)) {
        if (!fs::is_regular_file(st))
            throw FormatError(fmt::format("glTF: buffer {} uri {} is not a regular file", index, uri));
        const std::uintmax_t size = fs::file_size(target, ec);
        if (!ec && size > kMaxBufferFileSize)
            throw FormatError(fmt::format("glTF: buffer {} uri {} is larger than {} bytes", index, uri,
                                          kMaxBufferFileSize));
    }
    // A missing file fails in readFile with its own "cannot open" message.
    return target;
}

// The number of components per element of an accessor type; built once.
int componentsOfType(const std::string& type) {
    static const std::map<std::string, int, std::less<>> table = {
        {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
    return table.at(type);  // std::out_of_range for a type outside the table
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

    std::vector<std::uint8_t> bin;
    const std::uint8_t* const data = bytes.data();
    const std::size_t size = bytes.size();
    if (size > 19 && loadU32LE(data) == kGlbMagic) {
        std::size_t pos = kGlbHeaderSize;
        while (size - pos >= kGlbChunkHeaderSize) {
            const std::uint32_t length = loadU32LE(data + pos);
            const std::uint32_t type = loadU32LE(data + pos + 4);
            const std::size_t start = pos + kGlbChunkHeaderSize;
            if (size - start < length)
                throw FormatError("glb: truncated chunk");
            if (type == kGlbChunkJson) {
                g.json = parseJsonText(data + start, data + start + length);
            } else if (type == kGlbChunkBin) {
                bin.assign(data + start, data + start + length);
            }
            pos = start + length;
        }
    } else {
        g.json = parseJsonText(data, data + size);
    }

    // Looked up in place: data URIs may be large, so nothing is copied. A
    // document or buffer that is not an object fails with the library's type error.
    if (!g.json.is_object())
        (void)g.json.at("buffers");
    static const json kNoBuffers = json::array();
    const auto found = g.json.find("buffers");
    const json& buffers = found == g.json.end() ? kNoBuffers : *found;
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
    std::size_t index = 0;
    for (const json& buffer : buffers) {
        const std::string_view uri = uriOf(buffer);
        std::vector<std::uint8_t> decoded;
        if (uri.empty()) {
            decoded = bin;
        } else if (uri.starts_with("data:")) {
            const std::size_t comma = uri.find(',');
            decoded = base64Decode(comma == std::string_view::npos ? uri : uri.substr(comma + 1));
        } else {
            decoded = readFile(confinedBufferPath(folder, std::string(uri), index));
        }
        if (kMaxTotalBufferBytes - total < decoded.size())
            throw tooLarge();
        total += decoded.size();
        g.buffers.push_back(std::move(decoded));
        ++index;
    }
    return g;
}

Gltf loadGltf(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = readFile(file);
    return loadGltfBytes(bytes, file.parent_path());
}

const json& gltfElement(const json& document, const char* member, std::size_t index) {
    const json& m = document.at(member);
    if (index >= m.size())
        throw FormatError(fmt::format("glTF: {} index {} out of range", member, index));
    return m.at(index);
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
    const std::vector<std::uint8_t>& buffer = gltf.buffers.at(static_cast<std::size_t>(bufferIndex));

    l.elem = elementSize(l.componentType);
    const std::uint64_t packed = static_cast<std::uint64_t>(l.components) * l.elem;
    l.stride = unsignedMember(view, "byteStride", index);
    if (l.stride == 0)
        l.stride = packed;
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
