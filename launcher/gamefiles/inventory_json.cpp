/*
 * Turns a FolderInventory into the JSON text laid out in inventory_json.h. JsonWriter appends each
 * value followed by a comma, and close swaps a trailing comma for the bracket, so no writer call
 * needs to know whether its value is last. Every key and string value goes through
 * appendJsonString, which keeps well-formed UTF-8 and escapes all other bytes one at a time, using
 * utf8SequenceLength to tell them apart. writeInventoryJson first walks the entries to total sizes
 * and count bze results, then writes the files array in the inventory's own order.
 */
#include "gamefiles/inventory_json.h"

#include <string_view>

#include <fmt/format.h>

namespace tovrin {

namespace {

// Length of the well-formed UTF-8 sequence that starts at p[0] (a byte of 0x80
// or above), or 0 when the bytes there are not one.
std::size_t utf8SequenceLength(const unsigned char* p, std::size_t left) {
    const unsigned char b = p[0];
    std::size_t len = 0;
    // The narrowed second-byte ranges reject overlong forms (after 0xe0 and 0xf0), UTF-16
    // surrogates (after 0xed) and code points above U+10FFFF (after 0xf4); for example ED A0 80
    // fails because A0 is above 0x9f.
    unsigned char lo = 0x80, hi = 0xbf;  // range of the second byte
    if (b >= 0xc2 && b <= 0xdf) {
        len = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
        len = 3;
        if (b == 0xe0)
            lo = 0xa0;
        if (b == 0xed)
            hi = 0x9f;
    } else if (b >= 0xf0 && b <= 0xf4) {
        len = 4;
        if (b == 0xf0)
            lo = 0x90;
        if (b == 0xf4)
            hi = 0x8f;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data is rejected before any byte past `left` is read.
    if (left < len)
        return 0;
    if (p[1] < lo || p[1] > hi)
        return 0;
    for (std::size_t i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xbf)
            return 0;
    return len;
}

void appendEscapedByte(std::string& out, unsigned char b) {
    fmt::format_to(std::back_inserter(out), "\\u{:04x}", b);
}

class JsonWriter {
  public:
    std::string out;

    void open(char bracket) { out += bracket; }
    void openMember(std::string_view key, char bracket) {
        key_(key);
        out += bracket;
    }
    // Replaces a trailing comma by the closing bracket, then adds the comma
    // that follows every value.
    void close(char bracket) {
        // An empty container still ends in its opening bracket, so the bracket is appended
        // instead: "sections":[ becomes "sections":[],.
        if (!out.empty() && out.back() == ',')
            out.back() = bracket;
        else
            out += bracket;
        out += ',';
    }
    void string(std::string_view key, std::string_view value) {
        key_(key);
        appendJsonString(out, value.data(), value.size());
        out += ',';
    }
    void number(std::string_view key, std::uint64_t value) {
        key_(key);
        fmt::format_to(std::back_inserter(out), "{},", value);
    }

  private:
    void key_(std::string_view key) {
        appendJsonString(out, key.data(), key.size());
        out += ':';
    }
};

// Keeps the 32-bit pattern of a negative value, so -1 is written as 4294967295 and not as a 64-bit
// wrap.
std::uint64_t u32Of(std::int32_t v) {
    return static_cast<std::uint32_t>(v);
}

}  // namespace

void appendJsonString(std::string& out, const char* data, std::size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    out += '"';
    std::size_t i = 0;
    while (i < size) {
        const unsigned char b = p[i];
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
            ++i;
        } else if (b < 0x20) {
            appendEscapedByte(out, b);
            ++i;
        } else if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
        } else if (const std::size_t len = utf8SequenceLength(p + i, size - i); len > 0) {
            out.append(data + i, len);
            i += len;
        } else {
            appendEscapedByte(out, b);
            ++i;
        }
    }
    out += '"';
}

std::string jsonString(const char* data, std::size_t size) {
    std::string out;
    appendJsonString(out, data, size);
    return out;
}

std::string writeInventoryJson(const FolderInventory& inv) {
    JsonWriter w;
    w.open('{');
    w.string("schema", "tovrin-manifest/1");
    w.string("root", inv.root.native());
    w.string("game", !inv.known ? "unknown" : inv.game == 0 ? "Orlimar" : "Rakhavel");
    w.string("exe", inv.exe);
    w.string("exeVersion", inv.exeVersion.empty() ? "unknown" : inv.exeVersion);

    // Only entries whose format is "bze" add to these counters, and totalBytes covers every entry.
    std::uint64_t totalBytes = 0, bze = 0, bzeFailed = 0, sectionsFailed = 0, scriptsOk = 0,
                  scriptsFailed = 0;
    for (const InventoryEntry& e : inv.entries) {
        totalBytes += e.size;
        if (e.format != "bze")
            continue;
        ++bze;
        if (!e.error.empty())
            ++bzeFailed;
        for (const InventorySection& s : e.sections) {
            if (!s.error.empty())
                ++sectionsFailed;
            else if (s.id == 1)
                ++(s.hasLevelScript ? scriptsOk : scriptsFailed);
        }
    }
    w.number("fileCount", inv.entries.size());
    w.number("totalBytes", totalBytes);
    // The braces are doubled because fmt reads single braces as fields; the trailing comma follows
    // the same convention as JsonWriter.
    fmt::format_to(std::back_inserter(w.out),
                   "\"summary\":{{\"bze\":{},\"bzeFailed\":{},\"sectionsFailed\":{},\"levelScriptsOk\":{},"
                   "\"levelScriptsFailed\":{}}},",
                   bze, bzeFailed, sectionsFailed, scriptsOk, scriptsFailed);

    w.openMember("files", '[');
    for (const InventoryEntry& e : inv.entries) {
        w.open('{');
        w.string("path", e.path);
        w.number("size", e.size);
        w.string("sha256", e.sha256);
        if (!e.md5.empty())
            w.string("md5", e.md5);
        w.string("format", e.format);
        w.string("formatEvidence", e.byMagic ? "magic" : "extension");
        if (!e.error.empty())
            w.string("error", e.error);
        if (e.hasBze) {
            w.openMember("bze", '{');
            // Any nonzero variant is labelled Rakhavel, but rkBudget is written only when the
            // variant is exactly 1.
            w.string("variant", e.bzeVariant != 0 ? "Rakhavel" : "Orlimar");
            if (e.bzeVariant == 1)
                w.number("rkBudget", e.rkBudget);
            w.openMember("sections", '[');
            for (const InventorySection& s : e.sections) {
                w.open('{');
                w.number("id", u32Of(s.id));
                w.number("offset", s.offset);
                w.number("actualSize", u32Of(s.actualSize));
                w.number("fileSize", s.fileSize);
                w.string("compression", s.compression != 0 ? "lzss" : "none");
                // A section carries either an error or its decoded size, never both.
                if (!s.error.empty())
                    w.string("error", s.error);
                else
                    w.number("decodedSize", s.decodedSize);
                if (s.hasLevelScript)
                    w.number("levelScriptItems", s.levelScriptItems);
                if (!s.levelScriptError.empty())
                    w.string("levelScriptError", s.levelScriptError);
                w.close('}');
            }
            w.close(']');
            w.close('}');
        }
        w.close('}');
    }
    // The files array is the last member: close it, then the document.
    w.close(']');
    // close(']') ended with a comma, and turning that comma into '}' closes the whole document
    // without a trailing comma.
    w.out.back() = '}';
    w.out += '\n';
    return std::move(w.out);
}

}  // namespace tovrin
