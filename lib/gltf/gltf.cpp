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
#include "gltf/gltf_errors.h"
#include "gltf/json_numbers.h"

namespace tn {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A buffer view's stride: glTF allows multiples of 4 from 4 to 252.
constexpr std::uint64_t kMinByteStride = 4;
constexpr std::uint64_t kMaxByteStride = 252;

json parseJsonText(std::span<const std::uint8_t> text) {
    // One value filling the whole text; comments are not allowed.
    try {
        return json::parse(text.data(), text.data() + text.size(), nullptr, /*allow_exceptions=*/true,
                           /*ignore_comments=*/false);
    } catch (const json::parse_error& e) {
        throw FormatError("glTF: " + jsonErrorText(e));
    }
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
    return *target;
}

// The number of components per element of an accessor type; built once.
int componentsOfType(const std::string& type, std::size_t accessor) {
    static const std::map<std::string, int, std::less<>> table = {
        {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
    const auto it = table.find(type);
    if (it == table.end())
        throw FormatError(fmt::format("glTF: accessor {} type {} is not supported", accessor, type));
    return it->second;
}

// Members of an element ("accessor 3", "bufferView 0") with the layer's messages.
struct Element {
    const json& value;
    const char* kind;
    std::size_t index;

    [[noreturn]] void fail(const char* member, const char* what) const {
        throw FormatError(fmt::format("glTF: {} {} {} {}", kind, index, member, what));
    }
    const json* find(const char* member) const {
        const auto it = value.find(member);
        return it == value.end() ? nullptr : &*it;
    }
    const json& required(const char* member) const {
        const json* v = find(member);
        if (!v)
            throw FormatError(fmt::format("glTF: {} {} has no {}", kind, index, member));
        return *v;
    }
    // An unsigned integer; negative, fractional and non-numeric values are
    // refused rather than wrapped or truncated.
    std::uint64_t unsignedOf(const json& v, const char* member) const {
        if (v.is_number_unsigned())
            return v.get<std::uint64_t>();
        if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
            return static_cast<std::uint64_t>(v.get<std::int64_t>());
        fail(member, "is not an unsigned integer");
    }
    std::uint64_t unsignedOr0(const char* member) const {
        const json* v = find(member);
        return v ? unsignedOf(*v, member) : 0;
    }
};

Element elementOf(const json& document, const char* member, const char* kind, std::size_t index) {
    const json& v = gltfElement(document, member, index);
    if (!v.is_object())
        throw FormatError(fmt::format("glTF: {} {} is not an object", kind, index));
    return Element{v, kind, index};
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

namespace {

std::string glbTruncated(const ByteReader&, std::uint64_t, std::uint64_t) {
    return "glb: truncated chunk";
}

// The GLB chunks: the last "JSON" chunk's text and the last "BIN" chunk.
// Returns false when the bytes are no GLB container (JSON text instead).
bool readGlb(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t>& jsonText,
             std::span<const std::uint8_t>& bin, bool& hasJson) {
    ByteReader r(bytes, "glb", glbTruncated);
    if (r.size() <= 19 || r.u32At(0) != kGlbMagic)
        return false;
    r.skip(kGlbHeaderSize);
    // A last fragment shorter than a chunk header is ignored.
    while (r.has(kGlbChunkHeaderSize)) {
        const std::uint32_t length = r.u32();
        const std::uint32_t type = r.u32();
        const std::span<const std::uint8_t> data = r.bytes(length);
        if (type == kGlbChunkJson) {
            jsonText = data;
            hasJson = true;
        } else if (type == kGlbChunkBin) {
            bin = data;
        }
    }
    return true;
}

Gltf loadDocument(std::span<const std::uint8_t> bytes, const fs::path& folder) {
    Gltf g;
    g.path = folder;

    std::span<const std::uint8_t> text = bytes;
    std::span<const std::uint8_t> binChunk;
    bool hasJson = false;
    if (readGlb(bytes, text, binChunk, hasJson)) {
        if (!hasJson)
            throw FormatError("glb: no JSON chunk");
    }
    g.json = parseJsonText(text);
    if (!g.json.is_object())
        throw FormatError("glTF: the document is not a JSON object");

    // Looked up in place: data URIs may be large, so nothing is copied.
    static const json kNoBuffers = json::array();
    const auto found = g.json.find("buffers");
    const json& buffers = found == g.json.end() ? kNoBuffers : *found;
    if (!buffers.is_array())
        throw FormatError("glTF: buffers is not an array");
    std::vector<std::string_view> uris;
    uris.reserve(buffers.size());
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (!buffers[i].is_object())
            throw FormatError(fmt::format("glTF: buffer {} is not an object", i));
        const auto it = buffers[i].find("uri");
        if (it != buffers[i].end() && !it->is_string())
            throw FormatError(fmt::format("glTF: buffer {} uri is not a string", i));
        uris.push_back(it == buffers[i].end() ? std::string_view()
                                              : std::string_view(it->get_ref<const std::string&>()));
    }
    const auto tooLarge = [] {
        return FormatError(fmt::format("glTF: buffers larger than {} bytes in total", kMaxTotalBufferBytes));
    };
    // Every buffer without "uri" gets its own copy of the binary chunk: prove
    // that the copies fit before making any.
    const auto copies = static_cast<std::uint64_t>(std::count(uris.begin(), uris.end(), std::string_view()));
    if (!binChunk.empty() && copies > kMaxTotalBufferBytes / binChunk.size())
        throw tooLarge();

    std::uint64_t total = 0;
    for (std::size_t index = 0; index < uris.size(); ++index) {
        const std::string_view uri = uris[index];
        std::vector<std::uint8_t> decoded;
        if (uri.empty()) {
            decoded.assign(binChunk.begin(), binChunk.end());
        } else if (uri.starts_with("data:")) {
            const std::size_t comma = uri.find(',');
            decoded = base64Decode(comma == std::string_view::npos ? uri : uri.substr(comma + 1));
        } else {
            const fs::path file = confinedBufferPath(folder, std::string(uri), index);
            try {
                decoded = readFile(file);
            } catch (const FormatError&) {
                throw;
            } catch (const std::runtime_error& e) {
                throw FormatError(fmt::format("glTF: buffer {} uri {}: {}", index, uri, e.what()));
            }
        }
        if (kMaxTotalBufferBytes - total < decoded.size())
            throw tooLarge();
        total += decoded.size();
        g.buffers.push_back(std::move(decoded));
    }
    return g;
}

}  // namespace

Gltf loadGltfBytes(std::span<const std::uint8_t> bytes, const fs::path& folder) {
    return withGltfErrors([&] { return loadDocument(bytes, folder); });
}

Gltf loadGltf(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = readFile(file);
    return loadGltfBytes(bytes, file.parent_path());
}

const json& gltfElement(const json& document, const char* member, std::size_t index) {
    if (!document.is_object())
        throw FormatError("glTF: the document is not a JSON object");
    const auto it = document.find(member);
    if (it == document.end())
        throw FormatError(fmt::format("glTF: {} index {} out of range", member, index));
    if (!it->is_array())
        throw FormatError(fmt::format("glTF: {} is not an array", member));
    if (index >= it->size())
        throw FormatError(fmt::format("glTF: {} index {} out of range", member, index));
    return (*it)[index];
}

namespace {

std::vector<float> decodeAccessor(const Gltf& gltf, std::size_t index, int& components) {
    const Element accessor = elementOf(gltf.json, "accessors", "accessor", index);
    const json& type = accessor.required("type");
    if (!type.is_string())
        accessor.fail("type", "is not a string");
    const int comps = componentsOfType(type.get_ref<const std::string&>(), index);
    components = comps;
    const std::uint64_t count = accessor.unsignedOf(accessor.required("count"), "count");
    const json& componentTypeValue = accessor.required("componentType");
    if (!componentTypeValue.is_number())
        accessor.fail("componentType", "is not a number");
    const int componentType = jsonInt(componentTypeValue);
    bool normalized = false;
    if (const json* n = accessor.find("normalized")) {
        if (!n->is_boolean())
            accessor.fail("normalized", "is not a boolean");
        normalized = n->get<bool>();
    }

    std::uint64_t values = 0;
    if (__builtin_mul_overflow(count, static_cast<std::uint64_t>(comps), &values))
        throw FormatError("glTF: accessor past its buffer");

    // Sparse accessors are not read: "sparse" is ignored in every case.
    const json* viewValue = accessor.find("bufferView");
    if (!viewValue) {
        // Nothing in the file bounds an all-zero accessor, so cap it.
        if (values > kMaxZeroAccessorValues)
            throw FormatError(fmt::format("glTF: accessor {} count {} too large", index, count));
        return std::vector<float>(static_cast<std::size_t>(values), 0.0f);
    }
    const std::uint64_t viewIndex = accessor.unsignedOf(*viewValue, "bufferView");
    const Element view =
        elementOf(gltf.json, "bufferViews", "bufferView", static_cast<std::size_t>(viewIndex));
    const std::uint64_t bufferIndex = view.unsignedOf(view.required("buffer"), "buffer");
    if (bufferIndex >= gltf.buffers.size())
        throw FormatError(fmt::format("glTF: bufferView {} buffer {} out of range", viewIndex, bufferIndex));
    const std::vector<std::uint8_t>& buffer = gltf.buffers[static_cast<std::size_t>(bufferIndex)];

    const std::uint64_t elem = elementSize(componentType);
    const std::uint64_t packed = static_cast<std::uint64_t>(comps) * elem;
    // A stride below one element would read elements that overlap, so that
    // a small buffer could stand for an unbounded number of values.
    std::uint64_t stride = view.unsignedOr0("byteStride");
    if (stride != 0) {
        if (stride < kMinByteStride || stride > kMaxByteStride || stride % 4 != 0)
            throw FormatError(
                fmt::format("glTF: bufferView {} byteStride {} is not a multiple of 4 from {} to {}",
                            viewIndex, stride, kMinByteStride, kMaxByteStride));
        if (stride < packed)
            throw FormatError(
                fmt::format("glTF: bufferView {} byteStride {} is less than accessor {}'s {}-byte elements",
                            viewIndex, stride, index, packed));
    } else {
        stride = packed;
    }
    std::uint64_t offset = 0;
    if (__builtin_add_overflow(view.unsignedOr0("byteOffset"), accessor.unsignedOr0("byteOffset"), &offset))
        throw FormatError("glTF: accessor past its buffer");

    if (count == 0)
        return {};

    // The last element must end inside the buffer: offset + (count - 1) * stride + packed <= size.
    std::uint64_t span = 0;
    if (__builtin_mul_overflow(count - 1, stride, &span) || __builtin_add_overflow(span, packed, &span) ||
        offset > buffer.size() || buffer.size() - offset < span)
        throw FormatError("glTF: accessor past its buffer");

    std::vector<float> out(static_cast<std::size_t>(values));
    const std::uint8_t* base = buffer.data() + offset;
    std::size_t o = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* p = base + i * stride;
        for (int c = 0; c < comps; ++c, p += elem) {
            float v;
            switch (componentType) {
                case 5120: {
                    const auto s = static_cast<std::int8_t>(*p);
                    v = normalized ? std::max(static_cast<float>(s) / 127.0f, -1.0f) : static_cast<float>(s);
                    break;
                }
                case 5121:
                    v = normalized ? static_cast<float>(*p) / 255.0f : static_cast<float>(*p);
                    break;
                case 5122: {
                    const std::int16_t s = loadI16LE(p);
                    v = normalized ? std::max(static_cast<float>(s) / 32767.0f, -1.0f)
                                   : static_cast<float>(s);
                    break;
                }
                case 5123: {
                    const std::uint16_t u = loadU16LE(p);
                    v = normalized ? static_cast<float>(u) / 65535.0f : static_cast<float>(u);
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

}  // namespace

std::vector<float> readAccessor(const Gltf& gltf, std::size_t index, int& components) {
    return withGltfErrors([&] { return decodeAccessor(gltf, index, components); });
}

}  // namespace tn
