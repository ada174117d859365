#include "support/orl_level_writer.h"

#include <bit>
#include <stdexcept>

namespace tn::test {

namespace {

// The drawn record layouts, transcribed independently of the library's table.
struct PrimLayout {
    std::uint8_t type;
    std::uint8_t size;
    std::uint8_t vertexCount;
    std::array<std::uint8_t, 4> vertex;
    std::array<std::uint8_t, 4> uv;  // 0: none
    std::uint8_t tex;                // 0: none
    std::uint8_t tpage;
    std::array<std::uint8_t, 4> colour;  // 0 after the first: one colour for all
};

constexpr PrimLayout kLayouts[] = {
    {0x34, 24, 3, {20, 22, 14, 0}, {4, 8, 12, 0}, 6, 10, {16, 0, 0, 0}},
    {0x38, 28, 4, {20, 22, 24, 26}, {4, 8, 12, 14}, 6, 10, {16, 0, 0, 0}},
    {0x3c, 32, 3, {28, 30, 14, 0}, {4, 8, 12, 0}, 6, 10, {16, 20, 24, 0}},
    {0x40, 40, 4, {32, 34, 36, 38}, {4, 8, 12, 14}, 6, 10, {16, 20, 24, 28}},
    {0x48, 24, 3, {16, 18, 20, 0}, {0, 0, 0, 0}, 0, 0, {4, 8, 12, 0}},
    {0x4a, 28, 3, {20, 22, 24, 0}, {0, 0, 0, 0}, 4, 6, {8, 12, 16, 0}},
    {0x4c, 28, 4, {20, 22, 24, 26}, {0, 0, 0, 0}, 0, 0, {4, 8, 12, 16}},
    {0x4e, 32, 4, {24, 26, 28, 30}, {0, 0, 0, 0}, 4, 6, {8, 12, 16, 20}},
};

const PrimLayout* layoutOf(std::uint8_t type) {
    for (const auto& l : kLayouts)
        if (l.type == type)
            return &l;
    return nullptr;
}

void put(std::vector<std::uint8_t>& v, std::size_t at, std::uint8_t b) {
    v.at(at) = b;
}
void put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    put(v, at, static_cast<std::uint8_t>(x));
    put(v, at + 1, static_cast<std::uint8_t>(x >> 8));
}

std::size_t alignedAppend(ByteWriter& w, std::span<const std::uint8_t> b) {
    w.align(4);
    const std::size_t at = w.size();
    w.raw(b);
    return at;
}

}  // namespace

std::size_t orlPrimSize(std::uint8_t type) {
    const PrimLayout* l = layoutOf(type);
    return l ? l->size : 0;
}

OrlPrimitiveStream& OrlPrimitiveStream::group(const std::vector<OrlPrim>& prims) {
    for (std::size_t i = 0; i < prims.size(); ++i) {
        const OrlPrim& p = prims[i];
        const PrimLayout* l = layoutOf(p.type);
        if (!l)
            throw std::invalid_argument("OrlPrimitiveStream::group: not a drawn type");
        std::vector<std::uint8_t> r(l->size, 0);
        if (i == 0)
            put16(r, 0, static_cast<std::uint32_t>(prims.size()));
        put(r, 2, p.flags);
        put(r, 3, p.type);
        for (unsigned k = 0; k < l->vertexCount; ++k) {
            put16(r, l->vertex[k], p.vertices[k]);
            if (l->uv[0] != 0) {
                put(r, l->uv[k], p.uv[k][0]);
                put(r, l->uv[k] + 1u, p.uv[k][1]);
            }
            const std::uint8_t c = l->colour[k] != 0 ? l->colour[k] : l->colour[0];
            if (k == 0 || l->colour[k] != 0)
                for (unsigned j = 0; j < 3; ++j)
                    put(r, c + j, p.colours[k][j]);
        }
        if (l->tex != 0) {
            put16(r, l->tex, p.texture);
            put(r, l->tpage, p.tpage);
        }
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    count += static_cast<std::uint32_t>(prims.size());
    return *this;
}

OrlPrimitiveStream& OrlPrimitiveStream::cell(std::uint8_t type) {
    ByteWriter w;
    w.u16(0).u8(0).u8(type).zeros(12);
    return raw(w.bytes, 1);
}

OrlPrimitiveStream& OrlPrimitiveStream::worldQuad(std::array<std::uint16_t, 4> vertices, std::uint16_t valueA,
                                                  std::uint16_t valueB) {
    ByteWriter w;
    w.u16(0).u8(0).u8(0x10).zeros(4);
    for (std::uint16_t v : vertices)
        w.u16(v);
    w.u16(valueA).u16(valueB);
    return raw(w.bytes, 1);
}

OrlPrimitiveStream& OrlPrimitiveStream::vertexBlock(const std::vector<std::array<float, 3>>& points) {
    ByteWriter w;
    w.u16(static_cast<std::uint32_t>(points.size())).u8(0).u8(0x44);
    for (const auto& p : points)
        w.f32(p[0]).f32(p[1]).f32(p[2]);
    return raw(w.bytes, 1);
}

OrlPrimitiveStream& OrlPrimitiveStream::sprites(const std::vector<OrlSpriteEntry>& entries) {
    ByteWriter w;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const OrlSpriteEntry& e = entries[i];
        w.u16(i == 0 ? static_cast<std::uint32_t>(entries.size()) : 0).u8(e.flags).u8(0x64);
        w.u16(0).u16(e.tpage).u8(e.byte8).u8(e.byte9).u16(e.texture).u16(e.word12).u16(e.word14);
    }
    return raw(w.bytes, static_cast<std::uint32_t>(entries.size()));
}

