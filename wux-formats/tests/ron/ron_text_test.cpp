// The RON reader and writer on values of any shape, and float texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "formats/ron/floats.hpp"
#include "formats/ron/value.hpp"

using namespace wux::ron;

namespace {

// The two overloads keep float and double apart: the digits written are those needed for the
// argument's own type, so 0.1f and 0.1 both give "0.1".
std::string fixed(float f) {
    std::string s;
    append_float(s, f);
    return s;
}
std::string fixed(double f) {
    std::string s;
    append_float(s, f);
    return s;
}
std::string dbg(float f) {
    std::string s;
    append_debug_float(s, f);
    return s;
}
// Copies the bits, which reaches values that are awkward to write as literals, such as the
// smallest subnormal.
float from_bits(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

}  // namespace

TEST(RonFloats, WrittenForms) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float v;
        const char* ron;
        const char* debug;
    };
    // The RON form never uses an exponent, however long the digits get. The debug form switches to
    // one from 1e16 upwards and below 1e-4, so 9.999999e15 and 0.0001 are still written out. The
    // sign of a NaN survives only in the RON form.
    const Case cases[] = {
        {500.0f, "500.0", "500.0"},
        {0.5f, "0.5", "0.5"},
        {0.1f, "0.1", "0.1"},
        {0.0f, "0.0", "0.0"},
        {-0.0f, "-0.0", "-0.0"},
        {1.0f / 3.0f, "0.33333334", "0.33333334"},
        {1e16f, "10000000000000000.0", "1e16"},
        {1.5e16f, "15000000000000000.0", "1.5e16"},
        {9.999999e15f, "9999999000000000.0", "9999999000000000.0"},
        {1e-4f, "0.0001", "0.0001"},
        {1e-5f, "0.00001", "1e-5"},
        {-2.5e-7f, "-0.00000025", "-2.5e-7"},
        {3.4028235e38f, "340282350000000000000000000000000000000.0", "3.4028235e38"},
        {from_bits(1), "0.000000000000000000000000000000000000000000001", "1e-45"},
        {inf, "inf", "inf"},
        {-inf, "-inf", "-inf"},
        {nan, "NaN", "NaN"},
        {-nan, "-NaN", "NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fixed(c.v), c.ron);
        EXPECT_EQ(dbg(c.v), c.debug);
    }
    EXPECT_EQ(fixed(0.1), "0.1");
    EXPECT_EQ(fixed(1e300), "1" + std::string(300, '0') + ".0");
}

TEST(RonFloats, EveryWrittenFloatReadsBackToItsBits) {
    // A spread of bit patterns: every exponent, several mantissas.
    for (std::uint32_t e = 0; e < 255; ++e) {
        // The outer loop stops before exponent 255, which would be infinity or NaN. Exponent 0
        // brings in both zeros and the subnormals.
        for (std::uint32_t m : {0u, 1u, 0x400000u, 0x7FFFFFu, 0x123457u}) {
            for (std::uint32_t sign : {0u, 0x80000000u}) {
                float f = from_bits(sign | (e << 23) | m);
                auto v = parse(fixed(f));
                ASSERT_TRUE(v.ok()) << fixed(f);
                // The parser gives a double, so the value is narrowed before the comparison.
                float back = float(v->number);
                std::uint32_t bits;
                std::memcpy(&bits, &back, 4);
                // Bits are compared because 0.0 and -0.0 are equal as values.
                EXPECT_EQ(bits, sign | (e << 23) | m) << fixed(f);
            }
        }
    }
}

