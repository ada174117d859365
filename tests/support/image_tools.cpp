/*
 * Wraps the ImageMagick and pngfix command-line tools, plus a direct IHDR read, for tests. Each
 * wrapper first requires its tool, then runs one shell command and interprets its exit status and
 * output.
 */
#include "support/image_tools.h"

#include <stdexcept>

#include "support/tools.h"

namespace tn::test {

void magickConvert(const std::string& arguments) {
    requireTool("convert");
    const CommandResult r = runCommand("convert " + arguments);
    if (r.exitCode != 0)
        throw std::runtime_error("convert " + arguments + " failed");
}

std::vector<std::uint8_t> magickRgba(const std::filesystem::path& file) {
    requireTool("convert");
    // rgba:- writes the raw decoded pixels to standard output, which becomes the returned bytes.
    const CommandResult r = runCommand("convert " + shellQuote(file.string()) + " -depth 8 rgba:-");
    if (r.exitCode != 0)
        throw std::runtime_error("convert cannot decode " + file.string());
    return std::vector<std::uint8_t>(r.out.begin(), r.out.end());
}

long magickDifferentPixels(const std::filesystem::path& a, const std::filesystem::path& b) {
    requireTool("compare");
    // compare prints the metric on standard error; exit status 2 is a failure.
    const CommandResult r = runCommand("compare -metric AE " + shellQuote(a.string()) + " " +
                                       shellQuote(b.string()) + " null: 2>&1");
    // Exit status 0 means identical and 1 means different; both still print the count.
    if (r.exitCode != 0 && r.exitCode != 1)
        throw std::runtime_error("compare failed: " + r.out);
    // The merged output begins with the pixel count, which stol parses.
    return std::stol(r.out);
}

bool pngfixAccepts(const std::filesystem::path& file) {
    requireTool("pngfix");
    // Only the exit status counts; all output is discarded.
    return runCommand("pngfix " + shellQuote(file.string()) + " >/dev/null 2>&1").exitCode == 0;
}

PngHeaderFields pngHeaderFields(const std::filesystem::path& file) {
    const std::vector<std::uint8_t> b = readBytes(file);
    // 8-byte signature, then the IHDR chunk: length, "IHDR", 13 bytes of fields.
    if (b.size() < 29 || std::string(b.begin() + 12, b.begin() + 16) != "IHDR")
        throw std::runtime_error("not a PNG file: " + file.string());
    // Fields are big-endian. Width is at 16, height at 20, bit depth at 24 and colour type at 25.
    // After compression and filter comes interlace at 28, hence at least 29 bytes.
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
               std::uint32_t{b[at + 3]};
    };
    PngHeaderFields h;
    h.width = be32(16);
    h.height = be32(20);
    h.bitDepth = b[24];
    h.colourType = b[25];
    h.interlace = b[28];
    return h;
}

}  // namespace tn::test