OrlPrimitiveStream& OrlPrimitiveStream::skippedGroup(std::uint8_t type, std::uint16_t n, std::size_t stride) {
    std::vector<std::uint8_t> r(stride * n, 0);
    if (n > 0) {
        put16(r, 0, n);
        put(r, 3, type);
    }
    for (std::size_t i = 1; i < n; ++i)
        put(r, stride * i + 3, type);
    return raw(r, n);
}

OrlPrimitiveStream& OrlPrimitiveStream::skippedSingle(std::uint8_t type, std::size_t size) {
    std::vector<std::uint8_t> r(size, 0);
    put(r, 3, type);
    return raw(r, 1);
}

OrlPrimitiveStream& OrlPrimitiveStream::raw(std::span<const std::uint8_t> b, std::uint32_t consumes) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    count += consumes;
    return *this;
}

std::vector<std::uint8_t> OrlModelBlock::write(OrlModelLayout* layout) const {
    constexpr std::size_t kTable = 12;
    ByteWriter w;
    w.u32(magic).u32(0).u32(objectCount.value_or(static_cast<std::uint32_t>(objects.size())));
    w.zeros(28 * objects.size());
    OrlModelLayout local;
    OrlModelLayout& lay = layout ? *layout : local;
    lay = {};
    for (std::size_t k = 0; k < objects.size(); ++k) {
        const OrlObject& o = objects[k];
        const std::size_t entry = kTable + 28 * k;
        lay.entryAt.push_back(entry);
        const std::size_t verticesAt = w.size();
        for (const OrlVertex& v : o.vertices)
            w.f32(v.x).f32(v.y).f32(v.z).u16((v.slot & 0x7fffu) | (v.shared ? 0x8000u : 0u)).u16(0);
        const std::size_t primitivesAt = w.size();
        w.raw(o.primitives.bytes);
        lay.verticesAt.push_back(verticesAt);
        lay.primitivesAt.push_back(primitivesAt);
        w.put32(entry + 0, o.vertexOffset.value_or(static_cast<std::uint32_t>(verticesAt - kTable)));
        w.put32(entry + 4, o.vertexCount.value_or(static_cast<std::uint32_t>(o.vertices.size())));
        w.put32(entry + 16, o.primitiveOffset.value_or(static_cast<std::uint32_t>(primitivesAt - kTable)));
        w.put32(entry + 20, o.primitiveCount.value_or(o.primitives.count));
    }
    return w.bytes;
}

OrlModelBlock orlSingleObject(std::vector<OrlVertex> vertices, OrlPrimitiveStream primitives) {
    OrlModelBlock m;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        vertices[i].slot = static_cast<std::uint16_t>(i);
    m.objects.push_back({std::move(vertices), std::move(primitives), {}, {}, {}, {}});
    return m;
}

OrlModelBlock orlSpriteModel(const std::vector<OrlSpriteEntry>& entries) {
    OrlModelBlock m;
    OrlObject o;
    o.primitives.sprites(entries);
    m.objects.push_back(std::move(o));
    return m;
}

std::uint32_t OrlLevelWriter::addTim(std::span<const std::uint8_t> tim) {
    return static_cast<std::uint32_t>(alignedAppend(section3, tim));
}

OrlBlockRef OrlLevelWriter::addBlock(std::span<const std::uint8_t> block) {
    return {static_cast<std::uint32_t>(alignedAppend(section4, block)),
            static_cast<std::uint32_t>(block.size())};
}

OrlLevelWriter& OrlLevelWriter::texture(std::int32_t id, std::span<const std::uint8_t> tim) {
    return textureAt(id, static_cast<std::int32_t>(addTim(tim)));
}

OrlLevelWriter& OrlLevelWriter::textureAt(std::int32_t id, std::int32_t sectionOffset) {
    script.textureChunk(sectionOffset, id);
    return *this;
}

OrlLevelWriter& OrlLevelWriter::asset(std::uint16_t key, std::uint16_t role, std::uint8_t tag,
                                      OrlBlockRef block) {
    return asset(key, role, {{tag, block}});
}

OrlLevelWriter& OrlLevelWriter::asset(std::uint16_t key, std::uint16_t role,
                                      const std::vector<std::pair<std::uint8_t, OrlBlockRef>>& blocks) {
    script.chunk(0x22).tagI16(0x27, {static_cast<std::int16_t>(role), static_cast<std::int16_t>(key)});
    for (const auto& [tag, block] : blocks)
        script.tagI32(tag,
                      {static_cast<std::int32_t>(block.offset), static_cast<std::int32_t>(block.length)});
    script.end();
    return *this;
}

