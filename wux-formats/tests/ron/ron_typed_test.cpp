// Records that describe their fields, read and written through them.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "formats/ron/debug.hpp"
#include "formats/ron/ron.hpp"

using namespace wux;
using namespace wux::ron;

namespace {

enum class Mood : std::uint8_t { Calm, Angry };
// Names stand in enumerator order, so Calm is at index 0 and Angry at index 1. A new enumerator
// needs its name at the matching position and a larger array size.
constexpr std::array<std::string_view, 2> ron_variants(Mood) { return {"Calm", "Angry"}; }

struct Inner {
    std::int16_t a = 0;
    float b = 0.0f;
    bool operator==(const Inner&) const = default;
    static constexpr std::string_view ron_name = "Inner";
    // Both parameters are templates, so one list serves reading into a record and writing from a
    // const one. The order of the calls is the order of the written text; reading takes the fields
    // in any order, as `Inner(b: 2.5, a: -1,)` shows in LenientReading.
    static void fields(auto& s, auto& v) {
        v("a", s.a);
        v("b", s.b);
    }
};

struct Node;
// Gathers one field for each kind of value the format handles: string, integers, fixed array,
// list, optional, enum, pair, map and a nested record. A field added here must also go into
// `fields`, or it is neither written nor read back, and into the expected texts below.
struct Outer {
    std::string name;
    std::uint8_t small = 0;
    std::array<Inner, 2> pair{};
    std::vector<std::int32_t> list;
    std::optional<std::uint32_t> maybe;
    std::uint64_t big = 0;
    Mood mood = Mood::Calm;
    std::pair<std::uint16_t, float> popup{};
    std::map<std::string, double> table;
    std::uint32_t extra = 77;
    // Holds a record of the type still being defined. A plain std::optional<Outer> cannot stand
    // here because Outer is incomplete at this point. In the text it looks like an optional:
    // `None` or `Some((...))`.
    Boxed<Outer> own;
    bool operator==(const Outer&) const = default;
    static constexpr std::string_view ron_name = "Outer";
    static void fields(auto& s, auto& v) {
        v("name", s.name);
        v("small", s.small);
        v("pair", s.pair);
        v("list", s.list);
        v("maybe", s.maybe);
        v("big", s.big);
        v("mood", s.mood);
        v("popup", s.popup);
        v("table", s.table);
        // The `defaulted` mark lets a text leave this field out; the record then keeps 77. Without
        // the mark a missing field that is not optional is refused, as the MissingField cases
        // show.
        v("extra", s.extra, defaulted);
        v("own", s.own);
    }
};

struct Hello {
    std::uint8_t slot = 0;
    std::optional<std::string> hero;
    bool operator==(const Hello&) const = default;
    static constexpr std::string_view ron_name = "Hello";
    static void fields(auto& s, auto& v) {
        v("slot", s.slot);
        v("hero", s.hero);
    }
};
// A record without fields is written as its bare name, and both `Bye` and `Bye()` read back as it.
struct Bye {
    bool operator==(const Bye&) const = default;
    static constexpr std::string_view ron_name = "Bye";
    static void fields(auto&, auto&) {}
};
using Message = std::variant<Hello, Bye>;

// The values sit where a careless conversion would show: quotes need escaping, 200 does not fit a
// signed byte, 0.1f must not come out with the digits of its double value, 256 does not fit one
// byte, and `big` is 2^64 - 1, beyond both int64 and the exact range of a double.
Outer sample() {
    Outer o;
    o.name = "Fen \"the\" Bold";
    o.small = 200;
    o.pair = {Inner{-3, 0.1f}, Inner{7, -0.0f}};
    o.list = {1, -2, 3};
    o.maybe = 9;
    o.big = 18446744073709551615ull;
    o.mood = Mood::Angry;
    o.popup = {256, 12.5f};
    o.table = {{"x", 1.5}, {"y", -2.0}};
    o.extra = 5;
    o.own = Boxed<Outer>(Outer{});
    o.own->name = "inner";
    return o;
}

// Compact text has no spaces and leaves out the struct names. Fixed arrays and pairs use
// parentheses, lists use brackets, and whole floats keep a decimal point, as in `0.0`. The inner
// record shows the defaults written in full, `extra:77` included.
const char* kSampleCompact =
    "(name:\"Fen \\\"the\\\" Bold\",small:200,pair:((a:-3,b:0.1),(a:7,b:-0.0)),list:[1,-2,3],maybe:Some(9),"
    "big:18446744073709551615,mood:Angry,popup:(256,12.5),table:{\"x\":1.5,\"y\":-2.0},extra:5,"
    "own:Some((name:\"inner\",small:0,pair:((a:0,b:0.0),(a:0,b:0.0)),list:[],maybe:None,big:0,mood:Calm,"
    "popup:(0,0.0),table:{},extra:77,own:None)))";

}  // namespace

