/*
 * Assembles glTF test inputs. GltfBuilder appends data to one binary blob and records bufferViews
 * and accessors in a JSON document, then emits that document with the blob as a data URI, an
 * external URI or the buffer of a GLB. glbFile packs chunks into a GLB file, and the remaining
 * functions locate sample models and run node tools, throwing when anything is missing or fails.
 */
#include "support/gltf_builder.h"

#include <cstring>
#include <stdexcept>

#include "gltf/base64.h"
#include "support/byte_writer.h"
#include "support/tools.h"

namespace tn::test {

using nlohmann::json;

int GltfBuilder::view(std::span<const std::uint8_t> bytes, std::uint32_t byteStride) {
    // Each view starts on a 4-byte boundary: after a 6-byte view of three u16s, the next view
    // starts at 8.
    while (bin.size() % 4 != 0)
        bin.push_back(0);
    json v = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
    // Stride is written only when nonzero, so 0 leaves the data tightly packed, which is the glTF
    // default.
    if (byteStride != 0)
        v["byteStride"] = byteStride;
    bin.insert(bin.end(), bytes.begin(), bytes.end());
    doc["bufferViews"].push_back(v);
    // Returns the index that a later accessor call passes as viewIndex.
    return static_cast<int>(doc["bufferViews"].size() - 1);
}

int GltfBuilder::floats(std::span<const float> values) {
    ByteWriter w;
    for (float f : values)
        w.f32(f);
    return view(w.bytes);
}

int GltfBuilder::u16s(std::span<const std::uint16_t> values) {
    ByteWriter w;
    for (auto v : values)
        w.u16(v);
    return view(w.bytes);
}

int GltfBuilder::accessor(int viewIndex, int componentType, const char* type, std::uint64_t count,
                          bool normalized, std::uint64_t byteOffset) {
    json a = {{"componentType", componentType}, {"type", type}, {"count", count}};
    // A negative viewIndex leaves bufferView out, which glTF reads as all-zero data.
    if (viewIndex >= 0)
        a["bufferView"] = viewIndex;
    if (normalized)
        a["normalized"] = true;
    if (byteOffset != 0)
        a["byteOffset"] = byteOffset;
    doc["accessors"].push_back(a);
    return static_cast<int>(doc["accessors"].size() - 1);
}

json GltfBuilder::withDataUri() const {
    return withUri("data:application/octet-stream;base64," + base64Encode(bin));
}

json GltfBuilder::withUri(const std::string& uri) const {
    json d = doc;
    // Works on a copy, so the builder can emit several variants; the single buffer spans all of
    // bin.
    d["buffers"] = json::array({{{"byteLength", bin.size()}, {"uri", uri}}});
    return d;
}

json GltfBuilder::forGlb() const {
    json d = doc;
    // No uri is written, because in a GLB the buffer's bytes come from the binary chunk.
    d["buffers"] = json::array({{{"byteLength", bin.size()}}});
    return d;
}

std::vector<std::uint8_t> glbFile(const std::vector<GlbChunk>& chunks) {
    ByteWriter w;
    // Writes the magic and version 2, plus a zero total length that is patched once the chunks are
    // written.
    w.u32(0x46546C67).u32(2).u32(0);
    for (const auto& c : chunks)
        w.u32(static_cast<std::uint32_t>(c.data.size())).u32(c.type).raw(c.data);
    // Offset 8 holds the length of the whole file, header included.
    w.put32(8, static_cast<std::uint32_t>(w.size()));
    return w.bytes;
}

std::vector<std::uint8_t> glbFile(const json& document, const std::vector<std::uint8_t>& bin) {
    const std::string text = document.dump();
    GlbChunk j{0x4E4F534A, std::vector<std::uint8_t>(text.begin(), text.end())};
    // Pads with spaces so the JSON stays valid text; for example, 13 bytes of text gain 3 spaces.
    while (j.data.size() % 4 != 0)
        j.data.push_back(' ');
    std::vector<GlbChunk> chunks{j};
    // The binary chunk is added only when bin has bytes, and it is padded with zeros.
    if (!bin.empty()) {
        GlbChunk b{0x004E4942, bin};
        while (b.data.size() % 4 != 0)
            b.data.push_back(0);
        chunks.push_back(b);
    }
    return glbFile(chunks);
}

std::filesystem::path gltfSamplesDir() {
    const auto dir = sourceDir() / "tests" / "fixtures" / "gltf";
    if (!std::filesystem::is_directory(dir))
        throw std::runtime_error("glTF sample models missing: " + dir.string());
    return dir;
}

std::filesystem::path npmModules() {
    const auto dir = sourceDir() / "build" / "npm" / "node_modules";
    // Both tools must be installed; if either is missing, the function throws and names it.
    for (const char* tool : {"gltf-validator", "gltf-pipeline"})
        if (!std::filesystem::exists(dir / tool / "package.json"))
            throw std::runtime_error(std::string("npm tool missing: ") + tool + " (run scripts/test-setup)");
    return dir;
}

GltfValidation validateGltf(const std::filesystem::path& file) {
    requireTool("node");
    const auto modules = npmModules();
    const std::string cmd = "NODE_PATH=" + shellQuote(modules.string()) + " node " +
                            shellQuote((sourceDir() / "tests" / "support" / "gltf_validate.js").string()) +
                            " " + shellQuote(file.string());
    const CommandResult r = runCommand(cmd);
    // A nonzero exit throws. Otherwise stdout must be the JSON report, and its issue counts fill
    // errors and warnings.
    if (r.exitCode != 0)
        throw std::runtime_error("glTF validator failed on " + file.string());
    GltfValidation v;
    v.report = r.out;
    const json report = json::parse(r.out);
    v.errors = report.at("issues").at("numErrors").get<int>();
    v.warnings = report.at("issues").at("numWarnings").get<int>();
    return v;
}

void gltfPipeline(const std::string& arguments) {
    requireTool("node");
    const auto bin = npmModules() / "gltf-pipeline" / "bin" / "gltf-pipeline.js";
    // arguments are appended unquoted, so the caller must quote paths; the tool's stdout is
    // redirected to stderr.
    const CommandResult r = runCommand("node " + shellQuote(bin.string()) + " " + arguments + " >&2");
    if (r.exitCode != 0)
        throw std::runtime_error("gltf-pipeline failed: " + arguments);
}

}  // namespace tn::test

namespace tn::test {

// Runs the forms script on dir and then on each file, quoting every path; a nonzero exit throws.
void gltfPipelineForms(const std::filesystem::path& dir, const std::vector<std::filesystem::path>& files) {
    requireTool("node");
    std::string cmd = "NODE_PATH=" + shellQuote(npmModules().string()) + " node " +
                      shellQuote((sourceDir() / "tests" / "support" / "gltf_pipeline_forms.js").string()) +
                      " " + shellQuote(dir.string());
    for (const auto& f : files)
        cmd.append(" ").append(shellQuote(f.string()));
    if (runCommand(cmd + " >&2").exitCode != 0)
        throw std::runtime_error("gltf-pipeline failed");
}

}  // namespace tn::test
