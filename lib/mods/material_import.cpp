/*
 * Turns one glTF primitive's material into an ImportedMaterial for a game mesh. importMaterials
 * reads the material's double-sided flag, alpha mode and colour factor, then follows material,
 * texture and image through imageOf to find the base colour image. A material whose name parses as
 * a game material, and whose image is absent or is the exported "{id}.png" file, is first offered
 * to the caller's resolver. Any other image gets a key and is looked up in the MaterialCache, then
 * by its "mod:" name in the scene; only a new image is decoded, charged against the cache's byte
 * budget and appended to the target's textures. The cache is shared by every call for one
 * document, so later primitives reuse earlier textures and draw on the same budget.
 */
#include "mods/material_import.h"

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "data/ascii.h"
#include "data/paths.h"
#include "gltf/base64.h"
#include "gltf/json_numbers.h"
#include "mods/image.h"
#include "mods/import_errors.h"

namespace tn::mods {

namespace fs = std::filesystem;
using detail::indexMember;
using detail::indexValue;
using nlohmann::json;

namespace {

// Two data: URIs share a key only if they agree in their first 256 characters and have the same
// total length, so a long URI does not make an equally long key.
constexpr std::size_t kDataKeyPrefix = 256;  // characters of a data: URI kept in its image key
// Prefixed to the image key to name the texture, which lets a later call with no target find the
// image in the scene by name alone.
constexpr std::string_view kRegisteredPrefix = "mod:";

// "m" digits "_tex" digits, then anything but a line break, over the whole
// name: the material names of the export. Written out by hand, since names
// come from files.
struct GameMaterialName {
    std::string number;
    std::string textureId;
};
// For "m12_tex345_a" the number is "12" and the texture id is "345". "m_tex1" (no number),
// "m12_tex" (no id) and a tail holding CR or LF give nothing. Each substr below starts at or
// before the end of the name, so none of them throws.
std::optional<GameMaterialName> gameMaterialName(std::string_view name) {
    const auto digits = [&](std::size_t from) {
        std::size_t i = from;
        while (i < name.size() && isAsciiDigit(name[i]))
            ++i;
        return i - from;
    };
    if (!name.starts_with('m'))
        return std::nullopt;
    const std::size_t n = digits(1);
    constexpr std::string_view kTex = "_tex";
    if (n == 0 || name.substr(1 + n, kTex.size()) != kTex)
        return std::nullopt;
    const std::size_t idStart = 1 + n + kTex.size();
    const std::size_t t = digits(idStart);
    if (t == 0)
        return std::nullopt;
    const std::string_view rest = name.substr(idStart + t);
    if (rest.find_first_of("\r\n") != std::string_view::npos)
        return std::nullopt;
    return GameMaterialName{std::string(name.substr(1, n)), std::string(name.substr(idStart, t))};
}

// Truncates rather than rounds: 0.5 gives 127, and 1.0 or more gives 255. NaN fails the comparison
// and gives 0.
std::uint8_t factorByte(float v) {
    if (!(v > 0.0f))  // negative or not a number
        return 0;
    if (v > 1.0f)
        v = 1.0f;
    return static_cast<std::uint8_t>(v * 255.0f);
}

// Where the material's base colour image lies; none when the reference chain breaks.
struct ImageRef {
    bool present = false;
    std::string uri;
    std::optional<std::uint64_t> bufferView;
};

// present stays false when there is no baseColorTexture or the texture has no source. A bad index
// throws from indexMember or gltfElement rather than returning an empty reference.
ImageRef imageOf(const json& document, const json& pbr) {
    ImageRef ref;
    if (!pbr.is_object() || !pbr.contains("baseColorTexture"))
        return ref;
    const json& texInfo = pbr.at("baseColorTexture");
    const std::uint64_t textureIndex = indexMember(texInfo, "index", "baseColorTexture");
    const json& texture = gltfElement(document, "textures", static_cast<std::size_t>(textureIndex));
    if (!texture.is_object() || !texture.contains("source"))
        return ref;
    const std::uint64_t source = indexMember(texture, "source", fmt::format("texture {}", textureIndex));
    const json& image = gltfElement(document, "images", static_cast<std::size_t>(source));
    ref.present = true;
    ref.uri = image.value("uri", std::string());
    if (image.contains("bufferView"))
        ref.bufferView = indexMember(image, "bufferView", fmt::format("image {}", source));
    return ref;
}

// The view's bytes inside its buffer, or nothing when the view reaches past it.
std::optional<std::span<const std::uint8_t>> viewBytes(const Gltf& document, std::uint64_t viewIndex) {
    const json& view = gltfElement(document.json, "bufferViews", static_cast<std::size_t>(viewIndex));
    const std::string what = fmt::format("bufferView {}", viewIndex);
    const std::uint64_t buffer = indexMember(view, "buffer", what);
    // std::out_of_range for a buffer at or beyond the loaded ones.
    const std::vector<std::uint8_t>& bytes = document.buffers.at(static_cast<std::size_t>(buffer));
    const std::uint64_t offset = view.contains("byteOffset") ? indexMember(view, "byteOffset", what) : 0;
    const std::uint64_t length = indexMember(view, "byteLength", what);
    // Written without adding offset and length, so huge values cannot wrap. For example, a
    // 100-byte buffer with offset 90 and length 20 leaves 10 < 20, so nothing is returned.
    if (offset > bytes.size() || bytes.size() - offset < length)
        return std::nullopt;
    return std::span<const std::uint8_t>(bytes).subspan(static_cast<std::size_t>(offset),
                                                        static_cast<std::size_t>(length));
}

// Looks only at the alpha bytes at positions 3, 7, 11 and so on. An empty image counts as opaque.
bool anyTransparent(const Texture& t) {
    for (std::size_t i = 3; i < t.rgba.size(); i += 4)
        if (t.rgba[i] != 255)
            return true;
    return false;
}

}  // namespace

ImportedMaterial importMaterials(const Gltf& document, const json* primitive, Scene* target,
                                 const Scene& scene, MaterialCache& cache,
                                 const GameMaterialResolver& resolver, std::vector<std::string>& log) {
    ImportedMaterial out;
    if (primitive == nullptr || !primitive->is_object() || !primitive->contains("material"))
        return out;
    const std::uint64_t m = indexValue(primitive->at("material"), "primitive material");
    const json& material = gltfElement(document.json, "materials", static_cast<std::size_t>(m));
    // A material that is not an object makes at() raise the JSON library's type error here, before
    // any other member is read.
    if (!material.is_object())
        (void)material.at("name");  // the JSON library's type error

    if (material.contains("doubleSided"))
        out.doubleSided = material.at("doubleSided").get<bool>() ? 1 : 0;
    const std::string alphaMode = material.value("alphaMode", std::string("OPAQUE"));
    // Any other or unknown mode, such as "opaque" in lower case, falls back to opaque.
    out.blend = alphaMode == "MASK" ? kBlendCutout : alphaMode == "BLEND" ? kBlendHalf : kBlendOpaque;

    // A lasting empty object, so that pbr can bind by reference whether or not the member exists.
    static const json kNoPbr = json::object();
    const json& pbr =
        material.contains("pbrMetallicRoughness") ? material.at("pbrMetallicRoughness") : kNoPbr;
    if (pbr.is_object() && pbr.contains("baseColorFactor")) {
        // A shorter factor leaves its missing components at 1.
        const json& factor = pbr.at("baseColorFactor");
        if (!factor.is_array())
            (void)factor.at(0);  // the JSON library's type error
        // A three-entry factor sets RGB and leaves alpha at 255. Extra entries are ignored.
        for (std::size_t j = 0; j < 4 && j < factor.size(); ++j)
            out.colour[j] = factorByte(jsonFloat(factor.at(j)));
    }

    const ImageRef image = imageOf(document.json, pbr);
    const std::string name = material.value("name", std::string());
    const std::optional<GameMaterialName> game = gameMaterialName(name);

    // Carries over the blend mode as read from alphaMode, before any cutout upgrade made for a
    // transparent texture.
    const auto untextured = [&] {
        ImportedMaterial u;
        u.blend = out.blend;
        u.doubleSided = out.doubleSided;
        u.colour = out.colour;
        return u;
    };
    const std::string shownUri = image.uri.empty() ? std::string("(embedded)") : shownText(image.uri);

    // The game material path is tried only for images that are not in a buffer view.
    if (!image.bufferView) {
        bool askGame = false;
        if (game) {
            askGame = image.uri.empty();
            if (!askGame) {
                // Compared as written, exactly: "17.PNG" is a file of the mod, not the game's 17.
                const std::string file = (document.path / image.uri).filename().string();
                // For example, "m3_tex17" with the uri "textures/17.png" has the file name
                // "17.png" and matches.
                askGame = file == game->textureId + ".png";
            }
        }
        if (askGame) {
            // Both numbers must fit an int: past it std::stoi throws std::out_of_range.
            const int number = std::stoi(game->number);
            (void)std::stoi(game->textureId);
            // The resolver's result is used as given, except that it takes this primitive's
            // double-sided flag.
            if (std::optional<ImportedMaterial> r = resolver(number, game->textureId)) {
                r->doubleSided = out.doubleSided;
                return *r;
            }
        }
        // No image and no game material resolved, so the result is colour only.
        if (image.uri.empty())
            return untextured();
    }

    std::string key;
    // For example, "model.gltf#view4" for buffer view 4 of a document at model.gltf.
    if (image.bufferView)
        key = fmt::format("{}#view{}", document.path.string(), *image.bufferView);
    else if (image.uri.starts_with("data:"))
        key = fmt::format("{}{}", std::string_view(image.uri).substr(0, kDataKeyPrefix), image.uri.size());
    else
        key = (document.path / image.uri).string();
    const std::string registered = std::string(kRegisteredPrefix) + key;

    // Already a texture of the level: from this cache, or registered by name.
    std::optional<std::int32_t> known;
    // The cache is checked first. A scene hit is stored in the cache, so later primitives skip the
    // linear search of the scene.
    if (const auto it = cache.textures.find(key); it != cache.textures.end()) {
        known = it->second;
    } else {
        for (std::size_t i = 0; i < scene.textures.size(); ++i)
            if (scene.textures[i].name == registered) {
                known = static_cast<std::int32_t>(i);
                cache.textures.emplace(key, *known);
                break;
            }
    }
    if (known) {
        // A cached index outside the scene's textures, which happens for textures appended to a
        // target other than scene, is treated as not transparent.
        const bool transparent = *known >= 0 && static_cast<std::size_t>(*known) < scene.textures.size() &&
                                 scene.textures[static_cast<std::size_t>(*known)].hasTransparent;
        if (out.blend == kBlendOpaque && transparent)
            out.blend = kBlendCutout;
        out.textureIndex = *known;
        return out;
    }

    // Without a target, a new image cannot be added, so it is logged and the result is left
    // untextured.
    if (target == nullptr) {
        log.push_back(fmt::format("mods: material {}: image {} not registered with the level; untextured",
                                  shownText(name), shownUri));
        return untextured();
    }

    const auto failed = [&](const std::string& why) {
        log.push_back(fmt::format("mods: material {}: image {}: {}", shownText(name), shownUri, why));
        return untextured();
    };
    const std::string budgetText = fmt::format("the file's images exceed {} bytes", kMaxMaterialImageBytes);
    // Written as a subtraction so it cannot overflow. imageBytes grows only while the sum fits, so
    // it never passes the limit. For example, with 250 MiB used, a 10 MiB charge is refused.
    const auto charge = [&](std::uint64_t bytes) {
        if (bytes > kMaxMaterialImageBytes - cache.imageBytes)
            return false;
        cache.imageBytes += bytes;
        return true;
    };

    // Embedded images are decoded straight from memory; no file is involved.
    Texture texture;
    std::string why;
    if (image.bufferView || image.uri.starts_with("data:")) {
        std::vector<std::uint8_t> decoded;
        std::span<const std::uint8_t> bytes;
        if (image.bufferView) {
            const auto view = viewBytes(document, *image.bufferView);
            if (!view)
                return failed(fmt::format("bufferView {} lies outside its buffer", *image.bufferView));
            bytes = *view;
        } else {
            // Only the text after the first comma is decoded. A URI without a comma is decoded
            // whole.
            const std::size_t comma = image.uri.find(',');
            decoded =
                base64Decode(comma == std::string::npos ? std::string_view(image.uri)
                                                        : std::string_view(image.uri).substr(comma + 1));
            bytes = decoded;
        }
        // The encoded bytes are charged before decoding, and the decoded pixels are charged again
        // after.
        if (!charge(bytes.size()))
            return failed(budgetText);
        texture = decodeImage(bytes, registered, &why);
    } else {
        // Taken as written (no percent-decoding): a relative path that stays
        // inside the document's folder; loadImage then reads only a regular
        // file of image size.
        const std::optional<fs::path> file = resolveInside(document.path, image.uri);
        if (!file)
            return failed("path leaves the document's folder");
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(*file, ec);
        // The file is charged at most kMaxImageFileSize, and nothing when its size cannot be read.
        if (!charge(ec ? 0 : std::min<std::uint64_t>(size, kMaxImageFileSize)))
            return failed(budgetText);
        texture = loadImage(*file, &why);
    }
    // An empty pixel buffer means decoding or loading failed, and why holds the reason.
    if (texture.rgba.empty())
        return failed(why);
    if (!charge(texture.rgba.size()))
        return failed(budgetText);

    texture.name = registered;
    texture.hasTransparent = anyTransparent(texture);
    if (out.blend == kBlendOpaque && texture.hasTransparent)
        out.blend = kBlendCutout;
    // The new texture's index is the target's size before the push_back.
    out.textureIndex = static_cast<std::int32_t>(target->textures.size());
    cache.textures.emplace(key, out.textureIndex);
    target->textures.push_back(std::move(texture));
    return out;
}

std::string shownText(std::string_view text) {
    if (text.size() <= kMaxShownText)
        return std::string(text);
    // Cut before a character, never inside one: the text stays valid UTF-8.
    std::size_t cut = kMaxShownText;
    // text[200] exists because the text is longer than 200 bytes. Stepping back over continuation
    // bytes (10xxxxxx) lands on the first byte of a character: if a two-byte character occupies
    // bytes 199 and 200, only 199 bytes are kept.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
        --cut;
    return fmt::format("{}... ({} bytes)", text.substr(0, cut), text.size());
}

}  // namespace tn::mods
