#include "data/lzss.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "data/error.h"
#include "support/byte_writer.h"
#include "support/error_text.h"
#include "support/lzss_encoder.h"

namespace tn {
namespace {

using test::ByteWriter;

std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& s, LzssStats* st = nullptr) {
    return lzssDecode(s.data(), s.size(), st);
}

// The result of one decoding: the bytes and statistics, or the error text.
struct Decoded {
    std::vector<std::uint8_t> bytes;
    LzssStats stats;
    std::string error;
    bool operator==(const Decoded& o) const {
        return bytes == o.bytes && error == o.error && stats.itemsDecoded == o.stats.itemsDecoded &&
               stats.inputUsed == o.stats.inputUsed && stats.lastItemFault == o.stats.lastItemFault &&
               stats.headerByte == o.stats.headerByte && stats.lastItem == o.stats.lastItem;
    }
};

Decoded decodeOn(LoopForm form, const std::vector<std::uint8_t>& s, std::size_t maxOutput = kLzssMaxOutput) {
    Decoded d;
    try {
        d.bytes = lzssDecodeOn(form, s.data(), s.size(), &d.stats, maxOutput);
    } catch (const FormatError& e) {
        d.error = e.what();
    }
    return d;
}

// Both forms of the decoder (the vector form is the plain one where the
// processor lacks it) agree; the vector form's result.
std::vector<std::uint8_t> decodeBoth(const std::vector<std::uint8_t>& s, LzssStats* st = nullptr) {
    const Decoded plain = decodeOn(LoopForm::plain, s);
    const Decoded vector = decodeOn(LoopForm::vector, s);
    EXPECT_TRUE(plain == vector) << "plain: " << plain.error << " vector: " << vector.error;
    if (!vector.error.empty())
        throw FormatError(vector.error);
    if (st)
        *st = vector.stats;
    return vector.bytes;
}

TEST(Lzss, HeaderFaults) {
    struct Case {
        std::vector<std::uint8_t> stream;
        std::string message;
    } cases[] = {
        {{}, "lzss: input shorter than 4-byte header"},
        {{0, 0, 0}, "lzss: input shorter than 4-byte header"},
        {{0x07, 0, 0, 0}, "lzss: osize 7 leaves no length bits"},
        {{0x1f, 0, 0, 0}, "lzss: osize 7 leaves no length bits"},
        {{0xff, 0, 0, 0}, "lzss: osize 7 leaves no length bits"},
        {{0x20, 0, 0, 0}, "lzss: reserved header bits set (0x20)"},
        {{0xe6, 0, 0, 0}, "lzss: reserved header bits set (0xe6)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::errorOf([&] { decode(c.stream); }), c.message);
}

TEST(Lzss, EmptyStreamToleratesMissingFlagByte) {
    LzssStats st;
    st.itemsDecoded = 99;
    auto out = decode({0, 0, 0, 0}, &st);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(st.itemsDecoded, 0u);
    EXPECT_EQ(st.inputUsed, 4u);
    EXPECT_TRUE(st.lastItemFault);
    EXPECT_EQ(st.lastItem, 0u);
}

TEST(Lzss, OffsetOneRepeatsLiteral) {
    // Flags: item 0 literal, item 1 reference. 0x0080 with osize 0: offset 1, code 0, length 3.
    LzssStats st;
    auto out = decode({0x00, 0, 0, 1, 0x01, 'X', 0x00, 0x80}, &st);
    EXPECT_EQ(std::string(out.begin(), out.end()), "XXXX");
    EXPECT_FALSE(st.lastItemFault);
    EXPECT_EQ(st.itemsDecoded, 2u);
    EXPECT_EQ(st.inputUsed, 8u);
}

TEST(Lzss, ItemFaults) {
    struct Case {
        std::vector<std::uint8_t> stream;
        std::string message;
    } cases[] = {
        // Offset 0 at item 1 of 3.
        {{0x00, 0, 0, 2, 0x05, 'X', 0x00, 0x10, 'Y'},
         "lzss: back-reference 0 before output start at input offset 6 (item 1)"},
        // Offset 2 with one byte of output.
        {{0x00, 0, 0, 2, 0x05, 'X', 0x01, 0x00, 'Y'},
         "lzss: back-reference 2 before output start at input offset 6 (item 1)"},
        // Literal missing at item 1 of 3.
        {{0x00, 0, 0, 2, 0x07, 'X'}, "lzss: truncated at input offset 6 (item 1)"},
        // Reference word cut in half.
        {{0x00, 0, 0, 2, 0x01, 'X', 0x00}, "lzss: truncated at input offset 6 (item 1)"},
        // Flag byte of item 8 missing, item 9 is last.
        {{0x00, 0, 0, 9, 0xff, 1, 2, 3, 4, 5, 6, 7, 8}, "lzss: truncated at input offset 13 (item 8)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::errorOf([&] { decode(c.stream); }), c.message);
}

TEST(Lzss, FaultyLastItemIsDropped) {
    LzssStats st;
    // Item 1 (last) refers before the output start.
    auto out = decode({0x00, 0, 0, 1, 0x01, 'X', 0x01, 0x00}, &st);
    EXPECT_EQ(std::string(out.begin(), out.end()), "X");
    EXPECT_TRUE(st.lastItemFault);
    EXPECT_EQ(st.itemsDecoded, 1u);
    EXPECT_EQ(st.inputUsed, 6u);
    // Item 8 (last) lacks its flag byte: the fault position includes the flag byte.
    auto out2 = decode({0x00, 0, 0, 8, 0xff, 1, 2, 3, 4, 5, 6, 7, 8}, &st);
    EXPECT_EQ(out2.size(), 8u);
    EXPECT_EQ(st.inputUsed, 13u);
    EXPECT_EQ(st.itemsDecoded, 8u);
}

TEST(Lzss, NineLiteralsAndTrailingBytes) {
    std::vector<std::uint8_t> s{0x00, 0, 0, 8, 0xff, 1, 2, 3, 4, 5, 6, 7, 8, 0x01, 9};
    EXPECT_EQ(s.size(), 15u);
    LzssStats st;
    auto out = decode(s, &st);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(st.inputUsed, 15u);
    s.push_back(0xaa);
    s.push_back(0xbb);
    EXPECT_EQ(decode(s), out);
}

TEST(Lzss, LengthCodes) {
    struct Case {
        std::uint8_t header;
        unsigned code;
        std::size_t length;
    } cases[] = {
        {0x08, 20, 24}, {0x00, 20, 23}, {0x00, 0, 3},   {0x00, 127, 130}, {0x18, 127, 886}, {0x06, 0, 3},
        {0x06, 1, 4},   {0x1e, 1, 11},  {0x03, 15, 18}, {0x1b, 15, 74},   {0x05, 3, 6},     {0x1d, 3, 20},
        {0x04, 7, 10},  {0x1c, 7, 38},  {0x01, 63, 66}, {0x02, 31, 34},   {0x1a, 31, 118},  {0x11, 63, 198},
    };
    for (const auto& c : cases) {
        const unsigned lengthBits = 7 - (c.header & 7u);
        ByteWriter w;
        w.u8(c.header).u8(0).u8(0).u8(1).u8(0x01).u8('Z').u16be((1u << lengthBits) | c.code);
        EXPECT_EQ(decode(w.bytes).size(), 1 + c.length) << "header " << int(c.header) << " code " << c.code;
    }
}

TEST(Lzss, RoundTripEveryParameterPair) {
    std::mt19937 rng(1234);
    std::vector<std::uint8_t> random(20000), repetitive;
    for (auto& b : random)
        b = static_cast<std::uint8_t>(rng());
    for (int i = 0; i < 3000; ++i) {
        const char* words[] = {"ab", "aaaaaaaaaaaaaaaaaaaaaaaaaaaa", "level ", "xyz", "\0\0\0\0\0\0"};
        std::string_view wv = words[rng() % 5];
        repetitive.insert(repetitive.end(), wv.begin(), wv.end());
    }
    repetitive.insert(repetitive.end(), 5000, 0x42);  // one long overlapping run
    for (unsigned osize = 0; osize <= 6; ++osize) {
        for (unsigned shift = 0; shift <= 3; ++shift) {
            for (const auto* data : {&random, &repetitive}) {
                auto enc = test::lzssEncode(*data, {osize, shift});
                LzssStats st;
                EXPECT_EQ(decode(enc, &st), *data) << osize << "/" << shift;
                EXPECT_FALSE(st.lastItemFault);
                EXPECT_EQ(st.inputUsed, enc.size());
                if (data == &repetitive) {
                    EXPECT_LT(enc.size(), data->size() * 3 / 4) << "references not used";
                }
            }
        }
    }
}

// Items of a hand-made stream with first byte 0x00 (osize 0, shift 0: a
// reference word is distance << 7 | length - 3), and the bytes they stand for
// worked out one at a time.
struct Items {
    // With shift 0 every code c is length c + 3; osize 0 takes lengths up to
    // 130 and distances up to 511, osize 3 (header 0x03) lengths up to 18 and
    // distances up to 4095.
    explicit Items(std::uint8_t header = 0x00) : stream{header, 0, 0, 0}, lengthBits(7u - (header & 7u)) {}
    std::vector<std::uint8_t> stream;
    unsigned lengthBits;
    std::vector<std::uint8_t> expected;
    std::uint32_t count = 0;
    std::size_t flagAt = 0;

    Items& literal(std::uint8_t b) {
        flag(1);
        stream.push_back(b);
        expected.push_back(b);
        return *this;
    }
    Items& literals(std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
            literal(static_cast<std::uint8_t>(expected.size() * 37 + 11));
        return *this;
    }
    Items& reference(unsigned distance, unsigned length) {
        flag(0);
        stream.push_back(static_cast<std::uint8_t>((distance << lengthBits | (length - 3)) >> 8));
        stream.push_back(static_cast<std::uint8_t>(distance << lengthBits | (length - 3)));
        for (unsigned k = 0; k < length && distance != 0 && distance <= expected.size(); ++k)
            expected.push_back(expected[expected.size() - distance]);
        return *this;
    }
    std::vector<std::uint8_t> finish() {
        stream[1] = static_cast<std::uint8_t>((count - 1) >> 16);
        stream[2] = static_cast<std::uint8_t>((count - 1) >> 8);
        stream[3] = static_cast<std::uint8_t>(count - 1);
        return stream;
    }

  private:
    void flag(unsigned bit) {
        if (count % 8 == 0) {
            flagAt = stream.size();
            stream.push_back(0);
        }
        stream[flagAt] = static_cast<std::uint8_t>(stream[flagAt] | bit << (count % 8));
        ++count;
    }
};

// References that overlap their own output (distance below the length),
// short and long ones, at every place in a group, in the middle of the
// stream and as the last item (a copy up to the output's end).
TEST(Lzss, ReferencesOfEveryDistanceAndLength) {
    const unsigned distances[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 40, 63, 64, 100};
    const unsigned lengths[] = {3, 4, 5, 7, 8, 9, 15, 16, 17, 18, 31, 32, 33, 47, 64, 65, 100, 130};
    // Osize 0 (header 0x00) as it is; osize 3 (0x03, lengths up to 18)
    // after 4,160 literals, past its longest distance, where the vector form
    // decodes whole groups.
    for (unsigned lead : {0u, 4160u})
        for (unsigned distance : distances) {
            for (unsigned length : lengths) {
                if (lead != 0 && length > 18)
                    continue;
                for (unsigned place : {0u, 3u, 7u}) {
                    Items s(lead == 0 ? 0x00 : 0x03);
                    s.literals(lead + 128 + place).reference(distance, length).literals(7 - place);
                    s.reference(distance, length).reference(distance, length);  // a group of references...
                    s.literals(6).reference(distance, length).reference(distance, length);  // ... and its end
                    const auto stream = s.finish();
                    LzssStats st;
                    EXPECT_EQ(decodeBoth(stream, &st), s.expected)
                        << "lead " << lead << " distance " << distance << " length " << length << " place "
                        << place;
                    EXPECT_EQ(st.inputUsed, stream.size());
                }
            }
        }
}

// Groups of all literals, all references and mixes, ending 0 to 30 bytes
// before the input's end, so that runs of literals near the end are copied
// whole or byte by byte.
TEST(Lzss, GroupsNearTheInputEnd) {
    // After 16 literals with osize 0, and after 4,160 with osize 3 (the
    // vector form's groups).
    for (unsigned lead : {16u, 4160u})
        for (unsigned tail = 0; tail <= 30; ++tail) {
            for (unsigned mix = 0; mix < 4; ++mix) {
                Items s(lead == 16 ? 0x00 : 0x03);
                s.literals(lead);
                for (int g = 0; g < 3; ++g) {
                    for (unsigned k = 0; k < 8; ++k) {
                        if ((mix == 1 && k == 5) || (mix == 2 && k % 2 == 1) || mix == 3)
                            s.reference(3 + k, 3 + k);
                        else
                            s.literal(static_cast<std::uint8_t>(g * 8 + k));
                    }
                }
                s.literals(tail);
                const auto stream = s.finish();
                LzssStats st;
                EXPECT_EQ(decodeBoth(stream, &st), s.expected)
                    << "lead " << lead << " tail " << tail << " mix " << mix;
                EXPECT_FALSE(st.lastItemFault);
            }
        }
}

// A fault inside a group that the decoder reads whole still names its item.
TEST(Lzss, FaultInsideAWholeGroup) {
    for (unsigned place = 0; place < 8; ++place) {
        Items s;
        s.literals(8 + place).reference(0, 3).literals(7 - place + 16);
        const auto stream = s.finish();
        const std::size_t wordAt = 4 + 9 + 1 + place;
        EXPECT_EQ(test::errorOf([&] { decodeBoth(stream); }),
                  "lzss: back-reference 0 before output start at input offset " + std::to_string(wordAt) +
                      " (item " + std::to_string(8 + place) + ")");
        Items far;
        far.literals(8 + place).reference(9 + place, 3).literals(7 - place + 16);
        EXPECT_EQ(test::errorOf([&] { decodeBoth(far.finish()); }),
                  "lzss: back-reference " + std::to_string(9 + place) +
                      " before output start at input offset " + std::to_string(wordAt) + " (item " +
                      std::to_string(8 + place) + ")");
        // Distance 0 past the longest distance of osize 3 (groups the vector
        // form decodes whole): 4,160 literals are 520 groups of 9 input bytes.
        Items late(0x03);
        late.literals(4160 + place).reference(0, 3).literals(7 - place + 16);
        EXPECT_EQ(test::errorOf([&] { decodeBoth(late.finish()); }),
                  "lzss: back-reference 0 before output start at input offset " +
                      std::to_string(4 + 520 * 9 + 1 + place) + " (item " + std::to_string(4160 + place) +
                      ")");
    }
}

TEST(Lzss, OutputIsCapped) {
    // Every item a maximal reference: 2 bytes in, 886 bytes out.
    ByteWriter w;
    const std::uint32_t items = 1 + 8 * 4000;
    w.u8(0x18).u8((items - 1) >> 16).u8((items - 1) >> 8).u8(items - 1);
    for (std::uint32_t i = 0; i < items; ++i) {
        if (i % 8 == 0)
            w.u8(i == 0 ? 1 : 0);
        if (i == 0)
            w.u8('A');
        else
            w.u16be((1u << 7) | 127);
    }
    EXPECT_EQ(lzssDecode(w.bytes.data(), w.size()).size(), 1 + (items - 1) * std::size_t{886});
    try {
        lzssDecode(w.bytes.data(), w.size(), nullptr, 100000);
        FAIL() << "no error";
    } catch (const FormatError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("lzss: output exceeds 100000 bytes at input offset ", 0), 0u)
            << e.what();
    }
    // Groups end after 1 + 7 * 886 bytes, then every 8 * 886 more; the first
    // to pass 100,000 bytes is the 15th (items 112 to 119, 1 + 119 * 886 =
    // 105,435 bytes), whose end is at input offset 4 + 15 flag bytes + 1
    // literal + 119 words of 2 bytes = 258.
    for (LoopForm form : {LoopForm::plain, LoopForm::vector})
        EXPECT_EQ(decodeOn(form, w.bytes, 100000).error,
                  "lzss: output exceeds 100000 bytes at input offset 258 (item 119)");
}

// The decoder as the stream's description reads, one item and one byte at a
// time: what both forms must produce.
Decoded referenceDecode(const std::vector<std::uint8_t>& in) {
    Decoded d;
    if (in.size() < 4 || (in[0] & 7) == 7 || in[0] > 31) {
        d.error = "header";
        return d;
    }
    const unsigned osize = in[0] & 7u, shift = (in[0] >> 3) & 3u, m = 7 - osize;
    const unsigned codes = 1u << m, split = codes >= 32 ? 19 : codes / 2 - 1;
    const std::uint32_t last = (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) | in[3];
    d.stats.headerByte = in[0];
    d.stats.lastItem = last;
    std::size_t p = 4;
    unsigned flags = 0;
    for (std::uint32_t i = 0;; ++i) {
        const std::size_t start = p;
        std::string fault;
        if (i % 8 == 0) {
            if (p >= in.size())
                fault =
                    "truncated at input offset " + std::to_string(p) + " (item " + std::to_string(i) + ")";
            else
                flags = in[p++];
        }
        if (fault.empty()) {
            if ((flags >> (i % 8)) & 1) {
                if (p >= in.size())
                    fault = "truncated at input offset " + std::to_string(p) + " (item " + std::to_string(i) +
                            ")";
                else
                    d.bytes.push_back(in[p++]);
            } else if (in.size() - p < 2) {
                fault =
                    "truncated at input offset " + std::to_string(p) + " (item " + std::to_string(i) + ")";
            } else {
                const unsigned w = (unsigned{in[p]} << 8) | in[p + 1];
                const std::size_t distance = w >> m;
                const unsigned c = w & (codes - 1);
                const std::size_t length = c <= split ? c + 3 : ((c - split) << shift) + split + 3;
                if (distance == 0 || distance > d.bytes.size()) {
                    fault = "back-reference " + std::to_string(distance) +
                            " before output start at input offset " + std::to_string(p) + " (item " +
                            std::to_string(i) + ")";
                } else {
                    p += 2;
                    for (std::size_t j = 0; j < length; ++j)
                        d.bytes.push_back(d.bytes[d.bytes.size() - distance]);
                }
            }
        }
        if (!fault.empty()) {
            if (i != last) {
                d = Decoded{};
                d.error = "lzss: " + fault;
                return d;
            }
            d.stats.itemsDecoded = i;
            d.stats.inputUsed = start;
            d.stats.lastItemFault = true;
            return d;
        }
        if (i == last) {
            d.stats.itemsDecoded = i + 1;
            d.stats.inputUsed = p;
            return d;
        }
    }
}

// Random streams of every parameter pair: groups of references only (short
// and long distances, overlapping ones, the longest distance and length),
// of literals only and mixed, long enough for the vector form to take over
// (past the longest distance, 32 KiB for osize 6), some cut short or with a
// bad reference. Both forms give the reference's result.
TEST(Lzss, BothFormsMatchTheItemByItemDecoderOnRandomStreams) {
    std::mt19937 rng(2024);
    for (unsigned header = 0; header < 32; ++header) {
        if ((header & 7) == 7)
            continue;
        const unsigned osize = header & 7u, m = 7 - osize;
        const std::size_t longest = (std::size_t{1} << (osize + 9)) - 1;
        for (int round = 0; round < 4; ++round) {
            std::vector<std::uint8_t> s{static_cast<std::uint8_t>(header), 0, 0, 0};
            const std::uint32_t items = static_cast<std::uint32_t>((osize >= 5 ? 6000 : 1200) + rng() % 3000);
            std::size_t out = 0;
            const unsigned mode = rng() % 3;  // references, mixed, literals
            for (std::uint32_t i = 0; i < items; i += 8) {
                unsigned flags = mode == 0   ? (rng() % 8 == 0 ? rng() : 0)
                                 : mode == 1 ? rng()
                                             : (rng() % 4 ? 0xff : rng());
                if (out < 64)
                    flags = 0xff;
                flags &= 0xff;
                s.push_back(static_cast<std::uint8_t>(flags));
                for (unsigned k = 0; k < 8 && i + k < items; ++k) {
                    if ((flags >> k) & 1) {
                        s.push_back(static_cast<std::uint8_t>(rng()));
                        ++out;
                        continue;
                    }
                    std::size_t distance;
                    switch (rng() % 6) {
                        case 0:
                            distance = 1 + rng() % 16;
                            break;  // overlapping
                        case 1:
                            distance = 16 + rng() % 48;
                            break;  // near the copy widths
                        case 2:
                            distance = std::min(out, longest);
                            break;
                        default:
                            distance = 1 + rng() % std::min(out, longest);
                            break;
                    }
                    const unsigned code = rng() % 4 == 0 ? (1u << m) - 1 : rng() % (1u << m);
                    const unsigned w = static_cast<unsigned>(distance << m) | code;
                    s.push_back(static_cast<std::uint8_t>(w >> 8));
                    s.push_back(static_cast<std::uint8_t>(w));
                    out += 3;  // at least
                }
            }
            s[1] = static_cast<std::uint8_t>((items - 1) >> 16);
            s[2] = static_cast<std::uint8_t>((items - 1) >> 8);
            s[3] = static_cast<std::uint8_t>(items - 1);
            auto check = [&](const std::vector<std::uint8_t>& stream, const char* what) {
                const Decoded expected = referenceDecode(stream);
                EXPECT_TRUE(decodeOn(LoopForm::plain, stream) == expected) << what << " header " << header;
                EXPECT_TRUE(decodeOn(LoopForm::vector, stream) == expected) << what << " header " << header;
            };
            check(s, "whole");
            auto cut = s;
            cut.resize(s.size() - 1 - rng() % 40);
            check(cut, "cut");
            auto bad = s;
            const std::size_t at = bad.size() / 2 + rng() % (bad.size() / 4);
            bad[at] = 0;  // a reference word here now has distance 0 (or less)
            bad[at + 1] &= static_cast<std::uint8_t>((1u << m) - 1);
            check(bad, "bad");
        }
    }
}

// Both forms give the item-by-item decoder's result: bytes, statistics and
// error text.
void expectBothFormsMatchReference(const std::vector<std::uint8_t>& stream, const std::string& what,
                                   std::size_t maxOutput = kLzssMaxOutput) {
    const Decoded expected = referenceDecode(stream);
    EXPECT_TRUE(decodeOn(LoopForm::plain, stream, maxOutput) == expected) << "plain: " << what;
    EXPECT_TRUE(decodeOn(LoopForm::vector, stream, maxOutput) == expected) << "vector: " << what;
}

// Consecutive references of one distance, which the decoder copies as one
// run: short and long runs starting at every place of a group and crossing
// groups, distances below the run's length (the bytes it writes repeat) and
// above it, ended by a literal, by another distance or by the stream's end;
// right after a short output (the first reference reaches the first byte)
// and past the longest distance of osize 3, where the vector form decodes
// whole groups. Lengths vary from 3 to 18 within a run.
TEST(Lzss, RunsOfOneDistance) {
    const unsigned distances[] = {1, 2, 3, 7, 31, 64, 100, 4000};
    const unsigned counts[] = {2, 7, 8, 9, 17, 40, 200};
    enum class End { literal, otherDistance, streamEnd };
    for (std::uint8_t header : {std::uint8_t{0x00}, std::uint8_t{0x03}})
        for (unsigned distance : distances) {
            if (header == 0x00 && distance > 511)
                continue;
            for (unsigned lead : {distance, 4160u}) {
                if (lead < distance || (header == 0x00 && lead != distance))
                    continue;
                for (unsigned count : counts)
                    for (unsigned place : {0u, 3u, 7u})
                        for (End end : {End::literal, End::otherDistance, End::streamEnd}) {
                            Items s(header);
                            // The lead's last literals put the run's first
                            // reference at `place` in its group.
                            s.literals(lead + (8 + place - lead % 8) % 8);
                            for (unsigned k = 0; k < count; ++k)
                                s.reference(distance, 3 + (k * 5) % 16);
                            if (end == End::literal)
                                s.literals(3);
                            else if (end == End::otherDistance)
                                s.reference(distance + 1, 5).reference(distance + 1, 4).literals(9);
                            const auto stream = s.finish();
                            const std::string what =
                                "header " + std::to_string(header) + " distance " + std::to_string(distance) +
                                " lead " + std::to_string(lead) + " count " + std::to_string(count) +
                                " place " + std::to_string(place) + " end " +
                                std::to_string(static_cast<int>(end));
                            LzssStats st;
                            EXPECT_EQ(decodeBoth(stream, &st), s.expected) << what;
                            EXPECT_EQ(st.inputUsed, stream.size()) << what;
                            EXPECT_FALSE(st.lastItemFault) << what;
                            expectBothFormsMatchReference(stream, what);
                        }
            }
        }
}

// A bad reference inside a run of one distance, or right after it as the
// last item: the same message (offset and item of the bad word) as any
// other, and a tolerated last item keeps every byte of the run before it.
TEST(Lzss, BadReferenceInsideARun) {
    struct Case {
        std::uint8_t header;
        unsigned lead;      // literals before the run
        unsigned distance;  // of the run
        unsigned before;    // references of the run before the bad one
        unsigned badDistance;
        bool last;  // the bad reference is the last item
    } cases[] = {
        // Offset 0 in the middle of a run, early (plain groups) and late
        // (past the longest distance: the vector form's whole groups).
        {0x00, 10, 3, 5, 0, false},
        {0x03, 4160, 64, 20, 0, false},
        {0x03, 4160, 7, 16, 0, false},
        // Before the output's start: the run's output is 10 + 5 * 3 = 25
        // bytes (lengths 3) when the bad word comes.
        {0x00, 10, 3, 5, 26, false},
        // The last item, with the run pending before it.
        {0x00, 10, 3, 5, 0, true},
        {0x00, 10, 3, 5, 26, true},
        {0x03, 4160, 64, 20, 0, true},
        {0x03, 4160, 1, 23, 0, true},
    };
    for (const auto& c : cases) {
        Items s(c.header);
        s.literals(c.lead);
        for (unsigned k = 0; k < c.before; ++k)
            s.reference(c.distance, 3);
        const std::vector<std::uint8_t> bytesBefore = s.expected;
        // Where the bad word stands: after the flag byte when it starts a
        // group.
        const std::uint32_t badItem = s.count;
        const std::size_t badAt = s.stream.size() + (badItem % 8 == 0 ? 1 : 0);
        s.reference(c.badDistance, 3);
        if (!c.last)
            s.reference(c.distance, 3).literals(20);
        const auto stream = s.finish();
        const std::string what = "header " + std::to_string(c.header) + " lead " + std::to_string(c.lead) +
                                 " bad " + std::to_string(c.badDistance) + " last " + std::to_string(c.last);
        const std::string message = "lzss: back-reference " + std::to_string(c.badDistance) +
                                    " before output start at input offset " + std::to_string(badAt) +
                                    " (item " + std::to_string(badItem) + ")";
        if (c.last) {
            LzssStats st;
            EXPECT_EQ(decodeBoth(stream, &st), bytesBefore) << what;
            EXPECT_TRUE(st.lastItemFault) << what;
            EXPECT_EQ(st.itemsDecoded, badItem) << what;
            EXPECT_EQ(st.inputUsed, badAt - (badItem % 8 == 0 ? 1 : 0)) << what;
        } else {
            EXPECT_EQ(test::errorOf([&] { decodeBoth(stream); }), message) << what;
        }
        expectBothFormsMatchReference(stream, what);
    }
}

// The output cap counts the bytes of a run not yet copied: the check after
// each group names the same input offset and item as for separate copies.
TEST(Lzss, OutputCapInsideARun) {
    // Osize 3 past its longest distance (the vector form's groups): 4,160
    // literals (520 groups of 9 input bytes), then references of distance 64
    // and length 18. The first group past 10,000 bytes: 4,160 + 8 * 18 * k >
    // 10,000 for k = 41 groups of references, ending at item 4,160 + 328 - 1
    // and input offset 4 + 520 * 9 + 41 * 17 = 5,381.
    Items s(0x03);
    s.literals(4160);
    for (unsigned k = 0; k < 8 * 60; ++k)
        s.reference(64, 18);
    const auto stream = s.finish();
    for (LoopForm form : {LoopForm::plain, LoopForm::vector})
        EXPECT_EQ(decodeOn(form, stream, 10000).error,
                  "lzss: output exceeds 10000 bytes at input offset 5381 (item 4487)");
    EXPECT_EQ(decodeBoth(stream), s.expected);
}

// The output's buffer grows with what the input read so far promises and is
// zeroed a step at a time just ahead of the decoding. Streams whose ratio of
// output to input changes part way: literals, then long runs of references
// that promise far more (the buffer moves late, inside a run); runs first,
// then literals that promise less (the buffer was made larger than the
// result); steps of the zeroing and moves falling inside references of the
// plain loop (osize 0, 130-byte references). Both forms decode them as the
// item-by-item decoder does, and the result holds little more than its bytes.
TEST(Lzss, OutputGrowsWithWhatTheInputPromises) {
    struct Phase {
        unsigned literals;
        unsigned references;
        unsigned distance;
        unsigned length;
    };
    struct Case {
        std::uint8_t header;
        std::vector<Phase> phases;
    };
    const Case cases[] = {
        {0x03, {{70000, 0, 0, 0}, {0, 120000, 64, 18}}},
        {0x03, {{4160, 0, 0, 0}, {0, 120000, 64, 18}, {400000, 0, 0, 0}}},
        {0x03, {{4160, 0, 0, 0}, {0, 40000, 4000, 3}, {0, 60000, 7, 18}, {9, 0, 0, 0}, {0, 30000, 100, 11}}},
        {0x00, {{600, 0, 0, 0}, {0, 20000, 64, 130}, {100000, 0, 0, 0}, {0, 9000, 511, 77}}},
    };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        Items s(cases[c].header);
        for (const Phase& phase : cases[c].phases) {
            s.literals(phase.literals);
            for (unsigned k = 0; k < phase.references; ++k)
                s.reference(phase.distance, phase.length);
        }
        const auto stream = s.finish();
        const std::string what = "case " + std::to_string(c);
        expectBothFormsMatchReference(stream, what);
        for (LoopForm form : {LoopForm::plain, LoopForm::vector}) {
            const auto bytes = lzssDecodeOn(form, stream.data(), stream.size());
            EXPECT_EQ(bytes, s.expected) << what;
            EXPECT_LE(bytes.capacity() - bytes.size(), bytes.size() / 4) << what;
        }
    }
}

}  // namespace
}  // namespace tn