TEST(RonTyped, WritesCompactAndReadsBack) {
    Outer o = sample();
    auto text = to_text(o);
    ASSERT_TRUE(text.ok());
    // Comparing the text catches what the record comparison cannot: -0.0f equals 0.0f, so a lost
    // sign in `b:-0.0` would pass the operator== check.
    EXPECT_EQ(*text, kSampleCompact);
    auto back = from_text<Outer>(*text);
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, o);
    auto pretty = to_text(o, Style::Pretty);
    auto back2 = from_text<Outer>(*pretty);
    ASSERT_TRUE(back2.ok()) << back2.error().text();
    EXPECT_EQ(*back2, o);
}

TEST(RonTyped, PrettyLayout) {
    Inner i{1, 2.0f};
    EXPECT_EQ(*to_text(i, Style::Pretty), "(\n    a: 1,\n    b: 2.0,\n)");
    Hello h{3, std::string("Ash")};
    // The same record gains its name once it sits in a variant, because the name is what tells the
    // reader which alternative to build.
    Message m = h;
    EXPECT_EQ(*to_text(m, Style::Pretty), "Hello(\n    slot: 3,\n    hero: Some(\"Ash\"),\n)");
    // The list puts each element on its own line, while the fixed array inside it stays on one
    // line without a trailing comma.
    std::vector<std::array<std::int16_t, 3>> rows = {{1, 2, 3}};
    EXPECT_EQ(*to_text(rows, Style::Pretty), "[\n    (1, 2, 3),\n]");
}