OrlLevelWriter& OrlLevelWriter::flipbook(std::uint16_t key, std::uint16_t role,
                                         const std::vector<std::pair<std::uint8_t, std::uint8_t>>& pairs) {
    std::vector<std::uint8_t> list;
    for (const auto& [frame, duration] : pairs)
        list.insert(list.end(), {frame, duration});
    section4.align(4);
    const auto at = static_cast<std::uint32_t>(section4.size());
    section4.raw(list);
    return flipbookAt(key, role, static_cast<std::uint16_t>(pairs.size()), at);
}

OrlLevelWriter& OrlLevelWriter::flipbookAt(std::uint16_t key, std::uint16_t role, std::uint16_t count,
                                           std::uint32_t offset) {
    ByteWriter v;
    v.u16(count).u16(0).u32(offset).u32(0);
    script.chunk(0x22)
        .tagI16(0x27, {static_cast<std::int16_t>(role), static_cast<std::int16_t>(key)})
        .tag(0x3f, v.bytes)
        .end();
    return *this;
}

OrlLevelWriter& OrlLevelWriter::world(const OrlWorldChunk& c) {
    script.chunk(0x20);
    if (c.position)
        script.position((*c.position)[0], (*c.position)[1], (*c.position)[2]);
    if (c.rotation)
        script.rotation((*c.rotation)[0], (*c.rotation)[1], (*c.rotation)[2]);
    if (c.scale)
        script.scale((*c.scale)[0], (*c.scale)[1], (*c.scale)[2]);
    if (c.group)
        script.tagI16(0x21, {static_cast<std::int16_t>(*c.group), 0});
    if (c.option)
        script.tag(0x43, {*c.option});
    if (c.model)
        script.tagI32(
            0x24, {static_cast<std::int32_t>(c.model->offset), static_cast<std::int32_t>(c.model->length)});
    script.end();
    return *this;
}

OrlLevelWriter& OrlLevelWriter::entity(const OrlEntity& e) {
    const auto pair = [](std::int16_t a, std::int16_t b, std::size_t size) {
        ByteWriter v;
        v.i16(a).i16(b);
        v.zeros(size - 4);
        return v.bytes;
    };
    script.chunk(e.type);
    if (e.classByte)
        script.tag(0x13, {*e.classByte});
    if (e.tag27)
        script.tag27(*e.tag27);
    if (e.position)
        script.position((*e.position)[0], (*e.position)[1], (*e.position)[2]);
    if (e.rotation)
        script.rotation((*e.rotation)[0], (*e.rotation)[1], (*e.rotation)[2]);
    if (e.scale)
        script.scale((*e.scale)[0], (*e.scale)[1], (*e.scale)[2]);
    if (e.flagsByte2)
        script.tag(0x16, {0, 0, *e.flagsByte2, 0, 0, 0, 0, 0});
    for (std::uint16_t k : e.assets)
        script.tagI16(0x0f, {static_cast<std::int16_t>(k)});
    for (std::uint16_t l : e.links)
        script.tagI16(0x0b, {static_cast<std::int16_t>(l), 0});
    if (e.timing) {
        ByteWriter v;
        v.u16(e.timing->first).u16(0).u8(e.timing->second).zeros(3);
        script.tag(0x1c, v.bytes);
    }
    for (const auto& [a, b] : e.stateKeys)
        script.tag(0x32, pair(a, b, 12));
    for (const auto& [a, b] : e.stateValues)
        script.tag(0x30, pair(a, b, 32));
    for (const auto& [a, b] : e.stateValuesB)
        script.tag(0x34, pair(a, b, 24));
    if (e.templateId)
        script.tagI16(0x46, {*e.templateId});
    for (const auto& [tag, value] : e.extra)
        script.tag(tag, value);
    script.end();
    return *this;
}

OrlLevelWriter& OrlLevelWriter::ground(std::span<const std::uint8_t> block) {
    return groundAt(addBlock(block));
}

OrlLevelWriter& OrlLevelWriter::groundAt(OrlBlockRef block) {
    script.chunk(0x36)
        .tagI32(0x37, {static_cast<std::int32_t>(block.offset), static_cast<std::int32_t>(block.length)})
        .end();
    return *this;
}

OrlLevelWriter& OrlLevelWriter::levelValue(std::int16_t v) {
    script.chunk(0x3b).tagI16(0x3d, {v, 0, 0}).end();
    return *this;
}

std::vector<std::uint8_t> OrlLevelWriter::sectionOne() const {
    std::vector<std::uint8_t> s = script.bytes;
    s.push_back('/');
    return s;
}

std::vector<std::uint8_t> OrlLevelWriter::write() const {
    BzeWriter w;
    w.form = BzeForm::OrlCompressed;
    w.lzss = lzss;
    w.add(1, sectionOne());
    if (withSection3)
        w.add(3, section3.bytes);
    if (withSection4)
        w.add(4, section4.bytes);
    return w.write();
}

BzeFile OrlLevelWriter::parse() const {
    return parseBze(write());
}

}  // namespace tn::test