TEST(RonValue, ReadsAndWritesEveryShape) {
    struct Case {
        const char* in;
        const char* compact;
        const char* pretty;
    };
    // Integers stay exact up to 2^64 - 1, which a double couldn't hold, while 1e3 becomes a float
    // and is written as 1000.0. In pretty style, lists, maps and named fields take one line per
    // entry with a trailing comma, but tuples stay on one line. Comments and spacing in the input
    // are not kept.
    const Case cases[] = {
        {"()", "()", "()"},
        {" true ", "true", "true"},
        {"-12", "-12", "-12"},
        {"+7", "7", "7"},
        {"18446744073709551615", "18446744073709551615", "18446744073709551615"},
        {"1e3", "1000.0", "1000.0"},
        {".5", "0.5", "0.5"},
        {"-inf", "-inf", "-inf"},
        {"'x'", "'x'", "'x'"},
        {"'\\''", "'\\''", "'\\''"},
        {R"("a\"b\\c\n\u{1F600}\u00e9")", "\"a\\\"b\\\\c\\n\xF0\x9F\x98\x80\xC3\xA9\"",
         "\"a\\\"b\\\\c\\n\xF0\x9F\x98\x80\xC3\xA9\""},
        {"Some( None )", "Some(None)", "Some(None)"},
        {"[1, 2, ]", "[1,2]", "[\n    1,\n    2,\n]"},
        {"[]", "[]", "[]"},
        {"(1, \"a\")", "(1,\"a\")", "(1, \"a\")"},
        {"{\"k\": [true]}", "{\"k\":[true]}", "{\n    \"k\": [\n        true,\n    ],\n}"},
        {"Point(x: 1, y: -2.5)", "Point(x:1,y:-2.5)", "Point(\n    x: 1,\n    y: -2.5,\n)"},
        {"(a: (b: 1))", "(a:(b:1))", "(\n    a: (\n        b: 1,\n    ),\n)"},
        {"Wrap(3)", "Wrap(3)", "Wrap(3)"},
        {"Empty", "Empty", "Empty"},
        {"// lead\n( /* a /* nested */ one */ a: 1, // tail\n)", "(a:1)", "(\n    a: 1,\n)"},
    };
    for (const Case& c : cases) {
        auto v = parse(c.in);
        ASSERT_TRUE(v.ok()) << c.in << ": " << v.error().text();
        EXPECT_EQ(*write(*v, Style::Compact), c.compact) << c.in;
        EXPECT_EQ(*write(*v, Style::Pretty), c.pretty) << c.in;
        // The compact text must be stable: reading and writing it again gives the same text.
        auto again = parse(c.compact);
        ASSERT_TRUE(again.ok()) << c.compact;
        EXPECT_EQ(*write(*again, Style::Compact), c.compact);
    }
}

TEST(RonValue, RefusesWithPlaceAndReason) {
    struct Case {
        std::string in;
        const char* text;
    };
    // A premature end is reported one column past the last character, so the five characters of
    // "(a: 1" give column 6. A malformed or oversized number is reported at its start, and a bad
    // escape at its backslash. Invalid UTF-8 concerns the whole text and has no position.
    const Case cases[] = {
        {"", "line 1, column 1: unexpected end of text"},
        {"(a: 1", "line 1, column 6: unexpected end of text"},
        {"(a: 1 b: 2)", "line 1, column 7: expected `,` or `)`, found `b`"},
        {"(\n  a: 1,\n  a: 2)", "line 3, column 3: duplicate field `a`"},
        {"[1] 2", "line 1, column 5: unexpected text after the value"},
        {"12abc", "line 1, column 1: malformed number `12abc`"},
        {"1e", "line 1, column 1: malformed number `1e`"},
        {"18446744073709551616",
         "line 1, column 1: number `18446744073709551616` is out of range for a 64-bit integer"},
        {"\"\\q\"", "line 1, column 2: invalid escape in a string"},
        {"\"\\u{D800}\"", "line 1, column 2: invalid escape in a string"},
        {"\"open", "line 1, column 6: unexpected end of text"},
        {"/* open", "line 1, column 8: unexpected end of text"},
        {"Some 1", "line 1, column 6: expected `(`, found `1`"},
        {"@", "line 1, column 1: expected a value, found `@`"},
        {"\x01", "line 1, column 1: expected a value, found U+0001"},
        {"\"\xff\"", "the text is not valid UTF-8"},
        {std::string(129, '[') + std::string(129, ']'), "line 1, column 129: nesting deeper than 128 levels"},
    };
    for (const Case& c : cases) {
        auto v = parse(c.in);
        ASSERT_FALSE(v.ok()) << c.in;
        EXPECT_EQ(v.error().text(), c.text) << c.in;
    }
    // Exactly 128 levels are still accepted; the case above fails at the 129th bracket.
    EXPECT_TRUE(parse(std::string(128, '[') + std::string(128, ']')).ok());
    // The first limit is the text size in bytes, and the input below has 9.
    Limits small{8, 128};
    EXPECT_EQ(parse("[1,2,3,4]", small).error().text(), "the text is larger than the limit of 8 bytes");
}

TEST(RonValue, WriterRefusesWhatCannotBeRead) {
    Value deep;
    Value* at = &deep;
    // Builds 129 nested lists, one more than the reader accepts. Each list gets a single item, so
    // the pointer kept in at isn't invalidated by later growth.
    for (int i = 0; i < 129; ++i) {
        at->kind = Value::Kind::List;
        at = &at->items.emplace_back();
    }
    EXPECT_EQ(write(deep).error().text(), "nesting deeper than 128 levels");
    Value bad;
    bad.kind = Value::Kind::String;
    // An overlong encoding of NUL, which UTF-8 forbids.
    bad.text = "\xC0\x80";
    EXPECT_EQ(write(bad).error().code, Code::InvalidUtf8);
    Value ctl;
    ctl.kind = Value::Kind::String;
    ctl.text = std::string("a\x01\x7F\r\t", 5);
    EXPECT_EQ(*write(ctl), "\"a\\u{1}\\u{7f}\\r\\t\"");
    EXPECT_EQ(parse(*write(ctl))->text, ctl.text);
}