TEST(RonTyped, LenientReading) {
    struct Case {
        const char* text;
        Inner want;
    };
    // Covers an optional struct name, fields out of order, trailing commas, both comment styles,
    // whole numbers for floats, and `inf`. Unknown fields are skipped together with nested values
    // such as `Some(Thing(x: 1, y: []))`.
    const Case cases[] = {
        {"(a:1,b:2)", {1, 2.0f}},
        {"Inner(b: 2.5, a: -1,)", {-1, 2.5f}},
        {"/* c */ ( a : 1 , // x\n b : 0.5 , colour: [(1, \"z\")], ) // end", {1, 0.5f}},
        {"(a: 1, unknown: Some(Thing(x: 1, y: [])), b: inf)", {1, std::numeric_limits<float>::infinity()}},
    };
    for (const Case& c : cases) {
        auto r = from_text<Inner>(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
        EXPECT_EQ(*r, c.want) << c.text;
    }
    // A missing optional field reads as absent, a defaulted one keeps its default.
    auto o = from_text<Outer>(
        "(name:\"n\",small:1,pair:((a:0,b:0),(a:0,b:0)),list:[],big:0,mood:Calm,popup:(0,0),table:{})");
    ASSERT_TRUE(o.ok()) << o.error().text();
    EXPECT_FALSE(o->maybe.has_value());
    EXPECT_FALSE(o->own.has_value());
    EXPECT_EQ(o->extra, 77u);
}

TEST(RonTyped, Refusals) {
    struct Case {
        const char* text;
        Code code;
        const char* message;
    };
    // Columns count from 1. A missing field is known only once the record closes, so `(a: 1)`, six
    // characters long, reports column 7. Errors about one token point at its start: the second `a`
    // in the duplicate case is at column 14.
    const Case cases[] = {
        {"(a: 1)", Code::MissingField, "line 1, column 7: missing field `b`"},
        {"(b: 1)", Code::MissingField, "line 1, column 7: missing field `a`"},
        {"(a: 1, b: 2, a: 3)", Code::DuplicateField, "line 1, column 14: duplicate field `a`"},
        {"Outer(a: 1, b: 2)", Code::WrongName, "line 1, column 1: expected struct `Inner`, found `Outer`"},
        {"(a: 40000, b: 2)", Code::OutOfRange, "line 1, column 5: number `40000` is out of range for i16"},
        {"(a: 1.5, b: 2)", Code::Expected, "line 1, column 5: expected an integer, found `1.5`"},
        {"(a: \"1\", b: 2)", Code::Expected, "line 1, column 5: expected an integer, found `\"`"},
        {"(a: 1, b: 1e39)", Code::OutOfRange, "line 1, column 11: number `1e39` is out of range for f32"},
        {"(a: 1, b: 2) x", Code::TrailingText, "line 1, column 14: unexpected text after the value"},
        {"[a: 1]", Code::Expected, "line 1, column 1: expected `(`, found `[`"},
    };
    for (const Case& c : cases) {
        auto r = from_text<Inner>(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().code, c.code) << c.text;
        EXPECT_EQ(r.error().text(), c.message) << c.text;
    }
    using Three = std::array<std::uint8_t, 3>;
    using Two = std::array<std::uint8_t, 2>;
    using Table = std::map<std::string, int>;
    // The elements are counted to the closing parenthesis before the refusal, so the second text
    // reports 4 found, not 3, and both positions lie just past the `)`.
    EXPECT_EQ(from_text<Three>("(1, 2)").error().text(), "line 1, column 7: expected 3 elements, found 2");
    EXPECT_EQ(from_text<Two>("(1, 2, 3, 4)").error().text(), "line 1, column 13: expected 2 elements, found 4");
    EXPECT_EQ(from_text<Mood>("Sad").error().text(), "line 1, column 1: unknown variant `Sad`");
    // A negative number for an unsigned type is a range error, not a syntax error, and `-0` is
    // still accepted as zero.
    EXPECT_EQ(from_text<std::uint32_t>("-1").error().code, Code::OutOfRange);
    EXPECT_EQ(*from_text<std::uint32_t>("-0"), 0u);
    // The magnitude 9223372036854775808 is one more than int64 can hold, so a reader that parses
    // the digits as a positive int64 and then negates them would refuse this valid number.
    EXPECT_EQ(*from_text<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    // A float too small to represent becomes zero, whereas one too large, such as `1e39` above, is
    // refused.
    EXPECT_EQ(*from_text<float>("1e-50"), 0.0f);
    EXPECT_EQ(from_text<Table>("{\"a\": 1, \"a\": 2}").error().code, Code::DuplicateField);
}

TEST(RonTyped, VariantsByName) {
    struct Case {
        const char* text;
        Message want;
    };
    const Case cases[] = {
        {"Hello(slot:2,hero:Some(\"Ash\"))", Hello{2, std::string("Ash")}},
        {"Hello(slot: 2)", Hello{2, std::nullopt}},
        {"Bye", Bye{}},
        {"Bye()", Bye{}},
    };
    for (const Case& c : cases) {
        auto r = from_text<Message>(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
        EXPECT_EQ(*r, c.want) << c.text;
    }
    EXPECT_EQ(*to_text(Message{Bye{}}), "Bye");
    EXPECT_EQ(*to_text(Message{Hello{1, std::nullopt}}), "Hello(slot:1,hero:None)");
    EXPECT_EQ(from_text<Message>("Hello(hero: None)").error().text(), "line 1, column 18: missing field `slot`");
    // A bare name is read as a record with no fields given, so `Hello` fails on its required
    // `slot`, just past the five-letter name.
    EXPECT_EQ(from_text<Message>("Hello").error().text(), "line 1, column 6: missing field `slot`");
    EXPECT_EQ(from_text<Message>("Wave(slot: 1)").error().text(), "line 1, column 1: unknown variant `Wave`");
}

TEST(RonTyped, DepthIsBoundedBothWays) {
    using Deep = std::vector<std::vector<std::vector<int>>>;
    // Three nested lists around one number need a depth of 3, one more than the limit of 2 used
    // for the reader and the writer below.
    Deep d{{{1}}};
    Limits two{1024, 2};
    EXPECT_EQ(from_text<Deep>("[[[1]]]", two).error().code, Code::TooDeep);
    EXPECT_TRUE(from_text<Deep>("[[[1]]]").ok());
    Writer w(Style::Compact, 2);
    write(w, d);
    // The writer keeps its failure as state, so it has to be asked after the write.
    EXPECT_FALSE(w.ok());
}

TEST(RonTyped, ListsOfFlags) {
    // The elements of std::vector<bool> are proxy objects, not bool references, so code that reads
    // into or writes from `T&` elements does not work for it unchanged.
    const std::vector<bool> flags{true, false, false, true};
    const auto text = to_text(flags);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "[true,false,false,true]");
    const auto back = from_text<std::vector<bool>>(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, flags);
    // A number does not pass for a flag, even 1.
    EXPECT_FALSE(from_text<std::vector<bool>>("[true,1]"));
}

TEST(RonDebug, RecordForms) {
    Outer o = sample();
    o.own.reset();
    o.table.clear();
    // The debug form differs from RON: records carry their names and braces, and the fixed array
    // is in square brackets. The pair keeps its parentheses.
    EXPECT_EQ(debug_text(o),
              "Outer { name: \"Fen \\\"the\\\" Bold\", small: 200, pair: [Inner { a: -3, b: 0.1 }, Inner { a: 7, b: "
              "-0.0 }], list: [1, -2, 3], maybe: Some(9), big: 18446744073709551615, mood: Angry, popup: (256, "
              "12.5), table: {}, extra: 5, own: None }");
    EXPECT_EQ(debug_text(Message{Bye{}}), "Bye");
}
