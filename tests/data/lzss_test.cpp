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
    std::vector<std::uint8_t> stream{0x00, 0, 0, 0};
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
        stream.push_back(static_cast<std::uint8_t>((distance << 7 | (length - 3)) >> 8));
        stream.push_back(static_cast<std::uint8_t>(distance << 7 | (length - 3)));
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
    for (unsigned distance : distances) {
        for (unsigned length : lengths) {
            for (unsigned place : {0u, 3u, 7u}) {
                Items s;
                s.literals(128 + place).reference(distance, length).literals(7 - place);
                s.reference(distance, length).reference(distance, length);  // a group of references...
                s.literals(6).reference(distance, length).reference(distance, length);  // ... and its end
                const auto stream = s.finish();
                LzssStats st;
                EXPECT_EQ(lzssDecode(stream.data(), stream.size(), &st), s.expected)
                    << "distance " << distance << " length " << length << " place " << place;
                EXPECT_EQ(st.inputUsed, stream.size());
            }
        }
    }
}

// Groups of all literals, all references and mixes, ending 0 to 30 bytes
// before the input's end, so that runs of literals near the end are copied
// whole or byte by byte.
TEST(Lzss, GroupsNearTheInputEnd) {
    for (unsigned tail = 0; tail <= 30; ++tail) {
        for (unsigned mix = 0; mix < 4; ++mix) {
            Items s;
            s.literals(16);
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
            EXPECT_EQ(lzssDecode(stream.data(), stream.size(), &st), s.expected)
                << "tail " << tail << " mix " << mix;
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
        EXPECT_EQ(test::errorOf([&] { decode(stream); }),
                  "lzss: back-reference 0 before output start at input offset " + std::to_string(wordAt) +
                      " (item " + std::to_string(8 + place) + ")");
        Items far;
        far.literals(8 + place).reference(9 + place, 3).literals(7 - place + 16);
        EXPECT_EQ(test::errorOf([&] { decode(far.finish()); }),
                  "lzss: back-reference " + std::to_string(9 + place) +
                      " before output start at input offset " + std::to_string(wordAt) + " (item " +
                      std::to_string(8 + place) + ")");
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
}

}  // namespace
}  // namespace tn
